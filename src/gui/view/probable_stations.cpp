/*
 * Lists what may be heard near the tuned frequency: nearby panel memories, then the entries in
 * state.probable_stations, as clickable rows, each with a search link at its right end. Clicks and
 * schedule-menu choices made while the rows are drawn are only collected into optionals. They are
 * acted on after each loop, so tuning never changes the lists while they are being drawn. The list
 * sits in a scroll area fitted to the room above list_bottom. A redraw is requested at the next
 * minute so the heading and the on-air marks keep up.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "gui/view/frame_plan.hpp"
#include "gui/view/list_rows.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panels.hpp"
#include "gui/view/schedule_menu.hpp"
#include "imgui.h"
#include "radio/tuning.hpp"
#include "stations/station_search.hpp"

namespace korvane {

namespace {
// The scroll height stays between kLeastScrollHeight, 3 × (24 + 4) = 84 points, and kScrollHeight,
// 280 points.
constexpr float kRowHeight = 24.0f;
constexpr float kScrollHeight = 280.0f;
constexpr float kLeastScrollHeight = 3.0f * (kRowHeight + 4.0f); // three rows
// Each row is narrowed by this width so the ℹ button fits to its right.
constexpr float kLinkWidth = 32.0f;
constexpr ImU32 kGrey = rgb(160, 160, 160);
constexpr Premultiplied kHoverFill{56, 56, 56, 10};

// "ℹ" at the right end of the row: a web search for the station.
void station_search_link(AppState &state, const std::string &name, std::uint64_t hz, const std::string &id) {
    const float button = ImGui::CalcTextSize("ℹ").x + ImGui::GetStyle().FramePadding.x * 2.0f;
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(
        ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - button), ImGui::GetCursorScreenPos().y));
    const std::string label = "ℹ##" + id;
    if (ImGui::Button(label.c_str())) (void)open_url(state.url_opener, station_search_url(name, hz));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Rechercher la station sur Google");
}

// A click only records the memory in clicked; the caller recalls it after the loop. The row's
// name, frequency and mode are handed to schedule_menu, which may fill ask.
void memory_row(AppState &state, const MemoryRecord &memory, std::size_t index, std::optional<MemoryRecord> &clicked,
                std::optional<ScheduleAsk> &ask) {
    const std::string id = "near_mem" + std::to_string(index);
    const std::string label = memory.name + "##" + id;
    const RowArea row = row_area(label.c_str(), ImVec2(ImGui::GetContentRegionAvail().x - kLinkWidth, kRowHeight));
    schedule_menu({memory.name, memory.frequency, memory.mode, {}}, ask);
    RowPaint paint(row);
    if (row.hovered) paint.hover(kHoverFill);
    paint.outline({69, 142, 182, 120});
    paint.fill({25, 60, 79, 20});
    paint.draw();
    char mhz[32];
    format_mhz(mhz, memory.frequency);
    RowPen pen(row);
    pen.text("★ MEM", rgb(100, 200, 255), FontFace::Bold, 10.0f);
    pen.text(mhz, rgb(255, 255, 255), FontFace::Bold, kDefaultFontSize);
    pen.text(memory.name, ImGui::GetColorU32(ImGuiCol_Text), FontFace::Bold, 11.0f);
    if (row.clicked) clicked = memory;
    station_search_link(state, memory.name, memory.frequency, id);
}

// Entries are handed to the schedule menu, and tuned on a click, in AM. A row counts as on the air
// when is_on_air accepts its time at now's hour and minute.
void schedule_row(AppState &state, const EibiEntry &entry, std::size_t index, UtcTime now,
                  std::optional<std::uint64_t> &clicked, std::optional<ScheduleAsk> &ask) {
    const std::string id = "near_sked" + std::to_string(index);
    const std::string label = entry.station + "##" + id;
    const RowArea row = row_area(label.c_str(), ImVec2(ImGui::GetContentRegionAvail().x - kLinkWidth, kRowHeight));
    schedule_menu({entry.station, entry.frequency, OperatingMode::Am, entry.time}, ask);
    const bool on_air = is_on_air(entry.time, now.hour, now.minute);
    RowPaint paint(row);
    // An on-air row has no hover effect.
    if (on_air) {
        paint.fill({15, 53, 17, 45});
        paint.outline({34, 97, 37, 150});
    } else if (row.hovered) {
        paint.hover(kHoverFill);
    }
    paint.draw();
    RowPen pen(row);
    pen.text(on_air ? "●" : "○", on_air ? rgb(0, 255, 0) : kGrey, FontFace::Regular, 10.0f);
    pen.text("[" + entry.time + "]", rgb(255, 255, 0), FontFace::Regular, 10.0f);
    pen.text(entry.station, on_air ? rgb(255, 255, 255) : kGrey, FontFace::Bold, 11.0f);
    if (row.clicked) clicked = entry.frequency;
    station_search_link(state, entry.station, entry.frequency, id);
}

void gap(float height) { ImGui::Dummy(ImVec2(0, height)); }
} // namespace

// Hour and minute are zero-padded to two digits, for example 9:05 gives "UTC 09:05".
std::string probable_stations_heading(UtcTime now) {
    char text[64];
    std::snprintf(text, sizeof text, "STATIONS PROBABLES (UTC %02d:%02d)", now.hour, now.minute);
    return text;
}

void draw_probable_stations(AppState &state, UtcTime now, float list_bottom) {
    // The heading's minute and the on-air marks must move on even while nothing else happens.
    if (state.redraw) state.redraw->request_after(until_next_minute(std::chrono::system_clock::now()));

    labelled_text(probable_stations_heading(now).c_str(), rgb(100, 200, 255), FontFace::Bold);
    gap(6.0f);
    const std::vector<MemoryRecord> memories = nearby_memories(state.memory_list, state.frequency);
    // When both lists are empty, only a note is shown and no scroll area is opened.
    if (memories.empty() && state.probable_stations.empty()) {
        labelled_text("Aucune station à ±2 kHz.", kGrey);
        return;
    }
    // With the default list_bottom of FLT_MAX, the area gets its full 280 points. With 40 points
    // of room it still gets 84, so it may reach below list_bottom.
    const float room = list_bottom - ImGui::GetCursorScreenPos().y;
    FittedScrollArea area("##probable_scroll", std::clamp(room, kLeastScrollHeight, kScrollHeight));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    std::optional<MemoryRecord> memory_clicked;
    std::optional<ScheduleAsk> ask;
    for (std::size_t i = 0; i < memories.size(); ++i) {
        memory_row(state, memories[i], i, memory_clicked, ask);
        gap(4.0f);
    }
    if (memory_clicked)
        recall_memory(state, memory_clicked->frequency, memory_clicked->mode, memory_clicked->is_data,
                      memory_clicked->filter, memory_clicked->preamp);
    // A copy: a recall above may have replaced the list these rows come from.
    const std::vector<EibiEntry> entries = state.probable_stations;
    std::optional<std::uint64_t> entry_clicked;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        schedule_row(state, entries[i], i, now, entry_clicked, ask);
        gap(4.0f);
    }
    // A schedule entry is tuned in AM, matching the mode given to its menu.
    if (entry_clicked) set_frequency_and_mode(state, *entry_clicked, OperatingMode::Am);
    open_chosen_schedule(state, ask);
    ImGui::PopStyleVar();
    // The style pushed for the rows is popped before the scroll area is closed, mirroring the
    // order they were opened.
    area.end(state);
}

} // namespace korvane
