// "BANDE PASSANTE": the filter's width, the twin PBT drawn as two filters whose overlap is what the receiver
// hears, the manual notch's mark, the buttons for the centre, the filter's shape and the notches, and the row
// of RIT and ΔTX.

#include <algorithm>
#include <cmath>
#include <string>

#include "app/app_state.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/list_rows.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panel_button.hpp"
#include "gui/view/panels.hpp"
#include "imgui_internal.h"
#include "radio/control_texts.hpp"
#include "radio/operator_controls.hpp"

namespace korvane {

namespace {

// kRow is the height of the heading and button rows, and kPicture the height of the passband
// picture.
constexpr float kRow = 20.0f;
constexpr float kPicture = 40.0f;
constexpr float kBand = 12.0f; // the IN and OUT strips; the passband takes the middle
constexpr ImU32 kHeading = rgb(100, 200, 255);
constexpr ImU32 kPictureBack = rgb(14, 14, 17);
constexpr ImU32 kFilterBar = rgb(80, 90, 140);
constexpr ImU32 kHeard = rgb(90, 160, 255);
constexpr ImU32 kNotch = rgb(255, 145, 0);
constexpr ImU32 kText = rgb(200, 200, 205);
constexpr ImU32 kDim = rgb(120, 120, 128);

// What a drag on the picture moves, chosen where it started.
enum class Grip : int { None, Inner, Outer, Both, Notch };

// Vertical space comes from this empty item, since the card draws with zero vertical item spacing.
void gap(float height) { ImGui::Dummy(ImVec2(0, height)); }

// The position is rounded to whole points. The text goes straight to the window's draw list, so it
// takes no layout room and leaves the cursor where it was.
void text_at(ImFont *f, ImVec2 at, ImU32 colour, const std::string &text) {
    ImGui::GetWindowDrawList()->AddText(f, f->FontSize, ImVec2(std::round(at.x), std::round(at.y)), colour,
                                        text.c_str());
}

// Measured at the font's own size, with no wrapping.
float text_width(ImFont *f, const std::string &text) {
    return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text.c_str()).x;
}

// The heading, and at the right the filter's width with its two steps.
void heading_row(AppState &state, float width) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImFont *bold = font(FontFace::Bold, kDefaultFontSize);
    text_at(bold, ImVec2(origin.x, origin.y + (kRow - bold->FontSize) / 2.0f), kHeading, "BANDE PASSANTE");
    const bool adjustable = control_offered(Control::FilterWidth, state.mode);
    const std::string value = width_text(current_filter_width(state));
    constexpr float kValueWidth = 64.0f;
    constexpr float kArrow = 18.0f;
    // Right-aligns both arrows and the value box; the extra 4 covers the two 2-point gaps. For
    // example, at width 300 the left arrow spans 196–214, the box 216–280 and the right arrow
    // 282–300.
    ImGui::SetCursorScreenPos(ImVec2(origin.x + width - 2 * kArrow - kValueWidth - 4.0f, origin.y));
    if (offered_panel_button("‹##width_narrower", adjustable, false, 0, kArrow, kRow)) step_filter_width(state, -1);
    ImGui::SameLine(0, 2);
    const ImVec2 box = ImGui::GetCursorScreenPos();
    // Reserves the box's room in the layout; the box itself is painted with the draw list below.
    ImGui::Dummy(ImVec2(kValueWidth, kRow));
    ImDrawList *draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(box, ImVec2(box.x + kValueWidth, box.y + kRow), rgb(14, 14, 17), 3.0f);
    draw->AddRect(box, ImVec2(box.x + kValueWidth, box.y + kRow), rgb(45, 45, 50), 3.0f);
    ImFont *f = font(FontFace::Bold, 11);
    text_at(f, ImVec2(box.x + (kValueWidth - text_width(f, value)) / 2.0f, box.y + (kRow - f->FontSize) / 2.0f),
            adjustable ? kText : kDim, value);
    record_item(("Largeur " + value).c_str(), box, ImVec2(box.x + kValueWidth, box.y + kRow));
    ImGui::SameLine(0, 2);
    if (offered_panel_button("›##width_wider", adjustable, false, 0, kArrow, kRow)) step_filter_width(state, +1);
}

// Across the picture: tones from -width to +width around the middle of the passband.
struct Scale {
    float left;
    float width;
    double span_hz; // 2 x the filter's width
    float x_of(double tone) const { return left + static_cast<float>((tone / span_hz + 0.5) * width); }
    double hz_per_point() const { return width > 0.0f ? span_hz / width : 0.0; }
};

// Where the drag that is under way started, and the values it started from.
struct DragStart {
    Grip grip = Grip::None;
    int inner_hz = 0;
    int outer_hz = 0;
    std::uint8_t notch = 128;
};

// Inner and Outer move only their own offset through pbt_raw and keep the other at its current
// control value.
void carry_drag(AppState &state, const DragStart &start, double moved_hz) {
    const std::uint32_t filter = current_filter_width(state);
    const int step = pbt_step_hz(state.mode);
    const int half = static_cast<int>(filter / 2);
    const auto raw = [&](double hz) { return pbt_raw(static_cast<int>(std::lround(hz)), filter, step); };
    switch (start.grip) {
    case Grip::Inner: set_pbt(state, raw(start.inner_hz + moved_hz), state.controls.pbt_outer); break;
    case Grip::Outer: set_pbt(state, state.controls.pbt_inner, raw(start.outer_hz + moved_hz)); break;
    case Grip::Both: {
        // Both together, as far as the nearer end lets the pair go.
        const double low = -half - std::min(start.inner_hz, start.outer_hz);
        const double high = half - std::max(start.inner_hz, start.outer_hz);
        const double moved = std::clamp(moved_hz, low, high);
        set_pbt(state, raw(start.inner_hz + moved), raw(start.outer_hz + moved));
        break;
    }
    case Grip::Notch: {
        // The Hz moved become whole notch steps added to the starting position, clamped to 0–255.
        // The control is only set when the result differs, so holding the pointer still sends
        // nothing.
        const double steps = moved_hz / notch_hz_per_step;
        const long target = start.notch + std::lround(steps);
        const auto notch = static_cast<std::int16_t>(std::clamp(target, 0L, 255L));
        if (notch != state.controls.notch_position) set_control(state, Control::NotchPosition, notch);
        break;
    }
    case Grip::None: break;
    }
}

void picture(AppState &state, float width) {
    ImGuiContext &g = *GImGui;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + kPicture);
    const bool pbt = control_offered(Control::PbtInner, state.mode);
    // The picture is one invisible button, greyed and inert when the mode has no PBT.
    ImGui::BeginDisabled(!pbt);
    ImGui::InvisibleButton("##passband", ImVec2(width, kPicture));
    IMGUI_TEST_ENGINE_ITEM_INFO(ImGui::GetItemID(), "##passband", g.LastItemData.StatusFlags);
    ImGui::EndDisabled();
    const ImGuiID id = ImGui::GetItemID();

    const std::uint32_t filter = current_filter_width(state);
    const Scale scale{min.x, width, 2.0 * filter};
    const double half = filter / 2.0;
    // Without PBT both offsets are drawn as 0.
    const int inner = pbt ? pbt_inner_hz(state) : 0;
    const int outer = pbt ? pbt_outer_hz(state) : 0;
    const bool notch_shown = state.controls.manual_notch && control_offered(Control::ManualNotch, state.mode);
    const double notch_tone = (state.controls.notch_position - 128) * static_cast<double>(notch_hz_per_step);
    // The notch mark is kept within the picture even when its tone falls outside the shown span.
    const float notch_x = std::clamp(scale.x_of(notch_tone), min.x, max.x);

    // A drag starts on the notch's mark when it is near, else on the strip under the pointer.
    ImGuiStorage *storage = ImGui::GetStateStorage();
    if (ImGui::IsItemActivated()) {
        const ImVec2 at = ImGui::GetIO().MouseClickedPos[0];
        Grip grip = Grip::Both;
        // The notch is checked first, so a press within 5 points of its mark takes it even in the
        // top or bottom strip. Otherwise the top strip grips inner, the bottom strip outer, and
        // the middle both.
        if (notch_shown && std::fabs(at.x - notch_x) <= 5.0f)
            grip = Grip::Notch;
        else if (at.y < min.y + kBand)
            grip = Grip::Inner;
        else if (at.y >= max.y - kBand)
            grip = Grip::Outer;
        // Four consecutive ids in the window's state storage keep the grip and the starting inner,
        // outer and notch values from frame to frame. They are written once, when the drag starts.
        storage->SetInt(id, static_cast<int>(grip));
        storage->SetInt(id + 1, inner);
        storage->SetInt(id + 2, outer);
        storage->SetInt(id + 3, state.controls.notch_position);
    }
    if (ImGui::IsItemActive() && ImGui::IsMousePosValid()) {
        const DragStart start{static_cast<Grip>(storage->GetInt(id)), storage->GetInt(id + 1), storage->GetInt(id + 2),
                              static_cast<std::uint8_t>(storage->GetInt(id + 3))};
        // Only the horizontal distance from the press point counts, converted to Hz by the scale.
        const double moved = (ImGui::GetIO().MousePos.x - ImGui::GetIO().MouseClickedPos[0].x) * scale.hz_per_point();
        carry_drag(state, start, moved);
    }
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);

    ImDrawList *draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, kPictureBack, 3.0f);
    // The middle of the passband, and the two filters' ends.
    const float middle = std::round(scale.x_of(0.0)) + 0.5f;
    draw->AddLine(ImVec2(middle, min.y), ImVec2(middle, max.y), rgb(50, 50, 58));
    // Each filter is a bar one filter width wide, shifted by its offset: inner in the top strip,
    // outer in the bottom one.
    const auto bar = [&](int shift, float top, float bottom) {
        draw->AddRectFilled(ImVec2(scale.x_of(shift - half), top), ImVec2(scale.x_of(shift + half), bottom), kFilterBar,
                            2.0f);
    };
    bar(inner, min.y + 1.0f, min.y + kBand - 1.0f);
    bar(outer, max.y - kBand + 1.0f, max.y - 1.0f);
    // What is heard is the overlap of the two bars. For example, half 1200, inner 300 and outer
    // −100 give −900 to 1100, which is 2000 Hz. When the offsets differ by a filter width or more
    // there is no overlap: nothing is drawn and the width text shows 0.
    const double low = -half + std::max(inner, outer);
    const double high = half + std::min(inner, outer);
    if (high > low)
        draw->AddRectFilled(ImVec2(scale.x_of(low), min.y + kBand), ImVec2(scale.x_of(high), max.y - kBand),
                            pbt ? kHeard : kDim, 2.0f);
    ImFont *small = font(FontFace::Regular, 10);
    text_at(small, ImVec2(min.x + 4.0f, min.y), kText, "IN " + offset_hz_text(inner));
    text_at(small, ImVec2(min.x + 4.0f, max.y - kBand), kText, "OUT " + offset_hz_text(outer));
    // What is heard, in the middle strip, or why nothing moves.
    const std::string heard = pbt ? width_text(static_cast<unsigned>(std::max(0.0, high - low)))
                                  : "Pas de PBT en " + std::string(mode_name(state.mode));
    text_at(small, ImVec2(max.x - 4.0f - text_width(small, heard), min.y + (kPicture - small->FontSize) / 2.0f),
            rgb(255, 255, 255), heard);
    if (notch_shown) {
        const float x = std::round(notch_x) + 0.5f;
        // The notch is marked by a line and a small triangle pointing down from the top edge.
        draw->AddLine(ImVec2(x, min.y), ImVec2(x, max.y), kNotch, 2.0f);
        draw->AddTriangleFilled(ImVec2(x - 4.0f, min.y), ImVec2(x + 4.0f, min.y), ImVec2(x, min.y + 5.0f), kNotch);
    }
    if (ImGui::IsItemHovered() || ImGui::IsItemActive())
        draw->AddRect(min, max, rgb(255, 255, 255), 3.0f);
    else
        draw->AddRect(min, max, rgb(45, 45, 50), 3.0f);
}

void buttons_row(AppState &state, float width) {
    constexpr ImU32 kOn = rgb(0, 150, 136);
    constexpr float kSpacing = 4.0f;
    // Centre, shape, then the notches: auto, manual and the manual notch's width.
    const float unit = (width - 4 * kSpacing) / 5.0f;
    const OperatorControls &c = state.controls;
    const OperatingMode mode = state.mode;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kSpacing, 0));
    if (offered_panel_button("CENTRE##pbt_clear", control_offered(Control::PbtInner, mode), false, 0, unit, kRow))
        clear_pbt(state);
    ImGui::SameLine();
    // The part after ### is the id, so the button keeps one id while its text switches between
    // SHARP and SOFT. A shape of 0 shows SHARP, and a click sets the other value.
    if (offered_panel_button(c.filter_shape == 0 ? "SHARP###filter_shape" : "SOFT###filter_shape",
                             control_offered(Control::FilterShape, mode), false, 0, unit, kRow))
        set_control(state, Control::FilterShape, c.filter_shape == 0 ? 1 : 0);
    ImGui::SameLine();
    if (offered_panel_button("AN##auto_notch", control_offered(Control::AutoNotch, mode), c.auto_notch, kOn, unit,
                             kRow))
        set_control(state, Control::AutoNotch, c.auto_notch ? 0 : 1);
    ImGui::SameLine();
    const bool manual = control_offered(Control::ManualNotch, mode);
    if (offered_panel_button("MN##manual_notch", manual, c.manual_notch, kNotch, unit, kRow))
        set_control(state, Control::ManualNotch, c.manual_notch ? 0 : 1);
    ImGui::SameLine();
    // The manual notch's width, WIDE, MID and NAR in turn; it acts while the manual notch is on.
    static constexpr const char *kWidths[] = {"WIDE###notch_width", "MID###notch_width", "NAR###notch_width"};
    // Values above 2 show as NAR. A click steps 0→1→2→0. The button is live only when the mode
    // offers the manual notch and it is on.
    if (offered_panel_button(kWidths[std::min<std::size_t>(c.notch_width, 2)], manual && c.manual_notch, false, 0, unit,
                             kRow))
        set_control(state, Control::NotchWidth, static_cast<std::int16_t>((c.notch_width + 1) % 3));
    ImGui::PopStyleVar();
}

} // namespace

// The width is read once, so every row of the card lines up on it. Vertical item spacing is zeroed
// so that the gaps between rows are exactly the ones given here.
void draw_passband_card(AppState &state) {
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    heading_row(state, width);
    gap(5);
    picture(state, width);
    gap(5);
    buttons_row(state, width);
    gap(6);
    draw_rit_row(state);
    gap(6);
    draw_operator_button(state);
    ImGui::PopStyleVar();
}

} // namespace korvane
