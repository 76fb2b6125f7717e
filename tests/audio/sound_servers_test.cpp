// The sound set-ups beyond the private PulseAudio of the other tests: no server at all (the panel goes through
// ALSA), and PipeWire's pulse layer, what a Debian 12 desktop runs.

#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include "audio/player.hpp"
#include "audio_waits.hpp"
#include "decoded.hpp"
#include "support/audio_stand_ins.hpp"
#include "support/pipewire_server.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "virtual_radio/receiver_audio.hpp"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

// Records `seconds` of the session's capture into the folder and reads the file back.
Decoded record(AudioSession &session, const std::filesystem::path &folder, std::uint64_t seconds) {
    // Records `seconds` × audio_rate samples, so the recording ends on its limit, and waits up to
    // 20 s for RecordingEnded.
    RecorderRequest request;
    request.folder = folder;
    request.start_utc = utc_now();
    request.tags.frequency_hz = 1;
    request.max_samples = seconds * audio_rate;
    EXPECT_TRUE(session.start_recording(request));
    const auto ended = next_event<audio_event::RecordingEnded>(session, 20s);
    EXPECT_TRUE(ended);
    // With no event a default Decoded is returned; the callers' checks on it then fail.
    if (!ended) return {};
    // Completed means the sample limit ended the recording, not an error.
    EXPECT_EQ(ended->cause, RecordingEnd::Completed) << ended->why;
    return decode_flac(ended->path);
}

class WithoutAServer : public ::testing::Test {
  protected:
    // The ALSA configuration is reloaded for each test.
    void SetUp() override {
        ASSERT_TRUE(alsa.ok()) << alsa.error();
        AlsaStandIns::reload_configuration();
    }
    AlsaStandIns &alsa = AlsaStandIns::shared();
    // dir is declared before no_server, so the socket path exists when the environment is set.
    // no_server is destroyed first, which puts PULSE_SERVER back.
    TempWorkDir dir;
    // Nothing listens there: the panel takes ALSA.
    ScopedEnv no_server{"PULSE_SERVER", "unix:" + (dir.path() / "no-server").string()};
};

TEST_F(WithoutAServer, TheRadioIsRecordedThroughAlsa) {
    RadioFeed feed(alsa.radio_pipe(), 1000.0);
    AudioSession session(nullptr);
    session.start_capture({"alsa:korvane_radio", "", "/sys"});
    const auto started = next_event<audio_event::CaptureStarted>(session, 10s);
    ASSERT_TRUE(started);
    // The backend reported is ALSA, chosen because no sound server answers.
    EXPECT_EQ(started->source.backend, SoundBackend::Alsa);
    const Decoded decoded = record(session, dir.path(), 2);
    ASSERT_TRUE(decoded.opened);
    EXPECT_EQ(decoded.samples.size(), 2u * audio_rate);
    EXPECT_EQ(strongest_frequency(decoded.samples, decoded.rate), 1000.0);
}

TEST_F(WithoutAServer, ListeningPlaysThroughAlsasDefaultDevice) {
    // The played file is removed first, so played() counts only what this test sends.
    std::filesystem::remove(alsa.played_path());
    // The player reports on a channel; any event arriving there ends the wait early, since it
    // means listening stopped.
    auto [sender, receiver] = make_channel<AudioEvent>();
    Player player(1.0f, AudioEventSink{std::move(sender), nullptr}, 1);
    std::uint64_t at = 0;
    std::optional<AudioEvent> said;
    ASSERT_TRUE(wait_for(
        [&] {
            if ((said = receiver.try_receive())) return true;
            auto block = std::make_shared<AudioBlock>();
            // first_sample carries on from the previous block and `at` keeps counting, so the sine
            // stays continuous across blocks of capture_fragment_samples.
            block->first_sample = at;
            for (std::size_t i = 0; i < capture_fragment_samples; ++i, ++at)
                block->samples.push_back(static_cast<std::int16_t>(
                    8000.0 * std::sin(2 * 3.141592653589793 * 800.0 * static_cast<double>(at) / audio_rate)));
            player.take(block);
            std::this_thread::sleep_for(20ms);
            // Blocks keep coming, one every 20 ms, until half a second has reached the ALSA
            // output.
            return alsa.played().size() >= audio_rate / 2;
        },
        10s))
        << "joué : " << alsa.played().size() << " échantillons";
    // said holds a value only if playback stopped, and the message reads it as a ListenEnded.
    ASSERT_FALSE(said) << "l'écoute s'est arrêtée : " << std::get<audio_event::ListenEnded>(*said).why;
    const auto played = alsa.played();
    EXPECT_EQ(strongest_frequency(played, audio_rate), 800.0);
}

TEST(PipeWire, ItsPulseLayerCarriesTheRadioToARecordingAndToTheLoudspeaker) {
    PipeWireServer pipewire;
    ASSERT_TRUE(pipewire.ok()) << pipewire.error();
    // Pointing PULSE_SERVER at PipeWire's address makes every session here go through its pulse
    // layer.
    ScopedEnv server("PULSE_SERVER", pipewire.address());
    TempWorkDir dir;
    tools::VfoState tuned;
    tuned.frequency = 14'059'000; // 1 kHz below the CW beacon, in USB
    auto receiver = tools::ReceiverAudioOutput::start(
        "radio_rx", [&tuned] { return tuned; }, false);
    ASSERT_TRUE(receiver) << receiver.error();
    AudioSession radio(nullptr);
    radio.start_capture({"pulse:radio_rx.monitor", "", "/sys"});
    ASSERT_TRUE(next_event<audio_event::CaptureStarted>(radio, 10s));
    const Decoded recorded = record(radio, dir.path() / "radio", 2);
    ASSERT_TRUE(recorded.opened);
    // The length may be off by up to one capture fragment.
    EXPECT_NEAR(static_cast<double>(recorded.samples.size()), 2.0 * audio_rate, capture_fragment_samples);
    EXPECT_EQ(strongest_frequency(recorded.samples, recorded.rate), 1000.0);

    // "Écouter": what reaches the default sink, recorded through its monitor.
    radio.start_listening(1.0f);
    AudioSession speaker(nullptr);
    speaker.start_capture({"pulse:speaker.monitor", "", "/sys"});
    ASSERT_TRUE(next_event<audio_event::CaptureStarted>(speaker, 10s));
    const Decoded heard = record(speaker, dir.path() / "speaker", 2);
    ASSERT_TRUE(heard.opened);
    // Only the second second is checked, since the first includes the time listening takes to
    // reach the sink.
    const std::vector<std::int16_t> last(heard.samples.begin() + audio_rate, heard.samples.end());
    EXPECT_EQ(strongest_frequency(last, heard.rate), 1000.0);
}

} // namespace
} // namespace korvane::testing
