#pragma once
// Pieces the side panel and the probable-stations panel share: clickable rows painted by hand, labelled
// texts the tests can find (the scope's area records its drawn texts the same way), and scroll areas that
// shrink to their content.

#include <optional>
#include <string_view>

#include "gui/view/fonts.hpp"
#include "imgui.h"

namespace korvane {
struct AppState;

// A text item whose label the test hooks record.
void labelled_text(const char *text, ImU32 colour, FontFace face = FontFace::Regular, float size = kDefaultFontSize);

// Records the last item under the label for the tests' hooks (nothing outside tests).
void record_item(const char *label);
// The same for a text or shape drawn straight into the draw list, at the rectangle given.
void record_item(const char *label, ImVec2 min, ImVec2 max);

// A clickable area of the given size at the cursor. The label names the row for the tests and is not shown.
struct RowArea {
    bool clicked = false;
    bool hovered = false;
    ImVec2 min;
    ImVec2 max;
};
RowArea row_area(const char *label, ImVec2 size);

// A translucent colour as the panel's colours are given: RGB already multiplied by the alpha.
struct Premultiplied {
    int r;
    int g;
    int b;
    int a;
};

// The fills and outline of one row, composited over the card the rows sit on, layer by layer in the order
// given. ImGui blends with straight alpha, which would turn these colours nearly invisible.
class RowPaint {
  public:
    explicit RowPaint(const RowArea &row);
    // Fills the whole row; a fill given after the outline covers it too.
    void fill(Premultiplied colour);
    // The row's hover effect: a fill and the pointing hand.
    void hover(Premultiplied colour);
    // A 1-point outline.
    void outline(Premultiplied colour);
    // Puts the layers on the window's draw list, beneath whatever the row draws next.
    void draw() const;

  private:
    RowArea row_;
    ImU32 inside_;
    std::optional<ImU32> edge_;
    bool filled_ = false;
};

// Writes texts one after the other along a row, each centred on the row's middle line.
class RowPen {
  public:
    RowPen(const RowArea &row, float left_padding = 6.0f);
    void text(std::string_view text, ImU32 colour, FontFace face, float size);

  private:
    ImDrawList *draw_;
    float x_;
    float middle_;
    float right_;
};

// A vertical scroll area as high as its content, up to max_height: the height measured in the last
// frame is used; when it changes, another frame is asked for so the area settles at once.
class FittedScrollArea {
  public:
    FittedScrollArea(const char *id, float max_height);
    ~FittedScrollArea();
    void end(AppState &state);
    FittedScrollArea(const FittedScrollArea &) = delete;
    FittedScrollArea &operator=(const FittedScrollArea &) = delete;

  private:
    const char *id_;
    ImGuiID key_;
    float used_;
    bool ended_ = false;
};

// Frequencies in rows: MHz with three decimals, at least six characters ("07.100").
void format_mhz(char (&out)[32], std::uint64_t hz);

} // namespace korvane
