#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "gui/view/fonts.hpp"
#include "gui/view/list_rows.hpp"
#include "gui/view/look.hpp"
#include "gui/view/panel_button.hpp"
#include "gui/view/panels.hpp"
#include "gui/view/scope_views.hpp"
#include "radio/scope_control.hpp"
#include "radio/tuning.hpp"
#include "stations/band_labels.hpp"
#include "stations/band_survey.hpp"

namespace korvane {

namespace {

constexpr float kMargin = 8.0f;
constexpr float kFoldedMargin = 4.0f;
constexpr float kHeaderHeight = 20.0f;
constexpr float kHeaderGap = 6.0f;
constexpr float kScaleHeight = 15.0f;
constexpr float kGutter = 44.0f;
constexpr float kGap = 8.0f;    // between groups of the header
constexpr float kJoined = 3.0f; // between the buttons of one choice
// Below this height for the spectrum, its scale and the waterfall, the area folds to its header.
constexpr float kMinimumPlots = 100.0f;

constexpr ImU32 kOn = rgb(0, 200, 83);
constexpr ImU32 kChoice = rgb(33, 150, 243);
constexpr ImU32 kHold = rgb(255, 145, 0);
constexpr ImU32 kLevels = rgb(0, 150, 136);
constexpr ImU32 kLabels = rgb(200, 140, 20);
constexpr ImU32 kText = rgb(200, 200, 205);
constexpr ImU32 kDim = rgb(28, 28, 33, 170);
constexpr ImU32 kMessage = rgb(190, 190, 200);
constexpr ImU32 kRefused = rgb(255, 120, 90);
constexpr FrameStyle kScopeFrame{rgb(22, 22, 27), rgb(50, 50, 55), 1.5f, 8.0f, kMargin};

void next_to(float gap) { ImGui::SameLine(0.0f, gap); }

// Texts drawn straight into the draw list are no items; recorded as such, tests see what the area says.
void record_text(const char *text, const ImRect &where) { record_item(text, where.Min, where.Max); }

// A sunken box holding a value, as wide as given.
void value_box(const std::string &text, float width) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + kHeaderHeight);
    ImGui::Dummy(ImVec2(width, kHeaderHeight));
    ImDrawList *draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, rgb(14, 14, 17), 3.0f);
    draw->AddRect(min, max, rgb(45, 45, 50), 3.0f);
    ImFont *f = font(FontFace::Bold, 11);
    const ImVec2 size = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text.c_str());
    draw->AddText(
        f, f->FontSize,
        ImVec2(std::round(min.x + (width - size.x) / 2.0f), std::round(min.y + (kHeaderHeight - size.y) / 2.0f)), kText,
        text.c_str());
}

void label(const char *text) {
    ImFont *f = font(FontFace::Regular, 11);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text);
    ImGui::GetWindowDrawList()->AddText(f, f->FontSize,
                                        ImVec2(at.x, std::round(at.y + (kHeaderHeight - size.y) / 2.0f)), kText, text);
    ImGui::Dummy(ImVec2(size.x, kHeaderHeight));
}

std::string span_text(std::uint32_t half_span_hz) {
    char text[24];
    if (half_span_hz % 1000 == 0)
        std::snprintf(text, sizeof text, "±%u kHz", half_span_hz / 1000);
    else
        std::snprintf(text, sizeof text, "±%.1f kHz", static_cast<double>(half_span_hz) / 1000.0);
    return text;
}

std::string ref_text(int half_db) {
    char text[24];
    std::snprintf(text, sizeof text, "%+.1f dB", static_cast<double>(half_db) / 2.0);
    return text;
}

// Buttons greyed over: drawn, but neither hovered nor clicked.
class Greyed {
  public:
    explicit Greyed(bool greyed) : greyed_(greyed) {
        if (greyed_) ImGui::BeginDisabled();
        ImGui::BeginGroup();
    }
    ~Greyed() {
        ImGui::EndGroup();
        if (!greyed_) return;
        ImGui::EndDisabled();
        ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), kDim, 3.0f);
    }
    Greyed(const Greyed &) = delete;
    Greyed &operator=(const Greyed &) = delete;

  private:
    bool greyed_;
};

// A header button as wide as its text and a little room: the row must fit the smallest window.
float fitted(const char *label) {
    ImFont *f = font(FontFace::Regular, 11.0f);
    const char *end = std::strstr(label, "##");
    return std::round(f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, label, end).x) + 12.0f;
}

bool header_button(const char *label, bool active, ImU32 colour) {
    return panel_button(label, active, colour, fitted(label), kHeaderHeight);
}

// The radio's settings, then the panel's own: each button calls its action.
void header_row(AppState &state) {
    const ScopeSettings s = state.scope.settings; // as it stood before this row's clicks
    if (header_button("SCOPE##scope_on", s.enabled, kOn)) set_scope_enabled(state, !s.enabled);
    next_to(kGap);
    const bool centre = is_centre_mode(s.mode);
    if (header_button("CENTRE##scope_centre", centre, kChoice)) set_scope_mode(state, ScopeMode::Centre);
    next_to(kJoined);
    if (header_button("FIXE##scope_fixed", !centre, kChoice)) set_scope_mode(state, ScopeMode::Fixed);
    next_to(kGap);
    {
        // The span applies in centre mode only: the radio refuses it in fixed mode.
        const Greyed greyed(!centre);
        const auto at = std::find(scope_half_spans.begin(), scope_half_spans.end(), s.half_span_hz);
        // A span the radio does not offer reads as the default, ±25 kHz.
        const auto index = at == scope_half_spans.end() ? 3 : std::distance(scope_half_spans.begin(), at);
        if (panel_button("‹##span_narrower", false, 0, 18, kHeaderHeight) && index > 0)
            set_scope_half_span(state, scope_half_spans[static_cast<std::size_t>(index - 1)]);
        next_to(2);
        value_box(span_text(s.half_span_hz), 64);
        next_to(2);
        if (panel_button("›##span_wider", false, 0, 18, kHeaderHeight) &&
            index + 1 < static_cast<std::ptrdiff_t>(scope_half_spans.size()))
            set_scope_half_span(state, scope_half_spans[static_cast<std::size_t>(index + 1)]);
    }
    next_to(kGap);
    label("Réf.");
    next_to(4);
    ImGui::PushButtonRepeat(true);
    if (panel_button("‹##ref_down", false, 0, 18, kHeaderHeight)) set_scope_ref(state, s.ref_half_db - 1);
    next_to(2);
    value_box(ref_text(s.ref_half_db), 56);
    next_to(2);
    if (panel_button("›##ref_up", false, 0, 18, kHeaderHeight)) set_scope_ref(state, s.ref_half_db + 1);
    ImGui::PopButtonRepeat();
    next_to(kGap);
    const std::array<std::pair<const char *, ScopeSpeed>, 3> speeds{{{"RAPIDE##scope_fast", ScopeSpeed::Fast},
                                                                     {"MOYEN##scope_mid", ScopeSpeed::Mid},
                                                                     {"LENT##scope_slow", ScopeSpeed::Slow}}};
    for (std::size_t i = 0; i < speeds.size(); ++i) {
        if (i > 0) next_to(kJoined);
        if (header_button(speeds[i].first, s.speed == speeds[i].second, kChoice))
            set_scope_speed(state, speeds[i].second);
    }
    next_to(kJoined + 3);
    if (header_button("FIGER##scope_hold", s.hold, kHold)) set_scope_hold(state, !s.hold);
    next_to(kGap);
    if (header_button("COULEUR##scope_classic", s.colour_map == ScopeColourMap::Classic, kLevels))
        set_scope_colour_map(state, ScopeColourMap::Classic);
    next_to(kJoined);
    if (header_button("GRIS##scope_grey", s.colour_map == ScopeColourMap::Grey, kLevels))
        set_scope_colour_map(state, ScopeColourMap::Grey);
    next_to(kJoined + 3);
    if (header_button("AUTO##scope_auto_levels", s.auto_levels, kLevels)) set_scope_auto_levels(state, !s.auto_levels);
    // Sweeps per waterfall row: one as on the radio's screen, or more for a longer history.
    next_to(kGap);
    const std::array<std::pair<const char *, unsigned>, 3> rows{
        {{"×1##sweeps_1", 1}, {"×4##sweeps_4", 4}, {"×12##sweeps_12", 12}}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) next_to(kJoined);
        if (header_button(rows[i].first, s.sweeps_per_row == rows[i].second, kLevels))
            set_waterfall_sweeps_per_row(state, rows[i].second);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Balayages par ligne de la chute d'eau");
    }
    next_to(kGap);
    if (header_button("NOMS##scope_labels", s.labels, kLabels)) set_scope_labels(state, !s.labels);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Noms des stations de la grille à l'antenne et des mémoires");
    next_to(kJoined);
    if (header_button("RELEVÉ##band_survey", state.show_band_survey, kLabels))
        take_band_survey(state, std::chrono::system_clock::now());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Relevé de bande : les stations à l'antenne dans l'étendue");
}

// Centred in the rectangle, wrapped to its width; the first line in its own colour when given.
void message(const ImRect &r, const char *title, ImU32 title_colour, const char *text) {
    ImDrawList *draw = ImGui::GetWindowDrawList();
    ImFont *bold = font(FontFace::Bold, 12);
    ImFont *regular = font(FontFace::Regular, 11);
    const float wrap = std::min(r.GetWidth() - 20.0f, 760.0f);
    const ImVec2 title_size =
        title != nullptr ? bold->CalcTextSizeA(bold->FontSize, FLT_MAX, wrap, title) : ImVec2(0.0f, 0.0f);
    const ImVec2 text_size =
        text != nullptr ? regular->CalcTextSizeA(regular->FontSize, FLT_MAX, wrap, text) : ImVec2(0.0f, 0.0f);
    const float gap = title != nullptr && text != nullptr ? 4.0f : 0.0f;
    const float height = title_size.y + gap + text_size.y;
    float y = std::round(r.GetCenter().y - height / 2.0f);
    // On a plain backing, so the grid does not run through the words.
    const float half_width = std::max(title_size.x, text_size.x) / 2.0f + 8.0f;
    draw->AddRectFilled(ImVec2(std::round(r.GetCenter().x - half_width), std::max(r.Min.y, y - 3.0f)),
                        ImVec2(std::round(r.GetCenter().x + half_width), std::min(r.Max.y, y + height + 3.0f)),
                        kSpectrumBackground);
    if (title != nullptr) {
        draw->AddText(bold, bold->FontSize, ImVec2(std::round(r.GetCenter().x - title_size.x / 2.0f), y), title_colour,
                      title, nullptr, wrap);
        record_text(title, r);
        y += title_size.y + gap;
    }
    if (text != nullptr) {
        draw->AddText(regular, regular->FontSize, ImVec2(std::round(r.GetCenter().x - text_size.x / 2.0f), y), kMessage,
                      text, nullptr, wrap);
        record_text(text, r);
    }
}

void status_message(const AppState &state, const ImRect &plot) {
    const ScopeState &scope = state.scope;
    const ScopeLine *latest = scope.history.latest();
    if (!scope.settings.enabled) {
        message(plot, "Scope arrêté", kMessage, "Le bouton SCOPE relance le flux du transceiver.");
    } else if (scope.stream_refused) {
        message(plot, "Le transceiver refuse le flux du scope", kRefused,
                "Sur le transceiver, MENU › SET › Connectors › CI-V : « CI-V USB Port » = « Unlink from [REMOTE] » et "
                "« CI-V USB Baud Rate » = « 115200 ». Puis relancez le scope (SCOPE, deux fois) ou reconnectez.");
    } else if (latest == nullptr) {
        message(plot, nullptr, 0,
                state.connected ? "En attente des données du scope…" : "Connectez le transceiver pour voir la bande.");
    } else if (latest->out_of_range) {
        message(plot, nullptr, 0, "Hors plage : la fréquence est hors des bornes fixes du scope.");
    }
}

struct Layout {
    ImRect labels; // the names above the spectrum; empty while they are switched off
    ImRect spectrum;
    ImRect spectrum_gutter;
    ImRect scale;
    ImRect waterfall;
    ImRect level_bar;
};

Layout layout_of(const ImVec2 origin, const ImVec2 size, bool labels) {
    const float left = origin.x + kMargin;
    const float right = origin.x + size.x - kMargin - kGutter;
    const float header_bottom = origin.y + kMargin + kHeaderHeight + kHeaderGap;
    const float bottom = origin.y + size.y - kMargin;
    // The names take rows of their own above the trace, more of them as the area grows.
    const int rows = !labels ? 0 : band_label_rows(bottom - header_bottom - kScaleHeight);
    const float top = header_bottom + band_label_strip_height(rows);
    const float plots = bottom - top - kScaleHeight;
    const float spectrum = std::round(std::clamp(plots * 0.4f, 40.0f, 260.0f));
    Layout l;
    l.labels = ImRect(left, header_bottom, right, top);
    l.spectrum = ImRect(left, top, right, top + spectrum);
    l.spectrum_gutter = ImRect(right, top, right + kGutter, top + spectrum);
    l.scale = ImRect(left, l.spectrum.Max.y, right, l.spectrum.Max.y + kScaleHeight);
    l.waterfall = ImRect(left, l.scale.Max.y, right, bottom);
    l.level_bar = ImRect(right + 6.0f, l.waterfall.Min.y + 4.0f, right + 16.0f, l.waterfall.Max.y - 4.0f);
    return l;
}

// The rows of names take room only while there is something to name.
bool show_label_rows(const AppState &state) { return state.scope.settings.labels && !state.band.marks.empty(); }

// The card's face around the plots, not under them: each line redraws the plots, and a software renderer
// pays for every layer it paints there.
void card_fill(const ImVec2 &origin, const ImVec2 &corner, const std::optional<Layout> &layout) {
    ImDrawList *draw = ImGui::GetWindowDrawList();
    const ImU32 fill = kScopeFrame.fill;
    const float rounding = kScopeFrame.rounding;
    if (!layout) {
        draw->AddRectFilled(origin, corner, fill, rounding);
        return;
    }
    const ImRect &spectrum = layout->spectrum;
    const ImRect &waterfall = layout->waterfall;
    draw->AddRectFilled(origin, ImVec2(corner.x, spectrum.Min.y), fill, rounding, ImDrawFlags_RoundCornersTop);
    draw->AddRectFilled(ImVec2(origin.x, spectrum.Min.y), ImVec2(spectrum.Min.x, waterfall.Max.y), fill);
    draw->AddRectFilled(ImVec2(spectrum.Max.x, spectrum.Min.y), ImVec2(corner.x, waterfall.Max.y), fill);
    draw->AddRectFilled(ImVec2(spectrum.Min.x, spectrum.Max.y), ImVec2(spectrum.Max.x, waterfall.Min.y), fill);
    draw->AddRectFilled(ImVec2(origin.x, waterfall.Max.y), corner, fill, rounding, ImDrawFlags_RoundCornersBottom);
}

// What the pointer is over in the plots: its x across them, and the label under it.
struct PlotPointer {
    std::optional<float> x;
    std::optional<std::size_t> label;
};

// Clicks, the wheel and the pointer over the spectrum and the waterfall. A click on a label tunes what it names;
// elsewhere, the frequency under the pointer.
PlotPointer plot_pointer(AppState &state, const Layout &l, const BandLabels &labels) {
    ImGuiContext &g = *GImGui;
    const ImGuiIO &io = ImGui::GetIO();
    const ScopeLine *latest = state.scope.history.latest();
    const bool tunable = latest != nullptr && latest->high_hz > latest->low_hz;
    const ScopeEdges edges = latest != nullptr ? edges_of(*latest) : ScopeEdges{};
    PlotPointer pointer;
    const bool on_notch = notch_mark_pointer(state, l.spectrum);
    for (const auto &[id, rect] : {std::pair{"##band_labels", l.labels}, std::pair{"##spectrum", l.spectrum},
                                   std::pair{"##waterfall", l.waterfall}}) {
        if (rect.GetHeight() <= 0.0f) continue;
        ImGui::SetCursorScreenPos(rect.Min);
        const bool clicked = ImGui::InvisibleButton(id, rect.GetSize());
        IMGUI_TEST_ENGINE_ITEM_INFO(ImGui::GetItemID(), id, g.LastItemData.StatusFlags); // none of its own
        if (!ImGui::IsItemHovered()) continue;
        const float x = std::clamp(io.MousePos.x - rect.Min.x, 0.0f, rect.GetWidth());
        pointer.x = x;
        if (rect.Min.y == l.labels.Min.y) pointer.label = band_label_at(labels, io.MousePos);
        if (tunable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (clicked && pointer.label) {
            tune_to_mark(state, band_label_mark_at(state, labels.labels[*pointer.label], l.spectrum, io.MousePos.x));
        } else if (clicked && tunable) {
            tune_to_scope_x(state, edges, x, rect.GetWidth());
        }
        if (io.MouseWheel > 0.0f) tune_steps(state, 1);
        if (io.MouseWheel < 0.0f) tune_steps(state, -1);
    }
    // On the notch's mark the wheel neither tunes nor scrolls the panel away.
    if (on_notch) state.scope.hovered = true;
    return pointer;
}

} // namespace

float scope_folded_height() { return kHeaderHeight + 2.0f * kFoldedMargin; }

float scope_wanted_height() {
    return 2.0f * kMargin + kHeaderHeight + kHeaderGap + band_label_strip_height(1) + 2.0f * kMinimumPlots;
}

void draw_scope_panel(AppState &state, float height) {
    ScopeState &scope = state.scope;
    const float width = ImGui::GetContentRegionAvail().x;
    const bool folded = height - 2.0f * kMargin - kHeaderHeight - kHeaderGap < kMinimumPlots;
    const float used = folded ? scope_folded_height() : height;
    scope.shown = false;
    scope.hovered = false;
    if (used > height || width <= 0.0f) return; // no room even for the header
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::BeginChild("##scope", ImVec2(width, used), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                          ImGuiWindowFlags_NoBackground);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList *draw = ImGui::GetWindowDrawList();
    const ImVec2 corner(origin.x + width, origin.y + used);
    const std::optional<Layout> layout =
        folded ? std::nullopt : std::optional<Layout>(layout_of(origin, ImVec2(width, used), show_label_rows(state)));
    card_fill(origin, corner, layout);
    draw->AddRect(origin, corner, kScopeFrame.border, kScopeFrame.rounding, 0, kScopeFrame.border_width);
    const float inset = folded ? kFoldedMargin : kMargin;
    ImGui::SetCursorScreenPos(ImVec2(origin.x + kMargin, origin.y + inset));
    header_row(state);
    if (folded && scope.stream_refused) {
        ImFont *f = font(FontFace::Bold, 11);
        const char *text = "Flux refusé";
        const ImVec2 size = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text);
        const float x = corner.x - kMargin - size.x;
        if (x > ImGui::GetItemRectMax().x + kGap) {
            const ImVec2 at(std::round(x), std::round(origin.y + (used - size.y) / 2.0f));
            draw->AddText(f, f->FontSize, at, kRefused, text);
            record_text(text, ImRect(at, ImVec2(at.x + size.x, at.y + size.y)));
        }
    }
    if (layout) {
        const Layout &l = *layout;
        // Placed before the pointer is handled: a click on a label tunes what it names. A click that tunes
        // leaves them where they were drawn for this frame; the next one places them anew.
        const BandLabels labels = layout_band_labels(state, l.labels, l.spectrum);
        const PlotPointer pointer = plot_pointer(state, l, labels);
        draw_waterfall(state, l.waterfall);
        draw_level_bar(state, l.level_bar);
        draw_frequency_scale(state, l.scale);
        draw_spectrum(state, l.spectrum, l.spectrum_gutter);
        draw_notch_mark(state, l.spectrum);
        draw_band_labels(labels, pointer.label);
        status_message(state, l.spectrum);
        if (pointer.label)
            band_label_tooltip(state, labels.labels[*pointer.label]);
        else if (pointer.x)
            draw_pointer_readout(state, l.spectrum, l.waterfall, *pointer.x);
        scope.shown = true;
        scope.hovered = scope.hovered || pointer.x.has_value();
    }
    ImGui::EndChild();
    ImGuiContext &g = *GImGui;
    IMGUI_TEST_ENGINE_ITEM_INFO(ImGui::GetItemID(), "##scope", g.LastItemData.StatusFlags); // none of its own
    ImGui::PopStyleVar(2);
}

} // namespace korvane
