#pragma once
// The link worker: the one thread that owns the open serial port while the panel is connected. It writes
// the queued commands, polls the radio on a fixed timetable, hands every decoded reply to the UI thread
// as a report and every complete line of the scope's stream through a bounded queue. It never touches
// the application record.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "comm/bounded_channel.hpp"
#include "comm/channel.hpp"
#include "comm/civ_codec.hpp"
#include "comm/command_queue.hpp"
#include "comm/redraw.hpp"
#include "comm/scope_protocol.hpp"
#include "comm/serial_port.hpp"

namespace korvane {

inline constexpr std::string_view cat_link_lost_text =
    "Liaison CAT perdue : l'émetteur ne répond plus (hors tension ou câble déconnecté)";
inline constexpr std::string_view serial_link_lost_prefix = "Liaison série perdue : ";

// The worker's timetable.
namespace link_timing {
using namespace std::chrono_literals;
inline constexpr auto command_pause = 20ms;   // after each command, so the radio can take it in; the
                                              // transmitter's commands do not wait for it
inline constexpr auto silence_limit = 2500ms; // no accepted frame for this long: the radio is gone
inline constexpr auto fast_poll = 40ms;       // S-meter, or one transmit meter
inline constexpr auto state_poll = 80ms;      // transmit state
inline constexpr auto slow_poll = 150ms;      // one item of the slow cycle
} // namespace link_timing

// How the worker waits for a radio that fell silent or was switched off: it keeps the port (and so keeps
// other programs off it) and reads the frequency now and then, never flooding the bus.
struct ProbeTiming {
    std::chrono::milliseconds interval{3000};        // one read while the radio is silent or off
    std::chrono::milliseconds waking_interval{1000}; // one read while a radio just woken starts up
    std::chrono::milliseconds settle{2000};          // after 18 00, what the radio still says is no answer
    std::chrono::milliseconds wake_limit{30000};     // a woken radio is read at the waking rate this long
};

struct LinkOptions {
    // Silence probes the radio instead of ending the link (RadioPresence Silent, later Answering).
    bool probe_when_silent = false;
    // Wakes the radio first (power_on_frame at this rate), then probes until it answers.
    std::optional<std::uint32_t> wake_baud_rate;
    ProbeTiming probe{};
};

// Scope lines waiting for the UI: about three seconds at the stream's fastest. Should the UI stall
// longer, the oldest lines go, never the newest.
inline constexpr std::size_t scope_line_queue_capacity = 64;
using ScopeLineSender = BoundedSender<ScopeLine>;
using ScopeLineReceiver = BoundedReceiver<ScopeLine>;

// Raised by the worker once it has written what was queued, closed the port and dropped its channel
// ends, so the program can wait (bounded) for the radio to be released before it exits.
class LinkDone {
  public:
    void mark();
    bool is_done() const;
    // True when the worker ended within the limit.
    bool wait_for(std::chrono::milliseconds limit) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool done_ = false;
};

// The thread body. Returns when the stop flag is seen (after writing the transmitter's commands and the
// panel's settings still queued; a client's settings are dropped, their requests having failed), when the
// radio has been silent too long, or when a read fails; the last two send a LinkLost report. Before it lets
// the port go it unkeys the transmitter, whatever it believed, ahead of anything queued, and says it again
// until the radio confirms (a few times at most); a key still queued is dropped. It then stops CW text queued
// or possibly still keyed (dropping the text still queued) and stops a scope stream it started. Each
// transmit-state answer carries the order (SetPtt::order) last written before its poll. Commands marked with
// tickets are reported (CommandsDone) once the radio has answered them or they were given up. Each scope line
// or report delivered asks the window for a redraw (Redraw::reports_waiting).
// With the options, silence (or 18 00 written) turns into probing the radio until it answers, which ends
// the worker with RadioPresence Answering once the port is closed, so the panel connects afresh; a
// waking link starts with the power-on frame and probes. While it probes a radio it may have keyed, each
// probe unkeys it again. A probing worker ends too on the stop flag and on a failed read (LinkLost).
void run_link(SerialPort port, CommandReceiver commands, Sender<RadioReport> reports, ScopeLineSender scope_lines,
              std::shared_ptr<Redraw> redraw, std::shared_ptr<std::atomic<bool>> stop_flag,
              std::shared_ptr<LinkDone> done, LinkOptions options = {});

} // namespace korvane
