#pragma once
// The panel's fonts: DejaVu (regular, bold, bold monospace, oblique) with Symbola merged in for the
// symbols and emoji the texts use. ImGui 1.86 has no scalable fonts, so each size the panels use is baked,
// each with only the glyphs drawn at that size: the panel's own texts everywhere, the user's text
// (memories, stations, typed text) at the text sizes. Regular and bold are baked at every size, the other
// faces only at the sizes they are drawn at. A character the user's text brings later is added by
// rebuilding the atlas between two frames.

#include <string_view>

#include "imgui.h"

namespace korvane {
struct AppState;

// Italic is DejaVu's oblique face.
enum class FontFace { Regular, Bold, MonoBold, Italic };

inline constexpr float kDefaultFontSize = 14.0f;

// Adds the panel's fonts to the atlas, builds it and makes the regular face at the default size io's
// default; falls back to ImGui's own font (with a message on stderr) for any face whose file is missing.
// Call before the first frame, and again between frames when fonts_need_rebuild() (the renderer then
// uploads the atlas anew). The atlas holds every character asked for so far.
void load_fonts(ImGuiIO &io);
// The same for an atlas shared by several contexts (the headless test harness builds it once).
void load_fonts(ImFontAtlas &atlas);

// Notes the characters of the text that the atlas lacks; true when any was new.
bool want_glyphs(std::string_view text);
// The same for every user text the record holds (memories, station lists, fields, status texts).
// True when the atlas must be rebuilt before the next frame.
bool want_glyphs(const AppState &state);
bool fonts_need_rebuild();

// The loaded font of the face closest to the size. A face whose file is missing is drawn in its plain
// neighbour (oblique in regular, bold monospace in bold); ImGui's default font before load_fonts ran.
ImFont *font(FontFace face, float size = kDefaultFontSize);

// Pushes the font for the scope.
class ScopedFont {
  public:
    ScopedFont(FontFace face, float size) { ImGui::PushFont(font(face, size)); }
    ~ScopedFont() { ImGui::PopFont(); }
    ScopedFont(const ScopedFont &) = delete;
    ScopedFont &operator=(const ScopedFont &) = delete;
};

} // namespace korvane
