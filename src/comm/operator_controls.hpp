#pragma once
// The operator's controls of the IC-7300 that the panel drives through one pair of commands (set, read)
// and one report: passband tuning, filter width and shape, the notches, the noise blanker's depth and width,
// IP+, the AGC time constant, RIT and delta TX, the CW keyer and the transmit audio switches. Each is one value
// the radio holds; this names them and says how each travels on CI-V. Pure, no I/O.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korvane {

enum class Control : std::uint8_t {
    PbtInner,      // 14 07, raw 0..255, centre 128
    PbtOuter,      // 14 08
    FilterWidth,   // 1A 03, the width index of the filter in use (its meaning depends on the mode)
    FilterShape,   // 16 56, 0 SHARP, 1 SOFT
    AutoNotch,     // 16 41
    ManualNotch,   // 16 48
    NotchPosition, // 14 0D, raw 0..255, centre 128
    NotchWidth,    // 16 57, 0 WIDE, 1 MID, 2 NAR
    NbDepth,       // 1A 05 01 89, 0..9 = depth 1..10
    NbWidth,       // 1A 05 01 90, raw 0..255 (the radio shows 1..100)
    IpPlus,        // 16 65
    AgcTime,       // 1A 04, 0 = AGC off, 1..13 = the mode's table
    RitOffset,     // 21 00, -9999..9999 Hz, one register for RIT and delta TX
    Rit,           // 21 01
    DeltaTx,       // 21 02
    CwPitch,       // 14 09, raw 0..255 = 300..900 Hz
    KeySpeed,      // 14 0C, raw 0..255 = 6..48 WPM
    BreakIn,       // 16 47, 0 OFF, 1 SEMI, 2 FULL
    BreakInDelay,  // 14 0F, raw 0..255 = 2.0..13.0 dots
    Vox,           // 16 46
    VoxGain,       // 14 16, raw 0..255
    AntiVox,       // 14 17, raw 0..255
    VoxDelay,      // 1A 05 01 91, 0..20 = 0.0..2.0 s
    Monitor,       // 16 45
    Compressor,    // 16 44
    TxBandwidth,   // 16 58, 0 WIDE, 1 MID, 2 NAR (SSB)
};
inline constexpr std::size_t control_count = 26;

// Every control, in the order the panel polls them and pushes them at connect.
const std::array<Control, control_count> &all_controls();
constexpr std::size_t control_index(Control control) { return static_cast<std::size_t>(control); }

// How a control's value travels after its command, sub-command and menu item.
enum class ControlField : std::uint8_t {
    Level,   // two BCD bytes, hundreds first: 0..255
    Byte,    // one plain byte: 00, 01, 02
    BcdByte, // one BCD byte: 0..99
    Offset,  // three bytes: BCD (10 Hz, 1 Hz), BCD (1 kHz, 100 Hz), sign (00 +, 01 -)
};

struct ControlWire {
    std::uint8_t command;
    std::uint8_t sub;
    // The two bytes of a 1A 05 menu item after the sub-command, or none.
    std::optional<std::array<std::uint8_t, 2>> item;
    ControlField field;
    // The values the radio takes and gives (the filter width's limit is that of AM, the widest table).
    std::int16_t min;
    std::int16_t max;
};
const ControlWire &control_wire(Control control);

// The frame that sets a control (value held within the control's range) and the one that reads it.
std::vector<std::uint8_t> control_set_frame(Control control, std::int16_t value);
std::vector<std::uint8_t> control_read_frame(Control control);

struct ControlReading {
    Control control;
    std::int16_t value;
    bool operator==(const ControlReading &) const = default;
};
// The reading in a reply's body (command byte to the byte before FD), or nothing when the body is no
// control's reply or carries a value out of the control's range.
std::optional<ControlReading> decode_control_reply(std::span<const std::uint8_t> body);

} // namespace korvane
