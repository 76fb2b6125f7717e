// korvane_measure_audio: what the panel's audio path costs, measured against a private sound server (the tests'
// own, started and stopped here) with the virtual radio's receiver playing into its "radio_rx" sound card:
//   - CPU (user + system, % of one core) of this process over SECONDS for: the capture and the meter alone;
//     with "Écouter"; recording FLAC; recording Opus;
//   - the resident memory the audio path adds (all of it running);
//   - the latency from the radio's audio to the loudspeaker with "Écouter": the virtual radio keys a tone on and
//     off each second; the same capture of the radio's sound card and of the loudspeaker's monitor (the
//     "speaker" sink, the default output) time each onset; the difference is what the panel adds.
// Usage: korvane_measure_audio [seconds]
//
// korvane_measure_audio --stops [rounds]: what each stop costs the UI thread (median and worst, in ms) when the
// sound set-up misbehaves: a capture held in the open of a card that never answers, "Écouter" against a server that
// takes the connection and never answers, and, on the working server, a capture, a recording and the whole exit
// (end_audio with the capture, "Écouter" and a recording under way). The goal is 200 ms at worst.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app_state.hpp"
#include "audio/audio_session.hpp"
#include "recordings/audio_actions.hpp"
#include "support/audio_stand_ins.hpp"
#include "support/scoped_env.hpp"
#include "support/sound_server.hpp"
#include "support/temp_dir.hpp"
#include "virtual_radio/receiver_audio.hpp"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using korvane::audio_rate;

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long status_kib(const std::string &key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// CPU of this process over `seconds`, as % of one core.
double cpu_percent_over(double seconds) {
    const double before = cpu_seconds();
    const auto start = SteadyClock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
    return 100.0 * (cpu_seconds() - before) / wall;
}

// Times every block a capture delivers, for the onsets of a tone.
class Probe final : public korvane::BlockSink {
  public:
    void take(const korvane::BlockPtr &block) override {
        const auto now = SteadyClock::now();
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < block->samples.size(); ++i) {
            const bool loud = std::abs(static_cast<int>(block->samples[i])) > 5000;
            if (loud && !on_) {
                // The sample's own time: the block arrived when its last sample did.
                onsets_.push_back(now - std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(
                                            static_cast<double>(block->samples.size() - i) / audio_rate)));
            }
            if (loud)
                quiet_ = 0;
            else if (++quiet_ > audio_rate / 10)
                on_ = false;
            if (loud) on_ = true;
        }
    }
    std::vector<SteadyClock::time_point> onsets() {
        std::lock_guard lock(mutex_);
        return onsets_;
    }

  private:
    std::mutex mutex_;
    std::vector<SteadyClock::time_point> onsets_;
    bool on_ = false;
    unsigned quiet_ = 0;
};

} // namespace

// The virtual radio's receiver, run as a process of its own (a fresh one: libpulse refuses a forked copy of a
// process that used it), tuned 1 kHz below the CW beacon in USB for half of each second (the tone), 20 kHz away
// for the other half (noise alone).
int play_radio() {
    const auto origin = SteadyClock::now();
    auto out = korvane::tools::ReceiverAudioOutput::start("radio_rx", [origin] {
        korvane::tools::VfoState vfo;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - origin).count();
        vfo.frequency = (ms / 500) % 2 == 0 ? 14'059'000 : 14'079'000;
        return vfo;
    });
    if (!out) {
        std::fprintf(stderr, "radio: %s\n", out.error().c_str());
        return 1;
    }
    pause();
    return 0;
}

// Milliseconds the call took on this thread.
template <class Call> double timed_ms(Call call) {
    const auto start = SteadyClock::now();
    call();
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

void print_spread(const char *what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-58s median %6.1f ms, worst %6.1f ms (%zu rounds)\n", what, ms[ms.size() / 2], ms.back(), ms.size());
}

int measure_stops(const char *program, int rounds) {
    auto &server = korvane::testing::SoundServer::shared();
    auto &alsa = korvane::testing::AlsaStandIns::shared();
    if (!server.ok() || !alsa.ok()) {
        std::fprintf(stderr, "korvane_measure_audio: %s%s\n", server.error().c_str(), alsa.error().c_str());
        return 1;
    }
    const pid_t radio = fork();
    if (radio == 0) {
        execl("/proc/self/exe", program, "--radio", nullptr);
        _exit(127);
    }
    korvane::testing::TempWorkDir dir;
    std::printf("load average at start: %s\n", load_average().c_str());
    std::vector<double> hung_card, silent_server, capture, recording, exit;
    for (int round = 0; round < rounds; ++round) {
        {
            korvane::AudioSession session(nullptr);
            korvane::CaptureRequest request{"alsa:korvane_blocking", "", "/sys"};
            request.open_limit = 60s;
            session.start_capture(request);
            std::this_thread::sleep_for(50ms);
            hung_card.push_back(timed_ms([&] { session.stop_capture(); }));
            alsa.release_blocking();
        }
        {
            korvane::testing::SilentSoundServer silent;
            korvane::testing::ScopedEnv address("PULSE_SERVER", silent.address());
            korvane::AudioSession session(nullptr);
            session.start_listening(1.0f);
            std::this_thread::sleep_for(50ms);
            silent_server.push_back(timed_ms([&] { session.stop_listening(); }));
        }
        korvane::AudioSession session(nullptr);
        session.start_capture({"pulse:radio_rx.monitor", "", "/sys"});
        std::this_thread::sleep_for(300ms);
        korvane::RecorderRequest request;
        request.folder = dir.path();
        request.start_utc = static_cast<std::int64_t>(std::time(nullptr)) + round;
        request.tags.frequency_hz = 14'059'000;
        session.start_recording(request);
        std::this_thread::sleep_for(500ms);
        recording.push_back(timed_ms([&] { session.discard_recorder(); }));
        capture.push_back(timed_ms([&] { session.stop_capture(); }));

        korvane::AppState state;
        state.audio.source = "pulse:radio_rx.monitor";
        state.audio.folder = dir.path();
        korvane::toggle_listening(state);
        korvane::start_recording_now(state, static_cast<std::int64_t>(std::time(nullptr)) + 1000 + round);
        for (int frame = 0; frame < 50; ++frame) {
            korvane::audio_step(state);
            std::this_thread::sleep_for(20ms);
        }
        exit.push_back(timed_ms([&] { korvane::end_audio(state); }));
        korvane::settle_audio(state, 2s);
    }
    print_spread("stop of a capture held in a card's open:", hung_card);
    print_spread("stop of \"Écouter\" while the server does not answer:", silent_server);
    print_spread("stop of a recording (working server):", recording);
    print_spread("stop of a capture (working server):", capture);
    print_spread("end_audio with capture, Écouter and a recording:", exit);
    std::printf("load average at end: %s\n", load_average().c_str());
    kill(radio, SIGTERM);
    waitpid(radio, nullptr, 0);
    return 0;
}

int main(int argc, char **argv) {
    if (argc > 1 && std::string(argv[1]) == "--radio") return play_radio();
    if (argc > 1 && std::string(argv[1]) == "--stops")
        return measure_stops(argv[0], argc > 2 ? std::atoi(argv[2]) : 10);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    auto &server = korvane::testing::SoundServer::shared();
    if (!server.ok()) {
        std::fprintf(stderr, "korvane_measure_audio: %s\n", server.error().c_str());
        return 1;
    }
    const pid_t radio = fork();
    if (radio == 0) {
        execl("/proc/self/exe", argv[0], "--radio", nullptr);
        _exit(127);
    }
    korvane::testing::TempWorkDir dir;
    std::printf("load average at start: %s\n", load_average().c_str());
    const long rss_before = status_kib("VmRSS");

    korvane::AudioSession panel(nullptr);
    panel.start_capture({"pulse:radio_rx.monitor", "", "/sys"});
    std::this_thread::sleep_for(2s);
    std::printf("capture + meter:            %5.2f %% of a core\n", cpu_percent_over(seconds));
    panel.start_listening(0.8f);
    std::this_thread::sleep_for(1s);
    std::printf("  + Écouter:                 %5.2f %% of a core\n", cpu_percent_over(seconds));
    panel.stop_listening();
    for (const auto format : {korvane::RecordingFormat::Flac, korvane::RecordingFormat::Opus}) {
        korvane::RecorderRequest request;
        request.folder = dir.path();
        request.format = format;
        request.start_utc = static_cast<std::int64_t>(std::time(nullptr));
        request.tags.frequency_hz = 14'059'000 + (format == korvane::RecordingFormat::Opus ? 1 : 0);
        panel.start_recording(request);
        std::this_thread::sleep_for(1s);
        std::printf("  + recording %s:          %5.2f %% of a core\n",
                    format == korvane::RecordingFormat::Flac ? "FLAC" : "Opus", cpu_percent_over(seconds));
        panel.discard_recorder();
    }
    panel.start_listening(0.8f);
    korvane::RecorderRequest request;
    request.folder = dir.path();
    request.start_utc = static_cast<std::int64_t>(std::time(nullptr)) + 60;
    request.tags.frequency_hz = 14'059'000;
    panel.start_recording(request);
    std::this_thread::sleep_for(5s);
    std::printf("memory added (capture, meter, Écouter, FLAC recording): %ld KiB resident\n",
                status_kib("VmRSS") - rss_before);

    // Latency: the same capture of the radio's card and of the loudspeaker, with "Écouter" on.
    korvane::AudioSession at_radio(nullptr);
    korvane::AudioSession at_speaker(nullptr);
    auto radio_probe = std::make_shared<Probe>();
    auto speaker_probe = std::make_shared<Probe>();
    at_radio.start_capture({"pulse:radio_rx.monitor", "", "/sys"});
    at_speaker.start_capture({"pulse:speaker.monitor", "", "/sys"});
    std::this_thread::sleep_for(1s);
    // The probes read the captures' blocks as any other reader does.
    at_radio.add_reader(radio_probe);
    at_speaker.add_reader(speaker_probe);
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(10.0, seconds)));
    const auto radio_onsets = radio_probe->onsets();
    const auto speaker_onsets = speaker_probe->onsets();
    std::vector<double> delays;
    for (const auto &at : radio_onsets) {
        const auto heard = std::find_if(speaker_onsets.begin(), speaker_onsets.end(),
                                        [&](const auto &t) { return t >= at && t - at < 400ms; });
        if (heard != speaker_onsets.end())
            delays.push_back(std::chrono::duration<double, std::milli>(*heard - at).count());
    }
    std::sort(delays.begin(), delays.end());
    if (delays.empty()) {
        std::printf("latency: no onset heard on the loudspeaker (%zu at the radio)\n", radio_onsets.size());
    } else {
        std::printf("latency radio -> loudspeaker with Écouter: median %.0f ms, worst %.0f ms (%zu onsets)\n",
                    delays[delays.size() / 2], delays.back(), delays.size());
    }
    std::printf("load average at end: %s\n", load_average().c_str());
    kill(radio, SIGTERM);
    waitpid(radio, nullptr, 0);
    return 0;
}
