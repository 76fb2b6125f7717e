#pragma once
// How the scope's history becomes the waterfall's texture. The texture is as many rows high as the
// waterfall is pixels high (at most the history's length), so rows never scroll by a fraction of a pixel.
// Each row holds k consecutive lines combined by their maximum, k the user's choice of 1 (one sweep a row, as
// on the radio's own screen), 4 or 12 (a longer history): a signal of a single line still shows, and
// scrolling moves by whole rows. Each new line updates exactly one row, the newest, in place; the rows form a
// ring whose
// newest row the view draws at the top, so the older rows are never uploaded again. The texture is filled
// whole only when its height changes, when the colours of the rows already drawn change (the colour map,
// or the floor and ceiling set by hand), when the lines to draw outnumber the rows, or when a line's edges
// move the band under the rows (a retune in centre mode, a new span): the rows are then moved to the new
// edges, so a trace always stands under its own frequency on the scale and a click on it tunes there.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/scope_state.hpp"
#include "gui/view/scope_colours.hpp"
#include "gui/view/waterfall_texture.hpp"

namespace korvane {

class WaterfallRows {
  public:
    static constexpr int width = static_cast<int>(scope_points);

    // Brings the texture up to date with the scope's history for a waterfall `rows` texels high (held
    // within 1 .. the history's capacity), each combining the settings' sweeps per row, coloured between the
    // levels given. Automatic levels that moved colour only the rows drawn from now on: repainting the whole
    // history for each move would upload it again. Another number of sweeps per row fills it anew from the
    // history (rows older than the history holds are left dark).
    void follow(const ScopeState &scope, ScopeLevels levels, int rows, WaterfallTexture &texture);
    // Forgets everything: the next follow fills the texture whole.
    void reset();

    int rows() const { return rows_; }
    int lines_per_row() const { return per_row_; }
    // The texture row with the newest lines: the top of the drawing, the older rows below it, wrapping from
    // the last texture row to the first.
    int top_row() const;

  private:
    struct Look {
        ScopeColourMap map;
        std::optional<ScopeLevels> manual; // automatic levels repaint nothing
        bool operator==(const Look &) const = default;
    };
    // The frequencies the rows' points stand for: the lower edge and the span, kept in fractions of a Hz
    // so that many small moves do not drift.
    struct Axis {
        double low_hz;
        double span_hz;
    };
    int row_of(std::uint64_t group) const;
    void start_group(std::uint64_t group);
    // True when the rows had to move to the line's edges.
    bool add_line(const ScopeLine &line, std::uint64_t n);
    bool align(const ScopeLine &line);
    void paint_row(int row, ImU32 *out) const;
    void fill(const ScopeHistory &history, WaterfallTexture &texture);
    void paint_all(WaterfallTexture &texture);

    int rows_ = 0;
    int per_row_ = 1;
    std::vector<std::uint8_t> levels_; // rows x width: each row's maximum level per point
    std::optional<Axis> axis_;
    std::vector<bool> reached_;                    // a row some line in range reached
    std::array<ImU32, scope_points> row_texels_{}; // one row on its way to the texture
    std::optional<std::uint64_t> group_;           // the newest row's group: line number / lines per row
    std::uint64_t taken_ = 0;                      // lines of the history already in the rows
    std::optional<Look> look_;
    ScopeLevels palette_levels_{0, 0};
    ScopePalette palette_{};
    bool filled_ = false;
};

} // namespace korvane
