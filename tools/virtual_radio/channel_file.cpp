/*
 * Reads the whole file and parses it as channel CSV, failing with the path and the first reported
 * problem; otherwise each row fills the slot indexed by its channel number.
 */
#include "virtual_radio/channel_file.hpp"

#include "database/channel_csv.hpp"
#include "database/text_file.hpp"

namespace korvane::tools {

tl::expected<ChannelSet, std::string> read_channel_file(const std::string &path) {
    const auto text = read_whole_file(path);
    if (!text) return tl::unexpected(path + ": " + text.error().message);
    const auto file = parse_channels_csv(*text);
    if (!file.problems.empty()) return tl::unexpected(path + ": " + file.problems.front());
    ChannelSet channels{};
    for (const auto &row : file.rows)
        channels[row.channel] = row.record;
    return channels;
}

} // namespace korvane::tools
