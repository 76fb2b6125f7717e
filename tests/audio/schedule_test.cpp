// Scheduled recordings: kept in memories.db, missed when the panel was closed, refused when they overlap, and run
// at their time against the virtual radio over a pseudo-terminal (the 05 frames there and back): checked before the
// radio is retuned, held back (and said why) by what stands in the way, never retuned while it transmits, and
// their rows telling the truth about how they ended.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "audio/audio_block.hpp"
#include "audio/audio_session.hpp"
#include "audio_waits.hpp"
#include "database/database.hpp"
#include "database/raw_sqlite.hpp"
#include "decoded.hpp"
#include "radio/connection.hpp"
#include "radio/reports.hpp"
#include "radio/tuning.hpp"
#include "recordings/audio_actions.hpp"
#include "recordings/retune_rule.hpp"
#include "recordings/schedule_actions.hpp"
#include "recordings/schedule_rules.hpp"
#include "support/sound_server.hpp"
#include "support/temp_dir.hpp"
#include "virtual_radio/receiver_audio.hpp"
#include "virtual_radio/virtual_radio.hpp"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kEvening = 1'797'530'400; // 2026-12-17T18:00:00Z

ScheduledRecording row(const std::string &station, std::int64_t start, std::int64_t duration_s,
                       ScheduleState state = ScheduleState::Upcoming) {
    ScheduledRecording r;
    r.station = station;
    r.frequency = 9'420'000;
    r.mode = OperatingMode::Am;
    r.start_utc = start;
    r.duration_s = duration_s;
    r.state = state;
    return r;
}

TEST(Schedule, RowsAreKeptAndReadBack) {
    TempWorkDir dir;
    (void)init_and_load_memories(); // an existing database: the table is added to it
    std::vector<ScheduledRecording> rows{row("Radio Zorvalia", kEvening + 3600, 3600),
                                         row("Stimme der Weiten", kEvening, 1800)};
    ASSERT_TRUE(add_scheduled_recordings(rows));
    EXPECT_NE(rows[0].id, rows[1].id);
    rows[1].state = ScheduleState::Done;
    rows[1].note = "retour à 14074 kHz";
    rows[1].file = "Enregistrements/x.flac";
    ASSERT_TRUE(update_scheduled_recording(rows[1]));
    const auto read = load_scheduled_recordings();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (std::vector<ScheduledRecording>{rows[1], rows[0]})); // by start time
    ASSERT_TRUE(delete_scheduled_recording(rows[0].id));
    EXPECT_EQ(load_scheduled_recordings()->size(), 1u);
    EXPECT_EQ(init_and_load_memories().size(), 23u); // the memories are as they were
}

TEST(Schedule, WhatFellDueWhileThePanelWasClosedIsMissedNeverMadeLate) {
    TempWorkDir dir;
    std::vector<ScheduledRecording> rows{row("Passée", kEvening - 7200, 3600), row("En cours", kEvening - 600, 3600),
                                         row("Interrompue", kEvening - 1200, 3600, ScheduleState::Running),
                                         row("À venir", kEvening + 600, 3600),
                                         row("Dans la minute", kEvening - 30, 3600)};
    rows[2].file = "Enregistrements/2026-12-17T1740Z_9420kHz_Interrompue.flac";
    ASSERT_TRUE(add_scheduled_recordings(rows));
    AppState state;
    load_recording_schedule(state, kEvening);
    const auto &s = state.audio.schedule;
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0].state, ScheduleState::Missed);
    EXPECT_EQ(s[0].note, "panneau fermé à l'heure prévue");
    // The program stopped while it recorded: interrupted, and its file kept.
    EXPECT_EQ(s[1].state, ScheduleState::Interrupted);
    EXPECT_EQ(s[1].note, "arrêt du programme");
    EXPECT_EQ(s[1].file, rows[2].file);
    EXPECT_EQ(s[2].state, ScheduleState::Missed); // its time window is still open: not recorded late either
    // Started at 18:00 for 17:59:30: within the grace, it is still to be made.
    EXPECT_EQ(s[3].state, ScheduleState::Upcoming);
    EXPECT_EQ(s[4].state, ScheduleState::Upcoming);
    ASSERT_TRUE(state.audio.rows->flush_within(10s));
    EXPECT_EQ(*load_scheduled_recordings(), s); // and so stored
}

TEST(Schedule, TheFormTakesTheEntrysTimeSpanAndRefusesOverlaps) {
    TempWorkDir dir;
    AppState state;
    open_schedule_form(state, "Radio Zorvalia", 9'420'000, OperatingMode::Am, "1900-2000", kEvening);
    const ScheduleForm &form = state.audio.form;
    EXPECT_TRUE(form.open);
    EXPECT_EQ(form.frequency_khz, "9420");
    EXPECT_EQ(form.start_text, "19:00");
    EXPECT_EQ(form.duration_text, "60");
    EXPECT_TRUE(form.days[0]); // tonight
    state.audio.form.days[2] = true;
    ASSERT_TRUE(submit_schedule_form(state, kEvening));
    EXPECT_FALSE(state.audio.form.open);
    ASSERT_EQ(state.audio.schedule.size(), 2u);
    EXPECT_EQ(state.audio.schedule[0].start_utc, kEvening + 3600);
    EXPECT_EQ(state.audio.schedule[1].start_utc, kEvening + 3600 + 2 * seconds_per_day);
    ASSERT_TRUE(state.audio.rows->flush_within(10s));
    EXPECT_EQ(load_scheduled_recordings()->size(), 2u);

    struct Case {
        const char *start;
        const char *duration;
        const char *khz;
        std::string error;
    };
    const Case refused[] = {
        {"19:30", "60", "9425", "Chevauche l'enregistrement de Radio Zorvalia (jeu. 17/12 19:00–20:00 UTC)"},
        {"18:30", "31", "9425", "Chevauche l'enregistrement de Radio Zorvalia"},
        {"17:00", "30", "9425", "L'heure de début est passée pour jeu. 17/12"},
        {"25:00", "30", "9425", "Heure de début illisible"},
        {"20:00", "0", "9425", "Durée illisible"},
        {"20:00", "30", "9 425", "Fréquence illisible"},
        {"20:00", "30", "80000", "Fréquence illisible"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.start);
        open_schedule_form(state, "Stimme der Weiten", 9'425'000, OperatingMode::Am, "", kEvening);
        state.audio.form.days = {true, false, false, false, false, false, false};
        state.audio.form.start_text = c.start;
        state.audio.form.duration_text = c.duration;
        state.audio.form.frequency_khz = c.khz;
        EXPECT_FALSE(submit_schedule_form(state, kEvening));
        EXPECT_TRUE(state.audio.form.open);
        EXPECT_TRUE(state.audio.form.error.starts_with(c.error)) << state.audio.form.error;
    }
    ASSERT_TRUE(state.audio.rows->flush_within(10s));
    EXPECT_EQ(load_scheduled_recordings()->size(), 2u); // nothing stored by a refusal
    // Right after the other one: taken.
    state.audio.form.start_text = "20:00";
    state.audio.form.frequency_khz = "9425";
    EXPECT_TRUE(submit_schedule_form(state, kEvening));
    // A recording made by hand at that time stands in nobody's way.
    ScheduledRecording by_hand = row("À la main", kEvening + 3 * 3600, 0, ScheduleState::Running);
    by_hand.manual = true;
    add_recording_row(state, by_hand);
    open_schedule_form(state, "WWV", 10'000'000, OperatingMode::Am, "2100-2130", kEvening);
    EXPECT_TRUE(submit_schedule_form(state, kEvening)) << state.audio.form.error;
    // A memory has no time span: the next whole hour, for an hour.
    open_schedule_form(state, "WWV", 10'000'000, OperatingMode::Am, "", kEvening + 1800);
    EXPECT_EQ(state.audio.form.start_text, "19:00");
    EXPECT_EQ(state.audio.form.duration_text, "60");
    // The ids the writer gave reach the rows on screen.
    ASSERT_TRUE(state.audio.rows->flush_within(10s));
    audio_step(state, kEvening);
    for (const auto &r : state.audio.schedule)
        EXPECT_GT(r.id, 0) << r.station;
}

TEST(Schedule, ARowSaysWhenAndForHowLong) {
    ScheduledRecording scheduled = row("Radio Zorvalia", kEvening + 3600, 3600);
    EXPECT_EQ(row_when_text(scheduled), "jeu. 17/12 19:00–20:00 UTC");
    ScheduledRecording by_hand = row("Radio Zorvalia", kEvening + 3600, 754, ScheduleState::Interrupted);
    by_hand.manual = true;
    EXPECT_EQ(row_when_text(by_hand), "jeu. 17/12 19:00 UTC, 12:34");
    by_hand.state = ScheduleState::Running;
    EXPECT_EQ(row_when_text(by_hand), "jeu. 17/12 19:00 UTC, en cours");
}

// Not connected at the due second: the start waits, as for any other hold, and the row says why it was missed.
TEST(Schedule, WithoutTheRadioConnectedItWaitsThenIsMissedAndSaysWhy) {
    TempWorkDir dir;
    AppState state;
    std::vector<ScheduledRecording> rows{row("Radio Zorvalia", kEvening, 600)};
    ASSERT_TRUE(add_scheduled_recordings(rows));
    state.audio.schedule = rows;
    state.audio.follow_link = false;
    run_schedule(state, kEvening);
    EXPECT_EQ(state.audio.schedule[0].state, ScheduleState::Upcoming);
    EXPECT_EQ(state.status_message, "Enregistrement programmé (Radio Zorvalia) en attente : radio non connectée");
    run_schedule(state, kEvening + 600);
    EXPECT_EQ(state.audio.schedule[0].state, ScheduleState::Missed);
    EXPECT_EQ(state.audio.schedule[0].note, "radio non connectée jusqu'à la fin de la plage");
    EXPECT_NE(state.status_message.find("manqué"), std::string::npos);
    end_audio(state);
}

// A locked memories.db (another program writing it) never holds a frame: the rows are taken at once, and stored
// once the lock is gone.
TEST(Schedule, ALockedDatabaseNeverStallsTheScheduleAndLosesNothing) {
    TempWorkDir dir;
    (void)init_and_load_memories();
    AppState state;
    RawDatabase holder;
    holder.exec("CREATE TABLE IF NOT EXISTS recordings (id INTEGER PRIMARY KEY AUTOINCREMENT, station TEXT NOT NULL, "
                "frequency INTEGER NOT NULL, mode TEXT NOT NULL, start_utc INTEGER NOT NULL, duration_s INTEGER NOT "
                "NULL, state TEXT NOT NULL, note TEXT NOT NULL DEFAULT '', file TEXT NOT NULL DEFAULT '')");
    holder.exec("BEGIN EXCLUSIVE");
    open_schedule_form(state, "Radio Zorvalia", 9'420'000, OperatingMode::Am, "1900-2000", kEvening);
    ASSERT_TRUE(submit_schedule_form(state, kEvening));
    ASSERT_EQ(state.audio.schedule.size(), 1u);
    run_schedule(state, kEvening + 7200); // missed: its new state waits behind the first write
    EXPECT_EQ(state.audio.schedule[0].state, ScheduleState::Missed);
    EXPECT_FALSE(state.status_message.starts_with("Erreur")) << state.status_message;
    EXPECT_EQ(holder.integer("SELECT COUNT(*) FROM recordings"), 0);
    holder.exec("COMMIT");
    ASSERT_TRUE(state.audio.rows->flush_within(30s));
    const auto stored = load_scheduled_recordings();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->front().state, ScheduleState::Missed);
    EXPECT_EQ(stored->front().station, "Radio Zorvalia");
}

// The radio on a pseudo-terminal, its receiver in the private sound server, the panel connected to it and its
// capture running.
class ScheduleOnTheRadio : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SoundServer::shared().ok()) << SoundServer::shared().error();
        auto created = tools::VirtualRadio::create();
        ASSERT_TRUE(created);
        radio = std::move(*created);
        radio->start();
        auto *served = radio.get();
        auto started = tools::ReceiverAudioOutput::start(
            "radio_rx", [served] { return served->state().active(); }, false);
        ASSERT_TRUE(started) << started.error();
        receiver = std::move(*started);
        state.port_name = radio->port_path();
        state.audio.source = "pulse:radio_rx.monitor";
        connect_radio(state);
        ASSERT_TRUE(state.connected);
        ASSERT_TRUE(wait([&] { return radio->received().size() >= 23; }, 5s));
        ASSERT_TRUE(frames_until(
            kEvening - 600, [&] { return state.audio.capture_source.has_value(); }, 10s));
        state.last_local_change = Clock::now() - 10s;
    }
    void TearDown() override {
        end_audio(state);
        end_link_and_wait(state, 2000ms);
    }
    template <class Condition> bool wait(Condition condition, std::chrono::milliseconds limit) {
        return wait_for(condition, limit);
    }
    // Frames of the panel at a UTC time that runs with the steady clock from `start`.
    bool frames_until(std::int64_t start, const std::function<bool()> &done, std::chrono::milliseconds limit) {
        const auto origin = std::chrono::steady_clock::now();
        return wait(
            [&] {
                const auto elapsed =
                    std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - origin);
                if (state.report_receiver) apply_reports(state);
                audio_step(state, start + elapsed.count());
                return done();
            },
            limit);
    }
    std::vector<std::uint64_t> frequencies_sent(std::size_t from) const {
        std::vector<std::uint64_t> out;
        for (const auto &frame : radio->received_since(from))
            if (frame.bytes.size() == 11 && frame.bytes[4] == 0x05)
                out.push_back(decode_frequency(std::span(frame.bytes).subspan(5).first<5>()));
        return out;
    }
    bool keyed_since(std::size_t from) const {
        for (const auto &frame : radio->received_since(from))
            if (frame.bytes.size() >= 7 && frame.bytes[4] == 0x1C && frame.bytes[5] == 0x00 && frame.bytes[6] == 1)
                return true;
        return false;
    }
    // The radio keyed or released by its own PTT (a microphone, a foot switch): the panel only reads it.
    void radio_ptt(bool on) {
        auto radio_state = radio->state();
        radio_state.transmitting = on;
        radio->set_state(radio_state);
        ASSERT_TRUE(wait(
            [&] {
                if (state.report_receiver) apply_reports(state);
                return state.transmitter.radio_on() == on;
            },
            5s));
    }
    ScheduledRecording beacon(std::int64_t start, std::int64_t duration_s) {
        std::vector<ScheduledRecording> rows{row("Balise Zorvalia", start, duration_s)};
        rows[0].frequency = 14'059'000; // the CW beacon 1 kHz up: a 1 kHz tone in USB
        rows[0].mode = OperatingMode::Usb;
        EXPECT_TRUE(add_scheduled_recordings(rows));
        state.audio.schedule = rows;
        return rows[0];
    }
    // Ended, and the way back settled.
    bool ended(const ScheduledRecording &r) {
        return r.state != ScheduleState::Upcoming && r.state != ScheduleState::Running && !state.audio.recording &&
               !state.audio.pending_return;
    }
    ScheduledRecording stored_row() {
        EXPECT_TRUE(state.audio.rows->flush_within(10s));
        const auto rows = load_scheduled_recordings();
        EXPECT_TRUE(rows && !rows->empty());
        return rows && !rows->empty() ? rows->front() : ScheduledRecording{};
    }

    TempWorkDir dir;
    std::unique_ptr<tools::VirtualRadio> radio;
    std::unique_ptr<tools::ReceiverAudioOutput> receiver;
    AppState state;
};

TEST_F(ScheduleOnTheRadio, AtItsTimeItTunesRecordsAndGoesBack) {
    (void)beacon(kEvening, 3);
    const std::size_t before = radio->received().size();
    frames_until(
        kEvening, [&] { return ended(state.audio.schedule[0]); }, 20s);
    const auto &done = state.audio.schedule[0];
    ASSERT_EQ(done.state, ScheduleState::Done) << done.note << " / " << state.status_message;
    EXPECT_TRUE(wait([&] { return radio->state().active().frequency == 14'074'000; }, 2s));
    EXPECT_EQ(frequencies_sent(before), (std::vector<std::uint64_t>{14'059'000, 14'074'000}));
    EXPECT_EQ(state.frequency, 14'074'000u);
    EXPECT_EQ(done.note, "retour à 14074 kHz");
    const Decoded decoded = decode_flac(done.file);
    ASSERT_TRUE(decoded.opened) << done.file;
    EXPECT_NEAR(static_cast<double>(decoded.samples.size()), 3.0 * audio_rate, capture_fragment_samples);
    EXPECT_EQ(strongest_frequency(decoded.samples, decoded.rate), 1000.0);
    EXPECT_EQ(decoded.tags.at("STATION"), "Balise Zorvalia");
    EXPECT_EQ(stored_row(), done);
}

// What cannot record is found before the radio is touched: the radio stays where it was, the start waits until
// the end of its time span, and the row says why it was missed.
TEST_F(ScheduleOnTheRadio, AStartThatCannotRecordLeavesTheRadioWhereItWas) {
    struct Case {
        const char *name;
        std::function<void(AppState &)> set;
        std::string why;
    };
    const Case cases[] = {
        {"no source", [](AppState &s) { s.audio.source = "pulse:radio_absente"; },
         "pas de source audio (source audio « radio_absente » absente"},
        {"no folder",
         [this](AppState &s) {
             std::ofstream(dir.path() / "fichier") << "x";
             s.audio.folder = dir.path() / "fichier" / "Enregistrements";
         },
         "dossier des enregistrements introuvable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.set(state);
        // The capture has met its source (or its absence) before the time.
        frames_until(
            kEvening - 60,
            [&] {
                return state.audio.capture_source.has_value() ||
                       state.audio.capture_problem.find("radio_absente") != std::string::npos;
            },
            10s);
        (void)beacon(kEvening, 3);
        const std::size_t before = radio->received().size();
        frames_until(
            kEvening, [&] { return state.audio.schedule[0].state == ScheduleState::Missed; }, 20s);
        const auto &missed = state.audio.schedule[0];
        ASSERT_EQ(missed.state, ScheduleState::Missed);
        EXPECT_TRUE(missed.note.starts_with(c.why)) << missed.note;
        EXPECT_TRUE(missed.note.ends_with("jusqu'à la fin de la plage")) << missed.note;
        EXPECT_TRUE(frequencies_sent(before).empty());
        EXPECT_EQ(radio->state().active().frequency, 14'074'000u);
        EXPECT_EQ(state.frequency, 14'074'000u);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "Enregistrements"));
        state.audio.source = "pulse:radio_rx.monitor";
        state.audio.folder = "Enregistrements";
        state.audio.schedule.clear();
        frames_until(
            kEvening - 60, [&] { return state.audio.capture_source.has_value(); }, 10s);
    }
}

// The radio keyed by its own PTT at the start: the recording waits for the release, reads the transmit state afresh,
// then starts late and says why; it never keys the radio.
TEST_F(ScheduleOnTheRadio, NeverRetunesWhileTransmittingAndStartsLateOnceReleased) {
    (void)beacon(kEvening, 20);
    radio_ptt(true);
    const std::size_t before = radio->received().size();
    frames_until(
        kEvening,
        [&] { return state.audio.pending_start && state.audio.pending_start->holding == "émission en cours"; }, 10s);
    EXPECT_EQ(state.audio.schedule[0].state, ScheduleState::Upcoming);
    EXPECT_NE(state.status_message.find("en attente : émission en cours"), std::string::npos) << state.status_message;
    frames_until(
        kEvening + 4, [] { return false; }, 300ms);
    EXPECT_TRUE(frequencies_sent(before).empty());
    radio_ptt(false); // released
    ASSERT_TRUE(frames_until(
        kEvening + 5,
        [&] {
            return state.audio.schedule[0].state == ScheduleState::Running && state.audio.session->recorder() &&
                   state.audio.session->recorder()->written_samples() > audio_rate / 2;
        },
        20s));
    stop_recording(state);
    frames_until(
        kEvening + 8, [&] { return ended(state.audio.schedule[0]); }, 20s);
    const auto &done = state.audio.schedule[0];
    ASSERT_EQ(done.state, ScheduleState::Done) << done.note;
    EXPECT_TRUE(done.note.starts_with("commencé avec ")) << done.note;
    EXPECT_NE(done.note.find("s de retard (émission en cours"), std::string::npos) << done.note;
    EXPECT_NE(done.note.find("arrêté par l'utilisateur"), std::string::npos) << done.note;
    EXPECT_FALSE(keyed_since(before));
}

// Keyed well past the start while a recording by hand runs: the recording by hand goes on until the scheduled one can
// really start, and the scheduled one is not lost for having waited.
TEST_F(ScheduleOnTheRadio, WaitingOutATransmissionLeavesTheRecordingByHandAlone) {
    (void)beacon(kEvening, 600);
    start_recording_now(state, kEvening - 60);
    ASSERT_TRUE(frames_until(
        kEvening - 60, [&] { return state.audio.recording && !state.audio.recording->path.empty(); }, 10s));
    radio_ptt(true);
    for (const std::int64_t at : {kEvening, kEvening + 30, kEvening + 90})
        frames_until(
            at, [] { return false; }, 200ms);
    ASSERT_TRUE(state.audio.recording);
    EXPECT_FALSE(state.audio.recording->scheduled);
    EXPECT_FALSE(state.audio.recording->stopping);
    radio_ptt(false);
    ASSERT_TRUE(frames_until(
        kEvening + 91, [&] { return state.audio.recording && state.audio.recording->scheduled; }, 20s))
        << state.status_message;
    const auto by_hand = std::find_if(state.audio.schedule.begin(), state.audio.schedule.end(),
                                      [](const ScheduledRecording &r) { return r.manual; });
    ASSERT_NE(by_hand, state.audio.schedule.end());
    EXPECT_EQ(by_hand->state, ScheduleState::Interrupted);
    EXPECT_EQ(by_hand->note, "place à l'enregistrement programmé de Balise Zorvalia");
    EXPECT_FALSE(by_hand->file.empty());
    const auto scheduled = std::find_if(state.audio.schedule.begin(), state.audio.schedule.end(),
                                        [](const ScheduledRecording &r) { return !r.manual; });
    EXPECT_EQ(scheduled->state, ScheduleState::Running);
    EXPECT_TRUE(scheduled->note.starts_with("commencé avec 9")) << scheduled->note;
    EXPECT_NE(scheduled->note.find("(émission en cours, puis fin de l'enregistrement en cours)"), std::string::npos)
        << scheduled->note;
}

// Not connected at the due second (a panel started just after it, a reconnection under way): the start waits for the
// radio, as for a transmission.
TEST_F(ScheduleOnTheRadio, NotConnectedAtTheDueSecondStartsOnceTheRadioIsBack) {
    (void)beacon(kEvening, 600);
    disconnect_radio(state);
    frames_until(
        kEvening, [&] { return state.audio.pending_start.has_value(); }, 5s);
    frames_until(
        kEvening + 10, [] { return false; }, 200ms);
    EXPECT_EQ(state.audio.schedule[0].state, ScheduleState::Upcoming);
    EXPECT_EQ(state.status_message, "Enregistrement programmé (Balise Zorvalia) en attente : radio non connectée");
    connect_radio(state);
    ASSERT_TRUE(state.connected);
    ASSERT_TRUE(frames_until(
        kEvening + 12, [&] { return state.audio.schedule[0].state == ScheduleState::Running; }, 20s))
        << state.status_message;
    EXPECT_TRUE(state.audio.schedule[0].note.starts_with("commencé avec 1")) << state.audio.schedule[0].note;
    EXPECT_NE(state.audio.schedule[0].note.find("(radio non connectée"), std::string::npos)
        << state.audio.schedule[0].note;
}

// Another source picked in the middle: the recording is cut short, and its row says so rather than "fait".
TEST_F(ScheduleOnTheRadio, ARecordingCutShortIsInterruptedNotDone) {
    (void)beacon(kEvening, 3600);
    const std::size_t before = radio->received().size();
    ASSERT_TRUE(frames_until(
        kEvening,
        [&] {
            return state.audio.session && state.audio.session->recorder() &&
                   state.audio.session->recorder()->written_samples() > audio_rate;
        },
        20s));
    choose_audio_source(state, "pulse:codec_a");
    frames_until(
        kEvening + 2, [&] { return ended(state.audio.schedule[0]); }, 20s);
    const auto &cut = state.audio.schedule[0];
    ASSERT_EQ(cut.state, ScheduleState::Interrupted) << cut.note;
    EXPECT_EQ(cut.note, "source audio changée ; retour à 14074 kHz");
    const Decoded decoded = decode_flac(cut.file);
    ASSERT_TRUE(decoded.opened) << cut.file;
    EXPECT_GT(decoded.samples.size(), audio_rate);
    EXPECT_TRUE(wait([&] { return radio->state().active().frequency == 14'074'000; }, 2s));
    EXPECT_EQ(frequencies_sent(before), (std::vector<std::uint64_t>{14'059'000, 14'074'000}));
    EXPECT_EQ(stored_row(), cut);
}

// The recording ends while the radio is keyed by its own PTT: the way back waits for the release instead of giving
// up, and then goes back.
TEST_F(ScheduleOnTheRadio, TheWayBackWaitsForTheRelease) {
    (void)beacon(kEvening, 3);
    ASSERT_TRUE(frames_until(
        kEvening, [&] { return state.audio.schedule[0].state == ScheduleState::Running; }, 20s));
    radio_ptt(true);
    const std::size_t before = radio->received().size();
    ASSERT_TRUE(frames_until(
        kEvening, [&] { return state.audio.schedule[0].state == ScheduleState::Done; }, 20s));
    frames_until(
        kEvening + 4, [] { return false; }, 500ms);
    EXPECT_TRUE(state.audio.pending_return);
    EXPECT_TRUE(frequencies_sent(before).empty());
    EXPECT_EQ(state.status_message, "Retour à 14074 kHz en attente : émission en cours");
    radio_ptt(false);
    frames_until(
        kEvening + 5, [&] { return ended(state.audio.schedule[0]); }, 20s);
    EXPECT_EQ(state.audio.schedule[0].note, "retour à 14074 kHz");
    EXPECT_TRUE(wait([&] { return radio->state().active().frequency == 14'074'000; }, 2s));
    EXPECT_EQ(frequencies_sent(before), (std::vector<std::uint64_t>{14'074'000}));
}

TEST_F(ScheduleOnTheRadio, ARadioTheUserRetunedIsLeftWhereTheUserPutIt) {
    (void)beacon(kEvening, 3);
    frames_until(
        kEvening, [&] { return state.audio.schedule[0].state == ScheduleState::Running; }, 10s);
    ASSERT_EQ(state.audio.schedule[0].state, ScheduleState::Running);
    set_frequency(state, 7'100'000); // the user tunes elsewhere meanwhile
    const std::size_t before = radio->received().size();
    frames_until(
        kEvening, [&] { return ended(state.audio.schedule[0]); }, 20s);
    EXPECT_EQ(state.audio.schedule[0].note, "radio laissée où l'utilisateur l'a mise");
    // Nothing took the radio back to where it was before the recording.
    for (const std::uint64_t hz : frequencies_sent(before))
        EXPECT_NE(hz, 14'074'000u);
    EXPECT_EQ(state.frequency, 7'100'000u);
}

} // namespace
} // namespace korvane::testing
