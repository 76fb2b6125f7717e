/*
 * Builds, hit-tests and draws the station labels above the scope, and the readout that follows the
 * pointer. layout_band_labels groups state.band.marks by frequency and has place_labels put them
 * in rows in two passes, heard or memory groups first. It returns ticks and labels; those
 * place_labels reports as counted show only a number of stations. band_label_at and
 * band_label_mark_at resolve the pointer to a label and a mark, and draw_band_labels paints the
 * labels. band_label_tooltip and draw_pointer_readout list marks as table lines from mark_cells,
 * coloured by cell_colour.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "database/utf8_text.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/list_rows.hpp"
#include "gui/view/look.hpp"
#include "gui/view/scope_views.hpp"
#include "radio/scope_geometry.hpp"
#include "radio/tuning.hpp"
#include "stations/band_labels.hpp"
#include "stations/station_search.hpp"

namespace korvane {

namespace {

constexpr float kLabelSize = 10.0f;
// A row's pitch is kRowHeight plus kRowGap, 14 px; both the strip height and the row count below
// are derived from it.
constexpr float kRowHeight = 13.0f;
constexpr float kRowGap = 1.0f;
constexpr float kTickHeight = 4.0f;
constexpr float kPadding = 3.0f;
constexpr std::size_t kNameLength = 22; // characters of a name on a label; the tooltip has the whole
constexpr std::size_t kReadoutLines = 8;

struct LookColours {
    ImU32 fill;
    ImU32 border;
    ImU32 text;
    ImU32 dim; // the language code
};

// NotHeard and any other value fall through to the grey look.
LookColours colours_of(BandLabel::Look look) {
    switch (look) {
    case BandLabel::Look::Heard: return {rgb(52, 38, 8, 235), rgb(214, 160, 40), rgb(255, 216, 112), rgb(214, 176, 96)};
    case BandLabel::Look::Memory:
        return {rgb(10, 34, 52, 235), rgb(64, 140, 196), rgb(150, 215, 255), rgb(110, 170, 210)};
    case BandLabel::Look::NotHeard: break;
    }
    return {rgb(22, 22, 30, 225), rgb(84, 82, 78), rgb(160, 156, 148), rgb(120, 118, 112)};
}

ImFont *label_font() { return font(FontFace::Regular, kLabelSize); }

float text_width(ImFont *f, std::string_view text) {
    return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

// At most kNameLength characters, cut on a character and marked with "…".
std::string shortened(std::string_view name) {
    // Counts characters by decoding UTF-8, and a byte that does not decode counts as one
    // character. A 22-character name is kept whole; a 23-character one keeps 22 and gains the
    // ellipsis.
    std::size_t at = 0;
    for (std::size_t count = 0; at < name.size(); ++count) {
        if (count == kNameLength) return std::string(name.substr(0, at)) + "…";
        const auto decoded = decode_utf8_at(name, at);
        at += decoded ? decoded->second : 1;
    }
    return std::string(name);
}

// A memory is never heard; a schedule mark is heard only when it has a measure and that measure
// says so.
bool heard(const AppState &state, const BandMark &mark) {
    if (mark.memory) return false;
    const auto measure = mark_measure(state, mark.hz);
    return measure && measure->heard;
}

BandLabel::Look look_of(const AppState &state, const BandMark &mark) {
    if (mark.memory) return BandLabel::Look::Memory;
    return heard(state, mark) ? BandLabel::Look::Heard : BandLabel::Look::NotHeard;
}

// A heard entry anywhere in it makes the label heard; one of memories alone is a memory's.
BandLabel::Look look_of(const AppState &state, const std::vector<BandMark> &marks) {
    bool schedule = false;
    for (const BandMark &mark : marks) {
        if (look_of(state, mark) == BandLabel::Look::Heard) return BandLabel::Look::Heard;
        schedule = schedule || !mark.memory;
    }
    return schedule ? BandLabel::Look::NotHeard : BandLabel::Look::Memory;
}

const char *marker(BandLabel::Look look) {
    switch (look) {
    case BandLabel::Look::Heard: return "●";
    case BandLabel::Look::Memory: return "★";
    case BandLabel::Look::NotHeard: break;
    }
    return "○";
}

// The parts of one mark's label: its marker and name, then its language in a dimmer colour.
struct MarkText {
    std::string name;
    std::string language;
};
// Names are cut to kNameLength. Only a schedule entry brings a language, and a mark that resolves
// to neither entry nor memory keeps only its marker.
MarkText mark_text(const AppState &state, const BandMark &mark) {
    const std::string prefix = std::string(marker(look_of(state, mark))) + " ";
    if (const EibiEntry *entry = mark_entry(state, mark)) return {prefix + shortened(entry->station), entry->language};
    if (const MemoryRecord *memory = mark_memory(state, mark)) return {prefix + shortened(memory->name), ""};
    return {prefix, ""};
}

std::string count_text(std::size_t marks) { return std::to_string(marks) + " stations"; }

// Must measure the same text layout_band_labels assembles (name, a space, language), so the width
// reserved for the label fits what is drawn.
float mark_width(ImFont *f, const MarkText &text) {
    const float name = text_width(f, text.name);
    return text.language.empty() ? name : name + text_width(f, " ") + text_width(f, text.language);
}

// 7100000 Hz gives "7100 kHz"; 7102500 Hz gives "7102.5 kHz".
std::string khz_text(std::uint64_t hz) {
    char text[32];
    if (hz % 1000 == 0)
        std::snprintf(text, sizeof text, "%llu kHz", static_cast<unsigned long long>(hz / 1000));
    else
        std::snprintf(text, sizeof text, "%.1f kHz", static_cast<double>(hz) / 1000.0);
    return text;
}

// One line of a list of marks: on the air or not, frequency, name, time span, language, target, and whether it
// is heard with its margin over the noise.
constexpr std::size_t kCells = 7;
// Cells are marker, frequency, name, time span or "mémoire", language or mode, target, and signal.
// The signal is filled only on the air with at least one sweep measured, e.g. "entendue +6 dB" for
// a margin of 6.4. A mark with neither entry nor memory gets only its frequency.
std::array<std::string, kCells> mark_cells(const AppState &state, const BandMark &mark, bool on_air) {
    std::array<std::string, kCells> cells;
    cells[1] = khz_text(mark.hz);
    if (const EibiEntry *entry = mark_entry(state, mark)) {
        cells[0] = on_air ? "●" : "○";
        cells[2] = entry->station;
        cells[3] = entry->time;
        cells[4] = entry->language;
        cells[5] = entry->target;
        const auto measure = mark_measure(state, mark.hz);
        if (on_air && measure && measure->sweeps > 0) {
            char signal[48];
            std::snprintf(signal, sizeof signal, "%s %+.0f dB", measure->heard ? "entendue" : "non entendue",
                          measure->margin_db);
            cells[6] = signal;
        }
    } else if (const MemoryRecord *memory = mark_memory(state, mark)) {
        cells[0] = "★";
        cells[2] = memory->name;
        cells[3] = "mémoire";
        cells[4] = std::string(mode_name(memory->mode));
    }
    return cells;
}

// The checks run in order. A schedule mark's marker column is green on the air and grey off it,
// any other cell of a memory takes the memory text colour, and the signal cell takes the heard
// gold.
ImU32 cell_colour(const BandMark &mark, bool on_air, std::size_t cell) {
    if (cell == 0 && !mark.memory) return on_air ? rgb(0, 230, 0) : rgb(150, 150, 150);
    if (mark.memory) return colours_of(BandLabel::Look::Memory).text;
    if (cell == 6) return colours_of(BandLabel::Look::Heard).text;
    return on_air ? rgb(235, 235, 240) : rgb(150, 150, 158);
}

} // namespace

// Plot heights of 260 px or more give 3 rows, 110 up to 260 give 2, anything lower gives 1.
int band_label_rows(float plots) { return plots >= 260.0f ? 3 : plots >= 110.0f ? 2 : 1; }

// Three rows give 3 × 14 + 2 = 44 px; zero or fewer rows take no height.
float band_label_strip_height(int rows) {
    return rows <= 0 ? 0.0f : static_cast<float>(rows) * (kRowHeight + kRowGap) + 2.0f;
}

BandLabels layout_band_labels(const AppState &state, const ImRect &strip, const ImRect &plot) {
    BandLabels out;
    const ScopeLine *latest = state.scope.history.latest();
    // With labels off, no line yet, or a line without a real span, the result stays empty and
    // draw_band_labels then draws nothing.
    if (!state.scope.settings.labels || latest == nullptr || latest->high_hz <= latest->low_hz) return out;
    const ScopeEdges edges = edges_of(*latest);
    const auto &marks = state.band.marks;
    out.tick_top = plot.Min.y;
    out.strip_bottom = strip.Max.y;
    ImFont *f = label_font();
    const double width = plot.GetWidth();
    // Marks on one frequency share a group. Groups with a station heard or a memory are placed first: where
    // room is short, the others are the ones counted.
    struct Group {
        std::size_t first_mark;
        std::size_t marks;
        double x;
        bool first_placed;
    };
    std::vector<Group> all;
    // Only consecutive marks with equal hz join a group, so a frequency's marks share one only
    // when they lie next to each other in the list.
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const double x = scope_x_of(edges, static_cast<double>(marks[i].hz), width);
        const BandLabel::Look look = look_of(state, marks[i]);
        // Every mark gets its tick, whether or not a label for it finds room.
        out.ticks.emplace_back(std::round(plot.Min.x + static_cast<float>(x)), look);
        const bool first = look != BandLabel::Look::NotHeard;
        if (i > 0 && marks[i].hz == marks[i - 1].hz) {
            ++all.back().marks;
            // A group goes to the first pass if any one of its marks is heard or a memory.
            all.back().first_placed = all.back().first_placed || first;
            continue;
        }
        all.push_back({i, 1, x, first});
    }
    const auto count_width = [&](std::size_t n) { return text_width(f, count_text(n)) + 2.0f * kPadding; };
    // Inverts band_label_strip_height: a 44 px strip gives (44 + 1) / 14 = 3 rows after
    // truncation.
    const int rows = static_cast<int>((strip.GetHeight() + kRowGap) / (kRowHeight + kRowGap));
    std::vector<PlacedLabel> taken;
    // The first pass places the favoured groups alone. taken then holds its results when the
    // second pass is placed, so those groups are settled before the rest.
    for (const bool first_pass : {true, false}) {
        std::vector<const Group *> pass;
        std::vector<LabelGroup> groups;
        for (const Group &g : all) {
            if (g.first_placed != first_pass) continue;
            pass.push_back(&g);
            // A group of several marks is sized as its count label; a single mark is sized as its
            // own text plus padding.
            groups.push_back({g.x,
                              g.marks > 1 ? count_width(g.marks)
                                          : mark_width(f, mark_text(state, marks[g.first_mark])) + 2.0f * kPadding,
                              g.marks});
        }
        // pass and groups are filled in step, so p.first_group indexes both.
        const auto placed = place_labels(groups, plot.GetWidth(), rows, count_width, 6.0f, taken);
        for (const PlacedLabel &p : placed) {
            if (!p.placed()) continue;
            BandLabel label;
            // A placed label may cover several consecutive groups; all their marks go into it, in
            // list order.
            for (std::size_t g = p.first_group; g < p.first_group + p.groups; ++g)
                label.marks.insert(label.marks.end(), marks.begin() + static_cast<std::ptrdiff_t>(pass[g]->first_mark),
                                   marks.begin() + static_cast<std::ptrdiff_t>(pass[g]->first_mark + pass[g]->marks));
            // p.row picks the row, e.g. row 2 starts 28 px below the strip's top. p.left and
            // p.anchor_x count from the plot's left edge.
            const float top = strip.Min.y + static_cast<float>(p.row) * (kRowHeight + kRowGap);
            const float left = std::round(plot.Min.x + p.left);
            label.rect = ImRect(left, top, left + std::round(p.width), top + kRowHeight);
            label.anchor_x = std::round(plot.Min.x + static_cast<float>(p.anchor_x));
            label.look = look_of(state, label.marks);
            // A counted label shows only the number of marks place_labels gives it; any other
            // label shows its first mark's name and language.
            if (p.counted()) {
                label.text = count_text(p.marks);
            } else {
                const MarkText text = mark_text(state, label.marks.front());
                label.text = text.language.empty() ? text.name : text.name + " " + text.language;
            }
            out.labels.push_back(std::move(label));
        }
        taken.insert(taken.end(), placed.begin(), placed.end());
    }
    return out;
}

std::optional<std::size_t> band_label_at(const BandLabels &labels, ImVec2 at) {
    for (std::size_t i = 0; i < labels.labels.size(); ++i)
        if (labels.labels[i].rect.Contains(at)) return i;
    return std::nullopt;
}

// label.marks must not be empty. With one mark, or no line to convert x, the first mark is
// returned. Otherwise it is the mark nearest in Hz to the pointer's frequency, the earlier one on
// a tie. With marks at 9400 and 9420 kHz and the pointer at 9415 kHz, the result is 9420.
BandMark band_label_mark_at(const AppState &state, const BandLabel &label, const ImRect &plot, float x) {
    const ScopeLine *latest = state.scope.history.latest();
    if (latest == nullptr || label.marks.size() == 1) return label.marks.front();
    const double hz = scope_frequency_at(edges_of(*latest), x - plot.Min.x, plot.GetWidth());
    return *std::min_element(label.marks.begin(), label.marks.end(), [&](const BandMark &a, const BandMark &b) {
        return std::fabs(static_cast<double>(a.hz) - hz) < std::fabs(static_cast<double>(b.hz) - hz);
    });
}

// Ticks and anchor lines are drawn before the boxes, so a box covers any line that reaches down
// past it.
void draw_band_labels(const BandLabels &labels, std::optional<std::size_t> hovered) {
    ImDrawList *draw = ImGui::GetWindowDrawList();
    ImFont *f = label_font();
    for (const auto &[x, look] : labels.ticks)
        draw->AddLine(ImVec2(x + 0.5f, labels.tick_top), ImVec2(x + 0.5f, labels.tick_top + kTickHeight),
                      colours_of(look).border);
    // Each label's line down to its frequency, under the labels of the rows below.
    for (const BandLabel &label : labels.labels)
        if (label.rect.Max.y < labels.strip_bottom)
            draw->AddLine(ImVec2(label.anchor_x + 0.5f, label.rect.Max.y),
                          ImVec2(label.anchor_x + 0.5f, labels.strip_bottom), colours_of(label.look).border);
    for (std::size_t i = 0; i < labels.labels.size(); ++i) {
        const BandLabel &label = labels.labels[i];
        const LookColours c = colours_of(label.look);
        // An empty hovered never equals an index, so then no label is highlighted.
        const bool hot = hovered == i;
        draw->AddRectFilled(label.rect.Min, label.rect.Max, c.fill, 2.0f);
        draw->AddRect(label.rect.Min, label.rect.Max, hot ? rgb(255, 255, 255) : c.border, 2.0f);
        const float y = std::round(label.rect.Min.y + (kRowHeight - f->FontSize) / 2.0f);
        const float x = label.rect.Min.x + kPadding;
        // The language of a single entry after its name, dimmer.
        const auto space =
            label.marks.size() == 1 && !label.marks.front().memory ? label.text.rfind(' ') : std::string::npos;
        const std::string_view name =
            space == std::string::npos ? std::string_view(label.text) : std::string_view(label.text).substr(0, space);
        draw->AddText(f, f->FontSize, ImVec2(x, y), c.text, name.data(), name.data() + name.size());
        if (space != std::string::npos) {
            const std::string_view language = std::string_view(label.text).substr(space);
            draw->AddText(f, f->FontSize, ImVec2(x + text_width(f, name), y), c.dim, language.data(),
                          language.data() + language.size());
        }
        record_item(label.text.c_str(), label.rect.Min, label.rect.Max);
    }
}

void band_label_tooltip(const AppState &state, const BandLabel &label) {
    ImGui::BeginTooltip();
    ScopedFont font_scope(FontFace::Regular, 11.0f);
    // At most 16 marks are listed; a closing line counts the rest.
    const std::size_t shown = std::min<std::size_t>(label.marks.size(), 16);
    if (ImGui::BeginTable("##band_label_marks", static_cast<int>(kCells), ImGuiTableFlags_SizingFixedFit)) {
        for (std::size_t i = 0; i < shown; ++i) {
            const BandMark &mark = label.marks[i];
            const auto cells = mark_cells(state, mark, true);
            ImGui::TableNextRow();
            for (std::size_t c = 0; c < cells.size(); ++c) {
                ImGui::TableSetColumnIndex(static_cast<int>(c));
                ImGui::PushStyleColor(ImGuiCol_Text, cell_colour(mark, true, c));
                ImGui::TextUnformatted(cells[c].c_str());
                ImGui::PopStyleColor();
                if (c == 2) record_item(cells[c].c_str());
            }
        }
        ImGui::EndTable();
    }
    if (label.marks.size() > shown) ImGui::TextDisabled("… et %zu autres", label.marks.size() - shown);
    ImGui::TextDisabled(label.marks.size() > 1 ? "Clic : accorder celle la plus proche du pointeur"
                                               : "Clic : accorder");
    ImGui::EndTooltip();
}

// Draws a hairline across the spectrum and the waterfall at x, with a box beside it. The title
// comes from scope_click_frequency, which takes state.vfo_step, while the candidates are looked up
// at the frequency under x as it stands.
void draw_pointer_readout(const AppState &state, const ImRect &spectrum, const ImRect &waterfall, float x) {
    const ScopeLine *latest = state.scope.history.latest();
    if (latest == nullptr || latest->high_hz <= latest->low_hz) return;
    ImDrawList *draw = ImGui::GetWindowDrawList();
    const float at = std::round(spectrum.Min.x + x) + 0.5f;
    draw->AddLine(ImVec2(at, spectrum.Min.y), ImVec2(at, spectrum.Max.y), rgb(255, 255, 255, 110));
    draw->AddLine(ImVec2(at, waterfall.Min.y), ImVec2(at, waterfall.Max.y), rgb(255, 255, 255, 90));
    const ScopeEdges edges = edges_of(*latest);
    const double width = spectrum.GetWidth();
    const std::string title = dotted_frequency(scope_click_frequency(edges, x, width, state.vfo_step)) + " MHz";

    // What lies near the pointer, first lines only.
    const auto found = band_candidates(state, scope_frequency_at(edges, x, width));
    const std::size_t shown = std::min(found.size(), kReadoutLines);
    std::vector<std::array<std::string, kCells>> lines;
    for (std::size_t i = 0; i < shown; ++i)
        lines.push_back(mark_cells(state, found[i].mark, found[i].on_air));
    const std::string more = found.size() > shown ? "… et " + std::to_string(found.size() - shown) + " autres" : "";

    ImFont *bold = font(FontFace::Bold, 11);
    ImFont *small = font(FontFace::Regular, kLabelSize);
    constexpr float kCellGap = 8.0f;
    constexpr float kLine = kLabelSize + 3.0f;
    // Each column is as wide as its widest cell. A column empty on every line stays at 0 and is
    // skipped, both in the sum and when drawing.
    std::array<float, kCells> column{};
    for (const auto &line : lines)
        for (std::size_t c = 0; c < kCells; ++c)
            column[c] = std::max(column[c], text_width(small, line[c]));
    float table = 0.0f;
    for (const float w : column)
        table += w > 0.0f ? w + kCellGap : 0.0f;
    const float title_width = text_width(bold, title);
    // The sum ends with one gap too many, taken off here; 5 px of padding on each side make the
    // 10.
    const float box_width = std::max({title_width, table - kCellGap, text_width(small, more)}) + 10.0f;
    // Title height plus 4, plus a 3 px gap when lines follow, then one line height per candidate
    // and one more for the count of the rest.
    const float box_height = bold->FontSize + 4.0f + (lines.empty() ? 0.0f : 3.0f) +
                             static_cast<float>(lines.size() + (more.empty() ? 0 : 1)) * kLine;
    // Beside the hairline, on the side with room.
    const float left =
        at + 6.0f + box_width <= spectrum.Max.x ? at + 6.0f : std::max(spectrum.Min.x, at - 6.0f - box_width);
    const ImVec2 min(std::round(left), spectrum.Min.y + 4.0f);
    const ImVec2 max(min.x + box_width, min.y + box_height);
    draw->AddRectFilled(min, max, rgb(20, 20, 26, 235), 3.0f);
    draw->AddRect(min, max, rgb(90, 90, 100), 3.0f);
    draw->AddText(bold, bold->FontSize, ImVec2(min.x + 5.0f, min.y + 2.0f), rgb(255, 255, 255), title.c_str());
    record_item(title.c_str(), min, max);
    float y = min.y + bold->FontSize + 5.0f;
    for (std::size_t i = 0; i < lines.size(); ++i, y += kLine) {
        float cx = min.x + 5.0f;
        for (std::size_t c = 0; c < kCells; ++c) {
            if (column[c] <= 0.0f) continue;
            const std::string &cell = lines[i][c];
            // lines[i] was built from found[i], so the two stay in step for the colours.
            draw->AddText(small, small->FontSize, ImVec2(cx, y), cell_colour(found[i].mark, found[i].on_air, c),
                          cell.c_str());
            if (c == 2) record_item(cell.c_str(), ImVec2(cx, y), ImVec2(cx + column[c], y + kLine));
            cx += column[c] + kCellGap;
        }
    }
    if (!more.empty()) draw->AddText(small, small->FontSize, ImVec2(min.x + 5.0f, y), rgb(150, 150, 158), more.c_str());
}

} // namespace korvane
