/*
 * Drives the SQL memory manager window in headless frames, over a database created in a temporary
 * working directory. The tests cover folding the sections, editing a card's category and name, the
 * add form's checks and its failure path, recall by clicking a card, the hand cursor, and drawing
 * empty or very large lists. Fixture loads the stored memories into the state and opens the
 * window, then places and sizes it, so each test starts from the same layout. Open sections are
 * read back from the status flags the harness records for their headers, and stored rows through
 * load_memories.
 */
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/app_state.hpp"
#include "database/database.hpp"
#include "database/memory_store.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_harness.hpp"

namespace korvane {
namespace {

using testing::TempWorkDir;
using testing::UiHarness;

// Category headers written as UTF-8 byte escapes. The tests compare the stored category with them
// byte for byte, so they must match the drawn labels exactly.
const std::string swl = "\xF0\x9F\x93\xBB RADIODIFFUSION (SWL)";
const std::string signaux = "\xE2\x8F\xB0 SIGNAUX HORAIRES";
// Passed to the harness lookups as the window argument, scoping them to the manager window whose
// full title is set in the fixture.
constexpr const char *window = "Gestionnaire";

// Members are built in declaration order, so dir exists before state is filled. The lock test
// opens memories.db by a relative path and relies on it being the database this fixture created.
struct Fixture {
    TempWorkDir dir;
    UiHarness ui{ImVec2(1400, 1000)};
    AppState state;
    Fixture() {
        // The tests below expect this to give 23 records, 8 of them in the swl category.
        state.memory_list = init_and_load_memories();
        state.show_memory_manager = true;
        // The first frame creates the window, so SetWindowPos and SetWindowSize have a window to
        // act on. The two frames after them let the new geometry take effect before any lookup.
        ui.frame(state);
        // Room for the form and a whole section: widgets out of sight cannot be clicked.
        ImGui::SetWindowPos("Gestionnaire des M\xC3\xA9moires SQL", ImVec2(0, 0));
        ImGui::SetWindowSize("Gestionnaire des M\xC3\xA9moires SQL", ImVec2(900, 990));
        ui.frames(state, 2);
    }
    // Sections open, by their headers' state (cards out of sight are clipped and carry no label).
    std::size_t open_sections() const {
        std::size_t n = 0;
        // The four category headers: the first two are the shared constants and the last two are
        // written in place.
        for (const auto &category : {swl, signaux, std::string("\xE2\x9C\x88\xEF\xB8\x8F AVIATION & VOLMET"),
                                     std::string("\xF0\x9F\x94\xB4 URGENCE & S\xC3\x89"
                                                 "CURIT\xC3\x89 HF")}) {
            const auto header = ui.find(category, window);
            EXPECT_TRUE(header) << category;
            // A header counts only if it was found and its recorded status carries the Opened
            // flag. A missing header fails through the EXPECT above and counts as closed.
            n += header && (header->flags & ImGuiItemStatusFlags_Opened) != 0 ? 1 : 0;
        }
        return n;
    }
    // The same test as in open_sections, for one header, without failing when that header is
    // absent.
    bool open(const std::string &category) const {
        const auto header = ui.find(category, window);
        return header && (header->flags & ImGuiItemStatusFlags_Opened) != 0;
    }
    // Counts the in-memory list, not the database, so the result reflects what the window last
    // loaded.
    std::size_t count_in(const std::string &category) const {
        std::size_t n = 0;
        for (const auto &memory : state.memory_list)
            n += memory.category == category ? 1 : 0;
        return n;
    }
};

TEST(MemoryManagerWindow, FoldRequestsActInOneFrameAndHandFoldsStay) {
    Fixture f;
    EXPECT_EQ(f.open_sections(), 0u); // every section starts closed
    // The press and the release are spread over two frames by hand, instead of using click, to
    // show that the frame which takes the click also opens every section.
    f.ui.move_mouse(f.ui.find("\xE2\x9E\x95 Tout D\xC3\xA9plier", window)->rect.GetCenter(), f.state);
    f.ui.io().MouseDown[0] = true;
    f.ui.frame(f.state);
    f.ui.io().MouseDown[0] = false;
    f.ui.frame(f.state); // the click lands in this frame, and so does the opening
    EXPECT_EQ(f.open_sections(), 4u);
    // The fold request is one-shot: it is cleared once acted on, so later frames leave folds made
    // by hand alone.
    EXPECT_FALSE(f.state.memory_fold_request);

    // Closed by hand afterwards: stays closed, the others stay open.
    ASSERT_TRUE(f.ui.click(signaux, f.state, window));
    f.ui.frames(f.state, 2);
    EXPECT_FALSE(f.open(signaux));
    EXPECT_EQ(f.open_sections(), 3u);

    ASSERT_TRUE(f.ui.click("\xE2\x9E\x96 Tout Replier", f.state, window));
    // Checked straight after the click with no extra frame: folding all sections takes effect in
    // the click's own frame.
    EXPECT_EQ(f.open_sections(), 0u);
    ASSERT_TRUE(f.ui.click(swl, f.state, window));
    f.ui.frames(f.state, 2);
    EXPECT_EQ(f.open_sections(), 1u);
}

TEST(MemoryManagerWindow, EditingKeepsTheEmojiCategoryByteForByte) {
    Fixture f;
    ASSERT_TRUE(f.ui.click(swl, f.state, window)); // opens that section only
    EXPECT_TRUE(f.open(swl));
    // The edit buttons of the only open section, so the first one belongs to a card in swl.
    const auto edit_buttons = f.ui.find_all("\xE2\x9C\x8F", window);
    ASSERT_FALSE(edit_buttons.empty());
    f.ui.click_at(edit_buttons.front().rect.GetCenter(), f.state);
    ASSERT_TRUE(f.state.editing_memory_id);
    EXPECT_EQ(f.state.form_category, swl);
    f.ui.frame(f.state); // the form is drawn before the list, so it shows the edit from the next frame
    EXPECT_TRUE(f.ui.find("Enregistrer les Modifications", window));
    EXPECT_TRUE(f.ui.find("Annuler", window));

    // Typing in the category field and taking it back leaves the same bytes.
    ASSERT_TRUE(f.ui.click("##form_category", f.state, window));
    f.ui.tap_key(ImGuiKey_End, f.state);
    f.ui.type_text("\xE2\x9C\x88\xEF\xB8\x8F", f.state);
    EXPECT_EQ(f.state.form_category, swl + "\xE2\x9C\x88\xEF\xB8\x8F");
    // Two Backspaces take back what was typed. The check below shows that no byte of the original
    // category was lost or left over.
    f.ui.tap_key(ImGuiKey_Backspace, f.state);
    f.ui.tap_key(ImGuiKey_Backspace, f.state);
    EXPECT_EQ(f.state.form_category, swl);
    ASSERT_TRUE(f.ui.click("##form_name", f.state, window));
    f.ui.tap_key(ImGuiKey_End, f.state);
    // Adds a six-byte suffix (a space, two two-byte letters and one ASCII letter), checked below
    // against the name's last six bytes.
    f.ui.type_text(" \xC3\xA9t\xC3\xA9", f.state);

    const auto id = *f.state.editing_memory_id;
    ASSERT_TRUE(f.ui.click("Enregistrer les Modifications", f.state, window));
    EXPECT_FALSE(f.state.editing_memory_id);
    bool found = false;
    for (const auto &memory : load_memories()) {
        if (memory.id != id) continue;
        found = true;
        EXPECT_EQ(memory.category, swl);
        EXPECT_EQ(memory.name.substr(memory.name.size() - 6), " \xC3\xA9t\xC3\xA9");
    }
    EXPECT_TRUE(found);
    // Still 8, because the edit kept the category. A single changed byte would have moved the card
    // out of swl.
    EXPECT_EQ(f.count_in(swl), 8u);
}

TEST(MemoryManagerWindow, SubmitIsDisabledForUnreadableFrequencies) {
    Fixture f;
    f.state.form_name = "Balise";
    // None of these texts parses as a frequency. The add click then stores nothing (the database
    // stays at 23 rows) and the name stays in the form.
    for (const char *text : {"7,1 MHz", "", " 7.1", "sept"}) {
        SCOPED_TRACE(text);
        f.state.form_frequency_text = text;
        f.ui.frame(f.state);
        ASSERT_TRUE(f.ui.click("\xE2\x9E\x95 Ajouter \xC3\xA0 la Base", f.state, window));
        EXPECT_EQ(load_memories().size(), 23u);
        EXPECT_EQ(f.state.form_name, "Balise");
    }
    // A comma decimal without a unit is accepted: the list grows from 23 to 24 and the form is
    // cleared.
    f.state.form_frequency_text = "7,1";
    f.ui.frame(f.state);
    ASSERT_TRUE(f.ui.click("\xE2\x9E\x95 Ajouter \xC3\xA0 la Base", f.state, window));
    EXPECT_EQ(f.state.memory_list.size(), 24u);
    EXPECT_TRUE(f.state.form_name.empty());
}

TEST(MemoryManagerWindow, FailedAddKeepsTheFormAndShowsTheMessage) {
    Fixture f;
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open("memories.db", &holder), SQLITE_OK);
    // A second connection takes the write lock with BEGIN IMMEDIATE, so the window's insert fails
    // with SQLite's locked message.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    f.state.form_name = "Tapée pendant le verrou";
    f.state.form_frequency_text = "9,42";
    f.ui.frame(f.state);
    ASSERT_TRUE(f.ui.click("\xE2\x9E\x95 Ajouter \xC3\xA0 la Base", f.state, window));
    // The lock is released only after the failed click, so that the second click below can write.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(f.state.status_message, "Erreur : database is locked");
    EXPECT_EQ(f.state.form_name, "Tapée pendant le verrou");
    EXPECT_EQ(f.state.form_frequency_text, "9,42");
    EXPECT_EQ(f.state.memory_list.size(), 23u);
    // Nothing typed is lost: the same click now stores it.
    ASSERT_TRUE(f.ui.click("\xE2\x9E\x95 Ajouter \xC3\xA0 la Base", f.state, window));
    EXPECT_EQ(f.state.memory_list.size(), 24u);
}

TEST(MemoryManagerWindow, CardClickRecallsAndButtonsDoNot) {
    Fixture f;
    ASSERT_TRUE(f.ui.click("\xE2\x9E\x95 Tout D\xC3\xA9plier", f.state, window));
    const auto cards = f.ui.find_all("##card", window);
    ASSERT_FALSE(cards.empty());
    // The first card is the lowest time signal: CHU Canada on 3.33 MHz in AM.
    const auto &card = cards.front().rect;
    // Clicks the card body near its left edge, so the click lands on the card itself and not on
    // one of its buttons.
    f.ui.click_at(ImVec2(card.Min.x + 40, card.GetCenter().y), f.state);
    EXPECT_EQ(f.state.frequency, 3330000u);
    EXPECT_EQ(f.state.mode, OperatingMode::Am);

    // Tuned elsewhere first, so a recall caused by the edit or delete button would show up as a
    // changed frequency.
    f.state.frequency = 14074000;
    ASSERT_TRUE(f.ui.click("\xE2\x9C\x8F", f.state, window));
    EXPECT_EQ(f.state.frequency, 14074000u);
    EXPECT_TRUE(f.state.editing_memory_id);
    const auto before = f.state.memory_list.size();
    ASSERT_TRUE(f.ui.click("\xF0\x9F\x97\x91", f.state, window));
    EXPECT_EQ(f.state.frequency, 14074000u);
    EXPECT_EQ(f.state.memory_list.size(), before - 1);
}

TEST(MemoryManagerWindow, OnlyACardThatIsNotHighlightedShowsTheHand) {
    Fixture f;
    ASSERT_TRUE(f.ui.click("\xE2\x9E\x95 Tout D\xC3\xA9plier", f.state, window));
    const auto cards = f.ui.find_all("##card", window);
    ASSERT_FALSE(cards.empty());
    const ImVec2 on_card(cards.front().rect.Min.x + 40, cards.front().rect.GetCenter().y); // CHU on 3.33 MHz
    const struct {
        std::uint64_t tuned;
        ImGuiMouseCursor cursor;
    } cases[] = {{3'330'500, ImGuiMouseCursor_Arrow}, {14'074'000, ImGuiMouseCursor_Hand}};
    for (const auto &c : cases) {
        f.state.frequency = c.tuned;
        f.ui.move_mouse(on_card, f.state);
        EXPECT_EQ(ImGui::GetMouseCursor(), c.cursor) << c.tuned;
    }
}

TEST(MemoryManagerWindow, EmptyListAndOddStatesDrawCleanly) {
    UiHarness ui;
    AppState state;
    state.show_memory_manager = true;
    ui.frames(state, 2); // an empty list: only the label
    EXPECT_TRUE(ui.find("\xE2\x9E\x95 Tout D\xC3\xA9plier"));
    EXPECT_TRUE(ui.find_all("##card").empty());
    EXPECT_TRUE(ui.find_all("\xE2\x9C\x8F").empty());
    // 1000 records spread over 7 categories whose names begin with "##", text ImGui uses only as
    // an ID and does not display. With the fold request set, two frames must draw all of them and
    // clear the request.
    for (int i = 0; i < 1000; ++i) {
        MemoryRecord memory;
        memory.id = i;
        memory.category = "##" + std::to_string(i % 7);
        memory.name = "x";
        memory.frequency = static_cast<std::uint64_t>(i) * 1000;
        state.memory_list.push_back(memory);
    }
    state.memory_fold_request = true;
    ui.frames(state, 2);
    EXPECT_FALSE(state.memory_fold_request);
}

} // namespace
} // namespace korvane
