#include "recordings/schedule_actions.hpp"

#include <algorithm>
#include <chrono>

#include "audio/audio_session.hpp"
#include "audio/recording_name.hpp"
#include "radio/tuning.hpp"
#include "recordings/audio_actions.hpp"
#include "recordings/schedule_rules.hpp"

namespace korvane {

namespace {

ScheduledRecording *row_of(AppState &state, std::int64_t id) {
    for (auto &row : state.audio.schedule)
        if (row.id == id) return &row;
    return nullptr;
}

// Writes a row's new state; the list on screen follows whether or not the disk took it.
void save_row(AppState &state, const ScheduledRecording &row) {
    if (auto saved = update_scheduled_recording(row); !saved)
        state.status_message = "Erreur : programmation non enregistrée (" + saved.error().message + ")";
}

void mark_missed(AppState &state, ScheduledRecording &row, const std::string &why) {
    row.state = ScheduleState::Missed;
    row.note = why;
    save_row(state, row);
    state.status_message = "Enregistrement programmé manqué (" + row.station + ", " +
                           when_text(row.start_utc, row.duration_s) + ") : " + why;
}

std::string mhz_text(std::uint64_t hz) { return khz_field(hz) + " kHz"; }

void start_scheduled(AppState &state, ScheduledRecording &row, std::int64_t now_utc) {
    auto &audio = state.audio;
    if (audio.recording) stop_recording(state, "place à l'enregistrement programmé de " + row.station);
    // The recording under way ends first: its end is awaited before this one starts.
    if (audio.recording) return;

    ActiveRecording recording;
    recording.schedule_id = row.id;
    recording.station = row.station;
    recording.frequency = row.frequency;
    recording.mode = row.mode;
    recording.start_utc = now_utc;
    recording.end_utc = row.end_utc();
    recording.return_to = ReturnPoint{state.frequency, state.mode};
    if (now_utc > row.start_utc + 1)
        recording.note =
            "commencé avec " + std::to_string(now_utc - row.start_utc) + " s de retard (émission en cours)";
    set_frequency_and_mode(state, row.frequency, row.mode);
    recording.tuned_mark = state.last_local_change;
    const auto samples = static_cast<std::uint64_t>(row.end_utc() - now_utc) * audio_rate;
    const std::string note = recording.note;
    if (!begin_recording(state, std::move(recording), samples)) {
        mark_missed(state, row, "pas de source audio");
        return;
    }
    row.state = ScheduleState::Running;
    row.note = note;
    save_row(state, row);
}

} // namespace

void load_recording_schedule(AppState &state, std::int64_t now_utc) {
    auto rows = load_scheduled_recordings();
    if (!rows) return;
    state.audio.schedule = std::move(*rows);
    state.audio.schedule_loaded = true;
    for (auto &row : state.audio.schedule) {
        if (row.state == ScheduleState::Running) {
            row.state = ScheduleState::Missed;
            row.note = "interrompu : le panneau s'est arrêté pendant l'enregistrement";
            save_row(state, row);
        } else if (row.state == ScheduleState::Upcoming && row.start_utc + schedule_grace_s < now_utc) {
            row.state = ScheduleState::Missed;
            row.note = "panneau fermé à l'heure prévue";
            save_row(state, row);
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
    if (auto added = add_scheduled_recordings(rows); !added) {
        form.error = "Programmation non enregistrée : " + added.error().message;
        return false;
    }
    const std::int64_t rows_first_start = rows.front().start_utc;
    for (auto &row : rows)
        state.audio.schedule.push_back(std::move(row));
    std::stable_sort(state.audio.schedule.begin(), state.audio.schedule.end(),
                     [](const auto &a, const auto &b) { return a.start_utc < b.start_utc; });
    const std::string what = form.station.empty() ? mhz_text(*hz) : form.station;
    const auto days = std::count(form.days.begin(), form.days.end(), true);
    state.status_message = "Enregistrement programmé : " + what + " — " + when_text(rows_first_start, *minutes * 60) +
                           (days > 1 ? " et " + std::to_string(days - 1) + " autre(s) jour(s)" : "");
    form.open = false;
    form.error.clear();
    run_schedule(state, now_utc);
    return true;
}

void remove_scheduled_recording(AppState &state, std::int64_t id) {
    ScheduledRecording *row = row_of(state, id);
    if (row == nullptr || row->state == ScheduleState::Running) return;
    if (auto removed = delete_scheduled_recording(id); !removed) {
        state.status_message = "Erreur : suppression non enregistrée (" + removed.error().message + ")";
        return;
    }
    std::erase_if(state.audio.schedule, [id](const auto &r) { return r.id == id; });
    if (state.audio.waiting_for_release == id) state.audio.waiting_for_release.reset();
}

void run_schedule(AppState &state, std::int64_t now_utc) {
    auto &audio = state.audio;
    // The recording under way ends at its time, whatever the sample count says.
    if (audio.recording && audio.recording->schedule_id && !audio.recording->stopping &&
        now_utc >= audio.recording->end_utc + 2)
        stop_recording(state);

    std::optional<std::int64_t> next_due;
    for (auto &row : audio.schedule) {
        if (row.state != ScheduleState::Upcoming) continue;
        if (row.start_utc > now_utc) {
            next_due = next_due ? std::min(*next_due, row.start_utc) : row.start_utc;
            continue;
        }
        const bool waited = audio.waiting_for_release == row.id;
        if (now_utc >= row.end_utc()) {
            mark_missed(state, row, waited ? "émetteur en émission pendant toute la plage" : "heure passée");
            if (waited) audio.waiting_for_release.reset();
            continue;
        }
        if (!waited && now_utc > row.start_utc + schedule_grace_s) {
            mark_missed(state, row, "heure passée de plus d'une minute (ordinateur en veille ?)");
            continue;
        }
        // Never retuned under a keyed transmitter: the start waits for the release.
        if (state.transmitter.may_be_on_air(Clock::now())) {
            if (!waited) {
                audio.waiting_for_release = row.id;
                state.status_message = "Enregistrement programmé (" + row.station + ") en attente : émission en cours";
            }
            continue;
        }
        if (!state.connected) {
            mark_missed(state, row, "radio non connectée");
            continue;
        }
        if (audio.recording && audio.recording->schedule_id) continue; // cannot happen: overlaps are refused
        audio.waiting_for_release.reset();
        start_scheduled(state, row, now_utc);
        // One start per frame: a manual recording it replaced ends first.
        if (!audio.recording || audio.recording->schedule_id != row.id) {
            if (state.redraw) state.redraw->request_after(std::chrono::milliseconds(200));
        }
        break;
    }
    if (!state.redraw) return;
    if (audio.recording && audio.recording->schedule_id)
        next_due = next_due ? std::min(*next_due, audio.recording->end_utc + 2) : audio.recording->end_utc + 2;
    if (next_due) {
        const auto wait = std::chrono::seconds(std::max<std::int64_t>(*next_due - now_utc, 0));
        state.redraw->request_after(std::chrono::duration_cast<std::chrono::milliseconds>(wait) +
                                    std::chrono::milliseconds(50));
    }
}

void finish_scheduled_recording(AppState &state, const ActiveRecording &recording,
                                const audio_event::RecordingEnded &ended, const std::string &outcome) {
    ScheduledRecording *row = row_of(state, *recording.schedule_id);
    // Back to where the radio was, unless the user acted on it or turned its dial meanwhile.
    std::string back;
    if (recording.return_to) {
        const bool untouched = state.last_local_change == recording.tuned_mark &&
                               state.frequency == recording.frequency && state.mode == recording.mode;
        if (untouched && state.connected && !state.transmitter.may_be_on_air(Clock::now())) {
            set_frequency_and_mode(state, recording.return_to->frequency, recording.return_to->mode);
            back = "retour à " + mhz_text(recording.return_to->frequency);
        } else {
            back = "radio laissée où l'utilisateur l'a mise";
        }
    }
    state.status_message = outcome + (back.empty() ? "" : " — " + back);
    if (row == nullptr) return;
    const bool made = ended.samples > 0;
    row->state = made ? ScheduleState::Done : ScheduleState::Missed;
    row->file = ended.path;
    std::string note = recording.note;
    const auto add = [&note](const std::string &part) {
        if (part.empty()) return;
        note += (note.empty() ? "" : " ; ") + part;
    };
    if (ended.cause == RecordingEnd::SourceEnded || ended.cause == RecordingEnd::WriteFailed) add(ended.why);
    if (!recording.stop_reason.empty()) add("arrêté : " + recording.stop_reason);
    add(back);
    row->note = note;
    save_row(state, *row);
}

void close_scheduled_recording(AppState &state, const ActiveRecording &recording) {
    ScheduledRecording *row = row_of(state, *recording.schedule_id);
    if (row == nullptr) return;
    row->state = ScheduleState::Done;
    row->file = recording.path;
    row->note = (recording.note.empty() ? "" : recording.note + " ; ") + "interrompu : panneau fermé";
    save_row(state, *row);
}

} // namespace korvane
