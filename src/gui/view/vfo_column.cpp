/*
 * Draws the VFO column. It holds a heading, one box per VFO with its frequency, mode and filter,
 * the large frequency display whose digits choose the tuning step, a drag knob, the A/B, A = B and
 * SPLIT buttons, and the mode buttons. The widgets read AppState and call actions such as
 * select_vfo, knob_drag and select_mode; the one exception is a click on a digit, which writes
 * state.vfo_step directly. At the end of each frame the column's hover state is stored in
 * state.vfo_hovered, and the next frame's display reads it to blink the marked digit. A click on a
 * box's "Activer" button is only carried out after the column is drawn.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/list_rows.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panel_button.hpp"
#include "gui/view/panels.hpp"
#include "imgui_internal.h"
#include "radio/control_texts.hpp"
#include "radio/tuning.hpp"

namespace korvane {

namespace {
constexpr ImU32 kGreen = rgb(0, 230, 118);
constexpr ImU32 kDigit = rgb(120, 255, 180);
constexpr ImU32 kDigitHighlight = rgb(255, 235, 59);
constexpr ImU32 kDigitDark = rgb(30, 45, 35);
constexpr ImU32 kDisplayText = rgb(80, 180, 120);
// Cards for the active and idle VFO boxes. The active one is outlined in the same green as the
// lamp.
constexpr FrameStyle kActiveBox{rgb(33, 33, 38), rgb(0, 230, 118), 1.0f, 4.0f, 8.0f};
constexpr FrameStyle kIdleBox{rgb(18, 18, 22), rgb(45, 45, 50), 1.0f, 4.0f, 8.0f};
constexpr FrameStyle kDisplayFrame{rgb(5, 12, 8), rgb(40, 40, 45), 3.0f, 6.0f, 14.0f};

// Adds vertical space only. Because the column sets its vertical item spacing to zero, the gap is
// exactly this height.
void gap(float height) { ImGui::Dummy(ImVec2(0, height)); }

// Moves the cursor right so that an item of the given width is centred. An item wider than the
// space stays left-aligned.
void centre_next(float width) {
    const float avail = ImGui::GetContentRegionAvail().x;
    if (width < avail) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) / 2.0f);
}

void centred_heading(const char *text, ImU32 colour) {
    ScopedFont bold(FontFace::Bold, kDefaultFontSize);
    centre_next(ImGui::CalcTextSize(text).x);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// One line, never wrapped.
void coloured_text(const std::string &text, FontFace face, float size, ImU32 colour) {
    ScopedFont f(face, size);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // A negative wrap position turns wrapping off, even inside a region that set one.
    ImGui::PushTextWrapPos(-1.0f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// An invisible button that tests can find by its label.
bool sensing_area(const char *label, ImVec2 size, ImGuiButtonFlags flags = 0) {
    ImGuiContext &g = *GImGui;
    const bool clicked = ImGui::InvisibleButton(label, size, flags);
    // Passes the item's label and status to the test-engine hook.
    IMGUI_TEST_ENGINE_ITEM_INFO(ImGui::GetItemID(), label, g.LastItemData.StatusFlags);
    return clicked;
}

// Takes a 12x12 px space and draws a small dot in it: green when active, grey otherwise. An active
// lamp also gets a faint halo, coloured by over_background from the card fill underneath.
void vfo_lamp(bool active, ImU32 fill_under) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(12, 12));
    const ImVec2 c(origin.x + 6.0f, origin.y + 6.0f);
    ImDrawList *draw = ImGui::GetWindowDrawList();
    if (active) draw->AddCircleFilled(c, 5.5f, over_background(0, 99, 47, 40, fill_under), 20);
    draw->AddCircleFilled(c, 3.5f, active ? kGreen : rgb(80, 80, 85), 16);
    draw->AddCircle(c, 3.5f, rgb(30, 30, 35), 16, 1.0f);
}

// "RIT +0.120 kHz", "ΔTX -0.050 kHz", "RIT ΔTX +0.120 kHz" (the short form without the unit); empty while
// both are off.
std::string rit_summary(const AppState &state, bool short_form = false) {
    const OperatorControls &c = state.controls;
    if (!c.rit && !c.delta_tx) return "";
    std::string offset = rit_offset_text(c.rit_offset);
    // Relies on rit_offset_text ending in " kHz": "+0.120 kHz" becomes "+0.120".
    if (short_form) offset.resize(offset.size() - 4); // without " kHz"
    return std::string(c.rit ? "RIT " : "") + (c.delta_tx ? "ΔTX " : "") + offset;
}

// Returns true when its "Activer" button was clicked.
bool vfo_box(const AppState &state, bool vfo_b, float width) {
    // A nonzero active_vfo means VFO B is active. With active_vfo 1, the B box is active and the A
    // box is idle.
    const bool active = (state.active_vfo != 0) == vfo_b;
    const FrameStyle &style = active ? kActiveBox : kIdleBox;
    const std::uint64_t hz = vfo_b ? state.frequency_b : state.frequency_a;
    const OperatingMode mode = vfo_b ? state.mode_b : state.mode_a;
    const int filter = vfo_b ? state.filter_b : state.filter_a;
    bool activate = false;
    // Gives the two boxes separate ID scopes, so their "Activer" buttons do not collide.
    ImGui::PushID(vfo_b ? "vfo_b" : "vfo_a");
    begin_card(width, style, ImVec2(8, 6));
    const float line_height = ImGui::GetFrameHeight();
    const float line_top = ImGui::GetCursorPosY();
    // Centres an item vertically in a line one frame-height tall. With a 20 px line and a 12 px
    // item, the item starts 4 px below line_top.
    const auto centre_in_line = [&](float item_height) {
        ImGui::SetCursorPosY(line_top + (line_height - item_height) / 2.0f);
    };
    const float left = ImGui::GetCursorScreenPos().x;
    const float right = left + ImGui::GetContentRegionAvail().x;
    const float top = ImGui::GetCursorScreenPos().y;
    // The right-hand word or button always shows whole; in a narrow box the texts before it are cut short.
    float end_width = 0;
    {
        ScopedFont small(FontFace::Italic, 10);
        // "actif" is measured in the 10-pt italic it will be drawn in. The button is measured in
        // the current font, plus its frame padding.
        end_width = active ? ImGui::CalcTextSize("actif").x : 0;
    }
    if (!active) end_width = ImGui::CalcTextSize("Activer").x + 2 * ImGui::GetStyle().FramePadding.x;
    // The end word or button starts at the right edge minus its own width, but never left of the
    // box's left edge.
    const float end_left = std::max(left, right - end_width);
    // Everything drawn before the end word is clipped 4 px short of it, with 6 px of slack above
    // and below the line.
    ImGui::PushClipRect(ImVec2(left, top - 6.0f), ImVec2(end_left - 4.0f, top + line_height + 6.0f), true);
    centre_in_line(12.0f);
    vfo_lamp(active, style.fill);
    ImGui::SameLine(0, 2);
    centre_in_line(font(FontFace::Bold, 12)->FontSize);
    coloured_text(vfo_b ? "VFO B" : "VFO A", FontFace::Bold, 12, active ? rgb(255, 255, 255) : rgb(160, 160, 160));
    ImGui::SameLine(0, 6);
    centre_in_line(font(FontFace::MonoBold, 13)->FontSize);
    coloured_text(dotted_frequency(hz) + " MHz", FontFace::MonoBold, 13, rgb(255, 255, 255));
    ImGui::SameLine();
    centre_in_line(font(FontFace::Regular, 10)->FontSize);
    // Mode and filter, or the mode alone where both do not fit: never a word cut in half.
    std::string detail = "[" + std::string(mode_name(mode)) + " / FIL" + std::to_string(filter) + "]";
    {
        ScopedFont small(FontFace::Regular, 10);
        const float room = end_left - 4.0f - ImGui::GetCursorScreenPos().x;
        // Example: when "[USB / FIL2]" does not fit the room, "[USB]" is tried, and if that does
        // not fit either, nothing is shown.
        if (ImGui::CalcTextSize(detail.c_str()).x > room) detail = "[" + std::string(mode_name(mode)) + "]";
        if (ImGui::CalcTextSize(detail.c_str()).x > room) detail.clear();
    }
    coloured_text(detail, FontFace::Regular, 10, rgb(160, 160, 160));
    // The RIT or delta TX offset after it, in the active box, where there is room (drawn: never widens it).
    if (const std::string offset = active ? rit_summary(state) : ""; !offset.empty()) {
        ImFont *f = font(FontFace::Regular, 10);
        const ImVec2 at(ImGui::GetItemRectMax().x + 6.0f, ImGui::GetItemRectMin().y);
        ImGui::GetWindowDrawList()->AddText(
            f, f->FontSize, at, state.controls.delta_tx ? rgb(255, 110, 90) : rgb(255, 193, 7), offset.c_str());
    }
    ImGui::PopClipRect();
    ImGui::SameLine();
    // Jumps to the place saved for the end word, whatever width the clipped texts before it
    // reached.
    ImGui::SetCursorScreenPos(ImVec2(end_left, ImGui::GetCursorScreenPos().y));
    if (active) {
        centre_in_line(font(FontFace::Italic, 10)->FontSize);
        coloured_text("actif", FontFace::Italic, 10, rgb(0, 255, 0));
    } else {
        // The button is a frame-height tall, so it starts at the top of the line instead of being
        // centred in it.
        ImGui::SetCursorPosY(line_top);
        activate = ImGui::Button("Activer");
    }
    // Moves the cursor to the end of the one line. The empty Dummy then records that position, so
    // end_card closes the card below it.
    ImGui::SetCursorPosY(line_top + line_height);
    ImGui::Dummy(ImVec2(0, 0));
    end_card();
    ImGui::PopID();
    return activate;
}

// The digits of the frequency display and the width they will take when drawn.
struct DisplayText {
    std::string digits;
    float width = 0; // the row of digits and " MHz"
};

// Measures the display row the same way frequency_display lays it out. A dot goes before the
// digits at index 2 and 5, and every glyph is followed by 1 px, which matches the ItemSpacing.x of
// 1 set there; " MHz" is added at the end.
DisplayText display_text(std::uint64_t hz) {
    DisplayText out{frequency_digits(hz), 0};
    ImFont *digit = font(FontFace::Bold, 36);
    ImFont *dot = font(FontFace::Regular, 36);
    ImFont *unit = font(FontFace::Regular, 22);
    const auto width_of = [](ImFont *f, const char *text) { return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, text).x; };
    for (std::size_t i = 0; i < out.digits.size(); ++i) {
        if (i == 2 || i == 5) out.width += width_of(dot, ".") + 1.0f;
        const char c[2] = {out.digits[i], 0};
        out.width += width_of(digit, c) + 1.0f;
    }
    out.width += width_of(unit, " MHz");
    return out;
}

// Draws the large frequency in a dark card. Each digit is a clickable area that sets the tuning
// step, and the step text and any RIT or ΔTX offset are shown below.
void frequency_display(AppState &state, float available, float card_margin) {
    const DisplayText text = display_text(state.frequency);
    // In a narrow column the display may spread into the card's margins rather than cut its digits.
    const float frame_width = std::min(available + 2 * card_margin, text.width + 2 * 14.0f);
    // Centres the frame. The offset becomes negative once the frame is wider than the space: with
    // 200 px available, an 8 px margin and 230 px of text, the frame is 216 px and starts 8 px to
    // the left.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (available - frame_width) / 2.0f);
    begin_card(frame_width, kDisplayFrame, ImVec2(14, 18));
    const std::optional<std::size_t> marked = highlighted_digit(state.vfo_step);
    // While hovered the marked digit goes dark every other quarter second: a 2 Hz blink.
    const bool dark_phase = state.vfo_hovered && static_cast<long long>(std::floor(ImGui::GetTime() * 4.0)) % 2 == 0;
    // Sets 1 px between glyphs, the same spacing display_text assumed.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1, 0));
    const float row_top = ImGui::GetCursorPosY();
    for (std::size_t i = 0; i < text.digits.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        if (i == 2 || i == 5) {
            coloured_text(".", FontFace::Regular, 36, kDigit);
            ImGui::SameLine();
        }
        // Switching to the bold 36 font per digit makes CalcTextSize and AddText use the same
        // glyph size.
        ScopedFont bold(FontFace::Bold, 36);
        const char c[2] = {text.digits[i], 0};
        const ImVec2 size = ImGui::CalcTextSize(c);
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const std::string id = "##digit" + std::to_string(i);
        // Only the digits at index 0 to 7 map to a step through digit_step. A click on any later
        // digit is ignored.
        if (sensing_area(id.c_str(), size) && i < 8) state.vfo_step = digit_step(i);
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImU32 colour = kDigit;
        if (marked && *marked == i) colour = dark_phase ? kDigitDark : kDigitHighlight;
        // The digit is drawn over its invisible button, so its colour can change without touching
        // the layout.
        ImGui::GetWindowDrawList()->AddText(pos, colour, c);
    }
    ImGui::SameLine();
    // " MHz" sits on the digits' baseline.
    const float digit_height = font(FontFace::Bold, 36)->FontSize;
    const float unit_height = font(FontFace::Regular, 22)->FontSize;
    // Lowers the smaller unit text by 0.8 of the height difference. With 36 and 22 px fonts it
    // starts 11.2 px below the top of the digits.
    ImGui::SetCursorPosY(row_top + (digit_height - unit_height) * 0.8f);
    coloured_text(" MHz", FontFace::Regular, 22, kDisplayText);
    ImGui::PopStyleVar();
    // Resets Y to just under the digits, whatever height the lowered unit text left behind.
    ImGui::SetCursorPosY(row_top + digit_height);
    gap(4);
    // The right edge of the line is taken before the step text is drawn and moves the cursor.
    const float line_right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    coloured_text(std::string("TUNING STEP: ") + step_text(state.vfo_step), FontFace::Bold, 11, kDisplayText);
    // RIT and delta TX move the receive or transmit frequency by their offset: said at the right of the step,
    // within the display (drawn, so a long text never widens the column).
    if (const std::string offset = rit_summary(state, true); !offset.empty()) {
        const float step_right = ImGui::GetItemRectMax().x;
        const float line_top = ImGui::GetItemRectMin().y;
        ImFont *f = font(FontFace::Bold, 10);
        const float w = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, offset.c_str()).x;
        // The offset is right-aligned to the display's edge, but it never starts closer than 6 px
        // after the end of the step text.
        const float x = std::max(step_right + 6.0f, line_right - w);
        ImDrawList *draw = ImGui::GetWindowDrawList();
        // Clipping stops an offset that was pushed right from running past the display's edge.
        draw->PushClipRect(ImVec2(x, line_top - 2.0f), ImVec2(line_right, line_top + 14.0f), true);
        // Whole-pixel positions keep the small text sharp.
        draw->AddText(f, f->FontSize, ImVec2(std::round(x), std::round(line_top + 1.0f)),
                      state.controls.delta_tx ? rgb(255, 110, 90) : rgb(255, 193, 7), offset.c_str());
        draw->PopClipRect();
        // Drawn text is not an item, so its rectangle is passed to record_item explicitly.
        record_item(offset.c_str(), ImVec2(x, line_top), ImVec2(x + w, line_top + f->FontSize));
    }
    end_card();
}

// A 120x100 px area that can be dragged. While it is held, each frame's mouse movement goes to
// knob_drag, and the knob is drawn from knob_angle.
void tuning_knob(AppState &state) {
    const ImVec2 kSize(120, 100);
    centre_next(kSize.x);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    sensing_area("##knob", kSize);
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::IsItemActive()) {
        const ImVec2 delta = ImGui::GetIO().MouseDelta;
        knob_drag(state, delta.x, delta.y);
    }
    const ImVec2 c(origin.x + kSize.x / 2.0f, origin.y + kSize.y / 2.0f);
    ImDrawList *draw = ImGui::GetWindowDrawList();
    draw->AddCircleFilled(c, 50.0f, rgb(15, 15, 18), 64);
    draw->AddCircleFilled(c, 48.0f, rgb(45, 45, 48), 64);
    draw->AddCircle(c, 44.0f, rgb(30, 30, 35), 64, 1.5f);
    draw->AddCircle(c, 40.0f, rgb(55, 55, 58), 64, 1.0f);
    draw->AddCircleFilled(c, 38.0f, rgb(25, 25, 28), 64);
    // The marker sits 33 px from the centre at knob_angle radians. An angle of 0 points right, and
    // because screen y points down, growing angles turn clockwise.
    const ImVec2 m(c.x + 33.0f * std::cos(state.knob_angle), c.y + 33.0f * std::sin(state.knob_angle));
    draw->AddCircleFilled(m, 7.0f, rgb(10, 10, 12), 24);
    draw->AddCircle(m, 7.0f, rgb(85, 85, 90), 24, 1.5f);
}

void vfo_buttons(AppState &state) {
    // Three equal buttons with two 6 px gaps: (available - 12) / 3 each.
    const float w = (ImGui::GetContentRegionAvail().x - 12.0f) / 3.0f;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
    if (panel_button("A / B", false, 0, w, 22)) swap_vfos(state);
    ImGui::SameLine();
    if (panel_button("A = B", false, 0, w, 22)) equalize_vfos(state);
    ImGui::SameLine();
    // SPLIT is the only button here that lights up, in red, while its state is on.
    if (panel_button("SPLIT", state.split_active, rgb(229, 57, 53), w, 22)) toggle_split(state);
    ImGui::PopStyleVar();
}

void mode_rows(AppState &state) {
    constexpr ImU32 kModeActive = rgb(33, 150, 243);
    const float w = (ImGui::GetContentRegionAvail().x - 12.0f) / 3.0f;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
    // Each mode button is lit while its mode is the current state.mode; every button except the
    // last of a row is followed by SameLine.
    const auto mode_button = [&](const char *label, OperatingMode mode, bool last) {
        if (panel_button(label, state.mode == mode, kModeActive, w, 20)) select_mode(state, mode);
        if (!last) ImGui::SameLine(0, 6 + 4);
    };
    mode_button("LSB", OperatingMode::Lsb, false);
    mode_button("USB", OperatingMode::Usb, false);
    mode_button("CW", OperatingMode::Cw, true);
    gap(6);
    mode_button("AM", OperatingMode::Am, false);
    mode_button("FM", OperatingMode::Fm, false);
    // DATA is a separate flag that is toggled on and off, not one of the modes, so it can be lit
    // at the same time as a mode button.
    if (panel_button("DATA (D)", state.is_data_mode, rgb(0, 150, 136), w, 20)) toggle_data_mode(state);
    ImGui::PopStyleVar();
}
} // namespace

void draw_vfo_column(AppState &state, float width) {
    // The column's own frame: its hover state drives the pointer step and the blink.
    begin_card(width);
    // The column's gaps are exact: no spacing of its own between rows.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    const float inner = ImGui::GetContentRegionAvail().x;
    // Stays empty unless an "Activer" button was clicked: false means VFO A and true means VFO B.
    std::optional<bool> activate;
    centred_heading("ETAT DOUBLE VFO", rgb(220, 220, 220));
    gap(5);
    if (vfo_box(state, false, inner)) activate = false;
    gap(4);
    if (vfo_box(state, true, inner)) activate = true;
    gap(8);
    // The card's margin is passed so the frequency display can spread into it in a narrow column.
    frequency_display(state, inner, card_frame.margin);
    gap(12);
    tuning_knob(state);
    gap(10);
    horizontal_separator(6);
    vfo_buttons(state);
    gap(8);
    horizontal_separator(6);
    centred_heading("MODE & DATA", rgb(100, 200, 255));
    gap(6);
    mode_rows(state);
    ImGui::PopStyleVar();
    end_card();
    // The card is the last item, so this reads whether the column is hovered.
    // AllowWhenBlockedByActiveItem keeps it true while the knob is being dragged.
    state.vfo_hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    // The VFO is switched only after the whole column is drawn, so this frame shows the state from
    // before the click.
    if (activate) select_vfo(state, *activate);
}

} // namespace korvane
