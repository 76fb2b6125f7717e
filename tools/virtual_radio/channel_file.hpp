#pragma once
// The virtual radio's memory channels from a backup the panel made of a radio's channels, read with the
// panel's own reader.

#include <array>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "comm/memory_channels.hpp"

namespace korvane::tools {

using ChannelSet = std::array<std::optional<ChannelRecord>, channel_count + 1>;

// The channels of the file (those it does not name stay empty); an error names the first line that does not read.
tl::expected<ChannelSet, std::string> read_channel_file(const std::string &path);

} // namespace korvane::tools
