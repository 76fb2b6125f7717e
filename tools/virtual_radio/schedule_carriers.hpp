#pragma once
// AM broadcasters for the virtual radio: at frequencies given by hand, or at the frequencies of a schedule's
// entries on the air at a given UTC time, so that a panel without a radio shows its labelled broadcasts and
// some of them coming in.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "app/utc_time.hpp"
#include "database/records.hpp"
#include "virtual_radio/scope_model.hpp"

namespace korvane::tools {

// "5920,6005:95,6070.5": frequencies in kHz, each with an optional raw peak level (1..160) after ":". Nothing
// when any part does not read.
std::optional<std::vector<KnownSignal>> parse_am_carriers(std::string_view text);

// The entries of a schedule file: the EiBi file as published (kHz, ISO-8859-1 or UTF-8) or the panel's
// schedule backup ("frequency;station;time;language;target", Hz).
tl::expected<std::vector<EibiEntry>, std::string> read_schedule_file(const std::string &path);

// Carriers for the entries on the air at that time, as a band where not every scheduled station comes in: two
// frequencies in three get one (chosen by the frequency, so the same ones at every start), at levels from
// 24 to 45 dB over the noise; the third stays silent.
std::vector<KnownSignal> schedule_carriers(const std::vector<EibiEntry> &entries, UtcTime now);
// Whether schedule_carriers puts a carrier at that frequency when an entry there is on the air.
bool carries(std::uint64_t hz);

} // namespace korvane::tools
