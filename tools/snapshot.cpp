// Draws the panel for a named state in a hidden window (run it under Xvfb) and writes a PNG.
//   korvane_snapshot <scenario> <out.png> [work-directory]
// The panel starts as a user meets it: build_app_state runs in the work directory (a fresh one by
// default), then the scenario changes what it shows.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include <stb/stb_image_write.h>
#include <unistd.h>

#include "app/app_state.hpp"
#include "app/utc_time.hpp"
#include "audio/audio_session.hpp"
#include "audio/recording_name.hpp"
#include "comm/port_rules.hpp"
#include "database/schedule_import.hpp"
#include "gui/item_hooks.hpp"
#include "gui/shell/window_shell.hpp"
#include "gui/view/fonts.hpp"
#include "imgui.h"
#include "imgui_internal.h"
#include "memories/backups.hpp"
#include "memories/memory_editor.hpp"
#include "memories/radio_channels.hpp"
#include "radio/broadcast_bands.hpp"
#include "radio/connection.hpp"
#include "radio/operator_controls.hpp"
#include "radio/reconnection.hpp"
#include "radio/reports.hpp"
#include "radio/scope_control.hpp"
#include "radio/scope_geometry.hpp"
#include "radio/station_lists.hpp"
#include "recordings/audio_actions.hpp"
#include "recordings/schedule_actions.hpp"
#include "share/sharing.hpp"
#include "stations/band_labels.hpp"
#include "stations/band_survey.hpp"
#include "virtual_radio/schedule_carriers.hpp"
#include "virtual_radio/scope_model.hpp"
#include "wiring/startup.hpp"

namespace {

using korvane::AppState;

// Every accent and symbol the panel's texts use, in each face at each size the panels use.
constexpr const char *kGlyphLine =
    "📻 🔴 ⏰ ✈️ 📥 🔍 ➕ ➖ 🗑 ✏ ℹ ★ ● ○ ± ⚙ — éèêàâçîôÉÔ ÀÉÈ";

void glyph_sheet() {
    ImGui::SetNextWindowPos(ImVec2(20, 200));
    ImGui::Begin("Glyphes", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
    for (const float size : {10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 22.0f, 36.0f}) {
        for (const auto face : {korvane::FontFace::Regular, korvane::FontFace::Bold}) {
            if (size > 14.0f && face != korvane::FontFace::Regular) continue;
            korvane::ScopedFont font(face, size);
            ImGui::Text("%2.0f %s", static_cast<double>(size), kGlyphLine);
        }
    }
    // The faces drawn at one or two sizes, with what they draw there.
    const struct {
        korvane::FontFace face;
        float size;
        const char *line;
    } few[] = {
        {korvane::FontFace::MonoBold, 13, "13 mono gras : 07.100.000 MHz 14.074.000 MHz éèêàâçîôÉÔ ÀÉÈ"},
        {korvane::FontFace::Italic, 10, "10 italique : actif éèêàâçîôÉÔ ÀÉÈ"},
        {korvane::FontFace::Italic, 14, "14 italique : Statut : Mémoires restaurées ! ‹ › — ★ ● 📻 éèêàâçîôÉÔ ÀÉÈ"},
    };
    for (const auto &line : few) {
        korvane::ScopedFont font(line.face, line.size);
        ImGui::TextUnformatted(line.line);
    }
    ImGui::End();
}

constexpr std::string_view kRadioById =
    "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_IC-7300_03001234-if00-port0";

// Opens the port drop-down of the communication settings, as a click would.
void open_port_list() {
    ImGuiWindow *window = ImGui::FindWindowByName("Paramètres de Communication");
    if (window == nullptr) return;
    const ImGuiID combo = window->GetID("##port_cb");
    ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, combo));
}

// A radio whose channels were read: broadcasters and utilities, a split channel in a select group, an answer
// the panel could not read, the programmed-scan edges.
void radio_channels_read(AppState &s) {
    using korvane::ChannelKnown;
    using korvane::RadioMode;
    auto &m = s.radio_memories;
    const auto setting = [](std::uint64_t hz, RadioMode mode, std::uint8_t filter = 1, bool data = false) {
        return korvane::RadioSetting{hz, mode, filter, data, korvane::ToneType::Off, 885, 885};
    };
    const auto hold = [&](std::uint8_t n, korvane::RadioSetting rx, std::string name, std::uint8_t select = 0) {
        m.slots[n].known = ChannelKnown::Held;
        m.slots[n].record = korvane::ChannelRecord{false, select, rx, rx, std::move(name)};
    };
    for (unsigned n = 1; n <= korvane::channel_count; ++n)
        m.slots[n].known = ChannelKnown::Empty;
    hold(1, setting(5'000'000, RadioMode::Am, 2), "WWV 5");
    hold(2, setting(6'070'000, RadioMode::Am, 2), "CFRX", 1);
    hold(3, setting(8'992'000, RadioMode::Usb, 1), "VOLMET HF");
    hold(4, setting(14'074'000, RadioMode::Usb, 1, true), "FT8 20M", 2);
    m.slots[5].known = ChannelKnown::Held;
    m.slots[5].record = korvane::ChannelRecord{true, 3, setting(7'100'000, RadioMode::Lsb, 2),
                                               setting(7'180'000, RadioMode::Lsb, 2), "DX SPLIT"};
    hold(6, setting(10'136'000, RadioMode::Usb, 1, true), "FT8 30M");
    hold(7, setting(14'080'000, RadioMode::Rtty, 2), "RTTY");
    m.slots[9].known = ChannelKnown::Unreadable;
    hold(korvane::scan_edge_p1, setting(14'000'000, RadioMode::Cw), "");
    hold(korvane::scan_edge_p2, setting(14'350'000, RadioMode::Usb), "");
    m.slots[2].selected = m.slots[3].selected = true;
    m.current_channel = 2;
    m.problems = {"M09 : réponse illisible (pas la disposition d'un IC-7300)"};
    m.status = "Lecture terminée : 101 canaux lus en 2,2 s (10 occupés) — 1 anomalie : M09 : réponse illisible (pas "
               "la disposition d'un IC-7300)";
    s.show_radio_memories = true;
}

// The right click that opens the 20 m button's registers, on the frame after the one that placed the button; the
// pointer stays there (the window's backend sets it afresh every frame).
void right_click_20m() {
    static int frame = 0;
    static std::optional<ImVec2> button;
    ++frame;
    ImGuiIO &io = ImGui::GetIO();
    if (!button) {
        const auto &items = korvane::ui_items::items();
        for (auto it = items.rbegin(); it != items.rend() && !button; ++it)
            if (it->label == "20m") button = it->rect.GetCenter();
    }
    if (!button) return;
    io.MousePos = *button;
    io.MouseDown[1] = frame == 2;
}

// The real EiBi schedule kept with the tests, imported as a download would.
void import_sample_schedule() {
    std::ifstream in(std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/sked-b25.csv", std::ios::binary);
    const std::string body{std::istreambuf_iterator<char>(in), {}};
    std::fprintf(stderr, "%s\n", korvane::import_schedule_text(korvane::decode_schedule_body(body)).c_str());
}

void tune(AppState &s, std::uint64_t hz) {
    s.frequency = s.frequency_a = hz;
    korvane::refresh_station_lists(s);
}

// Where the scenario rests the pointer, if anywhere (the hover readout of the scope).
std::optional<ImVec2> resting_pointer;
// The UTC time the frames see, when the scenario needs one (the schedule's stations on the air).
std::optional<korvane::UtcTime> pinned_clock;
// What a live source would do between frames, when the scenario has one (the audio meter's blocks).
std::function<void()> before_each_frame;

// `count` sweeps of the virtual radio's band around the tuned frequency, 15 a second, taken into the
// record through the panel's own step, as a connected panel takes them; the last `out_of_range` of them
// with the VFO outside the fixed edges.
void feed_scope_lines(AppState &s, int count, korvane::ScopeMode mode, int out_of_range = 0,
                      std::span<const korvane::tools::KnownSignal> extra = {}, bool shaped = false) {
    s.connected = true;                                                     // drawn as connected; no link behind it
    s.last_local_change = korvane::Clock::now() - std::chrono::seconds(10); // the panel follows the lines
    korvane::tools::ScopeRadioState scope;
    scope.mode = static_cast<std::uint8_t>(mode);
    scope.half_span = s.scope.settings.half_span_hz;
    std::mt19937 random(7300);
    auto [sender, receiver] = korvane::make_bounded_channel<korvane::ScopeLine>(korvane::scope_line_queue_capacity);
    s.scope_line_receiver = std::move(receiver);
    const auto width = korvane::current_filter_width(s);
    for (int n = 0; n < count; ++n) {
        const std::uint64_t vfo = n < count - out_of_range ? s.frequency : 9'650'000;
        const auto edges = korvane::tools::sweep_edges(scope, vfo, static_cast<std::uint8_t>(s.mode), width);
        korvane::ScopeLine line{edges.low_hz, edges.high_hz, mode, edges.out_of_range, {}};
        if (!edges.out_of_range) line.points = korvane::tools::sweep_points(edges, 0, n / 15.0, random, extra);
        // As the virtual radio shows them: the passband and the manual notch acting on the band.
        if (shaped) {
            const auto heard = korvane::current_passband(s);
            std::optional<std::int64_t> notch;
            if (s.controls.manual_notch) notch = korvane::current_notch_frequency(s);
            korvane::tools::shape_sweep(line.points, edges, {heard.low_hz, heard.high_hz, notch, 100});
        }
        sender.send(line);
        if (n % 32 == 31) korvane::take_scope_lines(s);
    }
    korvane::take_scope_lines(s);
    s.scope_line_receiver.reset();
}

// A broadcast band in the evening (19:00 UTC) with the sample schedule imported: its button pressed, and the
// virtual radio's band with carriers for two in three of the stations on the air, the third silent.
void broadcast_evening(AppState &s, std::string_view band_label, int lines = 300) {
    import_sample_schedule();
    pinned_clock = korvane::UtcTime{19, 0};
    s.side_tab = 2; // the schedule tab, where the broadcast bands' buttons are
    for (const auto &band : korvane::broadcast_bands)
        if (band.label == band_label) korvane::show_broadcast_band(s, band);
    const auto entries =
        korvane::tools::read_schedule_file(std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/sked-b25.csv");
    const auto carriers = entries ? korvane::tools::schedule_carriers(*entries, *pinned_clock)
                                  : std::vector<korvane::tools::KnownSignal>{};
    feed_scope_lines(s, lines, korvane::ScopeMode::Centre, 0, carriers);
}

std::int64_t utc_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The audio card as it is while the radio is heard and recorded: a capture source, the meter at about -14 dBFS,
// "Écouter" on and a recording 83 s old. No sound server is needed: the meter takes a block as the capture
// would hand it.
void hearing_and_recording(AppState &s) {
    s.audio.session = std::make_shared<korvane::AudioSession>(s.redraw);
    auto block = std::make_shared<korvane::AudioBlock>();
    for (int i = 0; i < 4800; ++i)
        block->samples.push_back(static_cast<std::int16_t>(6500.0 * std::sin(i * 2.0 * 3.14159265 * 1000.0 / 48000.0)));
    s.audio.session->meter().take(block);
    // A meter without blocks for half a second rests, and the first frames can take that long: the block comes
    // again before each frame, as from a running capture.
    before_each_frame = [session = s.audio.session, block] { session->meter().take(block); };
    korvane::SoundSource codec;
    codec.description = "USB Audio CODEC (IC-7300)";
    s.audio.capture_source = codec;
    s.audio.capture_key = "auto|" + s.port_name; // the capture is drawn as running; none is started
    s.audio.listening = true;
    s.audio.volume = 45;
    korvane::ActiveRecording recording;
    recording.station = "Radio Zorvalia";
    recording.frequency = 9'420'000;
    recording.start_utc = utc_seconds() - 83;
    s.audio.recording = recording;
    tune(s, 9'420'000);
}

// Recordings of every state, around now.
void recording_rows(AppState &s) {
    const std::int64_t now = utc_seconds();
    const std::int64_t hour = now - now % 3600;
    using korvane::ScheduleState;
    std::vector<korvane::ScheduledRecording> rows = {
        {0, "Radio Zorvalia", 9'420'000, korvane::OperatingMode::Am, hour - 2 * 86'400 + 3600, 3600,
         ScheduleState::Done, "retour à 14074 kHz",
         "Enregistrements/" + korvane::recording_file_name(hour - 2 * 86'400 + 3600, 9'420'000, "Radio Zorvalia",
                                                           korvane::RecordingFormat::Flac)},
        {0, "Voice of America (Grandes ondes/SW)", 9'900'000, korvane::OperatingMode::Am, hour - 86'400, 1800,
         ScheduleState::Missed, "panneau fermé à l'heure prévue", ""},
        {0, "Radio Zorvalia", 9'420'000, korvane::OperatingMode::Am, hour - 86'400 + 5400, 754,
         ScheduleState::Interrupted, "arrêt du programme",
         "Enregistrements/" + korvane::recording_file_name(hour - 86'400 + 5400, 9'420'000, "Radio Zorvalia",
                                                           korvane::RecordingFormat::Flac),
         true},
        {0, "Stimme der Weiten", 9'425'000, korvane::OperatingMode::Am, hour - 3 * 3600, 3600,
         ScheduleState::Interrupted, "source audio disparue (USB Audio CODEC) ; retour à 14074 kHz",
         "Enregistrements/" + korvane::recording_file_name(hour - 3 * 3600, 9'425'000, "Stimme der Weiten",
                                                           korvane::RecordingFormat::Flac)},
        {0, "Shannon Volmet (DX)", 8'957'000, korvane::OperatingMode::Usb, hour - 600, 1800, ScheduleState::Running,
         "commencé avec 42 s de retard (émission en cours)", ""},
        {0, "Radio Zorvalia", 9'420'000, korvane::OperatingMode::Am, hour + 86'400 + 3600, 3600,
         ScheduleState::Upcoming, "", ""},
        {0, "Radio Zorvalia", 9'420'000, korvane::OperatingMode::Am, hour + 2 * 86'400 + 3600, 3600,
         ScheduleState::Upcoming, "", ""},
    };
    (void)korvane::add_scheduled_recordings(rows);
    s.audio.schedule = rows;
    s.audio.show_recordings = true;
}

// An IC-7300 on USB, stored by its stable name.
void use_radio_port(AppState &s) {
    const std::string by_id = "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_IC-7300_"
                              "03001234-if00-port0";
    s.port_list = {{by_id, "IC-7300 03001234 — /dev/ttyUSB0"}};
    s.port_name = by_id;
}

void wait_for_the_radio(AppState &s, korvane::RadioAway why) {
    use_radio_port(s);
    auto &r = s.reconnect;
    r.away = why;
    r.port = s.port_name;
    // Far from the next look, so the frames show the wait as it stands.
    r.since = korvane::Clock::now();
    r.next_check = r.since + std::chrono::hours(1);
    s.status_message = korvane::away_status(s, r.since);
}

const std::map<std::string, std::function<void(AppState &)>> &scenarios() {
    static const std::map<std::string, std::function<void(AppState &)>> all{
        {"fresh", [](AppState &) {}},
        {"glyphs",
         [](AppState &s) {
             s.show_comm_settings = true;
             s.port_name = "📻 RADIODIFFUSION (SWL)";
         }},
        {"comm", [](AppState &s) { s.show_comm_settings = true; }},
        {"comm-connected",
         [](AppState &s) {
             s.show_comm_settings = true;
             s.connected = true; // drawn as connected; no link behind it
         }},
        {"comm-ports",
         [](AppState &s) {
             // The ports of a shack: the radio, a second USB adapter and the machine's own port; the list is
             // opened by the overlay.
             s.show_comm_settings = true;
             s.port_list = korvane::port_entries(
                 {{"/dev/ttyS0", "", false, "", "", ""},
                  {"/dev/ttyUSB0", std::string(kRadioById), true, "CP2102 USB to UART Bridge Controller",
                   "IC-7300 03001234", "Silicon Labs"},
                  {"/dev/ttyUSB1", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", true,
                   "FT232R USB UART", "A50285BI", "FTDI"}});
             s.port_name = std::string(kRadioById);
         }},
        {"wiki", [](AppState &s) { s.show_wiki = true; }},
        {"sharing",
         [](AppState &s) {
             // The frames start the server on the port of the settings (its error is shown if taken).
             s.show_comm_settings = true;
             s.rig_server_enabled = true;
         }},
        {"remote",
         [](AppState &s) {
             // The frames start the remote access on a free port of the loopback, its certificate made in the
             // snapshot's folder; no account yet, so the setup code shows.
             s.show_remote = true;
             s.remote.enabled = true;
             s.remote.port = 0;
             s.remote.listen = "127.0.0.1";
         }},
        {"live",
         [](AppState &s) {
             // A real link: KORVANE_PORT names a port, for instance the virtual radio's.
             if (const char *port = std::getenv("KORVANE_PORT")) s.port_name = port;
             korvane::connect_radio(s);
         }},
        {"windows", [](AppState &s) { s.show_wiki = s.show_comm_settings = s.show_levels = true; }},
        {"vfo-b-custom-step",
         [](AppState &s) {
             s.frequency_a = 3'650'000;
             s.mode_a = korvane::OperatingMode::Lsb;
             s.frequency_b = 7'100'000;
             s.mode_b = korvane::OperatingMode::Cw;
             s.filter_b = 2;
             s.active_vfo = 1;
             s.frequency = s.frequency_b;
             s.mode = s.mode_b;
             s.filter = s.filter_b;
             s.vfo_step = 500; // off the ladder: "Custom", marked on the 1 kHz digit
             s.split_active = true;
         }},
        {"split-by-client",
         [](AppState &s) {
             // What WSJT-X's "Split Operation: Rig" sets through the sharing server, A receiving.
             korvane::carry_out_rig_request(s, korvane::rig::SetSplit{true, true});
             korvane::carry_out_rig_request(s, korvane::rig::SetSplitFrequency{14'076'000});
             korvane::carry_out_rig_request(s, korvane::rig::SetSplitMode{korvane::OperatingMode::Usb, true, 2});
         }},
        {"transmitting",
         [](AppState &s) {
             (void)s.transmitter.hold(korvane::operator_holder, korvane::Clock::now());
             s.tx_lock = true;
             s.po_meter = 100;
             s.swr_meter = 48;
             s.alc_meter = 60;
             s.comp_meter = 99;
             s.preamp = 1;
             s.noise_reduction = true;
         }},
        {"levels",
         [](AppState &s) {
             s.show_levels = true;
             s.af_gain = 128;
             s.s_meter = 121;
         }},
        {"minimum", [](AppState &) {}},
        {"schedule",
         [](AppState &s) {
             import_sample_schedule();
             s.side_tab = 2;
             s.search_text = "Rádio";
             tune(s, 9'650'000);
         }},
        {"memories",
         [](AppState &s) {
             s.side_tab = 1;
             tune(s, 10'000'500);
         }},
        {"probable",
         [](AppState &s) {
             // One entry on the air whatever the hour, one that starts two hours from now.
             const korvane::UtcTime now = korvane::utc_now();
             char later[16];
             std::snprintf(later, sizeof later, "%02d00-%02d00", (now.hour + 2) % 24, (now.hour + 3) % 24);
             const std::string body = "9650;0000-2400;;F;Radio Épopée Internationale;F;Eu\n9651;" + std::string(later) +
                                      ";;D;Stimme der Weiten;D;Eu\n";
             std::fprintf(stderr, "%s\n", korvane::import_schedule_text(body).c_str());
             tune(s, 9'650'000);
         }},
        {"memory-manager",
         [](AppState &s) {
             s.show_memory_manager = true;
             s.memory_fold_request = true;
             s.frequency = s.frequency_a = 5'000'500; // within 1 kHz of WWV: its card is lit
         }},
        {"memory-edit",
         [](AppState &s) {
             s.show_memory_manager = true;
             for (const auto &memory : s.memory_list) {
                 if (memory.name == "RFI Afrique (Ondes courtes)") korvane::begin_memory_edit(s, memory);
             }
             s.form_name += " – soirée";
         }},
        {"radio-memories", radio_channels_read},
        {"radio-memories-plan",
         [](AppState &s) {
             radio_channels_read(s);
             s.radio_memories.status.clear();
             s.radio_memories.problems.clear();
             std::vector<korvane::MemoryRecord> chosen;
             for (const auto &memory : s.memory_list)
                 if (memory.category == "📻 RADIODIFFUSION (SWL)") chosen.push_back(memory);
             chosen.push_back(
                 {0, "", "Écoute Réveil – France Inter", 162'000, korvane::OperatingMode::Am, false, 2, 0});
             korvane::plan_memories_write(s, chosen, 2);
         }},
        {"band-registers",
         [](AppState &s) {
             auto &registers = s.radio_memories.registers[5];
             registers[0] = {korvane::ChannelKnown::Held,
                             {14'205'000, korvane::RadioMode::Usb, 1, false, korvane::ToneType::Off, 885, 885}};
             registers[1] = {korvane::ChannelKnown::Held,
                             {14'074'000, korvane::RadioMode::Usb, 1, true, korvane::ToneType::Off, 885, 885}};
             registers[2] = {korvane::ChannelKnown::Unreadable, {}};
             s.radio_memories.band_keys_recall_register = true;
             s.frequency = s.frequency_a = 14'205'000;
             GImGui->TestEngineHookItems = true;
         }},
        {"csv-exported",
         [](AppState &s) {
             s.show_csv_manager = true;
             korvane::export_memories_backup(s);
         }},
        {"csv-import-failed",
         [](AppState &s) {
             s.show_csv_manager = true;
             s.memories_csv_path = "sauvegardes/memoires-2025.csv";
             korvane::import_memories_backup(s);
         }},
        {"audio", hearing_and_recording},
        {"audio-minimum", hearing_and_recording},
        // The radio's codec gone with "Écouter" on: the strip says what it waits for.
        {"audio-waiting",
         [](AppState &s) {
             s.audio.listening = true;
             s.audio.capture_problem = "source audio disparue (USB Audio CODEC)";
             s.audio.capture_retry_at = korvane::Clock::now() + std::chrono::milliseconds(2500);
         }},
        // "Programmer" on tonight's broadcast of the schedule: its time span fills the form.
        {"schedule-form",
         [](AppState &s) {
             s.audio.show_recordings = false;
             korvane::open_schedule_form(s, "Radio Zorvalia", 9'420'000, korvane::OperatingMode::Am, "1900-2000",
                                         utc_seconds());
         }},
        {"schedule-form-refused",
         [](AppState &s) {
             recording_rows(s);
             s.audio.show_recordings = false;
             const std::int64_t now = utc_seconds();
             korvane::open_schedule_form(s, "Stimme der Weiten", 9'425'000, korvane::OperatingMode::Am, "", now);
             const auto &upcoming = *std::find_if(s.audio.schedule.begin(), s.audio.schedule.end(), [](const auto &r) {
                 return r.state == korvane::ScheduleState::Upcoming;
             });
             s.audio.form.first_day_utc = upcoming.start_utc - upcoming.start_utc % 86'400;
             s.audio.form.days = {true, false, false, false, false, false, false};
             char start[16];
             std::snprintf(start, sizeof start, "%02lld:30",
                           static_cast<long long>(upcoming.start_utc % 86'400 / 3600));
             s.audio.form.start_text = start;
             (void)korvane::submit_schedule_form(s, now);
         }},
        {"recordings", recording_rows},
        {"comm-audio",
         [](AppState &s) {
             s.show_comm_settings = true;
             s.audio.sources_asked = true; // the list below stands for the server's
             korvane::SoundSource codec;
             codec.name = "alsa_input.usb-Burr-Brown_from_TI_USB_Audio_CODEC-00.analog-stereo";
             codec.description = "PCM2901 Audio Codec Stéréo analogique";
             korvane::SoundSource monitor;
             monitor.name = "alsa_output.pci-0000_00_1f.3.analog-stereo.monitor";
             monitor.description = "Monitor of Audio interne";
             monitor.monitor = true;
             s.audio.sources = {codec, monitor};
             s.audio.source = korvane::source_setting(codec);
             s.audio.capture_source = codec;
             s.audio.format = korvane::RecordingFormat::Opus;
         }},
        // The radio that comes and goes, at the smallest window: its port gone (the cable pulled), the radio
        // switched off from the panel with "Allumer" offered, and the link back after the radio answered.
        {"port-absent", [](AppState &s) { wait_for_the_radio(s, korvane::RadioAway::PortAbsent); }},
        {"radio-off", [](AppState &s) { wait_for_the_radio(s, korvane::RadioAway::SwitchedOff); }},
        {"reconnected",
         [](AppState &s) {
             use_radio_port(s);
             s.connected = true; // as the panel shows itself once the radio has answered again
             s.status_message =
                 "La radio répond : liaison rétablie sur " + korvane::port_in_top_bar(s.port_list, s.port_name);
         }},
        {"status",
         [](AppState &s) {
             s.status_message = "Liaison CAT perdue : l'émetteur ne répond plus (hors tension ou câble déconnecté)";
         }},
        // The scope on the virtual radio's band: 80 s of sweeps around 14.074 MHz in USB, the pointer on the
        // CW beacon of 14.060 MHz.
        {"scope-centre",
         [](AppState &s) {
             feed_scope_lines(s, 1200, korvane::ScopeMode::Centre);
             resting_pointer = ImVec2(231, 600);
         }},
        {"scope-grey",
         [](AppState &s) {
             korvane::set_scope_colour_map(s, korvane::ScopeColourMap::Grey);
             feed_scope_lines(s, 1200, korvane::ScopeMode::Centre);
         }},
        // The fixed edges of 20 m (14.000 - 14.350 MHz), tuned to SSB on 14.200 MHz.
        {"scope-fixed",
         [](AppState &s) {
             s.scope.settings.mode = korvane::ScopeMode::Fixed;
             tune(s, 14'200'000);
             feed_scope_lines(s, 1200, korvane::ScopeMode::Fixed);
         }},
        // The VFO left the fixed edges: the newest lines are out of range and shown empty.
        {"scope-out-of-range",
         [](AppState &s) {
             s.scope.settings.mode = korvane::ScopeMode::Fixed;
             tune(s, 14'200'000);
             feed_scope_lines(s, 1200, korvane::ScopeMode::Fixed, 150);
         }},
        // Smaller windows: the scope shrinks, then folds to its header.
        {"scope-narrow", [](AppState &s) { feed_scope_lines(s, 1200, korvane::ScopeMode::Centre); }},
        {"scope-minimum", [](AppState &s) { feed_scope_lines(s, 1200, korvane::ScopeMode::Centre); }},
        // The radio refused the scope's stream, as apply_reports says it: in the scope's area, and at the
        // smallest window size, where the area is folded.
        {"scope-refused-area",
         [](AppState &s) {
             s.connected = true;
             auto [sender, receiver] = korvane::make_channel<korvane::RadioReport>();
             s.report_receiver = std::move(receiver);
             sender.send(korvane::report::ScopeRefused{korvane::ScopeRefusal::StreamOutput});
             korvane::apply_reports(s);
             s.report_receiver.reset();
         }},
        // The operator's controls: the passband in USB, CW and AM on the virtual radio's band, the manual
        // notch on a carrier, RIT, and the window of the rest, one tab after the other.
        {"passband-usb",
         [](AppState &s) {
             tune(s, 14'094'000); // the SSB block at 14.095 MHz in the passband
             s.filter = s.filter_a = 2;
             s.controls.pbt_inner = korvane::pbt_raw(300, 2400, 50);
             s.controls.pbt_outer = korvane::pbt_raw(-250, 2400, 50);
             s.controls.auto_notch = true;
             feed_scope_lines(s, 1200, korvane::ScopeMode::Centre, 0, {}, true);
         }},
        {"passband-cw",
         [](AppState &s) {
             tune(s, 14'060'000); // the beacon
             s.mode = s.mode_a = korvane::OperatingMode::Cw;
             s.filter = s.filter_a = 2;
             s.controls.filter_widths[1][1] = 400;
             s.controls.pbt_inner = korvane::pbt_raw(100, 400, 50);
             s.controls.pbt_outer = korvane::pbt_raw(-50, 400, 50);
             s.controls.filter_shape = 1;
             s.scope.settings.half_span_hz = 5'000;
             feed_scope_lines(s, 1200, korvane::ScopeMode::Centre, 0, {}, true);
         }},
        {"passband-am",
         [](AppState &s) {
             tune(s, 9'410'000);
             s.mode = s.mode_a = korvane::OperatingMode::Am;
             s.controls.pbt_inner = korvane::pbt_raw(1'000, 9'000, 200);
             s.controls.pbt_outer = korvane::pbt_raw(1'000, 9'000, 200);
             feed_scope_lines(s, 1200, korvane::ScopeMode::Centre, 0, {}, true);
         }},
        {"notch",
         [](AppState &s) {
             tune(s, 14'059'000); // the beacon 1 kHz up, whistling in USB
             s.filter = s.filter_a = 2;
             s.controls.manual_notch = true;
             s.controls.notch_width = 1;
             s.controls.notch_position = korvane::notch_raw_at(s.frequency, s.mode, 2400, 14'060'000.0);
             s.scope.settings.half_span_hz = 5'000;
             feed_scope_lines(s, 1200, korvane::ScopeMode::Centre, 0, {}, true);
         }},
        {"rit",
         [](AppState &s) {
             s.controls.rit = true;
             s.controls.rit_offset = 120;
         }},
        {"cw-line",
         [](AppState &s) {
             s.connected = true; // drawn as connected; no link behind it
             s.show_operator = true;
             s.mode = s.mode_a = korvane::OperatingMode::Cw;
             s.controls.break_in = 1;
             s.controls.key_speed = korvane::key_speed_level(22);
             s.cw.my_call = "F4ABC";
             s.cw.last_sent = "CQ CQ CQ DE F4ABC F4ABC F4ABC K";
             s.cw.text = "TU 5NN";
         }},
        {"cw-line-minimum", [](AppState &s) { s.show_operator = true; }},
        {"operator-transmit",
         [](AppState &s) {
             s.show_operator = true;
             s.operator_tab_request = 1;
             s.controls.vox = true;
         }},
        {"operator-receive",
         [](AppState &s) {
             s.show_operator = true;
             s.operator_tab_request = 2;
             s.controls.agc_time = 6;
         }},
        // The 49 m band at 19:00 UTC: the stations on the air named, those heard lit, the others grey.
        {"scope-49m", [](AppState &s) { broadcast_evening(s, "49m"); }},
        // The same, the pointer on 5 900 kHz: the stations within 2.5 kHz listed.
        {"scope-49m-pointer",
         [](AppState &s) {
             broadcast_evening(s, "49m");
             resting_pointer = ImVec2(284, 795);
         }},
        // A dense neighbourhood: 31 m at 19:00 UTC, where labels that find no room are counted.
        {"scope-31m", [](AppState &s) { broadcast_evening(s, "31m"); }},
        // The band survey of 49 m, stored, with one taken an hour before listed under it.
        {"survey",
         [](AppState &s) {
             broadcast_evening(s, "49m");
             korvane::follow_band(s, *pinned_clock);
             korvane::take_band_survey(s, std::chrono::system_clock::now() - std::chrono::hours(1));
             korvane::save_band_survey(s);
             korvane::take_band_survey(s, std::chrono::system_clock::now());
             korvane::save_band_survey(s);
             korvane::sort_band_survey(s, korvane::SurveyColumn::Margin, false);
         }},
        // The waterfall at one sweep a row (as on the radio's screen) and at twelve, on the band around 14.074 MHz.
        {"waterfall-x1", [](AppState &s) { feed_scope_lines(s, 1200, korvane::ScopeMode::Centre); }},
        {"waterfall-x12",
         [](AppState &s) {
             korvane::set_waterfall_sweeps_per_row(s, 12);
             feed_scope_lines(s, 1200, korvane::ScopeMode::Centre);
         }},
        {"scope-refused",
         [](AppState &s) {
             auto [sender, receiver] = korvane::make_channel<korvane::RadioReport>();
             s.report_receiver = std::move(receiver);
             sender.send(korvane::report::ScopeRefused{korvane::ScopeRefusal::StreamOutput});
             korvane::apply_reports(s);
             s.report_receiver.reset();
         }},
    };
    return all;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3 || scenarios().count(argv[1]) == 0) {
        std::fprintf(stderr, "usage: korvane_snapshot <scenario> <out.png> [work-directory]\nscenarios:");
        for (const auto &[name, _] : scenarios())
            std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    const std::filesystem::path out = std::filesystem::absolute(argv[2]);
    // Unless one is named, a fresh directory of this run's own, removed at the end: other builds on the machine
    // may draw the same scenario at the same time.
    const bool own_work = argc <= 3;
    const std::filesystem::path work =
        own_work ? std::filesystem::temp_directory_path() /
                       ("korvane-snapshot-" + std::string(argv[1]) + "-" + std::to_string(getpid()))
                 : std::filesystem::path(argv[3]);
    if (own_work) std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);

    korvane::ShellOptions options;
    options.visible = false;
    options.full_frames = korvane::full_frames_asked();
    const std::string scenario = argv[1];
    if (scenario == "minimum" || scenario == "scope-refused" || scenario == "scope-minimum" ||
        scenario == "audio-minimum" || scenario == "cw-line-minimum" || scenario == "port-absent" ||
        scenario == "radio-off" || scenario == "reconnected") {
        // The smallest window the panel allows (where a long status text has least room).
        options.width = options.min_width;
        options.height = options.min_height;
    } else if (scenario == "scope-49m-pointer" || scenario == "scope-31m" || scenario == "survey") {
        // A desktop window, where the stations probable at the dial show whole beside a taller scope
        // (scope-49m shows the same band at the usual 1200 x 800).
        options.width = 1400;
        options.height = 1000;
    } else if (scenario == "scope-narrow") {
        options.width = options.min_width;
        options.height = 720;
    }
    auto shell = korvane::WindowShell::open(options);
    if (!shell) {
        std::fprintf(stderr, "korvane_snapshot: %s\n", shell.error().c_str());
        return std::getenv("DISPLAY") == nullptr ? 77 : 1; // 77: skipped, no display to draw on
    }
    auto state = korvane::build_app_state((*shell)->redraw_handle());
    scenarios().at(argv[1])(*state);
    if (scenario == "band-registers")
        (*shell)->set_input_script(right_click_20m);
    else if (resting_pointer || before_each_frame)
        (*shell)->set_input_script([] {
            if (resting_pointer) ImGui::GetIO().MousePos = *resting_pointer;
            if (before_each_frame) before_each_frame();
        });
    if (pinned_clock) (*shell)->pin_clock(*pinned_clock);
    // Windows size themselves on their first frames.
    void (*overlay)() = std::string(argv[1]) == "glyphs"       ? glyph_sheet
                        : std::string(argv[1]) == "comm-ports" ? open_port_list
                                                               : nullptr;
    for (int i = 0; i < 4; ++i)
        (*shell)->draw_frame(*state, true, overlay);
    (*shell)->draw_frame(*state, false, overlay);
    int width = 0;
    int height = 0;
    const auto pixels = (*shell)->read_pixels(width, height);
    if (std::filesystem::path parent = out.parent_path(); !parent.empty()) std::filesystem::create_directories(parent);
    if (stbi_write_png(out.c_str(), width, height, 4, pixels.data(), width * 4) == 0) {
        std::fprintf(stderr, "korvane_snapshot: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s (%dx%d)\n", out.c_str(), width, height);
    korvane::end_link_and_wait(*state);
    state.reset();
    if (own_work) {
        std::error_code ignored;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
        std::filesystem::remove_all(work, ignored);
    }
    return 0;
}
