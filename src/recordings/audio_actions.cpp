#include "recordings/audio_actions.hpp"

#include <chrono>
#include <ctime>

#include "app/utc_time.hpp"
#include "audio/audio_session.hpp"
#include "audio/recording_name.hpp"
#include "database/mode_text.hpp"
#include "recordings/schedule_actions.hpp"
#include "stations/station_search.hpp"

namespace korvane {

namespace {

constexpr std::uint64_t kStationReachHz = 1000;

AudioSession &session(AppState &state) {
    if (!state.audio.session) state.audio.session = std::make_shared<AudioSession>(state.redraw);
    return *state.audio.session;
}

// What a capture is started for: the stored choice, and the port for the automatic one.
std::string capture_key(const AppState &state) {
    return state.audio.source.empty() ? "auto|" + state.port_name : state.audio.source;
}

bool capture_wanted(const AppState &state) {
    return (state.connected && state.audio.follow_link) || state.audio.listening || state.audio.recording.has_value();
}

void start_capture(AppState &state) {
    auto &audio = state.audio;
    audio.capture_key = capture_key(state);
    audio.capture_source.reset();
    audio.capture_problem.clear();
    session(state).start_capture({audio.source, state.port_name, audio.sysfs_root});
}

// Keeps the capture to the rule: running while wanted, on the source chosen; a source that failed is tried
// again when the radio connects anew or the choice changes.
void keep_capture(AppState &state) {
    auto &audio = state.audio;
    if (state.connected && !audio.was_connected) audio.failed_key.reset();
    audio.was_connected = state.connected;
    if (!capture_wanted(state)) {
        if (audio.capture_key) {
            if (audio.session) audio.session->stop_capture();
            audio.capture_key.reset();
            audio.capture_source.reset();
        }
        return;
    }
    const std::string key = capture_key(state);
    if (audio.capture_key == key || audio.failed_key == key) return;
    start_capture(state);
}

// An explicit action (Écouter, the record button) tries a failed source again.
void retry_capture(AppState &state) {
    if (!state.audio.failed_key) return;
    state.audio.failed_key.reset();
    start_capture(state);
}

std::string recording_outcome(const ActiveRecording &recording, const audio_event::RecordingEnded &ended) {
    const std::string file = ended.path.empty() ? std::string() : std::filesystem::path(ended.path).filename().string();
    const std::string length = elapsed_text(static_cast<std::int64_t>(ended.samples / audio_rate));
    std::string text;
    switch (ended.cause) {
    case RecordingEnd::Completed:
    case RecordingEnd::Stopped:
        text = "Enregistrement terminé" +
               (recording.stop_reason.empty() ? std::string() : " (" + recording.stop_reason + ")") + " : " + file +
               " (" + length + ")";
        break;
    case RecordingEnd::SourceEnded:
        text = "Enregistrement arrêté : " + ended.why + " — " + (file.empty() ? "aucun fichier" : file) + " (" +
               length + ")";
        break;
    case RecordingEnd::WriteFailed:
        text = "Enregistrement arrêté : " + ended.why + (file.empty() ? "" : " — " + file + " (" + length + ")");
        break;
    }
    if (ended.dropped_samples > 0)
        text += " — " + std::to_string(ended.dropped_samples / audio_rate) + " s perdues (disque trop lent)";
    return text;
}

void recording_ended(AppState &state, const audio_event::RecordingEnded &ended) {
    auto &audio = state.audio;
    if (!audio.recording || audio.recording->id != ended.id) return;
    const ActiveRecording recording = std::move(*audio.recording);
    audio.recording.reset();
    if (audio.session) audio.session->discard_recorder();
    if (!ended.path.empty()) audio.last_file = ended.path;
    const std::string outcome = recording_outcome(recording, ended);
    state.status_message = outcome;
    if (recording.schedule_id) finish_scheduled_recording(state, recording, ended, outcome);
}

void take_audio_events(AppState &state) {
    auto &audio = state.audio;
    if (!audio.session) return;
    while (auto event = audio.session->events().try_receive()) {
        std::visit(
            [&](auto &e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, audio_event::CaptureStarted>) {
                    audio.capture_source = e.source;
                    audio.capture_problem.clear();
                } else if constexpr (std::is_same_v<E, audio_event::CaptureEnded>) {
                    audio.capture_source.reset();
                    if (e.why.empty()) return;
                    audio.capture_problem = e.why;
                    audio.failed_key = audio.capture_key;
                    // The capture that follows the link fails quietly (the audio card and the source choice
                    // show why); one the user asked for says it in the status line.
                    if (audio.listening || audio.recording)
                        state.status_message = "Audio : " + e.why +
                                               (e.needs_choice ? " — choisissez la source dans Configuration COM" : "");
                } else if constexpr (std::is_same_v<E, audio_event::ListenEnded>) {
                    audio.listening = false;
                    audio.session->stop_listening();
                    state.status_message = "Écoute arrêtée : " + e.why;
                } else if constexpr (std::is_same_v<E, audio_event::RecordingStarted>) {
                    if (audio.recording && audio.recording->id == e.id) {
                        audio.recording->path = e.path;
                        state.status_message =
                            "Enregistrement en cours : " + std::filesystem::path(e.path).filename().string();
                    }
                } else if constexpr (std::is_same_v<E, audio_event::RecordingEnded>) {
                    recording_ended(state, e);
                } else if constexpr (std::is_same_v<E, audio_event::SourcesListed>) {
                    audio.sources = std::move(e.sources);
                    audio.sources_error = e.error;
                    audio.sources_pending = false;
                }
            },
            *event);
    }
}

std::string utc_date(std::int64_t seconds) { return iso_utc(seconds); }

} // namespace

std::string elapsed_text(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

std::string station_at(const AppState &state, std::uint64_t hz, std::int64_t now_utc) {
    const UtcTime now = utc_time_of(now_utc);
    const EibiEntry *best = nullptr;
    for (const EibiEntry &entry : state.probable_stations)
        if (frequency_distance(entry.frequency, hz) <= kStationReachHz && is_on_air(entry.time, now.hour, now.minute) &&
            (best == nullptr || frequency_distance(entry.frequency, hz) < frequency_distance(best->frequency, hz)))
            best = &entry;
    if (best != nullptr) return best->station;
    const MemoryRecord *memory = nullptr;
    for (const MemoryRecord &m : state.memory_list)
        if (frequency_distance(m.frequency, hz) <= kStationReachHz &&
            (memory == nullptr || frequency_distance(m.frequency, hz) < frequency_distance(memory->frequency, hz)))
            memory = &m;
    return memory != nullptr ? memory->name : std::string();
}

std::string rig_identity(const AppState &state) {
    for (const PortEntry &entry : state.port_list) {
        if (entry.name != state.port_name || !entry.label.starts_with("IC-7300")) continue;
        const auto dash = entry.label.find(" — ");
        return entry.label.substr(0, dash);
    }
    return "IC-7300";
}

void audio_step(AppState &state) {
    audio_step(
        state,
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

void audio_step(AppState &state, std::int64_t now_utc) {
    take_audio_events(state);
    auto &audio = state.audio;
    // A recording that began with the link ends with it: the radio stopped answering.
    if (audio.recording && audio.recording->linked && !state.connected && !audio.recording->stopping)
        stop_recording(state, "la radio ne répond plus");
    keep_capture(state);
    run_schedule(state, now_utc);
    // The source list, asked once each time the settings window opens.
    if (state.show_comm_settings && !audio.sources_asked) {
        audio.sources_asked = true;
        refresh_audio_sources(state);
    }
    if (!state.show_comm_settings) audio.sources_asked = false;
}

void toggle_listening(AppState &state) {
    auto &audio = state.audio;
    audio.listening = !audio.listening;
    if (!audio.listening) {
        if (audio.session) audio.session->stop_listening();
        return;
    }
    session(state).start_listening(static_cast<float>(audio.volume) / 100.0f);
    keep_capture(state);
    retry_capture(state);
}

void set_listen_volume(AppState &state, std::uint8_t volume) {
    state.audio.volume = std::min<std::uint8_t>(volume, 100);
    if (state.audio.session) state.audio.session->set_volume(static_cast<float>(state.audio.volume) / 100.0f);
}

void toggle_recording(AppState &state, std::int64_t now_utc) {
    if (state.audio.recording)
        stop_recording(state);
    else
        start_recording_now(state, now_utc);
}

// Shared by the button and the schedule: false when there is no capture to record.
bool begin_recording(AppState &state, ActiveRecording recording, std::optional<std::uint64_t> max_samples) {
    auto &audio = state.audio;
    keep_capture(state);
    retry_capture(state);
    if (!audio.capture_key) start_capture(state);
    RecorderRequest request;
    request.id = audio.next_recording_id++;
    request.folder = audio.folder;
    request.format = audio.format;
    request.station = recording.station;
    request.start_utc = recording.start_utc;
    request.max_samples = max_samples;
    request.tags.station = recording.station;
    request.tags.frequency_hz = recording.frequency;
    request.tags.mode = std::string(mode_to_text(recording.mode));
    request.tags.utc_start = utc_date(recording.start_utc);
    request.tags.rig = rig_identity(state);
    request.tags.encoder = "Korvane " + std::string(app_version);
    recording.id = request.id;
    recording.linked = state.connected;
    if (!session(state).start_recording(std::move(request))) {
        state.status_message = "Enregistrement impossible : pas de source audio";
        return false;
    }
    audio.recording = std::move(recording);
    state.status_message = "Enregistrement : ouverture du fichier…";
    return true;
}

void start_recording_now(AppState &state, std::int64_t now_utc) {
    if (state.audio.recording) return;
    ActiveRecording recording;
    recording.frequency = state.frequency;
    recording.mode = state.mode;
    recording.station = station_at(state, state.frequency, now_utc);
    recording.start_utc = now_utc;
    (void)begin_recording(state, std::move(recording), std::nullopt);
}

void stop_recording(AppState &state, const std::string &reason) {
    auto &audio = state.audio;
    if (!audio.recording || audio.recording->stopping) return;
    audio.recording->stopping = true;
    audio.recording->stop_reason = reason;
    if (audio.session) audio.session->stop_recording();
}

void choose_audio_source(AppState &state, const std::string &setting) {
    if (!is_source_setting(setting)) return;
    state.audio.source = setting;
    state.audio.failed_key.reset();
    keep_capture(state);
}

void set_recording_format(AppState &state, RecordingFormat format) { state.audio.format = format; }

void refresh_audio_sources(AppState &state) {
    state.audio.sources_pending = true;
    session(state).list_sources(state.audio.sysfs_root);
}

void open_recordings_folder(AppState &state) {
    std::error_code error;
    std::filesystem::create_directories(state.audio.folder, error);
    const auto folder = std::filesystem::absolute(state.audio.folder, error);
    if (!open_url(state.url_opener, folder.string()))
        state.status_message = "Impossible d'ouvrir le dossier " + folder.string();
}

void end_audio(AppState &state) {
    auto &audio = state.audio;
    if (audio.recording && audio.recording->schedule_id) close_scheduled_recording(state, *audio.recording);
    // Its destruction completes the recording's file.
    audio.session.reset();
    audio.recording.reset();
}

} // namespace korvane
