// korvane_virtual_radio: a virtual IC-7300 on a pseudo-terminal. Prints the port to open on its first
// line, then serves the CI-V bus until interrupted.

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "virtual_radio/channel_file.hpp"
#include "virtual_radio/receiver_audio.hpp"
#include "virtual_radio/schedule_carriers.hpp"
#include "virtual_radio/virtual_radio.hpp"

namespace {

// Set only by the SIGINT/SIGTERM handler. The main loop polls it every 50 ms, so the handler does
// nothing but store an atomic flag.
std::atomic<bool> stop_requested{false};
// Set by SIGUSR1 and cleared by the loop with exchange(false). Several presses between two polls
// count as one toggle.
std::atomic<bool> power_button{false};
// Set by SIGUSR2 and handled like power_button: one toggle of the cable per poll at most.
std::atomic<bool> cable{false};

extern "C" void on_signal(int) { stop_requested = true; }
extern "C" void on_power_button(int) { power_button = true; }
extern "C" void on_cable(int) { cable = true; }

// Named as it was started: korvane_virtual_radio in the build tree, korvane-virtual-radio once installed.
void usage(std::FILE *to, const char *program) {
    // Prints only the last path component, so "build/korvane_virtual_radio" shows as
    // "korvane_virtual_radio". A name without a slash is printed as given.
    const char *slash = std::strrchr(program, '/');
    std::fprintf(to, "usage: %s [options]\n", slash != nullptr ? slash + 1 : program);
    std::fputs("  --echo               echo the controller's frames, as a shared CI-V bus does\n"
               "  --transceive         announce frequency changes unsolicited (command 00)\n"
               "  --drift HZ_PER_S     let the frequency drift slowly, as if the dial were turned\n"
               "  --silent-after S     stop answering after S seconds\n"
               "  --close-after S      close the port after S seconds\n"
               "  --junk               put junk bytes between frames\n"
               "  --split-writes       cut frames across several writes\n"
               "  --ack-only           answer FB to everything\n"
               "  --verbose            trace the bus on the standard error stream\n"
               "  --audio-sink NAME    play the receiver's audio into this sink of the sound server, made for the\n"
               "                       run when it does not exist (default: korvane_ic7300, \"IC-7300-virtuel\")\n"
               "  --no-audio           no receiver audio\n"
               "  --steady-meters      meters that never move, as on a dead band\n"
               "  --link PATH          make PATH a link to the port, re-pointed when the cable is plugged again\n"
               "                       (as a /dev/serial/by-id name is); printed instead of the port\n"
               "  --off                start switched off (its USB port up): 18 01 behind enough FE wakes it\n"
               "  --start-up S         seconds from switching on to the first answer (default 2)\n"
               "  SIGUSR1 presses the power button (off / on); SIGUSR2 pulls or plugs the USB cable\n"
               "  --line-rate B        bytes a second the radio puts on the line (default 11520, 115200 baud;\n"
               "                       0: as fast as the pseudo-terminal takes them; 960 for 9600 baud)\n"
               "memory channels and band stacking registers (1A 00, 1A 01):\n"
               "  --memories FILE      start with the channels of a backup made by the panel (\"Sauvegarder les\n"
               "                       canaux\", ic7300_canaux.csv); empty channels otherwise\n"
               "  --memory-turnaround MS  milliseconds it takes to answer a channel or register request (default 5)\n"
               "spectrum scope (streamed once the controller sends 27 10 01 and 27 11 01):\n"
               "  --scope-rate N       sweeps a second at speed FAST (default 15; MID half, SLOW a quarter);\n"
               "                       the line caps it at about 19\n"
               "  --linked-usb-port    refuse 27 11 01 (FA), as with CI-V USB Port = Link to [REMOTE]\n"
               "  --scope-start-division N  start the stream mid-sweep, at division N (2..11)\n"
               "  --scope-drop-every N     every Nth sweep loses its division 4\n"
               "  --scope-repeat-every N   every Nth sweep sends its division 6 twice\n"
               "  --scope-swap-every N     every Nth sweep sends division 8 before 7\n"
               "  --scope-interleave   a transceive frame and an echoed query inside every sweep\n"
               "  --am-carriers LIST   AM broadcasters at these frequencies, in kHz, each with an optional level\n"
               "                       (1..160, 115 by default): 5920,6005:95,6070\n"
               "  --schedule-carriers FILE  AM broadcasters for the entries of a schedule file on the air now\n"
               "                       (the EiBi file, or the panel's schedule backup eibi_backup.csv): two\n"
               "                       frequencies in three, the third silent\n",
               to);
}

// Accepts the text only when all of it is one number. Null, empty text ("" leaves end == text) and
// trailing characters such as "12abc" all give nullopt.
std::optional<double> number(const char *text) {
    if (text == nullptr) return std::nullopt;
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0') return std::nullopt;
    return value;
}

} // namespace

int main(int argc, char **argv) {
    korvane::tools::VirtualRadioOptions options;
    std::optional<std::string> audio_sink = "korvane_ic7300";
    std::optional<std::string> memories_file;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Consumes the next argument only when one exists. When the option is the last argument, i
        // is left unchanged and nullopt is returned, which the callers report as a usage error.
        const auto value = [&]() -> std::optional<double> { return i + 1 < argc ? number(argv[++i]) : std::nullopt; };
        if (arg == "--echo")
            options.echo = true;
        else if (arg == "--transceive")
            options.transceive = true;
        else if (arg == "--junk")
            options.junk = true;
        else if (arg == "--split-writes")
            options.split_writes = true;
        else if (arg == "--ack-only")
            options.ack_only = true;
        else if (arg == "--verbose")
            options.verbose = true;
        else if (arg == "--steady-meters")
            options.steady_meters = true;
        else if (arg == "--off")
            options.starts_off = true;
        else if (arg == "--link") {
            // A missing operand exits with 2, the code every usage error here returns.
            if (i + 1 >= argc) {
                std::fprintf(stderr, "--link needs a path\n");
                return 2;
            }
            options.link_path = argv[++i];
        } else if (arg == "--linked-usb-port")
            options.linked_usb_port = true;
        else if (arg == "--no-audio")
            audio_sink.reset();
        else if (arg == "--audio-sink") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "--audio-sink needs a sink name\n");
                return 2;
            }
            audio_sink = argv[++i];
        } else if (arg == "--scope-interleave")
            options.scope_interleave = true;
        else if (arg == "--line-rate" || arg == "--scope-rate" || arg == "--scope-start-division" ||
                 arg == "--scope-drop-every" || arg == "--scope-repeat-every" || arg == "--scope-swap-every") {
            // Rejects anything outside 0..1e7 before any conversion, so the casts below cannot
            // overflow an int or a uint32.
            const auto parsed = value();
            if (!parsed || *parsed < 0 || *parsed > 1e7) {
                std::fprintf(stderr, "%s needs a number from 0 up\n", argv[i - 1]);
                return 2;
            }
            // Truncates toward zero for the integer options, so "--scope-drop-every 2.9" becomes
            // 2. --line-rate and --scope-rate take the value without this step.
            const auto whole = static_cast<int>(*parsed);
            if (arg == "--line-rate")
                options.bytes_per_second = static_cast<std::uint32_t>(*parsed);
            else if (arg == "--scope-rate")
                options.scope_rate = *parsed;
            else if (arg == "--scope-start-division")
                options.scope_start_division = whole;
            else if (arg == "--scope-drop-every")
                options.scope_drop_every = whole;
            else if (arg == "--scope-repeat-every")
                options.scope_repeat_every = whole;
            else
                options.scope_swap_every = whole;
        } else if (arg == "--drift" || arg == "--silent-after" || arg == "--close-after" || arg == "--start-up") {
            // Unlike the options above, any number passes here, negative ones included.
            const auto parsed = value();
            if (!parsed) {
                std::fprintf(stderr, "%s needs a number\n", argv[i - 1]);
                return 2;
            }
            if (arg == "--drift")
                options.drift_hz_per_s = *parsed;
            else if (arg == "--silent-after")
                options.silent_after_s = *parsed;
            else if (arg == "--start-up")
                options.start_up_s = *parsed;
            else
                options.close_after_s = *parsed;
        } else if (arg == "--memory-turnaround") {
            const auto parsed = value();
            if (!parsed || *parsed < 0 || *parsed > 10'000) {
                std::fprintf(stderr, "--memory-turnaround needs milliseconds from 0 to 10000\n");
                return 2;
            }
            // Milliseconds become microseconds, keeping fractions: 5 gives 5000 µs and 0.5 gives
            // 500 µs.
            options.memory_turnaround = std::chrono::microseconds(static_cast<long long>(*parsed * 1000.0));
        } else if (arg == "--memories") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "--memories needs a file\n");
                return 2;
            }
            // Only the path is kept here. The file is read once the radio exists, so its channels
            // can be written into the radio's state.
            memories_file = argv[++i];
        } else if (arg == "--am-carriers" || arg == "--schedule-carriers") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", argv[i]);
                return 2;
            }
            const char *text = argv[++i];
            if (arg == "--am-carriers") {
                const auto carriers = korvane::tools::parse_am_carriers(text);
                if (!carriers) {
                    std::fprintf(stderr, "--am-carriers: frequencies in kHz, such as 5920,6005:95\n");
                    return 2;
                }
                // Repeated --am-carriers and --schedule-carriers options all append to the same
                // list, so their carriers add up.
                options.extra_signals.insert(options.extra_signals.end(), carriers->begin(), carriers->end());
            } else {
                const auto entries = korvane::tools::read_schedule_file(text);
                if (!entries) {
                    std::fprintf(stderr, "--schedule-carriers: %s\n", entries.error().c_str());
                    return 2;
                }
                // The schedule is evaluated once, against the UTC time at start-up, so the
                // carriers chosen here stay fixed for the whole run.
                const auto carriers = korvane::tools::schedule_carriers(*entries, korvane::utc_now());
                options.extra_signals.insert(options.extra_signals.end(), carriers.begin(), carriers.end());
                std::fprintf(stderr, "%zu AM broadcasters on the air now\n", carriers.size());
            }
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout, argv[0]);
            return 0;
        } else {
            std::fprintf(stderr, "unknown option: %s\n", argv[i]);
            usage(stderr, argv[0]);
            return 2;
        }
    }

    // Options are complete at this point. Every usage error has already returned before the
    // pseudo-terminal is created.
    auto radio = korvane::tools::VirtualRadio::create(options);
    if (!radio) {
        std::fprintf(stderr, "cannot create the pseudo-terminal: %s\n", radio.error().c_str());
        return 1;
    }
    // The channels are installed by copying the state, replacing its whole channel array and
    // writing it back. This happens before start(), so the controller never sees the empty
    // channels.
    if (memories_file) {
        const auto channels = korvane::tools::read_channel_file(*memories_file);
        if (!channels) {
            std::fprintf(stderr, "--memories: %s\n", channels.error().c_str());
            return 2;
        }
        auto state = (*radio)->state();
        state.channels = *channels;
        (*radio)->set_state(state);
    }
    // The port path is the first line of standard output. The flush makes it reach a parent
    // reading through a pipe at once, since a pipe is otherwise fully buffered.
    std::printf("%s\n", (*radio)->port_path().c_str());
    std::fflush(stdout);

    // Handlers are installed only after the port is printed. Before that, the default action of
    // these signals ends the program.
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGUSR1, on_power_button);
    std::signal(SIGUSR2, on_cable);
    // The receiver's audio, following the dial, as the radio's USB sound card would give it.
    std::unique_ptr<korvane::tools::ReceiverAudioOutput> audio;
    // Failing to start the audio is reported but not fatal; the radio is served without sound.
    if (audio_sink) {
        auto *served = radio->get();
        // The callback holds a raw pointer to the radio. audio is declared after radio, so it is
        // destroyed first and never calls into a destroyed radio.
        auto started =
            korvane::tools::ReceiverAudioOutput::start(*audio_sink, [served] { return served->state().active(); });
        if (started) {
            audio = std::move(*started);
            std::fprintf(stderr, "audio: %s (monitor: %s.monitor)\n", audio_sink->c_str(), audio_sink->c_str());
        } else {
            std::fprintf(stderr, "audio: %s\n", started.error().c_str());
        }
    }
    auto &served = **radio;
    served.start();
    // The radio runs on its own thread; this one takes the signals' requests.
    while (!stop_requested.load() && !served.port_closed()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // exchange(false) reads and clears the request in one step, so a press arriving during the
        // toggle is kept for the next poll.
        if (power_button.exchange(false)) {
            // The current answering state picks the direction of the toggle: an answering radio is
            // switched off, any other is switched on.
            const bool on = served.answering();
            if (on)
                served.switch_off();
            else
                served.switch_on();
            std::fprintf(stderr, "%s\n", on ? "radio éteinte" : "radio allumée");
        }
        if (cable.exchange(false)) {
            // Same pattern for the cable: plugged means unplug, otherwise plug it back in.
            const bool plugged = served.plugged();
            if (plugged)
                served.unplug();
            else
                served.replug();
            std::fprintf(stderr, "%s\n", plugged ? "câble débranché" : "câble rebranché");
        }
    }
    // Stops the radio's thread before main returns and the radio and audio objects are destroyed.
    served.stop();
    return 0;
}
