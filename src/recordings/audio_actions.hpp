#pragma once
// The panel's actions on the radio's audio: the capture kept running while the panel needs it, "Écouter",
// recording by hand, the source and the format, the recordings' rows, and the step each frame takes for them.
// UI thread; nothing here waits for the sound server, the disk or the database beyond a bounded moment.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "recordings/schedule_rules.hpp"

namespace korvane {

// How long after a capture failed it is tried again, while the panel needs it.
inline constexpr auto capture_retry_delay = std::chrono::seconds(3);
// How long before a scheduled recording its capture is started, so its source is known to be there.
inline constexpr std::int64_t capture_ahead_s = 180;

// The step of every frame: takes in what the audio threads and the rows' writer said, keeps the capture running
// while the panel needs it (tried again after any loss), and runs the schedule.
void audio_step(AppState &state, std::int64_t now_utc);
// The same with the system clock.
void audio_step(AppState &state);

// Whether the capture should run now: the radio connected, "Écouter", a recording, or a scheduled recording due
// within capture_ahead_s.
bool capture_wanted(const AppState &state, std::int64_t now_utc);

// "Écouter": on or off; the volume is 0..100.
void toggle_listening(AppState &state);
void set_listen_volume(AppState &state, std::uint8_t volume);

// The record button: starts a recording of what the radio receives now, or stops the one under way.
void toggle_recording(AppState &state, std::int64_t now_utc);
// A recording by hand of where the radio is now.
void start_recording_now(AppState &state, std::int64_t now_utc);
// Starts a recording of the capture (started if need be) with what it holds; `max_samples` ends it on its own. A
// recording by hand (not `scheduled`) gets its row in "Enregistrements" when its file is made, at its first
// sound; one that never gets a sound makes nothing. False, with the reason in the status line, when there is
// nothing to record.
bool begin_recording(AppState &state, ActiveRecording recording, std::optional<std::uint64_t> max_samples);
// Ends the recording under way; `reason` is said in the status line with its end and, unless the user or its end
// time ended it, on its row ("interrompu").
void stop_recording(AppState &state, StopCause cause = StopCause::User, const std::string &reason = {});

// The source ("" automatic, or a stored choice) and the format of the next recordings.
void choose_audio_source(AppState &state, const std::string &setting);
void set_recording_format(AppState &state, RecordingFormat format);
// Asks for the list of sources; it arrives with a later frame.
void refresh_audio_sources(AppState &state);
// Opens the recordings folder, or a recording, with the desktop's program for it.
void open_recordings_folder(AppState &state);
void open_recording_file(AppState &state, const std::string &path);

// The rows of "Enregistrements": a new one (its temporary id set, stored off the UI thread), and a row's new state.
void add_recording_row(AppState &state, ScheduledRecording &row);
// Several at once: stored together or not at all.
void add_recording_rows(AppState &state, std::vector<ScheduledRecording> &rows);
void save_recording_row(AppState &state, const ScheduledRecording &row);
void remove_recording_row(AppState &state, std::int64_t id);
ScheduledRecording *recording_row(AppState &state, std::int64_t id);

// The station heard at a frequency now: one on the air in the schedule within 1 kHz, else a memory within
// 1 kHz; empty when none.
std::string station_at(const AppState &state, std::uint64_t hz, std::int64_t now_utc);
// "IC-7300 03001234" when the port list knows the radio, else "IC-7300".
std::string rig_identity(const AppState &state);
// What the strip shows about the capture when no level is live: the source, or in a few words what it waits for
// ("carte occupée", "source absente"…). Never a countdown: a frame shows the record, not the clock.
std::string capture_status_text(const AppState &state);

// For the program's exit, within `limit` on the UI thread: ends the recording (its row says so; its file is
// completed, on the recorder's own thread if the disk is slow), "Écouter" and the capture.
void end_audio(AppState &state, std::chrono::milliseconds limit = std::chrono::milliseconds(200));
// The exit's last moment, after the settings are saved: waits, up to `limit`, for the rows still to be written and
// for audio threads completing their work (a recording's file).
void settle_audio(AppState &state, std::chrono::milliseconds limit);

} // namespace korvane
