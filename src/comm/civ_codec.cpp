/*
 * Turns radio commands into CI-V frames and turns the radio's frames back into reports.
 * `encode_command` hands each command to `Encoder`, which builds its bytes through `build_frame`
 * and a few small helpers. Incoming bytes are cut into frames by `next_frame`, checked for their
 * addresses by `decode_reply`, and then sent to a decoder by their command byte. `LinkMemory` is
 * the state that both directions share. `SetMode` stores the filter that `SetDataMode` later
 * sends, `SetDataMode` stores the data flag that a short mode reply lacks, and the PTT reply
 * stores whether the radio is transmitting. `query_frames` builds the fixed polling frames once.
 */
#include "comm/civ_codec.hpp"

#include <algorithm>
#include <utility>

namespace korvane {

// Any value outside the five listed enumerators falls back to "USB".
std::string_view mode_name(OperatingMode mode) {
    switch (mode) {
    case OperatingMode::Lsb: return "LSB";
    case OperatingMode::Usb: return "USB";
    case OperatingMode::Am: return "AM";
    case OperatingMode::Cw: return "CW";
    case OperatingMode::Fm: return "FM";
    }
    return "USB";
}

// Only these five codes map to a mode. A reply with any other code therefore decodes to nothing
// rather than to a wrong mode.
std::optional<OperatingMode> mode_from_code(std::uint8_t code) {
    switch (code) {
    case 0x00: return OperatingMode::Lsb;
    case 0x01: return OperatingMode::Usb;
    case 0x02: return OperatingMode::Am;
    case 0x03: return OperatingMode::Cw;
    case 0x05: return OperatingMode::Fm;
    default: return std::nullopt;
    }
}

// Accepts ASCII letters, digits, space and the listed punctuation, and rejects everything else,
// including control and non-ASCII bytes.
bool is_cw_character(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ') return true;
    return std::string_view("/?.-,:'()=+\"@^").find(c) != std::string_view::npos;
}

// Splits text into pieces of at most kMaxCwText characters and upper-cases lowercase letters on
// the way. Each step takes a unit of one character, or a ^ with up to the two characters after it
// (fewer at the end of the text). Empty text gives no pieces.
std::vector<std::string> cw_pieces(std::string_view text) {
    std::vector<std::string> pieces;
    std::string piece;
    for (std::size_t i = 0; i < text.size();) {
        // A ^ and the two characters it joins travel in the same command.
        const std::size_t length = text[i] == '^' ? std::min<std::size_t>(3, text.size() - i) : 1;
        // The current piece is flushed before the unit is added. A piece therefore never goes over
        // the limit, and a ^ group is never split between two pieces.
        if (piece.size() + length > kMaxCwText) pieces.push_back(std::exchange(piece, {}));
        for (const char c : text.substr(i, length))
            piece += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        i += length;
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

// Clamps wpm into the key speed range and maps it linearly onto 0..255. Adding span/2 before the
// division rounds to the nearest level, so kMinKeySpeed gives 0 and kMaxKeySpeed gives 255.
std::uint8_t key_speed_level(unsigned wpm) {
    constexpr unsigned span = kMaxKeySpeed - kMinKeySpeed;
    const unsigned above = std::clamp(wpm, kMinKeySpeed, kMaxKeySpeed) - kMinKeySpeed;
    return static_cast<std::uint8_t>((above * 255 + span / 2) / span);
}

// The inverse of key_speed_level, rounding to the nearest wpm with +127: level 0 gives
// kMinKeySpeed and 255 gives kMaxKeySpeed.
unsigned key_speed_wpm(std::uint8_t level) {
    constexpr unsigned span = kMaxKeySpeed - kMinKeySpeed;
    return kMinKeySpeed + (level * span + 127) / 255;
}

// Packs ten decimal digits into BCD, least significant byte first, with the lower digit in each
// byte's low nibble. For 14074000 Hz the bytes are 00 40 07 14 00. Digits beyond the tenth are
// dropped.
std::array<std::uint8_t, 5> encode_frequency(std::uint64_t hz) {
    std::array<std::uint8_t, 5> field{};
    for (auto &byte : field) {
        const auto low = static_cast<std::uint8_t>(hz % 10);
        hz /= 10;
        const auto high = static_cast<std::uint8_t>(hz % 10);
        hz /= 10;
        byte = static_cast<std::uint8_t>(high << 4 | low);
    }
    return field;
}

// Writes three decimal digits: the hundreds alone in the first byte, then the tens and units
// packed into the second. For example, 255 becomes 02 55.
std::array<std::uint8_t, 2> encode_level(std::uint8_t level) {
    const auto hundreds = static_cast<std::uint8_t>(level / 100);
    const auto tens = static_cast<std::uint8_t>(level / 10 % 10);
    const auto units = static_cast<std::uint8_t>(level % 10);
    return {hundreds, static_cast<std::uint8_t>(tens << 4 | units)};
}

namespace {
// Nibbles above 9 are used as they are: the radio never sends them, and rejecting them buys nothing.
unsigned bcd_pair(std::uint8_t byte) { return (byte >> 4) * 10u + (byte & 0x0Fu); }
} // namespace

// Reads the bytes as two-digit groups, most significant first. So 02 55 gives 255, and 03 00 gives
// 300, which is clamped to 255. A single byte gives its own two digits. An empty field gives 0.
std::uint8_t decode_level(std::span<const std::uint8_t> field) {
    if (field.empty()) return 0;
    if (field.size() == 1) return static_cast<std::uint8_t>(bcd_pair(field[0]));
    std::uint64_t value = 0;
    for (const auto byte : field) {
        value = value * 100 + bcd_pair(byte);
        if (value > 255) return 255; // clamp early so long fields cannot overflow
    }
    return static_cast<std::uint8_t>(value);
}

// Clamps to the scope reference range, turns half-dB steps into hundredths of a dB, and writes
// them as two BCD pairs followed by a sign byte. For example, -21 (-10.5 dB) becomes 1050 and is
// sent as 10 50 01.
std::array<std::uint8_t, 3> encode_scope_ref(int half_db) {
    half_db = std::clamp(half_db, scope_ref_min, scope_ref_max);
    const auto centi_db = static_cast<unsigned>(half_db < 0 ? -half_db : half_db) * 50u; // 0 .. 2000
    const auto bcd = [](unsigned two_digits) {
        return static_cast<std::uint8_t>(two_digits / 10 << 4 | two_digits % 10);
    };
    return {bcd(centi_db / 100), bcd(centi_db % 100), static_cast<std::uint8_t>(half_db < 0 ? 0x01 : 0x00)};
}

// Walks the field from the last byte, which holds the most significant digits, to the first. This
// is the inverse of encode_frequency: 00 40 07 14 00 gives 14074000.
std::uint64_t decode_frequency(std::span<const std::uint8_t, 5> field) {
    std::uint64_t value = 0;
    for (std::size_t k = field.size(); k-- > 0;)
        value = value * 100 + bcd_pair(field[k]);
    return value;
}

// The frame is two preamble bytes, the radio as destination, the controller as source, the
// command, an optional sub-command, the data copied as given, and the end-of-frame byte.
Bytes build_frame(std::uint8_t command, std::optional<std::uint8_t> sub, std::span<const std::uint8_t> data) {
    Bytes frame{kPreamble, kPreamble, kRadioAddress, kControllerAddress, command};
    if (sub) frame.push_back(*sub);
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(kEndOfFrame);
    return frame;
}

namespace {

std::uint8_t flag(bool on) { return on ? 0x01 : 0x00; }

Bytes level_frame(std::uint8_t command, std::uint8_t sub, std::uint8_t level) {
    return build_frame(command, sub, encode_level(level));
}

// The data is 00, the selector byte, then the two-byte level field, all under 1A 05.
Bytes usb_level_frame(std::uint8_t which, std::uint8_t level) {
    const auto field = encode_level(level);
    const std::array<std::uint8_t, 4> data{0x00, which, field[0], field[1]};
    return build_frame(0x1A, 0x05, data);
}

Bytes one_byte(std::uint8_t command, std::uint8_t sub, std::uint8_t value) {
    const std::array<std::uint8_t, 1> data{value};
    return build_frame(command, sub, data);
}

// 27 sub 00 value: a scope setting after the selector byte.
Bytes scope_frame(std::uint8_t sub, std::uint8_t value) {
    const std::array<std::uint8_t, 2> data{0x00, value};
    return build_frame(0x27, sub, data);
}

// A visitor over RadioCommand. It holds a reference to the caller's LinkMemory, so encoding
// SetMode and SetDataMode updates state that later encodes and decodes read.
struct Encoder {
    LinkMemory &memory;

    Bytes operator()(const cmd::SetFrequency &c) const {
        return build_frame(0x05, std::nullopt, encode_frequency(c.hz));
    }
    Bytes operator()(const cmd::SetMode &c) const {
        const std::array<std::uint8_t, 1> data{c.filter};
        auto frame = build_frame(0x06, static_cast<std::uint8_t>(c.mode), data);
        // Kept so that a later SetDataMode that turns data on can send the filter the last SetMode
        // chose.
        memory.last_filter = c.filter;
        return frame;
    }
    Bytes operator()(const cmd::SetDataMode &c) const {
        // Turning data mode off sends filter byte 00, whatever the last filter was.
        const std::array<std::uint8_t, 2> data{flag(c.on), c.on ? memory.last_filter : std::uint8_t{0x00}};
        auto frame = build_frame(0x1A, 0x06, data);
        // A mode reply that carries no data flag is reported with this value (see
        // decode_accepted).
        memory.data_mode = c.on;
        return frame;
    }
    Bytes operator()(const cmd::SetPtt &c) const { return one_byte(0x1C, 0x00, flag(c.transmit)); }
    Bytes operator()(const cmd::SelectVfo &c) const { return build_frame(0x07, flag(c.vfo_b)); }
    Bytes operator()(const cmd::SwapVfo &) const { return build_frame(0x07, 0xB0); }
    Bytes operator()(const cmd::EqualizeVfo &) const { return build_frame(0x07, 0xA0); }
    Bytes operator()(const cmd::SetSplit &c) const { return build_frame(0x0F, flag(c.on)); }
    Bytes operator()(const cmd::SetAfGain &c) const { return level_frame(0x14, 0x01, c.level); }
    Bytes operator()(const cmd::SetRfGain &c) const { return level_frame(0x14, 0x02, c.level); }
    Bytes operator()(const cmd::SetSquelch &c) const { return level_frame(0x14, 0x03, c.level); }
    Bytes operator()(const cmd::SetMicGain &c) const { return level_frame(0x14, 0x0B, c.level); }
    Bytes operator()(const cmd::SetRfPower &c) const { return level_frame(0x14, 0x0A, c.level); }
    Bytes operator()(const cmd::SetCompLevel &c) const { return level_frame(0x14, 0x0E, c.level); }
    Bytes operator()(const cmd::SetMonitorLevel &c) const { return level_frame(0x14, 0x15, c.level); }
    Bytes operator()(const cmd::SetPreamp &c) const { return one_byte(0x16, 0x02, c.value); }
    // The sub-command byte carries the state itself, 20 for on and 00 for off. The attenuator
    // reply is read the same way.
    Bytes operator()(const cmd::SetAttenuator &c) const { return build_frame(0x11, c.on ? 0x20 : 0x00); }
    Bytes operator()(const cmd::SetAgc &c) const { return one_byte(0x16, 0x12, c.value); }
    Bytes operator()(const cmd::SetTuner &c) const { return one_byte(0x1C, 0x01, flag(c.on)); }
    Bytes operator()(const cmd::SetNoiseBlanker &c) const { return one_byte(0x16, 0x22, flag(c.on)); }
    Bytes operator()(const cmd::SetNoiseReduction &c) const { return one_byte(0x16, 0x40, flag(c.on)); }
    Bytes operator()(const cmd::SetNoiseBlankerLevel &c) const { return level_frame(0x14, 0x12, c.level); }
    Bytes operator()(const cmd::SetNoiseReductionLevel &c) const { return level_frame(0x14, 0x06, c.level); }
    Bytes operator()(const cmd::SetUsbRxLevel &c) const { return usb_level_frame(0x60, c.level); }
    Bytes operator()(const cmd::SetUsbTxLevel &c) const { return usb_level_frame(0x65, c.level); }
    // The scope (command 27). One scope, so the selector byte is 00 wherever the command takes one.
    Bytes operator()(const cmd::SetScopeOn &c) const { return one_byte(0x27, 0x10, flag(c.on)); }
    Bytes operator()(const cmd::SetScopeOutput &c) const { return one_byte(0x27, 0x11, flag(c.on)); }
    Bytes operator()(const cmd::SetScopeMode &c) const { return scope_frame(0x14, static_cast<std::uint8_t>(c.mode)); }
    Bytes operator()(const cmd::SetScopeSpan &c) const {
        const auto field = encode_frequency(c.half_span_hz);
        const std::array<std::uint8_t, 6> data{0x00, field[0], field[1], field[2], field[3], field[4]};
        return build_frame(0x27, 0x15, data);
    }
    Bytes operator()(const cmd::SetScopeRef &c) const {
        const auto level = encode_scope_ref(c.half_db);
        const std::array<std::uint8_t, 4> data{0x00, level[0], level[1], level[2]};
        return build_frame(0x27, 0x19, data);
    }
    Bytes operator()(const cmd::SetScopeSpeed &c) const {
        return scope_frame(0x1A, static_cast<std::uint8_t>(c.speed));
    }
    Bytes operator()(const cmd::SetScopeHold &c) const { return scope_frame(0x17, flag(c.on)); }
    // 25 and 26 take 00 for the selected VFO, 01 for the other one.
    Bytes operator()(const cmd::SetUnselectedFrequency &c) const {
        const auto field = encode_frequency(c.hz);
        const std::array<std::uint8_t, 6> data{0x01, field[0], field[1], field[2], field[3], field[4]};
        return build_frame(0x25, std::nullopt, data);
    }
    Bytes operator()(const cmd::SendCw &c) const {
        // The text bytes go into the frame exactly as stored. Splitting and upper-casing happen
        // only in cw_pieces.
        const Bytes text(c.text.begin(), c.text.end());
        return build_frame(0x17, std::nullopt, text);
    }
    Bytes operator()(const cmd::StopCw &) const { return build_frame(0x17, 0xFF); }
    Bytes operator()(const cmd::SetControl &c) const { return control_set_frame(c.control, c.value); }
    Bytes operator()(const cmd::ReadControl &c) const { return control_read_frame(c.control); }
    Bytes operator()(const cmd::PowerOff &) const { return build_frame(0x18, 0x00); }
    Bytes operator()(const cmd::ReadChannel &c) const {
        return build_frame(0x1A, 0x00, encode_channel_number(c.channel));
    }
    Bytes operator()(const cmd::WriteChannel &c) const {
        Bytes data;
        const auto number = encode_channel_number(c.channel);
        const auto record = encode_channel_record(c.record);
        data.insert(data.end(), number.begin(), number.end());
        data.insert(data.end(), record.begin(), record.end());
        return build_frame(0x1A, 0x00, data);
    }
    Bytes operator()(const cmd::ClearChannel &c) const {
        const auto number = encode_channel_number(c.channel);
        // An FF in place of a channel record clears the channel.
        const std::array<std::uint8_t, 3> data{number[0], number[1], 0xFF};
        return build_frame(0x1A, 0x00, data);
    }
    Bytes operator()(const cmd::ReadBandRegister &c) const {
        const std::array<std::uint8_t, 2> data{band_register_code(c.band), c.slot};
        return build_frame(0x1A, 0x01, data);
    }
    Bytes operator()(const cmd::SetUnselectedMode &c) const {
        const std::array<std::uint8_t, 3> data{static_cast<std::uint8_t>(c.mode), flag(c.is_data), c.filter};
        return build_frame(0x26, 0x01, data);
    }
};

// A frame with no data asks the radio for the current value of that command and sub-command.
Bytes query(std::uint8_t command, std::optional<std::uint8_t> sub = std::nullopt) { return build_frame(command, sub); }

Bytes usb_level_query(std::uint8_t which) {
    const std::array<std::uint8_t, 2> data{0x00, which};
    return build_frame(0x1A, 0x05, data);
}

} // namespace

Bytes encode_command(const RadioCommand &command, LinkMemory &memory) { return std::visit(Encoder{memory}, command); }

// Built once on first use. The static initialisation is thread-safe under the C++ rules.
const QueryFrames &query_frames() {
    static const QueryFrames frames = [] {
        // The slow cycle's first 21 frames are the panel queries in fixed positions. The
        // operator's control reads go in from index 21 onward.
        QueryFrames f{
            query(0x15, 0x02),
            query(0x1C, 0x00),
            {query(0x15, 0x11), query(0x15, 0x12), query(0x15, 0x13), query(0x15, 0x14)},
            {query(0x03),           query(0x04),           query(0x07),       query(0x0F),       query(0x14, 0x01),
             query(0x14, 0x02),     query(0x14, 0x03),     query(0x14, 0x0A), query(0x14, 0x0B), query(0x14, 0x0E),
             query(0x14, 0x15),     query(0x16, 0x02),     query(0x11),       query(0x16, 0x12), query(0x1C, 0x01),
             usb_level_query(0x60), usb_level_query(0x65), query(0x16, 0x22), query(0x16, 0x40), query(0x14, 0x12),
             query(0x14, 0x06)},
        };
        // The operator's controls follow the panel's first 21, so the older ones keep their places.
        for (std::size_t i = 0; i < control_count; ++i)
            f.slow_cycle[21 + i] = control_read_frame(all_controls()[i]);
        return f;
    }();
    return frames;
}

namespace {

// Position of the first FE FE pair at or after `from`, or the buffer size when there is none.
std::size_t find_preamble(const Bytes &buffer, std::size_t from) {
    // The bound i + 1 < size means a lone FE at the very end is never reported as a preamble.
    for (std::size_t i = from; i + 1 < buffer.size(); ++i)
        if (buffer[i] == kPreamble && buffer[i + 1] == kPreamble) return i;
    return buffer.size();
}

// Bytes with no FE FE pair can never start a frame; only a trailing FE may pair with the next chunk.
void keep_trailing_preamble(Bytes &buffer) {
    const bool trailing = !buffer.empty() && buffer.back() == kPreamble;
    // Leaves the buffer either empty or holding a single FE that can pair with the next chunk.
    buffer.assign(trailing ? 1 : 0, kPreamble);
}

} // namespace

// Returns the first complete frame and erases it together with everything before it. It returns
// nothing when no full frame is buffered yet, so the worker calls it repeatedly until nothing
// comes back.
std::optional<Bytes> next_frame(Bytes &buffer) {
    if (buffer.size() < 2) return std::nullopt;
    const std::size_t start = find_preamble(buffer, 0);
    if (start == buffer.size()) {
        // Otherwise a line that never carries FE FE (wrong baud rate, another device) grows the buffer forever.
        keep_trailing_preamble(buffer);
        return std::nullopt;
    }
    const auto end = std::find(buffer.begin() + static_cast<std::ptrdiff_t>(start), buffer.end(), kEndOfFrame);
    if (end == buffer.end()) {
        // A start with no end: once the buffer is too long, drop through the first FE of each start in turn
        // until the rest fits. All in one call, since the worker stops calling as soon as nothing comes back.
        if (buffer.size() > kMaxPendingBytes) {
            // Cutting just after index c leaves size - c - 1 bytes. Starting the search at size -
            // kMaxPendingBytes - 1 keeps what remains within kMaxPendingBytes, and it never
            // searches before the current start.
            const std::size_t cut = find_preamble(buffer, std::max(start, buffer.size() - kMaxPendingBytes - 1));
            if (cut == buffer.size())
                keep_trailing_preamble(buffer);
            else
                buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(cut + 1));
        }
        return std::nullopt;
    }
    // A frame cut short on the line is followed by the next one's preamble before any FD: the frame is
    // the last start before the FD (data never holds FE), so the fragment cannot lend the next frame its
    // command. Extra leading FE bytes go the same way.
    std::size_t frame_start = start;
    const auto end_index = static_cast<std::size_t>(end - buffer.begin());
    // In FE FE … 05 FE FE … 03 … FD the frame starts at the second pair, and the fragment before
    // it is erased with the frame.
    for (std::size_t k = start + 1; k + 1 < end_index; ++k)
        if (buffer[k] == kPreamble && buffer[k + 1] == kPreamble) frame_start = k;
    Bytes frame(buffer.begin() + static_cast<std::ptrdiff_t>(frame_start), end + 1);
    buffer.erase(buffer.begin(), end + 1);
    return frame;
}

namespace {

// A sub-command not listed decodes to nothing, even though the frame was accepted.
std::optional<RadioReport> decode_level_reply(std::uint8_t sub, std::uint8_t value) {
    switch (sub) {
    case 0x01: return report::AfGain{value};
    case 0x02: return report::RfGain{value};
    case 0x03: return report::Squelch{value};
    case 0x0A: return report::RfPower{value};
    case 0x0B: return report::MicGain{value};
    case 0x0E: return report::CompLevel{value};
    case 0x15: return report::MonitorLevel{value};
    case 0x12: return report::NoiseBlankerLevel{value};
    case 0x06: return report::NoiseReductionLevel{value};
    default: return std::nullopt;
    }
}

std::optional<RadioReport> decode_function_reply(std::uint8_t sub, std::uint8_t v) {
    switch (sub) {
    case 0x02: return report::Preamp{v};
    case 0x12: return report::Agc{v};
    // Any value other than 1 reads as off.
    case 0x22: return report::NoiseBlanker{v == 1};
    case 0x40: return report::NoiseReduction{v == 1};
    default: return std::nullopt;
    }
}

// The span b is the whole frame: b[4] is the command, b[5] the sub-command or first data byte, and
// the last byte the end of frame. decode_reply has already made sure that length is above 5.
std::optional<RadioReport> decode_accepted(std::span<const std::uint8_t> b, LinkMemory &memory) {
    const std::size_t length = b.size();
    // The level field runs from its first byte up to, not including, the end of frame.
    const auto level_from = [&](std::size_t first) { return decode_level(b.subspan(first, length - 1 - first)); };
    // The operator's controls: no command and sub-command of theirs is one of the rows below.
    if (const auto reading = decode_control_reply(b.subspan(4, length - 5)))
        return report::ControlValue{reading->control, reading->value};
    switch (b[4]) {
    case 0x03:
    case 0x00: {
        // The minimum is 5 header bytes plus 5 frequency bytes plus FD, which is 11. A decoded
        // frequency outside the allowed range is dropped as garbled.
        if (length < 11) return std::nullopt;
        const auto hz = decode_frequency(b.subspan<5, 5>());
        if (hz < kMinFrequency || hz > kMaxFrequency) return std::nullopt;
        return report::Frequency{hz};
    }
    case 0x04:
    case 0x01: {
        if (length < 8) return std::nullopt;
        const auto mode = mode_from_code(b[5]);
        if (!mode) return std::nullopt;
        // The shortest form is header, mode, filter and FD, with no data flag, so the remembered
        // data mode fills in. Longer frames carry the data flag in b[6] and the filter in b[7].
        if (length == 8) return report::Mode{memory.data_mode, *mode, b[6]};
        return report::Mode{b[6] == 1, *mode, b[7]};
    }
    case 0x07:
        if (length < 7) return std::nullopt;
        if (b[5] == 0x00) return report::ActiveVfo{false};
        if (b[5] == 0x01) return report::ActiveVfo{true};
        return std::nullopt;
    case 0x0F:
        if (length < 7) return std::nullopt;
        return report::Split{b[5] == 0x01};
    case 0x15:
        if (length < 8) return std::nullopt;
        return report::Meter{b[5], level_from(6)};
    case 0x11:
        if (length < 7) return std::nullopt;
        return report::Attenuator{b[5] == 0x20};
    case 0x14:
        if (length < 8) return std::nullopt;
        return decode_level_reply(b[5], level_from(6));
    case 0x16:
        // b[6] is the value; in a 7-byte frame it would be the end of frame itself.
        if (length < 8) return std::nullopt;
        return decode_function_reply(b[5], b[6]);
    case 0x1A:
        // 1A 00 and 1A 01: a memory channel and a band register, their data up to the end of frame.
        if (length >= 8 && b[5] == 0x00) {
            if (auto reading = decode_channel_reply(b.subspan(6, length - 7))) return report::ChannelContent{*reading};
            return std::nullopt;
        }
        if (length >= 8 && b[5] == 0x01) {
            if (auto reading = decode_band_register_reply(b.subspan(6, length - 7)))
                return report::BandRegister{*reading};
            return std::nullopt;
        }
        // The shortest USB level reply is 1A 05 00, the selector, a two-byte level and FD, which
        // is 11 bytes.
        if (length < 11 || b[5] != 0x05 || b[6] != 0x00) return std::nullopt;
        if (b[7] == 0x60) return report::UsbRxLevel{level_from(8)};
        if (b[7] == 0x65) return report::UsbTxLevel{level_from(8)};
        return std::nullopt;
    case 0x1C:
        if (length < 8) return std::nullopt; // as for 16: b[6] must be data, not the end of frame
        if (b[5] == 0x01) return report::Tuner{b[6] == 1};
        if (b[5] == 0x00) {
            // Stored so that other code reading LinkMemory sees the latest transmit state the
            // radio reported.
            memory.tx_active = b[6] == 1;
            return report::Transmitting{memory.tx_active};
        }
        return std::nullopt;
    default: return std::nullopt;
    }
}

} // namespace

// A frame counts as accepted when it comes from the radio and is addressed to the controller or to
// everyone, which lets broadcast announcements through. The accepted flag is true even when its
// content decodes to nothing. Short or misaddressed frames return a default DecodedReply.
DecodedReply decode_reply(std::span<const std::uint8_t> frame, LinkMemory &memory) {
    if (frame.size() <= 5) return {};
    const bool to_controller = frame[2] == kControllerAddress || frame[2] == kBroadcastAddress;
    if (!to_controller || frame[3] != kRadioAddress) return {};
    return {true, decode_accepted(frame, memory)};
}

} // namespace korvane
