#pragma once
// The radio's own memory channels (1A 00) and band stacking registers (1A 01) on CI-V: what a channel and a
// register hold, and how they travel. Pure functions, no I/O.
//
// A channel's data after 1A 00 is 41 bytes: its number (2 BCD bytes), a byte with the split flag (high
// nibble) and the select group (low nibble), the receive block, the transmit block (used while split is on)
// and a 10-character name padded with spaces. A block is 14 bytes: frequency (5 BCD bytes, as command 05),
// mode, filter, a byte with the data flag (high nibble) and the tone type (low nibble), the repeater tone and
// the tone squelch frequency (00 then 2 BCD bytes of tenths of Hz). An empty channel reads as its number
// followed by FF, and is cleared by writing that. A band register holds one block after 1A 01, band, register.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvane {

// Channels as the panel numbers them: M01..M99 are 1..99, the programmed-scan edges P1 and P2 are 100 and
// 101 (01 00 and 01 01 on the wire).
inline constexpr std::uint8_t last_memory_channel = 99;
inline constexpr std::uint8_t scan_edge_p1 = 100;
inline constexpr std::uint8_t scan_edge_p2 = 101;
inline constexpr std::uint8_t channel_count = 101;
constexpr bool is_channel_number(unsigned n) { return n >= 1 && n <= channel_count; }
constexpr bool is_scan_edge(unsigned n) { return n == scan_edge_p1 || n == scan_edge_p2; }

// "M01".."M99", "P1", "P2".
std::string channel_label(std::uint8_t channel);
// The reverse, also taking plain numbers ("5", "05"); nothing for anything else.
std::optional<std::uint8_t> read_channel_label(std::string_view text);

// The modes a channel or a register can hold, by the radio's codes. Other codes are kept as they came.
enum class RadioMode : std::uint8_t {
    Lsb = 0x00,
    Usb = 0x01,
    Am = 0x02,
    Cw = 0x03,
    Rtty = 0x04,
    Fm = 0x05,
    CwR = 0x07,
    RttyR = 0x08
};
inline constexpr std::array<RadioMode, 8> radio_modes{RadioMode::Lsb, RadioMode::Usb,  RadioMode::Am,
                                                      RadioMode::Cw,  RadioMode::Rtty, RadioMode::Fm,
                                                      RadioMode::CwR, RadioMode::RttyR};
// "LSB", "USB", "AM", "CW", "RTTY", "FM", "CW-R", "RTTY-R"; "?" for a code the radio does not use.
std::string_view radio_mode_name(RadioMode mode);
std::optional<RadioMode> radio_mode_from_name(std::string_view name);

enum class ToneType : std::uint8_t { Off = 0, Tone = 1, Tsql = 2 };

// What a channel holds for receive (and again for transmit), and what a band register holds.
struct RadioSetting {
    std::uint64_t hz = 0;
    RadioMode mode = RadioMode::Usb;
    std::uint8_t filter = 1; // 1..3
    bool data = false;
    ToneType tone = ToneType::Off;
    std::uint16_t tone_tenths = 885; // repeater tone, tenths of Hz (88.5 Hz), 0..9999
    std::uint16_t tsql_tenths = 885; // tone squelch frequency
    bool operator==(const RadioSetting &) const = default;
};
inline constexpr std::size_t radio_setting_size = 14;

inline constexpr std::size_t channel_name_length = 10;
struct ChannelRecord {
    bool split = false;
    std::uint8_t select = 0; // 0 none, 1..3 the select groups (always 0 for P1 and P2)
    RadioSetting rx;
    RadioSetting tx;  // the radio transmits on it while split is on; kept equal to rx otherwise
    std::string name; // the radio's characters (see is_channel_name_character), padding spaces trimmed
    bool operator==(const ChannelRecord &) const = default;
};
inline constexpr std::size_t channel_record_size = 39; // after the channel number

// What a name may hold on the radio: printable ASCII, space included.
constexpr bool is_channel_name_character(char c) { return c >= 0x20 && c <= 0x7E; }
// The name as the radio stores it: characters outside its set become '?', cut to 10, trailing spaces dropped.
std::string channel_wire_name(std::string_view name);

// A name of the panel (UTF-8) made to fit the radio: accents folded (é -> e, œ -> oe), typographic quotes and
// dashes made plain, other characters (emoji, symbols) dropped, blanks run together, cut to 10 characters:
// "Écoute Réveil" gives "Ecoute Rev".
std::string fit_channel_name(std::string_view utf8);

std::array<std::uint8_t, 2> encode_channel_number(std::uint8_t channel);
std::array<std::uint8_t, radio_setting_size> encode_radio_setting(const RadioSetting &setting);
// 39 bytes: the name goes as channel_wire_name gives it, padded with spaces.
std::array<std::uint8_t, channel_record_size> encode_channel_record(const ChannelRecord &record);

// What a 1A 00 reply says of one channel. `unreadable`: the radio answered for the channel, but not with a
// record of the IC-7300's layout (another length, a frequency that is not BCD).
struct ChannelReading {
    std::uint8_t channel = 0;
    std::optional<ChannelRecord> record; // nothing: empty (or unreadable)
    bool unreadable = false;
    bool operator==(const ChannelReading &) const = default;
};
// The data after 1A 00; nothing when it does not even name a channel.
std::optional<ChannelReading> decode_channel_reply(std::span<const std::uint8_t> data);
std::optional<RadioSetting> decode_radio_setting(std::span<const std::uint8_t> block);

// Band stacking registers: the radio's band keys, 160 m (01) to 6 m (10) in BCD, and GENE (11); three
// registers a band, 1 the latest.
inline constexpr std::uint8_t band_register_count = 3;
struct BandRegisterReading {
    std::uint8_t band = 0;
    std::uint8_t slot = 0;
    std::optional<RadioSetting> setting; // nothing: not readable
    bool operator==(const BandRegisterReading &) const = default;
};
// The data after 1A 01; nothing when it does not name a band and register.
std::optional<BandRegisterReading> decode_band_register_reply(std::span<const std::uint8_t> data);
std::uint8_t band_register_code(std::uint8_t band); // 10 -> 0x10

} // namespace korvane
