#pragma once
// Hamlib's network rig protocol (what rigctld speaks on TCP), as far as this panel serves it: the
// parser and the answers to reads are pure functions; sets become requests for the UI thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "comm/civ_codec.hpp"
#include "comm/operator_controls.hpp"

namespace korvane {

// What the UI thread last showed, as the server's clients read it.
struct RigSnapshot {
    std::uint64_t frequency = 14'074'000;
    OperatingMode mode = OperatingMode::Usb;
    std::uint8_t filter = 1;
    bool is_data_mode = false;
    bool vfo_b = false;
    bool split_active = false;
    bool transmitting = false;
    std::uint8_t s_meter = 0;
    std::uint8_t swr_meter = 0;
    std::uint8_t alc_meter = 0;
    std::uint8_t rf_power = 255;
    std::uint8_t af_gain = 60;
    // The VFO the radio transmits on: while split is on, the one not selected (the IC-7300 transmits on
    // it, whatever a client named); otherwise the one selected.
    bool tx_vfo_b = false;
    std::uint64_t tx_frequency = 14'074'000;
    OperatingMode tx_mode = OperatingMode::Usb;
    std::uint8_t tx_filter = 1;
    bool tx_is_data_mode = false;
    // The radio is on as far as the panel knows (\get_powerstat): not switched off, silent or unplugged.
    bool powered = true;
    // The operator's controls on their own scales (indexed by control_index), and the noise blanker's,
    // noise reduction's, compressor's and monitor's switches and levels.
    std::array<std::int16_t, control_count> controls{};
    bool noise_blanker = false;
    bool noise_reduction = false;
    std::uint8_t noise_blanker_level = 128;
    std::uint8_t noise_reduction_level = 128;
    std::uint8_t comp_level = 128;
    std::uint8_t monitor_level = 128;
    // The radio's memory channel last recalled onto the VFO (get_mem); 0 for none.
    std::uint8_t memory_channel = 0;
    std::int16_t control(Control c) const { return controls[control_index(c)]; }
    bool operator==(const RigSnapshot &) const = default;
};

// Hamlib's result codes, as "RPRT n" carries them.
namespace rig_code {
inline constexpr int ok = 0;
inline constexpr int invalid = -1;         // bad argument
inline constexpr int not_implemented = -4; // command this server does not serve
inline constexpr int timeout = -5;         // the panel did not carry the set out in time
inline constexpr int io_error = -6;        // the radio is not connected
inline constexpr int rejected = -9;        // the panel refuses (transmit locked)
} // namespace rig_code

// The levels served on the radio's 0..255 scale (Hamlib's 0.0 .. 1.0), beside the operator's controls.
enum class RigLevel : std::uint8_t { AfGain, RfPower, CompLevel, MonitorGain, NoiseReduction, NoiseBlanker };
// The receive switches that are not operator's controls.
enum class RigSwitch : std::uint8_t { NoiseBlanker, NoiseReduction };

namespace rig {
struct SetFrequency {
    std::uint64_t hz;
    bool operator==(const SetFrequency &) const = default;
};
struct SetMode {
    OperatingMode mode;
    bool is_data;
    std::optional<std::uint8_t> filter; // nothing: keep the filter in use
    bool operator==(const SetMode &) const = default;
};
struct SelectVfo {
    bool vfo_b;
    bool operator==(const SelectVfo &) const = default;
};
struct SetPtt {
    bool on;
    bool operator==(const SetPtt &) const = default;
};
struct SetSplit {
    bool on;
    std::optional<bool> tx_vfo_b; // the transmit VFO named (B true), or nothing ("TX" or none given)
    bool operator==(const SetSplit &) const = default;
};
struct SetLevel {
    RigLevel level;
    std::uint8_t value;
    bool operator==(const SetLevel &) const = default;
};
// The transmit VFO of split: the one not selected.
struct SetSplitFrequency {
    std::uint64_t hz;
    bool operator==(const SetSplitFrequency &) const = default;
};
struct SetSplitMode {
    OperatingMode mode;
    bool is_data;
    std::optional<std::uint8_t> filter; // nothing: keep that VFO's filter
    bool operator==(const SetSplitMode &) const = default;
};
// CW keyed by the radio: text already checked (is_cw_character), its stop, the keyer's speed.
struct SendMorse {
    std::string text;
    bool operator==(const SendMorse &) const = default;
};
struct StopMorse {
    bool operator==(const StopMorse &) const = default;
};
struct SetKeySpeed {
    unsigned wpm;
    bool operator==(const SetKeySpeed &) const = default;
};
// A read the panel answers once the radio has: its result carries the value.
struct ReadKeySpeed {
    bool operator==(const ReadKeySpeed &) const = default;
};
// One of the operator's controls, its value on the control's own scale (as set_control takes it).
struct SetControl {
    Control control;
    std::int16_t value;
    bool operator==(const SetControl &) const = default;
};
struct SetSwitch {
    RigSwitch which;
    bool on;
    bool operator==(const SetSwitch &) const = default;
};
// set_mem: the radio's channel 1..99 read and put on the VFO (the radio stays in VFO mode).
struct RecallChannel {
    std::uint8_t channel;
    bool operator==(const RecallChannel &) const = default;
};
// Switching the radio on (the panel wakes it) or off.
struct SetPowerstat {
    bool on;
    bool operator==(const SetPowerstat &) const = default;
};
} // namespace rig

using RigRequest =
    std::variant<rig::SetFrequency, rig::SetMode, rig::SelectVfo, rig::SetPtt, rig::SetSplit, rig::SetLevel,
                 rig::SetSplitFrequency, rig::SetSplitMode, rig::SendMorse, rig::StopMorse, rig::SetKeySpeed,
                 rig::ReadKeySpeed, rig::SetPowerstat, rig::SetControl, rig::SetSwitch, rig::RecallChannel>;

// Two sets of the same control sent one after the other, as one set with the same effect: the later value,
// with what the later one leaves as it is taken from the earlier (a mode's filter). Nothing when they are
// not of one control, or when one of them must be carried out on its own (keying, VFO choice, CW text).
std::optional<RigRequest> merge_requests(const RigRequest &earlier, const RigRequest &later);

// The answer to one line: text to send at once and, for a set, the request whose result ("RPRT n") follows
// once the panel has carried it out (the text is then the extended form's echo, or nothing). `close` ends
// the session once the text is sent (command q). `foreign`: the line is another protocol's (a web
// browser's HTTP request); its client must be dropped without an answer and nothing more it sent may be
// carried out. `separator`: the request was asked in the extended form, whose records end with it.
struct RigAnswer {
    std::string text;
    std::optional<RigRequest> request;
    bool close = false;
    bool foreign = false;
    std::optional<char> separator;
};

// A protocol line is printable ASCII (tabs and carriage returns allowed); anything else is not a client of
// this protocol and is never answered.
bool is_rig_text(std::string_view line);

// The answer to a line of text (is_rig_text).
RigAnswer answer_rig_line(std::string_view line, const RigSnapshot &snapshot);

// An HTTP request line ("POST / HTTP/1.1") or header line ("Host: 127.0.0.1:4532"). Any web page can
// make the browser send such a request to 127.0.0.1, with rig commands in its body.
bool looks_like_http(std::string_view line);

// "RPRT n\n".
std::string rig_report(int code);

// The IC-7300's filter widths in Hz for a mode, FIL1..FIL3.
std::uint32_t filter_width(OperatingMode mode, std::uint8_t filter);
// The filter whose width is nearest the passband; 0 asks for the mode's normal width (FIL2).
std::uint8_t nearest_filter(OperatingMode mode, std::int64_t passband_hz);
// S-meter reading 0..255 as dB over S9: 0 -> -54, 120 -> 0, 241 -> +60, linear in between.
int strength_db(std::uint8_t s_meter);

} // namespace korvane
