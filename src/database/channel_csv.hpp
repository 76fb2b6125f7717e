#pragma once
// The text of a backup of the radio's own memory channels: semicolon-separated UTF-8 with a header line, one
// line a channel, as the panel's other backup files. Pure functions, no I/O.
//
// A channel is named as the radio shows it ("M05", "P1"); frequencies are in Hz, tones in Hz with one
// decimal ("88.5"), the tone type OFF, TONE or TSQL, switches 0 or 1. An empty channel has its name and
// nothing else: restoring the file empties it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/memory_channels.hpp"

namespace korvane {

inline constexpr std::string_view channels_csv_header =
    "channel;name;frequency;mode;filter;data;tone;tone_hz;tsql_hz;split;select;tx_frequency;tx_mode;tx_filter;"
    "tx_data;tx_tone;tx_tone_hz;tx_tsql_hz";

struct ChannelCsvRow {
    std::uint8_t channel = 0;
    std::optional<ChannelRecord> record; // nothing: empty
    bool operator==(const ChannelCsvRow &) const = default;
};

// The line for one channel, LF included.
std::string channel_csv_line(std::uint8_t channel, const std::optional<ChannelRecord> &record);

// What a file holds: the rows it gives, and what was wrong with the others (in French, by line number). A file
// whose first line is not the header gives no rows, only that problem.
struct ChannelCsvFile {
    std::vector<ChannelCsvRow> rows;
    std::vector<std::string> problems;
};
ChannelCsvFile parse_channels_csv(std::string_view text);

} // namespace korvane
