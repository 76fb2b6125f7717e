#pragma once
// The panel's actions on the radio's audio: the capture that follows the link, "Écouter", recording by hand,
// the source and the format, and the step each frame takes for them. UI thread; nothing here waits for the
// sound server or the disk.

#include <cstdint>
#include <optional>
#include <string>

#include "app/app_state.hpp"

namespace korvane {

// The step of every frame: takes in what the audio threads said, keeps the capture running while the radio is
// connected, listened to or recorded (on the chosen source, or the radio's own codec), and runs the schedule.
void audio_step(AppState &state, std::int64_t now_utc);
// The same with the system clock.
void audio_step(AppState &state);

// "Écouter": on or off; the volume is 0..100.
void toggle_listening(AppState &state);
void set_listen_volume(AppState &state, std::uint8_t volume);

// The record button: starts a recording of what the radio receives now, or stops the one under way.
void toggle_recording(AppState &state, std::int64_t now_utc);
void start_recording_now(AppState &state, std::int64_t now_utc);
// Starts a recording of the capture (started if need be) with what it holds; `max_samples` ends it on its own.
// False, with the reason in the status line, when there is nothing to record.
bool begin_recording(AppState &state, ActiveRecording recording, std::optional<std::uint64_t> max_samples);
// Ends the recording under way; `reason` is said in the status line with its end.
void stop_recording(AppState &state, const std::string &reason = {});

// The source ("" automatic, or a stored choice) and the format of the next recordings.
void choose_audio_source(AppState &state, const std::string &setting);
void set_recording_format(AppState &state, RecordingFormat format);
// Asks for the list of sources; it arrives with a later frame.
void refresh_audio_sources(AppState &state);
// Opens the recordings folder in the file manager.
void open_recordings_folder(AppState &state);

// The station heard at a frequency now: one on the air in the schedule within 1 kHz, else a memory within
// 1 kHz; empty when none.
std::string station_at(const AppState &state, std::uint64_t hz, std::int64_t now_utc);
// "IC-7300 03001234" when the port list knows the radio, else "IC-7300".
std::string rig_identity(const AppState &state);
// "01:23" or "1:02:03".
std::string elapsed_text(std::int64_t seconds);

// For the program's exit: ends the recording (its file complete), "Écouter" and the capture.
void end_audio(AppState &state);

} // namespace korvane
