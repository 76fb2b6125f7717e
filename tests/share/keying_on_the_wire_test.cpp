// Keying over a real line whose answers come back 12 ms late (a USB adapter and a busy radio), with real
// sharing clients: the ways a stale answer, a lost FB, a refused key or a leaving client used to leave the
// radio keyed, or cut another's transmission.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings_catalogue.hpp"
#include "radio/cw_keyer.hpp"
#include "radio/push_to_talk.hpp"
#include "share/shared_panel.hpp"
#include "wiring/shutdown.hpp"

namespace korvane::testing {
namespace {

const Bytes kKeyFrame = build_frame(0x1C, 0x00, std::vector<std::uint8_t>{0x01});
const std::string kStopCw = "FE FE 94 E0 17 FF FD";

class LateLine : public SharedPanel {
  protected:
    LateLine() { line_delay_ = 12ms; }

    bool radio_keyed() const { return radio_->state().transmitting; }
    // Pumps until the radio has let go; false when it is still keyed at the limit.
    bool radio_unkeys() {
        return pump_until([&] { return !radio_keyed(); }, 3s);
    }
};

// A client keys, and the panel closes at once: a poll written before the key and answered after it says
// "not transmitting"; whatever the panel believed, the exit unkeys.
TEST_F(LateLine, ExitRightAfterAClientsKeyLeavesTheRadioUnkeyed) {
    TcpClient client(state_->rig_server_port);
    ASSERT_EQ(ask(client, "T 1"), "RPRT 0\n");
    ASSERT_TRUE(radio_keyed());
    save_all_settings(*state_);
    ASSERT_TRUE(state_->link_done && state_->link_done->wait_for(2s));
    EXPECT_TRUE(wait_until([&] { return !radio_keyed(); }, 2s));
}

TEST_F(LateLine, AKeyWhoseAnswerWasLostKeepsItsHoldUntilTheClientLeaves) {
    auto client = std::make_unique<TcpClient>(state_->rig_server_port);
    proxy_->lose_answer_to(kKeyFrame);
    // The radio keyed, but its FB never came: the client hears of a time-out.
    EXPECT_EQ(ask(*client, "T 1"), "RPRT -5\n");
    EXPECT_EQ(proxy_->lost(), 1);
    ASSERT_TRUE(radio_keyed());
    EXPECT_TRUE(state_->transmitter.commanded());
    client.reset();
    EXPECT_TRUE(radio_unkeys());
    EXPECT_FALSE(state_->transmitter.commanded());
}

TEST_F(LateLine, ARefusedKeyLeavesNoHoldBehind) {
    TcpClient first(state_->rig_server_port);
    auto second = std::make_unique<TcpClient>(state_->rig_server_port);
    auto radio = radio_->state();
    radio.tx_inhibit = true;
    radio_->set_state(radio);
    EXPECT_EQ(ask(first, "T 1"), "RPRT -9\n");
    EXPECT_FALSE(state_->transmitter.commanded());
    radio.tx_inhibit = false;
    radio_->set_state(radio);
    ASSERT_EQ(ask(*second, "T 1"), "RPRT 0\n");
    ASSERT_TRUE(radio_keyed());
    second.reset(); // its keying ends with it: nobody else holds the transmitter
    EXPECT_TRUE(radio_unkeys());
}

// One client's T 0 ends its own keying only; the radio stays keyed for the other.
TEST_F(LateLine, AClientsReleaseLeavesAnotherClientKeyed) {
    TcpClient wsjtx(state_->rig_server_port);
    TcpClient logger(state_->rig_server_port);
    ASSERT_EQ(ask(wsjtx, "T 1"), "RPRT 0\n");
    ASSERT_EQ(ask(logger, "T 1"), "RPRT 0\n");
    ASSERT_EQ(ask(logger, "T 0"), "RPRT 0\n");
    // Long enough for an unkey, had one been sent, to reach the radio.
    ASSERT_EQ(ask(wsjtx, "t"), "1\n");
    EXPECT_TRUE(radio_keyed());
    ASSERT_EQ(ask(wsjtx, "T 0"), "RPRT 0\n");
    EXPECT_TRUE(radio_unkeys());
}

// Keyed, then released and keyed again in one write, then gone: the last key is the client's own, and its
// going ends it, whatever a poll answered across the release said.
TEST_F(LateLine, AClientKeyingAgainAcrossAStaleAnswerThenLeavingUnkeys) {
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        auto client = std::make_unique<TcpClient>(state_->rig_server_port);
        ASSERT_EQ(ask(*client, "T 1"), "RPRT 0\n");
        ASSERT_EQ(ask(*client, "T 0\nT 1", 2), "RPRT 0\nRPRT 0\n");
        ASSERT_TRUE(radio_keyed());
        client.reset();
        ASSERT_TRUE(radio_unkeys());
        ASSERT_TRUE(pump_until([&] { return state_->rig_share->server->client_count() == 0u; }));
    }
}

// A client that sent CW long ago is no longer a CW sender: its going does not stop the operator's text.
TEST_F(LateLine, AnOldCwClientLeavingLeavesTheOperatorsCwAlone) {
    auto client = std::make_unique<TcpClient>(state_->rig_server_port);
    ASSERT_EQ(ask(*client, "M CW 500"), "RPRT 0\n");
    ASSERT_EQ(ask(*client, "L KEYSPD 48"), "RPRT 0\n");
    ASSERT_EQ(ask(*client, "b E"), "RPRT 0\n");
    // Its one dit is long sent: the owner no longer counts it as sending.
    ASSERT_TRUE(pump_until([&] { return !state_->transmitter.cw_sending(Clock::now()); }, 5s));
    state_->cw.text = "CQ CQ CQ DE F4ABC";
    ASSERT_TRUE(send_cw_line(*state_));
    ASSERT_TRUE(pump_until([&] { return radio_->state().keyed_text.find("F4ABC") != std::string::npos; }));
    const std::size_t mark = radio_->received().size();
    client.reset();
    ASSERT_TRUE(pump_until([&] { return state_->rig_share->server->client_count() == 0u; }));
    pump();
    // A read after the leave has been carried out: whatever it sent is on the wire before the answer.
    TcpClient reader(state_->rig_server_port);
    ASSERT_EQ(ask(reader, "F 7030000"), "RPRT 0\n");
    const auto frames = radio_->received_since(mark);
    EXPECT_TRUE(std::none_of(frames.begin(), frames.end(), [](const auto &f) { return to_hex(f.bytes) == kStopCw; }));
}

// Lines sent in one write are each read against what the line before them left: the AGC time constant
// after a switch to AM is taken from AM's table.
TEST_F(LateLine, PipelinedSetsAreReadAgainstTheStateTheLineBeforeLeft) {
    TcpClient client(state_->rig_server_port);
    ASSERT_EQ(ask(client, "M USB 0"), "RPRT 0\n");
    ASSERT_EQ(ask(client, "M AM 0\nL AGC_TIME 0.3", 2), "RPRT 0\nRPRT 0\n");
    EXPECT_EQ(ask(client, "l AGC_TIME"), "0.300000\n");
}

// A client that writes and never reads holds a bounded amount of the server's memory.
TEST_F(LateLine, AClientThatNeverReadsIsNotReadEither) {
    TcpClient greedy(state_->rig_server_port);
    std::string flood;
    while (flood.size() < 64 * 1024)
        flood += "1\n"; // \dump_caps: about 1.3 kB of answer per line
    ASSERT_TRUE(greedy.send(flood));
    // Whatever it has sent is taken in as far as the limit allows; then it is left unread.
    const auto taken = [&] { return state_->rig_share->server->lines_taken(); };
    ASSERT_TRUE(pump_until([&] { return taken() > 0; }));
    std::uint64_t last = 0;
    ASSERT_TRUE(pump_until([&] {
        const auto now = taken();
        const bool settled = now == last && state_->rig_share->server->held_bytes() > 0;
        last = now;
        return settled;
    }));
    EXPECT_LT(taken(), 32'768u) << "every line was taken in";
    EXPECT_LE(state_->rig_share->server->held_bytes(), 3u * 64 * 1024);
    // Another client is served meanwhile.
    TcpClient other(state_->rig_server_port);
    EXPECT_EQ(ask(other, "F 7040000"), "RPRT 0\n");
}

} // namespace
} // namespace korvane::testing
