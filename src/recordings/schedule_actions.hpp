#pragma once
// Scheduled recordings as actions on the record: the "Programmer" form, the list, and the schedule run by each
// frame. At its time a recording tunes the radio (never while it transmits, never keying it), records for its
// duration and goes back to where the radio was if nothing was touched meanwhile. One that fell due while the
// panel was closed is marked missed, never recorded late.

#include <cstdint>
#include <string>

#include "app/app_state.hpp"
#include "audio/audio_events.hpp"

namespace korvane {

// A start later than its time by more than this is not made.
inline constexpr std::int64_t schedule_grace_s = 60;

// Start-up: reads the schedule; what fell due while the panel was closed is marked missed.
void load_recording_schedule(AppState &state, std::int64_t now_utc);

// Opens the form for a schedule entry (its time span as the default start and duration) or a memory (no time
// span: the next hour, for an hour).
void open_schedule_form(AppState &state, const std::string &station, std::uint64_t hz, OperatingMode mode,
                        const std::string &time_span, std::int64_t now_utc);
// "Programmer" in the form: one recording per day ticked. Refused, with the reason in the form, when a text
// cannot be read, a start is past, or it overlaps another recording; nothing is stored then.
bool submit_schedule_form(AppState &state, std::int64_t now_utc);
// Removes a recording from the list (never its file); one under way is not removed.
void remove_scheduled_recording(AppState &state, std::int64_t id);

// The frame's schedule step: starts what is due, ends what is over, and asks for a frame at the next time.
void run_schedule(AppState &state, std::int64_t now_utc);
// A scheduled recording ended: its row, and the way back.
void finish_scheduled_recording(AppState &state, const ActiveRecording &recording,
                                const audio_event::RecordingEnded &ended, const std::string &outcome);
// The panel closes during a scheduled recording: its row says so.
void close_scheduled_recording(AppState &state, const ActiveRecording &recording);

} // namespace korvane
