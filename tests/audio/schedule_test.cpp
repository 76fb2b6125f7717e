// Scheduled recordings: kept in memories.db, missed when the panel was closed, refused when they overlap, and run
// at their time against the virtual radio over a pseudo-terminal (the 05 frames there and back).

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "audio/audio_block.hpp"
#include "database/database.hpp"
#include "decoded.hpp"
#include "radio/connection.hpp"
#include "radio/reports.hpp"
#include "radio/tuning.hpp"
#include "recordings/audio_actions.hpp"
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
                                         row("À venir", kEvening + 600, 3600)};
    ASSERT_TRUE(add_scheduled_recordings(rows));
    AppState state;
    load_recording_schedule(state, kEvening);
    const auto &s = state.audio.schedule;
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].state, ScheduleState::Missed);
    EXPECT_EQ(s[0].note, "panneau fermé à l'heure prévue");
    EXPECT_EQ(s[1].state, ScheduleState::Missed);
    EXPECT_EQ(s[1].note, "interrompu : le panneau s'est arrêté pendant l'enregistrement");
    EXPECT_EQ(s[2].state, ScheduleState::Missed); // its time window is still open: not recorded late either
    EXPECT_EQ(s[3].state, ScheduleState::Upcoming);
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
    EXPECT_EQ(load_scheduled_recordings()->size(), 2u); // nothing stored by a refusal
    // Right after the other one: taken.
    state.audio.form.start_text = "20:00";
    state.audio.form.frequency_khz = "9425";
    EXPECT_TRUE(submit_schedule_form(state, kEvening));
    // A memory has no time span: the next whole hour, for an hour.
    open_schedule_form(state, "WWV", 10'000'000, OperatingMode::Am, "", kEvening + 1800);
    EXPECT_EQ(state.audio.form.start_text, "19:00");
    EXPECT_EQ(state.audio.form.duration_text, "60");
}

TEST(Schedule, WithoutTheRadioConnectedItIsMissedAndSaysWhy) {
    TempWorkDir dir;
    AppState state;
    std::vector<ScheduledRecording> rows{row("Radio Zorvalia", kEvening, 600)};
    ASSERT_TRUE(add_scheduled_recordings(rows));
    state.audio.schedule = rows;
    run_schedule(state, kEvening);
    EXPECT_EQ(state.audio.schedule[0].state, ScheduleState::Missed);
    EXPECT_EQ(state.audio.schedule[0].note, "radio non connectée");
    EXPECT_NE(state.status_message.find("manqué"), std::string::npos);
}

// The radio on a pseudo-terminal, its receiver in the private sound server, the panel connected to it.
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
        state.last_local_change = Clock::now() - 10s;
    }
    void TearDown() override {
        end_audio(state);
        end_link_and_wait(state, 2000ms);
    }
    template <class Condition> bool wait(Condition condition, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= until) return condition();
            std::this_thread::sleep_for(5ms);
        }
        return true;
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
    ScheduledRecording beacon(std::int64_t start, std::int64_t duration_s) {
        std::vector<ScheduledRecording> rows{row("Balise Zorvalia", start, duration_s)};
        rows[0].frequency = 14'059'000; // the CW beacon 1 kHz up: a 1 kHz tone in USB
        rows[0].mode = OperatingMode::Usb;
        EXPECT_TRUE(add_scheduled_recordings(rows));
        state.audio.schedule = rows;
        return rows[0];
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
        kEvening, [&] { return state.audio.schedule[0].state == ScheduleState::Done; }, 20s);
    const auto &done = state.audio.schedule[0];
    ASSERT_EQ(done.state, ScheduleState::Done) << done.note << " / " << state.status_message;
    EXPECT_EQ(frequencies_sent(before), (std::vector<std::uint64_t>{14'059'000, 14'074'000}));
    EXPECT_TRUE(wait([&] { return radio->state().active().frequency == 14'074'000; }, 2s));
    EXPECT_EQ(state.frequency, 14'074'000u);
    EXPECT_EQ(done.note, "retour à 14074 kHz");
    const Decoded decoded = decode_flac(done.file);
    ASSERT_TRUE(decoded.opened) << done.file;
    EXPECT_NEAR(static_cast<double>(decoded.samples.size()), 3.0 * audio_rate, capture_fragment_samples);
    EXPECT_EQ(strongest_frequency(decoded.samples, decoded.rate), 1000.0);
    EXPECT_EQ(decoded.tags.at("STATION"), "Balise Zorvalia");
    EXPECT_EQ(load_scheduled_recordings()->front(), done);
}

TEST_F(ScheduleOnTheRadio, NeverRetunesWhileTransmittingAndStartsLateOnceReleased) {
    (void)beacon(kEvening, 8);
    (void)state.transmitter.hold(operator_holder, Clock::now());
    const std::size_t before = radio->received().size();
    audio_step(state, kEvening);
    audio_step(state, kEvening + 4);
    EXPECT_EQ(state.audio.schedule[0].state, ScheduleState::Upcoming);
    EXPECT_NE(state.status_message.find("en attente : émission en cours"), std::string::npos);
    EXPECT_TRUE(frequencies_sent(before).empty());
    (void)state.transmitter.release(operator_holder); // released
    frames_until(
        kEvening + 5, [&] { return state.audio.schedule[0].state == ScheduleState::Done; }, 20s);
    const auto &done = state.audio.schedule[0];
    ASSERT_EQ(done.state, ScheduleState::Done) << done.note;
    EXPECT_TRUE(done.note.starts_with("commencé avec 5 s de retard (émission en cours)")) << done.note;
    const Decoded decoded = decode_flac(done.file);
    EXPECT_NEAR(static_cast<double>(decoded.samples.size()), 3.0 * audio_rate, capture_fragment_samples);
    // It never keyed the radio.
    for (const auto &frame : radio->received_since(before))
        EXPECT_FALSE(frame.bytes.size() >= 7 && frame.bytes[4] == 0x1C && frame.bytes[5] == 0x00 &&
                     frame.bytes[6] == 1);
}

TEST_F(ScheduleOnTheRadio, ARadioTheUserRetunedIsLeftWhereTheUserPutIt) {
    (void)beacon(kEvening, 3);
    frames_until(
        kEvening, [&] { return state.audio.schedule[0].state == ScheduleState::Running; }, 10s);
    ASSERT_EQ(state.audio.schedule[0].state, ScheduleState::Running);
    set_frequency(state, 7'100'000); // the user tunes elsewhere meanwhile
    const std::size_t before = radio->received().size();
    frames_until(
        kEvening, [&] { return state.audio.schedule[0].state == ScheduleState::Done; }, 20s);
    EXPECT_EQ(state.audio.schedule[0].note, "radio laissée où l'utilisateur l'a mise");
    // Nothing took the radio back to where it was before the recording.
    for (const std::uint64_t hz : frequencies_sent(before))
        EXPECT_NE(hz, 14'074'000u);
    EXPECT_EQ(state.frequency, 7'100'000u);
}

} // namespace
} // namespace korvane::testing
