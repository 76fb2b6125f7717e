// libFuzzer target for the CI-V receive path: arbitrary byte streams through next_frame, then, as the
// link worker dispatches them, the scope's stream to its reassembler and everything else to decode_reply
// and to the record of what awaits an answer; read in chunks as the worker reads the port. Invariants are
// checked with abort().
//
// Input layout: byte 0 sets the read size (1..256), byte 1 how many times the rest is sent (1..8), so that
// short inputs can still push the receive buffer past its limit; the rest is the stream.

#include "comm/awaited_answers.hpp"
#include "comm/civ_codec.hpp"
#include "comm/scope_stream.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

using namespace korvane;

void check(bool condition) {
    if (!condition) std::abort();
}

bool has_preamble_pair(const Bytes &buffer) {
    for (std::size_t i = 0; i + 1 < buffer.size(); ++i)
        if (buffer[i] == kPreamble && buffer[i + 1] == kPreamble) return true;
    return false;
}

void check_frame(const Bytes &frame) {
    check(frame.size() >= 3);
    check(frame[0] == kPreamble && frame[1] == kPreamble);
    check(frame.back() == kEndOfFrame);
    // The frame ends at the first end-of-frame byte after its start.
    check(std::count(frame.begin(), frame.end(), kEndOfFrame) == 1);
}

void check_reply(const Bytes &frame, LinkMemory &memory) {
    const LinkMemory before = memory;
    const auto decoded = decode_reply(frame, memory);
    const bool from_radio = frame.size() > 5 && (frame[2] == kControllerAddress || frame[2] == kBroadcastAddress) &&
                            frame[3] == kRadioAddress;
    check(decoded.accepted == from_radio);
    check(decoded.accepted || !decoded.report);

    // Only a transmit-state reply may change what the worker remembers, and only to what it reports.
    check(memory.last_filter == before.last_filter && memory.data_mode == before.data_mode);
    const auto *transmitting = decoded.report ? std::get_if<report::Transmitting>(&*decoded.report) : nullptr;
    if (transmitting)
        check(memory.tx_active == transmitting->on);
    else
        check(memory.tx_active == before.tx_active);

    if (!decoded.report) return;
    const auto &reply = *decoded.report;
    if (const auto *f = std::get_if<report::Frequency>(&reply)) check(f->hz >= kMinFrequency && f->hz <= kMaxFrequency);
    if (const auto *m = std::get_if<report::Mode>(&reply))
        check(mode_from_code(static_cast<std::uint8_t>(m->mode)).has_value());
    if (const auto *meter = std::get_if<report::Meter>(&reply)) check(meter->sub == frame[5]);
    check(!std::holds_alternative<report::LinkLost>(reply));
}

// A line is only ever whole: edges that place its points, points on the scale, nothing left of an earlier
// waveform when out of range; and the assembler counts every line it gives.
void check_line(const ScopeLine &line, const ScopeAssembler &assembler, std::uint64_t &lines) {
    ++lines;
    check(assembler.lines_completed() == lines);
    check(line.high_hz > line.low_hz);
    check(static_cast<std::uint8_t>(line.mode) <= static_cast<std::uint8_t>(ScopeMode::ScrollFixed));
    for (const auto point : line.points)
        check(point <= scope_point_max && (!line.out_of_range || point == 0));
}

// What the worker does with one frame: the stream to the reassembler, the rest decoded and, when it came
// from the radio, matched with what awaits an answer.
void dispatch(const Bytes &frame, LinkMemory &memory, ScopeAssembler &assembler, std::uint64_t &lines,
              AwaitedAnswers &awaited, AwaitedAnswers::Clock::time_point now) {
    if (is_scope_data(frame)) {
        check(frame[3] == kRadioAddress && frame[4] == 0x27 && frame[5] == 0x00);
        const auto before = assembler.lines_completed();
        if (const auto line = assembler.take(frame))
            check_line(*line, assembler, lines);
        else
            check(assembler.lines_completed() == before);
        return;
    }
    // Nothing else ever completes a line.
    const auto before = assembler.lines_completed();
    check(!assembler.take(frame) && assembler.lines_completed() == before);
    const bool accepted = decode_reply(frame, memory).accepted;
    const auto waiting = awaited.size();
    const auto answer = accepted ? awaited.answered(frame, now) : std::nullopt;
    check(awaited.size() <= waiting);
    if (answer) check(answer->tag <= 2);
}

// After the worker has drained the buffer, what stays is bounded and holds no complete frame: either a
// start still waiting for its end, or what trimming a start past the limit left (its second FE first), which
// the next read clears unless it brings a start.
void check_drained(const Bytes &buffer) {
    check(buffer.size() <= kMaxPendingBytes);
    if (buffer.size() < 2) return;
    const auto start =
        has_preamble_pair(buffer) ? std::search_n(buffer.begin(), buffer.end(), 2, kPreamble) : buffer.begin();
    check(*start == kPreamble);
    check(std::find(start, buffer.end(), kEndOfFrame) == buffer.end());
}

void check_round_trips(std::span<const std::uint8_t> stream) {
    std::uint64_t raw = 0;
    std::memcpy(&raw, stream.data(), std::min(stream.size(), sizeof raw));

    // Any frequency: the field carries its last ten digits.
    const auto field = encode_frequency(raw);
    check(decode_frequency(field) == raw % 10'000'000'000u);

    // In range: the radio's reply, to us or to everyone, reads back as the same frequency.
    const std::uint64_t hz = kMinFrequency + raw % (kMaxFrequency - kMinFrequency + 1);
    const auto in_range = encode_frequency(hz);
    for (const std::uint8_t destination : {kControllerAddress, kBroadcastAddress}) {
        Bytes frame{kPreamble, kPreamble, destination, kRadioAddress, 0x03};
        frame.insert(frame.end(), in_range.begin(), in_range.end());
        frame.push_back(kEndOfFrame);
        LinkMemory memory;
        const auto decoded = decode_reply(frame, memory);
        check(decoded.accepted && decoded.report == RadioReport{report::Frequency{hz}});
    }

    // Our own frequency command carries the same field, and is not taken as a reply when echoed.
    LinkMemory memory;
    const auto command = encode_command(cmd::SetFrequency{hz}, memory);
    check(std::equal(in_range.begin(), in_range.end(), command.begin() + 5));
    check(!decode_reply(command, memory).accepted);

    const auto level = static_cast<std::uint8_t>(raw);
    check(decode_level(encode_level(level)) == level);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t read_size = 1u + data[0];
    const int repeats = 1 + data[1] % 8;
    const std::span<const std::uint8_t> stream(data + 2, size - 2);

    Bytes buffer;
    LinkMemory memory;
    ScopeAssembler assembler;
    std::uint64_t lines = 0;
    AwaitedAnswers awaited;
    const auto now = AwaitedAnswers::Clock::now();
    LinkMemory sent_memory;
    const Bytes setting = encode_command(cmd::SetScopeOutput{true}, sent_memory);
    for (int round = 0; round < repeats; ++round) {
        for (std::size_t offset = 0; offset < stream.size(); offset += read_size) {
            // Between reads the worker writes: a query and a setting whose refusal it would report.
            awaited.sent(query_frames().s_meter, AwaitedAnswers::Expect::Data, 0, now);
            awaited.sent(setting, AwaitedAnswers::Expect::Acknowledgement, 1, now);
            check(awaited.size() <= AwaitedAnswers::capacity);
            const auto chunk = stream.subspan(offset, std::min(read_size, stream.size() - offset));
            buffer.insert(buffer.end(), chunk.begin(), chunk.end());
            while (const auto frame = next_frame(buffer)) {
                check_frame(*frame);
                check_reply(*frame, memory);
                dispatch(*frame, memory, assembler, lines, awaited, now);
            }
            check_drained(buffer);
        }
    }
    check(assembler.lines_completed() == lines);
    check_round_trips(stream);
    return 0;
}
