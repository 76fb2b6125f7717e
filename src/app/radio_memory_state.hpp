#pragma once
// The radio's own memory channels and band stacking registers as the record keeps them: what the panel last
// read of each channel, the rows ticked in the window, the job under way (reads, writes each read back,
// clears), the write shown before it is carried out, the channel form, and the registers read for the band
// buttons. UI thread only, like the rest of the record.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comm/command_queue.hpp"
#include "comm/memory_channels.hpp"
#include "database/records.hpp"

namespace korvane {

// What the panel knows of a channel: nothing yet, empty, a record, or an answer it could not read.
enum class ChannelKnown : std::uint8_t { Unknown, Empty, Held, Unreadable };

struct ChannelSlot {
    ChannelKnown known = ChannelKnown::Unknown;
    ChannelRecord record; // while Held
    bool selected = false;
};

// One step of a job: a read; or a write or a clear, each between two reads: the first makes sure the channel
// still holds what the user saw (a channel changed on the radio since is left alone), the second that the radio
// holds what was sent.
enum class ChannelStepKind : std::uint8_t { Read, Write, Clear };
struct ChannelStep {
    ChannelStepKind kind = ChannelStepKind::Read;
    std::uint8_t channel = 0;
    ChannelRecord record; // what a write puts there
    ChannelSlot seen;     // a write's or clear's: what the channel held when the user asked for it
};
enum class ChannelPhase : std::uint8_t { Check, Change, ReadBack };

enum class ChannelJobKind : std::uint8_t { Read, Write };

// The job under way: one command at a time through the link's ordinary lane, each awaited by its ticket.
struct ChannelJob {
    ChannelJobKind kind = ChannelJobKind::Read;
    std::vector<ChannelStep> steps;
    std::size_t step = 0;                     // the step under way
    ChannelPhase phase = ChannelPhase::Check; // the step's command out: its read, its change, its read-back
    bool refused = false;                     // the radio refused (or did not answer) the step's change
    std::optional<CommandTicket> waiting;     // the command out, until its outcome comes back
    std::uint64_t link = 0;                   // the link it runs on: another one ends it
    bool scope_paused = false;                // it stopped the scope's stream, and restarts it at its end
    bool cancel_requested = false;            // "Annuler": ends once the command out is answered
    bool step_failed = false;                 // the step under way met a problem
    std::size_t failed_steps = 0;
    std::chrono::steady_clock::time_point started{};
};

// A write shown before it is carried out: each channel with what it will hold (nothing: cleared). What the
// channel holds now is the slot's, shown live.
struct PlannedWrite {
    std::uint8_t channel = 0;
    std::optional<ChannelRecord> record;
    std::string source; // what it comes from, as the user knows it (the panel memory's name, a file line)
    // A panel memory's: its record is made again once the channel is read (its select group and tones kept).
    std::optional<MemoryRecord> memory;
};
struct ChannelWritePlan {
    std::string origin; // "Mémoires du panneau", or the file restored
    std::vector<PlannedWrite> writes;
    std::vector<std::string> left_out; // what could not be planned, and why, in French
};

// The channel form: a channel's fields as the user edits them in place.
struct ChannelForm {
    std::uint8_t channel = 1;
    std::string frequency_text; // MHz
    RadioMode mode = RadioMode::Usb;
    std::uint8_t filter = 1;
    bool data = false;
    bool split = false;
    std::string tx_frequency_text;
    RadioMode tx_mode = RadioMode::Usb;
    std::uint8_t tx_filter = 1;
    bool tx_data = false;
    std::uint8_t select = 0;
    std::string name;
    RadioSetting kept; // the tones and what the form does not show, kept from the record edited
};

// What the panel read of one band stacking register.
struct BandRegisterSlot {
    ChannelKnown known = ChannelKnown::Unknown; // Held, Unreadable (or refused), Unknown
    RadioSetting setting;
};

// A band key waiting for the radio's register 1 of its band before it tunes.
struct BandKeyRecall {
    std::uint8_t band = 0;    // the radio's band code
    std::size_t button = 0;   // index into band_table, the fixed frequency it falls back to
    CommandTicket ticket = 0; // the read
};

struct RadioMemoryState {
    std::array<ChannelSlot, channel_count + 1> slots{}; // 1..101; slot 0 unused
    std::optional<ChannelJob> job;
    // The last job's outcome: the channels the radio refused, answered differently, or did not answer.
    std::vector<std::string> problems;
    std::string status; // the window's line: the outcome of the last action
    std::optional<ChannelWritePlan> plan;
    bool confirm_overwrite = false; // "Remplacer les canaux occupés" ticked for the plan shown
    std::optional<ChannelForm> form;
    std::vector<std::uint8_t> clear_request; // channels the user asked to empty, awaiting confirmation
    // Into the panel: the category offered.
    std::string copy_category = "📻 IC-7300";
    // Into the radio: the panel's category, the memories ticked (by id) and the first channel.
    std::string write_category;
    std::vector<std::int32_t> write_ids;
    int first_channel = 1;
    std::string csv_path = "ic7300_canaux.csv";
    // The channel last recalled onto the VFO (for sharing clients' get_mem); 0 for none.
    std::uint8_t current_channel = 0;

    // Band stacking registers by the radio's band code (1..11), three each.
    std::array<std::array<BandRegisterSlot, band_register_count>, 12> registers{};
    struct RegisterRead {
        CommandTicket ticket = 0;
        std::uint8_t band = 0;
        std::uint8_t slot = 0;
    };
    std::vector<RegisterRead> register_reads; // reads out for the band buttons' menus
    std::optional<BandKeyRecall> band_key;
    // The band buttons recall the radio's register 1 of their band, as its own band keys do.
    bool band_keys_recall_register = false;
};

// What a read of a channel or a register told, into the record.
void store_channel_reading(RadioMemoryState &memories, ChannelReading reading);
void store_band_register_reading(RadioMemoryState &memories, const BandRegisterReading &reading);

} // namespace korvane
