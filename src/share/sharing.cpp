#include "share/sharing.hpp"

#include <chrono>
#include <cstdio>
#include <string>

#include "radio/cw_keyer.hpp"
#include "radio/push_to_talk.hpp"
#include "radio/radio_control.hpp"
#include "radio/tuning.hpp"

namespace korvane {

namespace {

template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

void start_rig_server(AppState &state) {
    auto share = std::make_shared<RigShare>();
    auto [sender, receiver] = make_channel<ShareRequest>();
    share->requests = std::move(receiver);
    share->published = rig_snapshot(state);
    if (state.rig_server_port == 0) {
        share->error = "port 0 invalide";
    } else {
        RigServerOptions options;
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
    if (r.level == RigLevel::AfGain) {
        state.af_gain = r.value;
        send_command(state, cmd::SetAfGain{r.value});
    } else {
        state.rf_power = r.value;
        send_command(state, cmd::SetRfPower{r.value});
    }
    return rig_code::ok;
}

// The transmit VFO of split as the clients know it (see RigSnapshot::tx_vfo_b).
bool transmit_vfo_b(const AppState &state) {
    if (state.split_active && state.rig_share && state.rig_share->split_tx_vfo_b)
        return *state.rig_share->split_tx_vfo_b;
    return state.active_vfo == 0;
}

int set_mode(AppState &state, const rig::SetMode &r) {
    const std::uint8_t filter = r.filter.value_or(state.filter);
    const bool changes_filter = filter != state.filter;
    const bool changes_data = r.is_data != state.is_data_mode;
    if (r.mode != state.mode || (!changes_filter && !changes_data)) select_mode(state, r.mode);
    if (changes_filter) select_filter(state, filter);
    if (changes_data) toggle_data_mode(state);
    return rig_code::ok;
}

// Answers the key speed reads the radio has replied to since they asked; the link's end fails the others,
// and a read the server has given up on is forgotten.
void answer_key_speed_reads(AppState &state) {
    RigShare &share = *state.rig_share;
    std::erase_if(share.key_speed_reads, [&](const RigShare::PendingRead &read) {
        ShareResult result{read.client, read.sequence, rig_code::io_error, {}};
        if (state.key_speed_readings != read.readings) {
            result.code = rig_code::ok;
            result.value = std::to_string(key_speed_wpm(state.controls.key_speed));
        } else if (state.connected) {
            return Clock::now() - read.asked > std::chrono::seconds(10);
        }
        share.server->post_result(std::move(result));
        return true;
    });
}

} // namespace

RigSnapshot rig_snapshot(const AppState &s) {
    const bool vfo_b = s.active_vfo != 0;
    const bool tx_b = transmit_vfo_b(s);
    return RigSnapshot{s.frequency,
                       s.mode,
                       s.filter,
                       s.is_data_mode,
                       vfo_b,
                       s.split_active,
                       s.transmitting,
                       s.s_meter,
                       s.swr_meter,
                       s.alc_meter,
                       s.rf_power,
                       s.af_gain,
                       tx_b,
                       tx_b ? s.frequency_b : s.frequency_a,
                       tx_b ? s.mode_b : s.mode_a,
                       tx_b ? s.filter_b : s.filter_a,
                       tx_b ? s.is_data_mode_b : s.is_data_mode_a};
}

void set_rig_server_enabled(AppState &state, bool on) {
    state.rig_server_enabled = on;
    if (on) {
        if (!state.rig_share) start_rig_server(state);
    } else {
        stop_rig_server(state);
    }
}

void stop_rig_server(AppState &state) {
    if (!state.rig_share) return;
    auto share = std::move(state.rig_share);
    share->server.reset(); // joins the server's thread: no client can key after this
    if (share->keyed_by_client) ptt_release(state);
    if (share->sent_cw) (void)stop_cw_text(state);
}

std::optional<int> carry_out_rig_request(AppState &state, const RigRequest &request) {
    // Result codes are 0 or negative: a read answered later says so with a positive one.
    constexpr int answered_later = 1;
    const int code = std::visit(
        Overloaded{
            [&](const rig::SetFrequency &r) {
                set_frequency(state, static_cast<std::int64_t>(r.hz));
                return rig_code::ok;
            },
            [&](const rig::SetMode &r) { return set_mode(state, r); },
            [&](const rig::SelectVfo &r) {
                if (r.vfo_b != (state.active_vfo != 0)) select_vfo(state, r.vfo_b);
                return rig_code::ok;
            },
            [&](const rig::SetPtt &r) {
                if (r.on && state.tx_lock) return rig_code::rejected;
                if (r.on)
                    ptt_press(state);
                else
                    ptt_release(state);
                if (state.rig_share) state.rig_share->keyed_by_client = r.on;
                return rig_code::ok;
            },
            [&](const rig::SetSplit &r) {
                if (r.on != state.split_active) toggle_split(state);
                if (state.rig_share) state.rig_share->split_tx_vfo_b = r.on ? r.tx_vfo_b : std::nullopt;
                return rig_code::ok;
            },
            [&](const rig::SetLevel &r) { return set_level(state, r); },
            // On the VFO not selected without switching to it; a client that selected the
            // transmit VFO first sets it as the one in use.
            [&](const rig::SetSplitFrequency &r) {
                if (transmit_vfo_b(state) == (state.active_vfo != 0))
                    set_frequency(state, static_cast<std::int64_t>(r.hz));
                else
                    set_unselected_frequency(state, r.hz);
                return rig_code::ok;
            },
            [&](const rig::SetSplitMode &r) {
                if (transmit_vfo_b(state) == (state.active_vfo != 0))
                    return set_mode(state, rig::SetMode{r.mode, r.is_data, r.filter});
                const std::uint8_t filter = state.active_vfo != 0 ? state.filter_a : state.filter_b;
                set_unselected_mode(state, r.mode, r.is_data, r.filter.value_or(filter));
                return rig_code::ok;
            },
            [&](const rig::SendMorse &r) {
                if (!state.connected) return rig_code::io_error;
                // What the radio itself answers outside CW.
                if (!send_cw_text(state, r.text)) return rig_code::rejected;
                if (state.rig_share) state.rig_share->sent_cw = true;
                return rig_code::ok;
            },
            [&](const rig::StopMorse &) { return stop_cw_text(state) ? rig_code::ok : rig_code::io_error; },
            [&](const rig::SetKeySpeed &r) { return set_key_speed(state, r.wpm) ? rig_code::ok : rig_code::io_error; },
            [&](const rig::ReadKeySpeed &) { return read_key_speed(state) ? answered_later : rig_code::io_error; },
        },
        request);
    if (code == answered_later) return std::nullopt;
    return code;
}

void serve_rig_clients(AppState &state) {
    if (state.rig_server_enabled && !state.rig_share) start_rig_server(state);
    // Switched off other than by the checkbox (restored settings, for one).
    if (!state.rig_server_enabled && state.rig_share) stop_rig_server(state);
    if (!state.rig_share || !state.rig_share->server) return;
    bool carried_out = false;
    while (auto taken = state.rig_share->requests.try_receive()) {
        carried_out = true;
        if (!taken->request) {
            // Its client left or fell silent while keying.
            ptt_release(state);
            state.rig_share->keyed_by_client = false;
            continue;
        }
        const auto code = carry_out_rig_request(state, *taken->request);
        if (!code) {
            state.rig_share->key_speed_reads.push_back(
                {taken->client, taken->sequence, state.key_speed_readings, Clock::now()});
            continue;
        }
        // Published before the result, so the client's next read sees what it just set.
        publish_rig_snapshot(state);
        state.rig_share->server->post_result(ShareResult{taken->client, taken->sequence, *code, {}});
    }
    answer_key_speed_reads(state);
    if (carried_out) state.redraw->request();
    publish_rig_snapshot(state);
}

void publish_rig_snapshot(AppState &state) {
    if (!state.rig_share || !state.rig_share->server) return;
    if (!state.split_active) state.rig_share->split_tx_vfo_b.reset();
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
