/*
 * Keeps a waterfall as rows_ rows of kWidth level bytes in a ring. Each row holds the maximum of
 * per_row_ consecutive scope lines, and the rows are painted into a texture through a colour
 * palette. follow is the per-frame entry point. It calls fill to rebuild everything when the row
 * count, lines per row or look have changed, or when the history went back or grew by more than a
 * screen. Otherwise it adds only the lines since taken_ and repaints their rows. When a line's
 * frequency axis differs from the stored one, align shifts or rescales every stored row so each
 * point stays under its frequency.
 */
#include "gui/view/waterfall_rows.hpp"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {
constexpr int kCapacity = static_cast<int>(ScopeHistory::capacity);
constexpr auto kWidth = static_cast<std::size_t>(WaterfallRows::width);
// A point of a row that no line heard: outside the band the row was drawn for, before a retune.
constexpr std::uint8_t kUnheard = 255;
// Guarantees that a real level, once clamped to scope_point_max, can never be mistaken for the
// unheard mark.
static_assert(kUnheard > scope_point_max);
} // namespace

// Group n goes to row rows_ - 1 - (n mod rows_). With 100 rows, group 0 is row 99, group 1 is row
// 98 and group 100 is row 99 again, so newer groups move up the ring.
int WaterfallRows::row_of(std::uint64_t group) const {
    return rows_ - 1 - static_cast<int>(group % static_cast<std::uint64_t>(rows_));
}

// Before any line arrives this is the row of group 0; with no rows it is 0.
int WaterfallRows::top_row() const { return rows_ == 0 ? 0 : row_of(group_.value_or(0)); }

// Only marks the rows as stale, so the next follow rebuilds them through fill.
void WaterfallRows::reset() { filled_ = false; }

// Clears the row the new group takes over and marks it unreached, so nothing from the group rows_
// earlier shows through.
void WaterfallRows::start_group(std::uint64_t group) {
    group_ = group;
    const auto row = static_cast<std::size_t>(row_of(group));
    std::fill_n(levels_.begin() + static_cast<std::ptrdiff_t>(row * kWidth), kWidth, std::uint8_t{0});
    reached_[row] = false;
}

// Moves every stored row onto the new line's frequency axis and returns true when the levels
// moved. The first usable line only sets the axis.
bool WaterfallRows::align(const ScopeLine &line) {
    const double low = static_cast<double>(line.low_hz);
    const double span = static_cast<double>(line.high_hz - line.low_hz);
    if (span <= 0.0) return false;
    if (!axis_) {
        axis_ = Axis{low, span};
        return false;
    }
    const double bin = axis_->span_hz / static_cast<double>(kWidth);
    std::vector<std::uint8_t> moved(levels_.size(), kUnheard);
    if (span == axis_->span_hz) {
        // Moved by whole points only: within half a point the rows stay, and the axis keeps the exact
        // offset of what they hold.
        const auto shift = static_cast<std::ptrdiff_t>(std::llround((low - axis_->low_hz) / bin));
        if (shift == 0) return false;
        for (std::size_t r = 0; r < reached_.size(); ++r)
            for (std::size_t i = 0; i < kWidth; ++i) {
                const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(i) + shift;
                // Points whose source lies outside the old row stay kUnheard.
                if (from >= 0 && from < static_cast<std::ptrdiff_t>(kWidth))
                    moved[r * kWidth + i] = levels_[r * kWidth + static_cast<std::size_t>(from)];
            }
        axis_->low_hz += static_cast<double>(shift) * bin;
    } else {
        // Another span: each new point takes the highest of the old points it overlaps, so a narrow signal
        // survives a wider span.
        const double new_bin = span / static_cast<double>(kWidth);
        const double last = static_cast<double>(kWidth) - 1.0;
        for (std::size_t i = 0; i < kWidth; ++i) {
            // start and end are the new point's edges measured in old points.
            const double start = (low + static_cast<double>(i) * new_bin - axis_->low_hz) / bin;
            const double end = start + new_bin / bin;
            // New points that overlap no old point stay kUnheard.
            if (end <= 0.0 || start >= static_cast<double>(kWidth)) continue;
            const auto first = static_cast<std::size_t>(std::clamp(std::floor(start), 0.0, last));
            const auto final = static_cast<std::size_t>(std::clamp(std::ceil(end) - 1.0, 0.0, last));
            for (std::size_t r = 0; r < reached_.size(); ++r) {
                std::uint8_t &out = moved[r * kWidth + i];
                for (std::size_t j = first; j <= final; ++j) {
                    const std::uint8_t level = levels_[r * kWidth + j];
                    // Unheard old points are skipped, so a new point stays unheard only when
                    // everything it covers was unheard.
                    if (level != kUnheard && (out == kUnheard || level > out)) out = level;
                }
            }
        }
        axis_ = Axis{low, span};
    }
    // This replaces every row, including the current group's row; the new line is added to it
    // afterwards.
    levels_ = std::move(moved);
    return true;
}

bool WaterfallRows::add_line(const ScopeLine &line, std::uint64_t n) {
    const std::uint64_t group = n / static_cast<std::uint64_t>(per_row_);
    if (group_ != group) start_group(group);
    // The group is still started first, so a run of empty lines leaves an unreached row that
    // paints empty.
    if (line.out_of_range) return false; // an empty line: it adds nothing to its row
    const bool moved = align(line);
    const auto row = static_cast<std::size_t>(row_of(group));
    std::uint8_t *levels = &levels_[row * kWidth];
    for (std::size_t i = 0; i < kWidth; ++i) {
        // Clamping keeps a real level below kUnheard.
        const std::uint8_t level = std::min(line.points[i], scope_point_max);
        // A row keeps the highest level any of its lines had at each point. A point still marked
        // kUnheard takes the new level as it is.
        levels[i] = levels[i] == kUnheard ? level : std::max(levels[i], level);
    }
    reached_[row] = true;
    return moved;
}

// A row that no line reached, and any unheard point, paints in waterfall_empty_colour.
void WaterfallRows::paint_row(int row, ImU32 *out) const {
    const auto r = static_cast<std::size_t>(row);
    if (!reached_[r]) {
        std::fill_n(out, kWidth, waterfall_empty_colour);
        return;
    }
    const std::uint8_t *levels = &levels_[r * kWidth];
    for (std::size_t i = 0; i < kWidth; ++i)
        out[i] = levels[i] == kUnheard ? waterfall_empty_colour : palette_[levels[i]];
}

void WaterfallRows::fill(const ScopeHistory &history, WaterfallTexture &texture) {
    const auto rows = static_cast<std::size_t>(rows_);
    levels_.assign(rows * kWidth, 0);
    reached_.assign(rows, false);
    group_.reset();
    axis_.reset();
    const std::uint64_t total = history.total();
    if (total > 0) {
        const auto per_row = static_cast<std::uint64_t>(per_row_);
        const std::uint64_t newest = (total - 1) / per_row;
        // Only the newest groups have a row; the lines of older ones would be overwritten.
        const std::uint64_t oldest = newest + 1 >= rows ? newest + 1 - rows : 0;
        // The replay also never starts before the oldest line the history still holds.
        for (std::uint64_t n = std::max<std::uint64_t>(total - history.size(), oldest * per_row); n < total; ++n)
            add_line(*history.line(n), n);
    }
    paint_all(texture);
    // Remembers how many lines have been taken, so follow adds only what comes after.
    taken_ = total;
    filled_ = true;
}

void WaterfallRows::paint_all(WaterfallTexture &texture) {
    const auto rows = static_cast<std::size_t>(rows_);
    std::vector<ImU32> texels(rows * kWidth);
    for (std::size_t r = 0; r < rows; ++r)
        paint_row(static_cast<int>(r), &texels[r * kWidth]);
    texture.fill(width, rows_, texels);
}

void WaterfallRows::follow(const ScopeState &scope, ScopeLevels levels, int rows, WaterfallTexture &texture) {
    rows = std::clamp(rows, 1, kCapacity);
    const ScopeSettings &s = scope.settings;
    // Levels are part of the look only when set by hand. With auto levels a level change rebuilds
    // the palette but not the rows.
    const Look look{s.colour_map, s.auto_levels ? std::nullopt : std::optional<ScopeLevels>(levels)};
    if (!look_ || look_->map != look.map || levels != palette_levels_) {
        palette_ = scope_palette(s.colour_map, levels);
        palette_levels_ = levels;
    }
    const ScopeHistory &history = scope.history;
    const std::uint64_t total = history.total();
    // A history that went back is another one (a new record); more new lines than rows change every row.
    const int per_row = std::max<int>(s.sweeps_per_row, 1);
    // Any of these cases rebuilds every row. A total below taken_ means a different history; more
    // new lines than rows would rewrite every row anyway.
    if (!filled_ || rows != rows_ || per_row != per_row_ || look_ != look || total < taken_ ||
        total - taken_ > static_cast<std::uint64_t>(rows)) {
        rows_ = rows;
        per_row_ = per_row;
        look_ = look;
        fill(history, texture);
        return;
    }
    bool moved = false;
    for (std::uint64_t n = taken_; n < total; ++n) {
        moved = add_line(*history.line(n), n) || moved;
        // Once the rows have moved, each line stops being painted on its own; the whole texture is
        // repainted once below.
        if (moved) continue; // every row is painted again below
        // The row of the line's group, now updated, is the only one sent to the texture.
        const int row = row_of(*group_);
        paint_row(row, row_texels_.data());
        texture.update_row(row, row_texels_);
    }
    if (moved) paint_all(texture);
    taken_ = total;
}

} // namespace korvane
