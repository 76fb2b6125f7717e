/*
 * Converts the radio's memory channels and band stacking registers between the panel's structures
 * and their CI-V byte layouts, and names channels and modes as text. encode_channel_record writes
 * the flag byte, calls encode_radio_setting for each block, then pads the wire name.
 * decode_channel_reply checks the channel number first and then hands each 14-byte block to
 * decode_radio_setting. Names pass through channel_wire_name on every encode and decode, so a
 * decoded or encoded name is printable ASCII of at most 10 characters, and fit_channel_name folds
 * UTF-8 text into that set.
 */
#include "comm/memory_channels.hpp"

#include <algorithm>

#include "comm/civ_codec.hpp"

namespace korvane {

namespace {

// The single byte that follows a channel number when the channel is empty.
constexpr std::uint8_t kEmpty = 0xFF;

bool valid_bcd(std::uint8_t byte) { return (byte >> 4) <= 9 && (byte & 0x0F) <= 9; }
unsigned bcd_value(std::uint8_t byte) { return (byte >> 4) * 10u + (byte & 0x0Fu); }
// Keeps only the last two decimal digits: 47 gives 0x47, and 147 also gives 0x47, so callers pass
// 0..99.
std::uint8_t to_bcd(unsigned two_digits) {
    return static_cast<std::uint8_t>((two_digits / 10 % 10) << 4 | two_digits % 10);
}

// A tone field is 00 then two BCD bytes of tenths of Hz, hundreds first: 00 08 85 gives 8*100+85 =
// 885. The caller passes exactly three bytes.
std::optional<std::uint16_t> decode_tone(std::span<const std::uint8_t> field) {
    if (field[0] != 0x00 || !valid_bcd(field[1]) || !valid_bcd(field[2])) return std::nullopt;
    return static_cast<std::uint16_t>(bcd_value(field[1]) * 100 + bcd_value(field[2]));
}

// The code point at `at` and its length; nothing for bytes that are not well-formed UTF-8.
std::optional<std::pair<char32_t, std::size_t>> utf8_at(std::string_view text, std::size_t at) {
    // The caller keeps `at` below the text's size; only the continuation bytes are checked against
    // the end.
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) return std::pair<char32_t, std::size_t>{lead, 1};
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return std::nullopt;
    }
    if (at + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        code = code << 6 | (next & 0x3Fu);
    }
    // Indexed by length, the smallest code each length may carry: E0 80 80 decodes to 0, below
    // 0x800, and is refused as overlong; surrogates and codes past 0x10FFFF are refused too.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    return std::pair<char32_t, std::size_t>{code, length};
}

// What a character outside ASCII becomes on the radio; empty when it is dropped.
std::string_view folded(char32_t c) {
    struct Fold {
        char32_t from;
        char32_t to;
        const char *text;
    };
    static constexpr Fold table[] = {
        {0xC0, 0xC5, "A"},     {0xC6, 0xC6, "AE"},    {0xC7, 0xC7, "C"},       {0xC8, 0xCB, "E"},
        {0xCC, 0xCF, "I"},     {0xD0, 0xD0, "D"},     {0xD1, 0xD1, "N"},       {0xD2, 0xD6, "O"},
        {0xD7, 0xD7, "x"},     {0xD8, 0xD8, "O"},     {0xD9, 0xDC, "U"},       {0xDD, 0xDD, "Y"},
        {0xDF, 0xDF, "ss"},    {0xE0, 0xE5, "a"},     {0xE6, 0xE6, "ae"},      {0xE7, 0xE7, "c"},
        {0xE8, 0xEB, "e"},     {0xEC, 0xEF, "i"},     {0xF1, 0xF1, "n"},       {0xF2, 0xF6, "o"},
        {0xF8, 0xF8, "o"},     {0xF9, 0xFC, "u"},     {0xFD, 0xFD, "y"},       {0xFF, 0xFF, "y"},
        {0x152, 0x152, "OE"},  {0x153, 0x153, "oe"},  {0x178, 0x178, "Y"},     {0xA0, 0xA0, " "},
        {0x202F, 0x202F, " "}, {0xAB, 0xAB, "\""},    {0xBB, 0xBB, "\""},      {0x201C, 0x201E, "\""},
        {0x2018, 0x201A, "'"}, {0x2013, 0x2014, "-"}, {0x2026, 0x2026, "..."}, {0xB0, 0xB0, "o"},
    };
    // Ranges are tried in table order and the first holding the code wins; a code in no range
    // gives an empty view, so the caller appends nothing.
    for (const Fold &fold : table)
        if (c >= fold.from && c <= fold.to) return fold.text;
    return {};
}

} // namespace

std::string fit_channel_name(std::string_view utf8) {
    std::string plain;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto decoded = utf8_at(utf8, at);
        if (!decoded) { // a stray byte is dropped, never sent
            ++at;
            continue;
        }
        const auto [code, length] = *decoded;
        at += length;
        // A tab becomes a blank; other ASCII control characters and DEL fail
        // is_channel_name_character and vanish.
        if (code == '\t') {
            plain += ' ';
        } else if (code < 0x80) {
            if (is_channel_name_character(static_cast<char>(code))) plain += static_cast<char>(code);
        } else {
            plain += folded(code);
        }
    }
    // Blanks run together and trimmed, so a dropped emoji leaves no gap.
    std::string name;
    // A blank is kept only after a non-blank, so leading blanks go and runs shrink to one: two
    // spaces, a, tab, b becomes "a b".
    for (const char c : plain) {
        if (c == ' ' && (name.empty() || name.back() == ' ')) continue;
        name += c;
    }
    // Cutting comes before trimming because the cut can end on a blank: "ABCDEFGHI JK" is cut to
    // "ABCDEFGHI " and then trimmed to nine characters. Every character here is one byte, so the
    // cut counts characters.
    if (name.size() > channel_name_length) name.resize(channel_name_length);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

// Scan edges are checked first; other numbers get a leading zero below 10, so 5 gives "M05" and 42
// gives "M42".
std::string channel_label(std::uint8_t channel) {
    if (channel == scan_edge_p1) return "P1";
    if (channel == scan_edge_p2) return "P2";
    const std::string digits = std::to_string(channel);
    return (channel < 10 ? "M0" : "M") + digits;
}

std::optional<std::uint8_t> read_channel_label(std::string_view text) {
    if (text == "P1") return scan_edge_p1;
    if (text == "P2") return scan_edge_p2;
    // Only the M may be dropped; P1 and P2 match in capitals only, and a bare number never reaches
    // a scan edge because of the limit below.
    if (!text.empty() && (text.front() == 'M' || text.front() == 'm')) text.remove_prefix(1);
    // Three digits at most, so "007" gives 7 while "0007" is refused.
    if (text.empty() || text.size() > 3) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // Zero and anything above 99 are refused: "M00" and "100" give nothing.
    if (value < 1 || value > last_memory_channel) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

std::string_view radio_mode_name(RadioMode mode) {
    switch (mode) {
    case RadioMode::Lsb: return "LSB";
    case RadioMode::Usb: return "USB";
    case RadioMode::Am: return "AM";
    case RadioMode::Cw: return "CW";
    case RadioMode::Rtty: return "RTTY";
    case RadioMode::Fm: return "FM";
    case RadioMode::CwR: return "CW-R";
    case RadioMode::RttyR: return "RTTY-R";
    }
    // Reached for a code outside the enumerators, which decode_radio_setting can produce.
    return "?";
}

// Matches the exact spelling of radio_mode_name, case included; "?" gives nothing because no
// listed mode carries that name.
std::optional<RadioMode> radio_mode_from_name(std::string_view name) {
    for (const RadioMode mode : radio_modes)
        if (radio_mode_name(mode) == name) return mode;
    return std::nullopt;
}

std::string channel_wire_name(std::string_view name) {
    std::string wire;
    // The cut happens before replacement, so the result never exceeds 10 bytes; trailing blanks
    // are then dropped and the encoder refills them as padding.
    for (const char c : name.substr(0, channel_name_length))
        wire += is_channel_name_character(c) ? c : '?';
    while (!wire.empty() && wire.back() == ' ')
        wire.pop_back();
    return wire;
}

// Hundreds, then the rest: 101 (P2) gives 01 01 and 42 gives 00 42.
std::array<std::uint8_t, 2> encode_channel_number(std::uint8_t channel) {
    return {to_bcd(channel / 100u), to_bcd(channel % 100u)};
}

std::array<std::uint8_t, radio_setting_size> encode_radio_setting(const RadioSetting &s) {
    std::array<std::uint8_t, radio_setting_size> block{};
    const auto hz = encode_frequency(s.hz);
    std::copy(hz.begin(), hz.end(), block.begin());
    block[5] = static_cast<std::uint8_t>(s.mode);
    block[6] = s.filter;
    // Block layout: bytes 0..4 frequency, 5 mode, 6 filter, 7 data flag and tone type, 8..10
    // repeater tone, 11..13 tone squelch. Only the tone type's low nibble is kept.
    block[7] = static_cast<std::uint8_t>((s.data ? 0x10 : 0x00) | (static_cast<std::uint8_t>(s.tone) & 0x0F));
    // Writes 00 and the tenths as two BCD bytes: 885 gives 00 08 85.
    const auto tone = [&](std::size_t at, std::uint16_t tenths) {
        block[at] = 0x00;
        block[at + 1] = to_bcd(tenths / 100u);
        block[at + 2] = to_bcd(tenths % 100u);
    };
    tone(8, s.tone_tenths);
    tone(11, s.tsql_tenths);
    return block;
}

std::array<std::uint8_t, channel_record_size> encode_channel_record(const ChannelRecord &r) {
    std::array<std::uint8_t, channel_record_size> bytes{};
    bytes[0] = static_cast<std::uint8_t>((r.split ? 0x10 : 0x00) | (r.select & 0x0F));
    const auto rx = encode_radio_setting(r.rx);
    const auto tx = encode_radio_setting(r.tx);
    std::copy(rx.begin(), rx.end(), bytes.begin() + 1);
    std::copy(tx.begin(), tx.end(), bytes.begin() + 1 + radio_setting_size);
    const std::string name = channel_wire_name(r.name);
    // The name field starts after the flag byte and both blocks (1 + 28 = 29) and runs to the
    // record's end; it is filled with blanks first and the wire name, at most 10 bytes, overwrites
    // its front.
    auto *field = bytes.data() + 1 + 2 * radio_setting_size;
    std::fill(field, field + channel_name_length, static_cast<std::uint8_t>(' '));
    std::copy(name.begin(), name.end(), field);
    return bytes;
}

std::optional<RadioSetting> decode_radio_setting(std::span<const std::uint8_t> b) {
    // Only the frequency's five bytes must be BCD; mode and filter are taken as they come, and a
    // bad tone field refuses the whole block.
    if (b.size() != radio_setting_size || !std::all_of(b.begin(), b.begin() + 5, valid_bcd)) return std::nullopt;
    const auto tone = decode_tone(b.subspan(8, 3));
    const auto tsql = decode_tone(b.subspan(11, 3));
    if (!tone || !tsql) return std::nullopt;
    RadioSetting s;
    s.hz = decode_frequency(b.first<5>());
    s.mode = static_cast<RadioMode>(b[5]);
    s.filter = b[6];
    // Only a high nibble of exactly 1 sets data; the tone type nibble is cast as it comes.
    s.data = (b[7] >> 4) == 0x01;
    s.tone = static_cast<ToneType>(b[7] & 0x0F);
    s.tone_tenths = *tone;
    s.tsql_tenths = *tsql;
    return s;
}

std::optional<ChannelReading> decode_channel_reply(std::span<const std::uint8_t> data) {
    if (data.size() < 2 || !valid_bcd(data[0]) || !valid_bcd(data[1])) return std::nullopt;
    const unsigned number = bcd_value(data[0]) * 100 + bcd_value(data[1]);
    if (!is_channel_number(number)) return std::nullopt;
    // Starts as a readable empty channel; the number bytes 01 01 name 101, P2.
    ChannelReading reading{static_cast<std::uint8_t>(number), std::nullopt, false};
    const auto body = data.subspan(2);
    // The number followed by FF alone is an empty channel, not an unreadable one.
    if (body.size() == 1 && body[0] == kEmpty) return reading;
    // From here on any early return reports the channel as answered but unreadable.
    reading.unreadable = true;
    // A select group above 3 or a split nibble above 1 also makes the record unreadable.
    if (body.size() != channel_record_size || (body[0] & 0x0F) > 3 || (body[0] >> 4) > 1) return reading;
    const auto rx = decode_radio_setting(body.subspan(1, radio_setting_size));
    const auto tx = decode_radio_setting(body.subspan(1 + radio_setting_size, radio_setting_size));
    if (!rx || !tx) return reading;
    ChannelRecord record{(body[0] >> 4) == 1, static_cast<std::uint8_t>(body[0] & 0x0F), *rx, *tx, {}};
    // Some programs pad with NUL rather than spaces.
    for (const std::uint8_t byte : body.subspan(1 + 2 * radio_setting_size))
        record.name += byte == 0x00 ? ' ' : static_cast<char>(byte);
    // Trims the padding and turns any non-printable byte into '?'.
    record.name = channel_wire_name(record.name);
    reading.record = std::move(record);
    reading.unreadable = false;
    return reading;
}

std::uint8_t band_register_code(std::uint8_t band) { return to_bcd(band); }

std::optional<BandRegisterReading> decode_band_register_reply(std::span<const std::uint8_t> data) {
    if (data.size() < 2 || !valid_bcd(data[0]) || !valid_bcd(data[1])) return std::nullopt;
    const unsigned band = bcd_value(data[0]);
    const unsigned slot = bcd_value(data[1]);
    // Band keys 01..11 in BCD and registers 1..3; a register whose block fails to decode is still
    // reported, with no setting.
    if (band < 1 || band > 11 || slot < 1 || slot > band_register_count) return std::nullopt;
    BandRegisterReading reading{static_cast<std::uint8_t>(band), static_cast<std::uint8_t>(slot), std::nullopt};
    reading.setting = decode_radio_setting(data.subspan(2));
    return reading;
}

} // namespace korvane
