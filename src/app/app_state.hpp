#pragma once
// The application record: everything the UI thread knows. Only the UI thread touches it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "app/audio_state.hpp"
#include "app/band_state.hpp"
#include "app/operator_state.hpp"
#include "app/radio_memory_state.hpp"
#include "app/reconnect_state.hpp"
#include "app/remote_state.hpp"
#include "app/scope_state.hpp"
#include "app/transmitter.hpp"
#include "comm/channel.hpp"
#include "comm/civ_codec.hpp"
#include "comm/command_queue.hpp"
#include "comm/link_worker.hpp"
#include "comm/port_rules.hpp"
#include "comm/redraw.hpp"
#include "database/records.hpp"

namespace korvane {

class ScheduleReader;
struct RigShare;

using Clock = std::chrono::steady_clock;

inline constexpr std::string_view app_version = "14.53.0";
inline constexpr std::string_view window_title = "Korvane - V14.53.0";
inline constexpr std::string_view initial_status_message = "Prêt (memories.db actif)";
extern const std::string_view default_wiki_text;

struct AppState {
    // Links to other threads.
    std::optional<CommandSender> command_sender;
    std::optional<Receiver<RadioReport>> report_receiver;
    // Complete lines of the scope's stream; same life as report_receiver.
    std::optional<ScopeLineReceiver> scope_line_receiver;
    std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
    bool connected = false;
    std::optional<Receiver<std::string>> schedule_status_receiver;
    std::string status_message{initial_status_message};
    // The settings as start-up left them when it found memories.db unusable or locked: the exit save then writes
    // only what changed during the run, so stored values start-up may not have read are not overwritten.
    std::optional<std::vector<std::pair<std::string, std::string>>> settings_not_read;
    // Wakes the window; the worker and the download thread hold a share of it.
    std::shared_ptr<Redraw> redraw = std::make_shared<CountingRedraw>();
    // Raised by the current link worker once it has written what was queued and closed the port.
    std::shared_ptr<LinkDone> link_done;
    // Counts the links started, so what waits on one link is not taken for the next one's.
    std::uint64_t link_number = 0;
    // After a loss: the port watched for, or the radio probed, until it is back or the user says stop.
    ReconnectState reconnect;

    // Commands queued on behalf of a request that waits for them (a sharing client's) carry its ticket
    // while it is carried out (0: the panel's own): how many were queued, and whether one could not be.
    CommandTicket command_ticket = 0;
    CommandTicket last_ticket = 0; // the last ticket given out; tickets are never given out twice
    std::size_t ticket_commands = 0;
    bool ticket_unqueued = false;
    // What became of ticketed commands, as the link reported it; taken by the sharing server each frame.
    std::vector<std::pair<CommandTicket, report::CommandOutcome>> command_outcomes;

    // Radio mirror.
    std::uint64_t frequency = 14'074'000;
    std::uint64_t frequency_a = 14'074'000;
    std::uint64_t frequency_b = 14'074'000;
    OperatingMode mode = OperatingMode::Usb;
    OperatingMode mode_a = OperatingMode::Usb;
    OperatingMode mode_b = OperatingMode::Usb;
    std::uint8_t filter = 1;
    std::uint8_t filter_a = 1;
    std::uint8_t filter_b = 1;
    bool is_data_mode = false;
    bool is_data_mode_a = false;
    bool is_data_mode_b = false;
    std::uint8_t active_vfo = 0; // 0 = VFO A, anything else = VFO B
    bool split_active = false;
    std::uint8_t af_gain = 60;
    std::uint8_t rf_gain = 255;
    std::uint8_t rf_power = 255;
    std::uint8_t squelch = 0;
    std::uint8_t mic_gain = 128;
    std::uint8_t comp_level = 128;
    std::uint8_t monitor_level = 128;
    std::uint8_t noise_blanker_level = 128;
    std::uint8_t noise_reduction_level = 128;
    std::uint8_t usb_rx_level = 128;
    std::uint8_t usb_tx_level = 128;
    std::uint8_t preamp = 0; // 0 OFF, 1 AMP1, 2 AMP2
    std::uint8_t agc = 2;    // 1 FAST, 2 MID, 3 SLOW
    bool attenuator = false;
    bool tuner = false;
    bool noise_blanker = false;
    bool noise_reduction = false;
    bool tx_lock = false;
    // Who holds the transmitter, the orders given and what the radio says: the one owner of keying.
    Transmitter transmitter;
    // When the radio last answered a read of its transmit state that counts (polled after the panel's last
    // order), and when such an answer last said it transmits (its own PTT, a foot switch, the CW keyer between
    // elements). A retune for a recording waits on them.
    Clock::time_point transmit_state_read{};
    Clock::time_point last_seen_transmitting{};
    // The space bar holds the transmitter for the operator and has not been let go yet: its release ends the
    // operator's hold, whatever reports said in between.
    bool space_keyed = false;
    // The time limit ended the space bar's hold while the key was down: its auto-repeat does not key again.
    bool space_timed_out = false;
    // "Durée max. d'émission": one hold ends after this long (0: no limit).
    std::uint16_t tx_time_limit_minutes = 10;
    // The status line has said that the radio did not follow the panel's key.
    bool transmit_disagreement_said = false;
    std::uint8_t s_meter = 0;
    std::uint8_t po_meter = 0;
    std::uint8_t swr_meter = 0;
    std::uint8_t alc_meter = 0;
    std::uint8_t comp_meter = 0;
    // The operator's controls (passband, notches, noise, AGC time, RIT, CW keyer, transmit audio).
    OperatorControls controls;
    // How many readings of the keyer's speed came back: a sharing client's read waits for the next one.
    std::uint32_t key_speed_readings = 0;
    Clock::time_point last_local_change = Clock::now();

    // Tuning.
    std::uint64_t vfo_step = 10;
    float knob_angle = 0.0f;
    float knob_drag_rest = 0.0f;
    bool vfo_hovered = false;

    // Ports.
    std::string port_name = "COM3";
    // The ports found: the name stored in port_name and the label the list shows.
    std::vector<PortEntry> port_list;
    // Where refreshing and connecting learn which ports are attached: the system, unless a test says.
    std::function<tl::expected<std::vector<DescribedPort>, std::string>()> port_scanner;
    std::uint32_t baud_rate = 115200;

    // Windows and panels.
    bool show_comm_settings = false;
    bool show_levels = false;
    bool show_memory_manager = false;
    bool show_csv_manager = false;
    bool show_wiki = false;
    bool show_operator = false; // "Réglages CW, VOX & DSP"
    bool show_band_survey = false;
    bool show_remote = false;                         // "Accès à distance"
    bool show_radio_memories = false;                 // "Mémoires de la radio"
    std::optional<std::uint8_t> operator_tab_request; // 0 CW, 1 transmit, 2 receive: shown at the next frame
    std::uint8_t side_tab = 0;                        // 0 bands, 1 memories, 2 schedule
    std::optional<bool> memory_fold_request;

    // Lists and searches.
    std::vector<MemoryRecord> memory_list;
    std::string search_text;
    std::vector<EibiEntry> schedule_results;
    std::vector<EibiEntry> probable_stations;
    // The UI thread's own connection for the schedule lookups, opened at the first one.
    std::shared_ptr<ScheduleReader> schedule_reader;
    // The program that opens a web address in the browser, given the address as its one argument.
    std::string url_opener = "xdg-open";

    // Memory form.
    std::optional<std::int32_t> editing_memory_id;
    std::string form_category = "📻 RADIODIFFUSION (SWL)";
    std::string form_name;
    std::string form_frequency_text;
    OperatingMode form_mode = OperatingMode::Am;
    bool form_is_data = false;
    std::uint8_t form_filter = 1;
    std::uint8_t form_preamp = 0;

    // CSV manager and Mini-Wiki.
    std::string settings_csv_path = "settings_backup.csv";
    std::string memories_csv_path = "memories_backup.csv";
    std::string schedule_csv_path = "eibi_backup.csv";
    std::string backup_status = "En attente...";
    std::string wiki_text{default_wiki_text};

    // The spectrum scope and its waterfall.
    ScopeState scope;
    // The band under the scope: the stations and memories marked on it, and the band survey.
    BandState band;

    // The radio's own memory channels and band stacking registers.
    RadioMemoryState radio_memories;

    // The CW text line and its macros.
    CwLine cw;
    // The pointer was over the RIT offset when the card was last drawn: the wheel moves the offset then.
    bool rit_hovered = false;

    // Sharing the radio with other programs over Hamlib's network protocol (off by default).
    bool rig_server_enabled = false;
    std::uint16_t rig_server_port = 4532;
    std::shared_ptr<RigShare> rig_share; // the running server and its channel end; empty while off

    // The radio's audio: the meter, "Écouter", recordings by hand and on a schedule.
    AudioState audio;

    // Operating from a browser over HTTPS (off by default).
    RemoteState remote;

    AppState() = default;
    AppState(const AppState &) = delete;
    AppState &operator=(const AppState &) = delete;
};

} // namespace korvane
