#pragma once
// "Mémoires de la radio": the actions on the radio's own memory channels. Reading them (one request at a
// time, the scope's stream paused meanwhile), tuning the VFO to one with the panel's own commands (the radio
// stays in VFO mode), copying them into the panel's memories, writing panel memories or a backup file into
// them after a preview (each write read back and compared), clearing and editing one in place. Every job is
// a list of steps carried out by radio_memories_step, one command out at a time; its outcome reaches the
// window's line and the status line, by channel, never "done" when something went wrong.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_state.hpp"

namespace korvane {

// The category offered for channels copied into the panel.
inline constexpr std::string_view radio_channel_category = "📻 IC-7300";

// The panel's mode for a mode of the radio; nothing for RTTY, CW-R and RTTY-R, which the panel does not tune.
std::optional<OperatingMode> panel_mode(RadioMode mode);
RadioMode radio_mode(OperatingMode mode);

// "Lire la radio": M01..M99, then P1 and P2.
void read_all_channels(AppState &state);
// Reads these channels (before a write is shown, for one).
void read_channels(AppState &state, std::vector<std::uint8_t> channels);
// "Annuler": the job ends once the command out is answered (a write's read-back still goes out).
void cancel_channel_job(AppState &state);
bool channel_job_running(const AppState &state);
// Steps done and steps in all.
std::pair<std::size_t, std::size_t> channel_job_progress(const AppState &state);
// The frame step: takes the outcomes of the job's commands, sends its next one, and ends it (giving the scope
// its stream back) when it is done, cancelled, or its link has gone.
void radio_memories_step(AppState &state);

// Puts the channel's receive frequency, mode, filter and data flag on the active VFO with the panel's own
// commands. A mode the panel does not tune leaves the mode as it is; split is not applied.
void tune_to_channel(AppState &state, std::uint8_t channel);

// The channels ticked, in order; ticking every channel that holds something, or none.
std::vector<std::uint8_t> selected_channels(const AppState &state);
void select_held_channels(AppState &state, bool on);

// Copies the ticked channels into the panel's memories under radio_memories.copy_category: a channel whose
// frequency and mode are already in that category is skipped and counted, as is one in a mode the panel does
// not tune.
void copy_channels_to_panel(AppState &state);

// What a panel memory becomes in a channel: receive and transmit alike, no split, the name made to fit, the
// channel's select group and tone frequencies kept when it holds a record.
ChannelRecord channel_record_for(const MemoryRecord &memory, const ChannelSlot &now);
// Plans the panel memories (in order) into the channels from `first` on (1..99); what does not fit or lies
// outside the radio's range is left out and said why. The plan is shown until carried out or discarded.
void plan_memories_write(AppState &state, const std::vector<MemoryRecord> &memories, int first);
// The same for the window's choice: the memories ticked in radio_memories.write_category, from first_channel.
void plan_chosen_memories(AppState &state);
void discard_plan(AppState &state);
// The planned channels the panel has not read yet (their content cannot be shown), and those that hold
// something the plan would replace (a record that differs, or an answer the panel could not read).
std::vector<std::uint8_t> plan_unknown_channels(const AppState &state);
std::vector<std::uint8_t> plan_overwrites(const AppState &state);
// Whether the plan may be carried out now: every channel read, and the replacement confirmed if any.
bool plan_ready(const AppState &state);
// Writes (or clears) each planned channel that changes, and reads it back.
void carry_out_plan(AppState &state);

// Empties the channels (the user has confirmed), reading each back.
void clear_channels(AppState &state, const std::vector<std::uint8_t> &channels);

// The channel form: filled from the channel (an empty one starts from the VFO), checked, written and read back.
void begin_channel_edit(AppState &state, std::uint8_t channel);
void cancel_channel_edit(AppState &state);
// The record the form describes, or why it cannot be written (in French).
tl::expected<ChannelRecord, std::string> channel_form_record(const ChannelForm &form);
void submit_channel_form(AppState &state);

// The channels read to radio_memories.csv_path, replaced only once the new file is complete. Every channel
// must have been read.
void export_radio_channels(AppState &state);
// A backup file becomes a plan, shown and confirmed like a write of panel memories.
void import_radio_channels(AppState &state);

// "1 canal", "0 canal", "3 canaux".
std::string channels_text(std::size_t count);
// "14.250000".
std::string channel_mhz_text(std::uint64_t hz);
// "USB-D FIL2", "CW-R FIL1".
std::string channel_mode_text(const RadioSetting &setting);

} // namespace korvane
