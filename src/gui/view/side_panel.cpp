/*
 * Draws the side panel: a row of three tabs chosen by `state.side_tab` (0 bands, 1 memories, 2
 * schedule search), then that tab's content. The bands tab is drawn directly, while the memory and
 * schedule tabs are drawn inside a fitted scroll area that must be closed with `end`. Memory and
 * schedule rows are drawn straight from lists in the state and report a click, or a request from
 * their schedule menu, through out-parameters. The tab acts on these only after the whole list is
 * drawn, so no row is drawn from a list that has already changed.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "database/mode_text.hpp"
#include "gui/view/list_rows.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panels.hpp"
#include "gui/view/schedule_menu.hpp"
#include "imgui.h"
#include "imgui_internal.h"
#include "imgui_stdlib.h"
#include "memories/memory_editor.hpp"
#include "radio/bands.hpp"
#include "radio/station_lists.hpp"
#include "radio/tuning.hpp"
#include "stations/schedule_download.hpp"
#include "stations/station_search.hpp"

namespace korvane {

namespace {
constexpr float kRowHeight = 24.0f;
constexpr float kScrollHeight = 240.0f;
constexpr float kSearchWidth = 120.0f;
// A memory row is shaded when the tuned frequency lies within this many Hz of it, the bound
// included.
constexpr std::uint64_t kHighlightHz = 1000;
constexpr Premultiplied kWithinReach{14, 50, 16, 40};
constexpr Premultiplied kHoverFill{61, 61, 61, 12};

// The "##side_tabN" suffix keeps each tab's ID fixed while the bands label gains or loses its
// star, and CalcTextSize hides that suffix when sizing the label.
void tab_row(AppState &state) {
    const std::string bands = std::string("BANDES ") + (in_known_band(state.frequency) ? "★" : "") + "##side_tab0";
    const char *const labels[] = {bands.c_str(), "MEM.##side_tab1", "EIBI##side_tab2"};
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    // The loop index is also the tab number stored in `state.side_tab`.
    for (std::uint8_t i = 0; i < 3; ++i) {
        const ImVec2 size = ImGui::CalcTextSize(labels[i], nullptr, true);
        if (i > 0) {
            // The row wraps when the next label would not fit.
            ImGui::SameLine();
            if (ImGui::GetCursorScreenPos().x + size.x > right) ImGui::NewLine();
        }
        if (ImGui::Selectable(labels[i], state.side_tab == i, 0, size)) state.side_tab = i;
    }
}

// `index` is the memory's position in `state.memory_list`: it makes the ImGui ID unique even when
// two memories share a name, and it is what `clicked` reports back. The schedule menu gets the
// memory's name, frequency and mode, with no time.
void memory_row(const MemoryRecord &memory, std::size_t index, std::uint64_t tuned, std::optional<std::size_t> &clicked,
                std::optional<ScheduleAsk> &ask) {
    const std::string label = memory.name + "##side_mem" + std::to_string(index);
    const RowArea row = row_area(label.c_str(), ImVec2(ImGui::GetContentRegionAvail().x, kRowHeight));
    schedule_menu({memory.name, memory.frequency, memory.mode, {}}, ask);
    RowPaint paint(row);
    // A highlighted row has no hover effect.
    if (memory_row_highlighted(tuned, memory.frequency))
        paint.fill(kWithinReach);
    else if (row.hovered)
        paint.hover(kHoverFill);
    paint.draw();
    char mhz[32];
    format_mhz(mhz, memory.frequency);
    RowPen pen(row);
    // The pen places its texts left to right: the bracketed mode, the frequency in MHz, then the
    // name.
    pen.text("[" + std::string(mode_to_text(memory.mode)) + "]", rgb(96, 96, 96), FontFace::Regular, 10.0f);
    pen.text(mhz, rgb(255, 255, 255), FontFace::Bold, kDefaultFontSize);
    pen.text(memory.name, ImGui::GetColorU32(ImGuiCol_Text), FontFace::Regular, 11.0f);
    if (row.clicked) clicked = index;
}

void memories_tab(AppState &state) {
    if (state.memory_list.empty()) {
        labelled_text("Aucune mémoire.", ImGui::GetColorU32(ImGuiCol_Text));
        return;
    }
    std::optional<std::size_t> clicked;
    std::optional<ScheduleAsk> ask;
    // For each category the whole list is scanned, so every memory shows under its own category's
    // heading, in list order.
    for (const std::string &category : memory_categories(state.memory_list)) {
        labelled_text(category.c_str(), rgb(255, 200, 100), FontFace::Bold);
        for (std::size_t i = 0; i < state.memory_list.size(); ++i)
            if (state.memory_list[i].category == category)
                memory_row(state.memory_list[i], i, state.frequency, clicked, ask);
    }
    open_chosen_schedule(state, ask);
    // After the whole list: the recall changes what the rows above were drawn from.
    if (clicked) {
        // The record is copied out of the list before `recall_memory` is handed the state.
        const MemoryRecord memory = state.memory_list[*clicked];
        recall_memory(state, memory.frequency, memory.mode, memory.is_data, memory.filter, memory.preamp);
    }
}

// A turning arc while the download runs; it stands still once the thread has ended.
void busy_indicator(AppState &state) {
    // Dummy reserves a square one frame high so the layout moves past the arc. The arc spans 4.5
    // radians and turns at 6 radians per second of ImGui time; once the thread has finished, it is
    // drawn from angle 0.
    const float size = ImGui::GetFrameHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    record_item("##download_busy");
    // The receiver is never null here, because `schedule_tab` calls this only when it exists.
    const bool running = !state.schedule_status_receiver->finished();
    const float start = running ? static_cast<float>(ImGui::GetTime()) * 6.0f : 0.0f;
    const ImVec2 centre(at.x + size / 2.0f, at.y + size / 2.0f);
    ImDrawList *draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, size / 2.0f - 3.0f, start, start + 4.5f, 24);
    draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
    // A redraw is requested 100 ms ahead so the arc keeps turning without any input.
    if (running && state.redraw) state.redraw->request_after(std::chrono::milliseconds(100));
}

// Works like `memory_row` with no highlight; every entry is offered to the schedule menu and tuned
// as AM, with the entry's time.
void schedule_row(const EibiEntry &entry, std::size_t index, std::optional<std::size_t> &clicked,
                  std::optional<ScheduleAsk> &ask) {
    const std::string label = entry.station + "##side_sked" + std::to_string(index);
    const RowArea row = row_area(label.c_str(), ImVec2(ImGui::GetContentRegionAvail().x, kRowHeight));
    schedule_menu({entry.station, entry.frequency, OperatingMode::Am, entry.time}, ask);
    RowPaint paint(row);
    if (row.hovered) paint.hover(kHoverFill);
    paint.draw();
    char mhz[32];
    format_mhz(mhz, entry.frequency);
    RowPen pen(row);
    pen.text(mhz, ImGui::GetColorU32(ImGuiCol_Text), FontFace::Bold, kDefaultFontSize);
    pen.text(entry.station, ImGui::GetColorU32(ImGuiCol_Text), FontFace::Regular, 11.0f);
    if (row.clicked) clicked = index;
}

void schedule_tab(AppState &state) {
    draw_broadcast_bands(state);
    // Once a download has been started, the indicator takes the button's place for as long as the
    // receiver exists.
    if (!state.schedule_status_receiver) {
        if (ImGui::Button("📥 Télécharger")) start_schedule_download(state);
    } else {
        busy_indicator(state);
    }
    ImGui::SetNextItemWidth(kSearchWidth);
    ImGui::InputTextWithHint("##search_text", "Fréq / Station", &state.search_text);
    // Enter ends the edit and searches; typing alone does not.
    const bool entered = ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter));
    ImGui::SameLine();
    const bool search = ImGui::Button("🔍");
    // `refresh_station_lists` refills `state.schedule_results`, which the rows below are drawn
    // from.
    if (entered || search) refresh_station_lists(state);

    std::optional<std::size_t> clicked;
    std::optional<ScheduleAsk> ask;
    for (std::size_t i = 0; i < state.schedule_results.size(); ++i)
        schedule_row(state.schedule_results[i], i, clicked, ask);
    open_chosen_schedule(state, ask);
    // Tuning waits until after the loop, like the memory recall.
    if (clicked) set_frequency_and_mode(state, state.schedule_results[*clicked].frequency, OperatingMode::Am);
}
} // namespace

bool memory_row_highlighted(std::uint64_t tuned, std::uint64_t memory) {
    // The bound is inclusive: a distance of exactly 1000 Hz still highlights, and 1001 Hz does
    // not.
    return frequency_distance(tuned, memory) <= kHighlightHz;
}

void draw_side_panel(AppState &state) {
    tab_row(state);
    horizontal_separator(6.0f);
    // The bands are a fixed set of buttons, never taller than the card: no scroll area, whose first frame
    // would stand at its full height and make the column the tallest for that frame.
    if (state.side_tab == 0) {
        draw_band_tab(state);
        return;
    }
    // Both the memory tab and the schedule tab reach `area.end`, since nothing between returns
    // early.
    FittedScrollArea area("##side_scroll", kScrollHeight);
    if (state.side_tab == 1)
        memories_tab(state);
    else
        schedule_tab(state);
    area.end(state);
}

} // namespace korvane
