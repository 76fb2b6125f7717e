#pragma once
// The band survey ("Relevé de bande"): every schedule entry on the air within the scope's span, heard or not,
// with its level and margin over the noise averaged over the last seconds of sweeps; stored in memories.db,
// exported as CSV, and listed with the surveys stored before so that tonight compares with last night.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "app/app_state.hpp"

namespace korvane {

// Takes the survey of the band at that moment (by the newest sweep's edges and the last survey_sweeps sweeps;
// the stations on the air as the last frame found them), shows it sorted as the window sorts, and opens the
// window with the stored surveys listed. Without a sweep to go by, the window says why and keeps what it
// showed.
void take_band_survey(AppState &state, std::chrono::system_clock::time_point now);

// Stores the survey shown, once; a database that refuses it says so (in the window and the status line) and
// the survey stays shown, to be stored again.
void save_band_survey(AppState &state);
// Writes the survey shown to the window's file name, replacing the file only once the new one is complete.
void export_band_survey(AppState &state);
// Reads the list of stored surveys again.
void reload_band_surveys(AppState &state);
// Shows a stored survey in place of the one shown.
void show_stored_survey(AppState &state, std::int64_t id);

// Sorts the rows shown by a column; ties go by frequency, then station.
void sort_band_survey(AppState &state, SurveyColumn column, bool ascending);
void sort_survey_rows(std::vector<SurveyRow> &rows, SurveyColumn column, bool ascending);

// How many of the rows were heard.
int heard_count(const BandSurvey &survey);

// "2025-12-17 19:13:05", in UTC.
std::string utc_timestamp(std::chrono::system_clock::time_point at);

} // namespace korvane
