#pragma once
// The audio part of the application record: what the user chose (the source, the format, the volume of
// "Écouter"), the audio path running, the recording under way, the scheduled recordings and their form. UI
// thread only, like the rest of the record; the audio threads are reached through the session.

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

struct ActiveRecording {
    std::uint64_t id = 0; // the session's number for it
    std::optional<std::int64_t> schedule_id;
    std::string station;
    std::uint64_t frequency = 0;
    OperatingMode mode = OperatingMode::Usb;
    std::int64_t start_utc = 0;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::string path;        // once the file is made
    bool linked = false;     // the radio was connected when it began: losing the link ends it
    bool stopping = false;   // asked to stop; its end is awaited
    std::string stop_reason; // said in the status line when it ends
    // A scheduled one: when it ends, where the radio was, and the panel's last action when it tuned.
    std::int64_t end_utc = 0;
    std::optional<ReturnPoint> return_to;
    std::chrono::steady_clock::time_point tuned_mark{};
    std::string note; // a late start
};

struct AudioState {
    // Persisted: "audio_source", "recording_format", "listen_volume".
    std::string source; // "" automatic (the radio's codec), "pulse:…" or "alsa:…"
    RecordingFormat format = RecordingFormat::Flac;
    std::uint8_t volume = 60; // "Écouter", 0..100
    bool listening = false;

    std::shared_ptr<AudioSession> session;
    // The capture runs while the radio is connected (the meter follows the link). Tests of other panels switch
    // it off to keep the audio threads out of their frames.
    bool follow_link = true;
    // What the running capture was started for (source and port), and the source it runs on once started.
    std::optional<std::string> capture_key;
    std::optional<SoundSource> capture_source;
    // Why there is no capture (shown with the source choice); the key it failed for is not tried again until
    // something changes.
    std::string capture_problem;
    std::optional<std::string> failed_key;
    bool was_connected = false;

    std::optional<ActiveRecording> recording;
    std::uint64_t next_recording_id = 1;
    std::string last_file; // the last recording made

    std::vector<ScheduledRecording> schedule;
    bool schedule_loaded = false;
    // A scheduled start that waits for the transmitter's release.
    std::optional<std::int64_t> waiting_for_release;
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
