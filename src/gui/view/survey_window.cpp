/*
 * Draws the band survey window: buttons to take, save and export a survey, a status line, a
 * summary of the survey on show, a sortable table of its rows and a list of stored surveys.
 * Everything it shows lives in state.band.survey. The buttons, header clicks and row clicks call
 * actions such as take_band_survey, sort_band_survey and show_stored_survey, and those actions
 * change that state. A click can replace the survey on show partway through a frame. So
 * draw_band_survey_contents hands the table a copy, and past_surveys waits until its own table is
 * closed before it acts on a click.
 */
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/list_rows.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panels.hpp"
#include "imgui.h"
#include "imgui_stdlib.h"
#include "stations/band_survey.hpp"

namespace korvane {

namespace {

// Text colour for every cell of a row whose station was heard; kNotHeard is used for the rest.
constexpr ImU32 kHeard = rgb(255, 216, 112);
constexpr ImU32 kNotHeard = rgb(160, 156, 148);

// Formats a frequency in Hz as kHz with one decimal, so 7050000 gives "7050.0".
std::string khz(std::int64_t hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(hz) / 1000.0);
    return text;
}

// A missing level shows as a dash; a present one always has a sign, so -12.46 gives "-12.5" and
// 3.0 gives "+3.0".
std::string decibels(const std::optional<double> &db) {
    if (!db) return "—";
    char text[16];
    std::snprintf(text, sizeof text, "%+.1f", *db);
    return text;
}

// The columns in the order of SurveyColumn.
constexpr const char *kColumns[] = {"Fréquence (kHz)", "Station",     "Langue",    "Cible",
                                    "Entendue",        "Niveau (dB)", "Marge (dB)"};

// Draws the rows of the given survey in a seven-column table of the given height, and turns a
// header click into a sort action.
void survey_table(AppState &state, const BandSurvey &survey, float height) {
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_Sortable | ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders |
                                      ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit |
                                      ImGuiTableFlags_Resizable;
    // BeginTable returns false when the table is not visible, and then EndTable must not be
    // called, so the function returns at once.
    if (!ImGui::BeginTable("##survey_rows", 7, flags, ImVec2(0, height))) return;
    // Keeps the header row fixed while the rows scroll.
    ImGui::TableSetupScrollFreeze(0, 1);
    // The table starts sorted as the rows are; later clicks on a header change both.
    const SurveyWindow &window = state.band.survey;
    // Each column's user ID is its index, so a sort spec's ColumnUserID converts straight back to
    // a SurveyColumn. Column 1, the station name, stretches to take the spare width.
    for (std::size_t c = 0; c < std::size(kColumns); ++c) {
        ImGuiTableColumnFlags flags_of_column = c == 1 ? ImGuiTableColumnFlags_WidthStretch : 0;
        // Only the column the window is already sorted by gets DefaultSort, which makes the arrow
        // on the header match the order of the rows.
        if (static_cast<SurveyColumn>(c) == window.sort_column)
            flags_of_column |=
                ImGuiTableColumnFlags_DefaultSort | (window.ascending ? 0 : ImGuiTableColumnFlags_PreferSortDescending);
        ImGui::TableSetupColumn(kColumns[c], flags_of_column, 0.0f, static_cast<ImGuiID>(c));
    }
    ImGui::TableHeadersRow();
    // A click on a header sorts by that column; the rows themselves are sorted by the action.
    if (ImGuiTableSortSpecs *specs = ImGui::TableGetSortSpecs(); specs != nullptr && specs->SpecsDirty) {
        // Only the first sort spec is used; a sort on several columns is not supported.
        if (specs->SpecsCount > 0)
            sort_band_survey(state, static_cast<SurveyColumn>(specs->Specs[0].ColumnUserID),
                             specs->Specs[0].SortDirection != ImGuiSortDirection_Descending);
        // Clearing the dirty flag makes one header click call the action only once, not once per
        // frame.
        specs->SpecsDirty = false;
    }
    for (const SurveyRow &row : survey.rows) {
        ImGui::TableNextRow();
        const ImVec4 colour = ImGui::ColorConvertU32ToFloat4(row.heard ? kHeard : kNotHeard);
        // The cells follow the order of kColumns, because the loop below uses the cell index as
        // the column index.
        const std::string cells[] = {khz(static_cast<std::int64_t>(row.entry.frequency)),
                                     row.entry.station,
                                     row.entry.language,
                                     row.entry.target,
                                     row.heard ? "● oui" : "○ non",
                                     decibels(row.level_db),
                                     decibels(row.margin_db)};
        for (std::size_t c = 0; c < std::size(cells); ++c) {
            ImGui::TableSetColumnIndex(static_cast<int>(c));
            ImGui::TextColored(colour, "%s", cells[c].c_str());
            // Only the station cell is passed to record_item.
            if (c == 1) record_item(cells[c].c_str());
        }
    }
    ImGui::EndTable();
}

// Lists the stored survey summaries in a scrolling table. A click on a row loads that survey
// through show_stored_survey.
void past_surveys(AppState &state, float height) {
    const auto &past = state.band.survey.past;
    if (past.empty()) {
        ImGui::TextDisabled("Aucun relevé enregistré.");
        return;
    }
    constexpr ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit;
    if (!ImGui::BeginTable("##past_surveys", 4, flags, ImVec2(0, height))) return;
    // Holds the id of a clicked row until the table is finished.
    std::optional<std::int64_t> shown;
    const auto &current = state.band.survey.survey;
    for (const SurveySummary &s : past) {
        ImGui::TableNextRow();
        // Scoping by survey id keeps the Selectable IDs apart when two surveys share the same time
        // text.
        ImGui::PushID(static_cast<int>(s.id));
        ImGui::TableSetColumnIndex(0);
        // A row is highlighted when it is the survey on show. A new survey that has not been saved
        // matches no row.
        const bool selected = current && current->id == s.id;
        const std::string when = s.taken_utc + " UTC";
        // SpanAllColumns makes the whole row clickable, not just the time cell.
        if (ImGui::Selectable(when.c_str(), selected, ImGuiSelectableFlags_SpanAllColumns)) shown = s.id;
        record_item(when.c_str());
        ImGui::TableSetColumnIndex(1);
        ImGui::Text("%s – %s kHz", khz(s.low_hz).c_str(), khz(s.high_hz).c_str());
        ImGui::TableSetColumnIndex(2);
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(kHeard), "%d entendues", s.heard);
        ImGui::TableSetColumnIndex(3);
        ImGui::TextDisabled("sur %d à l'antenne", s.stations);
        ImGui::PopID();
    }
    ImGui::EndTable();
    // Carried out once the list is drawn: it replaces the survey the table above drew from.
    if (shown) show_stored_survey(state, *shown);
}

} // namespace

// Draws the whole window: the action buttons, the path field and Export button, the status, the
// summary line, the survey table and the stored list, from top to bottom.
void draw_band_survey_contents(AppState &state) {
    SurveyWindow &window = state.band.survey;
    // The current time is passed in, so the action itself does not read the clock.
    if (ImGui::Button("Nouveau relevé")) take_band_survey(state, std::chrono::system_clock::now());
    ImGui::SameLine();
    if (ImGui::Button("Enregistrer")) save_band_survey(state);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Fichier :");
    ImGui::SameLine();
    // The Export button's width is worked out in advance so the path field can fill the space
    // between "Fichier :" and that button.
    const float export_width = ImGui::CalcTextSize("Exporter").x + 2.0f * ImGui::GetStyle().FramePadding.x;
    // The field never shrinks below 80 px, even when that pushes the button past the right edge.
    ImGui::SetNextItemWidth(
        std::max(80.0f, ImGui::GetContentRegionAvail().x - export_width - ImGui::GetStyle().ItemSpacing.x));
    ImGui::InputText("##survey_csv_path", &window.csv_path);
    ImGui::SameLine();
    if (ImGui::Button("Exporter")) export_band_survey(state);

    // A wrap position of zero wraps long status text at the window's right edge.
    ImGui::PushTextWrapPos(0.0f);
    if (!window.status.empty()) ImGui::TextColored(rgb_vec(255, 255, 0), "%s", window.status.c_str());
    ImGui::PopTextWrapPos();
    if (window.survey) {
        const BandSurvey &survey = *window.survey;
        // The summary line ends in " · enregistré" only when the survey has an id, that is, once
        // it has been saved.
        ImGui::TextDisabled("%s UTC · %s – %s kHz · %zu à l'antenne, %d entendues%s", survey.taken_utc.c_str(),
                            khz(survey.low_hz).c_str(), khz(survey.high_hz).c_str(), survey.rows.size(),
                            heard_count(survey), survey.id ? " · enregistré" : "");
    }
    // The past surveys keep a few lines at the bottom; the survey takes the rest.
    const float past_height = ImGui::GetTextLineHeightWithSpacing() * 5.0f;
    // The table gets what is left after the stored list's five lines and two more lines for the
    // heading. For example, with 400 px available and 20 px lines it gets 400 - 100 - 40 = 260 px,
    // and never less than 80 px.
    const float table_height =
        std::max(80.0f, ImGui::GetContentRegionAvail().y - past_height - ImGui::GetTextLineHeightWithSpacing() * 2.0f);
    if (window.survey) {
        // A copy: a click on a stored survey below replaces the one shown.
        const BandSurvey survey = *window.survey;
        survey_table(state, survey, table_height);
    } else {
        // An empty space of the same height keeps the heading and stored list in the same place
        // when there is no survey.
        ImGui::Dummy(ImVec2(0, table_height));
    }
    {
        ScopedFont bold(FontFace::Bold, kDefaultFontSize);
        ImGui::TextColored(rgb_vec(100, 200, 255), "Relevés enregistrés");
    }
    // The stored list takes whatever height remains below its heading.
    past_surveys(state, ImGui::GetContentRegionAvail().y);
}

} // namespace korvane
