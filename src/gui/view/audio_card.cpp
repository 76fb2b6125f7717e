/*
 * Draws the audio card, which spans its column: a heading with the level or the capture's state at
 * its right, a full-width segmented level bar, then two rows of half-width controls for listening,
 * volume, recording and the recordings window. Each frame reads the meter through
 * state.audio.session. Clicks go to toggle_listening, set_listen_volume and toggle_recording, or
 * flip show_recordings. While a recording runs, the card asks for another frame a second later.
 */
#include <chrono>
#include <cstdio>
#include <string>

#include "app/app_state.hpp"
#include "audio/audio_session.hpp"
#include "audio/level_meter.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/list_rows.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panel_button.hpp"
#include "gui/view/panels.hpp"
#include "imgui.h"
#include "recordings/audio_actions.hpp"

namespace korvane {

namespace {
constexpr float kRowHeight = 22.0f;
constexpr ImU32 kListenColour = rgb(0, 150, 136);
constexpr ImU32 kRecordColour = rgb(200, 40, 40);

// Whole seconds since the epoch from the system clock, truncated by duration_cast.
std::int64_t utc_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What the capture runs on, or why it does not.
std::string source_line(const AppState &state) {
    const auto &audio = state.audio;
    // Checked in order: a source wins even when a problem is also recorded; a problem alone gives
    // "aucune source"; a capture key with neither gives an ellipsis; otherwise the capture is
    // stopped.
    if (audio.capture_source) return audio.capture_source->description;
    if (!audio.capture_problem.empty()) return "aucune source";
    if (audio.capture_key) return "…";
    return "à l'arrêt";
}
// The meter's bar alone: 24 segments, green, then yellow from -25 dBFS, red from -10 dBFS.
void level_bar(const char *label, int lit) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 max(min.x + width, min.y + 12.0f);
    // The Dummy reserves the bar's rectangle in the layout, since the draw-list calls below paint
    // without moving the cursor.
    ImGui::Dummy(ImVec2(width, 12.0f));
    record_item(label);
    ImDrawList *draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, rgb(18, 18, 22), 4.0f);
    draw->AddRect(min, max, rgb(45, 45, 50), 4.0f, 0, 1.0f);
    // A 1.5 px margin at each end and 1.5 px between segments are taken out before dividing; for
    // 300 px and 24 segments: (300 − 3 − 34.5) / 24 ≈ 10.94 px each.
    const float segment = (width - 3.0f - 1.5f * (meter_segments - 1)) / static_cast<float>(meter_segments);
    for (int i = 0; i < meter_segments; ++i) {
        const bool on = i < lit;
        ImU32 fill = 0;
        // Colour bands are fixed by index, not derived from meter_segments: 0–13 green, 14–19
        // yellow, 20 onward red; an unlit segment keeps a dark shade of its band.
        if (i < 14)
            fill = on ? rgb(0, 230, 118) : rgb(10, 45, 25);
        else if (i < 20)
            fill = on ? rgb(255, 215, 0) : rgb(55, 45, 10);
        else
            fill = on ? rgb(255, 40, 40) : rgb(55, 15, 15);
        const float left = min.x + 1.5f + static_cast<float>(i) * (1.5f + segment);
        draw->AddRectFilled(ImVec2(left, min.y + 2.0f), ImVec2(left + segment, max.y - 2.0f), fill, 1.0f);
    }
}
} // namespace

std::string recording_button_label(const AppState &state, std::int64_t now_utc) {
    const auto &recording = state.audio.recording;
    // The "##record" suffix keeps the button's ImGui ID fixed while its visible text changes every
    // second.
    if (!recording) return "● ENREGISTRER##record";
    return "■ STOP " + elapsed_text(now_utc - recording->start_utc) + "##record";
}

void draw_audio_card(AppState &state) {
    auto &audio = state.audio;
    const float width = ImGui::GetContentRegionAvail().x;
    // Without a session or a live meter, the level falls to meter_floor_db, and the heading shows
    // source_line instead of a number.
    const bool live = audio.session && audio.session->meter().live();
    const float level = live ? audio.session->meter().level_dbfs() : meter_floor_db;
    labelled_text("AUDIO RÉCEPTION", rgb(100, 200, 255), FontFace::Bold);
    // At the right of the heading: the level, or what stands in the way of one.
    ImGui::SameLine();
    {
        ScopedFont small(FontFace::Bold, 11.0f);
        char value[32];
        std::snprintf(value, sizeof value, "%.0f dBFS", static_cast<double>(level));
        const std::string text = live ? std::string(value) : source_line(state);
        const float w = ImGui::CalcTextSize(text.c_str()).x;
        const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
        const float left = ImGui::GetCursorScreenPos().x;
        // Right-aligns the text; if it is wider than the space, max() starts it at the left edge
        // and the clip rect cuts its end.
        ImGui::SetCursorScreenPos(ImVec2(std::max(left, right - w), ImGui::GetCursorScreenPos().y + 2.0f));
        ImGui::PushClipRect(ImVec2(left, ImGui::GetCursorScreenPos().y),
                            ImVec2(right, ImGui::GetCursorScreenPos().y + 20), true);
        // Green while live, grey when a source exists but gives no level, orange when there is no
        // source.
        const ImVec4 colour = live                   ? rgb_vec(0, 230, 118)
                              : audio.capture_source ? rgb_vec(160, 160, 160)
                                                     : rgb_vec(255, 150, 0);
        ImGui::TextColored(colour, "%s", text.c_str());
        ImGui::PopClipRect();
    }
    // Vertical item spacing stays zero until the end of the card, so the Dummy gaps set every
    // vertical distance; the 6 px horizontal spacing is the gap that half allows for.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
    ImGui::Dummy(ImVec2(0, 4));
    level_bar("Niveau audio du récepteur", meter_segment(level));
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Source : %s", audio.capture_source ? audio.capture_source->description.c_str()
                                                              : source_line(state).c_str());
    ImGui::Dummy(ImVec2(0, 6));

    // Two controls and one 6 px gap fill the row: a 306 px card gives 150 px each.
    const float half = (width - 6.0f) / 2.0f;
    if (panel_button("ÉCOUTER##listen", audio.listening, kListenColour, half, kRowHeight)) toggle_listening(state);
    ImGui::SameLine();
    // SliderInt needs an int copy; the state changes only through set_listen_volume, and the 0–100
    // range keeps the uint8_t cast exact.
    int volume = audio.volume;
    ImGui::SetNextItemWidth(half);
    // Vertical padding makes the slider as tall as the buttons: a 22 px row and a 13 px font give
    // 4.5 px.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, (kRowHeight - ImGui::GetFontSize()) / 2.0f));
    if (ImGui::SliderInt("##listen_volume", &volume, 0, 100, "Volume %d %%"))
        set_listen_volume(state, static_cast<std::uint8_t>(volume));
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0, 4));

    // One timestamp serves both the label and toggle_recording, so they agree on the second.
    const std::int64_t now = utc_seconds();
    const std::string record = recording_button_label(state, now);
    if (panel_button(record.c_str(), audio.recording.has_value(), kRecordColour, half, kRowHeight))
        toggle_recording(state, now);
    ImGui::SameLine();
    if (panel_button("ENREGISTREMENTS##recordings_window", audio.show_recordings, rgb(13, 71, 161), half, kRowHeight))
        audio.show_recordings = !audio.show_recordings;
    ImGui::PopStyleVar();
    // The elapsed time moves on each second while recording.
    if (audio.recording && state.redraw) state.redraw->request_after(std::chrono::milliseconds(1000));
}

} // namespace korvane
