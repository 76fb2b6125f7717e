/*
 * Draws custom push buttons straight onto the window's draw list: a drop shadow, a face that drops
 * one pixel when held or active, a bevel along the top and left edges, and a centred label that
 * may span several lines. panel_button does layout and hit testing through ImGui's internal
 * ItemSize, ItemAdd and ButtonBehavior, so it acts as an ordinary ImGui item with an id hashed
 * from the label. offered_panel_button wraps it for controls a mode may not offer: it disables the
 * item, dims it with a dark overlay and reports no click.
 */
#include "gui/view/panel_button.hpp"

#include <string_view>

#include "gui/view/fonts.hpp"
#include "gui/view/look.hpp"
#include "imgui_internal.h"

namespace korvane {

namespace {
constexpr float kRounding = 4.0f;
constexpr ImU32 kShadow = rgb(15, 15, 18);
constexpr ImU32 kFaceAtRest = rgb(50, 50, 55);
constexpr ImU32 kRaisedBevel = rgb(90, 90, 95);
constexpr ImU32 kSunkenBevel = rgb(10, 10, 12);
constexpr ImU32 kOutline = rgb(30, 30, 35);

// Newlines are counted first so the block is centred as a whole: "A\nB" is 2 lines, and the first
// starts one line height above the centre.
void draw_centred_lines(ImDrawList *draw, const ImRect &face, std::string_view label) {
    ImFont *f = font(FontFace::Regular, 11.0f);
    const float line_height = f->FontSize;
    int lines = 1;
    for (char c : label)
        lines += c == '\n' ? 1 : 0;
    float y = face.GetCenter().y - line_height * static_cast<float>(lines) / 2.0f;
    std::size_t start = 0;
    // Looping while start <= size means a trailing newline still yields an empty last line,
    // matching the count above.
    while (start <= label.size()) {
        const std::size_t end = std::min(label.find('\n', start), label.size());
        const std::string_view line = label.substr(start, end - start);
        const ImVec2 size = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, line.data(), line.data() + line.size());
        draw->AddText(f, f->FontSize, ImVec2(IM_ROUND(face.GetCenter().x - size.x / 2.0f), IM_ROUND(y)),
                      rgb(255, 255, 255), line.data(), line.data() + line.size());
        y += line_height;
        start = end + 1;
    }
}
} // namespace

bool panel_button(const char *label, bool active, ImU32 active_colour, float width, float height) {
    ImGuiContext &g = *GImGui;
    ImGuiWindow *window = ImGui::GetCurrentWindow();
    // Windows that are collapsed or hidden skip their items, so nothing is laid out or drawn.
    if (window->SkipItems) return false;
    const ImGuiID id = window->GetID(label);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect rect(pos, ImVec2(pos.x + width, pos.y + height));
    ImGui::ItemSize(rect.GetSize());
    // A clipped item is neither drawn nor pressable.
    if (!ImGui::ItemAdd(rect, id)) return false;
    bool hovered = false;
    bool held = false;
    const bool pressed = ImGui::ButtonBehavior(rect, id, &hovered, &held);
    IMGUI_TEST_ENGINE_ITEM_INFO(id, label, g.LastItemData.StatusFlags);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    ImDrawList *draw = window->DrawList;
    // An active button looks held down in the same way as one being pressed.
    const bool sunken = active || held;
    draw->AddRectFilled(ImVec2(rect.Min.x, rect.Min.y + 1.5f), ImVec2(rect.Max.x, rect.Max.y + 1.5f), kShadow,
                        kRounding);
    ImRect face = rect;
    if (sunken) face.Translate(ImVec2(0.0f, 1.0f));
    const ImU32 face_colour = active ? active_colour : kFaceAtRest;
    draw->AddRectFilled(face.Min, face.Max, face_colour, kRounding);
    // The hover fill is a light wash over the face; blended here so the bevel and outline stay crisp on top.
    if (!active && hovered)
        draw->AddRectFilled(face.Min, face.Max, over_background(69, 69, 69, 15, face_colour), kRounding);
    const ImVec2 corner(face.Min.x + 1.0f, face.Min.y + 1.0f);
    const ImU32 bevel = sunken ? kSunkenBevel : kRaisedBevel;
    const float bevel_width = sunken ? 1.2f : 1.0f;
    draw->AddLine(corner, ImVec2(face.Max.x - 1.0f, face.Min.y + 1.0f), bevel, bevel_width);
    draw->AddLine(corner, ImVec2(face.Min.x + 1.0f, face.Max.y - 1.0f), bevel, bevel_width);
    draw->AddRect(face.Min, face.Max, kOutline, kRounding, 0, 1.0f);
    // The label is text up to any "##" suffix, as with ImGui's own widgets.
    const char *label_end = ImGui::FindRenderedTextEnd(label);
    draw_centred_lines(draw, face, std::string_view(label, static_cast<std::size_t>(label_end - label)));
    return pressed;
}

bool offered_panel_button(const char *label, bool enabled, bool active, ImU32 active_colour, float width,
                          float height) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = panel_button(label, active, active_colour, width, height);
    ImGui::EndDisabled();
    // The overlay is drawn after the item, so it covers the whole button, label included.
    if (!enabled)
        ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                                  rgb(28, 28, 33, 170), kRounding);
    // The extra check makes the result false whenever enabled is false.
    return clicked && enabled;
}

} // namespace korvane
