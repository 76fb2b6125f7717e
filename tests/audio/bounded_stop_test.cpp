// Nothing a sound card or a sound server does can freeze the panel: a codec held by another program (an ALSA
// device whose open does not return), a sound server that takes the connection and never answers. Every stop
// returns, a busy card is said so, and the exit still unkeys the radio, saves the settings and ends the link.

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/settings_catalogue.hpp"
#include "audio/pcm_open.hpp"
#include "audio_waits.hpp"
#include "database/settings_store.hpp"
#include "radio/connection.hpp"
#include "radio/push_to_talk.hpp"
#include "radio/radio_control.hpp"
#include "recordings/audio_actions.hpp"
#include "support/audio_stand_ins.hpp"
#include "support/scoped_env.hpp"
#include "support/sound_server.hpp"
#include "support/temp_dir.hpp"
#include "virtual_radio/virtual_radio.hpp"
#include "wiring/shutdown.hpp"
#include "wiring/startup.hpp"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

class BoundedStops : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(alsa.ok()) << alsa.error();
        ASSERT_TRUE(server.ok()) << server.error();
    }
    void TearDown() override {
        // A hanging open returns and closes what it opened.
        alsa.release_blocking();
        EXPECT_TRUE(wait_for([] { return hanging_pcm_opens() == 0; }, 10s));
    }
    AlsaStandIns &alsa = AlsaStandIns::shared();
    SoundServer &server = SoundServer::shared();
};

TEST_F(BoundedStops, ACardWhoseOpenHangsIsSaidBusyAndItsStopReturns) {
    AudioSession session(nullptr);
    CaptureRequest request{"alsa:korvane_blocking", "", "/sys"};
    request.open_limit = 300ms;
    const auto first = session.start_capture(request);
    const auto ended = next_event<audio_event::CaptureEnded>(session, 10s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->capture, first);
    EXPECT_NE(ended->why.find("carte son occupée par un autre programme"), std::string::npos) << ended->why;
    // Tried again while the first open still hangs: busy at once, no second thread behind it.
    request.open_limit = 60s;
    const auto second = session.start_capture(request);
    const auto again = next_event<audio_event::CaptureEnded>(session, 10s);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->capture, second);
    EXPECT_NE(again->why.find("carte son occupée"), std::string::npos) << again->why;
    EXPECT_EQ(hanging_pcm_opens(), 1);
}

TEST_F(BoundedStops, StoppingACaptureHeldInItsOpenReturnsAndItsReadersHearTheEnd) {
    AudioSession session(nullptr);
    CaptureRequest request{"alsa:korvane_blocking", "", "/sys"};
    request.open_limit = 60s;
    session.start_capture(request);
    std::this_thread::sleep_for(100ms); // into the open
    RecorderRequest recording;
    recording.folder = std::filesystem::temp_directory_path() / "korvane-never-made";
    ASSERT_TRUE(session.start_recording(recording));
    returns("l'arrêt de la capture", [&] { session.stop_capture("source audio changée"); });
    const auto ended = next_event<audio_event::RecordingEnded>(session, 10s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->cause, RecordingEnd::SourceEnded);
    EXPECT_EQ(ended->why, "source audio changée");
    EXPECT_TRUE(ended->path.empty());
    returns("la fin de la session", [&] { session.shutdown(BoundedThread::Clock::now() + 200ms); });
}

// A panel connected to the virtual radio, listening to a codec whose open hangs: "Déconnecter", another source and
// the exit all return; the exit unkeys, saves and ends the link.
TEST_F(BoundedStops, APanelOnAHungCardStillDisconnectsChangesSourceAndExits) {
    TempWorkDir dir;
    auto created = tools::VirtualRadio::create();
    ASSERT_TRUE(created);
    auto radio = std::move(*created);
    radio->start();
    auto state = build_app_state();
    state->port_name = radio->port_path();
    state->audio.source = "alsa:korvane_blocking";
    connect_radio(*state);
    ASSERT_TRUE(state->connected);
    toggle_listening(*state);
    audio_step(*state, utc_now());
    std::this_thread::sleep_for(100ms);

    // Another source, while the codec's open hangs: the new one runs.
    returns("le choix d'une autre source", [&] { choose_audio_source(*state, "pulse:radio_rx.monitor"); });
    ASSERT_TRUE(wait_for(
        [&] {
            audio_step(*state, utc_now());
            return state->audio.capture_source.has_value();
        },
        10s));
    // Back to the hung codec: busy, and said so.
    returns("le retour au codec", [&] { choose_audio_source(*state, "alsa:korvane_blocking"); });
    ASSERT_TRUE(wait_for(
        [&] {
            audio_step(*state, utc_now());
            return !state->audio.capture_problem.empty();
        },
        10s));
    EXPECT_NE(state->audio.capture_problem.find("carte son occupée par un autre programme"), std::string::npos)
        << state->audio.capture_problem;
    EXPECT_EQ(capture_status_text(*state), "carte occupée");
    returns("Déconnecter", [&] { disconnect_radio(*state); });
    EXPECT_FALSE(state->connected);

    // A fresh hang, the radio connected and keyed, and the window closed.
    alsa.release_blocking();
    ASSERT_TRUE(wait_for([] { return hanging_pcm_opens() == 0; }, 10s));
    connect_radio(*state);
    ASSERT_TRUE(state->connected);
    // The panel's push on connecting is written (it ends with the scope's stream).
    ASSERT_TRUE(wait_for([&] { return radio->state().scope.output; }, 10s));
    choose_audio_source(*state, "alsa:korvane_blocking");
    std::this_thread::sleep_for(100ms);
    hold_transmitter(*state, operator_holder);
    ASSERT_TRUE(wait_for([&] { return radio->state().transmitting; }, 3s));
    returns("la fermeture du panneau", [&] { save_all_settings(*state); });
    ASSERT_TRUE(state->link_done);
    EXPECT_TRUE(state->link_done->is_done());
    EXPECT_TRUE(wait_for([&] { return !radio->state().transmitting; }, 2s));
    const auto settings = load_settings();
    EXPECT_EQ(settings.at("port_name"), radio->port_path());
    EXPECT_EQ(settings.at("audio_source"), "alsa:korvane_blocking");
}

// "Écouter" against a server that takes the connection and never answers.
TEST_F(BoundedStops, ListeningStopsAtOnceWhileTheServerDoesNotAnswer) {
    SilentSoundServer silent;
    ScopedEnv server_address("PULSE_SERVER", silent.address());
    TempWorkDir dir;
    AppState state;
    state.audio.source = "pulse:radio_rx.monitor";
    toggle_listening(state);
    audio_step(state, utc_now());
    ASSERT_TRUE(wait_for([&] { return silent.connections() >= 2; }, 10s)); // the player and the capture
    returns("l'arrêt de l'écoute", [&] { toggle_listening(state); });
    toggle_listening(state);
    returns("la fin de l'audio", [&] { end_audio(state); });
}

// A server that is there but silent is not a missing one: ALSA's default device would lead back into it.
TEST_F(BoundedStops, NothingFallsBackToAlsaBehindASilentServer) {
    SilentSoundServer silent;
    ScopedEnv server_address("PULSE_SERVER", silent.address());
    std::filesystem::remove(alsa.played_path());
    AudioSession session(nullptr);
    session.start_listening(1.0f);
    session.start_capture({"", "/dev/ttyUSB9", "/sys"});
    std::optional<audio_event::ListenEnded> listen;
    std::optional<audio_event::CaptureEnded> capture;
    ASSERT_TRUE(wait_for(
        [&] {
            while (auto event = session.events().try_receive()) {
                if (auto *l = std::get_if<audio_event::ListenEnded>(&*event)) listen = *l;
                if (auto *c = std::get_if<audio_event::CaptureEnded>(&*event)) capture = *c;
            }
            return listen && capture;
        },
        10s));
    EXPECT_NE(listen->why.find("ne répond pas"), std::string::npos) << listen->why;
    EXPECT_NE(capture->why.find("ne répond pas"), std::string::npos) << capture->why;
    EXPECT_FALSE(std::filesystem::exists(alsa.played_path()));
}

} // namespace
} // namespace korvane::testing
