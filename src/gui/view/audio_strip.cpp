/*
 * Draws the audio controls as one compact row of fixed-width slots: a 96 px segmented meter, the
 * level or capture status, then the listen, volume, record and recordings controls.
 * audio_strip_width returns the row's total width. As in the card, the meter is read through
 * state.audio.session each frame. Clicks go to the audio actions or flip show_recordings. A
 * running recording asks for a redraw every second.
 */
#include <chrono>
#include <cstdio>
#include <string>

#include "app/app_state.hpp"
#include "audio/audio_session.hpp"
#include "audio/level_meter.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/level_widgets.hpp"
#include "gui/view/list_rows.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panel_button.hpp"
#include "gui/view/panels.hpp"
#include "imgui.h"
#include "recordings/audio_actions.hpp"

namespace korvane {

namespace {
constexpr float kRowHeight = 16.0f;
constexpr float kGap = 6.0f;
constexpr float kMeterWidth = 96.0f;
constexpr float kValueWidth = 84.0f; // room for "aucune source" in the bold 11 px face
constexpr float kListenWidth = 66.0f;
constexpr float kVolumeWidth = 72.0f;
constexpr float kRecordWidth = 104.0f;
constexpr float kListWidth = 112.0f;
constexpr ImU32 kListenColour = rgb(0, 150, 136);
constexpr ImU32 kRecordColour = rgb(200, 40, 40);

// Whole seconds since the epoch from the system clock, truncated by duration_cast.
std::int64_t utc_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The meter's bar alone: 24 segments, green, then yellow from -25 dBFS, red from -10 dBFS.
void level_bar(const char *label, int lit) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = kMeterWidth;
    const ImVec2 max(min.x + width, min.y + 12.0f);
    // Reserves the bar's rectangle in the layout, since segment_bar paints through the draw list
    // without moving the cursor.
    ImGui::Dummy(ImVec2(width, 12.0f));
    record_item(label);
    // The meter's 24 segments are the audio meter's 24 steps of 2.5 dB.
    segment_bar(min, max, lit);
}
} // namespace

// The "##record" suffix keeps the button's ImGui ID fixed while its text shows the elapsed time.
std::string recording_button_label(const AppState &state, std::int64_t now_utc) {
    const auto &recording = state.audio.recording;
    if (!recording) return "● ENREGISTRER##record";
    return "■ STOP " + elapsed_text(now_utc - recording->start_utc) + "##record";
}

float audio_strip_width() {
    // Six slots and five gaps: 534 + 5 × 6 = 564 px.
    return kMeterWidth + kValueWidth + kListenWidth + kVolumeWidth + kRecordWidth + kListWidth + 5 * kGap;
}

void draw_audio_strip(AppState &state) {
    auto &audio = state.audio;
    const bool live = audio.session && audio.session->meter().live();
    const float level = live ? audio.session->meter().level_dbfs() : meter_floor_db;
    // kGap as horizontal spacing gives the five gaps counted in audio_strip_width; vertical
    // spacing is zero. The font pushed next lasts until the function returns, so it covers every
    // slot.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kGap, 0));
    ScopedFont small(FontFace::Bold, 11.0f);
    // The row's top; each slot is placed from it.
    const float row = ImGui::GetCursorScreenPos().y;
    // The level: 24 segments of 2.5 dB, the source or what stands in the way on hover.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row + (kRowHeight - 12.0f) / 2.0f));
    level_bar("Niveau audio du récepteur", meter_segment(level));
    if (ImGui::IsItemHovered()) {
        if (audio.capture_source)
            ImGui::SetTooltip("Source : %s", audio.capture_source->description.c_str());
        else if (!audio.capture_problem.empty())
            ImGui::SetTooltip(audio.capture_retry_at ? "%s\nNouvel essai toutes les %lld s ; la source se choisit dans "
                                                       "Configuration COM."
                                                     : "%s\nLa source se choisit dans Configuration COM.",
                              audio.capture_problem.c_str(), static_cast<long long>(capture_retry_delay.count()));
        else
            ImGui::SetTooltip("Source audio : %s", capture_status_text(state).c_str());
    }
    ImGui::SameLine();
    {
        char value[32];
        std::snprintf(value, sizeof value, "%.0f dBFS", static_cast<double>(level));
        const std::string text = live ? std::string(value) : capture_status_text(state);
        const ImVec2 at(ImGui::GetCursorScreenPos().x, row);
        // The Dummy reserves the slot. The text is drawn left-aligned through the draw list,
        // centred in the row, and clipped to 84 px, so a longer status is cut short instead of
        // running into the listen button.
        ImGui::Dummy(ImVec2(kValueWidth, kRowHeight));
        ImGui::PushClipRect(at, ImVec2(at.x + kValueWidth, at.y + kRowHeight), true);
        const ImVec4 colour = live                   ? rgb_vec(0, 230, 118)
                              : audio.capture_source ? rgb_vec(160, 160, 160)
                                                     : rgb_vec(255, 150, 0);
        ImGui::GetWindowDrawList()->AddText(ImVec2(at.x, at.y + (kRowHeight - ImGui::GetFontSize()) / 2.0f),
                                            ImGui::ColorConvertFloat4ToU32(colour), text.c_str());
        ImGui::PopClipRect();
    }
    ImGui::SameLine();
    // Puts the buttons back on the row's top: SameLine keeps the top of the previous line, which
    // the meter lowered by 2 px.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row));
    if (panel_button("ÉCOUTER##listen", audio.listening, kListenColour, kListenWidth, kRowHeight))
        toggle_listening(state);
    ImGui::SameLine();
    int volume = audio.volume;
    ImGui::SetNextItemWidth(kVolumeWidth);
    // Vertical padding makes the slider kRowHeight tall: an 11 px font gives (16 − 11) / 2 = 2.5
    // px.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, (kRowHeight - ImGui::GetFontSize()) / 2.0f));
    if (ImGui::SliderInt("##listen_volume", &volume, 0, 100, "Vol. %d %%"))
        set_listen_volume(state, static_cast<std::uint8_t>(volume));
    ImGui::PopStyleVar();
    ImGui::SameLine();
    // One timestamp serves both the label and toggle_recording.
    const std::int64_t now = utc_seconds();
    const std::string record = recording_button_label(state, now);
    if (panel_button(record.c_str(), audio.recording.has_value(), kRecordColour, kRecordWidth, kRowHeight))
        toggle_recording(state, now);
    ImGui::SameLine();
    if (panel_button("ENREGISTREMENTS##recordings_window", audio.show_recordings, rgb(13, 71, 161), kListWidth,
                     kRowHeight))
        audio.show_recordings = !audio.show_recordings;
    ImGui::PopStyleVar();
    // The elapsed time moves on each second while recording.
    if (audio.recording && state.redraw) state.redraw->request_after(std::chrono::milliseconds(1000));
}

} // namespace korvane
