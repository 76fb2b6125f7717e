/*
 * Draws the recordings window, the form for scheduling a recording, and the rows for audio source
 * and recording format, all with Dear ImGui over state.audio. draw_recording_windows shows each
 * window only while its open flag is set, and each window's close box clears that flag directly.
 * The list's Programmer button fills the form from the current frequency and mode through
 * open_schedule_form. The form's own button passes the edited texts and the current UTC time to
 * submit_schedule_form. Problems are then shown from form.error.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "app/app_state.hpp"
#include "audio/recording_name.hpp"
#include "database/mode_text.hpp"
#include "gui/item_hooks.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panels.hpp"
#include "imgui.h"
#include "imgui_stdlib.h"
#include "recordings/audio_actions.hpp"
#include "recordings/schedule_actions.hpp"
#include "recordings/schedule_rules.hpp"

namespace korvane {

namespace {

// The modes offered in the form's combo, in this order.
constexpr OperatingMode kModes[] = {OperatingMode::Am, OperatingMode::Usb, OperatingMode::Lsb, OperatingMode::Cw,
                                    OperatingMode::Fm};

// Current wall-clock time in whole seconds since the Unix epoch; system_clock counts in UTC, which
// is the time the schedule uses.
std::int64_t utc_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Draws a label aligned with framed widgets, then moves the cursor to x = width so that the next
// field starts in a fixed column.
void label(const char *text, float width) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::SameLine(width);
}

// Colour of the state column; the last return covers any value outside the five states listed.
ImVec4 state_colour(ScheduleState state) {
    switch (state) {
    case ScheduleState::Upcoming: return rgb_vec(100, 200, 255);
    case ScheduleState::Running: return rgb_vec(255, 80, 80);
    case ScheduleState::Done: return rgb_vec(0, 230, 118);
    case ScheduleState::Missed: return rgb_vec(255, 150, 0);
    case ScheduleState::Interrupted: return rgb_vec(255, 200, 60);
    }
    return rgb_vec(220, 220, 220);
}

// Edits the form's fields in place every frame; nothing is checked here before the submit button
// is pressed.
void draw_schedule_form(AppState &state) {
    auto &form = state.audio.form;
    constexpr float kLabel = 120.0f;
    label("Station :", kLabel);
    ImGui::SetNextItemWidth(260.0f);
    ImGui::InputText("##form_station", &form.station);
    label("Fréquence (kHz) :", kLabel);
    ImGui::SetNextItemWidth(100.0f);
    ImGui::InputText("##form_khz", &form.frequency_khz);
    ImGui::SameLine();
    ImGui::TextUnformatted("Mode :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90.0f);
    if (begin_labelled_combo("##form_mode", std::string(mode_to_text(form.mode)).c_str())) {
        for (const OperatingMode mode : kModes)
            if (ImGui::Selectable(std::string(mode_to_text(mode)).c_str(), mode == form.mode)) form.mode = mode;
        ImGui::EndCombo();
    }
    label("Jours :", kLabel);
    // Day boxes sit side by side; from index 4 on, they go on a second line indented to the label
    // column.
    for (std::size_t day = 0; day < form.days.size(); ++day) {
        if (day == 4) {
            ImGui::NewLine();
            ImGui::SameLine(kLabel);
        } else if (day > 0) {
            ImGui::SameLine();
        }
        // Each box is labelled with the day that falls `day` whole days after first_day_utc. The
        // ##form_day suffix keeps the IDs distinct even when two labels match.
        const std::string text = day_label(form.first_day_utc + static_cast<std::int64_t>(day) * seconds_per_day) +
                                 "##form_day" + std::to_string(day);
        ImGui::Checkbox(text.c_str(), &form.days[day]);
    }
    label("Début (UTC) :", kLabel);
    ImGui::SetNextItemWidth(70.0f);
    ImGui::InputText("##form_start", &form.start_text);
    ImGui::SameLine();
    ImGui::TextUnformatted("Durée (min) :");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60.0f);
    ImGui::InputText("##form_duration", &form.duration_text);
    // The error wraps at 420 px from the current x, so a long message does not widen the
    // auto-sized window.
    if (!form.error.empty()) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
        ImGui::TextColored(rgb_vec(255, 80, 80), "%s", form.error.c_str());
        ImGui::PopTextWrapPos();
    }
    ImGui::Dummy(ImVec2(0, 4));
    // The return value is ignored here.
    if (ImGui::Button("Programmer##form_submit")) (void)submit_schedule_form(state, utc_seconds());
    ImGui::SameLine();
    // Cancel only closes the window; the values entered stay in the form.
    if (ImGui::Button("Annuler##form_cancel")) form.open = false;
    ImGui::TextColored(rgb_vec(140, 140, 140), "%s",
                       "À l'heure dite, le panneau règle la radio, enregistre, puis revient où elle était.");
}

void draw_recordings_list(AppState &state) {
    auto &audio = state.audio;
    if (ImGui::Button("Programmer##recordings_new")) {
        const std::int64_t now = utc_seconds();
        // Prefills the form with the station found for the current frequency at this moment, along
        // with the current frequency and mode.
        open_schedule_form(state, station_at(state, state.frequency, now), state.frequency, state.mode, "", now);
    }
    ImGui::SameLine();
    if (ImGui::Button("Ouvrir le dossier")) open_recordings_folder(state);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    // The folder is shown as an absolute path, followed by the name of the chosen format.
    ImGui::TextColored(rgb_vec(160, 160, 160), "%s",
                       (std::filesystem::absolute(audio.folder).string() + " — " +
                        (audio.format == RecordingFormat::Opus ? "Opus" : "FLAC"))
                           .c_str());
    ImGui::Dummy(ImVec2(0, 4));
    if (audio.schedule.empty()) {
        ImGui::TextColored(rgb_vec(160, 160, 160), "%s",
                           "Aucun enregistrement. Clic droit sur une station ou une mémoire : Programmer.");
    } else {
        constexpr ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV |
                                          ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit;
        // The table fills the window down to 30 px above its bottom, which leaves room for the
        // last-file line, but it is never shorter than 80 px.
        const float height = std::max(80.0f, ImGui::GetContentRegionAvail().y - 30.0f);
        // Choices made in the rows are kept here and applied after EndTable, because removing a
        // row would change audio.schedule inside its own loop.
        std::optional<std::int64_t> removed;
        std::optional<std::string> opened;
        if (ImGui::BeginTable("##recordings_table", 6, flags, ImVec2(0, height))) {
            // Freezes the header row so that it stays in view while the rows scroll.
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableSetupColumn("Quand (UTC)", ImGuiTableColumnFlags_WidthFixed, 190.0f);
            ImGui::TableSetupColumn("Station", ImGuiTableColumnFlags_WidthFixed, 190.0f);
            ImGui::TableSetupColumn("Fréquence", ImGuiTableColumnFlags_WidthFixed, 105.0f);
            ImGui::TableSetupColumn("État", ImGuiTableColumnFlags_WidthFixed, 75.0f);
            ImGui::TableSetupColumn("Détail", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 125.0f);
            ImGui::TableHeadersRow();
            for (const ScheduledRecording &row : audio.schedule) {
                // The row ID keeps the same-named buttons of different rows apart.
                ImGui::PushID(static_cast<int>(row.id));
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(row_when_text(row).c_str());
                ImGui::TableNextColumn();
                ImGui::TextWrapped("%s", row.station.empty() ? "—" : row.station.c_str());
                ImGui::TableNextColumn();
                ImGui::Text("%s %s", khz_text(row.frequency).c_str(), std::string(mode_to_text(row.mode)).c_str());
                ImGui::TableNextColumn();
                ImGui::TextColored(state_colour(row.state), "%s", std::string(schedule_state_text(row.state)).c_str());
                ImGui::TableNextColumn();
                // The detail is the note, then the bare file name, joined by a dash when both
                // exist.
                std::string detail = row.note;
                if (!row.file.empty())
                    detail += (detail.empty() ? "" : " — ") + std::filesystem::path(row.file).filename().string();
                ImGui::TextWrapped("%s", detail.c_str());
                ImGui::TableNextColumn();
                // The file a row leads to, with the desktop's player.
                ImGui::BeginDisabled(row.file.empty());
                if (ImGui::SmallButton("Ouvrir")) opened = row.file;
                ImGui::EndDisabled();
                ImGui::SameLine();
                // A recording that is running cannot be deleted from here.
                ImGui::BeginDisabled(row.state == ScheduleState::Running);
                if (ImGui::SmallButton("Supprimer")) removed = row.id;
                ImGui::EndDisabled();
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        if (removed) remove_scheduled_recording(state, *removed);
        if (opened) open_recording_file(state, *opened);
    }
    if (!audio.last_file.empty())
        ImGui::TextColored(rgb_vec(160, 160, 160), "Dernier fichier : %s",
                           std::filesystem::path(audio.last_file).filename().string().c_str());
}

} // namespace

// The list window's position and size apply only on its first use, and the form's each time it
// appears. NoSavedSettings keeps both out of the ImGui settings file. End is called whether or not
// Begin returned true, as ImGui requires.
void draw_recording_windows(AppState &state) {
    auto &audio = state.audio;
    if (audio.show_recordings) {
        ImGui::SetNextWindowPos(ImVec2(150, 110), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(900, 360), ImGuiCond_FirstUseEver);
        if (ImGui::Begin("Enregistrements", &audio.show_recordings,
                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings))
            draw_recordings_list(state);
        ImGui::End();
    }
    if (audio.form.open) {
        ImGui::SetNextWindowPos(ImVec2(300, 160), ImGuiCond_Appearing);
        if (ImGui::Begin("Programmer un enregistrement", &audio.form.open,
                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                             ImGuiWindowFlags_NoSavedSettings))
            draw_schedule_form(state);
        ImGui::End();
    }
}

void draw_audio_source_rows(AppState &state) {
    auto &audio = state.audio;
    horizontal_separator(10.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Source audio :");
    ImGui::SameLine();
    const char *automatic = "Automatique (carte son de la radio)";
    std::string shown = automatic;
    // The combo shows the description of the source whose setting matches audio.source. If none
    // matches but a setting exists, the raw setting is shown instead, and an empty setting reads
    // as automatic.
    for (const SoundSource &source : audio.sources)
        if (source_setting(source) == audio.source) shown = source.description;
    if (!audio.source.empty() && shown == automatic) shown = audio.source;
    ImGui::SetNextItemWidth(300.0f);
    if (begin_labelled_combo("##audio_source", shown.c_str())) {
        if (ImGui::Selectable(automatic, audio.source.empty())) choose_audio_source(state, "");
        for (std::size_t i = 0; i < audio.sources.size(); ++i) {
            const SoundSource &source = audio.sources[i];
            // The index after ## keeps entries distinct when two sources share a description;
            // monitor sources are marked as outputs.
            const std::string text =
                source.description + (source.monitor ? " (sortie)" : "") + "##audio_source" + std::to_string(i);
            const std::string setting = source_setting(source);
            if (ImGui::Selectable(text.c_str(), setting == audio.source)) choose_audio_source(state, setting);
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Button("Rafraîchir##audio_sources")) refresh_audio_sources(state);
    // Only one status line is shown: an active capture comes before a problem, and a problem comes
    // before a pending search.
    if (audio.capture_source)
        ImGui::TextColored(rgb_vec(0, 230, 118), "Capture : %s", audio.capture_source->description.c_str());
    else if (!audio.capture_problem.empty())
        ImGui::TextColored(rgb_vec(255, 150, 0), "%s", audio.capture_problem.c_str());
    else if (audio.sources_pending)
        ImGui::TextColored(rgb_vec(160, 160, 160), "%s", "Recherche des sources…");
    if (!audio.sources_error.empty())
        ImGui::TextColored(rgb_vec(160, 160, 160), "%s", ("Cartes ALSA : " + audio.sources_error).c_str());
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Format :");
    ImGui::SameLine();
    if (ImGui::RadioButton("FLAC (sans perte)", audio.format == RecordingFormat::Flac))
        set_recording_format(state, RecordingFormat::Flac);
    ImGui::SameLine();
    if (ImGui::RadioButton("Opus (compact, 32 kbit/s)", audio.format == RecordingFormat::Opus))
        set_recording_format(state, RecordingFormat::Opus);
}

} // namespace korvane
