#pragma once
// CI-V frame codec for the IC-7300: pure functions, no I/O.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "comm/memory_channels.hpp"
#include "comm/operator_controls.hpp"
#include "comm/scope_protocol.hpp"

namespace korvane {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kRadioAddress = 0x94;
inline constexpr std::uint8_t kControllerAddress = 0xE0;
inline constexpr std::uint8_t kBroadcastAddress = 0x00;
inline constexpr std::uint8_t kPreamble = 0xFE;
inline constexpr std::uint8_t kEndOfFrame = 0xFD;
// A receive buffer with no end of frame is trimmed once it holds more than this.
inline constexpr std::size_t kMaxPendingBytes = 1024;

// The radio's tuning range; decoded frequencies outside it are dropped.
inline constexpr std::uint64_t kMinFrequency = 30'000;
inline constexpr std::uint64_t kMaxFrequency = 74'800'000;

enum class OperatingMode : std::uint8_t { Lsb = 0x00, Usb = 0x01, Am = 0x02, Cw = 0x03, Fm = 0x05 };

// "LSB", "USB", "AM", "CW", "FM".
std::string_view mode_name(OperatingMode mode);
// The mode for a CI-V mode code, or nothing for 0x04 and codes above 0x05.
std::optional<OperatingMode> mode_from_code(std::uint8_t code);

// Values the link worker remembers for one connection.
struct LinkMemory {
    std::uint8_t last_filter = 1;
    bool data_mode = false;
    bool tx_active = false;
    bool operator==(const LinkMemory &) const = default;
};

namespace cmd {
#define KORVANE_COMMAND(Name, Type, field)                                                                             \
    struct Name {                                                                                                      \
        Type field;                                                                                                    \
        bool operator==(const Name &) const = default;                                                                 \
    }
KORVANE_COMMAND(SetFrequency, std::uint64_t, hz);
struct SetMode {
    OperatingMode mode;
    std::uint8_t filter;
    bool operator==(const SetMode &) const = default;
};
KORVANE_COMMAND(SetDataMode, bool, on);
// Keys or unkeys the transmitter. `order` numbers the transmitter's orders, so that an answer to a poll
// of the transmit state can be told stale when its poll was written before the last of them.
struct SetPtt {
    bool transmit;
    std::uint32_t order = 0;
    bool operator==(const SetPtt &) const = default;
};
KORVANE_COMMAND(SelectVfo, bool, vfo_b);
struct SwapVfo {
    bool operator==(const SwapVfo &) const = default;
};
struct EqualizeVfo {
    bool operator==(const EqualizeVfo &) const = default;
};
KORVANE_COMMAND(SetSplit, bool, on);
KORVANE_COMMAND(SetAfGain, std::uint8_t, level);
KORVANE_COMMAND(SetRfGain, std::uint8_t, level);
KORVANE_COMMAND(SetSquelch, std::uint8_t, level);
KORVANE_COMMAND(SetMicGain, std::uint8_t, level);
KORVANE_COMMAND(SetRfPower, std::uint8_t, level);
KORVANE_COMMAND(SetCompLevel, std::uint8_t, level);
KORVANE_COMMAND(SetMonitorLevel, std::uint8_t, level);
KORVANE_COMMAND(SetPreamp, std::uint8_t, value);
KORVANE_COMMAND(SetAttenuator, bool, on);
KORVANE_COMMAND(SetAgc, std::uint8_t, value);
KORVANE_COMMAND(SetTuner, bool, on);
KORVANE_COMMAND(SetNoiseBlanker, bool, on);
KORVANE_COMMAND(SetNoiseReduction, bool, on);
KORVANE_COMMAND(SetNoiseBlankerLevel, std::uint8_t, level);
KORVANE_COMMAND(SetNoiseReductionLevel, std::uint8_t, level);
KORVANE_COMMAND(SetUsbRxLevel, std::uint8_t, level);
KORVANE_COMMAND(SetUsbTxLevel, std::uint8_t, level);
// The VFO that is not selected, on which the radio transmits in split; it is set without switching VFOs.
KORVANE_COMMAND(SetUnselectedFrequency, std::uint64_t, hz);
struct SetUnselectedMode {
    OperatingMode mode;
    bool is_data;
    std::uint8_t filter;
    bool operator==(const SetUnselectedMode &) const = default;
};
// CW keyed by the radio from text (at most kMaxCwText characters a command, see cw_pieces), and its stop.
KORVANE_COMMAND(SendCw, std::string, text);
struct StopCw {
    bool operator==(const StopCw &) const = default;
};
// One of the operator's controls set to a value on its own scale (see operator_controls.hpp), and a read
// of it.
struct SetControl {
    Control control;
    std::int16_t value;
    bool operator==(const SetControl &) const = default;
};
KORVANE_COMMAND(ReadControl, Control, control);
// The radio's own memory channels and band stacking registers (see memory_channels.hpp). A write replaces the
// whole record; a clear empties the channel. Neither selects the channel nor leaves VFO mode.
KORVANE_COMMAND(ReadChannel, std::uint8_t, channel);
struct WriteChannel {
    std::uint8_t channel;
    ChannelRecord record;
    bool operator==(const WriteChannel &) const = default;
};
KORVANE_COMMAND(ClearChannel, std::uint8_t, channel);
struct ReadBandRegister {
    std::uint8_t band; // 1 (160 m) .. 11 (GENE)
    std::uint8_t slot; // 1..3
    bool operator==(const ReadBandRegister &) const = default;
};
// Switches the radio off (18 00). Switching it on needs the wake-up run of preamble bytes (power_on_frame).
struct PowerOff {
    bool operator==(const PowerOff &) const = default;
};
#undef KORVANE_COMMAND
} // namespace cmd

using RadioCommand =
    std::variant<cmd::SetFrequency, cmd::SetMode, cmd::SetDataMode, cmd::SetPtt, cmd::SelectVfo, cmd::SwapVfo,
                 cmd::EqualizeVfo, cmd::SetSplit, cmd::SetAfGain, cmd::SetRfGain, cmd::SetSquelch, cmd::SetMicGain,
                 cmd::SetRfPower, cmd::SetCompLevel, cmd::SetMonitorLevel, cmd::SetPreamp, cmd::SetAttenuator,
                 cmd::SetAgc, cmd::SetTuner, cmd::SetNoiseBlanker, cmd::SetNoiseReduction, cmd::SetNoiseBlankerLevel,
                 cmd::SetNoiseReductionLevel, cmd::SetUsbRxLevel, cmd::SetUsbTxLevel, cmd::SetScopeOn,
                 cmd::SetScopeOutput, cmd::SetScopeMode, cmd::SetScopeSpan, cmd::SetScopeRef, cmd::SetScopeSpeed,
                 cmd::SetScopeHold, cmd::SetUnselectedFrequency, cmd::SetUnselectedMode, cmd::SendCw, cmd::StopCw,
                 cmd::SetControl, cmd::ReadControl, cmd::PowerOff, cmd::ReadChannel, cmd::WriteChannel,
                 cmd::ClearChannel, cmd::ReadBandRegister>;

namespace report {
#define KORVANE_REPORT(Name, Type, field)                                                                              \
    struct Name {                                                                                                      \
        Type field;                                                                                                    \
        bool operator==(const Name &) const = default;                                                                 \
    }
KORVANE_REPORT(Frequency, std::uint64_t, hz);
struct Mode {
    bool is_data;
    OperatingMode mode;
    std::uint8_t filter;
    bool operator==(const Mode &) const = default;
};
KORVANE_REPORT(ActiveVfo, bool, vfo_b);
KORVANE_REPORT(Split, bool, on);
struct Meter {
    std::uint8_t sub;
    std::uint8_t value;
    bool operator==(const Meter &) const = default;
};
// The radio's transmit state. `after_order`: the order (SetPtt::order) last written before the poll this
// answers, nothing when it answers no poll of ours; `polled_at`: when that poll was written.
struct Transmitting {
    bool on;
    std::optional<std::uint32_t> after_order = std::nullopt;
    std::chrono::steady_clock::time_point polled_at{};
    bool operator==(const Transmitting &) const = default;
};
KORVANE_REPORT(AfGain, std::uint8_t, level);
KORVANE_REPORT(RfGain, std::uint8_t, level);
KORVANE_REPORT(Squelch, std::uint8_t, level);
KORVANE_REPORT(RfPower, std::uint8_t, level);
KORVANE_REPORT(MicGain, std::uint8_t, level);
KORVANE_REPORT(CompLevel, std::uint8_t, level);
KORVANE_REPORT(MonitorLevel, std::uint8_t, level);
KORVANE_REPORT(Preamp, std::uint8_t, value);
KORVANE_REPORT(Attenuator, bool, on);
KORVANE_REPORT(Agc, std::uint8_t, value);
KORVANE_REPORT(Tuner, bool, on);
KORVANE_REPORT(NoiseBlanker, bool, on);
KORVANE_REPORT(NoiseReduction, bool, on);
KORVANE_REPORT(NoiseBlankerLevel, std::uint8_t, level);
KORVANE_REPORT(NoiseReductionLevel, std::uint8_t, level);
KORVANE_REPORT(UsbRxLevel, std::uint8_t, level);
KORVANE_REPORT(UsbTxLevel, std::uint8_t, level);
KORVANE_REPORT(LinkLost, std::string, text);
// The radio answered FA to a scope command the user must hear about.
KORVANE_REPORT(ScopeRefused, ScopeRefusal, what);
// One of the operator's controls as the radio holds it. `asked`: the answer to a ReadControl, sent after
// everything the panel set before it, so it cannot undo a recent change (a poll's answer may).
struct ControlValue {
    Control control;
    std::int16_t value;
    bool asked = false;
    bool operator==(const ControlValue &) const = default;
};
// The radio refused (FA) a value the panel set on one of the operator's controls.
KORVANE_REPORT(ControlRefused, Control, control);
// The radio answered FA to text to key (not in CW, or its buffer is full).
struct CwRefused {
    bool operator==(const CwRefused &) const = default;
};
// What the radio answered to a read of one of its memory channels, or of a band stacking register.
KORVANE_REPORT(ChannelContent, ChannelReading, reading);
KORVANE_REPORT(BandRegister, BandRegisterReading, reading);
#undef KORVANE_REPORT
// What became of the commands queued for requests that wait for them (a sharing client's), by ticket.
enum class CommandOutcome : std::uint8_t {
    Taken,      // the radio answered FB (or, for a read, with its data)
    Refused,    // the radio answered FA
    Lost,       // written, but no answer came within the time limit
    NotWritten, // the port refused the frame
    Dropped,    // never written: CW text a stop made void
};
struct CommandsDone {
    std::vector<std::uint64_t> tickets;
    CommandOutcome outcome;
    bool operator==(const CommandsDone &) const = default;
};
// The radio went silent and the worker keeps the port to probe it, or it answered a probe and the worker
// has let the port go so the panel can connect afresh.
enum class Presence : std::uint8_t { Silent, Answering };
struct RadioPresence {
    Presence presence;
    bool operator==(const RadioPresence &) const = default;
};
} // namespace report

using RadioReport =
    std::variant<report::Frequency, report::Mode, report::ActiveVfo, report::Split, report::Meter, report::Transmitting,
                 report::AfGain, report::RfGain, report::Squelch, report::RfPower, report::MicGain, report::CompLevel,
                 report::MonitorLevel, report::Preamp, report::Attenuator, report::Agc, report::Tuner,
                 report::NoiseBlanker, report::NoiseReduction, report::NoiseBlankerLevel, report::NoiseReductionLevel,
                 report::UsbRxLevel, report::UsbTxLevel, report::LinkLost, report::ScopeRefused, report::ControlValue,
                 report::ControlRefused, report::CwRefused, report::CommandsDone, report::RadioPresence,
                 report::ChannelContent, report::BandRegister>;

// What the IC-7300 keys from text (CI-V 17): letters, digits, space, the punctuation / ? . - , : ' ( ) = + " @
// and ^, which joins the next two characters into one sign (^AR). Lower case is sent as upper case.
bool is_cw_character(char c);
inline constexpr std::size_t kMaxCwText = 30; // characters in one 17 command
// The text as the commands that key it, in order: upper case, at most kMaxCwText characters each, never
// cutting a ^ sign. The text holds only is_cw_character characters.
std::vector<std::string> cw_pieces(std::string_view text);

// The keyer's speed range; the radio spreads it linearly over 0..255.
inline constexpr unsigned kMinKeySpeed = 6;
inline constexpr unsigned kMaxKeySpeed = 48;
// Words per minute (clamped to the range) to the radio's scale, rounded to nearest: 25 -> 115.
std::uint8_t key_speed_level(unsigned wpm);
// The radio's scale to words per minute, rounded to nearest; key_speed_wpm(key_speed_level(w)) == w.
unsigned key_speed_wpm(std::uint8_t level);

// Five bytes of packed BCD, least significant pair first; digits above the tenth are dropped.
std::array<std::uint8_t, 5> encode_frequency(std::uint64_t hz);
// Two BCD bytes, hundreds first: 128 -> 01 28.
std::array<std::uint8_t, 2> encode_level(std::uint8_t level);
// Reads a received level field of any length (see the CI-V level rules); clamps to 255.
std::uint8_t decode_level(std::span<const std::uint8_t> field);
// Reads a 5-byte frequency field.
std::uint64_t decode_frequency(std::span<const std::uint8_t, 5> field);

// FE FE 94 E0, command, optional sub-command, data, FD.
Bytes build_frame(std::uint8_t command, std::optional<std::uint8_t> sub, std::span<const std::uint8_t> data = {});

// The frame for a command; updates memory.last_filter after SetMode and memory.data_mode after SetDataMode.
Bytes encode_command(const RadioCommand &command, LinkMemory &memory);

// The fixed query frames, grouped as the link worker polls them.
inline constexpr std::size_t slow_cycle_length = 21 + control_count;
struct QueryFrames {
    Bytes s_meter;                                   // 15 02
    Bytes transmit_state;                            // 1C 00
    std::array<Bytes, 4> tx_meters;                  // 15 11 .. 15 14
    std::array<Bytes, slow_cycle_length> slow_cycle; // 03, 04, 07, 0F, levels, switches, then the operator's controls
};
const QueryFrames &query_frames();

// Removes and returns the next complete frame from the receive buffer, or nothing.
std::optional<Bytes> next_frame(Bytes &buffer);

struct DecodedReply {
    bool accepted = false;
    std::optional<RadioReport> report;
};
// Decodes one frame taken by next_frame; updates memory.tx_active on a 1C 00 reply.
DecodedReply decode_reply(std::span<const std::uint8_t> frame, LinkMemory &memory);

} // namespace korvane
