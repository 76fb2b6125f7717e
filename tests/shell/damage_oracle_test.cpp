// Drawing only what changed shows exactly what a full redraw shows. Two processes run the same scripted
// session through the real window shell (run it under Xvfb), with the same input and clock: one redraws
// the whole window every frame, the other only what changed and presents it in a visible window. After
// every frame the full redraw's back buffer is compared byte for byte with what the other window shows on
// the X server and with its offscreen buffer. A difference fails and leaves both pictures as PNG files.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stb/stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app_state.hpp"
#include "app/settings_catalogue.hpp"
#include "build_paths.hpp"
#include "database/schedule_import.hpp"
#include "gui/item_hooks.hpp"
#include "gui/shell/window_shell.hpp"
#include "imgui.h"
#include "imgui_internal.h"
#include "radio/scope_control.hpp"
#include "radio/tuning.hpp"
#include "stations/band_labels.hpp"
#include "support/temp_dir.hpp"
#include "wiring/startup.hpp"
#include "x11_window.hpp"

namespace korvane {
namespace {

using Pixels = std::vector<std::uint8_t>;

// ---- The session, run in each child process.

struct ScriptedInput {
    ImVec2 pointer{-FLT_MAX, -FLT_MAX};
    bool button = false;
    int key = -1; // held down, an ImGuiKey_ value
    std::string typed;
    float step = 1.0f / 60.0f; // seconds per frame
};

// Where the presented window is read back: this process's own window on the X server.
class OwnWindow {
  public:
    OwnWindow() : display_(XOpenDisplay(nullptr)) {}
    ~OwnWindow() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    OwnWindow(const OwnWindow &) = delete;
    OwnWindow &operator=(const OwnWindow &) = delete;

    // What the window shows, RGBA rows from the top; empty when it cannot be read.
    Pixels pixels(int width, int height) {
        // Everything the renderer sent on its own connection has reached the server first.
        XSync(glXGetCurrentDisplay(), False);
        if (display_ == nullptr) return {};
        if (window_ == 0)
            window_ = x11::find_window(display_, DefaultRootWindow(display_), window_title, getpid()).value_or(0);
        if (window_ == 0) return {};
        XImage *image = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  AllPlanes, ZPixmap);
        if (image == nullptr) return {};
        Pixels rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                std::uint8_t *out = &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                           static_cast<std::size_t>(x)) *
                                          4];
                out[0] = static_cast<std::uint8_t>((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
                out[1] = static_cast<std::uint8_t>((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
                out[2] = static_cast<std::uint8_t>((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
                out[3] = 255;
            }
        XDestroyImage(image);
        return rgba;
    }

  private:
    ::Display *display_;
    Window window_ = 0;
};

// One frame as a child sends it: which step, its size, then the pictures (the full redraw sends its back
// buffer; the other what its window shows, then its offscreen buffer).
struct FrameHeader {
    std::uint32_t step;
    std::int32_t width;
    std::int32_t height;
    std::uint32_t pictures;
};

bool write_all(int fd, const void *data, std::size_t size) {
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool read_all(int fd, void *data, std::size_t size) {
    auto *bytes = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = read(fd, bytes, size);
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

class Session {
  public:
    Session(WindowShell &shell, AppState &state, bool full, int out)
        : shell_(shell), state_(state), full_(full), out_(out) {
        shell_.set_input_script([this] { feed(); });
        shell_.pin_clock(UtcTime{19, 13});
        GImGui->TestEngineHookItems = true;
    }

    bool ok() const { return ok_; }
    AppState &state() { return state_; }
    ScriptedInput &input() { return input_; }
    void begin_step(std::uint32_t step) { step_ = step; }
    void resize(int width, int height) { shell_.resize(width, height); }

    // Draws one frame and sends it.
    void frame() {
        if (!ok_) return;
        ui_items::clear();
        shell_.draw_frame(state_, false);
        FrameHeader header{step_, 0, 0, full_ ? 1u : 2u};
        Pixels buffer = shell_.read_pixels(header.width, header.height);
        shell_.present();
        ok_ = write_all(out_, &header, sizeof header);
        if (!full_) {
            const Pixels shown = window_.pixels(header.width, header.height);
            ok_ = ok_ && shown.size() == buffer.size() && write_all(out_, shown.data(), shown.size());
        }
        ok_ = ok_ && write_all(out_, buffer.data(), buffer.size());
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            frame();
    }

    // The centre of the last frame's item with this label (the text before "##"), in this window.
    std::optional<ImVec2> where(const std::string &label, const std::string &window = "") const {
        for (const auto &item : ui_items::items()) {
            const std::string shown =
                item.label.rfind("##", 0) == 0 ? item.label : item.label.substr(0, item.label.find("##"));
            if (shown == label && item.window.find(window) != std::string::npos) return item.rect.GetCenter();
        }
        return std::nullopt;
    }
    // The same, failing the session when the item is missing.
    std::optional<ImVec2> need(const std::string &label) {
        const auto at = where(label);
        if (!at) {
            std::fprintf(stderr, "oracle: no item %s\n", label.c_str());
            ok_ = false;
        }
        return at;
    }
    // Moves to the item, presses and releases, then lets the window settle.
    bool click(const std::string &label, const std::string &window = "") {
        const auto at = where(label, window);
        if (!at) {
            std::fprintf(stderr, "oracle: no item %s\n", label.c_str());
            return ok_ = false;
        }
        input_.pointer = *at;
        frame();
        input_.button = true;
        frame();
        input_.button = false;
        frames(2);
        return true;
    }
    std::optional<ImVec2> title_bar(const char *window) const {
        for (ImGuiWindow *w : GImGui->Windows)
            if (std::string(w->Name).rfind(window, 0) == 0 && w->WasActive)
                return ImVec2(w->Pos.x + 60.0f, w->Pos.y + w->TitleBarHeight() / 2.0f);
        return std::nullopt;
    }

  private:
    void feed() {
        ImGuiIO &io = ImGui::GetIO();
        io.DeltaTime = input_.step;
        io.MousePos = input_.pointer;
        io.MouseDown[0] = input_.button;
        for (int k = 0; k < ImGuiKey_COUNT; ++k)
            io.KeysDown[io.KeyMap[k]] = k == input_.key;
        if (!input_.typed.empty()) io.AddInputCharactersUTF8(input_.typed.c_str());
        input_.typed.clear();
    }

    WindowShell &shell_;
    AppState &state_;
    bool full_;
    int out_;
    bool ok_ = true;
    std::uint32_t step_ = 0;
    ScriptedInput input_;
    OwnWindow window_;
};

// A line of the scope's stream that changes with n: a noise floor, a carrier that drifts across the band
// and a burst that comes and goes, so the spectrum and the waterfall change at every line.
ScopeLine scope_line(int n) {
    ScopeLine line{14'050'000, 14'100'000, ScopeMode::Centre, false, {}};
    for (std::size_t i = 0; i < scope_points; ++i)
        line.points[i] = static_cast<std::uint8_t>(28 + (i * 7 + static_cast<std::size_t>(n) * 13) % 9);
    line.points[static_cast<std::size_t>(40 + 11 * n) % scope_points] = 120;
    if (n % 4 < 2)
        for (std::size_t i = 300; i < 330; ++i)
            line.points[i] = 90;
    return line;
}

struct Step {
    const char *name;
    std::function<void(Session &)> run;
};

const std::vector<Step> &script() {
    static const std::vector<Step> steps{
        {"démarrage", [](Session &s) { s.frames(3); }},
        {"S-mètre",
         [](Session &s) {
             s.state().connected = true; // drawn as connected; no link behind it
             for (const int reading : {30, 90, 160, 241, 0, 121}) {
                 s.state().s_meter = static_cast<std::uint8_t>(reading);
                 s.frame();
             }
         }},
        {"émission",
         [](Session &s) {
             AppState &state = s.state();
             (void)state.transmitter.hold(operator_holder, Clock::now());
             state.po_meter = 100;
             state.swr_meter = 48;
             state.alc_meter = 60;
             state.comp_meter = 99;
             s.frame();
             state.po_meter = 150;
             state.swr_meter = 20;
             s.frame();
             (void)state.transmitter.release(operator_holder);
             s.frame();
         }},
        {"fréquence",
         [](Session &s) {
             set_frequency(s.state(), 7'100'000);
             s.frame();
             tune_steps(s.state(), 3);
             s.frame();
         }},
        {"lignes du scope",
         [](Session &s) {
             AppState &state = s.state();
             auto [sender, receiver] = make_bounded_channel<ScopeLine>(scope_line_queue_capacity);
             state.scope_line_receiver = std::move(receiver);
             int n = 0;
             // One line a frame, then two between frames.
             for (; n < 14; ++n) {
                 sender.send(scope_line(n));
                 s.frame();
             }
             for (; n < 20; n += 2) {
                 sender.send(scope_line(n));
                 sender.send(scope_line(n + 1));
                 s.frame();
             }
             // The pointer over the waterfall, then the spectrum, while lines arrive; a click tunes.
             for (const char *plot : {"##waterfall", "##spectrum"}) {
                 const auto at = s.need(plot);
                 if (!at) return;
                 s.input().pointer = *at;
                 for (int i = 0; i < 3; ++i, ++n) {
                     sender.send(scope_line(n));
                     s.frame();
                 }
             }
             s.input().button = true;
             s.frame();
             s.input().button = false;
             s.frame();
             // The grey map repaints the rows already drawn.
             set_scope_colour_map(state, ScopeColourMap::Grey);
             sender.send(scope_line(n++));
             s.frame();
             s.input().pointer = ImVec2(600, 700);
             s.frames(2);
             state.scope_line_receiver.reset();
         }},
        {"noms sur la bande",
         [](Session &s) {
             AppState &state = s.state();
             // Stations on the air at 19:13 within the band of the lines, two sharing a frequency.
             (void)import_schedule_text("14060;1900-2000;;;Balise Essai;E;Eu\n14070;0000-2400;;;Radio Une;F;Eu\n"
                                        "14070;1800-2000;;;Radio Deux;D;Eu\n14090;1900-1930;;;Station Trois;S;SAm\n");
             mark_schedule_changed(state);
             auto [sender, receiver] = make_bounded_channel<ScopeLine>(scope_line_queue_capacity);
             state.scope_line_receiver = std::move(receiver);
             for (int n = 0; n < 12; ++n) {
                 ScopeLine line = scope_line(n);
                 line.points[95] = 130; // 14.060 MHz: heard after a few lines
                 sender.send(line);
                 s.frame();
             }
             // Over a label (its tooltip), then over the spectrum (who is near), while lines arrive.
             for (const char *where : {"2 stations", "##spectrum"}) {
                 const auto at = s.need(where);
                 if (!at) return;
                 s.input().pointer = *at;
                 for (int i = 0; i < 2; ++i) {
                     sender.send(scope_line(12 + i));
                     s.frame();
                 }
             }
             s.input().pointer = ImVec2(600, 700);
             set_scope_labels(state, false);
             s.frames(2);
             set_scope_labels(state, true);
             s.frames(2);
             state.scope_line_receiver.reset();
         }},
        {"VFO survolé, cadre clignotant",
         [](Session &s) {
             s.input().pointer = ImVec2(200, 300);
             s.input().step = 0.13f;
             s.frames(5);
             s.input().pointer = ImVec2(600, 700);
             s.input().step = 1.0f / 60.0f;
             s.frames(2);
         }},
        {"fenêtre ouverte",
         [](Session &s) {
             s.click("Réglages Gains", "##main_window");
             s.frames(2);
         }},
        {"fenêtre déplacée",
         [](Session &s) {
             const auto title = s.title_bar("Réglages Gains & Niveaux");
             if (!title) return;
             s.input().pointer = *title;
             s.frame();
             s.input().button = true;
             s.frame();
             for (int i = 1; i <= 3; ++i) {
                 s.input().pointer =
                     ImVec2(title->x + 50.0f * static_cast<float>(i), title->y + 20.0f * static_cast<float>(i));
                 s.frame();
             }
             s.input().button = false;
             s.frames(2);
         }},
        {"fenêtre fermée", [](Session &s) { s.click("Fermer", "Réglages Gains"); }},
        {"info-bulle",
         [](Session &s) {
             s.state().show_memory_manager = true;
             s.frames(3);
             const auto button = s.where("Capturer l'état actuel");
             if (!button) return;
             s.input().pointer = *button;
             s.frames(3);
             s.input().pointer = ImVec2(button->x, button->y + 200.0f);
             s.frames(2);
         }},
        {"saisie, curseur clignotant",
         [](Session &s) {
             s.click("##form_name");
             s.input().typed = "Essai";
             s.frame();
             s.input().step = 0.35f; // the cursor blinks every 1.2 s
             s.frames(4);
             s.input().step = 1.0f / 60.0f;
             s.input().key = ImGuiKey_Backspace;
             s.frame();
             s.input().key = -1;
             s.frames(2);
         }},
        {"nouveau glyphe",
         [](Session &s) {
             s.input().typed = "Ω"; // not in the atlas until the user brings it
             s.frames(3);
         }},
        {"fenêtre refermée",
         [](Session &s) {
             s.state().show_memory_manager = false;
             s.frames(2);
         }},
        {"redimensionnement",
         [](Session &s) {
             s.resize(1000, 700);
             s.frames(3);
             s.resize(1200, 800);
             s.frames(3);
         }},
    };
    return steps;
}

int run_session(bool full, const std::filesystem::path &work, int out) {
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);
    ShellOptions options;
    options.full_frames = full;
    options.visible = !full; // the other window is shown and read back from the X server
    auto shell = WindowShell::open(options);
    if (!shell) {
        std::fprintf(stderr, "oracle: %s\n", shell.error().c_str());
        return 1;
    }
    auto state = build_app_state((*shell)->redraw_handle());
    // The two sessions must show the same record at each step: the capture, tried again in the background on its
    // own clock while the radio is linked, would say "ouverture…" in one and "source absente" in the other.
    state->audio.follow_link = false;
    {
        Session session(**shell, *state, full, out);
        for (std::uint32_t i = 0; i < script().size() && session.ok(); ++i) {
            session.begin_step(i);
            script()[i].run(session);
        }
        if (!session.ok()) return 1;
    }
    return 0;
}

// ---- The comparison, in the test process.

struct Child {
    pid_t pid = -1;
    int fd = -1;
};

Child start(bool full, const std::filesystem::path &work) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_ends[0]);
        // The software OpenGL driver's JIT leaves blocks at exit a sanitized build cannot attribute: the
        // child ends without the exit handlers.
        const int status = run_session(full, work, pipe_ends[1]);
        close(pipe_ends[1]);
        _exit(status);
    }
    close(pipe_ends[1]);
    return {pid, pipe_ends[0]};
}

struct Frame {
    FrameHeader header{};
    std::vector<Pixels> pictures;
};

std::optional<Frame> receive(const Child &child) {
    Frame f;
    if (!read_all(child.fd, &f.header, sizeof f.header)) return std::nullopt;
    if (f.header.width <= 0 || f.header.height <= 0 || f.header.width > 10000 || f.header.height > 10000 ||
        f.header.pictures > 2)
        return std::nullopt;
    const std::size_t size = static_cast<std::size_t>(f.header.width) * static_cast<std::size_t>(f.header.height) * 4;
    for (std::uint32_t i = 0; i < f.header.pictures; ++i) {
        Pixels p(size);
        if (!read_all(child.fd, p.data(), size)) return std::nullopt;
        f.pictures.push_back(std::move(p));
    }
    return f;
}

void save_png(const std::filesystem::path &path, const Pixels &rgba, int width, int height) {
    std::filesystem::create_directories(path.parent_path());
    stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4);
}

// The first differing pixel and how many differ.
std::string difference(const Pixels &a, const Pixels &b, int width) {
    std::size_t count = 0;
    std::size_t first = a.size();
    for (std::size_t i = 0; i < a.size(); i += 4)
        if (std::memcmp(&a[i], &b[i], 4) != 0) {
            if (first == a.size()) first = i;
            ++count;
        }
    const std::size_t pixel = first / 4;
    return std::to_string(count) + " pixels differ, the first at (" +
           std::to_string(pixel % static_cast<std::size_t>(width)) + ", " +
           std::to_string(pixel / static_cast<std::size_t>(width)) + ")";
}

TEST(DamageOracle, EveryFrameShowsWhatAFullRedrawShows) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under Xvfb)";
    testing::TempWorkDir dir;
    const Child full = start(true, dir.path() / "full");
    const Child damaged = start(false, dir.path() / "damage");
    ASSERT_GT(full.pid, 0);
    ASSERT_GT(damaged.pid, 0);
    const std::filesystem::path saved = std::filesystem::path(KORVANE_BINARY_DIR) / "oracle";
    std::filesystem::remove_all(saved);

    int frame_number = 0;
    int failures = 0;
    std::uint32_t last_step = 0;
    for (;; ++frame_number) {
        const auto a = receive(full);
        const auto b = receive(damaged);
        if (!a || !b) {
            EXPECT_EQ(a.has_value(), b.has_value()) << "one session ended before the other, at frame " << frame_number;
            break;
        }
        ASSERT_EQ(a->header.step, b->header.step) << "frame " << frame_number;
        ASSERT_EQ(a->header.width, b->header.width) << "frame " << frame_number;
        ASSERT_EQ(a->header.height, b->header.height) << "frame " << frame_number;
        last_step = a->header.step;
        const int width = a->header.width;
        const int height = a->header.height;
        const Pixels &expected = a->pictures[0];
        const char *kinds[] = {"fenetre", "tampon"};
        for (std::size_t i = 0; i < b->pictures.size(); ++i) {
            if (b->pictures[i] == expected) continue;
            ADD_FAILURE() << "frame " << frame_number << " (" << script()[a->header.step].name << "), " << kinds[i]
                          << ": " << difference(expected, b->pictures[i], width);
            if (++failures <= 6) {
                const std::string stem = std::to_string(frame_number) + "-";
                save_png(saved / (stem + "complet.png"), expected, width, height);
                save_png(saved / (stem + kinds[i] + ".png"), b->pictures[i], width, height);
            }
        }
    }
    close(full.fd);
    close(damaged.fd);
    int status_full = 0;
    int status_damaged = 0;
    waitpid(full.pid, &status_full, 0);
    waitpid(damaged.pid, &status_damaged, 0);
    EXPECT_TRUE(WIFEXITED(status_full) && WEXITSTATUS(status_full) == 0);
    EXPECT_TRUE(WIFEXITED(status_damaged) && WEXITSTATUS(status_damaged) == 0);
    EXPECT_EQ(last_step + 1, script().size()) << "the session stopped early";
    EXPECT_GT(frame_number, 40);
    if (failures > 0) std::fprintf(stderr, "pictures of the first differences: %s\n", saved.c_str());
}

} // namespace
} // namespace korvane
