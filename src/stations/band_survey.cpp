/*
 * Builds, stores, exports, reloads and sorts the band survey held in the survey window at
 * state.band.survey. take_band_survey reads the newest sweep's edges and lists the schedule marks
 * within them. It measures each distinct marked frequency once over the last survey_sweeps sweeps
 * and keeps one row per schedule entry. The rows are sorted by the window's column and direction,
 * which sort_band_survey also records, so that later surveys and stored ones open in the same
 * order. A survey gets its id only once stored, and that id is what stops a second save.
 */
#include "stations/band_survey.hpp"

#include <algorithm>
#include <ctime>
#include <map>
#include <tuple>

#include "database/survey_store.hpp"
#include "radio/scope_geometry.hpp"
#include "stations/band_labels.hpp"
#include "stations/heard_rule.hpp"

namespace korvane {

namespace {

// Every function here reaches the window through this accessor.
SurveyWindow &window_of(AppState &state) { return state.band.survey; }

// The window and the status line say the same: the user may be looking at either.
void report_failure(AppState &state, const std::string &text) {
    window_of(state).status = text;
    state.status_message = text;
}

// Each row is one schedule entry, so the first count is entries on the air, not distinct
// frequencies.
std::string summary_text(const BandSurvey &survey) {
    return std::to_string(survey.rows.size()) + " à l'antenne, " + std::to_string(heard_count(survey)) + " entendues";
}

} // namespace

// gmtime_r gives UTC, not local time, and the formatted text takes 19 characters, well within the
// buffer.
std::string utc_timestamp(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}

int heard_count(const BandSurvey &survey) {
    return static_cast<int>(
        std::count_if(survey.rows.begin(), survey.rows.end(), [](const SurveyRow &r) { return r.heard; }));
}

// The stored list is reloaded first so that the window lists it even when no survey can be taken
// and the function returns early.
void take_band_survey(AppState &state, std::chrono::system_clock::time_point now) {
    state.show_band_survey = true;
    reload_band_surveys(state);
    SurveyWindow &window = window_of(state);
    const ScopeLine *latest = state.scope.history.latest();
    // A sweep whose high edge is not above its low edge counts as no sweep at all.
    if (latest == nullptr || latest->high_hz <= latest->low_hz) {
        window.status = "Aucun balayage du scope : connectez le transceiver, lancez le scope (SCOPE), puis refaites le "
                        "relevé.";
        return;
    }
    if (latest->out_of_range) {
        window.status =
            "Le scope est hors plage : ramenez la fréquence entre ses bornes fixes, puis refaites le relevé.";
        return;
    }
    // The stations on the air as the frame cycle last found them (its clock), or as of now before any frame.
    if (!state.band.schedule.minute) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
        follow_band(state, utc_time_of(seconds));
    }
    const ScopeEdges edges = edges_of(*latest);
    // The id stays empty until the survey is stored.
    BandSurvey survey{std::nullopt, utc_timestamp(now), edges.low_hz, edges.high_hz, {}};
    // Entries can share a frequency. For example, three entries on one frequency give three rows
    // but a single measurement.
    std::map<std::uint64_t, SignalMeasure> measured;
    for (const BandMark &mark : band_marks(state, edges)) {
        const EibiEntry *entry = mark_entry(state, mark);
        // Memory marks have no schedule entry and make no row.
        if (entry == nullptr) continue;
        auto at = measured.find(mark.hz);
        if (at == measured.end())
            at = measured
                     .emplace(mark.hz, measure_signal(state.scope.history, static_cast<double>(mark.hz), survey_sweeps))
                     .first;
        const SignalMeasure &m = at->second;
        SurveyRow row{*entry, m.heard, std::nullopt, std::nullopt};
        // Without one covering sweep, level and margin stay empty and sort below every level.
        if (m.sweeps > 0) {
            row.level_db = m.level_db;
            row.margin_db = m.margin_db;
        }
        survey.rows.push_back(std::move(row));
    }
    sort_survey_rows(survey.rows, window.sort_column, window.ascending);
    window.status = "Relevé du " + survey.taken_utc + " UTC : " + summary_text(survey) + ".";
    // An empty survey gets its own message, but it is still kept and shown.
    if (survey.rows.empty())
        window.status =
            "Aucune station de la grille à l'antenne dans l'étendue du scope (" + survey.taken_utc + " UTC).";
    window.survey = std::move(survey);
}

void save_band_survey(AppState &state) {
    SurveyWindow &window = window_of(state);
    if (!window.survey) {
        window.status = "Aucun relevé à enregistrer.";
        return;
    }
    if (window.survey->id) {
        window.status = "Ce relevé est déjà enregistré.";
        return;
    }
    // On success the store hands back the new row's id.
    const auto stored = store_survey(*window.survey);
    if (!stored) {
        report_failure(state, "Erreur : relevé non enregistré (" + stored.error().message +
                                  ") — il reste affiché, réessayez plus tard");
        return;
    }
    // Once the id is set, a second save is refused. The reload then brings the new survey into the
    // stored list.
    window.survey->id = *stored;
    window.status = "Relevé enregistré : " + summary_text(*window.survey) + ".";
    reload_band_surveys(state);
}

void export_band_survey(AppState &state) {
    SurveyWindow &window = window_of(state);
    if (!window.survey) {
        window.status = "Aucun relevé à exporter.";
        return;
    }
    if (const auto written = export_survey_csv(window.csv_path, *window.survey); !written) {
        report_failure(state, "Erreur : relevé non exporté (" + written.error().message + ")");
        return;
    }
    window.status = "Relevé exporté dans " + window.csv_path + ".";
}

void reload_band_surveys(AppState &state) {
    auto surveys = list_surveys();
    // On a failed read the previous list stays as it was.
    if (!surveys) {
        window_of(state).status = "Erreur : relevés enregistrés illisibles (" + surveys.error().message + ")";
        return;
    }
    window_of(state).past = std::move(*surveys);
}

void show_stored_survey(AppState &state, std::int64_t id) {
    SurveyWindow &window = window_of(state);
    // On a failed read the survey already shown stays.
    auto survey = load_survey(id);
    if (!survey) {
        window.status = "Erreur : relevé illisible (" + survey.error().message + ")";
        return;
    }
    // Stored rows are shown in the window's current order, not the order they were stored in.
    sort_survey_rows(survey->rows, window.sort_column, window.ascending);
    window.status = "Relevé enregistré du " + survey->taken_utc + " UTC : " + summary_text(*survey) + ".";
    window.survey = std::move(*survey);
}

void sort_band_survey(AppState &state, SurveyColumn column, bool ascending) {
    SurveyWindow &window = window_of(state);
    window.sort_column = column;
    window.ascending = ascending;
    // The column and direction are kept even with no survey shown, so the next survey follows
    // them.
    if (window.survey) sort_survey_rows(window.survey->rows, column, ascending);
}

void sort_survey_rows(std::vector<SurveyRow> &rows, SurveyColumn column, bool ascending) {
    // A level not measured sorts below every level.
    const auto db = [](const std::optional<double> &v) { return v.value_or(-1e9); };
    const auto key_less = [&](const SurveyRow &a, const SurveyRow &b) {
        switch (column) {
        case SurveyColumn::Frequency: return a.entry.frequency < b.entry.frequency;
        case SurveyColumn::Station: return a.entry.station < b.entry.station;
        case SurveyColumn::Language: return a.entry.language < b.entry.language;
        case SurveyColumn::Target: return a.entry.target < b.entry.target;
        case SurveyColumn::Heard: return a.heard < b.heard;
        case SurveyColumn::Level: return db(a.level_db) < db(b.level_db);
        case SurveyColumn::Margin: return db(a.margin_db) < db(b.margin_db);
        }
        return false;
    };
    // This is a strict order in both directions. With descending Level, for rows a at 7.5 and b at
    // 3.0, key_less(b, a) holds, so a goes first.
    std::stable_sort(rows.begin(), rows.end(), [&](const SurveyRow &a, const SurveyRow &b) {
        if (key_less(a, b)) return ascending;
        if (key_less(b, a)) return !ascending;
        // Equal keys always fall back to ascending frequency, then station, whatever the
        // direction. The stable sort keeps rows that tie here in their order.
        return std::tie(a.entry.frequency, a.entry.station) < std::tie(b.entry.frequency, b.entry.station);
    });
}

} // namespace korvane
