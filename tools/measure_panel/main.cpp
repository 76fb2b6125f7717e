// korvane_measure_panel: runs the real program in a fresh directory on the current X display (Xvfb)
// against the in-process virtual radio and prints what it costs and how fast it answers:
//   - CPU from start to the first frame, and the time to it; CPU until the panel first rests;
//   - peak resident memory, and the anonymous (private) memory once the panel has run a while;
//   - CPU and frames drawn over SECONDS disconnected, then connected (after a click on the connect button),
//     then connected with meters that do not move;
//   - the S-meter query interval as the radio sees it, and the scope's lines a second;
//   - how soon a scope line is on screen after its last byte left the radio, and how many frames were shown
//     before it (a probe pixel of the spectrum watched while the radio sends full-scale sweeps);
//   - the space bar -> 1C 00 01 latency as the radio sees it;
//   - with --radio-off, CPU while the radio is switched off (the panel probing it, its countdown on the status
//     line), then, switched on again, the time from the radio's first answer to the panel's new connection
//     (its first frame, 1C 00 00, at the radio), over several rounds.
// The scope streams at the virtual radio's 15 lines/s, as the panel starts it by default; --no-scope stores
// the scope switched off first, for comparison. --labels starts it over 49 m with the sample schedule imported
// (tests/fixtures/sked-b25.csv) and the virtual radio's AM broadcasters at two in three of the frequencies on
// the air now: the names on the band, their heard rule and the probable stations of 6 050 kHz all live.
// --audio plays the virtual radio's receiver into the tests' private sound server and sets the panel's audio
// source to it, so the audio card's meter is live while connected.
// Usage: korvane_measure_panel [--no-scope | --labels] [--audio] [--radio-off] [seconds] [program]

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app_state.hpp"
#include "app/settings_catalogue.hpp"
#include "app/utc_time.hpp"
#include "database/schedule_import.hpp"
#include "support/sound_server.hpp"
#include "virtual_radio/receiver_audio.hpp"
#include "virtual_radio/schedule_carriers.hpp"
#include "virtual_radio/virtual_radio.hpp"
#include "wiring/shutdown.hpp"
#include "wiring/startup.hpp"
#include "x11_window.hpp"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

double ms(SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// User + system CPU seconds of the whole process, every thread included.
double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    double utime = 0;
    double stime = 0;
    for (int index = 3; rest >> field; ++index) {
        if (index == 14) utime = std::stod(field);
        if (index == 15) {
            stime = std::stod(field);
            break;
        }
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long status_kib(pid_t pid, const std::string &key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

struct Quantiles {
    double median = 0;
    double p90 = 0;
    double worst = 0;
    std::size_t count = 0;
};

Quantiles quantiles(std::vector<double> values) {
    Quantiles q;
    q.count = values.size();
    if (values.empty()) return q;
    std::sort(values.begin(), values.end());
    const auto at = [&](double f) {
        return values[static_cast<std::size_t>(f * static_cast<double>(values.size() - 1))];
    };
    q.median = at(0.5);
    q.p90 = at(0.9);
    q.worst = values.back();
    return q;
}

class XConnection {
  public:
    XConnection() : display_(XOpenDisplay(nullptr)) {}
    ~XConnection() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    ::Display *get() const { return display_; }

    std::optional<Window> find(const std::string &title, pid_t pid) const {
        return korvane::x11::find_window(display_, DefaultRootWindow(display_), title, pid);
    }

  private:
    ::Display *display_;
};

// True when the window shows anything but one flat colour in its top bar (the first frame is drawn).
bool shows_content(::Display *display, Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) return false;
    const int width = std::min(attributes.width, 400);
    XImage *image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), 30, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const unsigned long first = XGetPixel(image, 0, 0);
    bool varied = false;
    for (int y = 0; y < 30 && !varied; ++y)
        for (int x = 0; x < width && !varied; ++x)
            varied = XGetPixel(image, x, y) != first;
    XDestroyImage(image);
    return varied;
}

// Counts the frames the window presents, through the X server's damage reports.
class FrameCounter {
  public:
    FrameCounter(::Display *display, Window window) : display_(display) {
        int error_base = 0;
        if (!XDamageQueryExtension(display, &event_base_, &error_base)) return;
        damage_ = XDamageCreate(display, window, XDamageReportNonEmpty);
        XSync(display, False);
    }
    ~FrameCounter() {
        if (damage_ == 0) return;
        XDamageDestroy(display_, damage_);
        // Now, while the window exists: a request still queued at exit would name a damage object the
        // window's end has already destroyed.
        XSync(display_, False);
    }
    bool works() const { return damage_ != 0; }
    // Takes the pending reports; each is one presented frame (a swap repaints the whole window).
    long take() {
        long frames = 0;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == event_base_ + XDamageNotify) {
                ++frames;
                XDamageSubtract(display_, damage_, None, None);
            }
        }
        XFlush(display_);
        return frames;
    }

  private:
    ::Display *display_;
    int event_base_ = 0;
    Damage damage_ = 0;
};

void click(::Display *display, Window window, int x, int y) {
    int root_x = 0;
    int root_y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(100ms);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(80ms);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
}

// The window's pixels in one column, top to bottom, as the X server holds them.
std::vector<unsigned long> column(::Display *display, Window window, int x, int height) {
    std::vector<unsigned long> pixels;
    XImage *image = XGetImage(display, window, x, 0, 1, static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    for (int y = 0; y < height; ++y)
        pixels.push_back(XGetPixel(image, 0, y));
    XDestroyImage(image);
    return pixels;
}

unsigned long pixel(::Display *display, Window window, int x, int y) {
    XImage *image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return ~0UL;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p;
}

// How soon the line the radio finished sending is on screen: full-scale sweeps fill the spectrum to its top,
// so a pixel high in the spectrum, away from any signal, changes colour in the first frame that shows one.
void measure_line_latency(::Display *display, Window window, korvane::tools::VirtualRadio &radio,
                          FrameCounter &frames) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    const int x = attributes.width * 3 / 10; // on the virtual band around 14.074 MHz, no signal there
    const int height = attributes.height;
    // The probe: the highest row that stays still without the flood and changes with it.
    const auto quiet = column(display, window, x, height);
    std::this_thread::sleep_for(300ms);
    const auto quiet_again = column(display, window, x, height);
    radio.set_scope_flood(true);
    std::this_thread::sleep_for(600ms);
    const auto flooded = column(display, window, x, height);
    radio.set_scope_flood(false);
    int probe = -1;
    for (int y = 0; y < height && probe < 0 && quiet.size() == static_cast<std::size_t>(height) &&
                    quiet_again.size() == quiet.size() && flooded.size() == quiet.size();
         ++y) {
        const auto i = static_cast<std::size_t>(y);
        if (quiet[i] == quiet_again[i] && flooded[i] != quiet[i]) probe = y + 3; // a little inside the trace
    }
    if (probe < 0) {
        std::printf("scope line on screen: no probe pixel found\n");
        return;
    }
    const unsigned long flood_colour = flooded[static_cast<std::size_t>(probe)];
    const unsigned long quiet_colour = quiet[static_cast<std::size_t>(probe)];
    std::vector<double> latencies;
    std::vector<int> before_it;
    for (int sample = 0; sample < 20; ++sample) {
        // Back to the band, then full scale again.
        const auto off = SteadyClock::now();
        while (pixel(display, window, x, probe) != quiet_colour && SteadyClock::now() - off < 2s)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + 17 * sample % 60));
        frames.take();
        radio.set_scope_flood(true);
        std::vector<SteadyClock::time_point> frame_times;
        const auto on = SteadyClock::now();
        std::optional<SteadyClock::time_point> seen;
        while (!seen && SteadyClock::now() - on < 2s) {
            const bool shown = pixel(display, window, x, probe) == flood_colour;
            const auto now = SteadyClock::now();
            for (long f = frames.take(); f > 0; --f)
                frame_times.push_back(now);
            if (shown) seen = now;
            std::this_thread::sleep_for(200us);
        }
        radio.set_scope_flood(false);
        const auto written = radio.flood_written();
        if (!seen || !written) continue;
        latencies.push_back(ms(*seen - *written));
        // Frames shown after the line arrived that did not show it (the one that did is counted last).
        const auto shown_after =
            std::count_if(frame_times.begin(), frame_times.end(), [&](auto t) { return t > *written; });
        before_it.push_back(std::max(0, static_cast<int>(shown_after) - 1));
    }
    if (latencies.empty()) {
        std::printf("scope line on screen: never seen\n");
        return;
    }
    const auto q = quantiles(latencies);
    std::printf("scope line on screen after its last byte left the radio: median %.2f ms, p90 %.2f ms, worst %.2f ms "
                "(%zu lines, probe at %d,%d); frames shown before it: none for %ld, one for %ld, more for %ld\n",
                q.median, q.p90, q.worst, q.count, x, probe, std::count(before_it.begin(), before_it.end(), 0),
                std::count(before_it.begin(), before_it.end(), 1),
                std::count_if(before_it.begin(), before_it.end(), [](int n) { return n > 1; }));
}

bool received_since(const korvane::tools::VirtualRadio &radio, std::size_t mark, const korvane::Bytes &frame,
                    SteadyClock::time_point *at = nullptr) {
    for (const auto &r : radio.received_since(mark))
        if (r.bytes == frame) {
            if (at != nullptr) *at = r.at;
            return true;
        }
    return false;
}

} // namespace

// The radio switched off by hand: CPU while the panel waits for it; then, switched on, how soon after its first
// answer (to a probe, 03) the panel's new connection reaches it (1C 00 00, the first frame of its push).
template <class Measure>
void measure_radio_off(korvane::tools::VirtualRadio &radio, double start_up_s, const Measure &measure) {
    const korvane::Bytes probe = korvane::query_frames().slow_cycle[0];
    const korvane::Bytes unkey{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x00, 0xFD};
    std::vector<double> delays;
    for (int round = 0; round < 5; ++round) {
        radio.switch_off();
        std::this_thread::sleep_for(4s); // the panel's silence limit, then its first probe
        if (round == 0) measure("radio switched off, the panel probing it");
        const auto mark = radio.received().size();
        radio.switch_on();
        const auto on = SteadyClock::now();
        // The radio answers the first probe that reaches it once started.
        const auto ready =
            on + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(start_up_s));
        std::optional<SteadyClock::time_point> answered;
        std::optional<SteadyClock::time_point> back;
        while (!back && SteadyClock::now() - on < 15s) {
            std::this_thread::sleep_for(5ms);
            for (const auto &r : radio.received_since(mark)) {
                if (r.bytes == probe && r.at >= ready) answered = answered.value_or(r.at);
                if (r.bytes == unkey && answered) back = r.at;
            }
        }
        if (!back) {
            std::printf("radio switched on again: the panel did not connect\n");
            return;
        }
        delays.push_back(ms(*back - *answered));
        std::this_thread::sleep_for(1s);
    }
    const auto q = quantiles(delays);
    std::printf("radio's first answer -> panel connected (1C 00 00 at the radio): median %.1f ms, worst %.1f ms "
                "(%zu rounds)\n",
                q.median, q.worst, q.count);
}

int main(int argc, char **argv) {
    bool scope = true;
    bool labels = false;
    bool audio = false;
    bool radio_off = false;
    while (argc > 1 && (std::string(argv[1]) == "--no-scope" || std::string(argv[1]) == "--labels" ||
                        std::string(argv[1]) == "--audio" || std::string(argv[1]) == "--radio-off")) {
        if (std::string(argv[1]) == "--no-scope")
            scope = false;
        else if (std::string(argv[1]) == "--labels")
            labels = true;
        else if (std::string(argv[1]) == "--radio-off")
            radio_off = true;
        else
            audio = true;
        --argc;
        ++argv;
    }
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    // Absolute: the program starts in a fresh working directory.
    const std::string program = std::filesystem::absolute(argc > 2 ? argv[2] : KORVANE_PROGRAM).string();
    XConnection display;
    if (display.get() == nullptr) {
        std::fprintf(stderr, "korvane_measure_panel: no X display (run it under Xvfb)\n");
        return 2;
    }

    korvane::tools::VirtualRadioOptions options;
    std::string schedule;
    if (labels) {
        const std::string sample = std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/sked-b25.csv";
        const auto entries = korvane::tools::read_schedule_file(sample);
        if (!entries) {
            std::fprintf(stderr, "korvane_measure_panel: %s\n", entries.error().c_str());
            return 1;
        }
        options.extra_signals = korvane::tools::schedule_carriers(*entries, korvane::utc_now());
        std::ifstream file(sample, std::ios::binary);
        schedule = korvane::decode_schedule_body(std::string(std::istreambuf_iterator<char>(file), {}));
    }
    auto created = korvane::tools::VirtualRadio::create(options);
    if (!created) {
        std::fprintf(stderr, "korvane_measure_panel: no pseudo-terminal: %s\n", created.error().c_str());
        return 1;
    }
    auto &radio = **created;
    radio.start();
    // --audio: the tests' private sound server (the program finds it through PULSE_SERVER), the virtual radio's
    // receiver playing into its "radio_rx" card, and the panel's source set to it: the meter is live once the
    // panel connects.
    std::unique_ptr<korvane::tools::ReceiverAudioOutput> receiver;
    if (audio) {
        auto &server = korvane::testing::SoundServer::shared();
        if (!server.ok()) {
            std::fprintf(stderr, "korvane_measure_panel: %s\n", server.error().c_str());
            return 1;
        }
        auto *served = &radio;
        auto started = korvane::tools::ReceiverAudioOutput::start(
            "radio_rx", [served] { return served->state().active(); }, false);
        if (!started) {
            std::fprintf(stderr, "korvane_measure_panel: %s\n", started.error().c_str());
            return 1;
        }
        receiver = std::move(*started);
    }

    // A fresh working directory whose settings name the virtual radio's port.
    const auto work = std::filesystem::temp_directory_path() / ("korvane-measure-" + std::to_string(getpid()));
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);
    {
        auto state = korvane::build_app_state();
        state->port_name = radio.port_path();
        state->scope.settings.enabled = scope;
        if (labels) {
            std::printf("%s; %zu AM broadcasters on the air now\n", korvane::import_schedule_text(schedule).c_str(),
                        options.extra_signals.size());
            // 49 m whole, as its button shows it.
            state->frequency = state->frequency_a = 6'050'000;
            state->mode = state->mode_a = korvane::OperatingMode::Am;
            state->scope.settings.half_span_hz = 250'000;
        }
        if (audio) state->audio.source = "pulse:radio_rx.monitor";
        korvane::save_all_settings(*state);
    }

    const auto started = SteadyClock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(program.c_str(), program.c_str(), nullptr);
        _exit(127);
    }
    std::printf("korvane_measure_panel: %s, %d s windows, display %s, scope %s, audio meter %s\n", program.c_str(),
                seconds, std::getenv("DISPLAY"),
                labels  ? "on over 49 m, labels on"
                : scope ? "on"
                        : "off",
                audio ? "on" : "off");

    std::optional<Window> window;
    std::optional<SteadyClock::time_point> first_frame;
    double first_frame_cpu = 0;
    while (SteadyClock::now() - started < 30s) {
        if (!window) window = display.find(std::string(korvane::window_title), pid);
        if (window && shows_content(display.get(), *window)) {
            first_frame = SteadyClock::now();
            first_frame_cpu = cpu_seconds(pid);
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    if (!first_frame) {
        std::fprintf(stderr, "korvane_measure_panel: the window never showed\n");
        kill(pid, SIGKILL);
        return 1;
    }
    std::optional<FrameCounter> counter(std::in_place, display.get(), *window);
    FrameCounter &frames = *counter;
    // At rest: half a second without a frame.
    auto last_frame = SteadyClock::now();
    while (SteadyClock::now() - last_frame < 500ms && SteadyClock::now() - started < 30s) {
        if (frames.take() > 0) last_frame = SteadyClock::now();
        std::this_thread::sleep_for(10ms);
    }
    const double rest_cpu = cpu_seconds(pid);
    std::printf("start-up: first frame after %.0f ms with %.2f s CPU; at rest after %.0f ms with %.2f s CPU\n",
                ms(*first_frame - started), first_frame_cpu, ms(last_frame - started), rest_cpu);

    const auto measure = [&](const char *what) {
        frames.take();
        const double cpu_before = cpu_seconds(pid);
        const auto from = SteadyClock::now();
        long drawn = 0;
        while (SteadyClock::now() - from < std::chrono::seconds(seconds)) {
            std::this_thread::sleep_for(20ms);
            drawn += frames.take();
        }
        const double wall = std::chrono::duration<double>(SteadyClock::now() - from).count();
        const double cpu = cpu_seconds(pid) - cpu_before;
        std::printf("%s over %.1f s: CPU %.2f s = %.1f %% of one core, %.1f frames/s\n", what, wall, cpu,
                    100.0 * cpu / wall, static_cast<double>(drawn) / wall);
    };
    measure("disconnected");

    // Connect: the button sits at the right end of the top bar.
    XWindowAttributes attributes{};
    XGetWindowAttributes(display.get(), *window, &attributes);
    bool connected = false;
    for (const int from_right : {80, 40, 120, 160}) {
        const auto mark = radio.received().size();
        click(display.get(), *window, attributes.width - from_right, 16);
        std::this_thread::sleep_for(1500ms);
        if (radio.received().size() > mark + 5) {
            connected = true;
            break;
        }
    }
    if (!connected) {
        std::fprintf(stderr, "korvane_measure_panel: the connect button did not connect\n");
    } else {
        // The pointer rests on the empty space under the middle column's cards, away from the VFO column's
        // timer and from the scope, where it would draw its readout.
        XTestFakeMotionEvent(display.get(), -1, attributes.x + attributes.width / 2, attributes.y + 470, CurrentTime);
        XFlush(display.get());
        std::this_thread::sleep_for(2s); // the synchronisation burst goes out first
        const auto mark = radio.received().size();
        const auto sweeps_before = radio.sweeps_sent();
        const auto sweeps_from = SteadyClock::now();
        measure(scope ? "connected, scope streaming" : "connected, scope off");
        std::printf("scope lines sent by the radio: %.1f/s\n",
                    static_cast<double>(radio.sweeps_sent() - sweeps_before) /
                        std::chrono::duration<double>(SteadyClock::now() - sweeps_from).count());
        const auto &s_meter = korvane::query_frames().s_meter;
        std::vector<double> intervals;
        std::optional<SteadyClock::time_point> previous;
        for (const auto &r : radio.received_since(mark)) {
            if (r.bytes != s_meter) continue;
            if (previous) intervals.push_back(ms(r.at - *previous));
            previous = r.at;
        }
        const auto q = quantiles(intervals);
        std::printf("S-meter query interval at the radio: median %.1f ms, p90 %.1f ms, worst %.1f ms (%zu intervals)\n",
                    q.median, q.p90, q.worst, q.count);
        // The slow cycle: the time between two queries of the same item, for every item seen twice.
        const auto &cycle = korvane::query_frames().slow_cycle;
        std::vector<std::optional<SteadyClock::time_point>> last_seen(cycle.size());
        std::vector<double> periods;
        for (const auto &r : radio.received_since(mark)) {
            const auto at = std::find(cycle.begin(), cycle.end(), r.bytes);
            if (at == cycle.end()) continue;
            auto &seen = last_seen[static_cast<std::size_t>(at - cycle.begin())];
            if (seen) periods.push_back(ms(r.at - *seen));
            seen = r.at;
        }
        const auto c = quantiles(periods);
        std::printf("slow cycle (%zu queries) at the radio: median %.0f ms, worst %.0f ms (%zu periods)\n",
                    cycle.size(), c.median, c.worst, c.count);

        // The same with nothing changing on screen: a dead band, meters still.
        radio.set_steady_meters(true);
        std::this_thread::sleep_for(500ms);
        measure(scope ? "connected, meters steady, scope streaming" : "connected, meters steady");
        radio.set_steady_meters(false);
        // Over 49 m the probe would watch a station's name change with the heard rule, not the trace.
        if (scope && !labels) measure_line_latency(display.get(), *window, radio, frames);

        // Space bar -> 1C 00 01 at the radio, then release and wait for 1C 00 00.
        XSetInputFocus(display.get(), *window, RevertToParent, CurrentTime);
        const KeyCode space = XKeysymToKeycode(display.get(), XK_space);
        const korvane::Bytes key{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD};
        const korvane::Bytes unkey{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x00, 0xFD};
        std::vector<double> latencies;
        for (int sample = 0; sample < 20; ++sample) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150 + 13 * sample % 70));
            const auto before = radio.received().size();
            const auto pressed = SteadyClock::now();
            XTestFakeKeyEvent(display.get(), space, True, CurrentTime);
            XFlush(display.get());
            SteadyClock::time_point at;
            while (!received_since(radio, before, key, &at) && SteadyClock::now() - pressed < 1s)
                std::this_thread::sleep_for(200us);
            const bool keyed = received_since(radio, before, key, &at);
            std::this_thread::sleep_for(100ms);
            const auto released_mark = radio.received().size();
            XTestFakeKeyEvent(display.get(), space, False, CurrentTime);
            XFlush(display.get());
            if (!keyed) break;
            latencies.push_back(ms(at - pressed));
            const auto released = SteadyClock::now();
            while (!received_since(radio, released_mark, unkey) && SteadyClock::now() - released < 1s)
                std::this_thread::sleep_for(1ms);
        }
        if (latencies.empty()) {
            std::printf("space bar -> 1C 00 01: never seen at the radio (keyboard push-to-talk absent?)\n");
        } else {
            const auto l = quantiles(latencies);
            std::printf(
                "space bar -> 1C 00 01 at the radio: median %.2f ms, p90 %.2f ms, worst %.2f ms (%zu presses)\n",
                l.median, l.p90, l.worst, l.count);
        }
    }

    if (connected && radio_off) measure_radio_off(radio, options.start_up_s, measure);

    std::printf("peak resident memory: %.1f MB; now resident %.1f MB, of which anonymous %.1f MB\n",
                static_cast<double>(status_kib(pid, "VmHWM")) / 1024.0,
                static_cast<double>(status_kib(pid, "VmRSS")) / 1024.0,
                static_cast<double>(status_kib(pid, "RssAnon")) / 1024.0);
    counter.reset(); // while the window still exists
    // Closed while keyed: from the signal to the last unkey the radio reads.
    std::optional<SteadyClock::time_point> keyed_at_exit;
    std::size_t exit_mark = radio.received().size();
    if (connected) {
        const korvane::Bytes key{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x01, 0xFD};
        XTestFakeKeyEvent(display.get(), XKeysymToKeycode(display.get(), XK_space), True, CurrentTime);
        XFlush(display.get());
        const auto pressed = SteadyClock::now();
        while (!received_since(radio, exit_mark, key) && SteadyClock::now() - pressed < 1s)
            std::this_thread::sleep_for(200us);
        if (received_since(radio, exit_mark, key)) keyed_at_exit = SteadyClock::now();
        exit_mark = radio.received().size();
    }
    const auto signalled = SteadyClock::now();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (keyed_at_exit) {
        const korvane::Bytes unkey{0xFE, 0xFE, 0x94, 0xE0, 0x1C, 0x00, 0x00, 0xFD};
        std::this_thread::sleep_for(100ms); // the radio's thread reads what the port still held
        std::optional<SteadyClock::time_point> last_unkey;
        for (const auto &frame : radio.received_since(exit_mark))
            if (frame.bytes == unkey) last_unkey = frame.at;
        if (last_unkey)
            std::printf("closed while keyed (SIGTERM) -> last 1C 00 00 at the radio: %.2f ms; radio %s\n",
                        ms(*last_unkey - signalled), radio.state().transmitting ? "STILL KEYED" : "unkeyed");
        else
            std::printf("closed while keyed (SIGTERM): no 1C 00 00 reached the radio; radio %s\n",
                        radio.state().transmitting ? "STILL KEYED" : "unkeyed");
    }
    radio.stop();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(work);
    return 0;
}
