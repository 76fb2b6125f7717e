#include "recordings/schedule_actions.hpp"

#include <algorithm>
#include <chrono>

#include "audio/audio_session.hpp"
#include "audio/recording_name.hpp"
#include "audio/recording_room.hpp"
#include "radio/tuning.hpp"
#include "recordings/audio_actions.hpp"
#include "recordings/retune_rule.hpp"
#include "recordings/schedule_rules.hpp"

namespace korvane {

namespace {

// While a start or the way back waits: frames often enough to see the radio's transmit state change.
constexpr auto kWaitingFrame = std::chrono::milliseconds(100);

void mark_missed(AppState &state, ScheduledRecording &row, const std::string &why) {
    row.state = ScheduleState::Missed;
    row.note = why;
    save_recording_row(state, row);
    state.status_message = "Enregistrement programmé manqué (" + row.station + ", " +
                           when_text(row.start_utc, row.duration_s) + ") : " + why;
}

std::string khz_label(std::uint64_t hz) { return khz_field(hz) + " kHz"; }

std::string joined(const std::vector<std::string> &reasons) {
    std::string out;
    for (const auto &reason : reasons)
        out += (out.empty() ? "" : ", puis ") + reason;
    return out;
}

void ask_frame(AppState &state, std::chrono::milliseconds after) {
    if (state.redraw) state.redraw->request_after(after);
}

// What the row keeps of a hold: a transmission is one reason, whether keyed now or just released.
std::string lateness_reason(const std::string &why) {
    return why.starts_with("émission") ? std::string("émission en cours") : why;
}

// The start waits on `why`: said once in the status line when it changes, kept for the row. A hold that does not
// `count` (the fresh reading awaited) is neither kept nor said.
void hold(AppState &state, const ScheduledRecording &row, const std::string &why, bool counts = true) {
    PendingStart &pending = *state.audio.pending_start;
    if (counts) pending.retune_asked.reset();
    if (const std::string reason = lateness_reason(why);
        counts && std::find(pending.reasons.begin(), pending.reasons.end(), reason) == pending.reasons.end())
        pending.reasons.push_back(reason);
    if (pending.holding != why) {
        pending.holding = why;
        if (counts)
            state.status_message = "Enregistrement programmé (" +
                                   (row.station.empty() ? khz_label(row.frequency) : row.station) +
                                   ") en attente : " + why;
    }
    ask_frame(state, kWaitingFrame);
}

// What keeps a due recording from starting now, before anything is done for it; nothing when it may start once
// the radio is known not to transmit.
std::optional<std::string> start_blocker(AppState &state, const ScheduledRecording &row, std::int64_t now_utc) {
    auto &audio = state.audio;
    // A recording before it, ending at this very time: it ends now.
    if (audio.recording && audio.recording->scheduled) {
        if (!audio.recording->stopping && audio.recording->end_utc <= now_utc)
            stop_recording(state, StopCause::EndTime);
        return "fin de l'enregistrement précédent";
    }
    if (!state.connected) return "radio non connectée";
    if (!audio.capture_source)
        return audio.capture_problem.empty() ? "source audio en préparation"
                                             : "pas de source audio (" + audio.capture_problem + ")";
    if (auto problem = recording_room_problem(audio.folder, audio.format, row.end_utc() - now_utc)) return problem;
    if (auto transmitting = retune_blocker(state, Clock::time_point{})) return transmitting;
    // Only now, when nothing else holds it back, does a recording by hand give way.
    if (audio.recording) {
        stop_recording(state, StopCause::Replaced,
                       "place à l'enregistrement programmé de " +
                           (row.station.empty() ? khz_label(row.frequency) : row.station));
        return "fin de l'enregistrement en cours";
    }
    return std::nullopt;
}

void start_scheduled(AppState &state, ScheduledRecording &row, std::int64_t now_utc) {
    auto &audio = state.audio;
    PendingStart &pending = *audio.pending_start;
    ActiveRecording recording;
    recording.row_id = row.id;
    recording.scheduled = true;
    recording.station = row.station;
    recording.frequency = row.frequency;
    recording.mode = row.mode;
    recording.start_utc = now_utc;
    recording.end_utc = row.end_utc();
    // A way back still waiting belongs to the same evening: this one goes back there in its turn.
    recording.return_to = audio.pending_return ? audio.pending_return->to : ReturnPoint{state.frequency, state.mode};
    if (now_utc > row.start_utc + 1)
        recording.note = "commencé avec " + std::to_string(now_utc - row.start_utc) + " s de retard" +
                         (pending.reasons.empty() ? "" : " (" + joined(pending.reasons) + ")");
    const ReturnPoint back = *recording.return_to;
    set_frequency_and_mode(state, row.frequency, row.mode);
    recording.tuned_mark = state.last_local_change;
    const auto samples = static_cast<std::uint64_t>(row.end_utc() - now_utc) * audio_rate;
    const std::string note = recording.note;
    if (!begin_recording(state, std::move(recording), samples)) {
        // The source went this very moment: the radio goes back, and the start waits on.
        set_frequency_and_mode(state, back.frequency, back.mode);
        hold(state, row, "pas de source audio");
        return;
    }
    audio.pending_return.reset();
    audio.pending_start.reset();
    row.state = ScheduleState::Running;
    row.note = note;
    save_recording_row(state, row);
}

// The due row: checks first, then the transmit state read after them, then the start.
void try_start(AppState &state, ScheduledRecording &row, std::int64_t now_utc) {
    auto &audio = state.audio;
    if (auto why = start_blocker(state, row, now_utc)) return hold(state, row, *why);
    PendingStart &pending = *audio.pending_start;
    if (!pending.retune_asked) pending.retune_asked = Clock::now();
    if (auto why = retune_blocker(state, *pending.retune_asked)) return hold(state, row, *why, false);
    start_scheduled(state, row, now_utc);
}

// The way back after a scheduled recording: when the radio may be retuned, unless the user has moved it since.
void follow_return(AppState &state) {
    auto &audio = state.audio;
    if (!audio.pending_return) return;
    PendingReturn &back = *audio.pending_return;
    const bool untouched =
        state.last_local_change == back.tuned_mark && state.frequency == back.frequency && state.mode == back.mode;
    std::string result;
    if (!untouched) {
        result = "radio laissée où l'utilisateur l'a mise";
    } else if (auto why = retune_blocker(state, back.asked)) {
        if (*why != back.holding) {
            back.holding = *why;
            state.status_message = "Retour à " + khz_label(back.to.frequency) + " en attente : " + *why;
        }
        return ask_frame(state, kWaitingFrame);
    } else {
        set_frequency_and_mode(state, back.to.frequency, back.to.mode);
        result = "retour à " + khz_label(back.to.frequency);
    }
    if (ScheduledRecording *row = recording_row(state, back.row_id)) {
        row->note += (row->note.empty() ? "" : " ; ") + result;
        save_recording_row(state, *row);
    }
    state.status_message = "Après l'enregistrement programmé : " + result;
    audio.pending_return.reset();
}

} // namespace

void load_recording_schedule(AppState &state, std::int64_t now_utc) {
    auto rows = load_scheduled_recordings();
    if (!rows) return;
    state.audio.schedule = std::move(*rows);
    state.audio.schedule_loaded = true;
    for (auto &row : state.audio.schedule) {
        if (row.state == ScheduleState::Running) {
            // The program stopped while it recorded: the file holds what was made until then.
            row.state = ScheduleState::Interrupted;
            row.note += (row.note.empty() ? "" : " ; ") + std::string("arrêt du programme");
            save_recording_row(state, row);
        } else if (row.state == ScheduleState::Upcoming && row.start_utc + schedule_grace_s < now_utc) {
            row.state = ScheduleState::Missed;
            row.note = "panneau fermé à l'heure prévue";
            save_recording_row(state, row);
        }
    }
}

void open_schedule_form(AppState &state, const std::string &station, std::uint64_t hz, OperatingMode mode,
                        const std::string &time_span, std::int64_t now_utc) {
    auto &form = state.audio.form;
    form = ScheduleForm{};
    form.open = true;
    form.station = station;
    form.frequency_khz = khz_field(hz);
    form.mode = mode;
    const std::int64_t today = day_start(now_utc);
    form.first_day_utc = today;
    TimeSpan span{};
    if (const auto read = read_time_span(time_span)) {
        span = *read;
    } else {
        // A memory: the next whole hour, for an hour.
        span.start_minute = static_cast<int>((now_utc - today) / 60 / 60 + 1) % 24 * 60;
        span.duration_minutes = 60;
    }
    char start[32];
    std::snprintf(start, sizeof start, "%02d:%02d", span.start_minute / 60, span.start_minute % 60);
    form.start_text = start;
    form.duration_text = std::to_string(span.duration_minutes);
    // Tonight's broadcast if it is still to come, else tomorrow's.
    const bool today_to_come = today + span.start_minute * 60 > now_utc;
    form.days[today_to_come ? 0 : 1] = true;
}

bool submit_schedule_form(AppState &state, std::int64_t now_utc) {
    auto &form = state.audio.form;
    const auto start = read_utc_time(form.start_text);
    const auto minutes = read_duration_minutes(form.duration_text);
    const auto hz = read_khz(form.frequency_khz);
    if (!hz) {
        form.error = "Fréquence illisible (en kHz, entre 30 et 74800)";
        return false;
    }
    if (!start) {
        form.error = "Heure de début illisible (HH:MM, UTC)";
        return false;
    }
    if (!minutes) {
        form.error = "Durée illisible (en minutes, de 1 à 1440)";
        return false;
    }
    std::vector<ScheduledRecording> rows;
    for (std::size_t day = 0; day < form.days.size(); ++day) {
        if (!form.days[day]) continue;
        ScheduledRecording row;
        row.station = form.station;
        row.frequency = *hz;
        row.mode = form.mode;
        row.start_utc = form.first_day_utc + static_cast<std::int64_t>(day) * seconds_per_day + *start * 60;
        row.duration_s = *minutes * 60;
        if (row.start_utc <= now_utc) {
            form.error = "L'heure de début est passée pour " + day_label(day_start(row.start_utc));
            return false;
        }
        if (const auto other = overlapping(state.audio.schedule, row.start_utc, row.duration_s)) {
            form.error = "Chevauche l'enregistrement de " + (other->station.empty() ? "?" : other->station) + " (" +
                         when_text(other->start_utc, other->duration_s) + ")";
            return false;
        }
        if (const auto other = overlapping(rows, row.start_utc, row.duration_s)) {
            form.error = "Deux jours choisis se chevauchent (" + when_text(other->start_utc, other->duration_s) + ")";
            return false;
        }
        rows.push_back(std::move(row));
    }
    if (rows.empty()) {
        form.error = "Choisissez au moins un jour";
        return false;
    }
    const std::int64_t rows_first_start = rows.front().start_utc;
    // Stored off the UI thread, all or none; a failure is said in the status line when it comes.
    add_recording_rows(state, rows);
    const std::string what = form.station.empty() ? khz_label(*hz) : form.station;
    const auto days = std::count(form.days.begin(), form.days.end(), true);
    state.status_message = "Enregistrement programmé : " + what + " — " + when_text(rows_first_start, *minutes * 60) +
                           (days > 1 ? " et " + std::to_string(days - 1) + " autre(s) jour(s)" : "");
    form.open = false;
    form.error.clear();
    run_schedule(state, now_utc);
    return true;
}

void remove_scheduled_recording(AppState &state, std::int64_t id) {
    ScheduledRecording *row = recording_row(state, id);
    if (row == nullptr || row->state == ScheduleState::Running) return;
    if (state.audio.pending_start && state.audio.pending_start->row_id == id) state.audio.pending_start.reset();
    std::erase_if(state.audio.schedule, [id](const auto &r) { return r.id == id; });
    // The writer knows a row not yet stored by its temporary id.
    remove_recording_row(state, id);
}

void run_schedule(AppState &state, std::int64_t now_utc) {
    auto &audio = state.audio;
    // The recording under way ends at its time, whatever the sample count says.
    if (audio.recording && audio.recording->scheduled && !audio.recording->stopping &&
        now_utc >= audio.recording->end_utc + 2)
        stop_recording(state, StopCause::EndTime);
    follow_return(state);

    std::optional<std::int64_t> next_due;
    const auto due_at = [&](std::int64_t when) {
        if (when > now_utc) next_due = next_due ? std::min(*next_due, when) : when;
    };
    for (auto &row : audio.schedule) {
        if (row.state != ScheduleState::Upcoming) continue;
        if (row.start_utc > now_utc) {
            due_at(row.start_utc - capture_ahead_s); // its capture starts ahead
            due_at(row.start_utc);
            continue;
        }
        const bool held = audio.pending_start && audio.pending_start->row_id == row.id;
        if (now_utc >= row.end_utc()) {
            mark_missed(state, row,
                        held && !audio.pending_start->reasons.empty()
                            ? joined(audio.pending_start->reasons) + " jusqu'à la fin de la plage"
                            : "heure passée");
            if (held) audio.pending_start.reset();
            continue;
        }
        // First seen long after its time: the panel was closed or the computer asleep.
        if (!held && now_utc > row.start_utc + schedule_grace_s) {
            mark_missed(state, row, "heure passée de plus d'une minute (panneau fermé ou ordinateur en veille ?)");
            continue;
        }
        if (!held) audio.pending_start = PendingStart{row.id, {}, {}, std::nullopt};
        try_start(state, row, now_utc);
        due_at(row.end_utc());
        break;
    }
    if (!state.redraw) return;
    if (audio.recording && audio.recording->scheduled) due_at(audio.recording->end_utc + 2);
    if (next_due) {
        const auto wait = std::chrono::seconds(*next_due - now_utc);
        state.redraw->request_after(std::chrono::duration_cast<std::chrono::milliseconds>(wait) +
                                    std::chrono::milliseconds(50));
    }
}

void finish_scheduled_recording(AppState &state, const ActiveRecording &recording) {
    // Nothing is retuned on the way out of the program: the link ends next.
    if (!recording.return_to || recording.stop_cause == StopCause::Exit) return;
    state.audio.pending_return = PendingReturn{recording.row_id,
                                               *recording.return_to,
                                               recording.frequency,
                                               recording.mode,
                                               recording.tuned_mark,
                                               Clock::now(),
                                               {}};
    follow_return(state);
}

} // namespace korvane
