/*
 * Exercises the memory editor without a window: the frequency field's parser, form validity,
 * adding, editing, capturing the radio, cancelling, deleting, and the texts shown on memory cards.
 * Tests that change memories run in a temporary work directory where init_and_load_memories opens
 * the database, then drive an AppState through the editor calls and compare its memory_list and
 * form fields. Failures come from a second SQLite connection holding the write lock, and must
 * leave both the list and the typed form as they were.
 */
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "database/database.hpp"
#include "database/memory_store.hpp"
#include "memories/memory_editor.hpp"
#include "support/temp_dir.hpp"

#include <sqlite3.h>

namespace korvane {
namespace {

using testing::TempWorkDir;

// A record with only a category, a fixed name and a frequency, for the helpers that read nothing
// else.
MemoryRecord memory_at(std::string category, std::uint64_t frequency) {
    MemoryRecord memory;
    memory.category = std::move(category);
    memory.name = "n";
    memory.frequency = frequency;
    return memory;
}

TEST(MemoryEditor, FormFrequencyText) {
    struct Case {
        const char *text;
        std::optional<std::uint64_t> hz;
    };
    // The field is read as MHz with a comma or a dot and an optional exponent and turned into Hz
    // exactly: 0.0000009 MHz is 0.9 Hz and gives 0, so fractions of a hertz are dropped; a
    // negative value gives 0; 99999999999999 MHz is about 1e20 Hz, past UINT64_MAX, so it
    // saturates. Spaces, units, hexadecimal, inf and nan are refused.
    const Case cases[] = {
        {"7,1", 7100000},
        {"7.1", 7100000},
        {"14.074000", 14074000},
        {"67.108837", 67108837}, // exact, where a binary product would give one Hz less
        {"0.0000009", 0},
        {"5.", 5000000},
        {".5", 500000},
        {"+3.5", 3500000},
        {"-7.1", 0},
        {"1e1", 10000000},
        {"1.4074E+1", 14074000},
        {"1e-7", 0},
        {"00014.074", 14074000},
        {"99999999999999", UINT64_MAX},
        {"1e400", UINT64_MAX},
        {"", std::nullopt},
        {" 7.1", std::nullopt},
        {"7.1 ", std::nullopt},
        {"7.1 MHz", std::nullopt},
        {"7,1,2", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_form_frequency(c.text), c.hz);
    }
}

TEST(MemoryEditor, ValidityNeedsAFrequencyACategoryAndAName) {
    struct Case {
        const char *frequency;
        const char *category;
        const char *name;
        bool valid;
    };
    // Category and name are blank when they hold only whitespace, the ideographic space included;
    // any other character, such as an emoji, is enough.
    const Case cases[] = {
        {"7,1", "Cat", "Nom", true},  {"7,1 kHz", "Cat", "Nom", false},      {"7,1", " \t", "Nom", false},
        {"7,1", "Cat", "   ", false}, {"7,1", "Cat", "\xE3\x80\x80", false}, // an ideographic space
        {"7,1", "📻", "x", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.frequency) + "|" + c.category + "|" + c.name);
        AppState state;
        state.form_frequency_text = c.frequency;
        state.form_category = c.category;
        state.form_name = c.name;
        EXPECT_EQ(memory_form_valid(state), c.valid);
    }
}

// Exact match, trailing space included, since the form stores names as typed.
std::optional<MemoryRecord> find_by_name(const AppState &state, const std::string &name) {
    for (const auto &memory : state.memory_list) {
        if (memory.name == name) return memory;
    }
    return std::nullopt;
}

TEST(MemoryEditor, AddEditCaptureAndCancel) {
    TempWorkDir dir;
    AppState state;
    state.memory_list = init_and_load_memories();
    state.form_category = " Perso ";
    state.form_name = "Balise 40 m ";
    state.form_frequency_text = "7,1";
    state.form_mode = OperatingMode::Cw;
    state.form_filter = 3;
    // After an add, name and frequency are cleared for the next entry while category and mode
    // stay.
    submit_memory_form(state);
    const auto added = find_by_name(state, "Balise 40 m ");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->category, " Perso "); // stored as typed
    EXPECT_EQ(added->frequency, 7100000u);
    EXPECT_EQ(added->filter, 3);
    EXPECT_TRUE(state.form_name.empty());
    EXPECT_TRUE(state.form_frequency_text.empty());
    EXPECT_EQ(state.form_category, " Perso ");
    EXPECT_EQ(state.form_mode, OperatingMode::Cw);

    begin_memory_edit(state, *added);
    EXPECT_EQ(state.editing_memory_id, added->id);
    // Editing fills the frequency field in MHz with six decimals.
    EXPECT_EQ(state.form_frequency_text, "7.100000");
    state.frequency = 67108837;
    state.mode = OperatingMode::Usb;
    state.is_data_mode = true;
    state.filter = 2;
    state.preamp = 1;
    // Capture copies the radio's frequency, mode, data flag, filter and preamp into the form; 67
    // 108 837 Hz becomes 67.108837, and submitting stores it back to the exact hertz.
    capture_radio_state(state);
    EXPECT_EQ(state.form_frequency_text, "67.108837");
    submit_memory_form(state);
    EXPECT_FALSE(state.editing_memory_id);
    const auto updated = find_by_name(state, "Balise 40 m ");
    ASSERT_TRUE(updated);
    EXPECT_EQ(*updated, (MemoryRecord{added->id, " Perso ", "Balise 40 m ", 67108837, OperatingMode::Usb, true, 2, 1}));

    begin_memory_edit(state, *updated);
    cancel_memory_edit(state);
    EXPECT_FALSE(state.editing_memory_id);
    EXPECT_TRUE(state.form_name.empty());
    EXPECT_TRUE(state.form_frequency_text.empty());
}

// The memory under edit is deleted first; submitting then ends the edit and neither updates nor
// re-adds anything.
TEST(MemoryEditor, EditingADeletedMemoryChangesNothing) {
    TempWorkDir dir;
    AppState state;
    state.memory_list = init_and_load_memories();
    begin_memory_edit(state, state.memory_list.front());
    delete_memory_card(state, state.memory_list.front().id);
    const auto before = state.memory_list;
    submit_memory_form(state);
    EXPECT_FALSE(state.editing_memory_id);
    EXPECT_EQ(state.memory_list, before);
}

TEST(MemoryEditor, DeletingTheLastMemoryBringsBackTheDefaults) {
    TempWorkDir dir;
    AppState state;
    state.memory_list = init_and_load_memories();
    // delete_memory changes only the database, so the local list is trimmed by hand to stay in
    // step.
    while (state.memory_list.size() > 1) {
        ASSERT_TRUE(delete_memory(state.memory_list.back().id));
        state.memory_list.pop_back();
    }
    // Deleting the last one through the card refills the list with 23 default memories.
    delete_memory_card(state, state.memory_list.front().id);
    EXPECT_EQ(state.memory_list.size(), 23u);
}

// A failed write is reported and the form keeps what the user typed.
TEST(MemoryEditor, FailuresAreReportedAndTheFormIsKept) {
    TempWorkDir dir;
    AppState state;
    state.memory_list = init_and_load_memories();
    const auto before = state.memory_list;

    // A second connection takes the write lock with BEGIN IMMEDIATE, so each write the editor
    // tries fails with SQLite's locked message until the rollback.
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open("memories.db", &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    state.form_category = "📻 RADIODIFFUSION (SWL)";
    state.form_name = "Tapée pendant le verrou";
    state.form_frequency_text = "9,42";
    submit_memory_form(state);
    EXPECT_EQ(state.status_message, "Erreur : database is locked");
    EXPECT_EQ(state.form_name, "Tapée pendant le verrou");
    EXPECT_EQ(state.form_frequency_text, "9,42");
    EXPECT_EQ(state.memory_list, before);

    state.status_message.clear();
    begin_memory_edit(state, before.front());
    state.form_name = "Renommée";
    submit_memory_form(state);
    EXPECT_EQ(state.status_message, "Erreur : database is locked");
    // A failed update also stays in edit mode on the same record, so the user can submit again.
    EXPECT_EQ(state.editing_memory_id, before.front().id);
    EXPECT_EQ(state.form_name, "Renommée");

    state.status_message.clear();
    delete_memory_card(state, before.front().id);
    EXPECT_EQ(state.status_message, "Erreur : database is locked");
    EXPECT_EQ(state.memory_list, before);

    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    // A frequency the database cannot hold is refused with its reason.
    cancel_memory_edit(state);
    state.form_name = "Trop haut";
    // 1e30 MHz parses to UINT64_MAX, which the database refuses; the status carries that refusal
    // after the Erreur prefix.
    state.form_frequency_text = "1e30";
    submit_memory_form(state);
    EXPECT_EQ(state.status_message.rfind("Erreur : frequency ", 0), 0u) << state.status_message;
    EXPECT_EQ(state.form_name, "Trop haut");
}

TEST(MemoryEditor, CardTexts) {
    // Cards show MHz padded to three integer digits with three decimals; details give the mode,
    // with -D in data mode, then filter and preamp numbers.
    EXPECT_EQ(card_frequency_text(7100000), "007.100 MHz");
    EXPECT_EQ(card_frequency_text(14996000), "014.996 MHz");
    EXPECT_EQ(card_frequency_text(145500000), "145.500 MHz");
    EXPECT_EQ(card_detail_text({1, "c", "n", 1, OperatingMode::Usb, false, 1, 1}), "[USB / FIL1 / AMP1]");
    EXPECT_EQ(card_detail_text({1, "c", "n", 1, OperatingMode::Usb, true, 2, 0}), "[USB-D / FIL2 / AMP0]");
    EXPECT_EQ(mhz_six_decimals(14074000), "14.074000");
    EXPECT_EQ(mhz_six_decimals(30000), "0.030000");
}

// Lit within 1 kHz of the radio either way, both ends included: 7 101 000 is lit, 7 101 001 is
// not.
TEST(MemoryEditor, HighlightWithinOneKilohertz) {
    AppState state;
    state.frequency = 7100000;
    for (const auto &[frequency, lit] : {std::pair<std::uint64_t, bool>{7100000, true},
                                         {7101000, true},
                                         {7099000, true},
                                         {7101001, false},
                                         {7098999, false}}) {
        EXPECT_EQ(card_highlighted(state, memory_at("c", frequency)), lit) << frequency;
    }
}

// Sorted by raw bytes, so B precedes b and multibyte emoji follow all ASCII; duplicates appear
// once, and an empty list gives none.
TEST(MemoryEditor, CategoriesInByteOrderOnce) {
    const std::vector<MemoryRecord> memories{memory_at("b", 1), memory_at("B", 2), memory_at("📻", 3), memory_at("b", 4),
                                             memory_at("✈️", 5)};
    EXPECT_EQ(memory_categories(memories), (std::vector<std::string>{"B", "b", "✈️", "📻"}));
    EXPECT_TRUE(memory_categories({}).empty());
}

} // namespace
} // namespace korvane
