// The sharing server as the transmitter needs it, over real TCP clients and the virtual radio on a
// pseudo-terminal: the operator's keying first whatever clients send, requests answered once carried out
// and never carried out late, keying and CW that do not outlive whoever started them.

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "app/settings_catalogue.hpp"
#include "radio/push_to_talk.hpp"
#include "radio/tuning.hpp"
#include "share/shared_panel.hpp"
#include "support/stderr_capture.hpp"
#include "wiring/shutdown.hpp"

namespace korvane::testing {
namespace {

const std::string kKey = "FE FE 94 E0 1C 00 01 FD";
const std::string kUnkey = "FE FE 94 E0 1C 00 00 FD";
const std::string kStopCw = "FE FE 94 E0 17 FF FD";

std::vector<std::string> frames_since(const tools::VirtualRadio &radio, std::size_t from) {
    std::vector<std::string> frames;
    for (const auto &frame : radio.received_since(from))
        frames.push_back(to_hex(frame.bytes));
    return frames;
}

std::string frequency_frame(std::uint64_t hz) { return to_hex(build_frame(0x05, std::nullopt, encode_frequency(hz))); }

bool is_cw_text(const std::string &frame) { return frame.starts_with("FE FE 94 E0 17 ") && frame != kStopCw; }

// A program mirroring its tuning as fast as it can: F lines alternating two values, written without
// reading anything for `flood`, then every answer read. Runs on a thread of its own.
struct Flood {
    std::uint64_t lines = 0;   // whole lines written
    std::uint64_t last_hz = 0; // the value of the last one
    std::uint64_t answered = 0;
    bool all_taken = true; // every answer was RPRT 0
    bool finished = false; // every line was answered in time

    void run(std::uint16_t port, std::chrono::milliseconds flood) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) return;
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        constexpr std::array<std::uint64_t, 2> values{7'074'000, 7'076'000};
        std::string pending;
        const auto flood_end = SteadyClock::now() + flood;
        // Generous: the end of the flood is bounded by the answers coming back, which this waits for.
        const auto give_up = flood_end + 60s;
        std::string in;
        while (SteadyClock::now() < give_up) {
            const bool flooding = SteadyClock::now() < flood_end;
            if (flooding && pending.empty()) {
                last_hz = values[lines % 2];
                pending = "F " + std::to_string(last_hz) + "\n";
                ++lines;
            }
            if (!flooding && pending.empty() && answered == lines) {
                finished = true;
                break;
            }
            pollfd waiting{fd, static_cast<short>((pending.empty() ? 0 : POLLOUT) | (flooding ? 0 : POLLIN)), 0};
            if (::poll(&waiting, 1, 10) <= 0) continue;
            if ((waiting.revents & POLLOUT) != 0) {
                const ssize_t sent = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
                if (sent > 0) pending.erase(0, static_cast<std::size_t>(sent));
                if (sent < 0 && errno != EAGAIN) break;
            }
            if ((waiting.revents & POLLIN) != 0) {
                char chunk[65536];
                const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
                if (count <= 0) break;
                in.append(chunk, static_cast<std::size_t>(count));
                std::size_t start = 0;
                for (std::size_t end; (end = in.find('\n', start)) != std::string::npos; start = end + 1) {
                    all_taken = all_taken && in.compare(start, end - start, "RPRT 0") == 0;
                    ++answered;
                }
                in.erase(0, start);
            }
        }
        ::close(fd);
    }
};

TEST_F(SharedPanel, AFloodOfSetsNeitherHoldsBackTheOperatorsTransmitterNorLeavesABacklog) {
    const std::size_t mark = radio_->received().size();
    Flood flood;
    std::atomic<bool> flood_done{false};
    std::thread client([&] {
        flood.run(state_->rig_server_port, 5s);
        flood_done = true;
    });

    // The UI thread: the frame cycle's work for the link and the server, and the operator's space bar
    // pressed and released in the middle of the flood.
    const auto start = SteadyClock::now();
    std::optional<std::size_t> pressed_at;
    std::optional<std::size_t> released_at;
    std::size_t deepest = 0;
    while (!flood_done) {
        pump();
        deepest = std::max(deepest, state_->command_sender->depth());
        const auto elapsed = SteadyClock::now() - start;
        if (!pressed_at && elapsed >= 1500ms) {
            pressed_at = radio_->received().size();
            space_bar_step(*state_, SpaceBar{{KeyEdge::Press}, true}, false, true);
        }
        if (pressed_at && !released_at && elapsed >= 2500ms) {
            released_at = radio_->received().size();
            space_bar_step(*state_, SpaceBar{{KeyEdge::Release}, false}, false, true);
        }
        std::this_thread::sleep_for(1ms);
    }
    client.join();
    ASSERT_TRUE(pressed_at && released_at);

    // Every line answered, each as taken by the radio; far fewer frequencies on the wire than lines.
    EXPECT_TRUE(flood.finished) << flood.answered << " of " << flood.lines << " answered";
    EXPECT_EQ(flood.answered, flood.lines);
    EXPECT_TRUE(flood.all_taken);
    EXPECT_GT(flood.lines, 1000u);

    // The radio ends on the client's last value, and nothing of the flood follows it.
    const std::string last = frequency_frame(flood.last_hz);
    EXPECT_TRUE(pump_until([&] { return radio_->state().vfo[0].frequency == flood.last_hz; }));
    const auto frames = frames_since(*radio_, mark);
    const auto last_set = std::find_if(frames.rbegin(), frames.rend(),
                                       [](const std::string &f) { return f.starts_with("FE FE 94 E0 05 "); });
    ASSERT_NE(last_set, frames.rend());
    EXPECT_EQ(*last_set, last);
    EXPECT_LT(std::count_if(frames.begin(), frames.end(),
                            [](const std::string &f) { return f.starts_with("FE FE 94 E0 05 "); }),
              static_cast<long>(flood.lines));

    // The press reached the radio after the space bar went down, the release after it came up, in order.
    const auto key = std::find(frames.begin() + static_cast<std::ptrdiff_t>(*pressed_at - mark), frames.end(), kKey);
    ASSERT_NE(key, frames.end());
    const auto unkey =
        std::find(frames.begin() + static_cast<std::ptrdiff_t>(*released_at - mark), frames.end(), kUnkey);
    ASSERT_NE(unkey, frames.end());
    EXPECT_LT(key, unkey);
    EXPECT_FALSE(radio_->state().transmitting);
    EXPECT_FALSE(state_->transmitter.commanded());

    // What waited for the link stayed within a few commands, whatever the client's rate.
    EXPECT_LE(deepest, 4u);
}

// How CW text can lose its sender: the client goes, the operator disconnects, or closes the panel.
enum class CwEnding { ClientLeaves, Disconnect, Exit };

TEST_F(SharedPanel, CwTextStopsWithItsSenderTheLinkAndThePanel) {
    std::string text;
    while (text.size() < 200)
        text += "CQ TEST DE F4ABC ";
    text.resize(200);
    for (const CwEnding ending : {CwEnding::ClientLeaves, CwEnding::Disconnect, CwEnding::Exit}) {
        SCOPED_TRACE(static_cast<int>(ending));
        if (!state_->connected) {
            connect_radio(*state_);
            ASSERT_TRUE(state_->connected);
            ASSERT_TRUE(pump_until([&] { return radio_->state().scope.output; }));
        }
        TcpClient client(state_->rig_server_port);
        ASSERT_EQ(ask(client, "M CW 500"), "RPRT 0\n");
        const std::size_t mark = radio_->received().size();
        const int stops = radio_->state().cw_stops;
        ASSERT_TRUE(client.send("b " + text + "\n"));
        const auto text_on_wire = [&] {
            const auto frames = frames_since(*radio_, mark);
            return std::any_of(frames.begin(), frames.end(), is_cw_text);
        };
        switch (ending) {
        case CwEnding::ClientLeaves: client.close(); break;
        case CwEnding::Disconnect:
            ASSERT_TRUE(pump_until(text_on_wire));
            disconnect_radio(*state_);
            break;
        case CwEnding::Exit:
            ASSERT_TRUE(pump_until(text_on_wire));
            save_all_settings(*state_);
            break;
        }
        ASSERT_TRUE(pump_until([&] { return radio_->state().cw_stops > stops; }));
        // The link's end is over once its worker has closed the port.
        if (ending != CwEnding::ClientLeaves) {
            ASSERT_TRUE(state_->link_done && state_->link_done->wait_for(2s));
        }
        const auto frames = frames_since(*radio_, mark);
        const auto stop = std::find(frames.rbegin(), frames.rend(), kStopCw);
        ASSERT_NE(stop, frames.rend());
        EXPECT_TRUE(std::none_of(frames.rbegin(), stop, is_cw_text)) << "CW text after the stop";
        EXPECT_TRUE(std::any_of(stop, frames.rend(), is_cw_text));
    }
}

TEST_F(SharedPanel, ARequestTimedOutWhileTheUiStalledIsNeverCarriedOut) {
    RigServerOptions quick;
    quick.request_limit = 100ms;
    set_rig_server_enabled(*state_, false);
    set_rig_server_enabled(*state_, true, quick);
    const std::size_t mark = radio_->received().size();
    TcpClient client(state_->rig_server_port);
    ASSERT_TRUE(client.send("T 1\n"));
    // The UI is stalled: nothing is pumped until the server has given up.
    EXPECT_EQ(client.read_lines(1), "RPRT -5\n");
    // It resumes: the request is still in its queue, and is dropped. A set asked after it is answered once
    // the radio took it; a key press would have gone ahead of it.
    EXPECT_EQ(ask(client, "F 7000000"), "RPRT 0\n");
    EXPECT_EQ(ask(client, "t"), "0\n");
    EXPECT_FALSE(state_->transmitter.commanded());
    const auto frames = frames_since(*radio_, mark);
    EXPECT_EQ(std::count(frames.begin(), frames.end(), kKey), 0);
    EXPECT_FALSE(radio_->state().transmitting);
}

TEST_F(SharedPanel, SplitSetsTheVfoTheRadioTransmitsOnAfterTheOperatorChangedVfo) {
    TcpClient wsjtx(state_->rig_server_port);
    ASSERT_EQ(ask(wsjtx, "S 1 VFOB"), "RPRT 0\n"); // VFO A in use: the radio transmits on B
    // The operator then makes VFO B the one in use: the radio now transmits on A.
    select_vfo(*state_, true);
    ASSERT_TRUE(pump_until([&] { return radio_->state().vfo_b; }));
    EXPECT_EQ(ask(wsjtx, "s", 2), "1\nVFOA\n");
    const std::size_t mark = radio_->received().size();
    EXPECT_EQ(ask(wsjtx, "I 14075000"), "RPRT 0\n");
    // Answered once the radio took it: on the VFO not in use, without switching to it.
    EXPECT_EQ(sets_since(*radio_, mark), std::vector<std::string>{"FE FE 94 E0 25 01 00 50 07 14 00 FD"});
    const auto radio = radio_->state();
    EXPECT_TRUE(radio.vfo_b);
    EXPECT_EQ(radio.vfo[0].frequency, 14'075'000u);
    EXPECT_EQ(radio.vfo[1].frequency, 14'074'000u);
    EXPECT_EQ(ask(wsjtx, "i"), "14075000\n");
    EXPECT_EQ(state_->frequency_a, 14'075'000u);
    EXPECT_EQ(state_->frequency, 14'074'000u); // the receive frequency shown stays
}

TEST_F(SharedPanel, TwoClientsKeyOneGoesAndTheOtherStaysKeyedUntilItReleases) {
    RigServerOptions quick;
    quick.keyed_silence = 1s;
    set_rig_server_enabled(*state_, false);
    set_rig_server_enabled(*state_, true, quick);
    for (const bool leaves : {true, false}) {
        SCOPED_TRACE(leaves ? "leaves" : "falls silent");
        auto first = std::make_unique<TcpClient>(state_->rig_server_port);
        TcpClient second(state_->rig_server_port);
        ASSERT_EQ(ask(*first, "T 1"), "RPRT 0\n");
        ASSERT_EQ(ask(second, "T 1"), "RPRT 0\n");
        ASSERT_TRUE(pump_until([&] { return radio_->state().transmitting; }));
        const std::size_t mark = radio_->received().size();
        if (leaves) {
            first.reset();
            ASSERT_TRUE(pump_until([&] { return state_->rig_share->server->client_count() == 1u; }));
            pump(); // the leave is carried out
        } else {
            // The first says nothing past the limit; the second keeps talking until the server has let the
            // first's keying go.
            StderrCapture errors;
            const auto said_silent = [&] { return errors.text().find("silencieux en émission") != std::string::npos; };
            const auto give_up = SteadyClock::now() + 10s;
            while (!said_silent() && SteadyClock::now() < give_up)
                ASSERT_EQ(ask(second, "t"), "1\n");
            ASSERT_TRUE(said_silent());
            pump(); // the silence is carried out
        }
        EXPECT_TRUE(state_->transmitter.commanded());
        EXPECT_EQ(ask(second, "t"), "1\n");
        ASSERT_EQ(ask(second, "T 0"), "RPRT 0\n");
        // The second's release is the only one: the first's going did not unkey.
        const auto frames = frames_since(*radio_, mark);
        EXPECT_EQ(std::count(frames.begin(), frames.end(), kUnkey), 1);
        EXPECT_FALSE(radio_->state().transmitting);
    }
}

TEST_F(SharedPanel, RigctlSetsCwAndSendsTextInOneSession) {
    const std::size_t mark = radio_->received().size();
    const auto run = rigctl({"M", "CW", "0", "b", "CQ"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(wait_until([&] { return radio_->state().keyed_text == "CQ"; }, 3s));
    const auto sets = sets_since(*radio_, mark);
    const auto mode = std::find(sets.begin(), sets.end(), "FE FE 94 E0 06 03 02 FD");
    const auto cw = std::find(sets.begin(), sets.end(), "FE FE 94 E0 17 43 51 FD");
    EXPECT_NE(mode, sets.end());
    EXPECT_NE(cw, sets.end());
    EXPECT_LT(mode, cw);
}

TEST_F(SharedPanel, KeyingWhileNotConnectedFailsAndNothingKeysAtTheNextConnect) {
    ASSERT_TRUE(end_link_and_wait(*state_, 2000ms));
    const std::size_t mark = radio_->received().size();
    TcpClient client(state_->rig_server_port);
    EXPECT_EQ(ask(client, "T 1"), "RPRT -6\n");
    EXPECT_EQ(ask(client, "b CQ"), "RPRT -6\n");
    EXPECT_EQ(ask(client, "\\stop_morse"), "RPRT -6\n");
    EXPECT_FALSE(state_->transmitter.commanded());
    EXPECT_EQ(ask(client, "F 7074000"), "RPRT 0\n"); // kept for the next connect
    // The panel's own transmit button lights offline, and is not replayed either.
    ptt_toggle(*state_);
    EXPECT_TRUE(state_->transmitter.commanded());

    connect_radio(*state_);
    ASSERT_TRUE(state_->connected);
    EXPECT_FALSE(state_->transmitter.commanded());
    ASSERT_TRUE(pump_until([&] { return radio_->state().scope.output; }));
    const auto frames = frames_since(*radio_, mark);
    EXPECT_EQ(std::count(frames.begin(), frames.end(), kKey), 0);
    EXPECT_NE(std::find(frames.begin(), frames.end(), kUnkey), frames.end());
    EXPECT_NE(std::find(frames.begin(), frames.end(), frequency_frame(7'074'000)), frames.end());
    EXPECT_FALSE(radio_->state().transmitting);
}

} // namespace
} // namespace korvane::testing
