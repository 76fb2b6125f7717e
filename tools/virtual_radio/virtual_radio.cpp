/*
 * Simulates a radio on the CI-V bus behind a pseudo-terminal. RadioModel checks each command
 * frame, answers it from RadioState and changes that state, while VirtualRadio runs one thread
 * that reads bytes from the pty master, splits them into frames, queues the replies in an outbox
 * and writes them out. When the scope stream is on, sweep frames are interleaved with the replies,
 * and writes are paced by a bytes-per-second budget. The mutex guards the model state, the
 * received log and the timestamps that other threads read through the accessors. Plug requests
 * arrive through an atomic and are applied at the top of each loop pass. create builds the object,
 * start launches the thread, and stop or the destructor joins it.
 */
#include "virtual_radio/virtual_radio.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace korvane::tools {

namespace {

using Clock = std::chrono::steady_clock;

// The single byte a reply carries for a setting taken or a command refused; handle appends the
// refusal byte whenever answer returns nothing.
constexpr std::uint8_t kAck = 0xFB;
constexpr std::uint8_t kRefused = 0xFA;

// True when both nibbles are decimal digits, so 0x47 passes and 0x4A fails; frequency, level and
// value fields are all packed BCD.
bool valid_bcd(std::uint8_t byte) { return (byte >> 4) <= 9 && (byte & 0x0F) <= 9; }

// A two-byte level field holding 0..255, or nothing.
std::optional<std::uint8_t> read_level(std::span<const std::uint8_t> field) {
    // Reads hundreds from the first byte, then tens and units from the second: 02 55 gives
    // 2*100+5*10+5 = 255. A first byte above 2 could never give 255 or less, so it is refused
    // early; 02 56 passes every digit check but is refused as 256.
    if (field.size() != 2 || !valid_bcd(field[0]) || !valid_bcd(field[1]) || field[0] > 2) return std::nullopt;
    const unsigned value = field[0] * 100u + (field[1] >> 4) * 10u + (field[1] & 0x0Fu);
    if (value > 255) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

// Only a field of exactly five valid BCD bytes reaches decode_frequency; callers check the result
// against kMinFrequency and kMaxFrequency themselves.
std::optional<std::uint64_t> read_frequency(std::span<const std::uint8_t> field) {
    if (field.size() != 5 || !std::all_of(field.begin(), field.end(), valid_bcd)) return std::nullopt;
    return decode_frequency(field.first<5>());
}

// The modes the radio itself knows: LSB, USB, AM, CW, RTTY, FM, CW-R, RTTY-R.
bool known_mode(std::uint8_t code) { return code <= 0x05 || code == 0x07 || code == 0x08; }

// Builds a reply payload from the fixed head bytes followed by the tail; handle adds the framing
// bytes and addresses later.
Bytes body(std::initializer_list<std::uint8_t> head, std::span<const std::uint8_t> tail = {}) {
    Bytes out(head);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// A head followed by a level in the two-byte form that encode_level gives, which is the same form
// read_level accepts.
Bytes level_body(std::initializer_list<std::uint8_t> head, std::uint8_t level) {
    return body(head, encode_level(level));
}

// Clamps to 0..top, then rounds, so noisy meter values can never wrap a byte: -3.2 gives 0, and
// 241.7 with top 241 gives 241.
std::uint8_t clamp_byte(double value, double top = 255.0) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, top)));
}

// Writes upper-case hex bytes separated by single spaces for the verbose log; the trailing space
// is dropped, and an empty span gives an empty string.
std::string hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const auto byte : bytes) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X ", byte);
        text += part;
    }
    if (!text.empty()) text.pop_back();
    return text;
}

// The FM mode code. Its filters have fixed widths, and refused_in_mode and receiver treat it
// apart.
constexpr std::uint8_t kFm = 0x05;

// The modes whose filters have widths of their own share a table: SSB (with RTTY), CW (and CW-R), AM. FM's
// three filters are fixed.
std::optional<std::size_t> width_group(std::uint8_t mode) {
    // Codes 00, 01, 04 and 08 map to group 0, codes 03 and 07 to group 1, and code 02 to group 2.
    // FM and any unknown code get no group, and the 1A 03/04 handler refuses that case.
    switch (mode) {
    case 0x00:
    case 0x01:
    case 0x04:
    case 0x08: return 0;
    case 0x03:
    case 0x07: return 1;
    case 0x02: return 2;
    default: return std::nullopt;
    }
}

// The width a 1A 03 index stands for: AM in 200 Hz steps from 200 Hz; the others in 50 Hz steps up to
// 500 Hz, then 100 Hz steps up to 3600 Hz.
unsigned width_for_index(std::size_t group, unsigned index) {
    // Example for group 2: index 0 is 200 Hz and index 49 is 10000 Hz. For the other groups, index
    // 9 is 500 Hz, index 10 is (10-4)*100 = 600 Hz and index 40 is 3600 Hz.
    if (group == 2) return (index + 1) * 200;
    return index <= 9 ? (index + 1) * 50 : (index - 4) * 100;
}

// Converts one packed BCD byte and back: 0x42 is 42, and 42 is 0x42. to_bcd only gives a valid
// byte for values under 100.
unsigned bcd_value(std::uint8_t byte) { return (byte >> 4) * 10u + (byte & 0x0Fu); }
std::uint8_t to_bcd(unsigned two_digits) { return static_cast<std::uint8_t>((two_digits / 10) << 4 | two_digits % 10); }

// The offset of a twin PBT position: the radio snaps a raw value to one of 2n + 1 positions, n steps of the
// mode's step (200 Hz in AM, 50 Hz otherwise) either side of the centre, over +-width/2.
int pbt_shift(std::uint8_t raw, unsigned width, unsigned step) {
    // n is how many steps fit in half the width. The raw 0..255 value is scaled onto 2n+1
    // positions and then recentred. Example: width 2400 with step 50 gives n = 24 and 49
    // positions. Raw 128 gives 128*49/256 = 24, a shift of 0. Raw 0 gives -1200 Hz, and raw 255
    // gives (48-24)*50 = +1200 Hz.
    const unsigned n = width / (2 * step);
    return (static_cast<int>(raw * (2 * n + 1) / 256) - static_cast<int>(n)) * static_cast<int>(step);
}

// What the IC-7300 refuses in a mode: no PBT, filter width or shape, or AGC time constant in FM, whose
// filters are fixed; no auto notch in CW; no manual notch in FM.
bool refused_in_mode(std::uint8_t command, std::uint8_t sub, std::uint8_t mode) {
    // Each rule looks only at the command, the sub-command and the mode. Any sub-command not
    // listed here is never refused by this check, whatever the mode.
    const bool cw = mode == 0x03 || mode == 0x07;
    if (command == 0x14 && (sub == 0x07 || sub == 0x08)) return mode == kFm;
    if (command == 0x1A && (sub == 0x03 || sub == 0x04)) return mode == kFm;
    if (command == 0x16 && (sub == 0x56 || sub == 0x48 || sub == 0x57)) return mode == kFm;
    if (command == 0x16 && sub == 0x41) return cw;
    return false;
}

// The next frame as next_frame takes it, but with the whole run of FE in front of it, which next_frame
// trims to two: an IC-7300 asleep wakes only on a long run.
std::optional<Bytes> next_frame_with_preamble(Bytes &buffer) {
    // Finds the first end byte, then the last FE FE pair before it, and walks back over every FE
    // that touches that pair. Example: five FE, then the addresses and command, then FD. The last
    // pair starts at index 3, the run reaches back to index 0, so run = 3+2-0 = 5, and three FE
    // are put back in front of the frame next_frame returns. With no end byte yet, run stays 0 and
    // the frame is passed on as given.
    const auto end = std::find(buffer.begin(), buffer.end(), kEndOfFrame);
    std::size_t run = 0;
    if (end != buffer.end()) {
        const auto end_index = static_cast<std::size_t>(end - buffer.begin());
        std::size_t last_pair = end_index;
        for (std::size_t k = 0; k + 1 < end_index; ++k)
            if (buffer[k] == kPreamble && buffer[k + 1] == kPreamble) last_pair = k;
        if (last_pair < end_index) {
            std::size_t first = last_pair;
            while (first > 0 && buffer[first - 1] == kPreamble)
                --first;
            run = last_pair + 2 - first;
        }
    }
    auto frame = next_frame(buffer);
    if (frame && run > 2) frame->insert(frame->begin(), run - 2, kPreamble);
    return frame;
}

} // namespace

// The slot is the filter number 1..3 minus one; any other filter number falls back to slot 0.
// Modes with a width group read the stored index for that slot. All other modes read the fixed
// table: 15000, 10000 or 7000 Hz for filters 1, 2 and 3.
unsigned RadioState::filter_width() const {
    const auto &in_use = active();
    const std::size_t slot = in_use.filter >= 1 && in_use.filter <= 3 ? in_use.filter - 1u : 0u;
    if (const auto group = width_group(in_use.mode)) return width_for_index(*group, width_index[*group][slot]);
    static constexpr std::array<unsigned, 3> fm{15000, 10000, 7000};
    return fm[slot];
}

// Works out the passband as audio offsets from the carrier, then maps it onto radio frequencies.
// Example in USB with width 2400 and both PBT at centre: centre is 1200, low 0 and high 2400, so a
// VFO at 14 200 000 hears 14 200 000..14 202 400. In LSB, direction -1 mirrors this to 14 197
// 600..14 200 000.
RadioState::Receiver RadioState::receiver() const {
    const auto &in_use = active();
    const unsigned width = filter_width();
    const bool ssb = in_use.mode == 0x00 || in_use.mode == 0x01;
    // Tones rise with the frequency, except in LSB; SSB hears from the carrier up, the others around it.
    const int direction = in_use.mode == 0x00 ? -1 : 1;
    const double centre = ssb ? width / 2.0 : 0.0;
    int inner = 0;
    int outer = 0;
    if (in_use.mode != kFm) {
        // AM uses 200 Hz PBT steps and every other mode 50 Hz. In FM both shifts stay at zero.
        const unsigned step = in_use.mode == 0x02 ? 200 : 50;
        inner = pbt_shift(levels.at(0x07), width, step);
        outer = pbt_shift(levels.at(0x08), width, step);
    }
    // The larger shift raises the low edge and the smaller one lowers the high edge, so the two
    // controls narrow the passband from both sides. Example in USB with width 2400, inner +600 and
    // outer -600: low is 600 and high is 1800. High is held at or above low, so settings that
    // cross leave an empty passband rather than a reversed one.
    const double low = centre - width / 2.0 + std::max(inner, outer);
    const double high = std::max(low, centre + width / 2.0 + std::min(inner, outer));
    // RIT moves where the receiver listens.
    const auto tuned = static_cast<double>(in_use.frequency) + (rit ? rit_offset : 0);
    // Both edges are rounded to whole hertz, then ordered, because in LSB the mapping runs
    // downward.
    const auto a = static_cast<std::int64_t>(std::llround(tuned + direction * low));
    const auto b = static_cast<std::int64_t>(std::llround(tuned + direction * high));
    Receiver out{std::min(a, b), std::max(a, b), std::nullopt, 0};
    // Only the manual notch (function 48) shapes the band, and never in FM. Level 0D at 128 puts
    // the notch at the passband centre, and each step moves it 20 Hz. So 138 is 200 Hz above
    // centre in USB and 200 Hz below it in LSB.
    if (functions.at(0x48) == 1 && in_use.mode != kFm) {
        // About 20 Hz a step of the position, 128 in the middle of the passband.
        const double tone = centre + (levels.at(0x0D) - 128) * 20.0;
        out.notch_hz = static_cast<std::int64_t>(std::llround(tuned + direction * tone));
        static constexpr std::array<unsigned, 3> half_widths{150, 100, 50}; // WIDE, MID, NAR
        // Function 57 picks the half-width; any value above 2 is held to the narrowest.
        out.notch_half_width = half_widths[std::min<std::size_t>(functions.at(0x57), 2)];
    }
    return out;
}

// Outer index 0 is left value-initialised, and bands 1..11 take the spots table in order. Each
// band gets three registers. Register 1 uses the phone mode with filter 1, register 2 uses CW with
// filter 2, and register 3 uses USB with filter 1 and the data flag set.
std::array<std::array<RadioSetting, band_register_count>, 12> RadioState::default_band_registers() {
    // Register 1 the band's usual spot, 2 its CW end, 3 its data spot; GENE a broadcaster in AM.
    struct Spot {
        std::uint64_t phone;
        RadioMode phone_mode;
        std::uint64_t cw;
        std::uint64_t data;
    };
    static constexpr std::array<Spot, 11> spots{{{1'840'000, RadioMode::Lsb, 1'830'000, 1'840'000},
                                                 {3'650'000, RadioMode::Lsb, 3'530'000, 3'573'000},
                                                 {7'100'000, RadioMode::Lsb, 7'030'000, 7'074'000},
                                                 {10'120'000, RadioMode::Cw, 10'110'000, 10'136'000},
                                                 {14'200'000, RadioMode::Usb, 14'030'000, 14'074'000},
                                                 {18'130'000, RadioMode::Usb, 18'080'000, 18'100'000},
                                                 {21'300'000, RadioMode::Usb, 21'030'000, 21'074'000},
                                                 {24'950'000, RadioMode::Usb, 24'900'000, 24'915'000},
                                                 {28'500'000, RadioMode::Usb, 28'030'000, 28'074'000},
                                                 {50'150'000, RadioMode::Usb, 50'090'000, 50'313'000},
                                                 {5'960'000, RadioMode::Am, 4'625'000, 10'000'000}}};
    std::array<std::array<RadioSetting, band_register_count>, 12> registers{};
    for (std::size_t band = 1; band <= spots.size(); ++band) {
        const Spot &spot = spots[band - 1];
        registers[band][0] = RadioSetting{spot.phone, spot.phone_mode, 1, false, ToneType::Off, 885, 885};
        registers[band][1] = RadioSetting{spot.cw, RadioMode::Cw, 2, false, ToneType::Off, 885, 885};
        registers[band][2] = RadioSetting{spot.data, RadioMode::Usb, 1, true, ToneType::Off, 885, 885};
    }
    return registers;
}

// With steady_meters, a meter reads 120 or 0. The 02 meter reads 120 only while receiving, and the
// others only while transmitting, because (sub == 02) is compared against transmitting. Otherwise
// every reading adds uniform noise in -1..1 from the model's own generator, so repeated reads
// differ.
std::uint8_t RadioModel::meter(std::uint8_t sub, double seconds) {
    if (steady_meters) return (sub == 0x02) != state.transmitting ? 120 : 0;
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const double n = noise(random_);
    const auto level = [&](std::uint8_t which) { return state.levels[which] / 255.0; };
    if (sub == 0x02) {
        if (state.transmitting) return 0;
        // A fading signal whose strength depends on where the dial is.
        const double place = static_cast<double>(state.active().frequency % 7919) / 7919.0;
        double value = 70.0 + 50.0 * std::sin(seconds * 0.8 + place * 6.28) + 20.0 * place;
        value += state.preamp * 18.0 - (state.attenuator ? 40.0 : 0.0) + n * 6.0;
        return clamp_byte(value, 241.0);
    }
    // Transmit meters read 0 while receiving. Meter 11 follows level 0A, scaled to about 213 at
    // full. Meter 12 sits near 6 with the tuner on and near 28 with it off. Meters 13 and 14 pulse
    // with a sine of time, scaled by levels 0B and 0E.
    if (!state.transmitting) return 0;
    switch (sub) {
    case 0x11: return clamp_byte(level(0x0A) * 213.0 * (0.95 + 0.04 * n));
    case 0x12: return clamp_byte((state.tuner ? 6.0 : 28.0) + 3.0 * n);
    case 0x13: return clamp_byte(level(0x0B) * 70.0 * (0.6 + 0.4 * std::fabs(std::sin(seconds * 3.0))) + 4.0 * n);
    case 0x14: return clamp_byte(level(0x0E) * 120.0 * (0.5 + 0.5 * std::fabs(std::sin(seconds * 2.3))) + 3.0 * n);
    default: return 0;
    }
}

// The channel number is decoded from the first two bytes alone to choose the slot. An empty slot
// reads back as the number followed by FF, which is the same form a clear is written in.
std::optional<Bytes> RadioModel::answer_channel(std::span<const std::uint8_t> p) {
    // 1A 00: the channel (two BCD bytes), then nothing (a read), FF (a clear) or the 39-byte record (a write).
    // Anything else, a record one byte off included, is refused.
    if (p.size() < 2) return std::nullopt;
    const auto reading = decode_channel_reply(p.first(2));
    if (!reading) return std::nullopt;
    auto &slot = state.channels[reading->channel];
    const std::uint8_t number[2] = {p[0], p[1]};
    if (p.size() == 2) {
        if (!slot) return body({0x1A, 0x00, number[0], number[1], 0xFF});
        return body({0x1A, 0x00, number[0], number[1]}, encode_channel_record(*slot));
    }
    // A clear empties the slot whether or not it held a record, and it is acknowledged either way.
    if (p.size() == 3 && p[2] == 0xFF) {
        slot.reset();
        return Bytes{kAck};
    }
    // The whole payload is decoded again for a write. Its first two bytes are the same number
    // bytes, so its channel matches the slot already chosen.
    if (p.size() != 2 + channel_record_size) return std::nullopt;
    auto written = decode_channel_reply(p);
    if (!written || !written->record) return std::nullopt;
    // The programmed-scan edges take neither split nor a select group; what it cannot tune it does not store.
    if (is_scan_edge(written->channel) && (written->record->split || written->record->select != 0)) return std::nullopt;
    // Both the receive and the transmit settings must be in frequency range, in a known mode, on
    // filter 1..3, and have a tone type of at most 2. One failure refuses the whole write.
    const auto storable = [](const RadioSetting &s) {
        return s.hz >= kMinFrequency && s.hz <= kMaxFrequency && known_mode(static_cast<std::uint8_t>(s.mode)) &&
               s.filter >= 1 && s.filter <= 3 && static_cast<std::uint8_t>(s.tone) <= 2;
    };
    if (!storable(written->record->rx) || !storable(written->record->tx)) return std::nullopt;
    // Only ASCII lower-case letters are changed; every other byte of the name is stored as sent.
    if (capitalises_channel_names)
        for (char &c : written->record->name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The slot changes only here, so every refusal above leaves its old contents in place.
    slot = std::move(written->record);
    return Bytes{kAck};
}

// The decoded register slot is used 1-based, since slot - 1 indexes the band's registers. A write
// keeps the decoded setting only when its frequency is in range; mode and filter are stored as
// decoded.
std::optional<Bytes> RadioModel::answer_band_register(std::span<const std::uint8_t> p) {
    // 1A 01: band and register, then nothing (a read) or the 14-byte block (a write).
    if (p.size() < 2) return std::nullopt;
    const auto reading = decode_band_register_reply(p.first(2));
    if (!reading) return std::nullopt;
    RadioSetting &kept = state.band_registers[reading->band][reading->slot - 1u];
    if (p.size() == 2) return body({0x1A, 0x01, p[0], p[1]}, encode_radio_setting(kept));
    if (p.size() != 2 + radio_setting_size) return std::nullopt;
    const auto setting = decode_radio_setting(p.subspan(2));
    if (!setting || setting->hz < kMinFrequency || setting->hz > kMaxFrequency) return std::nullopt;
    kept = *setting;
    return Bytes{kAck};
}

// Dispatches on the command byte, with p holding the bytes after it. Each case returns one of
// three things: the read data with its command bytes in front, the single ack byte for a setting
// taken, or nothing, which handle turns into a refusal. vfo is chosen once before the switch, so a
// VFO change here only affects later frames.
std::optional<Bytes> RadioModel::answer(std::uint8_t command, std::span<const std::uint8_t> p, double seconds) {
    const Bytes ack{kAck};
    auto &vfo = state.active();
    switch (command) {
    case 0x03:
        if (!p.empty()) return std::nullopt;
        return body({0x03}, encode_frequency(vfo.frequency));
    case 0x04:
        if (!p.empty()) return std::nullopt;
        return body({0x04, vfo.mode, vfo.filter});
    case 0x05: {
        // The frequency must be five BCD bytes within range; otherwise it is refused and the VFO
        // keeps its frequency.
        const auto hz = read_frequency(p);
        if (!hz || *hz < kMinFrequency || *hz > kMaxFrequency) return std::nullopt;
        vfo.frequency = *hz;
        return ack;
    }
    case 0x06:
        // A mode alone keeps the current filter, while a mode plus filter 1..3 sets both. An
        // unknown code such as 06 is refused.
        if (p.empty() || p.size() > 2 || !known_mode(p[0])) return std::nullopt;
        if (p.size() == 2 && (p[1] < 1 || p[1] > 3)) return std::nullopt;
        vfo.mode = p[0];
        if (p.size() == 2) vfo.filter = p[1];
        return ack;
    case 0x07:
        if (p.empty()) return body({0x07, static_cast<std::uint8_t>(state.vfo_b ? 0x01 : 0x00)});
        if (p.size() != 1) return std::nullopt;
        // 00 and 01 select VFO A or B. B0 swaps the contents of the two VFOs, and A0 copies the
        // VFO in use onto the other one.
        switch (p[0]) {
        case 0x00: state.vfo_b = false; return ack;
        case 0x01: state.vfo_b = true; return ack;
        case 0xB0: std::swap(state.vfo[0], state.vfo[1]); return ack;
        case 0xA0: state.vfo[state.vfo_b ? 0 : 1] = state.active(); return ack;
        default: return std::nullopt;
        }
    case 0x0F:
        if (p.empty()) return body({0x0F, static_cast<std::uint8_t>(state.split ? 0x01 : 0x00)});
        if (p.size() != 1 || p[0] > 0x01) return std::nullopt;
        state.split = p[0] == 0x01;
        return ack;
    case 0x11:
        // Only 00 and 20 are read or written; any other attenuator byte is refused.
        if (p.empty()) return body({0x11, static_cast<std::uint8_t>(state.attenuator ? 0x20 : 0x00)});
        if (p.size() != 1 || (p[0] != 0x00 && p[0] != 0x20)) return std::nullopt;
        state.attenuator = p[0] == 0x20;
        return ack;
    case 0x14: {
        // A level is known only if its sub-command is already a key in the levels map. The mode
        // check comes first, so in FM even a plain read of 14 07 is refused. A write takes a
        // two-byte BCD value up to 255.
        if (p.empty() || !state.levels.contains(p[0]) || refused_in_mode(0x14, p[0], vfo.mode)) return std::nullopt;
        if (p.size() == 1) return level_body({0x14, p[0]}, state.levels[p[0]]);
        const auto level = read_level(p.subspan(1));
        if (!level) return std::nullopt;
        state.levels[p[0]] = *level;
        return ack;
    }
    case 0x15: {
        // Meters can only be read. Any payload other than one known meter byte is refused, and
        // each read draws a fresh value from meter.
        static constexpr std::array<std::uint8_t, 5> meters{0x02, 0x11, 0x12, 0x13, 0x14};
        if (p.size() != 1 || std::find(meters.begin(), meters.end(), p[0]) == meters.end()) return std::nullopt;
        return level_body({0x15, p[0]}, meter(p[0], seconds));
    }
    case 0x16: {
        if (p.empty() || p.size() > 2 || refused_in_mode(0x16, p[0], vfo.mode)) return std::nullopt;
        // Functions kept in the map are tried first. Functions 47, 57 and 58 take 0..2, and every
        // other mapped function takes 0..1.
        if (const auto found = state.functions.find(p[0]); found != state.functions.end()) {
            if (p.size() == 1) return body({0x16, p[0], found->second});
            const bool three_way = p[0] == 0x47 || p[0] == 0x57 || p[0] == 0x58;
            if (p[1] > (three_way ? 2 : 1)) return std::nullopt;
            found->second = p[1];
            // One notch at a time, as its NOTCH key gives them.
            if (p[1] == 1 && p[0] == 0x41) state.functions[0x48] = 0;
            if (p[1] == 1 && p[0] == 0x48) state.functions[0x41] = 0;
            return ack;
        }
        // Functions outside the map: preamp 02 takes 0..2, AGC 12 takes 1..3, and 22 and 40 switch
        // the noise blanker and the noise reduction. Those last two read as 1 when on.
        std::uint8_t *field = nullptr;
        std::uint8_t top = 1;
        switch (p[0]) {
        case 0x02:
            field = &state.preamp;
            top = 2;
            break;
        case 0x12:
            field = &state.agc;
            top = 3;
            break;
        case 0x22:
        case 0x40: break;
        default: return std::nullopt;
        }
        if (p.size() == 1) {
            std::uint8_t value = 0;
            if (field != nullptr)
                value = *field;
            else
                value = (p[0] == 0x22 ? state.noise_blanker : state.noise_reduction) ? 1 : 0;
            return body({0x16, p[0], value});
        }
        // A write here always carries exactly one value byte, since longer payloads were refused
        // and one-byte payloads returned above. An AGC value of 0 is refused.
        if (p[1] > top || (p[0] == 0x12 && p[1] == 0)) return std::nullopt;
        if (field != nullptr)
            *field = p[1];
        else
            (p[0] == 0x22 ? state.noise_blanker : state.noise_reduction) = p[1] == 1;
        return ack;
    }
    case 0x17: {
        // A lone FF counts a stop. It does not clear keyed_text.
        if (p.size() == 1 && p[0] == 0xFF) {
            ++state.cw_stops;
            return ack;
        }
        // Up to 30 characters it can key, and only in CW or CW-R.
        const bool keyable =
            std::all_of(p.begin(), p.end(), [](std::uint8_t c) { return is_cw_character(static_cast<char>(c)); });
        // The mode is taken from transmitting_vfo rather than from the VFO in use. Accepted text
        // is appended to keyed_text, so several sends build up in order.
        const std::uint8_t mode = state.transmitting_vfo().mode;
        if (p.empty() || p.size() > kMaxCwText || !keyable || (mode != 0x03 && mode != 0x07)) return std::nullopt;
        state.keyed_text.append(p.begin(), p.end());
        return ack;
    }
    case 0x19:
        // Only 19 00 is answered, and the reply carries the radio's own address.
        if (p.size() != 1 || p[0] != 0x00) return std::nullopt;
        return body({0x19, 0x00, kRadioAddress});
    case 0x25: {
        // 00 the VFO in use, 01 the other one.
        if (p.empty() || p[0] > 0x01) return std::nullopt;
        // XOR picks the VFO: with B in use, 00 gives index 1 and 01 gives index 0.
        auto &target = state.vfo[(state.vfo_b ? 1 : 0) ^ p[0]];
        if (p.size() == 1) return body({0x25, p[0]}, encode_frequency(target.frequency));
        const auto hz = read_frequency(p.subspan(1));
        if (!hz || *hz < kMinFrequency || *hz > kMaxFrequency) return std::nullopt;
        target.frequency = *hz;
        return ack;
    }
    case 0x26: {
        // 00/01 as for 25, then mode, data (0/1) and filter (1..3).
        if (p.empty() || p[0] > 0x01) return std::nullopt;
        auto &target = state.vfo[(state.vfo_b ? 1 : 0) ^ p[0]];
        if (p.size() == 1)
            return body({0x26, p[0], target.mode, static_cast<std::uint8_t>(target.data ? 1 : 0), target.filter});
        // A write may stop after the mode or after the data flag, or it may carry the filter as
        // well. Every field present is checked before any is stored, so a bad filter leaves the
        // mode and data flag unchanged.
        if (p.size() > 4 || !known_mode(p[1])) return std::nullopt;
        if (p.size() >= 3 && p[2] > 0x01) return std::nullopt;
        if (p.size() == 4 && (p[3] < 1 || p[3] > 3)) return std::nullopt;
        target.mode = p[1];
        if (p.size() >= 3) target.data = p[2] == 0x01;
        if (p.size() == 4) target.filter = p[3];
        return ack;
    }
    case 0x1A:
        // The first sub-byte splits 1A. The channel and band-register handlers get the payload
        // after that byte.
        if (!p.empty() && p[0] == 0x00) return answer_channel(p.subspan(1));
        if (!p.empty() && p[0] == 0x01) return answer_band_register(p.subspan(1));
        if (!p.empty() && (p[0] == 0x03 || p[0] == 0x04)) {
            if (refused_in_mode(0x1A, p[0], vfo.mode)) return std::nullopt;
            // 03: the width of the filter in use; 04: the AGC time constant of the AGC speed in use.
            const std::size_t slot = vfo.filter >= 1 && vfo.filter <= 3 ? vfo.filter - 1u : 0u;
            const auto group = width_group(vfo.mode);
            if (!group) return std::nullopt;
            std::uint8_t &value = p[0] == 0x03 ? state.width_index[*group][slot]
                                               : state.agc_time[std::clamp<std::size_t>(state.agc, 1, 3) - 1];
            if (p.size() == 1) return body({0x1A, p[0], to_bcd(value)});
            const unsigned top = p[0] == 0x04 ? 13 : (*group == 2 ? 49 : 40);
            if (p.size() != 2 || !valid_bcd(p[1]) || bcd_value(p[1]) > top) return std::nullopt;
            value = static_cast<std::uint8_t>(bcd_value(p[1]));
            return ack;
        }
        // NB width is read and written as a two-byte level. NB depth and VOX delay are single BCD
        // bytes, checked against 9 and 20.
        if (p.size() >= 3 && p[0] == 0x05 && p[1] == 0x01 && (p[2] == 0x89 || p[2] == 0x90 || p[2] == 0x91)) {
            // The original IC-7300's menu items: NB depth (0..9), NB width (0..255), VOX delay (0..20). The
            // IC-7300MK2's numbers for them are refused like any other unknown item.
            if (p[2] == 0x90) {
                if (p.size() == 3) return level_body({0x1A, 0x05, 0x01, 0x90}, state.nb_width);
                const auto value = read_level(p.subspan(3));
                if (!value) return std::nullopt;
                state.nb_width = *value;
                return ack;
            }
            std::uint8_t &value = p[2] == 0x89 ? state.nb_depth : state.vox_delay;
            if (p.size() == 3) return body({0x1A, 0x05, 0x01, p[2], to_bcd(value)});
            const unsigned top = p[2] == 0x89 ? 9 : 20;
            if (p.size() != 4 || !valid_bcd(p[3]) || bcd_value(p[3]) > top) return std::nullopt;
            value = static_cast<std::uint8_t>(bcd_value(p[3]));
            return ack;
        }
        // Items 60 and 65 are the USB receive and transmit levels, read and written as two-byte
        // levels.
        if (p.size() >= 3 && p[0] == 0x05 && p[1] == 0x00 && (p[2] == 0x60 || p[2] == 0x65)) {
            auto &level = p[2] == 0x60 ? state.usb_rx_level : state.usb_tx_level;
            if (p.size() == 3) return level_body({0x1A, 0x05, 0x00, p[2]}, level);
            const auto value = read_level(p.subspan(3));
            if (!value) return std::nullopt;
            level = *value;
            return ack;
        }
        // A read gives the data flag and, when data is on, the filter; when data is off it gives
        // 00. Writing data on with filter 00 keeps the current filter, and writing data off
        // ignores the filter byte.
        if (!p.empty() && p[0] == 0x06) {
            if (p.size() == 1)
                return body({0x1A, 0x06, static_cast<std::uint8_t>(vfo.data ? 0x01 : 0x00),
                             static_cast<std::uint8_t>(vfo.data ? vfo.filter : 0x00)});
            if (p.size() != 3 || p[1] > 0x01 || p[2] > 0x03) return std::nullopt;
            vfo.data = p[1] == 0x01;
            if (vfo.data && p[2] >= 1) vfo.filter = p[2];
            return ack;
        }
        return std::nullopt;
    case 0x21: {
        // 00 the offset RIT and delta TX share, 01 RIT, 02 delta TX.
        if (p.empty() || p[0] > 0x02) return std::nullopt;
        // The offset is two BCD bytes, low two digits first, then a sign byte. Example: 50 12 01
        // gives -(12*100+50) = -1250 Hz, and reading it back produces 50 12 01 again.
        if (p[0] == 0x00) {
            const auto magnitude = static_cast<unsigned>(std::abs(state.rit_offset));
            if (p.size() == 1)
                return body({0x21, 0x00, to_bcd(magnitude % 100), to_bcd(magnitude / 100),
                             static_cast<std::uint8_t>(state.rit_offset < 0 ? 1 : 0)});
            if (p.size() != 4 || !valid_bcd(p[1]) || !valid_bcd(p[2]) || p[3] > 0x01) return std::nullopt;
            const auto hz = static_cast<std::int16_t>(bcd_value(p[2]) * 100 + bcd_value(p[1]));
            state.rit_offset = p[3] == 0x01 ? static_cast<std::int16_t>(-hz) : hz;
            return ack;
        }
        // RIT and delta TX share the same on/off handling through a reference to the flag chosen.
        bool &on = p[0] == 0x01 ? state.rit : state.delta_tx;
        if (p.size() == 1) return body({0x21, p[0], static_cast<std::uint8_t>(on ? 1 : 0)});
        if (p.size() != 2 || p[1] > 0x01) return std::nullopt;
        on = p[1] == 0x01;
        return ack;
    }
    // Scope commands are answered against state.scope, and linked_usb_port is passed along with
    // them.
    case 0x27: return answer_scope_command(state.scope, p, linked_usb_port);
    case 0x1C:
        if (p.empty() || p.size() > 2) return std::nullopt;
        if (p[0] == 0x00) {
            if (p.size() == 1) return body({0x1C, 0x00, static_cast<std::uint8_t>(state.transmitting ? 1 : 0)});
            if (p[1] > 0x01) return std::nullopt;
            // Transmit-on is refused while tx_inhibit is set; transmit-off is always taken.
            if (p[1] == 0x01 && state.tx_inhibit) return std::nullopt;
            state.transmitting = p[1] == 0x01;
            return ack;
        }
        if (p[0] == 0x01) {
            if (p.size() == 1) return body({0x1C, 0x01, static_cast<std::uint8_t>(state.tuner ? 1 : 0)});
            if (p[1] > 0x02) return std::nullopt;
            state.tuner = p[1] != 0x00; // 02 starts a tuning cycle and leaves the tuner on
            return ack;
        }
        return std::nullopt;
    default: return std::nullopt;
    }
}

// Gives no reply at all to a frame shorter than six bytes, one not framed by FE and FD, one
// addressed neither to this radio nor to everyone, or one sent from the radio's own address.
// Otherwise the bytes between the command and FD go to answer. The reply is addressed back to the
// sender and carries the refusal byte when answer returned nothing.
std::vector<Bytes> RadioModel::handle(std::span<const std::uint8_t> frame, double seconds) {
    if (frame.size() < 6 || frame.front() != kPreamble || frame.back() != kEndOfFrame) return {};
    if (frame[2] != kRadioAddress && frame[2] != kBroadcastAddress) return {};
    if (frame[3] == kRadioAddress) return {}; // its own frame coming back
    const auto reply = answer(frame[4], frame.subspan(5, frame.size() - 6), seconds);
    Bytes out{kPreamble, kPreamble, frame[3], kRadioAddress};
    if (reply)
        out.insert(out.end(), reply->begin(), reply->end());
    else
        out.push_back(kRefused);
    out.push_back(kEndOfFrame);
    return {out};
}

bool RadioModel::drift(double hz_per_second, double elapsed_seconds) {
    drift_remainder_ += hz_per_second * elapsed_seconds;
    const double whole = std::trunc(drift_remainder_);
    if (whole == 0.0) return false;
    drift_remainder_ -= whole;
    auto &vfo = state.active();
    const double moved = std::clamp(static_cast<double>(vfo.frequency) + whole, static_cast<double>(kMinFrequency),
                                    static_cast<double>(kMaxFrequency));
    const auto next = static_cast<std::uint64_t>(moved);
    if (next == vfo.frequency) return false;
    vfo.frequency = next;
    return true;
}

// Builds a command-00 frame to the broadcast address carrying the frequency of the VFO in use. run
// queues it after a drift step when transceive is on.
Bytes RadioModel::frequency_announcement() const {
    auto frame = body({kPreamble, kPreamble, kBroadcastAddress, kRadioAddress, 0x00},
                      encode_frequency(state.active().frequency));
    frame.push_back(kEndOfFrame);
    return frame;
}

// Fails with the pty's error text when no pseudo-terminal can be opened. It does not start the
// thread; start does that.
tl::expected<std::unique_ptr<VirtualRadio>, std::string> VirtualRadio::create(VirtualRadioOptions options) {
    auto pty = PseudoTerminal::open();
    if (!pty) return tl::unexpected(pty.error());
    return std::unique_ptr<VirtualRadio>(new VirtualRadio(std::move(*pty), options));
}

// The three generators are seeded with seed, seed+1 and seed+2, so the model's noise, the line
// junk and the scope sweeps each repeat for a given seed. With a link path set, the symlink is
// pointed at the pty, and port_path_ then reports the link rather than the device path.
VirtualRadio::VirtualRadio(PseudoTerminal pty, VirtualRadioOptions options)
    : pty_(std::move(pty)), port_path_(pty_.slave_path()), options_(options), started_(Clock::now()),
      model_(options.seed), junk_random_(options.seed + 1), scope_random_(options.seed + 2),
      power_(std::chrono::duration<double>(options.start_up_s)) {
    model_.steady_meters = options.steady_meters;
    model_.linked_usb_port = options.linked_usb_port;
    model_.capitalises_channel_names = options.capitalise_channel_names;
    if (options_.starts_off) power_.switch_off();
    if (!options_.link_path.empty()) {
        point_link();
        port_path_ = options_.link_path;
    }
}

void VirtualRadio::point_link() {
    // Replaced in one rename, so an opener never finds the name missing half-way.
    const std::string next = options_.link_path + ".new";
    // Every step's error is discarded, so point_link never reports a failure to its callers.
    std::error_code ignored;
    std::filesystem::remove(next, ignored);
    std::filesystem::create_symlink(pty_.slave_path(), next, ignored);
    std::filesystem::rename(next, options_.link_path, ignored);
}

// Reads and clears the request in one exchange, so a request made during this pass is left for the
// next one. Unplug removes the link, closes the pty and discards queued replies. Replug opens a
// new pty and repoints the link. A request that matches the current state is dropped, and so is a
// replug whose open fails.
void VirtualRadio::carry_out_plug_request() {
    const int request = plug_request_.exchange(0);
    if (request == kUnplug && pty_.is_open()) {
        if (options_.verbose) std::fprintf(stderr, "câble débranché\n");
        std::error_code ignored;
        if (!options_.link_path.empty()) std::filesystem::remove(options_.link_path, ignored);
        pty_.close();
        outbox_.clear();
        plugged_ = false;
    } else if (request == kReplug && !pty_.is_open()) {
        auto pty = PseudoTerminal::open();
        if (!pty) return;
        pty_ = std::move(*pty);
        if (!options_.link_path.empty()) point_link();
        if (options_.verbose) std::fprintf(stderr, "câble rebranché : %s\n", pty_.slave_path().c_str());
        plugged_ = true;
    }
}

// Reads the output speed set on the slave side, as a controller sets it. An unlisted speed, a
// closed port or a failed read all give 115200. serve_frame passes this rate to the power model.
std::uint32_t VirtualRadio::line_baud() const {
    termios settings{};
    if (!pty_.is_open() || tcgetattr(pty_.slave_keeper(), &settings) != 0) return 115200;
    static constexpr std::pair<speed_t, std::uint32_t> kSpeeds[] = {
        {B1200, 1200},   {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},  {B38400, 38400},
        {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    const speed_t speed = cfgetospeed(&settings);
    for (const auto &[code, baud] : kSpeeds)
        if (code == speed) return baud;
    return 115200;
}

void VirtualRadio::switch_off() {
    std::lock_guard lock(mutex_);
    power_.switch_off();
    model_.state.scope.output = false; // the radio forgets its stream when it sleeps
}

void VirtualRadio::switch_on() {
    std::lock_guard lock(mutex_);
    power_.switch_on(Clock::now());
}

bool VirtualRadio::answering() const {
    std::lock_guard lock(mutex_);
    return power_.answering(Clock::now());
}

int VirtualRadio::power_ons() const {
    std::lock_guard lock(mutex_);
    return power_.power_ons();
}

int VirtualRadio::refused_power_ons() const {
    std::lock_guard lock(mutex_);
    return power_.refused_power_ons();
}

VirtualRadio::~VirtualRadio() { stop(); }

// A second start while the thread runs does nothing. stop sets the flag and joins, and the
// destructor calls stop, so the thread is joined before the object goes.
void VirtualRadio::start() {
    if (thread_.joinable()) return;
    stop_thread_ = false;
    thread_ = std::thread([this] { run(stop_thread_); });
}

void VirtualRadio::stop() {
    stop_thread_ = true;
    if (thread_.joinable()) thread_.join();
}

// Returns a copy taken under the mutex, so callers get a consistent snapshot while the thread
// keeps changing the state.
RadioState VirtualRadio::state() const {
    std::lock_guard lock(mutex_);
    return model_.state;
}

void VirtualRadio::set_steady_meters(bool steady) {
    std::lock_guard lock(mutex_);
    model_.steady_meters = steady;
}

// Turning the flood on clears flood_written_, so flood_written reports when the first flooded
// sweep after this call was fully written.
void VirtualRadio::set_scope_flood(bool on) {
    std::lock_guard lock(mutex_);
    if (on) flood_written_.reset();
    flood_.store(on);
}

std::optional<std::chrono::steady_clock::time_point> VirtualRadio::flood_written() const {
    std::lock_guard lock(mutex_);
    return flood_written_;
}

// Replaces the whole model state, scope settings included; later answers and sweeps use the new
// state.
void VirtualRadio::set_state(const RadioState &state) {
    std::lock_guard lock(mutex_);
    model_.state = state;
}

std::vector<ReceivedFrame> VirtualRadio::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

// A start index at or past the end gives an empty list, so a caller can poll with the size it last
// saw.
std::vector<ReceivedFrame> VirtualRadio::received_since(std::size_t first) const {
    std::lock_guard lock(mutex_);
    if (first >= received_.size()) return {};
    return {received_.begin() + static_cast<std::ptrdiff_t>(first), received_.end()};
}

std::optional<Clock::time_point> VirtualRadio::last_spoke() const {
    std::lock_guard lock(mutex_);
    return last_spoke_;
}

// Each pass applies any plug request, checks the close and silence deadlines, drifts every 100 ms,
// writes what the line can take, then waits for input. The wait lasts at most 10 ms, or until the
// next write is due. Bytes build up in buffer across passes, so a frame split over several reads
// is completed later.
void VirtualRadio::run(const std::atomic<bool> &stop) {
    started_ = Clock::now();
    auto last_drift = started_;
    Bytes buffer;
    std::array<std::uint8_t, 512> chunk{};
    while (!stop.load()) {
        carry_out_plug_request();
        if (!pty_.is_open()) {
            // Unplugged: only a replug brings it back.
            if (options_.link_path.empty()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const auto now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - started_).count();
        // close_after_s closes the port for good and ends the thread, and port_closed_ records it.
        if (options_.close_after_s && seconds >= *options_.close_after_s) {
            if (options_.verbose) std::fprintf(stderr, "port fermé\n");
            pty_.close();
            port_closed_ = true;
            return;
        }
        // silent stops only new stream frames in pump; replies already queued still go out. It
        // becomes true once the silence deadline has passed or the power model says the radio is
        // not answering.
        bool silent = options_.silent_after_s && seconds >= *options_.silent_after_s;
        {
            std::lock_guard lock(mutex_);
            silent = silent || !power_.answering(now);
        }
        // The elapsed time is measured since the last drift step, so a late pass still drifts by
        // the right amount.
        if (options_.drift_hz_per_s != 0.0 && now - last_drift >= std::chrono::milliseconds(100)) {
            std::lock_guard lock(mutex_);
            const bool moved =
                model_.drift(options_.drift_hz_per_s, std::chrono::duration<double>(now - last_drift).count());
            last_drift = now;
            if (moved && options_.transceive && !silent) put_on_bus(model_.frequency_announcement());
        }
        pump(now, seconds, silent);

        // Wait for the controller, but no longer than until the line can take the next frame.
        const auto wait = std::min<Clock::duration>(until_next_write(Clock::now()), std::chrono::milliseconds(10));
        // ppoll takes a timespec, so the wait is split into whole seconds and the nanoseconds left
        // over.
        const auto whole = std::chrono::duration_cast<std::chrono::seconds>(wait);
        const timespec timeout{static_cast<time_t>(whole.count()),
                               static_cast<long>(std::chrono::nanoseconds(wait - whole).count())};
        pollfd waiting{pty_.master(), POLLIN, 0};
        // A timeout, an error, or any event other than readable input starts the next pass without
        // reading.
        if (::ppoll(&waiting, 1, &timeout, nullptr) <= 0 || (waiting.revents & POLLIN) == 0) continue;
        const ssize_t count = ::read(pty_.master(), chunk.data(), chunk.size());
        if (count <= 0) continue;
        const auto arrived = Clock::now();
        buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + count);
        // The whole FE run is kept on each frame so that serve_frame can hand it to the power
        // model. Every frame from one read shares the same arrival time.
        while (auto frame = next_frame_with_preamble(buffer)) {
            std::lock_guard lock(mutex_);
            received_.push_back({arrived, *frame});
            serve_frame(*frame, std::chrono::duration<double>(arrived - started_).count());
        }
    }
}

// With nothing queued, the next write is one second away; otherwise it is due when the line is
// free. A queued reply that is not ready yet holds the time back only when no sweep frames remain.
// While streaming, the next sweep's start, or the line-free time if that is later, can bring it
// forward. The result is never negative.
Clock::duration VirtualRadio::until_next_write(Clock::time_point now) const {
    const bool waiting = !outbox_.empty() || sweep_next_ < sweep_.size();
    auto due = waiting ? std::max(now, line_free_at_) : now + std::chrono::seconds(1);
    // A reply still in the radio's turnaround goes when it is ready (the stream may go before).
    if (!outbox_.empty() && sweep_next_ >= sweep_.size()) due = std::max(due, outbox_.front().ready_at);
    if (streaming_) due = std::min(due, std::max(next_sweep_at_, line_free_at_));
    return std::max<Clock::duration>(due - now, Clock::duration::zero());
}

// Sends frames in a loop: a ready reply first, then, unless silent, the next stream frame. With no
// pacing (bytes_per_second at 0 or below) it drains everything that is ready. With pacing, each
// frame moves line_free_at_ forward, and the loop stops once that passes now.
void VirtualRadio::pump(Clock::time_point now, double seconds, bool silent) {
    const bool paced = options_.bytes_per_second > 0;
    while (!paced || now >= line_free_at_) {
        std::optional<Outgoing> out;
        bool sweep_ends = false;
        if (!outbox_.empty() && outbox_.front().ready_at <= now) {
            out = std::move(outbox_.front());
            outbox_.pop_front();
        } else if (!silent) {
            if (auto frame = next_stream_frame(now, seconds)) {
                out = Outgoing{std::move(*frame), false};
                sweep_ends = sweep_next_ >= sweep_.size();
            }
        }
        if (!out) return;
        const auto before = bytes_sent_.load();
        send_now(*out);
        // The flood time is stamped only once, when the last frame of the first flooded sweep has
        // been written.
        if (sweep_ends && sweep_flooded_) {
            std::lock_guard lock(mutex_);
            if (!flood_written_) flood_written_ = Clock::now();
        }
        if (!paced) continue;
        const auto bytes = static_cast<double>(bytes_sent_.load() - before);
        // A thread woken late catches up a little, so a loaded machine does not slow the line down; it
        // never bursts more than that.
        constexpr auto catch_up = std::chrono::milliseconds(10);
        // line_free_at_ is set to at least now minus 10 ms before the frame's time is added.
        // Example after an idle second, with a 10-byte frame at 1000 bytes/s: it becomes now - 10
        // ms + 10 ms = now, so one more frame may go straight away.
        line_free_at_ = std::max(line_free_at_, now - catch_up) +
                        std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(bytes / static_cast<double>(options_.bytes_per_second)));
    }
}

// The rate comes from the scope speed while the scope is on, output is on and ack_only is off.
// Otherwise streaming stops and any half-sent sweep is dropped. The first frame after a start
// begins a sweep at once.
std::optional<Bytes> VirtualRadio::next_stream_frame(Clock::time_point now, double seconds) {
    double rate = 0.0;
    {
        std::lock_guard lock(mutex_);
        const auto &scope = model_.state.scope;
        if (scope.on && scope.output && !options_.ack_only) rate = sweep_rate(scope.speed, options_.scope_rate);
    }
    if (rate <= 0.0) {
        // Switched off: the stream stops at once, mid-sweep if need be.
        streaming_ = false;
        sweep_.clear();
        sweep_next_ = 0;
        return std::nullopt;
    }
    const bool first = !streaming_;
    if (first) {
        streaming_ = true;
        next_sweep_at_ = now;
    }
    if (sweep_next_ >= sweep_.size()) {
        if (now < next_sweep_at_) return std::nullopt;
        // Example at 10 sweeps a second, a period of 100 ms, with a sweep due at 1.00 s. Begun at
        // 1.03 s, the next is still due at 1.10 s. Begun at 1.12 s, the next moves to 1.22 s.
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
        // On time: keep to the timetable; late (the line was busy): start a new one from now.
        next_sweep_at_ = (now - next_sweep_at_ < period ? next_sweep_at_ : now) + period;
        sweep_ = next_sweep(seconds);
        sweep_next_ = 0;
        // Only the first sweep after the stream starts may begin part-way: a start division of 3
        // skips the first two frames. If the skip covers the whole sweep, nothing is sent for it.
        if (first && options_.scope_start_division > 1)
            sweep_next_ =
                std::min<std::size_t>(static_cast<std::size_t>(options_.scope_start_division - 1), sweep_.size());
        if (sweep_next_ >= sweep_.size()) return std::nullopt;
    }
    return sweep_[sweep_next_++];
}

// The edges follow the VFO in use, its mode and its filter width. With hold on, the last computed
// points and edges are sent again unchanged. Otherwise new points are drawn, shaped by the
// receiver's passband and notch, and kept for a later hold. A flood sets every point to the
// maximum, but never on an out-of-range sweep.
std::vector<Bytes> VirtualRadio::next_sweep(double seconds) {
    std::vector<Bytes> frames;
    std::uint64_t vfo_announcement_hz = 0;
    {
        std::lock_guard lock(mutex_);
        const auto &state = model_.state;
        const auto &vfo = state.active();
        SweepEdges edges = sweep_edges(state.scope, vfo.frequency, vfo.mode, state.filter_width());
        std::array<std::uint8_t, scope_points> points{};
        if (state.scope.hold && held_points_ && held_edges_) {
            points = *held_points_;
            edges = *held_edges_;
        } else {
            points = sweep_points(edges, state.scope.ref_centi_db, seconds, scope_random_, options_.extra_signals);
            const auto heard = state.receiver();
            shape_sweep(points, edges, {heard.low_hz, heard.high_hz, heard.notch_hz, heard.notch_half_width});
            held_points_ = points;
            held_edges_ = edges;
        }
        sweep_flooded_ = flood_.load() && !edges.out_of_range;
        if (sweep_flooded_) points.fill(scope_point_max);
        frames = sweep_frames(edges, state.scope.mode, points);
        vfo_announcement_hz = vfo.frequency;
    }
    // sweeps_sent_ counts every sweep built, so every(k) is true on sweeps k, 2k and so on. A
    // period of 0 or less turns that option off.
    const auto n = sweeps_sent_.fetch_add(1) + 1;
    const auto every = [n](int period) { return period > 0 && n % static_cast<std::uint64_t>(period) == 0; };
    // These options act only on a full sweep of 11 frames; a header sent alone for an out-of-range
    // sweep is left as it is.
    if (frames.size() == 11) {
        if (options_.scope_interleave) {
            // With interleave on, two frames go after division 5: a frequency announcement, and a
            // copy of a controller's meter-02 query addressed to the radio.
            auto announcement = Bytes{kPreamble, kPreamble, kBroadcastAddress, kRadioAddress, 0x00};
            const auto field = encode_frequency(vfo_announcement_hz);
            announcement.insert(announcement.end(), field.begin(), field.end());
            announcement.push_back(kEndOfFrame);
            const Bytes echoed_query{kPreamble, kPreamble, kRadioAddress, kControllerAddress, 0x15, 0x02, kEndOfFrame};
            frames.insert(frames.begin() + 5, {announcement, echoed_query});
        }
        // Faults on the frames of the sweep itself; the interleaved frames above come after division 5.
        const auto at = [&](int division) {
            const auto index = static_cast<std::size_t>(division - 1);
            return frames.begin() +
                   static_cast<std::ptrdiff_t>(index + (options_.scope_interleave && index >= 5 ? 2 : 0));
        };
        // The order matters: 7 and 8 are swapped first, then division 6 is doubled, and division 4
        // is removed last. Division 4 sits before every change above, so at(4) still finds it.
        if (every(options_.scope_swap_every)) std::iter_swap(at(7), at(8));
        if (every(options_.scope_repeat_every)) {
            const Bytes repeated = *at(6);
            frames.insert(at(6), repeated);
        }
        if (every(options_.scope_drop_every)) frames.erase(at(4));
    }
    return frames;
}

// Runs on the reader thread with the mutex held. When echo is on, the frame is queued back before
// any other check. Past the silence deadline nothing is answered. Otherwise the power model
// decides from the frame, the line speed and the time whether the radio hears it.
void VirtualRadio::serve_frame(const Bytes &taken, double seconds) {
    if (options_.verbose) std::fprintf(stderr, "<- %s\n", hex(taken).c_str());
    if (options_.echo) put_on_bus(taken, true);
    if (options_.silent_after_s && seconds >= *options_.silent_after_s) return;
    const auto heard = power_.hear(taken, line_baud(), Clock::now());
    if (heard == RadioPower::Heard::Ignore) return;
    // A long preamble is the same frame to a radio that is awake.
    const std::size_t run = preamble_run(taken);
    const Bytes frame = run > 2 ? Bytes(taken.begin() + static_cast<std::ptrdiff_t>(run - 2), taken.end()) : taken;
    // Power command 18 with sub-bytes 00 and 01 is acknowledged here whenever the power model did
    // not ignore the frame, and is not passed on to the model. Other 18 sub-bytes fall through to
    // the model. A heard switch-off also stops the scope stream.
    if (frame.size() == 7 && frame[2] == kRadioAddress && frame[4] == 0x18) {
        if (frame[5] <= 0x01) put_on_bus(Bytes{kPreamble, kPreamble, frame[3], kRadioAddress, kAck, kEndOfFrame});
        if (heard == RadioPower::Heard::SwitchOff) {
            power_.switch_off();
            model_.state.scope.output = false;
        }
        if (frame[5] <= 0x01) return;
    }
    // With ack_only, every frame addressed to the radio gets the ack byte, and no state changes.
    // next_stream_frame also sends no scope stream in this case.
    if (options_.ack_only) {
        if (frame.size() >= 6 && frame[2] == kRadioAddress)
            put_on_bus(Bytes{kPreamble, kPreamble, frame[3], kRadioAddress, kAck, kEndOfFrame});
        return;
    }
    // Its memory takes a moment to answer from.
    const bool memory = frame.size() > 6 && frame[4] == 0x1A && (frame[5] == 0x00 || frame[5] == 0x01);
    // A default time point is already past, so other replies are ready at once. Memory replies
    // wait for memory_turnaround, and stream frames may go ahead of them meanwhile.
    const auto ready_at = memory ? Clock::now() + options_.memory_turnaround : Clock::time_point{};
    for (const auto &reply : model_.handle(frame, seconds))
        put_on_bus(reply, false, ready_at);
}

// Only queues the frame. The bytes reach the line later in pump, in order, once ready_at has
// passed and the line is free. pump only looks at the front, so a later reply waits behind an
// earlier one that is delayed.
void VirtualRadio::put_on_bus(const Bytes &frame, bool echo, Clock::time_point ready_at) {
    outbox_.push_back({frame, echo, ready_at});
}

// When junk is on, it goes before the frame. Split writes send the frame in two halves 2 ms apart,
// so a 7-byte frame goes as 3 bytes, then 4. Echoes leave last_spoke_ alone, so it marks only the
// radio's own frames.
void VirtualRadio::send_now(const Outgoing &out) {
    const Bytes &frame = out.frame;
    if (options_.verbose) std::fprintf(stderr, "-> %s\n", hex(frame).c_str());
    if (options_.junk) {
        // Line noise between frames; never a preamble byte, which would swallow the next frame's header.
        std::uniform_int_distribution<int> length(1, 4);
        std::uniform_int_distribution<int> value(0x00, 0xFD);
        Bytes junk(static_cast<std::size_t>(length(junk_random_)));
        for (auto &byte : junk)
            byte = static_cast<std::uint8_t>(value(junk_random_));
        write_raw(junk);
    }
    if (options_.split_writes && frame.size() > 2) {
        const std::size_t cut = frame.size() / 2;
        write_raw(std::span(frame).first(cut));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        write_raw(std::span(frame).subspan(cut));
    } else {
        write_raw(frame);
    }
    if (!out.echo) {
        std::lock_guard lock(mutex_);
        last_spoke_ = Clock::now();
    }
}

void VirtualRadio::write_raw(std::span<const std::uint8_t> bytes) {
    bytes_sent_ += bytes.size(); // on the line whether or not anybody reads it
    std::size_t written = 0;
    // A partial write continues from where it stopped, and EINTR is retried. Any other failure, or
    // a zero return, drops the rest of the bytes, and a closed pty ends the loop.
    while (written < bytes.size() && pty_.is_open()) {
        const ssize_t count = ::write(pty_.master(), bytes.data() + written, bytes.size() - written);
        if (count > 0)
            written += static_cast<std::size_t>(count);
        else if (count < 0 && errno == EINTR)
            continue;
        else
            return; // nobody is reading: the bytes are lost, as on a real bus
    }
}

} // namespace korvane::tools
