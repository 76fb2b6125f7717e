/*
 * Drives the panel's audio side from the UI thread, with all its state in `state.audio`. Each
 * frame, `audio_step` first drains the events of the audio session and of the row writer, then
 * stops a recording whose radio link dropped, keeps the capture matching `capture_wanted`, runs
 * the schedule and refreshes a manual recording's row. Recordings are asked for through the
 * session, and their real start and end arrive later as events. Those events fill in the row, its
 * file and its outcome. At exit, `end_audio` must come before `settle_audio`, which waits for the
 * row writes it leaves queued.
 */
#include "recordings/audio_actions.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "app/utc_time.hpp"
#include "audio/audio_session.hpp"
#include "audio/recording_name.hpp"
#include "comm/bounded_thread.hpp"
#include "database/mode_text.hpp"
#include "recordings/schedule_actions.hpp"
#include "stations/station_search.hpp"

namespace korvane {

namespace {

// The widest `frequency_distance` at which `station_at` still counts a schedule entry or a memory
// as the station heard.
constexpr std::uint64_t kStationReachHz = 1000;
// A recording by hand writes its length to its row this often, so a crash leaves it nearly right.
constexpr auto kRowLengthEvery = std::chrono::seconds(30);

// Made on first use and given the redraw handle. Callers that only stop something test
// `audio.session` instead, so they never create a session just to stop it.
AudioSession &session(AppState &state) {
    if (!state.audio.session) state.audio.session = std::make_shared<AudioSession>(state.redraw);
    return *state.audio.session;
}

// Made on first use with the database file's absolute path. A failure of `absolute` is ignored,
// and the writer gets whatever path it returned.
RecordingRowWriter &rows_writer(AppState &state) {
    if (!state.audio.rows) {
        std::error_code ignored;
        state.audio.rows = std::make_shared<RecordingRowWriter>(
            std::filesystem::absolute(std::filesystem::path(database_file_name), ignored), state.redraw);
    }
    return *state.audio.rows;
}

// What a capture is started for: the stored choice, and the port for the automatic one.
std::string capture_key(const AppState &state) {
    // In automatic mode the port is part of the key, so moving the radio to another port changes
    // the key and makes `keep_capture` restart. A stored choice ignores the port.
    return state.audio.source.empty() ? "auto|" + state.port_name : state.audio.source;
}

// A pending start always needs the capture. Otherwise an upcoming row needs it from 180 s before
// its start until just before its end: with start 1000 and end 1600, `now_utc` from 820 to 1599
// qualifies.
bool schedule_needs_capture(const AppState &state, std::int64_t now_utc) {
    if (state.audio.pending_start) return true;
    return std::any_of(state.audio.schedule.begin(), state.audio.schedule.end(), [&](const ScheduledRecording &row) {
        return row.state == ScheduleState::Upcoming && row.start_utc - capture_ahead_s <= now_utc &&
               now_utc < row.end_utc();
    });
}

// The key is set before the session is asked, so the capture counts as running (opening) at once.
// The returned number lets the event handler ignore words from older captures.
void start_capture(AppState &state, const std::string &replaced_why = {}) {
    auto &audio = state.audio;
    audio.capture_key = capture_key(state);
    audio.capture_source.reset();
    audio.capture_retry_at.reset();
    audio.capture_number =
        session(state).start_capture({audio.source, state.port_name, audio.sysfs_root}, replaced_why);
}

// Clearing the key lets `keep_capture` start a fresh capture when one is wanted again.
// `capture_problem` is left as it was.
void stop_capture(AppState &state) {
    auto &audio = state.audio;
    if (audio.session) audio.session->stop_capture();
    audio.capture_key.reset();
    audio.capture_source.reset();
    audio.capture_retry_at.reset();
}

// Keeps the capture to the rule: running while wanted, on the source chosen; after any loss it is tried again
// every few seconds while it is wanted, and at once when the radio connects anew.
void keep_capture(AppState &state, std::int64_t now_utc) {
    auto &audio = state.audio;
    // Edge detection through `was_connected`: only the frame of a new connection drops the retry
    // delay, so reconnecting starts the capture without waiting out the delay.
    if (state.connected && !audio.was_connected) audio.capture_retry_at.reset();
    audio.was_connected = state.connected;
    // Not wanted: the retry is also forgotten, so the next time it is wanted the capture starts at
    // once.
    if (!capture_wanted(state, now_utc)) {
        if (audio.capture_key) stop_capture(state);
        audio.capture_retry_at.reset();
        return;
    }
    const std::string key = capture_key(state);
    // A set key means running or opening. Only a change of key restarts it, and the recorder is
    // told why.
    if (audio.capture_key) {
        // Another source chosen, or the radio on another port: a recording on the old one does not go on silently.
        if (*audio.capture_key != key) start_capture(state, "source audio changée");
        return;
    }
    // Still inside the retry delay: a redraw is asked for 20 ms past the retry moment, so a frame
    // runs then even if nothing else happens.
    if (audio.capture_retry_at && Clock::now() < *audio.capture_retry_at) {
        if (state.redraw)
            state.redraw->request_after(
                std::chrono::duration_cast<std::chrono::milliseconds>(*audio.capture_retry_at - Clock::now()) +
                std::chrono::milliseconds(20));
        return;
    }
    start_capture(state);
}

// An explicit action (Écouter, the record button) tries a failed source again at once.
void retry_capture_now(AppState &state, std::int64_t now_utc) {
    // Callers change the state first (`listening` set, source chosen), so `capture_wanted` already
    // sees the new need.
    state.audio.capture_retry_at.reset();
    keep_capture(state, now_utc);
}

std::int64_t utc_now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Whole seconds, truncated: `audio_rate`×90 plus a few samples gives `elapsed_text(90)`.
std::string length_text(std::uint64_t samples) { return elapsed_text(static_cast<std::int64_t>(samples / audio_rate)); }

// What the row of an ended recording says: its state and why.
struct RowOutcome {
    ScheduleState state = ScheduleState::Done;
    std::string why; // empty for a plain success
};

// Order of the checks: no file always means Missed, whatever the cause. Next the writer's own
// cause decides, and only a plain Stopped looks at why the panel stopped it. For example, a
// scheduled recording stopped by the user is Done with the note "arrêté par l'utilisateur", while
// a manual one is Done with no note.
RowOutcome row_outcome(const ActiveRecording &recording, const audio_event::RecordingEnded &ended) {
    if (ended.path.empty()) {
        std::string why = ended.silent ? "aucun son reçu (la source ne donnait que du silence)" : "aucun son reçu";
        if (!ended.why.empty()) why += " : " + ended.why;
        return {ScheduleState::Missed, why};
    }
    switch (ended.cause) {
    case RecordingEnd::Completed: return {ScheduleState::Done, {}};
    case RecordingEnd::SourceEnded:
    case RecordingEnd::WriteFailed: return {ScheduleState::Interrupted, ended.why};
    case RecordingEnd::Stopped: break;
    }
    switch (recording.stop_cause) {
    case StopCause::EndTime: return {ScheduleState::Done, {}};
    case StopCause::User: return {ScheduleState::Done, recording.scheduled ? "arrêté par l'utilisateur" : ""};
    case StopCause::Exit:
        // By hand, closing the panel is how the user ended it; a scheduled one was cut short.
        if (!recording.scheduled) return {ScheduleState::Done, recording.stop_reason};
        return {ScheduleState::Interrupted, recording.stop_reason};
    case StopCause::Replaced:
    case StopCause::LinkLost:
    case StopCause::NotAsked: break;
    }
    // Replaced, LinkLost and NotAsked end here as Interrupted, with the stop reason or "arrêté"
    // when none was given.
    return {ScheduleState::Interrupted, recording.stop_reason.empty() ? "arrêté" : recording.stop_reason};
}

// Done and every other state use the "terminé" text. The lost-seconds remark is appended in every
// case, Missed included, and is truncated, so a drop of under one second reads "0 s".
std::string status_outcome(const ActiveRecording &recording, const audio_event::RecordingEnded &ended,
                           const RowOutcome &outcome) {
    const std::string file = std::filesystem::path(ended.path).filename().string();
    std::string text;
    switch (outcome.state) {
    case ScheduleState::Missed: text = "Enregistrement impossible, aucun fichier gardé : " + outcome.why; break;
    case ScheduleState::Interrupted:
        text = "Enregistrement interrompu : " + outcome.why + " — " + file + " (" + length_text(ended.samples) + ")";
        break;
    default:
        text = "Enregistrement terminé" +
               (recording.stop_reason.empty() ? std::string() : " (" + recording.stop_reason + ")") + " : " + file +
               " (" + length_text(ended.samples) + ")";
        break;
    }
    if (ended.dropped_samples > 0)
        text += " — " + std::to_string(ended.dropped_samples / audio_rate) + " s perdues (disque trop lent)";
    return text;
}

// An end whose id is not the active recording's is ignored. The recording is moved out and the
// record cleared first, so everything after it sees no recording under way. Then the row's state,
// file and note are saved, and the schedule is told last.
void recording_ended(AppState &state, const audio_event::RecordingEnded &ended) {
    auto &audio = state.audio;
    if (!audio.recording || audio.recording->id != ended.id) return;
    const ActiveRecording recording = std::move(*audio.recording);
    audio.recording.reset();
    if (audio.session) audio.session->discard_recorder();
    if (!ended.path.empty()) audio.last_file = ended.path;
    const RowOutcome outcome = row_outcome(recording, ended);
    state.status_message = status_outcome(recording, ended, outcome);
    if (ScheduledRecording *row = recording_row(state, recording.row_id)) {
        row->state = outcome.state;
        row->file = ended.path;
        std::string note = recording.note;
        // Joins the recording's own note, the outcome's reason and any loss with " ; ", skipping
        // empty parts.
        const auto add = [&note](const std::string &part) {
            if (!part.empty()) note += (note.empty() ? "" : " ; ") + part;
        };
        add(outcome.why);
        if (ended.dropped_samples > 0)
            add(std::to_string(ended.dropped_samples / audio_rate) + " s perdues (disque trop lent)");
        row->note = note;
        // A manual row's length comes from the samples actually written, replacing the estimate
        // from `refresh_manual_row`.
        if (row->manual) row->duration_s = static_cast<std::int64_t>(ended.samples / audio_rate);
        save_recording_row(state, *row);
    }
    if (recording.scheduled) finish_scheduled_recording(state, recording);
}

void take_audio_events(AppState &state) {
    auto &audio = state.audio;
    if (!audio.session) return;
    // All queued events are taken each frame. Each kind is checked against the current capture,
    // player or recording number, so a late event from an older one changes nothing.
    while (auto event = audio.session->events().try_receive()) {
        std::visit(
            [&](auto &e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, audio_event::CaptureStarted>) {
                    // `was_lost` is true when a problem was recorded before, so this start is a
                    // recovery. It is announced only to a user who is listening or recording.
                    if (e.capture != audio.capture_number || !audio.capture_key) return;
                    const bool was_lost = !audio.capture_problem.empty();
                    audio.capture_source = e.source;
                    audio.capture_problem.clear();
                    if (was_lost && (audio.listening || audio.recording))
                        state.status_message = "Audio : source retrouvée (" + e.source.description + ")";
                } else if constexpr (std::is_same_v<E, audio_event::CaptureEnded>) {
                    // A stopped capture's end, or a late word from an older one: nothing to do.
                    if (e.capture != audio.capture_number || !audio.capture_key || e.why.empty()) return;
                    const std::string problem =
                        e.why + (e.needs_choice ? " — choisissez la source dans Configuration COM" : "");
                    // Said once per new problem, and only when the user was listening or recording; the strip and
                    // the source choice show it all along.
                    if (problem != audio.capture_problem && (audio.listening || audio.recording))
                        state.status_message = "Audio : " + problem;
                    // Clearing the key makes `keep_capture` see no capture. The retry moment then
                    // holds it back for `capture_retry_delay` before a new attempt.
                    audio.capture_problem = problem;
                    audio.capture_key.reset();
                    audio.capture_source.reset();
                    audio.capture_retry_at = Clock::now() + capture_retry_delay;
                } else if constexpr (std::is_same_v<E, audio_event::ListenEnded>) {
                    if (e.player != audio.player_number || !audio.listening) return;
                    audio.listening = false;
                    audio.session->stop_listening();
                    state.status_message = "Écoute arrêtée : " + e.why;
                } else if constexpr (std::is_same_v<E, audio_event::RecordingStarted>) {
                    // The file now exists. A row is given it and saved at once. A manual recording
                    // without a row gets one here, dated from when the button was pressed, and
                    // keeps the row's temporary id until `take_row_events` swaps it.
                    if (!audio.recording || audio.recording->id != e.id) return;
                    ActiveRecording &recording = *audio.recording;
                    recording.path = e.path;
                    state.status_message =
                        "Enregistrement en cours : " + std::filesystem::path(e.path).filename().string();
                    // The row leads to the file from its first second; one by hand is listed from then on.
                    if (ScheduledRecording *row = recording_row(state, recording.row_id)) {
                        row->file = e.path;
                        save_recording_row(state, *row);
                    } else if (!recording.scheduled) {
                        ScheduledRecording made;
                        made.manual = true;
                        made.station = recording.station;
                        made.frequency = recording.frequency;
                        made.mode = recording.mode;
                        made.start_utc = recording.start_utc;
                        made.state = ScheduleState::Running;
                        made.file = e.path;
                        add_recording_row(state, made);
                        recording.row_id = made.id;
                    }
                } else if constexpr (std::is_same_v<E, audio_event::RecordingEnded>) {
                    recording_ended(state, e);
                } else if constexpr (std::is_same_v<E, audio_event::SourcesListed>) {
                    // `sources_pending` drops here, ending the wait begun by
                    // `refresh_audio_sources`.
                    audio.sources = std::move(e.sources);
                    audio.sources_error = e.error;
                    audio.sources_pending = false;
                }
            },
            *event);
    }
}

// A new row's id, reported by the writer, replaces its temporary one wherever the record holds it.
void take_row_events(AppState &state) {
    auto &audio = state.audio;
    if (!audio.rows) return;
    while (auto event = audio.rows->events().try_receive()) {
        // Every place that can hold a row id is checked: the shown schedule, the active recording,
        // the pending start and the pending return. A temporary id kept elsewhere would point at
        // no row once the real id replaces it.
        if (const auto *added = std::get_if<row_event::Added>(&*event)) {
            const auto swap = [&](std::int64_t &id) {
                if (id == added->temporary_id) id = added->id;
            };
            for (auto &row : audio.schedule)
                swap(row.id);
            if (audio.recording) swap(audio.recording->row_id);
            if (audio.pending_start) swap(audio.pending_start->row_id);
            if (audio.pending_return) swap(audio.pending_return->row_id);
        } else if (const auto *failed = std::get_if<row_event::Failed>(&*event)) {
            state.status_message = "Erreur : enregistrements non mis à jour dans memories.db (" + failed->what + " : " +
                                   failed->message + ")";
        }
    }
}

// A recording by hand: its row's length now and then, so a crash leaves it nearly right.
void refresh_manual_row(AppState &state) {
    // Only a manual recording not yet stopping is refreshed, at most once every 30 s. The length
    // is estimated from the clock since `started`, and `recording_ended` later sets the exact one
    // from the sample count.
    auto &recording = state.audio.recording;
    if (!recording || recording->scheduled || recording->stopping) return;
    if (Clock::now() - recording->row_written < kRowLengthEvery) return;
    recording->row_written = Clock::now();
    if (ScheduledRecording *row = recording_row(state, recording->row_id)) {
        row->duration_s = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - recording->started).count();
        save_recording_row(state, *row);
    }
}

} // namespace

// Two passes: an on-air schedule entry within reach always wins over a memory, even a closer one.
// In each pass, a tie keeps the first one found because the comparison is strict.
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

// Takes the first port entry that is the current port and whose label starts with "IC-7300". The
// label is cut before " — "; without that separator, `find` gives npos and the whole label is
// kept.
std::string rig_identity(const AppState &state) {
    for (const PortEntry &entry : state.port_list) {
        if (entry.name != state.port_name || !entry.label.starts_with("IC-7300")) continue;
        const auto dash = entry.label.find(" — ");
        return entry.label.substr(0, dash);
    }
    return "IC-7300";
}

// Order decides: a live source first, then an opening capture, then idle with no problem. Only
// after those are the words of the problem text matched.
std::string capture_status_text(const AppState &state) {
    const auto &audio = state.audio;
    if (audio.capture_source) return audio.capture_source->description;
    if (audio.capture_key) return "ouverture…";
    if (audio.capture_problem.empty()) return "à l'arrêt";
    // What the capture waits for, in a few words; the whole reason is in the tooltip and the settings.
    const auto says = [&](const char *word) { return audio.capture_problem.find(word) != std::string::npos; };
    if (says("occupée")) return "carte occupée";
    if (says("ne fournit plus de son")) return "source muette";
    // A problem that also says "n'est pas une source" goes to "source absente" instead.
    if (says("serveur de son") && !says("n'est pas une source")) return "serveur de son";
    if (says("disparue") || says("absente") || says("introuvable") || says("n'est pas une source"))
        return "source absente";
    return "en attente";
}

// `follow_link` counts only while the radio is connected.
bool capture_wanted(const AppState &state, std::int64_t now_utc) {
    const auto &audio = state.audio;
    return (state.connected && audio.follow_link) || audio.listening || audio.recording.has_value() ||
           schedule_needs_capture(state, now_utc);
}

ScheduledRecording *recording_row(AppState &state, std::int64_t id) {
    // Id 0 means the recording has no row. Other ids are found by a linear search of the shown
    // schedule.
    if (id == 0) return nullptr;
    for (auto &row : state.audio.schedule)
        if (row.id == id) return &row;
    return nullptr;
}

// Each row takes the next temporary id from a counter that goes down. It is inserted after any row
// with the same or earlier start, which keeps the schedule ordered by `start_utc` if it was
// already. The writer then gets all the rows in one call.
void add_recording_rows(AppState &state, std::vector<ScheduledRecording> &rows) {
    auto &shown = state.audio.schedule;
    for (auto &row : rows) {
        row.id = state.audio.next_new_row_id--;
        const auto at = std::upper_bound(shown.begin(), shown.end(), row.start_utc,
                                         [](std::int64_t start, const auto &r) { return start < r.start_utc; });
        shown.insert(at, row);
    }
    rows_writer(state).add(rows);
}

void add_recording_row(AppState &state, ScheduledRecording &row) {
    std::vector<ScheduledRecording> rows{row};
    add_recording_rows(state, rows);
    // Copied back so the caller holds the temporary id it must later match.
    row = rows.front();
}

void save_recording_row(AppState &state, const ScheduledRecording &row) { rows_writer(state).update(row); }

void remove_recording_row(AppState &state, std::int64_t id) { rows_writer(state).remove(id); }

void audio_step(AppState &state) { audio_step(state, utc_now_seconds()); }

void audio_step(AppState &state, std::int64_t now_utc) {
    // Events first, so a capture that ended or a recording that began is known before
    // `keep_capture` and the schedule act on it.
    take_audio_events(state);
    take_row_events(state);
    auto &audio = state.audio;
    // A recording that began with the link ends with it: the radio stopped answering.
    if (audio.recording && audio.recording->linked && !state.connected && !audio.recording->stopping)
        stop_recording(state, StopCause::LinkLost, "la radio ne répond plus");
    keep_capture(state, now_utc);
    run_schedule(state, now_utc);
    refresh_manual_row(state);
    // The source list, asked once each time the settings window opens.
    if (state.show_comm_settings && !audio.sources_asked) {
        audio.sources_asked = true;
        refresh_audio_sources(state);
    }
    if (!state.show_comm_settings) audio.sources_asked = false;
}

void toggle_listening(AppState &state) {
    auto &audio = state.audio;
    // Flipped first, so `capture_wanted` already counts the listening when the capture is retried
    // below.
    audio.listening = !audio.listening;
    if (!audio.listening) {
        if (audio.session) audio.session->stop_listening();
        return;
    }
    // The volume of 0..100 becomes a gain of 0..1. The returned number identifies this player's
    // ListenEnded.
    audio.player_number = session(state).start_listening(static_cast<float>(audio.volume) / 100.0f);
    retry_capture_now(state, utc_now_seconds());
}

void set_listen_volume(AppState &state, std::uint8_t volume) {
    // 150 is stored as 100 and sent as 1.0. The value is kept even with no session, and the next
    // `start_listening` uses it.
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
    // With no capture, one is started here, so the session has something to record.
    auto &audio = state.audio;
    if (!audio.capture_key) start_capture(state);
    RecorderRequest request;
    // The id is used up even if the start fails. It is the id that RecordingStarted and
    // RecordingEnded carry.
    request.id = audio.next_recording_id++;
    request.folder = audio.folder;
    request.format = audio.format;
    request.station = recording.station;
    request.start_utc = recording.start_utc;
    request.max_samples = max_samples;
    request.tags.station = recording.station;
    request.tags.frequency_hz = recording.frequency;
    request.tags.mode = std::string(mode_to_text(recording.mode));
    request.tags.utc_start = iso_utc(recording.start_utc);
    request.tags.rig = rig_identity(state);
    request.tags.encoder = "Korvane " + std::string(app_version);
    recording.id = request.id;
    recording.linked = state.connected;
    recording.started = Clock::now();
    recording.row_written = recording.started;
    // On failure the recording is dropped and nothing is stored. On success no row is written yet:
    // a manual row waits for RecordingStarted.
    if (!session(state).start_recording(std::move(request))) {
        state.status_message = "Enregistrement impossible : pas de source audio";
        return false;
    }
    audio.recording = std::move(recording);
    state.status_message = "Enregistrement : en attente du premier son…";
    return true;
}

void start_recording_now(AppState &state, std::int64_t now_utc) {
    // A second press while a recording exists starts nothing.
    if (state.audio.recording) return;
    ActiveRecording recording;
    recording.frequency = state.frequency;
    recording.mode = state.mode;
    recording.station = station_at(state, state.frequency, now_utc);
    recording.start_utc = now_utc;
    (void)begin_recording(state, std::move(recording), std::nullopt);
}

void stop_recording(AppState &state, StopCause cause, const std::string &reason) {
    auto &audio = state.audio;
    // Only the first stop counts, so a later cause cannot overwrite the one that ended it. The
    // recording stays in the record until its RecordingEnded arrives.
    if (!audio.recording || audio.recording->stopping) return;
    audio.recording->stopping = true;
    audio.recording->stop_cause = cause;
    audio.recording->stop_reason = reason;
    if (audio.session) audio.session->stop_recording();
}

void choose_audio_source(AppState &state, const std::string &setting) {
    // An unknown setting is ignored. A changed key makes `keep_capture` restart a running capture
    // with "source audio changée".
    if (!is_source_setting(setting)) return;
    state.audio.source = setting;
    state.audio.capture_problem.clear();
    retry_capture_now(state, utc_now_seconds());
}

void set_recording_format(AppState &state, RecordingFormat format) { state.audio.format = format; }

void refresh_audio_sources(AppState &state) {
    // Set before asking, so the settings can show that a list is on its way.
    state.audio.sources_pending = true;
    session(state).list_sources(state.audio.sysfs_root);
}

void open_recordings_folder(AppState &state) {
    std::error_code error;
    // Creating the folder may fail silently; `open_url` then reports the failure.
    std::filesystem::create_directories(state.audio.folder, error);
    const auto folder = std::filesystem::absolute(state.audio.folder, error);
    if (!open_url(state.url_opener, folder.string()))
        state.status_message = "Impossible d'ouvrir le dossier " + folder.string();
}

void open_recording_file(AppState &state, const std::string &path) {
    std::error_code error;
    const auto file = std::filesystem::absolute(path, error);
    // A missing file is reported by its absolute path instead of being handed to the opener.
    if (!std::filesystem::exists(file, error)) {
        state.status_message = "Fichier introuvable : " + file.string();
        return;
    }
    if (!open_url(state.url_opener, file.string())) state.status_message = "Impossible d'ouvrir " + file.string();
}

void end_audio(AppState &state, std::chrono::milliseconds limit) {
    auto &audio = state.audio;
    // One deadline for the whole exit, so the session's shutdown gets only what is left of
    // `limit`.
    const auto deadline = BoundedThread::Clock::now() + limit;
    if (audio.recording && !audio.recording->stopping) stop_recording(state, StopCause::Exit, "panneau fermé");
    // A recording already stopping for another reason is treated as ended by the exit, so a
    // scheduled one ends Interrupted.
    if (audio.recording) audio.recording->stop_cause = StopCause::Exit;
    // Nothing is retuned on the way out: the link ends next.
    audio.pending_start.reset();
    audio.pending_return.reset();
    if (audio.session) {
        audio.session->shutdown(deadline);
        // What ended within the time (the recording's end, its file) is taken in.
        take_audio_events(state);
    }
    // Cleared again after the taken events, so nothing is left to retune.
    audio.pending_return.reset();
    if (audio.recording) {
        // Its end was not heard in time: the row says what is known, and the recorder completes the file.
        ActiveRecording &recording = *audio.recording;
        // No end arrived within the deadline. The row is written from what is known: no path means
        // no sound ever came (Missed); otherwise a scheduled recording is Interrupted and a manual
        // one Done, with its length from the clock.
        if (ScheduledRecording *row = recording_row(state, recording.row_id)) {
            row->file = recording.path;
            if (recording.path.empty()) {
                row->state = ScheduleState::Missed;
                row->note = "panneau fermé avant le premier son";
            } else {
                row->state = recording.scheduled ? ScheduleState::Interrupted : ScheduleState::Done;
                row->note = (recording.note.empty() ? "" : recording.note + " ; ") + "panneau fermé";
            }
            if (row->manual)
                row->duration_s =
                    std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - recording.started).count();
            save_recording_row(state, *row);
        }
    }
    // All audio state is dropped, so nothing is left to run on later frames.
    audio.session.reset();
    audio.recording.reset();
    audio.capture_key.reset();
    audio.capture_source.reset();
}

void settle_audio(AppState &state, std::chrono::milliseconds limit) {
    // Both waits share one deadline: with `limit` 500 ms and a flush that takes 350 ms, the
    // threads get the remaining 150 ms, and never less than zero.
    const auto deadline = BoundedThread::Clock::now() + limit;
    if (state.audio.rows) (void)state.audio.rows->flush_within(limit);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - BoundedThread::Clock::now());
    (void)wait_for_left_work(std::max(left, std::chrono::milliseconds(0)));
}

} // namespace korvane
