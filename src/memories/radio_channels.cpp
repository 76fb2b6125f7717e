/*
 * Reads, writes, clears, backs up and restores the radio's memory channels, keeping the table of
 * slots in AppState::radio_memories and turning panel memories or a CSV file into a write plan the
 * user confirms. Every radio operation runs as one job: start_job stores its steps and sends the
 * first command, and radio_memories_step, polled repeatedly, collects each outcome, lets settle
 * judge it and sends the next command until the steps run out, the link changes or a cancel is
 * asked. A write or clear step first rereads its channel and goes ahead only when the slot still
 * matches what the user saw. It then sends the change and reads the channel back to check it.
 * Problems collect per channel, and end_job sums them up on both status lines and resumes the
 * scope stream paused for the job. A plan needs every target channel read, and an explicit
 * overwrite confirmation for occupied ones, before carry_out_plan turns it into steps.
 */
#include "memories/radio_channels.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <tuple>

#include "database/channel_csv.hpp"
#include "database/database.hpp"
#include "database/memory_store.hpp"
#include "database/text_file.hpp"
#include "database/utf8_text.hpp"
#include "memories/memory_editor.hpp"
#include "radio/radio_control.hpp"
#include "radio/tuning.hpp"

namespace korvane {

namespace {

// Shown by each entry point that needs the link (starting a job, carrying out a plan, submitting
// the channel form) when state.connected is false.
constexpr std::string_view kNotConnected = "Radio non connectée : connectez-la d'abord pour lire ou écrire ses canaux";
// Shown instead of starting a second job: one job at a time, because a job tracks a single command
// in flight in job.waiting.
constexpr std::string_view kBusy = "Une opération sur les canaux de la radio est déjà en cours";

RadioMemoryState &memories_of(AppState &state) { return state.radio_memories; }

// The window's line and the status line say the same.
void say(AppState &state, std::string text) {
    // Copied into the window's line before the move, since the move into status_message leaves
    // text in an unspecified state.
    state.radio_memories.status = text;
    state.status_message = std::move(text);
}

void problem(AppState &state, std::uint8_t channel, std::string_view what) {
    // One line per problem, labelled with its channel; a step may collect several.
    state.radio_memories.problems.push_back(channel_label(channel) + " : " + std::string(what));
    // step_failed lets radio_memories_step count a step with several problems only once in
    // failed_steps, which end_job uses for its "vérifié" count.
    if (state.radio_memories.job) state.radio_memories.job->step_failed = true;
}

// What a record is once the radio has stored it: the name as the radio keeps it.
ChannelRecord as_stored(ChannelRecord record) {
    // Readbacks are compared against this, so a name the radio returns in its own form is not
    // reported as a mismatch.
    record.name = channel_wire_name(record.name);
    return record;
}

// The fields that differ, for the problem line.
std::string differences(const ChannelRecord &wanted, const ChannelRecord &got) {
    std::vector<std::string> fields;
    // The three tone fields are compared together and reported as the single word "tonalités"; the
    // transmit setting is likewise reported only as "émission".
    const auto tones = [](const RadioSetting &s) { return std::tie(s.tone, s.tone_tenths, s.tsql_tenths); };
    // Only got's values appear, so a wrong frequency and name read like "fréquence 14.074000, nom
    // « ABC »", joined by commas.
    if (wanted.rx.hz != got.rx.hz) fields.emplace_back("fréquence " + channel_mhz_text(got.rx.hz));
    if (wanted.rx.mode != got.rx.mode) fields.emplace_back("mode " + std::string(radio_mode_name(got.rx.mode)));
    if (wanted.rx.filter != got.rx.filter) fields.emplace_back("filtre FIL" + std::to_string(got.rx.filter));
    if (wanted.rx.data != got.rx.data) fields.emplace_back(got.rx.data ? "data activé" : "data désactivé");
    if (tones(wanted.rx) != tones(got.rx)) fields.emplace_back("tonalités");
    if (wanted.split != got.split) fields.emplace_back(got.split ? "split activé" : "split désactivé");
    if (wanted.select != got.select) fields.emplace_back("groupe " + std::to_string(got.select));
    if (wanted.tx != got.tx) fields.emplace_back("émission");
    if (wanted.name != got.name) fields.emplace_back("nom « " + got.name + " »");
    std::string text;
    for (const auto &field : fields)
        text += (text.empty() ? "" : ", ") + field;
    return text;
}

bool send_step(AppState &state) {
    // Callers guarantee a job exists and job.step is inside steps.
    ChannelJob &job = *memories_of(state).job;
    const ChannelStep &step = job.steps[job.step];
    // A read is the default: it serves Read steps and the Check and ReadBack phases of writes and
    // clears; only the Change phase sends the write or clear.
    RadioCommand command = cmd::ReadChannel{step.channel};
    if (job.phase == ChannelPhase::Change && step.kind == ChannelStepKind::Write)
        command = cmd::WriteChannel{step.channel, step.record};
    else if (job.phase == ChannelPhase::Change && step.kind == ChannelStepKind::Clear)
        command = cmd::ClearChannel{step.channel};
    // The handle kept in job.waiting is what radio_memories_step polls; false means nothing was
    // sent, and callers then end the job as a lost link.
    job.waiting = send_awaited(state, std::move(command));
    return job.waiting.has_value();
}

std::string seconds_text(std::chrono::steady_clock::duration elapsed) {
    char text[32];
    // An elapsed 2.46 s prints "2.5", which becomes "2,5 s" once the point is swapped for the
    // comma the French messages use.
    std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(elapsed).count());
    std::string out = text;
    std::replace(out.begin(), out.end(), '.', ',');
    return out + " s";
}

// The plan's record for a write, made again from its panel memory now that the channel may have been read.
void refresh_plan(AppState &state) {
    // Run when a job ends: a read may have changed a held channel's tones or group, which
    // channel_record_for copies in, so records built earlier would otherwise be stale. Writes that
    // came from a CSV row have no memory and keep their record.
    auto &m = memories_of(state);
    if (!m.plan) return;
    for (PlannedWrite &write : m.plan->writes)
        if (write.memory) write.record = channel_record_for(*write.memory, m.slots[write.channel]);
}

void end_job(AppState &state, bool link_gone) {
    auto &m = memories_of(state);
    // The job is moved out and cleared first, so channel_job_running is false while the message is
    // built and a new job can start right after.
    ChannelJob job = std::move(*m.job);
    m.job.reset();
    // The stream comes back as the user left it; a new link starts it afresh by itself.
    if (job.scope_paused && !link_gone && state.connected && state.scope.settings.enabled)
        send_command(state, cmd::SetScopeOutput{true});
    // done is the number of finished steps, failed ones included; after a cancel it is where the
    // job stopped.
    const std::size_t total = job.steps.size();
    const std::size_t done = job.step;
    const bool reading = job.kind == ChannelJobKind::Read;
    // A Write job made only of Clear steps, from clear_channels or a plan that only clears, is
    // reported as a clearing; any write among the steps makes it a writing.
    const bool clearing = std::all_of(job.steps.begin(), job.steps.end(),
                                      [](const ChannelStep &s) { return s.kind == ChannelStepKind::Clear; });
    // "Effacement" is masculine, "Lecture" and "Écriture" feminine.
    const std::string noun = reading ? "Lecture" : clearing ? "Effacement" : "Écriture";
    const std::string e = clearing ? "" : "e";
    std::string text;
    // A lost link is reported before anything else; done < total otherwise means a cancel. A
    // cancel asked during the last step is reported as a completed job.
    if (link_gone) {
        text = noun + " des canaux interrompu" + e + " : liaison perdue (" + std::to_string(done) + " sur " +
               std::to_string(total) + ")";
    } else if (done < total) {
        text = noun + " annulé" + e + " : " + channels_text(done) + " sur " + std::to_string(total);
    } else if (reading) {
        // Counted from the slots as they stand after the read: ten channels with three held end
        // like "Lecture terminée : 10 canaux lus en 4,2 s (3 occupés)".
        const auto held = std::count_if(job.steps.begin(), job.steps.end(), [&](const ChannelStep &s) {
            return m.slots[s.channel].known == ChannelKnown::Held;
        });
        text = "Lecture terminée : " + channels_text(total) + (total > 1 ? " lus" : " lu") + " en " +
               seconds_text(std::chrono::steady_clock::now() - job.started) + " (" + std::to_string(held) +
               (held > 1 ? " occupés)" : " occupé)");
    } else if (clearing) {
        text = "Effacement terminé : " + channels_text(total) +
               (total > 1 ? " effacés, relus vides" : " effacé, relu vide");
    } else {
        text = "Écriture terminée : " + channels_text(total) +
               (total > 1 ? " écrits et relus à l'identique" : " écrit et relu à l'identique");
    }
    // A finished write with 5 steps, 2 of them failed, becomes "Écriture incomplète : 3 canaux sur
    // 5 vérifiés", followed by the count of problem lines, which can exceed the failed steps.
    if (!m.problems.empty()) {
        // Never "done" when something went wrong: the first problems on the status line, all in the window.
        if (!reading && !link_gone && done == total)
            text = noun + (clearing ? " incomplet : " : " incomplète : ") +
                   channels_text(total - std::min(total, job.failed_steps)) + " sur " + std::to_string(total) +
                   " vérifié" + (total - std::min(total, job.failed_steps) > 1 ? "s" : "");
        text += " — " + std::to_string(m.problems.size()) + (m.problems.size() > 1 ? " anomalies : " : " anomalie : ");
        // At most three problems reach the status line, then "…"; the window lists every line of
        // m.problems.
        for (std::size_t i = 0; i < m.problems.size() && i < 3; ++i)
            text += (i > 0 ? " ; " : "") + m.problems[i];
        if (m.problems.size() > 3) text += " ; …";
    }
    refresh_plan(state);
    say(state, std::move(text));
}

// Whether the channel holds what the user saw when asking for the change.
bool unchanged(const ChannelSlot &now, const ChannelSlot &seen) {
    // Only a Held slot must also carry the same record; an empty channel that is still empty
    // counts as unchanged, and so does an unreadable one that is still unreadable.
    return now.known == seen.known && (now.known != ChannelKnown::Held || now.record == seen.record);
}

// What the outcome of the command out means for its step. True when the step is over.
bool settle(AppState &state, report::CommandOutcome outcome) {
    auto &m = memories_of(state);
    ChannelJob &job = *m.job;
    const ChannelStep &step = job.steps[job.step];
    ChannelSlot &slot = m.slots[step.channel];
    using report::CommandOutcome;
    // read_only marks a plain Read step; writes and clears go through the phases Check, Change and
    // ReadBack.
    const bool read_only = step.kind == ChannelStepKind::Read;
    // Change phase: refusal and silence get different problem texts, but both set refused, so the
    // readback that always follows adds no second problem for the same step.
    if (job.phase == ChannelPhase::Change) {
        // The write or clear; it is read back whatever the answer, so the table shows what the radio holds.
        if (outcome == CommandOutcome::Refused) problem(state, step.channel, "refusé par la radio");
        if (outcome != CommandOutcome::Taken && outcome != CommandOutcome::Refused)
            problem(state, step.channel, "pas de réponse de la radio à l'écriture");
        job.refused = outcome != CommandOutcome::Taken;
        job.phase = ChannelPhase::ReadBack;
        return false;
    }
    const bool reading_back = job.phase == ChannelPhase::ReadBack;
    // A refused read in Check marks the channel empty; in ReadBack it is a problem only if the
    // write was accepted, otherwise it falls through to the refused test below.
    if (outcome == CommandOutcome::Refused) {
        // The radio refuses to read an empty channel, on some firmware.
        if (!reading_back) {
            slot.known = ChannelKnown::Empty;
            slot.record = {};
        } else if (!job.refused) {
            problem(state, step.channel, "relecture refusée par la radio");
            return true;
        }
    } else if (outcome != CommandOutcome::Taken) {
        // No answer means the content is no longer known; the slot goes back to Unknown, so it
        // must be read again before a plan can target it, and the step ends before any write.
        slot.known = ChannelKnown::Unknown;
        problem(state, step.channel,
                reading_back ? "pas de réponse à la relecture"
                : read_only  ? "pas de réponse de la radio"
                             : "pas de réponse de la radio, rien n'a été écrit");
        return true;
    } else if (slot.known == ChannelKnown::Unreadable && (read_only || reading_back)) {
        problem(state, step.channel, "réponse illisible (pas la disposition d'un IC-7300)");
        return true;
    }
    if (read_only) return true;
    if (!reading_back) {
        // Changed on the radio (its own keys, another program) since the user saw it: left as it is.
        if (!unchanged(slot, step.seen)) {
            problem(state, step.channel,
                    "modifié sur la radio depuis la lecture, rien n'a été écrit (voir le tableau)");
            return true;
        }
        // Checked: returning false makes radio_memories_step send the write or clear for the same
        // step.
        job.phase = ChannelPhase::Change;
        return false;
    }
    // After a refused or unanswered write the readback only refreshes the table; the problem is
    // already recorded.
    if (job.refused) return true;
    if (step.kind == ChannelStepKind::Clear && slot.known != ChannelKnown::Empty)
        problem(state, step.channel, "toujours occupé après l'effacement");
    if (step.kind == ChannelStepKind::Write) {
        const ChannelRecord wanted = as_stored(step.record);
        if (slot.known != ChannelKnown::Held)
            problem(state, step.channel, "relu vide après l'écriture");
        else if (slot.record != wanted)
            problem(state, step.channel,
                    "relu différent de ce qui a été écrit (" + differences(wanted, slot.record) + ")");
    }
    return true;
}

// Refusals come in this order: busy, not connected, then no steps, the last one silent.
void start_job(AppState &state, ChannelJobKind kind, std::vector<ChannelStep> steps) {
    auto &m = memories_of(state);
    if (m.job) {
        say(state, std::string(kBusy));
        return;
    }
    if (!state.connected) {
        say(state, std::string(kNotConnected));
        return;
    }
    if (steps.empty()) return;
    ChannelJob job;
    job.kind = kind;
    job.steps = std::move(steps);
    job.link = state.link_number;
    job.started = std::chrono::steady_clock::now();
    // The stream would fill the line the replies share; the S-meter and the transmitter go on as ever.
    if (state.scope.settings.enabled && !state.scope.stream_refused) {
        send_command(state, cmd::SetScopeOutput{false});
        job.scope_paused = true;
    }
    // Problems and status are cleared only once a job really starts, so a refused start keeps the
    // last report on screen.
    m.problems.clear();
    m.status.clear();
    m.job = std::move(job);
    // A first command that cannot be sent ends the job at once as a lost link.
    if (!send_step(state)) end_job(state, true);
}

std::vector<ChannelStep> read_steps(const std::vector<std::uint8_t> &channels) {
    std::vector<ChannelStep> steps;
    for (const std::uint8_t channel : channels)
        if (is_channel_number(channel)) steps.push_back({ChannelStepKind::Read, channel, {}, {}});
    return steps;
}

// A planned write that would change nothing on the radio.
bool changes_nothing(const ChannelSlot &slot, const PlannedWrite &write) {
    // A planned clear (no record) changes nothing on an empty channel; a planned write changes
    // nothing when the held record already equals the stored form of the new one.
    if (!write.record) return slot.known == ChannelKnown::Empty;
    return slot.known == ChannelKnown::Held && slot.record == as_stored(*write.record);
}

std::string_view trimmed(std::string_view text) {
    // Only spaces and tabs count as blanks: "  SSB\t" gives "SSB", and an all-blank text gives an
    // empty view.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<OperatingMode> panel_mode(RadioMode mode) {
    // The panel can set only these five modes; any other gives nullopt, and callers then tune the
    // frequency alone (tune_to_channel) or skip the channel (copy_channels_to_panel).
    switch (mode) {
    case RadioMode::Lsb: return OperatingMode::Lsb;
    case RadioMode::Usb: return OperatingMode::Usb;
    case RadioMode::Am: return OperatingMode::Am;
    case RadioMode::Cw: return OperatingMode::Cw;
    case RadioMode::Fm: return OperatingMode::Fm;
    default: return std::nullopt;
    }
}

// Converts by numeric value, so each OperatingMode enumerator must carry the same number as its
// RadioMode counterpart.
RadioMode radio_mode(OperatingMode mode) { return static_cast<RadioMode>(static_cast<std::uint8_t>(mode)); }

void read_all_channels(AppState &state) {
    std::vector<std::uint8_t> all;
    // Every channel from 1 to channel_count, in ascending order.
    for (unsigned channel = 1; channel <= channel_count; ++channel)
        all.push_back(static_cast<std::uint8_t>(channel));
    read_channels(state, std::move(all));
}

void read_channels(AppState &state, std::vector<std::uint8_t> channels) {
    start_job(state, ChannelJobKind::Read, read_steps(channels));
}

void cancel_channel_job(AppState &state) {
    // Only a flag: it is checked between steps, so the step under way finishes first.
    if (state.radio_memories.job) state.radio_memories.job->cancel_requested = true;
}

bool channel_job_running(const AppState &state) { return state.radio_memories.job.has_value(); }

std::pair<std::size_t, std::size_t> channel_job_progress(const AppState &state) {
    const auto &job = state.radio_memories.job;
    // (0, 0) when idle; otherwise (finished steps, total steps).
    if (!job) return {0, 0};
    return {job->step, job->steps.size()};
}

void radio_memories_step(AppState &state) {
    auto &m = memories_of(state);
    if (!m.job) return;
    // A dropped link, a new link number whose replies are not those of the job's link, or nothing
    // in flight: the job cannot progress and ends as a lost link.
    if (!state.connected || m.job->link != state.link_number || !m.job->waiting) {
        end_job(state, true);
        return;
    }
    const auto outcome = take_outcome(state, *m.job->waiting);
    // No outcome yet: keep waiting until a later poll.
    if (!outcome) return;
    m.job->waiting.reset();
    // When settle returns false the step index stays, and the send_step below sends the next
    // phase's command for the same channel.
    if (settle(state, *outcome)) {
        ++m.job->step;
        if (m.job->step_failed) ++m.job->failed_steps;
        // Per-step state is reset so the next step starts in Check with a clean failure flag.
        m.job->step_failed = false;
        m.job->phase = ChannelPhase::Check;
        m.job->refused = false;
        // A cancel is honoured only here, between steps, so a write already sent is still read
        // back before the job stops.
        if (m.job->cancel_requested || m.job->step >= m.job->steps.size()) {
            end_job(state, false);
            return;
        }
    }
    if (!send_step(state)) end_job(state, true);
}

void tune_to_channel(AppState &state, std::uint8_t channel) {
    if (!is_channel_number(channel)) return;
    const ChannelSlot &slot = state.radio_memories.slots[channel];
    if (slot.known != ChannelKnown::Held) {
        say(state, channel_label(channel) + " ne contient rien à accorder");
        return;
    }
    const RadioSetting &rx = slot.record.rx;
    // Set before the mode test, so it also records a channel of which only the frequency can be
    // tuned.
    state.radio_memories.current_channel = channel;
    if (const auto mode = panel_mode(rx.mode)) {
        recall_vfo_setting(state, rx.hz, *mode, rx.data, rx.filter);
    } else {
        set_frequency(state, static_cast<std::int64_t>(rx.hz));
        say(state, channel_label(channel) + " : mode " + std::string(radio_mode_name(rx.mode)) +
                       " que le panneau ne règle pas, seule la fréquence est accordée");
        return;
    }
    std::string text =
        channel_label(channel) + " accordé : " + channel_mhz_text(rx.hz) + " MHz " + channel_mode_text(rx);
    // Only the receive side is tuned; a split channel's transmit frequency is named in the message
    // but not applied.
    if (slot.record.split)
        text += " (le canal émet en split sur " + channel_mhz_text(slot.record.tx.hz) + " MHz : split non appliqué)";
    say(state, std::move(text));
}

std::vector<std::uint8_t> selected_channels(const AppState &state) {
    std::vector<std::uint8_t> channels;
    // Ascending channel order, from 1 to channel_count.
    for (unsigned channel = 1; channel <= channel_count; ++channel)
        if (state.radio_memories.slots[channel].selected) channels.push_back(static_cast<std::uint8_t>(channel));
    return channels;
}

void select_held_channels(AppState &state, bool on) {
    // Turning on selects only held channels and deselects the rest; turning off deselects every
    // slot.
    for (auto &slot : state.radio_memories.slots)
        slot.selected = on && slot.known == ChannelKnown::Held;
}

void copy_channels_to_panel(AppState &state) {
    auto &m = memories_of(state);
    // Spaces and tabs around the category are dropped, and an all-blank category stops the copy
    // before anything is added.
    const std::string category(trimmed(m.copy_category));
    if (category.empty()) {
        say(state, "Choisissez la catégorie où copier les canaux");
        return;
    }
    std::size_t copied = 0;
    std::size_t duplicates = 0;
    std::size_t other_modes = 0;
    std::size_t empty = 0;
    // present starts with the category's existing (frequency, mode) pairs and grows with each
    // copy, so two selected channels with the same frequency and mode are copied once.
    std::vector<std::pair<std::uint64_t, OperatingMode>> present;
    for (const MemoryRecord &memory : state.memory_list)
        if (memory.category == category) present.emplace_back(memory.frequency, memory.mode);
    std::optional<std::string> failure;
    for (const std::uint8_t channel : selected_channels(state)) {
        const ChannelSlot &slot = m.slots[channel];
        // Anything not Held, whether empty, unknown or unreadable, is counted as empty.
        if (slot.known != ChannelKnown::Held) {
            ++empty;
            continue;
        }
        const RadioSetting &rx = slot.record.rx;
        const auto mode = panel_mode(rx.mode);
        if (!mode) {
            ++other_modes;
            continue;
        }
        if (std::find(present.begin(), present.end(), std::pair{rx.hz, *mode}) != present.end()) {
            ++duplicates;
            continue;
        }
        const std::string name = slot.record.name.empty() ? channel_label(channel) : slot.record.name;
        // The first database failure stops the loop; memories added before it stay, and the list
        // is reloaded below either way.
        if (auto added = add_memory(category, name, rx.hz, *mode, rx.data, rx.filter, 0); !added) {
            failure = added.error().message;
            break;
        }
        present.emplace_back(rx.hz, *mode);
        ++copied;
    }
    state.memory_list = init_and_load_memories();
    std::string text =
        std::to_string(copied) + (copied > 1 ? " canaux copiés" : " canal copié") + " dans « " + category + " »";
    if (duplicates > 0)
        text += ", " + std::to_string(duplicates) + (duplicates > 1 ? " doublons ignorés" : " doublon ignoré") +
                " (même fréquence et même mode)";
    if (other_modes > 0)
        text += ", " + std::to_string(other_modes) + " ignoré" + (other_modes > 1 ? "s" : "") +
                " (mode RTTY, CW-R ou RTTY-R que le panneau ne règle pas)";
    if (empty > 0)
        text += ", " + std::to_string(empty) + " vide" + (empty > 1 ? "s" : "") + " ignoré" + (empty > 1 ? "s" : "");
    // The counts stay in brackets after the error, e.g. "Erreur : <message> (2 canaux copiés dans
    // « X »)".
    if (failure) text = "Erreur : " + *failure + " (" + text + ")";
    say(state, std::move(text));
}

ChannelRecord channel_record_for(const MemoryRecord &memory, const ChannelSlot &now) {
    ChannelRecord record;
    record.rx.hz = memory.frequency;
    record.rx.mode = radio_mode(memory.mode);
    // A memory filter of 0 becomes FIL1 and 5 becomes FIL3.
    record.rx.filter = std::clamp<std::uint8_t>(memory.filter, 1, 3);
    record.rx.data = memory.is_data;
    // Tones and group are taken only from a held channel, so overwriting keeps its tone settings;
    // otherwise they keep ChannelRecord's defaults.
    if (now.known == ChannelKnown::Held) {
        record.rx.tone_tenths = now.record.rx.tone_tenths;
        record.rx.tsql_tenths = now.record.rx.tsql_tenths;
        record.select = now.record.select;
    }
    // Transmit copies receive, so a record built from a panel memory is never split.
    record.tx = record.rx;
    record.name = fit_channel_name(memory.name);
    return record;
}

void plan_memories_write(AppState &state, const std::vector<MemoryRecord> &memories, int first) {
    auto &m = memories_of(state);
    ChannelWritePlan plan;
    plan.origin = "Mémoires du panneau";
    // A first channel of 0 becomes 1; one above last_memory_channel becomes last_memory_channel.
    int channel = std::clamp(first, 1, static_cast<int>(last_memory_channel));
    for (const MemoryRecord &memory : memories) {
        // A memory outside the radio's range is left out without using a channel, so the channels
        // that are used stay consecutive.
        if (memory.frequency < kMinFrequency || memory.frequency > kMaxFrequency) {
            plan.left_out.push_back("« " + memory.name + " » : fréquence hors de la plage de la radio");
            continue;
        }
        // Once the channels run out, each remaining memory is left out with its own line.
        if (channel > last_memory_channel) {
            plan.left_out.push_back("« " + memory.name + " » : plus de canal après M99");
            continue;
        }
        const auto number = static_cast<std::uint8_t>(channel++);
        // The memory is kept in the write so refresh_plan can rebuild its record after later
        // reads.
        plan.writes.push_back({number, channel_record_for(memory, m.slots[number]), memory.name, memory});
    }
    m.plan = std::move(plan);
    // Each new plan needs its own confirmation before it replaces occupied channels.
    m.confirm_overwrite = false;
}

void plan_chosen_memories(AppState &state) {
    auto &m = memories_of(state);
    std::vector<MemoryRecord> chosen;
    // Kept in memory_list order, and only memories that are both in write_category and ticked in
    // write_ids; a ticked id from another category is ignored.
    for (const MemoryRecord &memory : state.memory_list)
        if (memory.category == m.write_category &&
            std::find(m.write_ids.begin(), m.write_ids.end(), memory.id) != m.write_ids.end())
            chosen.push_back(memory);
    if (chosen.empty()) {
        say(state, "Cochez au moins une mémoire du panneau à écrire dans la radio");
        return;
    }
    plan_memories_write(state, chosen, m.first_channel);
}

void discard_plan(AppState &state) {
    state.radio_memories.plan.reset();
    state.radio_memories.confirm_overwrite = false;
}

std::vector<std::uint8_t> plan_unknown_channels(const AppState &state) {
    std::vector<std::uint8_t> channels;
    if (!state.radio_memories.plan) return channels;
    for (const PlannedWrite &write : state.radio_memories.plan->writes)
        if (state.radio_memories.slots[write.channel].known == ChannelKnown::Unknown) channels.push_back(write.channel);
    return channels;
}

std::vector<std::uint8_t> plan_overwrites(const AppState &state) {
    std::vector<std::uint8_t> channels;
    if (!state.radio_memories.plan) return channels;
    for (const PlannedWrite &write : state.radio_memories.plan->writes) {
        const ChannelSlot &slot = state.radio_memories.slots[write.channel];
        // An unreadable channel counts as occupied: its content cannot be compared, so replacing
        // it needs confirmation.
        const bool holds = slot.known == ChannelKnown::Held || slot.known == ChannelKnown::Unreadable;
        if (holds && !changes_nothing(slot, write)) channels.push_back(write.channel);
    }
    return channels;
}

bool plan_ready(const AppState &state) {
    return state.radio_memories.plan && plan_unknown_channels(state).empty() &&
           (plan_overwrites(state).empty() || state.radio_memories.confirm_overwrite);
}

void carry_out_plan(AppState &state) {
    auto &m = memories_of(state);
    if (!m.plan) return;
    // Checks run in this order: busy, unread channels, missing confirmation, nothing to do, no
    // link. Only the nothing-to-do case and a real start discard the plan; after the others it
    // waits for the user.
    if (m.job) {
        say(state, std::string(kBusy));
        return;
    }
    if (const auto unknown = plan_unknown_channels(state); !unknown.empty()) {
        say(state, "Lisez d'abord les canaux concernés : " + channels_text(unknown.size()) + " pas encore lu" +
                       (unknown.size() > 1 ? "s" : ""));
        return;
    }
    if (const auto overwrites = plan_overwrites(state); !overwrites.empty() && !m.confirm_overwrite) {
        say(state, "Confirmez le remplacement : " + channels_text(overwrites.size()) + " occupé" +
                       (overwrites.size() > 1 ? "s" : "") + " serai" + (overwrites.size() > 1 ? "en" : "") +
                       "t remplacé" + (overwrites.size() > 1 ? "s" : ""));
        return;
    }
    std::vector<ChannelStep> steps;
    for (const PlannedWrite &write : m.plan->writes) {
        // Channels that already hold what is planned get no step at all.
        if (changes_nothing(m.slots[write.channel], write)) continue;
        // seen is the slot as it stood when the plan was carried out; the Check phase rereads the
        // channel and compares with it before writing.
        const ChannelSlot &seen = m.slots[write.channel];
        if (write.record)
            steps.push_back({ChannelStepKind::Write, write.channel, *write.record, seen});
        else
            steps.push_back({ChannelStepKind::Clear, write.channel, {}, seen});
    }
    if (steps.empty()) {
        discard_plan(state);
        say(state, "Rien à écrire : les canaux tiennent déjà ce qui est prévu");
        return;
    }
    // Tested after the no-op check, so a plan with nothing to write is discarded even offline,
    // while one with work is kept.
    if (!state.connected) {
        say(state, std::string(kNotConnected));
        return;
    }
    discard_plan(state);
    start_job(state, ChannelJobKind::Write, std::move(steps));
}

void clear_channels(AppState &state, const std::vector<std::uint8_t> &channels) {
    std::vector<ChannelStep> steps;
    for (const std::uint8_t channel : channels)
        if (is_channel_number(channel))
            steps.push_back({ChannelStepKind::Clear, channel, {}, state.radio_memories.slots[channel]});
    // Uses the Write job kind; end_job finds every step a Clear and reports a clearing. Each
    // step's seen is the slot now, so a channel changed on the radio before its turn is left
    // untouched.
    start_job(state, ChannelJobKind::Write, std::move(steps));
}

void begin_channel_edit(AppState &state, std::uint8_t channel) {
    if (!is_channel_number(channel)) return;
    const ChannelSlot &slot = state.radio_memories.slots[channel];
    ChannelForm form;
    form.channel = channel;
    // Any slot not Held, including an unknown or unreadable one, takes the VFO path below.
    if (slot.known == ChannelKnown::Held) {
        const ChannelRecord &r = slot.record;
        form.frequency_text = mhz_six_decimals(r.rx.hz);
        form.mode = r.rx.mode;
        form.filter = r.rx.filter;
        form.data = r.rx.data;
        form.split = r.split;
        form.tx_frequency_text = mhz_six_decimals(r.tx.hz);
        form.tx_mode = r.tx.mode;
        form.tx_filter = r.tx.filter;
        form.tx_data = r.tx.data;
        form.select = r.select;
        form.name = r.name;
        // kept carries the receive fields the form does not show, such as the tones, so
        // channel_form_record writes them back unchanged.
        form.kept = r.rx;
    } else {
        // An empty channel starts from what the VFO holds.
        form.frequency_text = mhz_six_decimals(state.frequency);
        form.mode = radio_mode(state.mode);
        form.filter = state.filter;
        form.data = state.is_data_mode;
        form.tx_frequency_text = form.frequency_text;
        form.tx_mode = form.mode;
        form.tx_filter = form.filter;
        form.tx_data = form.data;
    }
    state.radio_memories.form = std::move(form);
}

void cancel_channel_edit(AppState &state) { state.radio_memories.form.reset(); }

tl::expected<ChannelRecord, std::string> channel_form_record(const ChannelForm &form) {
    const auto in_range = [](std::optional<std::uint64_t> hz) {
        return hz && *hz >= kMinFrequency && *hz <= kMaxFrequency;
    };
    // A frequency text of "14,074" reads as 14074000 Hz; a value outside kMinFrequency to
    // kMaxFrequency, or an unreadable text, rejects the whole form.
    const auto hz = read_form_frequency(form.frequency_text);
    if (!in_range(hz))
        return tl::unexpected(std::string("Fréquence illisible ou hors de la plage de la radio (0,03 à 74,8 MHz)"));
    // On a scan-edge channel split is ignored and the group forced to 0; elsewhere the group is
    // capped at 3.
    const bool edge = is_scan_edge(form.channel);
    const bool split = form.split && !edge;
    ChannelRecord record;
    // Starting from kept preserves the tone fields of the channel being edited.
    record.rx = form.kept;
    record.rx.hz = *hz;
    record.rx.mode = form.mode;
    record.rx.filter = std::clamp<std::uint8_t>(form.filter, 1, 3);
    record.rx.data = form.data;
    record.tx = record.rx;
    if (split) {
        // The transmit text is parsed only when split applies, so a bad one is ignored on a
        // non-split or scan-edge channel.
        const auto tx_hz = read_form_frequency(form.tx_frequency_text);
        if (!in_range(tx_hz))
            return tl::unexpected(std::string("Fréquence d'émission illisible ou hors de la plage de la radio"));
        record.tx.hz = *tx_hz;
        record.tx.mode = form.tx_mode;
        record.tx.filter = std::clamp<std::uint8_t>(form.tx_filter, 1, 3);
        record.tx.data = form.tx_data;
    }
    record.split = split;
    record.select = edge ? 0 : std::min<std::uint8_t>(form.select, 3);
    record.name = fit_channel_name(form.name);
    return record;
}

void submit_channel_form(AppState &state) {
    auto &m = memories_of(state);
    if (!m.form) return;
    // Input errors are reported before the link and busy checks, so they show even offline, and
    // the form stays open with what was typed.
    const auto record = channel_form_record(*m.form);
    if (!record) {
        say(state, record.error());
        return;
    }
    if (m.job) {
        say(state, std::string(kBusy));
        return;
    }
    if (!state.connected) {
        say(state, std::string(kNotConnected));
        return;
    }
    const std::uint8_t channel = m.form->channel;
    // The slot must have been read so the Check phase has something to compare with; an unreadable
    // or empty slot is accepted.
    if (m.slots[channel].known == ChannelKnown::Unknown) {
        say(state, "Lisez d'abord " + channel_label(channel) + " : ce qu'il contient doit être vu avant l'écriture");
        return;
    }
    // The form closes only once every check has passed, just before the write starts.
    m.form.reset();
    start_job(state, ChannelJobKind::Write, {{ChannelStepKind::Write, channel, *record, m.slots[channel]}});
}

void export_radio_channels(AppState &state) {
    auto &m = memories_of(state);
    std::size_t unknown = 0;
    std::size_t held = 0;
    std::vector<std::string> unreadable;
    std::string text(channels_csv_header);
    text += '\n';
    // Every channel is walked before the checks: any unread one blocks the whole backup, while
    // unreadable ones are left out of the file and named in the message. Empty channels still get
    // a line.
    for (unsigned n = 1; n <= channel_count; ++n) {
        const auto channel = static_cast<std::uint8_t>(n);
        const ChannelSlot &slot = m.slots[channel];
        switch (slot.known) {
        case ChannelKnown::Unknown: ++unknown; break;
        case ChannelKnown::Unreadable: unreadable.push_back(channel_label(channel)); break;
        case ChannelKnown::Empty: text += channel_csv_line(channel, std::nullopt); break;
        case ChannelKnown::Held:
            ++held;
            text += channel_csv_line(channel, slot.record);
            break;
        }
    }
    if (unknown > 0) {
        say(state, "Sauvegarde impossible : lisez d'abord toute la radio (" + channels_text(unknown) + " non lu" +
                       (unknown > 1 ? "s)" : ")"));
        return;
    }
    // Nothing is written while a channel is unread; a failed write reports the file path and the
    // error's message.
    if (auto written = replace_file(m.csv_path, text); !written) {
        say(state,
            "Erreur : sauvegarde des canaux dans " + m.csv_path + " impossible (" + written.error().message + ")");
        return;
    }
    // held counts only Held slots, so empty channels written as lines are not in the number.
    std::string done = "Canaux de la radio sauvegardés dans " + m.csv_path + " (" + std::to_string(held) + " occupés)";
    if (!unreadable.empty()) {
        done += " ; non sauvegardés car illisibles :";
        for (const auto &label : unreadable)
            done += " " + label;
    }
    say(state, std::move(done));
}

// Only prepares a plan: nothing is sent until carry_out_plan, which still needs the channels read
// and any overwrite confirmed.
void import_radio_channels(AppState &state) {
    auto &m = memories_of(state);
    auto text = read_whole_file(m.csv_path);
    if (!text) {
        say(state, "Erreur : lecture de " + m.csv_path + " impossible (" + text.error().message + ")");
        return;
    }
    // The file must be valid UTF-8 before it is parsed.
    if (!is_valid_utf8(*text)) {
        say(state, "Erreur : " + m.csv_path + " n'est pas un texte UTF-8 valide");
        return;
    }
    ChannelCsvFile file = parse_channels_csv(*text);
    if (file.rows.empty()) {
        // With no usable row, the first parser problem explains why, or a fixed message when there
        // is none.
        say(state,
            "Restauration impossible : " +
                (file.problems.empty() ? std::string("le fichier ne contient aucun canal") : file.problems.front()));
        return;
    }
    ChannelWritePlan plan;
    plan.origin = "Fichier " + m.csv_path;
    // Rows are sorted by channel number so the writes run in ascending order.
    std::sort(file.rows.begin(), file.rows.end(), [](const auto &a, const auto &b) { return a.channel < b.channel; });
    for (ChannelCsvRow &row : file.rows)
        plan.writes.push_back({row.channel, std::move(row.record), "ligne de " + channel_label(row.channel), {}});
    plan.left_out = std::move(file.problems);
    m.plan = std::move(plan);
    m.confirm_overwrite = false;
    say(state, "Restauration prête à vérifier : " + channels_text(m.plan->writes.size()) + " dans " + m.csv_path +
                   (m.plan->left_out.empty() ? "" : " (lignes écartées : voir la liste)"));
}

// 0 and 1 take the singular ("0 canal", "1 canal"); 2 gives "2 canaux".
std::string channels_text(std::size_t count) { return std::to_string(count) + (count > 1 ? " canaux" : " canal"); }

// Same six-decimal form as the memory cards: 14074000 gives "14.074000".
std::string channel_mhz_text(std::uint64_t hz) { return mhz_six_decimals(hz); }

std::string channel_mode_text(const RadioSetting &setting) {
    // A setting with data on and filter 2 gives "<mode>-D FIL2"; without data the "-D" is left
    // out.
    return std::string(radio_mode_name(setting.mode)) + (setting.data ? "-D" : "") + " FIL" +
           std::to_string(setting.filter);
}

} // namespace korvane
