// The audio path against a private sound server: the virtual radio's receiver recorded through the panel, the
// radio's own codec chosen among two radios, "Écouter", and sources that vanish or fall silent.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "audio/audio_session.hpp"
#include "decoded.hpp"
#include "fake_sysfs.hpp"
#include "radio/connection.hpp"
#include "recordings/audio_actions.hpp"
#include "support/sound_server.hpp"
#include "support/temp_dir.hpp"
#include "virtual_radio/receiver_audio.hpp"
#include "virtual_radio/virtual_radio.hpp"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

template <class Condition> bool wait_for(Condition condition, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until) return condition();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::int64_t now_utc() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class SoundPath : public ::testing::Test {
  protected:
    void SetUp() override {
        // No server, no test: the reason is said, never skipped in silence.
        ASSERT_TRUE(server.ok()) << server.error();
    }
    SoundServer &server = SoundServer::shared();
};

// The events of a session until one matches.
template <class Event> std::optional<Event> next_event(AudioSession &session, std::chrono::milliseconds limit) {
    std::optional<Event> found;
    wait_for(
        [&] {
            while (auto event = session.events().try_receive())
                if (auto *e = std::get_if<Event>(&*event)) {
                    found = *e;
                    return true;
                }
            return false;
        },
        limit);
    return found;
}

TEST_F(SoundPath, TheVirtualRadiosToneRecordedForThreeSecondsReadsBackWithItsStation) {
    TempWorkDir dir;
    auto radio = tools::VirtualRadio::create();
    ASSERT_TRUE(radio);
    (*radio)->start();
    auto *served = radio->get();
    auto receiver = tools::ReceiverAudioOutput::start(
        "radio_rx", [served] { return served->state().active(); }, false);
    ASSERT_TRUE(receiver) << receiver.error();

    AppState state;
    state.port_name = (*radio)->port_path();
    // 1 kHz below the CW beacon of 14.060 MHz, in USB: its carrier is a 1 kHz tone.
    state.frequency = state.frequency_a = 14'059'000;
    state.memory_list.push_back({1, "Balises", "Balise Zorvalia", 14'059'000, OperatingMode::Usb, false, 1, 0});
    state.audio.source = "pulse:radio_rx.monitor";
    connect_radio(state);
    ASSERT_TRUE(state.connected);
    ASSERT_TRUE(wait_for([&] { return served->state().active().frequency == 14'059'000; }, 5s));
    ASSERT_TRUE(wait_for(
        [&] {
            audio_step(state, now_utc());
            return state.audio.capture_source.has_value();
        },
        10s))
        << state.status_message;

    ActiveRecording recording;
    recording.station = station_at(state, state.frequency, now_utc());
    recording.frequency = state.frequency;
    recording.mode = state.mode;
    recording.start_utc = now_utc();
    ASSERT_TRUE(begin_recording(state, recording, 3 * audio_rate));
    ASSERT_TRUE(wait_for(
        [&] {
            audio_step(state, now_utc());
            return !state.audio.recording;
        },
        15s));
    EXPECT_NE(state.status_message.find("Enregistrement terminé"), std::string::npos) << state.status_message;
    ASSERT_FALSE(state.audio.last_file.empty());
    EXPECT_TRUE(state.audio.last_file.starts_with("Enregistrements/"));
    EXPECT_TRUE(state.audio.last_file.ends_with("_14059kHz_Balise-Zorvalia.flac")) << state.audio.last_file;

    const Decoded decoded = decode_flac(state.audio.last_file);
    ASSERT_TRUE(decoded.opened);
    EXPECT_FALSE(decoded.errors);
    // Within a capture fragment of 3 s.
    EXPECT_NEAR(static_cast<double>(decoded.samples.size()), 3.0 * audio_rate, capture_fragment_samples);
    EXPECT_EQ(strongest_frequency(decoded.samples, decoded.rate), 1000.0);
    EXPECT_EQ(decoded.tags.at("STATION"), "Balise Zorvalia");
    EXPECT_EQ(decoded.tags.at("FREQUENCY"), "14059000");
    EXPECT_EQ(decoded.tags.at("MODE"), "USB");
    EXPECT_EQ(decoded.tags.at("RIG"), "IC-7300");

    end_audio(state);
    end_link_and_wait(state, 2000ms);
}

TEST_F(SoundPath, EachRadioIsHeardOnItsOwnCodecWithoutBeingTold) {
    TempWorkDir dir;
    FakeSysfs sys(dir.path() / "sys");
    const auto radio_a = sys.radio(1, "ttyUSB0", 1);
    const auto radio_b = sys.radio(4, "ttyUSB1", 2);
    const auto without_codec = sys.radio(6, "ttyUSB2", 3, false);
    struct Case {
        std::filesystem::path port;
        std::string source;
    };
    for (const Case &c : {Case{radio_a, "codec_a"}, Case{radio_b, "codec_b"}}) {
        SCOPED_TRACE(c.port);
        AudioSession session(nullptr);
        session.start_capture({"", c.port.string(), sys.root()});
        const auto started = next_event<audio_event::CaptureStarted>(session, 10s);
        ASSERT_TRUE(started);
        EXPECT_EQ(started->source.name, c.source);
    }
    AudioSession session(nullptr);
    session.start_capture({"", without_codec.string(), sys.root()});
    const auto ended = next_event<audio_event::CaptureEnded>(session, 10s);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->needs_choice);
    EXPECT_NE(ended->why.find("aucune carte son"), std::string::npos) << ended->why;
}

TEST_F(SoundPath, ListeningPlaysTheReceiverOnTheDefaultOutput) {
    TempWorkDir dir;
    tools::VfoState tuned;
    tuned.frequency = 14'059'200; // 800 Hz below the beacon, in USB
    auto receiver = tools::ReceiverAudioOutput::start(
        "radio_rx", [tuned] { return tuned; }, false);
    ASSERT_TRUE(receiver) << receiver.error();
    AudioSession radio(nullptr);
    radio.start_capture({"pulse:radio_rx.monitor", "", "/sys"});
    radio.start_listening(1.0f);
    // What reaches the loudspeaker ("speaker", the default sink), recorded through its monitor.
    AudioSession speaker(nullptr);
    speaker.start_capture({"pulse:speaker.monitor", "", "/sys"});
    ASSERT_TRUE(next_event<audio_event::CaptureStarted>(speaker, 10s));
    RecorderRequest request;
    request.folder = dir.path();
    request.start_utc = now_utc();
    request.tags.frequency_hz = 1;
    request.max_samples = 2 * audio_rate;
    ASSERT_TRUE(speaker.start_recording(request));
    const auto ended = next_event<audio_event::RecordingEnded>(speaker, 10s);
    ASSERT_TRUE(ended);
    const Decoded heard = decode_flac(ended->path);
    ASSERT_EQ(heard.samples.size(), 2 * audio_rate);
    // The second second: the first holds the moments "Écouter" takes to reach the server.
    const std::vector<std::int16_t> last(heard.samples.begin() + audio_rate, heard.samples.end());
    EXPECT_EQ(strongest_frequency(last, heard.rate), 800.0);
}

TEST_F(SoundPath, ASourceThatVanishesEndsTheRecordingWithAMessageAndAPlayableFile) {
    TempWorkDir dir;
    tools::VfoState tuned;
    tuned.frequency = 14'059'000;
    auto receiver = tools::ReceiverAudioOutput::start(
        "radio_rx", [tuned] { return tuned; }, false);
    ASSERT_TRUE(receiver) << receiver.error();
    std::string module;
    ASSERT_EQ(server.pactl("load-module module-remap-source source_name=unplugged master=radio_rx.monitor", &module), 0)
        << module;
    AppState state;
    state.audio.source = "pulse:unplugged";
    start_recording_now(state, now_utc());
    ASSERT_TRUE(wait_for(
        [&] {
            audio_step(state, now_utc());
            return state.audio.session->recorder() != nullptr &&
                   state.audio.session->recorder()->written_samples() > audio_rate / 2;
        },
        10s))
        << state.status_message;
    // The radio is switched off: its sound card leaves the server.
    ASSERT_EQ(server.pactl("unload-module " + module), 0);
    ASSERT_TRUE(wait_for(
        [&] {
            audio_step(state, now_utc());
            return !state.audio.recording;
        },
        10s));
    EXPECT_NE(state.status_message.find("Enregistrement arrêté : source audio disparue"), std::string::npos)
        << state.status_message;
    const Decoded decoded = decode_flac(state.audio.last_file);
    ASSERT_TRUE(decoded.opened);
    EXPECT_FALSE(decoded.errors);
    EXPECT_GT(decoded.samples.size(), audio_rate / 2);
    end_audio(state);
}

TEST_F(SoundPath, ASourceThatDeliversNothingEndsTheCapture) {
    AudioSession session(nullptr);
    CaptureRequest request{"pulse:silent", "", "/sys"};
    request.silence_limit = 1000ms;
    session.start_capture(request);
    const auto ended = next_event<audio_event::CaptureEnded>(session, 10s);
    ASSERT_TRUE(ended);
    EXPECT_NE(ended->why.find("ne fournit plus de son"), std::string::npos) << ended->why;
}

} // namespace
} // namespace korvane::testing
