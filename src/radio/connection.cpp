#include "radio/connection.hpp"

#include <cerrno>
#include <iostream>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "comm/port_rules.hpp"
#include "radio/operator_controls.hpp"
#include "radio/port_scan.hpp"

#include "radio/scope_control.hpp"

namespace korvane {

namespace {

void report_open_failure(AppState &state, const std::string &error) {
    std::string line = std::string(open_error_prefix) + error;
    std::cerr << line << '\n' << std::flush;
    state.status_message = std::move(line);
}

// The panel's whole state, in the order the radio takes it: the operator's controls after the mode (the
// filter width is that of the mode's filter), the transmit state last.
std::vector<RadioCommand> initial_synchronisation(AppState &s) {
    std::vector<RadioCommand> commands{
        cmd::SelectVfo{s.active_vfo != 0},
        cmd::SetFrequency{s.frequency},
        cmd::SetMode{s.mode, s.filter},
        cmd::SetDataMode{s.is_data_mode},
        cmd::SetSplit{s.split_active},
        cmd::SetAfGain{s.af_gain},
        cmd::SetRfGain{s.rf_gain},
        cmd::SetSquelch{s.squelch},
        cmd::SetMicGain{s.mic_gain},
        cmd::SetRfPower{s.rf_power},
        cmd::SetCompLevel{s.comp_level},
        cmd::SetMonitorLevel{s.monitor_level},
        cmd::SetPreamp{s.preamp},
        cmd::SetAttenuator{s.attenuator},
        cmd::SetAgc{s.agc},
        cmd::SetTuner{s.tuner},
        cmd::SetNoiseBlanker{s.noise_blanker},
        cmd::SetNoiseReduction{s.noise_reduction},
        cmd::SetNoiseBlankerLevel{s.noise_blanker_level},
        cmd::SetNoiseReductionLevel{s.noise_reduction_level},
        cmd::SetUsbRxLevel{s.usb_rx_level},
        cmd::SetUsbTxLevel{s.usb_tx_level},
    };
    for (auto &command : operator_controls_synchronisation(s))
        commands.push_back(std::move(command));
    // The link never comes up keyed: nobody holds the transmitter on a new link, and the unkey goes ahead
    // of the burst (the transmit lane is taken first).
    commands.emplace_back(cmd::SetPtt{false, s.transmitter.restart()});
    return commands;
}

} // namespace

tl::expected<std::vector<DescribedPort>, std::string> attached_ports(const AppState &state) {
    return state.port_scanner ? state.port_scanner() : describe_serial_ports();
}

void refresh_ports(AppState &state) {
    if (auto ports = attached_ports(state)) state.port_list = port_entries(*ports);
}

LinkEnds renew_link_ends(AppState &state) {
    auto [command_sender, command_receiver] = make_command_queue();
    auto [report_sender, report_receiver] = make_channel<RadioReport>();
    auto [line_sender, line_receiver] = make_bounded_channel<ScopeLine>(scope_line_queue_capacity);
    state.command_sender = std::move(command_sender);
    state.report_receiver = std::move(report_receiver);
    state.scope_line_receiver = std::move(line_receiver);

    // Each worker gets a flag of its own: clearing a shared one here would revive a previous worker that
    // has not yet seen its stop, leaving two threads on the line.
    if (state.stop_flag) state.stop_flag->store(true);
    state.stop_flag = std::make_shared<std::atomic<bool>>(false);
    return LinkEnds{std::move(command_receiver), std::move(report_sender), std::move(line_sender), state.link_done};
}

tl::expected<SerialPort, std::string> open_link_port(AppState &state, const std::shared_ptr<LinkDone> &former_link) {
    // A program that opened the port without marking it exclusive would not stop us: two controllers
    // would then talk over each other on the CI-V line.
    if (const auto holder = port_holder(state.port_name))
        return tl::unexpected(open_failure_text(EBUSY, state.port_name, "", *holder, ""));
    auto port = SerialPort::open_exclusive(state.port_name, state.baud_rate);
    if (!port && port.error().error_number == EBUSY && former_link && !former_link->is_done()) {
        // Our own former worker still holds the line while it writes what was queued (the connect burst
        // alone takes over a second, 20 ms a command): a quick reconnect waits for it rather than blame
        // another program.
        if (former_link->wait_for(std::chrono::milliseconds(2000)))
            port = SerialPort::open_exclusive(state.port_name, state.baud_rate);
    }
    if (!port) {
        const auto &failure = port.error();
        const std::string holder = failure.error_number == EBUSY ? port_holder(state.port_name).value_or("") : "";
        return tl::unexpected(open_failure_text(failure.error_number, state.port_name, port_group(state.port_name),
                                                holder, failure.text));
    }
    return std::move(*port);
}

tl::expected<void, std::string> start_link_worker(AppState &state, SerialPort port, LinkEnds ends,
                                                  LinkOptions options) {
    auto done = std::make_shared<LinkDone>();
    try {
        std::thread(run_link, std::move(port), std::move(ends.commands), std::move(ends.reports), std::move(ends.lines),
                    state.redraw, state.stop_flag, done, options)
            .detach();
    } catch (const std::system_error &error) {
        return tl::unexpected(std::string(error.what()));
    }
    state.link_done = std::move(done);
    ++state.link_number;
    return {};
}

std::optional<std::string> connect_radio_or_fail(AppState &state, bool take_replacement) {
    LinkEnds ends = renew_link_ends(state);

    // The radio moved to another socket, or the stored name is another machine's: take the one IC-7300
    // attached, if there is exactly one.
    std::optional<std::string> notice;
    if (take_replacement && !port_present(state.port_name)) {
        if (auto ports = attached_ports(state)) {
            state.port_list = port_entries(*ports);
            if (const auto radio = replacement_port(false, *ports)) {
                notice = replacement_notice(state.port_name, *radio);
                state.port_name = radio->name;
            }
        }
    }

    auto port = open_link_port(state, ends.former);
    // The worker's channel ends go with `ends`; the stored ends lead nowhere until the next attempt.
    if (!port) return port.error();
    if (notice) state.status_message = std::move(*notice);

    // The panel's state is queued before the worker starts, so it goes out ahead of any query; the scope's
    // stream starts once the radio has taken everything else.
    state.space_keyed = false;
    state.space_timed_out = false;
    auto synchronisation = initial_synchronisation(state);
    if (state.scope.settings.enabled)
        for (auto &command : scope_start_commands(state.scope.settings))
            synchronisation.push_back(std::move(command));
    state.scope.stream_refused = false;
    for (auto &command : synchronisation)
        if (!state.command_sender->send(std::move(command))) break;

    // Silence then probes the radio rather than ending the link, when the panel reconnects by itself.
    const LinkOptions options{state.reconnect.enabled, std::nullopt, state.reconnect.timing.probe};
    if (auto started = start_link_worker(state, std::move(*port), std::move(ends), options); !started)
        return started.error();
    state.connected = true;
    state.show_comm_settings = false;
    return std::nullopt;
}

void connect_radio(AppState &state) {
    if (auto failure = connect_radio_or_fail(state, true)) report_open_failure(state, *failure);
}

void disconnect_radio(AppState &state) {
    // Unkeyed whatever the record believes: the worker writes it ahead of anything queued, and says it
    // again on its way out until the radio confirms. Every hold ends with the link.
    (void)state.transmitter.release_all();
    if (state.command_sender) (void)state.command_sender->send(cmd::SetPtt{false, state.transmitter.last_order()});
    state.space_keyed = false;
    if (state.stop_flag) state.stop_flag->store(true);
    state.connected = false;
    state.reconnect.away = RadioAway::Not; // the user's word (or the exit) ends the retries too
    state.command_sender.reset();
    state.report_receiver.reset();
    state.scope_line_receiver.reset();
}

bool end_link_and_wait(AppState &state, std::chrono::milliseconds limit) {
    disconnect_radio(state);
    if (!state.link_done) return true;
    return state.link_done->wait_for(limit);
}

} // namespace korvane
