#include "share/sharing.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "memories/radio_channels.hpp"
#include "radio/cw_keyer.hpp"
#include "radio/operator_controls.hpp"
#include "radio/power.hpp"
#include "radio/push_to_talk.hpp"
#include "radio/radio_control.hpp"
#include "radio/tuning.hpp"

namespace korvane {

namespace {

template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

void start_rig_server(AppState &state, const RigServerOptions &tuning) {
    auto share = std::make_shared<RigShare>();
    auto [sender, receiver] = make_channel<ShareRequest>();
    share->requests = std::move(receiver);
    share->published = rig_snapshot(state);
    if (state.rig_server_port == 0) {
        share->error = "port 0 invalide";
    } else {
        RigServerOptions options = tuning;
        options.port = state.rig_server_port;
        auto server = RigServer::start(options, share->published, std::move(sender), state.redraw);
        if (server)
            share->server = std::move(*server);
        else
            share->error = server.error();
    }
    if (!share->error.empty()) {
        state.status_message = "Erreur du serveur rigctl: " + share->error;
        std::fprintf(stderr, "Serveur rigctl : %s\n", share->error.c_str());
    }
    state.rig_share = std::move(share);
}

int set_level(AppState &state, const rig::SetLevel &r) {
    mark_local_change(state);
    switch (r.level) {
    case RigLevel::AfGain:
        state.af_gain = r.value;
        send_command(state, cmd::SetAfGain{r.value});
        break;
    case RigLevel::RfPower:
        state.rf_power = r.value;
        send_command(state, cmd::SetRfPower{r.value});
        break;
    case RigLevel::CompLevel:
        state.comp_level = r.value;
        send_command(state, cmd::SetCompLevel{r.value});
        break;
    case RigLevel::MonitorGain:
        state.monitor_level = r.value;
        send_command(state, cmd::SetMonitorLevel{r.value});
        break;
    case RigLevel::NoiseReduction:
        state.noise_reduction_level = r.value;
        send_command(state, cmd::SetNoiseReductionLevel{r.value});
        break;
    case RigLevel::NoiseBlanker:
        state.noise_blanker_level = r.value;
        send_command(state, cmd::SetNoiseBlankerLevel{r.value});
        break;
    }
    return rig_code::ok;
}

int set_switch(AppState &state, const rig::SetSwitch &r) {
    mark_local_change(state);
    if (r.which == RigSwitch::NoiseBlanker) {
        state.noise_blanker = r.on;
        send_command(state, cmd::SetNoiseBlanker{r.on});
    } else {
        state.noise_reduction = r.on;
        send_command(state, cmd::SetNoiseReduction{r.on});
    }
    return rig_code::ok;
}

// The VFO the radio transmits on, as the record knows it: the one not selected while split is on.
bool transmit_vfo_b(const AppState &state) {
    return state.split_active ? state.active_vfo == 0 : state.active_vfo != 0;
}

// Sent whole, whatever the record holds: it may be stale.
int set_mode(AppState &state, const rig::SetMode &r) {
    send_mode(state, r.mode, r.filter.value_or(state.filter), r.is_data);
    return rig_code::ok;
}

// As "Allumer" and "Éteindre" (without the confirmation: the client asked). Switching off a radio the panel
// already knows off or silent is done; one it is not linked to cannot be reached.
int set_powerstat(AppState &state, bool on) {
    if (on) return power_on(state) ? rig_code::ok : rig_code::io_error;
    if (power_off(state)) return rig_code::ok;
    const RadioAway away = state.reconnect.away;
    return away == RadioAway::Silent || away == RadioAway::SwitchedOff ? rig_code::ok : rig_code::io_error;
}

// A client holds the transmitter as one holder among others: its T 0 ends its own hold only, and the radio
// is unkeyed when nobody else holds it. TX LOCK only changes how the space bar keys: it refuses no client.
int set_ptt(AppState &state, const rig::SetPtt &r, std::uint64_t client) {
    // Nothing is kept for the next connect: that would key the radio at a moment nobody chose.
    if (!state.connected) return rig_code::io_error;
    if (r.on)
        hold_transmitter(state, client_holder(client));
    else
        release_transmitter(state, client_holder(client));
    return rig_code::ok;
}

int code_of(report::CommandOutcome outcome) {
    switch (outcome) {
    case report::CommandOutcome::Taken: return rig_code::ok;
    case report::CommandOutcome::Refused: return rig_code::rejected;
    case report::CommandOutcome::Lost: return rig_code::timeout;
    case report::CommandOutcome::NotWritten: return rig_code::io_error;
    case report::CommandOutcome::Dropped: return rig_code::ok; // CW text a stop made void: stopped as asked
    }
    return rig_code::io_error;
}

ShareResult result_of(const AppState &state, const RigShare::Waiting &w) {
    ShareResult result{w.client, w.sequence, w.code, {}};
    // The read's value reached the record before the news that it was done.
    if (w.code == rig_code::ok && w.reads_key_speed)
        result.value = std::to_string(key_speed_wpm(state.controls.key_speed));
    return result;
}

// set_mem, its channel read: an empty channel is refused as the radio refuses it; a held one goes on the VFO
// with the panel's own commands, under the request's ticket. True when commands went out.
bool recall_read_channel(AppState &state, RigShare::Waiting &w) {
    const std::uint8_t channel = std::exchange(w.recalls_channel, 0);
    if (state.radio_memories.slots[channel].known != ChannelKnown::Held) {
        w.code = rig_code::rejected;
        return false;
    }
    state.command_ticket = w.ticket;
    state.ticket_commands = 0;
    state.ticket_unqueued = false;
    tune_to_channel(state, channel);
    state.command_ticket = 0;
    if (state.ticket_unqueued) w.code = rig_code::io_error;
    w.commands_left = state.ticket_unqueued ? 0 : state.ticket_commands;
    return w.commands_left > 0;
}

// Answers the requests whose commands the link has all answered, and fails those whose link has ended.
void answer_carried_out(AppState &state) {
    RigShare &share = *state.rig_share;
    for (const auto &[ticket, outcome] : state.command_outcomes) {
        for (auto &w : share.waiting) {
            if (w.ticket != ticket || w.commands_left == 0) continue;
            --w.commands_left;
            if (w.code == rig_code::ok) w.code = code_of(outcome);
            if (w.keys) rig_key_outcome(state, w.client, outcome);
        }
    }
    state.command_outcomes.clear();
    bool published = false;
    std::erase_if(share.waiting, [&](RigShare::Waiting &w) {
        if (w.link != state.link_number || !state.connected) {
            w.code = rig_code::io_error;
        } else if (w.commands_left > 0) {
            return false;
        } else if (w.recalls_channel != 0 && w.code == rig_code::ok && recall_read_channel(state, w)) {
            return false; // the VFO's commands are out: answered once the radio has taken them
        }
        // Published before the result, so the client's next read sees what it just set.
        if (!published) publish_rig_snapshot(state);
        published = true;
        share.server->post_result(result_of(state, w));
        return true;
    });
}

void carry_out(AppState &state, const ShareRequest &taken) {
    RigShare &share = *state.rig_share;
    state.command_ticket = ++state.last_ticket;
    state.ticket_commands = 0;
    state.ticket_unqueued = false;
    const int code = carry_out_rig_request(state, *taken.request, taken.client);
    const CommandTicket ticket = std::exchange(state.command_ticket, 0);
    const bool reads_key_speed = std::holds_alternative<rig::ReadKeySpeed>(*taken.request);
    const auto *ptt = std::get_if<rig::SetPtt>(&*taken.request);
    const bool keys = ptt != nullptr && ptt->on;
    if (code == rig_code::ok && state.ticket_unqueued) {
        // The link had ended: the key never left.
        if (keys) transmitter_refused(state, client_holder(taken.client));
        share.waiting.push_back(
            {ticket, taken.client, taken.sequence, 0, rig_code::io_error, false, state.link_number, false});
    } else if (code == rig_code::ok && state.ticket_commands > 0) {
        // Answered once the radio has taken what it was sent.
        const auto *recall = std::get_if<rig::RecallChannel>(&*taken.request);
        share.waiting.push_back({ticket, taken.client, taken.sequence, state.ticket_commands, rig_code::ok,
                                 reads_key_speed, state.link_number, keys,
                                 recall != nullptr ? recall->channel : std::uint8_t{0}});
    } else {
        // Refused by the panel, or a change of the record alone (offline, or already so).
        publish_rig_snapshot(state);
        share.server->post_result(ShareResult{taken.client, taken.sequence, code, {}});
    }
}

} // namespace

RigSnapshot rig_snapshot(const AppState &s) {
    const bool vfo_b = s.active_vfo != 0;
    const bool tx_b = transmit_vfo_b(s);
    RigSnapshot snapshot;
    snapshot.frequency = s.frequency;
    snapshot.mode = s.mode;
    snapshot.filter = s.filter;
    snapshot.is_data_mode = s.is_data_mode;
    snapshot.vfo_b = vfo_b;
    snapshot.split_active = s.split_active;
    snapshot.transmitting = shows_transmitting(s);
    snapshot.s_meter = s.s_meter;
    snapshot.swr_meter = s.swr_meter;
    snapshot.alc_meter = s.alc_meter;
    snapshot.rf_power = s.rf_power;
    snapshot.af_gain = s.af_gain;
    snapshot.tx_vfo_b = tx_b;
    snapshot.tx_frequency = tx_b ? s.frequency_b : s.frequency_a;
    snapshot.tx_mode = tx_b ? s.mode_b : s.mode_a;
    snapshot.tx_filter = tx_b ? s.filter_b : s.filter_a;
    snapshot.tx_is_data_mode = tx_b ? s.is_data_mode_b : s.is_data_mode_a;
    snapshot.powered = radio_powered(s);
    for (const Control c : all_controls())
        snapshot.controls[control_index(c)] = control_value(s, c);
    snapshot.noise_blanker = s.noise_blanker;
    snapshot.noise_reduction = s.noise_reduction;
    snapshot.noise_blanker_level = s.noise_blanker_level;
    snapshot.noise_reduction_level = s.noise_reduction_level;
    snapshot.comp_level = s.comp_level;
    snapshot.monitor_level = s.monitor_level;
    snapshot.memory_channel = s.radio_memories.current_channel;
    return snapshot;
}

void set_rig_server_enabled(AppState &state, bool on, const RigServerOptions &tuning) {
    state.rig_server_enabled = on;
    if (on) {
        if (!state.rig_share) start_rig_server(state, tuning);
    } else {
        stop_rig_server(state);
    }
}

void stop_rig_server(AppState &state) {
    if (!state.rig_share) return;
    auto share = std::move(state.rig_share);
    share->server.reset(); // joins the server's thread: no client can key after this
    const bool clients_cw = state.transmitter.cw_sending_by(HolderKind::Client, Clock::now());
    carry_transmit_order(state, state.transmitter.release_kind(HolderKind::Client));
    if (clients_cw) (void)stop_cw_text(state);
}

void rig_key_outcome(AppState &state, std::uint64_t client, report::CommandOutcome outcome) {
    // A key the radio refused, or that never left, keyed nothing: its hold ends. One that went unanswered
    // may have keyed: its hold stays until the client lets go, leaves or falls silent.
    if (outcome == report::CommandOutcome::Refused || outcome == report::CommandOutcome::NotWritten)
        transmitter_refused(state, client_holder(client));
}

void rig_client_left(AppState &state, std::uint64_t client) {
    release_transmitter(state, client_holder(client));
    // 17 FF stops what the radio keys, whoever sent it: only for a client whose text may still be keyed.
    if (state.transmitter.cw_may_be_sending(client_holder(client), Clock::now())) (void)stop_cw_text(state);
}

int carry_out_rig_request(AppState &state, const RigRequest &request, std::uint64_t client) {
    return std::visit(
        Overloaded{
            // A client's set is sent even when the record holds the value: the record may be stale.
            [&](const rig::SetFrequency &r) {
                send_frequency(state, r.hz);
                return rig_code::ok;
            },
            [&](const rig::SetMode &r) { return set_mode(state, r); },
            [&](const rig::SelectVfo &r) {
                select_vfo(state, r.vfo_b);
                return rig_code::ok;
            },
            [&](const rig::SetPtt &r) { return set_ptt(state, r, client); },
            // The IC-7300 transmits on the VFO not in use while split is on, whatever VFO the client named.
            [&](const rig::SetSplit &r) {
                set_split(state, r.on);
                return rig_code::ok;
            },
            [&](const rig::SetLevel &r) { return set_level(state, r); },
            // On the transmit VFO: the one not in use, set without switching to it, while split is on.
            [&](const rig::SetSplitFrequency &r) {
                if (state.split_active)
                    set_unselected_frequency(state, r.hz);
                else
                    send_frequency(state, r.hz);
                return rig_code::ok;
            },
            [&](const rig::SetSplitMode &r) {
                if (!state.split_active) return set_mode(state, rig::SetMode{r.mode, r.is_data, r.filter});
                const std::uint8_t filter = state.active_vfo != 0 ? state.filter_a : state.filter_b;
                set_unselected_mode(state, r.mode, r.is_data, r.filter.value_or(filter));
                return rig_code::ok;
            },
            [&](const rig::SendMorse &r) {
                if (!state.connected) return rig_code::io_error;
                // What the radio itself answers outside CW.
                if (!send_cw_text(state, r.text, client_holder(client))) return rig_code::rejected;
                return rig_code::ok;
            },
            [&](const rig::StopMorse &) { return stop_cw_text(state) ? rig_code::ok : rig_code::io_error; },
            [&](const rig::SetKeySpeed &r) { return set_key_speed(state, r.wpm) ? rig_code::ok : rig_code::io_error; },
            [&](const rig::ReadKeySpeed &) { return read_key_speed(state) ? rig_code::ok : rig_code::io_error; },
            [&](const rig::SetPowerstat &r) { return set_powerstat(state, r.on); },
            // Refused in a mode the radio refuses it in, as the radio itself would.
            [&](const rig::SetControl &r) {
                return set_control(state, r.control, r.value) ? rig_code::ok : rig_code::rejected;
            },
            [&](const rig::SetSwitch &r) { return set_switch(state, r); },
            // The channel is read first; the frame step puts it on the VFO once the radio has answered.
            [&](const rig::RecallChannel &r) {
                if (!state.connected) return rig_code::io_error;
                send_command(state, cmd::ReadChannel{r.channel});
                return rig_code::ok;
            },
        },
        request);
}

void serve_rig_clients(AppState &state) {
    if (state.rig_server_enabled && !state.rig_share) start_rig_server(state, {});
    // Switched off other than by the checkbox (restored settings, for one).
    if (!state.rig_server_enabled && state.rig_share) stop_rig_server(state);
    if (!state.rig_share || !state.rig_share->server) {
        state.command_outcomes.clear();
        return;
    }
    bool carried_out = false;
    while (auto taken = state.rig_share->requests.try_receive()) {
        carried_out = true;
        switch (taken->event) {
        case ShareEvent::ClientLeft: rig_client_left(state, taken->client); break;
        case ShareEvent::ClientSilent: release_transmitter(state, client_holder(taken->client)); break;
        case ShareEvent::Request:
            // A request the server has already answered as timed out is never carried out.
            if (taken->request && (!taken->claim || taken->claim->take())) carry_out(state, *taken);
            break;
        }
    }
    answer_carried_out(state);
    if (carried_out) state.redraw->request();
    publish_rig_snapshot(state);
}

void publish_rig_snapshot(AppState &state) {
    if (!state.rig_share || !state.rig_share->server) return;
    const RigSnapshot now = rig_snapshot(state);
    if (now == state.rig_share->published) return;
    state.rig_share->published = now;
    state.rig_share->server->publish(now);
}

std::string rig_server_status(const AppState &state) {
    if (!state.rig_share) return "Serveur arrêté";
    if (!state.rig_share->server) return "Erreur: " + state.rig_share->error;
    const std::size_t clients = state.rig_share->server->client_count();
    return "En écoute sur 127.0.0.1:" + std::to_string(state.rig_share->server->port()) + " (" +
           std::to_string(clients) + (clients > 1 ? " clients)" : " client)");
}

} // namespace korvane
