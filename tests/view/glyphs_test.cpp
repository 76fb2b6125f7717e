// The font atlas holds what each size draws, and grows when the user's text brings new characters.

#include <string>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "gui/view/fonts.hpp"
#include "support/rendered.hpp"
#include "support/ui_harness.hpp"

namespace korvane {
namespace {

using testing::UiHarness;

constexpr ImWchar kHandshake = 0x1F91D; // 🤝, outside every range the atlas held before
constexpr ImWchar kCyrillicEr = 0x0420; // Р

bool has_glyph(FontFace face, float size, ImWchar c) { return font(face, size)->FindGlyphNoFallback(c) != nullptr; }

TEST(Glyphs, EachSizeHoldsThePanelsOwnSymbolsAndOnlyTheTextSizesRunningText) {
    UiHarness ui;
    AppState state;
    ui.frame(state);
    struct Case {
        FontFace face;
        float size;
        ImWchar c;
        bool held;
    };
    const Case cases[] = {
        {FontFace::Bold, 36, U'7', true},
        {FontFace::Regular, 22, U'M', true},
        {FontFace::Regular, 36, 0x1F4FB, true}, // 📻 of the glyph sheet, at every size
        {FontFace::Italic, 14, U'é', true},
        {FontFace::Regular, 14, 0x0153, true},   // œ
        {FontFace::Regular, 36, 0x0101, false},  // ā: no running text that large
        {FontFace::Regular, 14, 0x1F680, false}, // 🚀: not drawn until some text brings it
        {FontFace::Regular, 14, U'—', true},
        {FontFace::Bold, 11, U'●', true},
        // The faces drawn at few sizes hold what is drawn there: words, and at 14 running text.
        {FontFace::MonoBold, 13, U'0', true},
        {FontFace::Italic, 10, U'é', true},
        {FontFace::MonoBold, 13, 0x0101, false},
        {FontFace::Italic, 10, 0x1F4FB, false},
        {FontFace::Italic, 14, 0x0101, true},
        {FontFace::Italic, 14, 0x1F4FB, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(has_glyph(c.face, c.size, c.c), c.held)
            << static_cast<int>(c.face) << " " << c.size << " U+" << std::hex << static_cast<unsigned>(c.c);
}

// Only the sizes the panels draw each face at are baked (each font costs about a megabyte of index); a face
// asked for at another size gets its nearest.
TEST(Glyphs, AFaceAtASizeNotBakedGetsItsNearest) {
    UiHarness ui;
    AppState state;
    ui.frame(state);
    struct Case {
        FontFace face;
        float asked;
        float got;
    };
    const Case cases[] = {
        {FontFace::Regular, 36, 36},  {FontFace::Bold, 12, 12}, {FontFace::MonoBold, 13, 13},
        {FontFace::MonoBold, 10, 13}, {FontFace::Bold, 22, 14}, {FontFace::Regular, 12.4f, 13},
        {FontFace::Italic, 11, 10},
    };
    for (const auto &c : cases)
        EXPECT_EQ(font(c.face, c.asked)->FontSize, c.got) << static_cast<int>(c.face) << " " << c.asked;
}

TEST(Glyphs, NewCharactersOfTheUsersTextJoinTheAtlasBeforeTheNextFrame) {
    UiHarness ui;
    AppState state;
    ui.frame(state);
    ASSERT_FALSE(has_glyph(FontFace::Regular, 14, kHandshake));
    ASSERT_FALSE(has_glyph(FontFace::Bold, 11, kCyrillicEr));

    state.memory_list.push_back(MemoryRecord{1, "🤝 AMIS", "Radio amie", 7'100'000});
    state.probable_stations.push_back(EibiEntry{9'450'000, "Радио России", "0000-2400", "R", "RUS"});
    ui.frame(state); // the frame that first shows them rebuilds the atlas before it draws
    const std::pair<FontFace, float> text_fonts[] = {
        {FontFace::Regular, 10}, {FontFace::Regular, 11}, {FontFace::Regular, 14}, {FontFace::Bold, 10},
        {FontFace::Bold, 11},    {FontFace::Bold, 14},    {FontFace::Italic, 14}};
    for (const auto &[face, size] : text_fonts) {
        EXPECT_TRUE(has_glyph(face, size, kHandshake)) << static_cast<int>(face) << " " << size;
        EXPECT_TRUE(has_glyph(face, size, kCyrillicEr)) << static_cast<int>(face) << " " << size;
    }
    EXPECT_FALSE(has_glyph(FontFace::Bold, 36, kHandshake)) << "the frequency sizes stay small";
    // Nothing new: no further rebuild.
    EXPECT_FALSE(want_glyphs(state));
    EXPECT_FALSE(fonts_need_rebuild());
}

TEST(Glyphs, BoldMonospaceAndItalicAreBakedOnlyAtTheSizesDrawn) {
    UiHarness ui;
    AppState state;
    ui.frame(state);
    const struct {
        FontFace face;
        float size;
        const char *name;
    } cases[] = {
        {FontFace::MonoBold, 13, "DejaVuSansMono-Bold.ttf, 13px"},
        {FontFace::Italic, 10, "DejaVuSans-Oblique.ttf, 10px"},
        {FontFace::Italic, 14, "DejaVuSans-Oblique.ttf, 14px"},
        {FontFace::Italic, 36, "DejaVuSans-Oblique.ttf, 14px"},
        {FontFace::Regular, 13, "DejaVuSans.ttf, 13px"},
        {FontFace::Bold, 36, "DejaVuSans-Bold.ttf, 36px"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(font(c.face, c.size)->GetDebugName(), c.name);
    int mono_bold = 0;
    int oblique = 0;
    for (const ImFont *f : ImGui::GetIO().Fonts->Fonts) {
        mono_bold += std::string(f->GetDebugName()).rfind("DejaVuSansMono-Bold", 0) == 0 ? 1 : 0;
        oblique += std::string(f->GetDebugName()).rfind("DejaVuSans-Oblique", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(mono_bold, 1);
    EXPECT_EQ(oblique, 2);
}

TEST(Glyphs, TheVfoFrequenciesAreBoldMonospaceActifAndTheCsvStatusItalic) {
    UiHarness ui;
    AppState state;
    state.show_csv_manager = true;
    ui.frames(state, 2);
    EXPECT_TRUE(testing::drew_glyph(font(FontFace::MonoBold, 13), U'M')); // "07.100.000 MHz"
    EXPECT_TRUE(testing::drew_glyph(font(FontFace::Italic, 10), U'f'));   // "actif"
    EXPECT_TRUE(testing::drew_glyph(font(FontFace::Italic, 14), U'S'));   // "Statut : En attente..."
}

TEST(Glyphs, ACharacterNoFontHasIsAskedForOnce) {
    AppState state;
    state.status_message = "\xF3\xA0\x80\x81"; // a tag character no installed font draws
    EXPECT_TRUE(want_glyphs(state));
    UiHarness ui;
    ui.frame(state);
    EXPECT_FALSE(want_glyphs(state));
}

TEST(Glyphs, EditingATextWithANewEmojiKeepsItsBytes) {
    UiHarness ui;
    AppState state;
    state.show_comm_settings = true;
    ui.frames(state, 3);
    const std::string category = "🥕 MARAÎCHERS";
    state.port_name = category;
    ui.frame(state);
    EXPECT_TRUE(has_glyph(FontFace::Regular, 14, 0x1F955));
    ASSERT_TRUE(ui.click("##port_manual", state));
    ui.tap_key(ImGuiKey_End, state);
    ui.type_text(" Радио", state);
    ui.tap_key(ImGuiKey_Backspace, state);
    ui.frame(state);
    EXPECT_EQ(state.port_name, category + " Ради");
    EXPECT_TRUE(has_glyph(FontFace::Regular, 14, 0x0434)); // д
}

} // namespace
} // namespace korvane
