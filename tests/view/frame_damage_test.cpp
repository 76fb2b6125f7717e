// What a frame must redraw: nothing when nothing changed, a tight area around what did (a meter, a moved
// window's old and new place, a texture updated in place), and commands clipped exactly to it.

#include <algorithm>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "gui/view/frame_damage.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_harness.hpp"

namespace korvane {
namespace {

// A bare ImGui context with ImGui's own font, for scenes drawn by the test itself.
class Scene {
  public:
    Scene() : context_(ImGui::CreateContext()) {
        ImGuiIO &io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        io.Fonts->AddFontDefault();
        unsigned char *pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    }
    ~Scene() { ImGui::DestroyContext(context_); }
    Scene(const Scene &) = delete;
    Scene &operator=(const Scene &) = delete;

    // A window settles over its first frames: the scene is drawn a few times before it counts.
    const ImDrawData &settle(const std::function<void()> &content) {
        for (int i = 0; i < 2; ++i)
            draw(content);
        return draw(content);
    }

    const ImDrawData &draw(const std::function<void()> &content) {
        ImGui::SetCurrentContext(context_);
        ImGui::NewFrame();
        content();
        ImGui::Render();
        return *ImGui::GetDrawData();
    }

  private:
    ImGuiContext *context_;
};

void window_at(ImVec2 pos, const char *text = "Contenu") {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(ImVec2(200, 150));
    ImGui::Begin("Fenêtre");
    ImGui::TextUnformatted(text);
    ImGui::End();
}

bool covers(const std::vector<PixelRect> &rects, const PixelRect &area) {
    long long covered = 0;
    for (const auto &r : rects)
        covered += intersect(r, area).area();
    return covered == area.area(); // the rectangles are disjoint
}

std::string describe(const std::vector<PixelRect> &rects) {
    std::string text;
    for (const auto &r : rects)
        text += " [" + std::to_string(r.x0) + "," + std::to_string(r.y0) + " " + std::to_string(r.x1) + "," +
                std::to_string(r.y1) + ")";
    return text;
}

bool inside(const std::vector<PixelRect> &rects, const PixelRect &area) {
    return std::all_of(rects.begin(), rects.end(), [&](const PixelRect &r) { return intersect(r, area) == r; });
}

void expect_disjoint(const std::vector<PixelRect> &rects) {
    for (std::size_t a = 0; a < rects.size(); ++a)
        for (std::size_t b = a + 1; b < rects.size(); ++b)
            EXPECT_TRUE(intersect(rects[a], rects[b]).empty()) << a << " and " << b << " overlap";
}

TEST(FrameDamage, TheFirstFrameAndANewSizeAreDrawnWhole) {
    Scene scene;
    FrameDamage damage;
    EXPECT_TRUE(damage.update(scene.draw([] { window_at(ImVec2(10, 10)); })).full);
    EXPECT_FALSE(damage.update(scene.draw([] { window_at(ImVec2(10, 10)); })).full);
    ImGui::GetIO().DisplaySize = ImVec2(900, 600);
    EXPECT_TRUE(damage.update(scene.draw([] { window_at(ImVec2(10, 10)); })).full);
    damage.reset(); // a rebuilt font atlas
    EXPECT_TRUE(damage.update(scene.draw([] { window_at(ImVec2(10, 10)); })).full);
}

class PanelDamage : public ::testing::Test {
  protected:
    PanelDamage() {
        state.connected = true;
        state.audio.follow_link = false; // no capture thread answering in the middle of the comparisons
    }
    Damage frame() {
        ui.frame(state);
        return damage.update(*ImGui::GetDrawData());
    }

    testing::TempWorkDir dir;
    testing::UiHarness ui;
    AppState state;
    FrameDamage damage;
};

TEST_F(PanelDamage, IdenticalFramesDamageNothing) {
    frame();
    frame();
    const Damage d = frame();
    EXPECT_FALSE(d.full);
    EXPECT_TRUE(d.rects.empty());
}

// Three more meters push what follows them down the list of triangles, not on the screen above them.
TEST_F(PanelDamage, TransmittingLeavesTheReceptionControlsAlone) {
    frame();
    frame();
    const auto filter = ui.find("FIL1 3k");
    ASSERT_TRUE(filter);
    const PixelRect above_the_meters{static_cast<int>(filter->rect.Min.x), static_cast<int>(filter->rect.Min.y),
                                     static_cast<int>(filter->rect.Max.x), static_cast<int>(filter->rect.Max.y)};
    for (const bool transmitting : {true, false}) {
        if (transmitting)
            (void)state.transmitter.hold(operator_holder, Clock::now());
        else
            (void)state.transmitter.release(operator_holder);
        const Damage d = frame();
        ASSERT_FALSE(d.full) << transmitting;
        ASSERT_FALSE(d.rects.empty()) << transmitting;
        for (const auto &r : d.rects)
            EXPECT_TRUE(intersect(r, above_the_meters).empty()) << transmitting << describe(d.rects);
    }
}

TEST_F(PanelDamage, AChangedMeterDamagesTheMeterOnly) {
    state.s_meter = 50;
    frame();
    frame();
    const auto meter = ui.find("Indicateur Signal (S-Meter / RX)");
    ASSERT_TRUE(meter);
    // The bar and its header line of label and reading above it, with the bar's anti-aliased edge.
    const PixelRect around{static_cast<int>(meter->rect.Min.x) - 4, static_cast<int>(meter->rect.Min.y) - 20,
                           static_cast<int>(meter->rect.Max.x) + 4, static_cast<int>(meter->rect.Max.y) + 4};
    for (const int reading : {51, 120, 241, 0}) {
        state.s_meter = static_cast<std::uint8_t>(reading);
        const Damage d = frame();
        EXPECT_FALSE(d.full) << reading;
        EXPECT_FALSE(d.rects.empty()) << reading;
        EXPECT_TRUE(inside(d.rects, around)) << reading << describe(d.rects) << " outside" << describe({around});
    }
}

TEST(FrameDamage, AMovedWindowDamagesItsOldAndNewPlace) {
    Scene scene;
    FrameDamage damage;
    damage.update(scene.settle([] { window_at(ImVec2(100, 100)); }));
    const Damage d = damage.update(scene.draw([] { window_at(ImVec2(450, 300)); }));
    ASSERT_FALSE(d.full);
    EXPECT_TRUE(covers(d.rects, {100, 100, 300, 250}));
    EXPECT_TRUE(covers(d.rects, {450, 300, 650, 450}));
    EXPECT_TRUE(inside(d.rects, {90, 90, 660, 460}));
    expect_disjoint(d.rects);
}

TEST(FrameDamage, ATextureUpdatedInPlaceDamagesWhereItIsDrawn) {
    Scene scene;
    FrameDamage damage;
    const auto waterfall = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(42));
    const auto unused = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(43));
    const auto content = [&] {
        window_at(ImVec2(20, 20));
        ImGui::GetBackgroundDrawList()->AddImage(waterfall, ImVec2(300, 200), ImVec2(500, 260));
    };
    damage.update(scene.settle(content));
    EXPECT_TRUE(damage.update(scene.draw(content)).rects.empty());
    EXPECT_TRUE(damage.update(scene.draw(content), {unused}).rects.empty());
    const Damage d = damage.update(scene.draw(content), {waterfall});
    ASSERT_FALSE(d.full);
    EXPECT_TRUE(covers(d.rects, {300, 200, 500, 260}));
    EXPECT_TRUE(inside(d.rects, {298, 198, 502, 262}));
}

TEST(FrameDamage, ChangedTextureRowsDamageOnlyTheScreenRowsThatShowThem) {
    Scene scene;
    FrameDamage damage;
    const auto waterfall = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(42));
    // A ring of 60 rows drawn as the waterfall draws it: rows 20..59 at the top, then rows 0..19.
    const auto content = [&] {
        ImDrawList *draw = ImGui::GetBackgroundDrawList();
        draw->AddImage(waterfall, ImVec2(300, 200), ImVec2(500, 240), ImVec2(0, 20.0f / 60), ImVec2(1, 1));
        draw->AddImage(waterfall, ImVec2(300, 240), ImVec2(500, 260), ImVec2(0, 0), ImVec2(1, 20.0f / 60));
        // The same texture drawn turned a little: no row maps to a screen row.
        draw->AddImageQuad(waterfall, ImVec2(600, 300), ImVec2(700, 310), ImVec2(690, 400), ImVec2(590, 390));
    };
    damage.update(scene.settle(content));
    struct Case {
        const char *name;
        float v0, v1;
        PixelRect covered;
        PixelRect within;
    };
    const Case cases[] = {
        {"the newest row, at the top", 20.0f / 60, 21.0f / 60, {300, 200, 500, 201}, {299, 199, 501, 202}},
        {"a row of the lower part", 5.0f / 60, 6.0f / 60, {300, 245, 500, 246}, {299, 244, 501, 247}},
    };
    for (const auto &c : cases) {
        const Damage d = damage.update(scene.draw(content), {{waterfall, c.v0, c.v1}});
        ASSERT_FALSE(d.full) << c.name;
        EXPECT_TRUE(covers(d.rects, c.covered)) << c.name << describe(d.rects);
        // Besides the turned picture, damaged whole.
        EXPECT_TRUE(covers(d.rects, {600, 300, 700, 400})) << c.name << describe(d.rects);
        for (const auto &r : d.rects) {
            if (r.x1 <= 520) {
                EXPECT_TRUE(inside({r}, c.within)) << c.name << describe(d.rects);
            }
        }
    }
    // Rows the picture never shows damage nothing there.
    damage.update(scene.draw([&] {
        ImGui::GetBackgroundDrawList()->AddImage(waterfall, ImVec2(300, 200), ImVec2(500, 240), ImVec2(0, 0),
                                                 ImVec2(1, 0.5f));
    }));
    const Damage d = damage.update(scene.draw([&] {
        ImGui::GetBackgroundDrawList()->AddImage(waterfall, ImVec2(300, 200), ImVec2(500, 240), ImVec2(0, 0),
                                                 ImVec2(1, 0.5f));
    }),
                                   {{waterfall, 0.7f, 0.8f}});
    EXPECT_TRUE(d.rects.empty()) << describe(d.rects);
}

TEST(FrameDamage, TextThatChangesLengthDamagesItsOwnLine) {
    Scene scene;
    FrameDamage damage;
    float line_y = 0;
    const auto content = [&](const char *reading) {
        return [&line_y, reading] {
            ImGui::SetNextWindowPos(ImVec2(50, 50));
            ImGui::SetNextWindowSize(ImVec2(300, 300));
            ImGui::Begin("Mesures");
            ImGui::TextUnformatted("En tête");
            line_y = ImGui::GetCursorScreenPos().y;
            ImGui::TextUnformatted(reading);
            for (int i = 0; i < 10; ++i)
                ImGui::Text("Ligne %d", i);
            ImGui::End();
        };
    };
    damage.update(scene.settle(content("S5")));
    const Damage d = damage.update(scene.draw(content("S9+20 dB")));
    ASSERT_FALSE(d.full);
    ASSERT_FALSE(d.rects.empty());
    const int top = static_cast<int>(line_y);
    EXPECT_TRUE(inside(d.rects, {50, top - 2, 350, top + static_cast<int>(ImGui::GetFontSize()) + 2}))
        << describe(d.rects) << " line at " << top;
}

TEST(FrameDamage, ATooltipOpeningAndClosingDamagesItsPlace) {
    Scene scene;
    FrameDamage damage;
    const auto content = [](bool tip) {
        return [tip] {
            window_at(ImVec2(20, 20));
            if (tip) {
                ImGui::SetNextWindowPos(ImVec2(400, 400));
                ImGui::SetTooltip("Rechercher la station");
            }
        };
    };
    damage.update(scene.settle(content(false)));
    // A tooltip sizes itself on its first frame and shows on the second.
    Damage opened = damage.update(scene.draw(content(true)));
    const Damage shown = damage.update(scene.draw(content(true)));
    opened.rects.insert(opened.rects.end(), shown.rects.begin(), shown.rects.end());
    ASSERT_FALSE(opened.full || shown.full);
    EXPECT_TRUE(covers(opened.rects, {400, 400, 440, 415}));
    EXPECT_TRUE(inside(opened.rects, {390, 390, 800, 600})) << describe(opened.rects);
    const Damage closed = damage.update(scene.draw(content(false)));
    ASSERT_FALSE(closed.full);
    EXPECT_TRUE(covers(closed.rects, {400, 400, 440, 415}));
    EXPECT_TRUE(inside(closed.rects, {390, 390, 800, 600}));
}

TEST(FrameDamage, ScatteredChangesBecomeFewDisjointRectangles) {
    Scene scene;
    FrameDamage damage;
    const auto dots = [](int frame) {
        return [frame] {
            for (int i = 0; i < 20; ++i) {
                const float x = static_cast<float>(20 + (i * 137) % 740);
                const float y = static_cast<float>(20 + (i * 71) % 540);
                ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(x, y), ImVec2(x + 8, y + 8),
                                                              frame % 2 != 0 ? IM_COL32(255, 0, 0, 255)
                                                                             : IM_COL32(0, 255, 0, 255));
            }
        };
    };
    damage.update(scene.draw(dots(0)));
    const Damage d = damage.update(scene.draw(dots(1)));
    if (d.full) return; // joined past half the window: one plain pass, also right
    EXPECT_LE(d.rects.size(), FrameDamage::max_rects);
    expect_disjoint(d.rects);
    for (int i = 0; i < 20; ++i) {
        const int x = 20 + (i * 137) % 740;
        const int y = 20 + (i * 71) % 540;
        EXPECT_TRUE(covers(d.rects, {x, y, x + 8, y + 8})) << i;
    }
}

TEST(FrameDamage, MostOfTheWindowChangedIsDrawnWhole) {
    Scene scene;
    FrameDamage damage;
    const auto fill = [](ImU32 colour) {
        return [colour] { ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(700, 500), colour); };
    };
    damage.update(scene.draw(fill(IM_COL32(10, 10, 10, 255))));
    EXPECT_TRUE(damage.update(scene.draw(fill(IM_COL32(20, 10, 10, 255)))).full);
}

// The renderer computes glScissor(int(x0), int(height - y1), int(x1 - x0), int(y1 - y0)) from a clip
// rectangle; the damage must speak the same pixels.
TEST(ScissorOf, RoundsAsTheRendererDoes) {
    struct Case {
        ImVec4 clip;
        PixelRect pixels;
    };
    const Case cases[] = {
        {{0, 0, 800, 600}, {0, 0, 800, 600}},
        {{10.5f, 20.25f, 30.75f, 40.5f}, {10, 21, 30, 41}},
        {{5.9f, 5.9f, 6.5f, 6.5f}, {}}, // under a pixel wide: the renderer draws nothing
        {{-3.5f, -10, 50, 20}, {-3, -10, 50, 20}},
        {{30, 30, 20, 40}, {}},
        {{0, 0, 1e30f, 1e30f}, {0, 0, 10000000, 10000000}}, // bounded, never undefined
    };
    for (const auto &c : cases) {
        const PixelRect got = scissor_of(c.clip, 600);
        EXPECT_EQ(got, c.pixels) << c.clip.x << "," << c.clip.y << " " << c.clip.z << "," << c.clip.w << " -> "
                                 << got.x0 << "," << got.y0 << " " << got.x1 << "," << got.y1;
    }
}

// A draw list of its own: each command draws the triangles given, in its clip rectangle.
class TestList {
  public:
    TestList() : list_(nullptr) {}
    // A command of two triangles covering the rectangle.
    void command(ImVec4 clip, ImVec4 covered) { command(clip, std::vector<ImVec4>{covered}); }
    // A command of two triangles for each rectangle.
    void command(ImVec4 clip, const std::vector<ImVec4> &covered) {
        ImDrawCmd c;
        c.ClipRect = clip;
        c.IdxOffset = static_cast<unsigned>(list_.IdxBuffer.Size);
        for (const ImVec4 &r : covered) {
            const auto first = static_cast<ImDrawIdx>(list_.VtxBuffer.Size);
            for (const ImVec2 p : {ImVec2(r.x, r.y), ImVec2(r.z, r.y), ImVec2(r.z, r.w), ImVec2(r.x, r.w)}) {
                ImDrawVert v{};
                v.pos = p;
                list_.VtxBuffer.push_back(v);
            }
            for (const int k : {0, 1, 2, 0, 2, 3})
                list_.IdxBuffer.push_back(static_cast<ImDrawIdx>(first + k));
        }
        c.ElemCount = static_cast<unsigned>(list_.IdxBuffer.Size) - c.IdxOffset;
        list_.CmdBuffer.push_back(c);
    }
    const ImDrawList &get() const { return list_; }

  private:
    ImDrawList list_;
};

TEST(ClipCommands, EachCommandMeetsEachRectangleOnceAtExactPixels) {
    TestList list;
    list.command({0, 0, 800, 600}, {0, 0, 800, 600});
    list.command({10.5f, 20.25f, 300.75f, 40.5f}, {0, 0, 800, 600});
    list.command({600, 500, 700, 550}, {0, 0, 800, 600});
    const std::vector<PixelRect> rects{{0, 0, 100, 100}, {250, 30, 400, 200}};
    ImVector<ImDrawCmd> out;
    clip_commands(list.get(), rects, 600, RowOrder::FromBottom, out);
    struct Expected {
        unsigned index_offset;
        PixelRect pixels;
    };
    const Expected expected[] = {
        {0, {0, 0, 100, 100}}, {0, {250, 30, 400, 200}}, {6, {10, 21, 100, 41}}, {6, {250, 30, 300, 41}}};
    ASSERT_EQ(out.Size, 4);
    for (int i = 0; i < out.Size; ++i) {
        EXPECT_EQ(out[i].IdxOffset, expected[i].index_offset) << i;
        EXPECT_EQ(out[i].ElemCount, 6u) << i;
        EXPECT_EQ(scissor_of(out[i].ClipRect, 600), expected[i].pixels) << i;
    }
    // A buffer drawn top row first: the renderer's scissor, counted from the bottom, must land on the
    // same rows counted from the top.
    clip_commands(list.get(), rects, 600, RowOrder::FromTop, out);
    ASSERT_EQ(out.Size, 4);
    for (int i = 0; i < out.Size; ++i) {
        const ImVec4 &c = out[i].ClipRect;
        const int first_row = static_cast<int>(600.0f - c.w);
        const int rows = static_cast<int>(c.w - c.y);
        EXPECT_EQ(first_row, expected[i].pixels.y0) << i;
        EXPECT_EQ(first_row + rows, expected[i].pixels.y1) << i;
        EXPECT_EQ(static_cast<int>(c.x), expected[i].pixels.x0) << i;
        EXPECT_EQ(static_cast<int>(c.z), expected[i].pixels.x1) << i;
    }
}

// Only the run of triangles that may reach the rectangle is drawn again; a whole command stays whole.
TEST(ClipCommands, NarrowEachCommandToTheTrianglesThatMayReachTheRectangle) {
    TestList list;
    // Three cards down the window, then one across all of it.
    list.command({0, 0, 800, 600}, {{10, 10, 200, 100}, {10, 200, 200, 300}, {10, 400, 200, 500}});
    list.command({0, 0, 800, 600}, {0, 0, 800, 600});
    struct Case {
        PixelRect rect;
        unsigned first_command_offset; // the first command's triangles that stay, in indices
        unsigned first_command_count;
    };
    const Case cases[] = {
        {{50, 250, 60, 260}, 6, 6},  // inside the second card
        {{50, 99, 60, 201}, 0, 12},  // touching the first two: their run
        {{50, 100, 60, 200}, 0, 12}, // a pixel short of each: within a triangle's margin
        {{50, 101, 60, 199}, 0, 0},  // two pixels short of each
        {{300, 50, 400, 450}, 0, 0}, // beside them all: the command is left out
        {{0, 0, 800, 600}, 0, 18},   // the whole window: the whole command
    };
    for (const auto &c : cases) {
        ImVector<ImDrawCmd> out;
        clip_commands(list.get(), {c.rect}, 600, RowOrder::FromBottom, out);
        const bool first_kept = c.first_command_count > 0;
        ASSERT_EQ(out.Size, first_kept ? 2 : 1) << c.rect.y0;
        if (first_kept) {
            EXPECT_EQ(out[0].IdxOffset, c.first_command_offset) << c.rect.y0;
            EXPECT_EQ(out[0].ElemCount, c.first_command_count) << c.rect.y0;
        }
        EXPECT_EQ(out[out.Size - 1].IdxOffset, 18u); // the command across the window meets every rectangle
        EXPECT_EQ(out[out.Size - 1].ElemCount, 6u);
    }
}

// Whatever the fractions, a clipped command covers exactly its own scissor's share of the rectangle.
TEST(ClipCommands, KeepTheRenderersRoundingForFractionalClips) {
    const std::vector<PixelRect> rects{{7, 3, 19, 23}};
    for (float x0 = -1.75f; x0 < 12; x0 += 0.75f)
        for (float y1 = 2.5f; y1 < 30; y1 += 1.25f) {
            TestList list;
            const ImVec4 clip(x0, y1 - 9.6f, x0 + 11.3f, y1);
            list.command(clip, {0, 0, 40, 40});
            ImVector<ImDrawCmd> out;
            clip_commands(list.get(), rects, 40, RowOrder::FromBottom, out);
            const PixelRect want = intersect(scissor_of(clip, 40), rects[0]);
            if (want.empty()) {
                EXPECT_EQ(out.Size, 0);
                continue;
            }
            ASSERT_EQ(out.Size, 1);
            EXPECT_EQ(scissor_of(out[0].ClipRect, 40), want) << x0 << " " << y1;
        }
}

} // namespace
} // namespace korvane
