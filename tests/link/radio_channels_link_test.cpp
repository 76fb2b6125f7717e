// The radio's own channels over the real link, against the virtual radio on a pseudo-terminal: a whole read
// completed and one cancelled halfway, a write read back where the radio stores something else, a record of
// the wrong length refused, and the space bar keying and unkeying in the middle of a whole read.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "database/database.hpp"
#include "link_harness.hpp"
#include "memories/band_registers.hpp"
#include "memories/radio_channels.hpp"
#include "radio/connection.hpp"
#include "radio/push_to_talk.hpp"
#include "radio/reports.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {
namespace {

// Tone off and the remaining fields fixed, so two settings differ only by frequency, mode and
// filter.
RadioSetting setting(std::uint64_t hz, RadioMode mode, std::uint8_t filter = 1) {
    return RadioSetting{hz, mode, filter, false, ToneType::Off, 885, 885};
}

// Picks the channel reads out of all traffic by size, address byte and the two bytes at indexes 4
// and 5. The scope stream's frames carry 0x27 at index 4, so they never match.
bool is_channel_request(const Bytes &frame) {
    return frame.size() >= 9 && frame[2] == kRadioAddress && frame[4] == 0x1A && frame[5] == 0x00;
}

// A panel connected to the virtual radio, which holds a few channels; the scope streams as it does by default.
class RadioChannelsLink : public ::testing::Test {
  protected:
    // Seeds four channels before connecting: one with two frequencies, one with an empty name, and
    // the scan_edge_p1 slot. It then waits until the connect's push has switched the scope's
    // stream on, so each test starts with the radio streaming.
    void start(tools::VirtualRadioOptions options = {}) {
        radio = start_radio(options);
        ASSERT_TRUE(radio);
        // A copy, edited here and handed back whole with set_state.
        auto held = radio->state();
        held.channels[1] = ChannelRecord{false, 1, setting(14'250'000, RadioMode::Usb),
                                         setting(14'250'000, RadioMode::Usb), "TEST CHAN1"};
        held.channels[2] = ChannelRecord{true, 0, setting(7'100'000, RadioMode::Lsb, 2),
                                         setting(7'200'000, RadioMode::Lsb, 2), "SPLIT"};
        held.channels[50] =
            ChannelRecord{false, 0, setting(5'000'000, RadioMode::Am, 3), setting(5'000'000, RadioMode::Am, 3), ""};
        held.channels[scan_edge_p1] =
            ChannelRecord{false, 0, setting(14'000'000, RadioMode::Cw), setting(14'000'000, RadioMode::Cw), ""};
        radio->set_state(held);
        state.memory_list = init_and_load_memories();
        state.port_name = radio->port_path();
        connect_radio(state);
        ASSERT_TRUE(state.connected);
        ASSERT_TRUE(wait_until([&] { return radio->state().scope.output; }, 10s));
    }
    void TearDown() override {
        // Ends the link only if the connect succeeded; a failed assertion in start can leave the
        // panel unconnected.
        if (state.connected) end_link_and_wait(state, 2000ms);
    }
    // The frame cycle's report step, until the condition holds or the time is up.
    template <class Condition> bool frames_until(Condition condition, std::chrono::milliseconds limit) {
        return wait_until(
            [&] {
                apply_reports(state);
                radio_memories_step(state);
                band_registers_step(state);
                return condition();
            },
            limit);
    }
    // The mark counts frames received of any kind; only channel reads are kept from those after
    // it.
    std::vector<Bytes> requests_since(std::size_t mark) const {
        std::vector<Bytes> out;
        for (const auto &r : radio->received_since(mark))
            if (is_channel_request(r.bytes)) out.push_back(r.bytes);
        return out;
    }

    // Declared first, so the folder exists for the whole life of radio and state: members are
    // built in order and destroyed in reverse.
    TempWorkDir dir;
    std::unique_ptr<tools::VirtualRadio> radio;
    AppState state;
};

TEST_F(RadioChannelsLink, AWholeReadShowsWhatTheRadioHoldsAndLeavesItInVfoMode) {
    start();
    const auto mark = radio->received().size();
    read_all_channels(state);
    ASSERT_TRUE(frames_until([&] { return !channel_job_running(state); }, 60s));
    const auto held = radio->state().channels;
    for (unsigned n = 1; n <= channel_count; ++n) {
        SCOPED_TRACE(n);
        const ChannelSlot &slot = state.radio_memories.slots[n];
        // Each slot, counted from 1, must end Held where the radio has a record and Empty
        // elsewhere; none may stay unknown.
        ASSERT_EQ(slot.known, held[n] ? ChannelKnown::Held : ChannelKnown::Empty);
        if (held[n]) {
            EXPECT_EQ(slot.record, *held[n]);
        }
    }
    EXPECT_TRUE(state.radio_memories.problems.empty());
    // One request a channel, in order; nothing that selects a channel or leaves VFO mode (08, 09, 0A, 0B).
    const auto requests = requests_since(mark);
    // Exactly one read per channel: a retry or a skipped channel would change the count.
    ASSERT_EQ(requests.size(), 101u);
    for (unsigned n = 1; n <= channel_count; ++n) {
        LinkMemory memory;
        // Request n-1 must be channel n's read, byte for byte as encode_command builds it.
        EXPECT_EQ(requests[n - 1], encode_command(cmd::ReadChannel{static_cast<std::uint8_t>(n)}, memory));
    }
    // The stream is asked for again once the last answer is in.
    ASSERT_TRUE(wait_until([&] { return radio->state().scope.output; }, 5s));
    const auto frames = radio->received_since(mark);
    for (const auto &r : frames)
        EXPECT_FALSE(r.bytes.size() > 4 && r.bytes[4] >= 0x08 && r.bytes[4] <= 0x0B) << to_hex(r.bytes);
    // The stream stopped before the first request and started again after the last.
    const Bytes stop{0xFE, 0xFE, 0x94, 0xE0, 0x27, 0x11, 0x00, 0xFD};
    const Bytes again{0xFE, 0xFE, 0x94, 0xE0, 0x27, 0x11, 0x01, 0xFD};
    // With last false the first match is kept; with last true each later match overwrites it. For
    // matches at 3 and 8, false gives 3 and true gives 8.
    const auto index_of = [&](const Bytes &frame, bool last) {
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (frames[i].bytes == frame && (last || !found)) found = i;
        return found;
    };
    const auto first_request =
        std::find_if(frames.begin(), frames.end(), [](const auto &r) { return is_channel_request(r.bytes); });
    const auto last_request =
        std::find_if(frames.rbegin(), frames.rend(), [](const auto &r) { return is_channel_request(r.bytes); });
    ASSERT_TRUE(index_of(stop, false));
    ASSERT_TRUE(index_of(again, true));
    // A reverse iterator's forward index is rend minus it minus one. With ten frames and the last
    // request at index 7, last_request is rbegin plus 2, and 10 - 2 - 1 gives 7.
    EXPECT_LT(*index_of(stop, false), static_cast<std::size_t>(first_request - frames.begin()));
    EXPECT_GT(*index_of(again, true), static_cast<std::size_t>(frames.rend() - last_request - 1));
}

TEST_F(RadioChannelsLink, ACancelledReadStopsAfterTheRequestOut) {
    start();
    const auto mark = radio->received().size();
    read_all_channels(state);
    ASSERT_TRUE(frames_until([&] { return channel_job_progress(state).first >= 50; }, 60s));
    cancel_channel_job(state);
    ASSERT_TRUE(frames_until([&] { return !channel_job_running(state); }, 10s));
    const auto done = requests_since(mark).size();
    // Up to two more reads may already be out when the cancel is seen, hence 50 to 52.
    EXPECT_GE(done, 50u);
    EXPECT_LE(done, 52u);
    EXPECT_EQ(state.radio_memories.slots[50].known, ChannelKnown::Held);
    // Channel done+1, the first one never asked for, stays unknown rather than being marked empty.
    EXPECT_EQ(state.radio_memories.slots[done + 1].known, ChannelKnown::Unknown);
    EXPECT_EQ(state.status_message, "Lecture annulée : " + std::to_string(done) + " canaux sur 101");
    // Nothing more goes out for it.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(requests_since(mark).size(), done);
    EXPECT_TRUE(wait_until([&] { return radio->state().scope.output; }, 5s));
}

TEST_F(RadioChannelsLink, AWriteTheRadioStoresOtherwiseIsReportedByChannel) {
    tools::VirtualRadioOptions options;
    options.capitalise_channel_names = true;
    start(options);
    // Channels 30 and 31 are read first, so their slots are known when the write is planned.
    read_channels(state, {30, 31});
    ASSERT_TRUE(frames_until([&] { return !channel_job_running(state); }, 10s));
    const std::vector<MemoryRecord> memories{{0, "X", "UPPER", 6'070'000, OperatingMode::Am, false, 2, 0},
                                             {0, "X", "Écoute Réveil", 9'420'000, OperatingMode::Am, false, 1, 0}};
    // The two memories go to channels 30 and 31. "UPPER" reads back as written, so only M31 is
    // reported, and the table then shows the capitalised name the radio holds.
    plan_memories_write(state, memories, 30);
    ASSERT_TRUE(plan_ready(state));
    carry_out_plan(state);
    ASSERT_TRUE(frames_until([&] { return !channel_job_running(state); }, 10s));
    ASSERT_TRUE(radio->state().channels[31]);
    EXPECT_EQ(radio->state().channels[31]->name, "ECOUTE REV");
    EXPECT_EQ(state.radio_memories.problems,
              std::vector<std::string>{"M31 : relu différent de ce qui a été écrit (nom « ECOUTE REV »)"});
    EXPECT_EQ(state.radio_memories.slots[31].record.name, "ECOUTE REV"); // the table shows what the radio holds
    // With a difference reported, the status must not say the job finished.
    EXPECT_EQ(state.status_message.find("terminée"), std::string::npos) << state.status_message;
}

TEST_F(RadioChannelsLink, ARecordTheRadioRefusesIsNeverDone) {
    start();
    // A select group the radio does not have: its answer is FA.
    ChannelRecord odd{false, 0, setting(7'000'000, RadioMode::Lsb), setting(7'000'000, RadioMode::Lsb), "ODD"};
    odd.select = 7;
    // The slot is marked empty by hand and the plan is built directly, so the radio's answer alone
    // decides the outcome.
    state.radio_memories.slots[40].known = ChannelKnown::Empty;
    state.radio_memories.plan = ChannelWritePlan{"test", {{40, odd, "odd", std::nullopt}}, {}};
    carry_out_plan(state);
    ASSERT_TRUE(frames_until([&] { return !channel_job_running(state); }, 10s));
    EXPECT_EQ(state.radio_memories.problems, std::vector<std::string>{"M40 : refusé par la radio"});
    EXPECT_FALSE(radio->state().channels[40]);
    // A refused write leaves the slot as it was before the attempt.
    EXPECT_EQ(state.radio_memories.slots[40].known, ChannelKnown::Empty);
}

TEST(VirtualRadioChannels, ARecordOneByteOffIsRefusedAndChangesNothing) {
    LinkMemory memory;
    const RadioSetting rx = setting(7'000'000, RadioMode::Lsb);
    const Bytes whole = encode_command(cmd::WriteChannel{60, ChannelRecord{false, 0, rx, rx, "X"}}, memory);
    Bytes long_frame = whole;
    // 0x20 goes in ahead of the last byte, so the frame keeps its ending but is one byte too long.
    // Erasing end()-2 drops the byte before the last, leaving it one byte short.
    long_frame.insert(long_frame.end() - 1, 0x20);
    Bytes short_frame = whole;
    short_frame.erase(short_frame.end() - 2);
    const Bytes refused{0xFE, 0xFE, 0xE0, 0x94, 0xFA, 0xFD};
    const Bytes taken{0xFE, 0xFE, 0xE0, 0x94, 0xFB, 0xFD};
    tools::RadioModel model;
    // Both wrong lengths are refused and leave channel 60 empty. The same record at its right
    // length is then taken, so the length alone made the difference.
    EXPECT_EQ(model.handle(long_frame, 0.0), std::vector<Bytes>{refused});
    EXPECT_EQ(model.handle(short_frame, 0.0), std::vector<Bytes>{refused});
    EXPECT_FALSE(model.state.channels[60]);
    EXPECT_EQ(model.handle(whole, 0.0), std::vector<Bytes>{taken});
    EXPECT_TRUE(model.state.channels[60]);
}

TEST_F(RadioChannelsLink, TheSpaceBarKeysAndUnkeysInTheMiddleOfAWholeRead) {
    start();
    const auto mark = radio->received().size();
    read_all_channels(state);
    ASSERT_TRUE(frames_until([&] { return channel_job_progress(state).first >= 30; }, 60s));
    // The mark sits just before the press; frames from here up to the key frame show what went out
    // in between.
    const auto pressed = radio->received().size();
    ptt_press(state);
    ASSERT_TRUE(wait_until([&] { return radio->state().transmitting; }, 5s));
    // The transmitter's command went ahead of the channels still to read: one request at most was already out.
    std::size_t requests_before_key = 0;
    for (const auto &r : radio->received_since(pressed)) {
        if (r.bytes == Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD}) break;
        // A bool adds 0 or 1, counting the channel reads sent ahead of the key frame.
        requests_before_key += is_channel_request(r.bytes);
    }
    // At most one read, already sent when the press came, precedes the key: the key frame goes
    // ahead of the reads still waiting.
    EXPECT_LE(requests_before_key, 1u);
    ASSERT_TRUE(frames_until([&] { return channel_job_progress(state).first >= 60; }, 60s));
    const auto released = radio->received().size();
    ptt_unkey(state);
    ASSERT_TRUE(wait_until([&] { return !radio->state().transmitting; }, 5s));
    std::size_t requests_before_unkey = 0;
    for (const auto &r : radio->received_since(released)) {
        if (r.bytes == Bytes{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x00, 0xFD}) break;
        requests_before_unkey += is_channel_request(r.bytes);
    }
    EXPECT_LE(requests_before_unkey, 1u);
    // The read went on and ended whole.
    ASSERT_TRUE(frames_until([&] { return !channel_job_running(state); }, 60s));
    // The whole read still counts 101 requests, so keying and unkeying neither lost nor repeated a
    // channel.
    EXPECT_EQ(requests_since(mark).size(), 101u);
    EXPECT_TRUE(state.radio_memories.problems.empty());
    EXPECT_EQ(state.radio_memories.slots[scan_edge_p1].known, ChannelKnown::Held);
}

TEST_F(RadioChannelsLink, BandRegistersAreReadAndRecalledWithoutTouchingThem) {
    start();
    read_band_registers(state, 5);
    ASSERT_TRUE(frames_until(
        [&] {
            const auto &r = state.radio_memories.registers[5];
            return std::all_of(r.begin(), r.end(), [](const auto &s) { return s.known == ChannelKnown::Held; });
        },
        10s));
    // A copy: the radio hands out its state by value.
    const auto expected = radio->state().band_registers[5];
    // The three entries of register 5, indexed from 0.
    for (std::size_t slot = 0; slot < 3; ++slot)
        EXPECT_EQ(state.radio_memories.registers[5][slot].setting, expected[slot]);
    // The slot argument counts from 1, so slot 3 recalls expected[2].
    ASSERT_TRUE(recall_band_register(state, 5, 3));
    ASSERT_TRUE(wait_until([&] { return radio->state().active().frequency == expected[2].hz; }, 5s));
    EXPECT_TRUE(wait_until([&] { return radio->state().active().data; }, 5s));
    // Reading and recalling sent nothing that changed the radio's registers, which still hold
    // their defaults.
    EXPECT_EQ(radio->state().band_registers, tools::RadioState::default_band_registers());
}

} // namespace
} // namespace korvane::testing
