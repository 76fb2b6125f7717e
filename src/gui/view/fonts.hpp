#pragma once
// The panel's fonts: DejaVu (regular, bold, monospace) with Symbola merged in for the symbols and
// emoji the texts use. ImGui 1.86 has no scalable fonts, so each size the panels use is baked.

#include "imgui.h"

namespace korvane {

enum class FontFace { Regular, Bold, Mono };

inline constexpr float kDefaultFontSize = 14.0f;

// Adds the panel's fonts to the atlas and makes the regular face at the default size io's default;
// falls back to ImGui's own font (with a message on stderr) for any face whose file is missing. Call
// once, before the first frame.
void load_fonts(ImGuiIO &io);
// The same for an atlas shared by several contexts (the headless test harness builds it once).
void load_fonts(ImFontAtlas &atlas);

// The loaded font closest to the size (ImGui's default font before load_fonts ran).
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
