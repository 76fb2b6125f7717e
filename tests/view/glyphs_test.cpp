// The font atlas holds what each size draws, and grows when the user's text brings new characters.

#include <string>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "gui/view/fonts.hpp"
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
        {FontFace::Bold, 36, U'7', true},        {FontFace::Regular, 22, U'M', true},
        {FontFace::Regular, 36, 0x1F4FB, true}, // 📻 of the glyph sheet, at every size
        {FontFace::Mono, 10, U'é', true},        {FontFace::Regular, 14, 0x0153, true}, // œ
        {FontFace::Regular, 36, 0x0101, false},  // ā: no running text that large
        {FontFace::Regular, 14, 0x1F680, false}, // 🚀: not drawn until some text brings it
        {FontFace::Regular, 14, U'—', true},     {FontFace::Bold, 11, U'●', true},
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
        {FontFace::Regular, 36, 36}, {FontFace::Bold, 12, 12}, {FontFace::Mono, 13, 13},
        {FontFace::Mono, 10, 13},    {FontFace::Bold, 22, 14}, {FontFace::Regular, 12.4f, 13},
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
    for (const FontFace face : {FontFace::Regular, FontFace::Bold, FontFace::Mono})
        for (const float size : {10.0f, 11.0f, 14.0f}) {
            EXPECT_TRUE(has_glyph(face, size, kHandshake)) << size;
            EXPECT_TRUE(has_glyph(face, size, kCyrillicEr)) << size;
        }
    EXPECT_FALSE(has_glyph(FontFace::Bold, 36, kHandshake)) << "the frequency sizes stay small";
    // Nothing new: no further rebuild.
    EXPECT_FALSE(want_glyphs(state));
    EXPECT_FALSE(fonts_need_rebuild());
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
