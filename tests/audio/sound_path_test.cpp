// The audio path against a private sound server: the virtual radio's receiver recorded through the panel, the
// radio's own codec chosen among two radios, "Écouter", and sources that vanish or fall silent.

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "audio/audio_session.hpp"
#include "audio_waits.hpp"
#include "database/database.hpp"
#include "decoded.hpp"
#include "fake_sysfs.hpp"
#include "radio/connection.hpp"
#include "radio/reconnection.hpp"
#include "radio/reports.hpp"
#include "recordings/audio_actions.hpp"
#include "recordings/schedule_actions.hpp"
#include "support/audio_stand_ins.hpp"
#include "support/sound_server.hpp"
#include "support/temp_dir.hpp"
#include "virtual_radio/receiver_audio.hpp"
#include "virtual_radio/virtual_radio.hpp"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

// Fixture for every sound-path test: each test runs only once the shared private sound server
// reports itself working, and otherwise fails with the server's own error.
class SoundPath : public ::testing::Test {
  protected:
    void SetUp() override {
        // No server, no test: the reason is said, never skipped in silence.
        ASSERT_TRUE(server.ok()) << server.error();
    }
    // A reference to the one server of the process, so modules a test loads or unloads with pactl
    // change the same server the sessions capture from.
    SoundServer &server = SoundServer::shared();
};

// The whole panel path: the virtual radio's receiver plays into the radio_rx sink, the app
// captures that sink's monitor, records three seconds, and the file's name, length, strongest tone
// and tags are checked.
TEST_F(SoundPath, TheVirtualRadiosToneRecordedForThreeSecondsReadsBackWithItsStation) {
    TempWorkDir dir;
    auto radio = tools::VirtualRadio::create();
    ASSERT_TRUE(radio);
    (*radio)->start();
    // Raw pointer for the lambdas. The receiver is declared after radio and is destroyed first, so
    // the pointer outlives every call the receiver makes.
    auto *served = radio->get();
    // The receiver asks the served radio for its active VFO each time, so the frequency the app
    // tunes decides the tone that is played.
    auto receiver = tools::ReceiverAudioOutput::start(
        "radio_rx", [served] { return served->state().active(); }, false);
    ASSERT_TRUE(receiver) << receiver.error();

    AppState state;
    // The app connects to the virtual radio's own port, so the frequency set below travels over
    // the real link.
    state.port_name = (*radio)->port_path();
    // 1 kHz below the CW beacon of 14.060 MHz, in USB: its carrier is a 1 kHz tone.
    state.frequency = state.frequency_a = 14'059'000;
    // A memory entry on exactly the tuned frequency, so station_at finds "Balise Zorvalia" for the
    // file name and the STATION tag.
    state.memory_list.push_back({1, "Balises", "Balise Zorvalia", 14'059'000, OperatingMode::Usb, false, 1, 0});
    // The "pulse:" prefix selects the sound server, and radio_rx.monitor carries what the receiver
    // plays.
    state.audio.source = "pulse:radio_rx.monitor";
    connect_radio(state);
    ASSERT_TRUE(state.connected);
    // Wait until the radio itself reports the app's frequency, so the tone is already at 1 kHz
    // when capture starts.
    ASSERT_TRUE(wait_for([&] { return served->state().active().frequency == 14'059'000; }, 5s));
    // audio_step has to be called again and again: the capture starts asynchronously, and
    // capture_source is only filled in by a step that sees the start. If the wait times out, the
    // status message says why.
    ASSERT_TRUE(wait_for(
        [&] {
            audio_step(state, utc_now());
            return state.audio.capture_source.has_value();
        },
        10s))
        << state.status_message;

    // The recording is described by hand: frequency and mode are copied from the state, and the
    // station comes from the memory list at that frequency.
    ActiveRecording recording;
    recording.station = station_at(state, state.frequency, utc_now());
    recording.frequency = state.frequency;
    recording.mode = state.mode;
    recording.start_utc = utc_now();
    // A limit of 3 × audio_rate samples makes the recording end by itself, and the wait below sees
    // recording cleared.
    ASSERT_TRUE(begin_recording(state, recording, 3 * audio_rate));
    ASSERT_TRUE(wait_for(
        [&] {
            audio_step(state, utc_now());
            return !state.audio.recording;
        },
        15s));
    EXPECT_NE(state.status_message.find("Enregistrement terminé"), std::string::npos) << state.status_message;
    ASSERT_FALSE(state.audio.last_file.empty());
    EXPECT_TRUE(state.audio.last_file.starts_with("Enregistrements/"));
    // The name joins the frequency in kHz and the station with its space replaced by a hyphen: 14
    // 059 000 Hz gives "14059kHz", and "Balise Zorvalia" gives "Balise-Zorvalia".
    EXPECT_TRUE(state.audio.last_file.ends_with("_14059kHz_Balise-Zorvalia.flac")) << state.audio.last_file;

    const Decoded decoded = decode_flac(state.audio.last_file);
    ASSERT_TRUE(decoded.opened);
    EXPECT_FALSE(decoded.errors);
    // Within a capture fragment of 3 s.
    EXPECT_NEAR(static_cast<double>(decoded.samples.size()), 3.0 * audio_rate, capture_fragment_samples);
    // The 1 kHz offset from the USB tuning survives the receiver, the capture and the FLAC
    // encoding.
    EXPECT_EQ(strongest_frequency(decoded.samples, decoded.rate), 1000.0);
    EXPECT_EQ(decoded.tags.at("STATION"), "Balise Zorvalia");
    EXPECT_EQ(decoded.tags.at("FREQUENCY"), "14059000");
    EXPECT_EQ(decoded.tags.at("MODE"), "USB");
    // RIG is set nowhere in the state above, so its value reaches the file from the connected
    // radio.
    EXPECT_EQ(decoded.tags.at("RIG"), "IC-7300");

    // Audio is ended before the link, and the link is given up to 2 s to close.
    end_audio(state);
    end_link_and_wait(state, 2000ms);
}

// The codec is chosen from the serial port alone. FakeSysfs builds a tree under the temporary
// folder, and each capture request carries an empty source, the port and that tree's root.
TEST_F(SoundPath, EachRadioIsHeardOnItsOwnCodecWithoutBeingTold) {
    TempWorkDir dir;
    FakeSysfs sys(dir.path() / "sys");
    const auto radio_a = sys.radio(1, "ttyUSB0", 1);
    const auto radio_b = sys.radio(4, "ttyUSB1", 2);
    // The third radio is built with its last argument false and is expected to have no sound card.
    const auto without_codec = sys.radio(6, "ttyUSB2", 3, false);
    struct Case {
        std::filesystem::path port;
        std::string source;
    };
    for (const Case &c : {Case{radio_a, "codec_a"}, Case{radio_b, "codec_b"}}) {
        SCOPED_TRACE(c.port);
        // A new session for each case, so nothing an earlier case picked carries over.
        AudioSession session(nullptr);
        session.start_capture({"", c.port.string(), sys.root()});
        const auto started = next_event<audio_event::CaptureStarted>(session, 10s);
        ASSERT_TRUE(started);
        EXPECT_EQ(started->source.name, c.source);
    }
    AudioSession session(nullptr);
    session.start_capture({"", without_codec.string(), sys.root()});
    // With no codec next to the port, the capture ends instead of starting, and needs_choice asks
    // the user to pick a source.
    const auto ended = next_event<audio_event::CaptureEnded>(session, 10s);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->needs_choice);
    EXPECT_NE(ended->why.find("aucune carte son"), std::string::npos) << ended->why;
}

// "Écouter": the radio_rx capture is played on the default output, and a second session records
// the speaker's monitor to see what actually came out.
TEST_F(SoundPath, ListeningPlaysTheReceiverOnTheDefaultOutput) {
    TempWorkDir dir;
    tools::VfoState tuned;
    tuned.frequency = 14'059'200; // 800 Hz below the beacon, in USB
    // tuned is captured by copy, so the receiver keeps playing the 800 Hz tone for the whole test.
    auto receiver = tools::ReceiverAudioOutput::start(
        "radio_rx", [tuned] { return tuned; }, false);
    ASSERT_TRUE(receiver) << receiver.error();
    AudioSession radio(nullptr);
    radio.start_capture({"pulse:radio_rx.monitor", "", "/sys"});
    // Listening is started without waiting for the radio capture's start event. The delay this
    // leaves is absorbed by dropping the first recorded second below.
    radio.start_listening(1.0f);
    // What reaches the loudspeaker ("speaker", the default sink), recorded through its monitor.
    AudioSession speaker(nullptr);
    speaker.start_capture({"pulse:speaker.monitor", "", "/sys"});
    ASSERT_TRUE(next_event<audio_event::CaptureStarted>(speaker, 10s));
    RecorderRequest request;
    request.folder = dir.path();
    request.start_utc = utc_now();
    request.tags.frequency_hz = 1;
    // Exactly two seconds; the ASSERT_EQ below counts on max_samples cutting the file at that
    // sample.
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

// The source disappears mid-recording. A remap source named unplugged sits over radio_rx.monitor,
// so unloading it removes the source the app records, just as a radio switched off would.
TEST_F(SoundPath, ASourceThatVanishesEndsTheRecordingWithAMessageAndAPlayableFile) {
    TempWorkDir dir;
    tools::VfoState tuned;
    tuned.frequency = 14'059'000;
    auto receiver = tools::ReceiverAudioOutput::start(
        "radio_rx", [tuned] { return tuned; }, false);
    ASSERT_TRUE(receiver) << receiver.error();
    std::string module;
    // On success pactl's output, the module's id, goes into module for the unload below; on
    // failure it is printed.
    ASSERT_EQ(server.pactl("load-module module-remap-source source_name=unplugged master=radio_rx.monitor", &module), 0)
        << module;
    AppState state;
    state.audio.source = "pulse:unplugged";
    // start_recording_now makes a manual schedule row, which is checked after the interruption.
    start_recording_now(state, utc_now());
    ASSERT_TRUE(wait_for(
        [&] {
            audio_step(state, utc_now());
            // More than half a second must be written before the source is removed, so the kept
            // file has content to check.
            return state.audio.session->recorder() != nullptr &&
                   state.audio.session->recorder()->written_samples() > audio_rate / 2;
        },
        10s))
        << state.status_message;
    // The radio is switched off: its sound card leaves the server.
    ASSERT_EQ(server.pactl("unload-module " + module), 0);
    ASSERT_TRUE(wait_for(
        [&] {
            audio_step(state, utc_now());
            return !state.audio.recording;
        },
        10s));
    // The status gives the cause; the row's note below starts with the same cause.
    EXPECT_NE(state.status_message.find("Enregistrement interrompu : source audio disparue"), std::string::npos)
        << state.status_message;
    // Its row says so, and leads to the file.
    ASSERT_EQ(state.audio.schedule.size(), 1u);
    const ScheduledRecording &row = state.audio.schedule[0];
    EXPECT_TRUE(row.manual);
    EXPECT_EQ(row.state, ScheduleState::Interrupted);
    EXPECT_TRUE(row.note.starts_with("source audio disparue")) << row.note;
    // The row points at the very file the recording left, and that file still decodes without
    // errors.
    EXPECT_EQ(row.file, state.audio.last_file);
    const Decoded decoded = decode_flac(state.audio.last_file);
    ASSERT_TRUE(decoded.opened);
    EXPECT_FALSE(decoded.errors);
    EXPECT_GT(decoded.samples.size(), audio_rate / 2);
    end_audio(state);
}

// With silence_limit at 1 s, a source that delivers no sound ends the capture well within the 10 s
// wait, and the reason names the silence.
TEST_F(SoundPath, ASourceThatDeliversNothingEndsTheCapture) {
    AudioSession session(nullptr);
    CaptureRequest request{"pulse:silent", "", "/sys"};
    request.silence_limit = 1000ms;
    session.start_capture(request);
    const auto ended = next_event<audio_event::CaptureEnded>(session, 10s);
    ASSERT_TRUE(ended);
    EXPECT_NE(ended->why.find("ne fournit plus de son"), std::string::npos) << ended->why;
}

// A module of the private server for the test's time: a source that can vanish and come back.
class ServerModule {
  public:
    // The module is loaded at construction. A failed load leaves id_ empty, so tests must check
    // loaded().
    ServerModule(SoundServer &server, std::string arguments) : server_(server), arguments_(std::move(arguments)) {
        load();
    }
    // Unloading in the destructor means the module never outlives its test, even when an ASSERT
    // returns early.
    ~ServerModule() { unload(); }
    bool load() {
        std::string output;
        // pactl prints the new module's id on its first line, and only that line is kept.
        if (server_.pactl("load-module " + arguments_, &output) != 0) return false;
        id_ = output.substr(0, output.find('\n'));
        return true;
    }
    void unload() {
        // The result of unload is ignored. id_ is cleared either way, so load() can run again and
        // the destructor does not unload twice.
        if (!id_.empty()) (void)server_.pactl("unload-module " + id_);
        id_.clear();
    }
    bool loaded() const { return !id_.empty(); }

  private:
    SoundServer &server_;
    std::string arguments_;
    // Empty while no module is loaded.
    std::string id_;
};

// The radio drops off the computer with "Écouter" on (its cable and its codec go), and comes back: the capture is
// tried again until its source is back, the strip says what it waits for, and listening and recording work again.
TEST_F(SoundPath, AfterTheRadioDropsOffWithListeningOnTheAudioComesBack) {
    TempWorkDir dir;
    tools::VirtualRadioOptions options;
    options.link_path = (dir.path() / "usb-Icom_IC-7300_03001234-if00-port0").string();
    options.start_up_s = 0.2;
    auto created = tools::VirtualRadio::create(options);
    ASSERT_TRUE(created);
    auto radio = std::move(*created);
    radio->start();
    auto *served = radio.get();
    auto receiver = tools::ReceiverAudioOutput::start(
        "radio_rx", [served] { return served->state().active(); }, false);
    ASSERT_TRUE(receiver) << receiver.error();
    // Unloading radio_codec removes the very source the app captures, as when the radio's codec
    // leaves the computer.
    ServerModule codec(server, "module-remap-source source_name=radio_codec master=radio_rx.monitor");
    ASSERT_TRUE(codec.loaded());

    AppState state;
    state.port_name = radio->port_path();
    // The port is checked every 50 ms, so its loss and its return are noticed fast enough for the
    // waits below.
    state.reconnect.timing.port_check = 50ms;
    state.audio.source = "pulse:radio_codec";
    // Runs what one frame of the program runs, in this order: reports applied when a report
    // receiver exists, one reconnection step, one audio step. It repeats until done() holds or the
    // limit passes.
    const auto frames_until = [&](auto done, std::chrono::milliseconds limit) {
        return wait_for(
            [&] {
                if (state.report_receiver) apply_reports(state);
                reconnection_step(state);
                audio_step(state, utc_now());
                return done();
            },
            limit);
    };
    // Heard means more than a started capture: a session must exist and its meter must show sound
    // arriving.
    const auto heard = [&] {
        return state.audio.capture_source.has_value() && state.audio.session && state.audio.session->meter().live();
    };
    connect_radio(state);
    ASSERT_TRUE(state.connected);
    // Listening is switched on before the drop, so the test can check that it survives the loss
    // and the return.
    toggle_listening(state);
    ASSERT_TRUE(frames_until(heard, 10s)) << state.status_message;

    radio->unplug();
    codec.unload();
    // Both the link and the audio are lost: connected is false and a time is set to try the
    // capture again.
    ASSERT_TRUE(frames_until([&] { return !state.connected && state.audio.capture_retry_at.has_value(); }, 15s))
        << capture_status_text(state) << " / " << state.status_message;
    // Listening stays on while the source is missing, so it resumes without the user pressing
    // anything.
    EXPECT_TRUE(state.audio.listening);

    radio->replug();
    // The codec comes back under the same source name, so the pending retry finds it.
    ASSERT_TRUE(codec.load());
    ASSERT_TRUE(frames_until([&] { return state.connected && heard(); }, 20s))
        << capture_status_text(state) << " / " << state.status_message;
    EXPECT_TRUE(state.audio.listening);

    // A recording by hand after the return proves the capture really works again: over half a
    // second written, then stopped, with the normal end message.
    start_recording_now(state, utc_now());
    ASSERT_TRUE(frames_until(
        [&] {
            return state.audio.session->recorder() != nullptr &&
                   state.audio.session->recorder()->written_samples() > audio_rate / 2;
        },
        10s))
        << state.status_message;
    stop_recording(state);
    ASSERT_TRUE(frames_until([&] { return !state.audio.recording; }, 10s));
    EXPECT_TRUE(state.status_message.starts_with("Enregistrement terminé")) << state.status_message;
    end_audio(state);
    end_link_and_wait(state, 2000ms);
}

// "Enregistrer" with no source found: nothing is left behind, neither a file nor a folder nor a row, and the status
// line says why.
TEST_F(SoundPath, RecordingWithoutASourceLeavesNothingBehind) {
    TempWorkDir dir;
    AppState state;
    state.audio.source = "pulse:no_such_source";
    // Pressed twice, so a second press after a failure behaves like the first and finds nothing
    // left over from it.
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        start_recording_now(state, utc_now());
        ASSERT_TRUE(wait_for(
            [&] {
                audio_step(state, utc_now());
                return !state.audio.recording;
            },
            10s));
        EXPECT_TRUE(
            state.status_message.starts_with("Enregistrement impossible, aucun fichier gardé : aucun son reçu : "
                                             "source audio « no_such_source » absente"))
            << state.status_message;
        // Not even the Enregistrements folder is created when no sound ever arrives.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "Enregistrements"));
        EXPECT_TRUE(state.audio.schedule.empty());
    }
    end_audio(state);
}

// The program killed while it records by hand: the row was written with its file from the first second, and the
// next start marks it interrupted; the file plays up to the kill. The recording process records through ALSA (a
// forked copy of a process that used the sound server's library cannot use it again).
TEST(CrashedRecording, TheRowLeadsToTheFileAndSaysItWasInterrupted) {
    // ALSA is used here because the child made by fork records (see above the test).
    AlsaStandIns &alsa = AlsaStandIns::shared();
    ASSERT_TRUE(alsa.ok()) << alsa.error();
    TempWorkDir dir;
    // The feed plays a 1000 Hz tone into the radio pipe that alsa:korvane_radio reads.
    RadioFeed feed(alsa.radio_pipe(), 1000.0);
    (void)init_and_load_memories();
    // A pipe over which the child tells the parent, with one byte, whether the kill may come.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    // The child never returns: it spins until it is killed, so it runs no gtest teardown and no
    // destructors.
    if (child == 0) {
        ::close(report[0]);
        AppState state;
        state.frequency = 14'059'000;
        state.audio.source = "alsa:korvane_radio";
        start_recording_now(state, utc_now());
        // Waits for a file path and more than one second of written audio.
        const bool going = wait_for(
            [&] {
                audio_step(state, utc_now());
                return state.audio.recording && !state.audio.recording->path.empty() && state.audio.session &&
                       state.audio.session->recorder()->written_samples() > audio_rate;
            },
            20s);
        // Its row is on the disk: the kill can come.
        const bool stored = going && state.audio.rows && state.audio.rows->flush_within(10s);
        // 'y' only when the recording is running and its row was flushed to disk.
        const char said = stored ? 'y' : 'n';
        (void)!::write(report[1], &said, 1);
        for (;;)
            std::this_thread::sleep_for(10ms);
    }
    ::close(report[1]);
    char said = 'n';
    ASSERT_EQ(::read(report[0], &said, 1), 1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(report[0]);
    // Checked only after the child has been killed and reaped, so a failure never leaves it
    // running.
    ASSERT_EQ(said, 'y');

    AppState state;
    // Loading the schedule, as at the next start, turns the row left running into Interrupted with
    // the note "arrêt du programme".
    load_recording_schedule(state, utc_now());
    ASSERT_EQ(state.audio.schedule.size(), 1u);
    const ScheduledRecording row = state.audio.schedule[0];
    EXPECT_TRUE(row.manual);
    EXPECT_EQ(row.state, ScheduleState::Interrupted);
    EXPECT_EQ(row.note, "arrêt du programme");
    ASSERT_FALSE(row.file.empty());
    const Decoded decoded = decode_flac(row.file);
    ASSERT_TRUE(decoded.opened) << row.file;
    EXPECT_GT(decoded.samples.size(), audio_rate / 2);
    // The file holds the fed 1000 Hz tone up to the kill.
    EXPECT_EQ(strongest_frequency(decoded.samples, decoded.rate), 1000.0);
    // And so it is stored.
    ASSERT_TRUE(state.audio.rows->flush_within(10s));
    // Read back from storage, not from the state, to prove the change was written.
    EXPECT_EQ(load_scheduled_recordings()->front().state, ScheduleState::Interrupted);
}

} // namespace
} // namespace korvane::testing
