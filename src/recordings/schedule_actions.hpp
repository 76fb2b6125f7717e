#pragma once
// Scheduled recordings as actions on the record: the "Programmer" form, the list, and the schedule run by each
// frame. At its time a recording checks that it can record (the radio connected, its source there, the folder
// writable with room on the disk), then tunes the radio (only when it is known not to transmit, never keying it),
// records for its duration and goes back to where the radio was if nothing was touched meanwhile. A start held
// back by any of these waits, up to the end of its time span, and its row says why it was late or missed. One
// that fell due while the panel was closed is marked missed, never recorded late.

#include <cstdint>
#include <string>

#include "app/app_state.hpp"
#include "audio/audio_events.hpp"

namespace korvane {

// A start first seen later than its time by more than this (the panel closed, the computer asleep) is not made.
inline constexpr std::int64_t schedule_grace_s = 60;

// Start-up: reads the rows; what fell due while the panel was closed is marked missed, and a recording the
// program was making when it stopped is marked interrupted with its file.
void load_recording_schedule(AppState &state, std::int64_t now_utc);

// Opens the form for a schedule entry (its time span as the default start and duration) or a memory (no time
// span: the next hour, for an hour).
void open_schedule_form(AppState &state, const std::string &station, std::uint64_t hz, OperatingMode mode,
                        const std::string &time_span, std::int64_t now_utc);
// "Programmer" in the form: one recording per day ticked. Refused, with the reason in the form, when a text
// cannot be read, a start is past, or it overlaps another recording; nothing is stored then.
bool submit_schedule_form(AppState &state, std::int64_t now_utc);
// Removes a row from the list (never its file); one under way is not removed.
void remove_scheduled_recording(AppState &state, std::int64_t id);

// The frame's schedule step: starts what is due when it can, ends what is over, takes the radio back, and asks
// for a frame at the next time.
void run_schedule(AppState &state, std::int64_t now_utc);
// A scheduled recording ended (its row is written): the way back, when the radio may be retuned.
void finish_scheduled_recording(AppState &state, const ActiveRecording &recording);

} // namespace korvane
