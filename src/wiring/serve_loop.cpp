/*
 * Runs the panel without a window. A main loop repeats serve_step, retries the radio connection
 * and prints state changes, and sleeps in LoopRedraw::wait between steps. Any thread can wake it
 * through request or request_after. A detached thread waits for SIGINT or SIGTERM, sets
 * stop_requested and wakes the loop. After that the loop unkeys, stops both servers, puts back the
 * stored server settings and saves them.
 */
#include "wiring/serve_loop.hpp"

#include <csignal>
#include <iostream>
#include <pthread.h>
#include <thread>

#include "app/settings_catalogue.hpp"
#include "radio/broadcast_bands.hpp"
#include "radio/connection.hpp"
#include "radio/push_to_talk.hpp"
#include "radio/reconnection.hpp"
#include "radio/reports.hpp"
#include "radio/scope_control.hpp"
#include "recordings/audio_actions.hpp"
#include "remote/remote_access.hpp"
#include "share/sharing.hpp"
#include "stations/band_labels.hpp"
#include "wiring/remote_wiring.hpp"
#include "wiring/shutdown.hpp"
#include "wiring/startup.hpp"

namespace korvane {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Without a window nothing else is due more often: the minute's turn, the reconnection's checks.
constexpr auto kIdleWake = std::chrono::seconds(1);
// Minimum interval between two connection attempts while the radio is not connected.
constexpr auto kConnectRetry = std::chrono::seconds(5);

// Written by the signal thread and read by the main loop, so it must be atomic.
std::atomic<bool> stop_requested{false};

void say(const std::string &line) { std::cout << "korvane : " << line << '\n' << std::flush; }

} // namespace

void LoopRedraw::request() {
    {
        std::lock_guard lock(mutex_);
        pending_ = true;
    }
    // Notified after the lock is released, so the woken loop does not block on the mutex straight
    // away.
    woken_.notify_one();
}

void LoopRedraw::request_after(std::chrono::milliseconds delay) {
    const auto when = SteadyClock::now() + delay;
    {
        std::lock_guard lock(mutex_);
        // Only the earliest deadline is kept. Example: with a deadline 100 ms away,
        // request_after(500 ms) changes nothing, while request_after(50 ms) moves it earlier.
        if (deadline_ && *deadline_ <= when) return;
        deadline_ = when;
    }
    woken_.notify_one();
}

bool LoopRedraw::wait(SteadyClock::time_point limit) {
    std::unique_lock lock(mutex_);
    while (!pending_) {
        // Sleeps until the earlier of the pending deadline and `limit`.
        const auto until = deadline_ && *deadline_ < limit ? *deadline_ : limit;
        // A wake without a timeout (a notify or a spurious wake) loops back and checks pending_
        // again.
        if (woken_.wait_until(lock, until) == std::cv_status::timeout) {
            // A due deadline counts as a request and is cleared, so it fires only once.
            if (deadline_ && SteadyClock::now() >= *deadline_) {
                deadline_.reset();
                return true;
            }
            if (SteadyClock::now() >= limit) return false;
        }
    }
    // A request is consumed by the wait that sees it. A deadline still pending stays set.
    pending_ = false;
    return true;
}

void serve_step(AppState &state) {
    // Reports are applied first, so later steps work from the radio's latest values.
    if (state.report_receiver) apply_reports(state);
    // A sharing client's hold that outlasted the transmit time limit ends here, as in the window.
    transmit_limit_step(state);
    reconnection_step(state);
    take_scope_lines(state);
    follow_broadcast_band(state);
    follow_band(state, utc_now());
    serve_rig_clients(state);
    audio_step(state);
    serve_remote_clients(state);
    // Published last, so the shared snapshot includes every change made in this step.
    publish_rig_snapshot(state);
}

int run_serve(const CommandLine &command) {
    // A non-empty status means the command line was fully handled, or rejected, and the program
    // exits with that status.
    if (const auto status = settle_command_line(command, std::cout, std::cerr)) return *status;
    // Blocked before any thread starts, so every thread inherits the mask and one waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Once blocked, the signals are never delivered asynchronously. Only sigwait in the thread
    // below receives them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto redraw = std::make_shared<LoopRedraw>();
    // The detached thread holds its own reference to redraw, so it can still wake the loop at any
    // point.
    std::thread([signals, redraw] {
        int received = 0;
        if (sigwait(&signals, &received) == 0) {
            stop_requested.store(true);
            redraw->request();
        }
    }).detach();

    auto state = build_app_state(redraw);
    // Running without a window says nothing to the settings: the stored choices stay as they were.
    const bool rig_server_setting = state->rig_server_enabled;
    state->rig_server_enabled = true;
    state->remote.forced = true;
    say("sans fenêtre, données dans " + std::filesystem::current_path().string());

    // One step before printing, so the forced remote access has either started or recorded why it
    // could not.
    serve_step(*state);
    if (state->remote.running) {
        for (const std::string &address : state->remote.addresses)
            say("accès à distance : " + address);
        say("empreinte du certificat (SHA-256) : " + state->remote.fingerprint);
        if (const auto code = state->remote.running->server->setup_code())
            say("code d'installation (premier compte) : " + *code);
    } else {
        say("accès à distance impossible : " + state->remote.error);
    }
    if (state->rig_share && state->rig_share->server)
        say("partage rigctl : 127.0.0.1:" + std::to_string(state->rig_server_port));

    auto next_connect = SteadyClock::now();
    std::string last_status;
    bool said_connected = false;
    while (!stop_requested.load()) {
        const auto now = SteadyClock::now();
        // Attempts are spaced by kConnectRetry and skipped while radio_away holds.
        if (!state->connected && !radio_away(*state) && now >= next_connect) {
            next_connect = now + kConnectRetry;
            // A failure is printed only when it differs from the last line printed, so a radio
            // that stays unreachable is reported once, not every five seconds.
            if (const auto failure = connect_radio_or_fail(*state, true); failure && *failure != last_status) {
                last_status = *failure;
                say("radio : " + *failure);
            }
        }
        serve_step(*state);
        if (state->connected != said_connected) {
            said_connected = state->connected;
            say(said_connected ? "radio connectée sur " + state->port_name : "radio déconnectée");
        }
        if (state->status_message != last_status) {
            last_status = state->status_message;
            say(last_status);
        }
        // Sleeps at most a second; a request or due deadline wakes it earlier. The return value is
        // not needed, because every wake runs a full step.
        redraw->wait(SteadyClock::now() + kIdleWake);
    }

    say("arrêt : émission coupée, réglages enregistrés");
    // An unkey costs nothing; a transmitter left keyed by the end of the program would stay on the air.
    if (state->connected) ptt_unkey(*state);
    stop_remote_access(*state);
    stop_rig_server(*state);
    // Restored just before save_all_settings, so the file keeps the user's own choice.
    state->rig_server_enabled = rig_server_setting;
    state->remote.forced = false;
    save_all_settings(*state);
    return 0;
}

} // namespace korvane
