#pragma once
// A panel connected over a pseudo-terminal to the virtual radio, sharing it on a free TCP port, with the
// test playing the frame cycle (pump) and Hamlib's rigctl or plain TCP clients as the other programs.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "link/link_harness.hpp"
#include "radio/connection.hpp"
#include "radio/reconnection.hpp"
#include "radio/reports.hpp"
#include "share/child_program.hpp"
#include "share/sharing.hpp"
#include "share/tcp_client.hpp"
#include "support/line_proxy.hpp"
#include "support/temp_dir.hpp"
#include "wiring/startup.hpp"

namespace korvane::testing {

inline constexpr const char *kRigctl = "/usr/bin/rigctl";

// A port nobody listens on right now.
inline std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline bool wire_has(const tools::VirtualRadio &radio, const Bytes &frame, std::size_t from = 0) {
    const auto frames = radio.received_since(from);
    return std::any_of(frames.begin(), frames.end(), [&](const tools::ReceivedFrame &f) { return f.bytes == frame; });
}

// The frames sent from `from` on that are not the link's own polling: what reached the radio as settings.
inline std::vector<std::string> sets_since(const tools::VirtualRadio &radio, std::size_t from) {
    const QueryFrames &q = query_frames();
    std::vector<Bytes> queries{q.s_meter, q.transmit_state};
    queries.insert(queries.end(), q.tx_meters.begin(), q.tx_meters.end());
    queries.insert(queries.end(), q.slow_cycle.begin(), q.slow_cycle.end());
    std::vector<std::string> sets;
    for (const auto &frame : radio.received_since(from))
        if (std::find(queries.begin(), queries.end(), frame.bytes) == queries.end())
            sets.push_back(to_hex(frame.bytes));
    return sets;
}

class SharedPanel : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!have_program(kRigctl)) GTEST_SKIP() << "rigctl missing: run scripts/install-deps.sh";
        radio_ = start_radio();
        ASSERT_TRUE(radio_);
        state_ = build_app_state();
        state_->port_name = radio_->port_path();
        if (line_delay_ > 0ms) {
            proxy_ = LineProxy::start(radio_->port_path(), line_delay_);
            ASSERT_TRUE(proxy_);
            state_->port_name = proxy_->path();
        }
        connect_radio(*state_);
        ASSERT_TRUE(state_->connected);
        state_->rig_server_port = free_port();
        set_rig_server_enabled(*state_, true);
        ASSERT_TRUE(state_->rig_share && state_->rig_share->server) << state_->status_message;
        // Let the panel's first push reach the radio: it ends with the scope's stream switched on.
        ASSERT_TRUE(wait_until(
            [&] {
                pump();
                return radio_->state().scope.output;
            },
            5s));
    }
    void TearDown() override {
        if (state_) {
            stop_rig_server(*state_);
            end_link_and_wait(*state_, 2000ms);
        }
    }
    // What the frame cycle does for the server each frame.
    void pump() {
        apply_reports(*state_);
        reconnection_step(*state_);
        serve_rig_clients(*state_);
        publish_rig_snapshot(*state_);
    }
    // Pumps until the condition holds or the time is up; true when it held.
    template <class Condition> bool pump_until(Condition condition, std::chrono::milliseconds limit = 5s) {
        return wait_until(
            [&] {
                pump();
                return condition();
            },
            limit);
    }
    // Sends a line and pumps until `lines` lines of answer have come back; empty when none came in time.
    std::string ask(TcpClient &client, const std::string &line, int lines = 1) {
        EXPECT_TRUE(client.send(line + "\n")) << line;
        std::optional<std::string> answer;
        EXPECT_TRUE(pump_until([&] { return (answer = client.read_lines(lines, 2ms)).has_value(); })) << line;
        return answer.value_or("");
    }
    ChildResult rigctl(std::vector<std::string> commands) {
        std::vector<std::string> args{kRigctl, "-m", "2", "-r", "127.0.0.1:" + std::to_string(state_->rig_server_port)};
        args.insert(args.end(), commands.begin(), commands.end());
        return run_program(args, [&] { pump(); });
    }

    TempWorkDir dir_;
    std::unique_ptr<tools::VirtualRadio> radio_;
    // When set before SetUp, the panel reaches the radio through a line whose answers come back this late.
    std::chrono::milliseconds line_delay_{0};
    std::unique_ptr<LineProxy> proxy_;
    std::unique_ptr<AppState> state_;
};

} // namespace korvane::testing
