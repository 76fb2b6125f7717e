#pragma once
// A virtual IC-7300 on a pseudo-terminal: it keeps the radio's settings, answers the controller's CI-V
// frames as the radio does, moves its meters, streams its spectrum scope, puts everything on the line no
// faster than 115 200 baud carries it, and can misbehave on request (silence, junk, split writes, a
// vanishing port, a broken stream). Lets the panel be tried without a radio and lets tests drive the real
// link.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <tl/expected.hpp>

#include "comm/civ_codec.hpp"
#include "virtual_radio/pseudo_terminal.hpp"
#include "virtual_radio/radio_power.hpp"
#include "virtual_radio/scope_model.hpp"

namespace korvane::tools {

struct VfoState {
    std::uint64_t frequency = 14'074'000;
    std::uint8_t mode = 0x01; // USB
    std::uint8_t filter = 1;
    bool data = false;
    bool operator==(const VfoState &) const = default;
};

struct RadioState {
    std::array<VfoState, 2> vfo{};
    bool vfo_b = false;
    bool split = false;
    // Levels of command 14, by sub-command: AF 01, RF 02, squelch 03, NR 06, PBT inside 07 and outside 08,
    // CW pitch 09, power 0A, microphone 0B, CW key speed 0C (85: 20 WPM), notch position 0D, compressor 0E,
    // break-in delay 0F, NB 12, monitor 15, VOX gain 16, anti-VOX 17.
    std::map<std::uint8_t, std::uint8_t> levels{{0x01, 128}, {0x02, 255}, {0x03, 0},   {0x06, 128}, {0x07, 128},
                                                {0x08, 128}, {0x09, 128}, {0x0A, 255}, {0x0B, 128}, {0x0C, 85},
                                                {0x0D, 128}, {0x0E, 128}, {0x0F, 128}, {0x12, 128}, {0x15, 128},
                                                {0x16, 128}, {0x17, 128}};
    std::uint8_t usb_rx_level = 128;
    std::uint8_t usb_tx_level = 128;
    std::uint8_t preamp = 0;
    std::uint8_t agc = 2;
    // The operator's switches of command 16, by sub-command: auto notch 41, compressor 44, monitor 45, VOX 46,
    // break-in 47 (0..2), manual notch 48, filter shape 56, notch width 57 (0..2), SSB TX bandwidth 58 (0..2),
    // IP+ 65.
    std::map<std::uint8_t, std::uint8_t> functions{{0x41, 0}, {0x44, 0}, {0x45, 0}, {0x46, 0}, {0x47, 0},
                                                   {0x48, 0}, {0x56, 0}, {0x57, 0}, {0x58, 1}, {0x65, 0}};
    // The width index (1A 03) of FIL1..FIL3 in SSB, CW and AM, as it leaves the factory; FM's are fixed.
    std::array<std::array<std::uint8_t, 3>, 3> width_index{{{34, 28, 22}, {16, 9, 4}, {44, 29, 14}}};
    std::array<std::uint8_t, 3> agc_time{3, 8, 13}; // 1A 04 of FAST, MID and SLOW
    std::uint8_t nb_depth = 7;                      // 1A 05 01 89: 0..9
    std::uint8_t nb_width = 127;                    // 1A 05 01 90: 0..255
    std::uint8_t vox_delay = 2;                     // 1A 05 01 91: 0..20 tenths of a second
    std::int16_t rit_offset = 0;                    // 21 00, Hz
    bool rit = false;                               // 21 01
    bool delta_tx = false;                          // 21 02
    bool attenuator = false;
    bool tuner = false;
    bool noise_blanker = false;
    bool noise_reduction = false;
    bool transmitting = false;
    bool tx_inhibit = false; // refuses to key (FA), as out of a band it may transmit on
    ScopeRadioState scope;
    // CW keyed from text (17), in order, and how many times it was told to stop (17 FF).
    std::string keyed_text;
    int cw_stops = 0;
    // The memory channels by the panel's numbers (1..99 M01..M99, 100 P1, 101 P2; slot 0 unused), nothing
    // where empty, and the band stacking registers by band code (1 160 m .. 10 6 m, 11 GENE), three each.
    std::array<std::optional<ChannelRecord>, channel_count + 1> channels{};
    std::array<std::array<RadioSetting, band_register_count>, 12> band_registers = default_band_registers();
    static std::array<std::array<RadioSetting, band_register_count>, 12> default_band_registers();

    // The width of the filter in use, in Hz.
    unsigned filter_width() const;
    // What the receiver lets through around the tuned frequency: the filter's width moved by the twin PBT,
    // and the manual notch when it is on.
    struct Receiver {
        std::int64_t low_hz = 0;
        std::int64_t high_hz = 0;
        std::optional<std::int64_t> notch_hz;
        unsigned notch_half_width = 0;
    };
    Receiver receiver() const;

    VfoState &active() { return vfo[vfo_b ? 1 : 0]; }
    // The VFO it transmits on: the other one while split is on.
    const VfoState &transmitting_vfo() const { return vfo[(vfo_b != split) ? 1 : 0]; }
    const VfoState &active() const { return vfo[vfo_b ? 1 : 0]; }
};

// The radio's behaviour on the bus, without any I/O.
class RadioModel {
  public:
    explicit RadioModel(std::uint32_t seed = 7300) : random_(seed) {}

    // The replies to one frame taken off the bus (none for frames not addressed to the radio).
    std::vector<Bytes> handle(std::span<const std::uint8_t> frame, double seconds);
    // Moves the frequency as a slow drift would; true when the whole-hertz frequency changed.
    bool drift(double hz_per_second, double elapsed_seconds);
    // The radio's unsolicited frequency announcement (command 00, to every controller).
    Bytes frequency_announcement() const;
    // A meter reading as the radio would give it at that moment.
    std::uint8_t meter(std::uint8_t sub, double seconds);

    RadioState state;
    bool steady_meters = false;             // every reading the same, as on a dead band
    bool linked_usb_port = false;           // "CI-V USB Port" linked to [REMOTE]: the scope's data output is refused
    bool capitalises_channel_names = false; // stores channel names in capitals (a write then reads back otherwise)

  private:
    std::optional<Bytes> answer(std::uint8_t command, std::span<const std::uint8_t> payload, double seconds);
    std::optional<Bytes> answer_channel(std::span<const std::uint8_t> payload);
    std::optional<Bytes> answer_band_register(std::span<const std::uint8_t> payload);
    std::mt19937 random_;
    double drift_remainder_ = 0.0;
};

struct VirtualRadioOptions {
    bool echo = false;                                   // echo the controller's frames, as a shared CI-V bus does
    bool transceive = false;                             // announce frequency changes unsolicited
    double drift_hz_per_s = 0.0;                         // slow frequency drift, as if the dial were moved
    bool junk = false;                                   // junk bytes between frames
    bool split_writes = false;                           // frames cut across several writes
    bool ack_only = false;                               // answers FB to everything and nothing else
    std::optional<double> silent_after_s = std::nullopt; // stops answering after this many seconds
    std::optional<double> close_after_s = std::nullopt;  // closes the port after this many seconds
    bool verbose = false;                                // traces the bus on the standard error stream
    bool steady_meters = false;                          // meters that never move, as on a dead band
    std::uint32_t seed = 7300;
    // What the line carries from the radio: 11 520 bytes/s at 115 200 baud (8N1), replies and stream
    // alike; 0 writes as fast as the pseudo-terminal takes it.
    std::uint32_t bytes_per_second = 11'520;
    // The scope's stream.
    double scope_rate = 15.0;      // sweeps a second at speed fast (mid: half, slow: a quarter); the line caps it
    bool linked_usb_port = false;  // refuses 27 11 01, as the radio does when its USB port is linked to [REMOTE]
    int scope_start_division = 1;  // the first sweep after the stream starts begins at this division (2..11)
    int scope_drop_every = 0;      // every Nth sweep loses division 4
    int scope_repeat_every = 0;    // every Nth sweep sends division 6 twice
    int scope_swap_every = 0;      // every Nth sweep sends division 8 before division 7
    bool scope_interleave = false; // a transceive frame and an echoed query between divisions 5 and 6 of each sweep
    std::vector<KnownSignal> extra_signals{}; // placed besides the known ones (AM broadcasters on request)
    // A link to the port, re-pointed at the new pseudo-terminal when the radio is plugged in again, as
    // /dev/serial/by-id names are; port_path() is then this path.
    std::string link_path{};
    double start_up_s = 2.0; // from a wake-up (or switching on by hand) to the first answer
    bool starts_off = false; // switched off, its USB port up
    // How long it takes to answer a request on its memory channels or band registers (1A 00, 1A 01).
    std::chrono::microseconds memory_turnaround{5000};
    bool capitalise_channel_names = false; // see RadioModel::capitalises_channel_names
};

struct ReceivedFrame {
    std::chrono::steady_clock::time_point at; // when its last byte was read
    Bytes bytes;
};

class VirtualRadio {
  public:
    static tl::expected<std::unique_ptr<VirtualRadio>, std::string> create(VirtualRadioOptions options = {});
    ~VirtualRadio();
    VirtualRadio(const VirtualRadio &) = delete;
    VirtualRadio &operator=(const VirtualRadio &) = delete;

    // The path a serial program opens to reach the radio.
    const std::string &port_path() const { return port_path_; }

    // Serves the bus until the flag is set or the port is closed on purpose.
    void run(const std::atomic<bool> &stop);
    // The same on a thread of its own, stopped and joined by stop() or the destructor.
    void start();
    void stop();

    RadioState state() const;
    void set_state(const RadioState &state);
    void set_steady_meters(bool steady);
    std::vector<ReceivedFrame> received() const;
    // The frames received from the given position on (cheaper than the whole log for long runs).
    std::vector<ReceivedFrame> received_since(std::size_t first) const;
    // When the radio last put a frame of its own on the bus, echoes aside; nothing if it never did.
    std::optional<std::chrono::steady_clock::time_point> last_spoke() const;
    bool port_closed() const { return port_closed_.load(); }
    // The power button on the front panel: off, the radio answers nothing and keeps its port; on, it
    // answers again after its start-up time.
    void switch_off();
    void switch_on();
    bool answering() const;
    // Wake-ups taken (18 01 behind a long enough preamble) and refused (too short a preamble).
    int power_ons() const;
    int refused_power_ons() const;
    // The USB cable: pulled, the port is closed (whoever has it open sees it hang up) and the link
    // removed; plugged again, a new pseudo-terminal takes the link. Carried out by the radio's thread;
    // plugged() tells when it has.
    void unplug() { plug_request_.store(kUnplug); }
    void replug() { plug_request_.store(kReplug); }
    bool plugged() const { return plugged_.load(); }
    // Full-scale sweeps (every point at the top of the range) from the next sweep on, while on: a mark a
    // probe can watch for on the panel's screen. Switching on forgets when the last one went out.
    void set_scope_flood(bool on);
    // When the last frame of the first full-scale sweep since then went out on the line.
    std::optional<std::chrono::steady_clock::time_point> flood_written() const;
    // What the radio has put on the line: whole sweeps begun, and every byte (stream, replies, echoes).
    std::uint64_t sweeps_sent() const { return sweeps_sent_.load(); }
    std::uint64_t bytes_sent() const { return bytes_sent_.load(); }

  private:
    using Clock = std::chrono::steady_clock;
    struct Outgoing {
        Bytes frame;
        bool echo = false;
        Clock::time_point ready_at{}; // not on the line before (the radio's turnaround)
    };
    VirtualRadio(PseudoTerminal pty, VirtualRadioOptions options);
    void serve_frame(const Bytes &frame, double seconds);
    // Queues a frame for the line; replies go ahead of the stream's next frame, never inside one.
    void put_on_bus(const Bytes &frame, bool echo = false, Clock::time_point ready_at = {});
    // Writes what may go now without exceeding the line's rate; the stream when nothing else waits.
    void pump(Clock::time_point now, double seconds, bool silent);
    std::optional<Bytes> next_stream_frame(Clock::time_point now, double seconds);
    std::vector<Bytes> next_sweep(double seconds);
    // How long the loop may wait for the controller before it has something to write.
    Clock::duration until_next_write(Clock::time_point now) const;
    void send_now(const Outgoing &out);
    void write_raw(std::span<const std::uint8_t> bytes);
    void carry_out_plug_request();
    void point_link();
    std::uint32_t line_baud() const;
    static constexpr int kUnplug = 1;
    static constexpr int kReplug = 2;

    PseudoTerminal pty_;
    std::string port_path_;
    VirtualRadioOptions options_;
    std::chrono::steady_clock::time_point started_;
    mutable std::mutex mutex_; // guards model_, received_, last_spoke_
    RadioModel model_;
    std::vector<ReceivedFrame> received_;
    std::optional<std::chrono::steady_clock::time_point> last_spoke_;
    std::mt19937 junk_random_;
    std::mt19937 scope_random_;
    // The radio thread's own: what waits for the line, and where the stream stands.
    std::deque<Outgoing> outbox_;
    Clock::time_point line_free_at_{};
    std::vector<Bytes> sweep_;
    std::size_t sweep_next_ = 0;
    bool streaming_ = false;
    Clock::time_point next_sweep_at_{};
    std::optional<std::array<std::uint8_t, scope_points>> held_points_;
    bool sweep_flooded_ = false; // the sweep on its way is a full-scale one
    std::atomic<bool> flood_{false};
    std::optional<Clock::time_point> flood_written_; // guarded by mutex_
    std::optional<SweepEdges> held_edges_;
    std::atomic<std::uint64_t> sweeps_sent_{0};
    std::atomic<std::uint64_t> bytes_sent_{0};
    std::atomic<bool> port_closed_{false};
    RadioPower power_; // guarded by mutex_
    std::atomic<int> plug_request_{0};
    std::atomic<bool> plugged_{true};
    std::atomic<bool> stop_thread_{false};
    std::thread thread_;
};

} // namespace korvane::tools
