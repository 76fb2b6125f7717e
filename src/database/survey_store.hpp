#pragma once
// Band surveys in memories.db: two tables of their own, created by the first survey stored (a database
// without them is left as it is until then), and one survey as a CSV file in the style of the backups.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.hpp"
#include "database/survey_records.hpp"

namespace korvane {

inline constexpr std::string_view survey_csv_header =
    "taken_utc;low_hz;high_hz;frequency;station;time;language;target;heard;level_db;margin_db";

// Stores the survey and its rows in one transaction (all or nothing); returns its new id.
StorageResult<std::int64_t> store_survey(const BandSurvey &survey);
// The stored surveys, newest first, with how many stations each listed and heard. None before the first.
StorageResult<std::vector<SurveySummary>> list_surveys();
// One stored survey with its rows, in the order they were stored.
StorageResult<BandSurvey> load_survey(std::int64_t id);

// The file's text: the header line, then one line per row, each with the survey's time and edges.
std::string survey_csv_text(const BandSurvey &survey);
// Writes it beside the target and puts it in place once complete: an old file survives any failure.
StorageResult<> export_survey_csv(const std::string &path, const BandSurvey &survey);

} // namespace korvane
