/*
 * Describes how each operator control travels on CI-V, turns values into set and read frames, and
 * turns replies back into values. kWires holds one wire description per Control, looked up by the
 * enumerator's index, so its rows must stay in the enumeration's order. control_set_frame clamps a
 * value to the row's range and appends its encoding after the command head; control_read_frame
 * sends the head alone; decode_control_reply finds the row whose head opens a reply and decodes
 * the rest with read_field.
 */
#include "comm/operator_controls.hpp"

#include <algorithm>

#include "comm/civ_codec.hpp"

namespace korvane {

namespace {

using Item = std::array<std::uint8_t, 2>;
using F = ControlField;

// Indexed by Control.
constexpr std::array<ControlWire, control_count> kWires{{
    {0x14, 0x07, std::nullopt, F::Level, 0, 255},       // PbtInner
    {0x14, 0x08, std::nullopt, F::Level, 0, 255},       // PbtOuter
    {0x1A, 0x03, std::nullopt, F::BcdByte, 0, 49},      // FilterWidth
    {0x16, 0x56, std::nullopt, F::Byte, 0, 1},          // FilterShape
    {0x16, 0x41, std::nullopt, F::Byte, 0, 1},          // AutoNotch
    {0x16, 0x48, std::nullopt, F::Byte, 0, 1},          // ManualNotch
    {0x14, 0x0D, std::nullopt, F::Level, 0, 255},       // NotchPosition
    {0x16, 0x57, std::nullopt, F::Byte, 0, 2},          // NotchWidth
    {0x1A, 0x05, Item{0x01, 0x89}, F::BcdByte, 0, 9},   // NbDepth
    {0x1A, 0x05, Item{0x01, 0x90}, F::Level, 0, 255},   // NbWidth
    {0x16, 0x65, std::nullopt, F::Byte, 0, 1},          // IpPlus
    {0x1A, 0x04, std::nullopt, F::BcdByte, 0, 13},      // AgcTime
    {0x21, 0x00, std::nullopt, F::Offset, -9999, 9999}, // RitOffset
    {0x21, 0x01, std::nullopt, F::Byte, 0, 1},          // Rit
    {0x21, 0x02, std::nullopt, F::Byte, 0, 1},          // DeltaTx
    {0x14, 0x09, std::nullopt, F::Level, 0, 255},       // CwPitch
    {0x14, 0x0C, std::nullopt, F::Level, 0, 255},       // KeySpeed
    {0x16, 0x47, std::nullopt, F::Byte, 0, 2},          // BreakIn
    {0x14, 0x0F, std::nullopt, F::Level, 0, 255},       // BreakInDelay
    {0x16, 0x46, std::nullopt, F::Byte, 0, 1},          // Vox
    {0x14, 0x16, std::nullopt, F::Level, 0, 255},       // VoxGain
    {0x14, 0x17, std::nullopt, F::Level, 0, 255},       // AntiVox
    {0x1A, 0x05, Item{0x01, 0x91}, F::BcdByte, 0, 20},  // VoxDelay
    {0x16, 0x45, std::nullopt, F::Byte, 0, 1},          // Monitor
    {0x16, 0x44, std::nullopt, F::Byte, 0, 1},          // Compressor
    {0x16, 0x58, std::nullopt, F::Byte, 0, 2},          // TxBandwidth
}};

// Two decimal digits to one BCD byte: 13 gives 0x13. Values above 99 lose their hundreds.
constexpr std::uint8_t to_bcd(unsigned two_digits) {
    return static_cast<std::uint8_t>((two_digits / 10 % 10) << 4 | two_digits % 10);
}
// BCD nibbles above 9 make no value the radio gives.
std::optional<unsigned> from_bcd(std::uint8_t byte) {
    if ((byte >> 4) > 9 || (byte & 0x0F) > 9) return std::nullopt;
    return (byte >> 4) * 10u + (byte & 0x0Fu);
}

// The bytes between sub-command and value: a 1A 05 menu item's two bytes, or nothing.
std::vector<std::uint8_t> head_of(const ControlWire &wire) {
    std::vector<std::uint8_t> data;
    if (wire.item) data.assign(wire.item->begin(), wire.item->end());
    return data;
}

std::optional<std::int16_t> read_field(F field, std::span<const std::uint8_t> data) {
    switch (field) {
    // Hundreds byte first: 01 28 gives 1*100+28 = 128. Up to 9999 decodes here; the range check in
    // decode_control_reply refuses what exceeds the row's maximum.
    case F::Level: {
        if (data.size() != 2) return std::nullopt;
        const auto hundreds = from_bcd(data[0]);
        const auto rest = from_bcd(data[1]);
        if (!hundreds || !rest) return std::nullopt;
        return static_cast<std::int16_t>(*hundreds * 100 + *rest);
    }
    // Taken raw, not as BCD.
    case F::Byte:
        if (data.size() != 1) return std::nullopt;
        return static_cast<std::int16_t>(data[0]);
    case F::BcdByte: {
        if (data.size() != 1) return std::nullopt;
        const auto value = from_bcd(data[0]);
        if (!value) return std::nullopt;
        return static_cast<std::int16_t>(*value);
    }
    case F::Offset: {
        // Low digits first, then the sign: 34 12 01 gives -1234. A sign byte other than 00 or 01
        // refuses the reply.
        if (data.size() != 3 || data[2] > 0x01) return std::nullopt;
        const auto units = from_bcd(data[0]);
        const auto hundreds = from_bcd(data[1]);
        if (!units || !hundreds) return std::nullopt;
        const auto magnitude = static_cast<std::int16_t>(*hundreds * 100 + *units);
        return data[2] == 0x01 ? static_cast<std::int16_t>(-magnitude) : magnitude;
    }
    }
    return std::nullopt;
}

} // namespace

const std::array<Control, control_count> &all_controls() {
    // Built once, on first call, as enumerators 0..25 in index order.
    static const std::array<Control, control_count> controls = [] {
        std::array<Control, control_count> all{};
        for (std::size_t i = 0; i < control_count; ++i)
            all[i] = static_cast<Control>(i);
        return all;
    }();
    return controls;
}

const ControlWire &control_wire(Control control) { return kWires[control_index(control)]; }

std::vector<std::uint8_t> control_set_frame(Control control, std::int16_t value) {
    const ControlWire &wire = control_wire(control);
    // Out-of-range values are held to the row's limits: 300 for PbtInner is sent as 255, -12000
    // for RitOffset as -9999.
    const int v = std::clamp<int>(value, wire.min, wire.max);
    std::vector<std::uint8_t> data = head_of(wire);
    switch (wire.field) {
    case F::Level: {
        const auto level = encode_level(static_cast<std::uint8_t>(v));
        data.insert(data.end(), level.begin(), level.end());
        break;
    }
    case F::Byte: data.push_back(static_cast<std::uint8_t>(v)); break;
    case F::BcdByte: data.push_back(to_bcd(static_cast<unsigned>(v))); break;
    case F::Offset: {
        // Mirror of read_field's Offset: -1234 gives 34, 12, then 01.
        const auto magnitude = static_cast<unsigned>(v < 0 ? -v : v);
        data.push_back(to_bcd(magnitude % 100));
        data.push_back(to_bcd(magnitude / 100));
        data.push_back(v < 0 ? std::uint8_t{0x01} : std::uint8_t{0x00});
        break;
    }
    }
    return build_frame(wire.command, wire.sub, data);
}

std::vector<std::uint8_t> control_read_frame(Control control) {
    const ControlWire &wire = control_wire(control);
    return build_frame(wire.command, wire.sub, head_of(wire));
}

std::optional<ControlReading> decode_control_reply(std::span<const std::uint8_t> body) {
    for (const Control control : all_controls()) {
        const ControlWire &wire = control_wire(control);
        // Command and sub-command, plus the two item bytes for 1A 05 rows; the body must hold at
        // least one value byte past that.
        const std::size_t head = 2 + (wire.item ? 2 : 0);
        if (body.size() <= head || body[0] != wire.command || body[1] != wire.sub) continue;
        // Three rows share 1A 05, so the item bytes pick among them.
        if (wire.item && (body[2] != (*wire.item)[0] || body[3] != (*wire.item)[1])) continue;
        const auto value = read_field(wire.field, body.subspan(head));
        // The first row whose head matches decides: a value that fails to decode or falls outside
        // its range ends the search with nothing rather than trying further rows.
        if (!value || *value < wire.min || *value > wire.max) return std::nullopt;
        return ControlReading{control, *value};
    }
    return std::nullopt;
}

} // namespace korvane
