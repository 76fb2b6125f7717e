#pragma once
// The audio part of the application record: what the user chose (the source, the format, the volume of
// "Écouter"), the audio path running, the recording under way, the recordings' rows and the schedule's form. UI
// thread only, like the rest of the record; the audio threads are reached through the session, the database
// through the rows' writer.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/recording_file.hpp"
#include "audio/sound_source.hpp"
#include "comm/civ_codec.hpp"
#include "database/recording_store.hpp"
#include "database/recording_writer.hpp"

namespace korvane {

class AudioSession;

// The "Programmer" form: one recording on each day ticked among the next seven.
struct ScheduleForm {
    bool open = false;
    std::string station;
    std::string frequency_khz; // as typed
    OperatingMode mode = OperatingMode::Am;
    std::string start_text = "00:00"; // UTC, "HH:MM"
    std::string duration_text = "60"; // minutes
    std::int64_t first_day_utc = 0;   // 00:00 UTC of the first of the seven days offered
    std::array<bool, 7> days{};
    std::string error; // why the last "Programmer" was refused
};

// Where a scheduled recording found the radio, to go back there afterwards.
struct ReturnPoint {
    std::uint64_t frequency = 0;
    OperatingMode mode = OperatingMode::Usb;
};

// Why a recording was asked to stop: the row of one ended by its end time or by the user is "fait", one ended by
// anything else "interrompu".
enum class StopCause : std::uint8_t { NotAsked, User, EndTime, Replaced, LinkLost, Exit };

struct ActiveRecording {
    std::uint64_t id = 0;    // the session's number for it
    std::int64_t row_id = 0; // its row in "Enregistrements" (negative until the row is stored)
    bool scheduled = false;
    std::string station;
    std::uint64_t frequency = 0;
    OperatingMode mode = OperatingMode::Usb;
    std::int64_t start_utc = 0;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::string path;      // once the file is made
    bool linked = false;   // the radio was connected when it began: losing the link ends it
    bool stopping = false; // asked to stop; its end is awaited
    StopCause stop_cause = StopCause::NotAsked;
    std::string stop_reason; // said in the status line when it ends
    // A scheduled one: when it ends, where the radio was, and the panel's last action when it tuned.
    std::int64_t end_utc = 0;
    std::optional<ReturnPoint> return_to;
    std::chrono::steady_clock::time_point tuned_mark{};
    std::string note; // a late start
    // A recording by hand: when its row's duration was last written (a crash then leaves it nearly right).
    std::chrono::steady_clock::time_point row_written = std::chrono::steady_clock::now();
};

// A scheduled recording that is due and held back: by what, in the order met, and the transmit-state reading it
// waits for before it retunes.
struct PendingStart {
    std::int64_t row_id = 0;
    std::vector<std::string> reasons; // each distinct reason that held it, in order
    std::string holding;              // what holds it now
    std::optional<std::chrono::steady_clock::time_point> retune_asked;
};

// The way back after a scheduled recording, waiting until the radio may be retuned.
struct PendingReturn {
    std::int64_t row_id = 0;
    ReturnPoint to;
    std::uint64_t frequency = 0; // where the recording left the radio: a radio tuned elsewhere since is left there
    OperatingMode mode = OperatingMode::Usb;
    std::chrono::steady_clock::time_point tuned_mark{};
    std::chrono::steady_clock::time_point asked{};
    std::string holding;
};

struct AudioState {
    // Persisted: "audio_source", "recording_format", "listen_volume".
    std::string source; // "" automatic (the radio's codec), "pulse:…" or "alsa:…"
    RecordingFormat format = RecordingFormat::Flac;
    std::uint8_t volume = 60; // "Écouter", 0..100
    bool listening = false;

    std::shared_ptr<AudioSession> session;
    // The capture runs while the panel needs it: the radio connected (the meter follows the link), "Écouter", a
    // recording, or a scheduled recording within a few minutes. Tests of other panels switch the link's share
    // off to keep the audio threads out of their frames.
    bool follow_link = true;
    // What the running capture was started for (source and port), its number, and the source it runs on once
    // started. Empty while none runs.
    std::optional<std::string> capture_key;
    std::uint64_t capture_number = 0;
    std::optional<SoundSource> capture_source;
    // Why the last capture ended or could not start (shown by the strip and with the source choice), and when the
    // next attempt is due while the panel needs the capture.
    std::string capture_problem;
    std::optional<std::chrono::steady_clock::time_point> capture_retry_at;
    std::uint64_t player_number = 0;
    bool was_connected = false;

    std::optional<ActiveRecording> recording;
    std::uint64_t next_recording_id = 1;
    std::string last_file; // the last recording made

    // Every row of "Enregistrements": scheduled ones and those made by hand. A row not yet stored has a negative
    // id; the writer stores rows off the UI thread.
    std::vector<ScheduledRecording> schedule;
    bool schedule_loaded = false;
    std::int64_t next_new_row_id = -1;
    std::shared_ptr<RecordingRowWriter> rows;
    std::optional<PendingStart> pending_start;
    std::optional<PendingReturn> pending_return;
    ScheduleForm form;
    bool show_recordings = false;

    std::vector<SoundSource> sources;
    bool sources_pending = false;
    std::string sources_error;
    bool sources_asked = false; // for the "Configuration COM" window as it is open now

    // Where the walk to the radio's codec starts, and where recordings go (in the data folder).
    std::filesystem::path sysfs_root = "/sys";
    std::filesystem::path folder = "Enregistrements";
};

} // namespace korvane
