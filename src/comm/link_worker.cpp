#include "comm/link_worker.hpp"

#include <algorithm>
#include <array>
#include <ctime>
#include <string>
#include <thread>
#include <utility>

#include "comm/awaited_answers.hpp"
#include "comm/power_frames.hpp"
#include "comm/scope_stream.hpp"

#include <poll.h>
#include <pthread.h>

namespace korvane {

void LinkDone::mark() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
}

bool LinkDone::is_done() const {
    std::lock_guard lock(mutex_);
    return done_;
}

bool LinkDone::wait_for(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return done_; });
}

namespace {

using Clock = std::chrono::steady_clock;

// Tags of the frames whose refusal the user must hear about: the scope's, text to key, and a value set on
// one of the operator's controls (kControlTag + its index).
constexpr std::uint8_t kNoTag = 0;
constexpr std::uint8_t kStreamOutputTag = 1;
constexpr std::uint8_t kSpanTag = 2;
constexpr std::uint8_t kCwTextTag = 3;
constexpr std::uint8_t kAskedReadTag = 4;     // a ReadControl: its answer is marked as asked
constexpr std::uint8_t kTransmitStateTag = 5; // a poll of the transmit state, marked with the last order written
constexpr std::uint8_t kUnkeyTag = 6;         // an unkey, marked with its own serial number
constexpr std::uint8_t kControlTag = 0x40;
static_assert(kControlTag + control_count <= 0xFF);

// On every way out the unkey is said again until the radio confirms it, a bounded number of times.
constexpr int kUnkeyAttempts = 3;
constexpr auto kUnkeyConfirmWait = std::chrono::milliseconds(50);

class LinkWorker {
  public:
    LinkWorker(SerialPort port, CommandReceiver commands, Sender<RadioReport> reports, ScopeLineSender scope_lines,
               std::shared_ptr<Redraw> redraw, std::shared_ptr<std::atomic<bool>> stop_flag, LinkOptions options)
        : port_(std::move(port)), commands_(std::move(commands)), reports_(std::move(reports)),
          scope_lines_(std::move(scope_lines)), redraw_(std::move(redraw)), stop_flag_(std::move(stop_flag)),
          options_(options) {}

    void run() {
        const auto start = Clock::now();
        last_fast_poll_ = last_state_poll_ = last_slow_poll_ = last_heard_ = pause_until_ = start;
        const int wake_fd = commands_.wake_fd();
        if (options_.wake_baud_rate) {
            (void)port_.write_all(power_on_frame(*options_.wake_baud_rate));
            probe_until_answered(wake_fd, Clock::duration::zero(), options_.probe.wake_limit);
            return;
        }
        for (;;) {
            if (stop_flag_ && stop_flag_->load()) {
                finish_on_stop();
                return;
            }
            // The transmitter's commands go out at once, even within another command's pause; the settings
            // one at a time, each after the pause of the command before it. Queries wait until no setting
            // is left, so the user's actions always go out ahead of polling.
            write_transmit_commands();
            auto now = Clock::now();
            if (now >= pause_until_) {
                if (auto setting = commands_.take_setting()) {
                    write_command(*setting);
                    now = Clock::now();
                }
            }
            report_done(commands_.take_dropped(), report::CommandOutcome::Dropped);
            awaited_.expire(now);
            report_done(awaited_.take_lost(), report::CommandOutcome::Lost);
            if (switched_off_) {
                // What the radio says while it shuts down is no sign it is back.
                deliver(report::RadioPresence{report::Presence::Silent});
                probe_until_answered(wake_fd, options_.probe.settle, Clock::duration::zero());
                return;
            }
            if (now - last_heard_ >= link_timing::silence_limit) {
                leave_radio_quiet();
                if (options_.probe_when_silent) {
                    deliver(report::RadioPresence{report::Presence::Silent});
                    probe_until_answered(wake_fd, Clock::duration::zero(), Clock::duration::zero());
                    return;
                }
                deliver(report::LinkLost{std::string(cat_link_lost_text)});
                return;
            }
            const bool settings_waiting = commands_.has_settings();
            if (!settings_waiting && now >= pause_until_) send_queries(now);
            if (!wait_for_work(wake_fd, next_due(now, settings_waiting))) continue;
            const auto read = port_.read_some(chunk_, std::chrono::milliseconds(0));
            if (!read) {
                leave_radio_quiet(); // a port that cannot be read may still take a last word
                deliver(report::LinkLost{std::string(serial_link_lost_prefix) + read.error()});
                return;
            }
            receive_buffer_.insert(receive_buffer_.end(), chunk_.begin(),
                                   chunk_.begin() + static_cast<std::ptrdiff_t>(*read));
            while (auto frame = next_frame(receive_buffer_)) {
                const auto at = Clock::now();
                // The stream is dispatched before anything else: it is never a reply, and it shows the
                // radio is there as well as any reply does.
                if (is_scope_data(*frame)) {
                    last_heard_ = at;
                    if (auto line = scope_.take(*frame)) deliver_line(std::move(*line));
                    continue;
                }
                auto decoded = decode_reply(*frame, memory_);
                std::optional<AwaitedAnswers::Answer> answer;
                if (decoded.accepted) {
                    last_heard_ = at;
                    answer = awaited_.answered(*frame, at);
                }
                // A read's value reaches the UI before the news that the read is done; a value the panel
                // asked for passes the hold-off of a control just set.
                if (decoded.report) {
                    if (auto *tx = std::get_if<report::Transmitting>(&*decoded.report))
                        note_transmit_state(*tx, answer);
                    auto *value = std::get_if<report::ControlValue>(&*decoded.report);
                    if (value != nullptr && answer && answer->tag == kAskedReadTag) value->asked = true;
                    deliver(std::move(*decoded.report));
                }
                if (decoded.accepted) note_answer(std::move(answer));
            }
        }
    }

  private:
    // The radio is silent or off: one frequency read every probe interval (the waking one for `waking_for`),
    // nothing else, until an accepted frame comes (after `settle`), the stop flag is set or the port fails.
    // Commands queued meanwhile are dropped: the panel sends its whole state again when it connects afresh.
    void probe_until_answered(int wake_fd, Clock::duration settle, Clock::duration waking_for) {
        const auto entered = Clock::now();
        const auto heard_from = entered + settle;
        const auto interval = [&](Clock::time_point now) -> Clock::duration {
            return now - entered < waking_for ? options_.probe.waking_interval : options_.probe.interval;
        };
        auto next_probe = entered + interval(entered);
        for (;;) {
            if (stop_flag_ && stop_flag_->load()) {
                // A radio that may still be keyed hears the unkey once more, should it be listening now.
                if (may_have_keyed_) (void)port_.write_all(encode_command(cmd::SetPtt{false, last_order_}, memory_));
                return;
            }
            while (commands_.try_receive()) {
            }
            (void)commands_.take_text();
            auto now = Clock::now();
            if (now >= next_probe) {
                // The panel may have keyed the radio before it fell silent: each probe unkeys it again, so
                // the first frame it hears when it comes back releases its transmitter.
                if (may_have_keyed_) (void)port_.write_all(encode_command(cmd::SetPtt{false, last_order_}, memory_));
                (void)port_.write_all(query_frames().slow_cycle[0]); // 03: the frequency
                next_probe = now + interval(now);
            }
            if (!wait_for_work(wake_fd, next_probe)) continue;
            const auto read = port_.read_some(chunk_, std::chrono::milliseconds(0));
            if (!read) {
                deliver(report::LinkLost{std::string(serial_link_lost_prefix) + read.error()});
                return;
            }
            receive_buffer_.insert(receive_buffer_.end(), chunk_.begin(),
                                   chunk_.begin() + static_cast<std::ptrdiff_t>(*read));
            bool answered = false;
            while (auto frame = next_frame(receive_buffer_)) {
                const bool radio_spoke = is_scope_data(*frame) || decode_reply(*frame, memory_).accepted;
                if (radio_spoke && Clock::now() >= heard_from) answered = true;
            }
            if (answered) {
                // The port is let go before the news, so the panel's new connection finds it free.
                port_.close();
                deliver(report::RadioPresence{report::Presence::Answering});
                return;
            }
        }
    }

    // The instant the next command, query or the silence test falls due.
    Clock::time_point next_due(Clock::time_point now, bool settings_waiting) const {
        Clock::time_point due = pause_until_;
        if (!settings_waiting) {
            auto poll = std::min(last_fast_poll_ + link_timing::fast_poll, last_state_poll_ + link_timing::state_poll);
            if (!memory_.tx_active) poll = std::min(poll, last_slow_poll_ + link_timing::slow_poll);
            due = std::max(due, poll);
        }
        due = std::min(due, last_heard_ + link_timing::silence_limit);
        return std::max(due, now);
    }

    // Sleeps in one poll() until the port has something, a command (or a stop) arrives, or `due`.
    // True when the port has something to read.
    bool wait_for_work(int wake_fd, Clock::time_point due) {
        auto left = due - Clock::now();
        // Without a wake-up descriptor, commands are still picked up every few milliseconds.
        if (wake_fd < 0) left = std::min<Clock::duration>(left, SerialPort::read_timeout);
        if (left < Clock::duration::zero()) left = Clock::duration::zero();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec timeout{static_cast<time_t>(seconds.count()),
                               static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
        std::array<pollfd, 2> waiting{pollfd{port_.native_handle(), POLLIN, 0}, pollfd{wake_fd, POLLIN, 0}};
        const int ready = ::ppoll(waiting.data(), waiting.size(), &timeout, nullptr);
        if (ready <= 0) return false; // time-out, or a signal: the loop looks again
        if (waiting[1].revents != 0) commands_.clear_wake();
        return waiting[0].revents != 0;
    }

    void write_transmit_commands() {
        while (auto command = commands_.take_transmit())
            write_command(*command);
    }

    void write_command(const QueuedCommand &queued) {
        const RadioCommand &command = queued.command;
        const auto frame = encode_command(command, memory_);
        const auto *ptt = std::get_if<cmd::SetPtt>(&command);
        if (ptt != nullptr) {
            // Polls written from now on answer after this order. A key that may not have left still may
            // have keyed: only a confirmed unkey clears the doubt.
            last_order_ = ptt->order;
            last_ptt_keys_ = ptt->transmit;
            if (ptt->transmit) may_have_keyed_ = true;
        }
        // A lost frame is not retried, and not awaited: no answer will come for it. A dead port shows up on
        // reading.
        if (port_.write_all(frame)) {
            const std::uint64_t mark = ptt != nullptr && !ptt->transmit ? ++unkey_serial_ : 0;
            awaited_.sent(frame, expectation_of(command), tag_of(command), Clock::now(), queued.tickets, mark);
        } else {
            report_done(queued.tickets, report::CommandOutcome::NotWritten);
        }
        pause_until_ = Clock::now() + link_timing::command_pause;
        if (const auto *output = std::get_if<cmd::SetScopeOutput>(&command)) stream_requested_ = output->on;
        if (std::holds_alternative<cmd::SendCw>(command)) cw_may_be_keyed_ = true;
        if (std::holds_alternative<cmd::StopCw>(command)) cw_may_be_keyed_ = false;
        if (std::holds_alternative<cmd::PowerOff>(command)) switched_off_ = true;
    }

    // The stop path writes one command after another, each followed by its pause.
    void write_and_pause(const QueuedCommand &queued) {
        write_command(queued);
        std::this_thread::sleep_for(link_timing::command_pause);
    }

    // The link ends at the user's word. The program may end soon after (its exit waits a second at most),
    // so the transmitter is released first, whatever was believed, ahead of anything queued (a key still
    // queued is dropped: nobody may key the radio on the way out); then the stream stops and CW text is
    // dropped and stopped; then the panel's settings still queued go out in order (a client's are dropped:
    // its request has failed), and the stream is stopped again should a setting have restarted it.
    void finish_on_stop() {
        unkey_until_confirmed();
        write_transmit_lane_on_the_way_out();
        stop_stream();
        stop_cw();
        while (auto setting = commands_.take_setting())
            if (setting->tickets.empty()) write_and_pause(*setting);
        write_transmit_lane_on_the_way_out(); // a setting never queues one; a late sender might
        stop_stream();
    }

    // What waits in the transmit lane when the link ends: stops of CW go out; keys are dropped and unkeys
    // are done already.
    void write_transmit_lane_on_the_way_out() {
        while (auto command = commands_.take_transmit()) {
            if (std::holds_alternative<cmd::SetPtt>(command->command))
                report_done(std::move(command->tickets), report::CommandOutcome::Dropped);
            else
                write_and_pause(*command);
        }
    }

    // The link is lost while the radio may still be keyed, keying CW or streaming: a radio that is gone
    // costs a few failed writes at most.
    void leave_radio_quiet() {
        unkey_until_confirmed();
        stop_cw();
        stop_stream();
    }

    // Unkeys, whatever was believed, and says it again until the radio answers FB or the attempts are
    // spent; a port that refuses the write ends the attempts.
    void unkey_until_confirmed() {
        for (int attempt = 0; attempt < kUnkeyAttempts; ++attempt) {
            const auto frame = encode_command(cmd::SetPtt{false, last_order_}, memory_);
            if (!port_.write_all(frame)) return;
            const auto at = Clock::now();
            const std::uint64_t serial = ++unkey_serial_;
            awaited_.sent(frame, AwaitedAnswers::Expect::Acknowledgement, kUnkeyTag, at, {}, serial);
            if (wait_for_unkey(serial, at + kUnkeyConfirmWait)) return;
        }
    }

    // Reads what the radio says until it confirms the unkey of that serial number or the deadline passes.
    bool wait_for_unkey(std::uint64_t serial, Clock::time_point deadline) {
        for (;;) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return false;
            pollfd waiting{port_.native_handle(), POLLIN, 0};
            const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
            if (::poll(&waiting, 1, ms) <= 0) continue;
            const auto read = port_.read_some(chunk_, std::chrono::milliseconds(0));
            if (!read) return false;
            receive_buffer_.insert(receive_buffer_.end(), chunk_.begin(),
                                   chunk_.begin() + static_cast<std::ptrdiff_t>(*read));
            bool confirmed = false;
            while (auto frame = next_frame(receive_buffer_)) {
                if (is_scope_data(*frame)) continue;
                const auto decoded = decode_reply(*frame, memory_);
                if (!decoded.accepted) continue;
                last_heard_ = Clock::now();
                auto answer = awaited_.answered(*frame, last_heard_);
                if (answer && answer->tag == kUnkeyTag && !answer->refused && answer->mark == serial) confirmed = true;
                note_answer(std::move(answer));
            }
            if (confirmed) return true;
        }
    }

    // A transmit-state answer gets the order its poll followed, and a fresh one saying the radio does not
    // transmit after an unkey confirms it.
    void note_transmit_state(report::Transmitting &tx, const std::optional<AwaitedAnswers::Answer> &answer) {
        if (!answer || answer->tag != kTransmitStateTag) return;
        tx.after_order = static_cast<std::uint32_t>(answer->mark);
        tx.polled_at = answer->sent_at;
        if (!tx.on && answer->mark == last_order_ && !last_ptt_keys_) may_have_keyed_ = false;
    }

    // A read the panel asks for is answered with data, not with FB: it must not take a setting's answer.
    static AwaitedAnswers::Expect expectation_of(const RadioCommand &command) {
        // The radio may answer FA for a memory channel or register it cannot read (an empty one, on some).
        if (std::holds_alternative<cmd::ReadChannel>(command) || std::holds_alternative<cmd::ReadBandRegister>(command))
            return AwaitedAnswers::Expect::DataOrRefusal;
        return std::holds_alternative<cmd::ReadControl>(command) ? AwaitedAnswers::Expect::Data
                                                                 : AwaitedAnswers::Expect::Acknowledgement;
    }

    static std::uint8_t tag_of(const RadioCommand &command) {
        if (const auto *output = std::get_if<cmd::SetScopeOutput>(&command))
            return output->on ? kStreamOutputTag : kNoTag;
        if (std::holds_alternative<cmd::SetScopeSpan>(command)) return kSpanTag;
        if (std::holds_alternative<cmd::SendCw>(command)) return kCwTextTag;
        if (std::holds_alternative<cmd::ReadControl>(command)) return kAskedReadTag;
        if (const auto *ptt = std::get_if<cmd::SetPtt>(&command)) return ptt->transmit ? kNoTag : kUnkeyTag;
        if (const auto *set = std::get_if<cmd::SetControl>(&command))
            return static_cast<std::uint8_t>(kControlTag + control_index(set->control));
        return kNoTag;
    }

    // Stops the scope's stream, so the radio is not left sending to a port nobody reads.
    void stop_stream() {
        if (!stream_requested_) return;
        write_and_pause(QueuedCommand{cmd::SetScopeOutput{false}, {}});
    }

    // Drops the CW text still queued and stops what the radio may be keying.
    void stop_cw() {
        const bool queued = !commands_.take_text().empty();
        if (queued || cw_may_be_keyed_) write_and_pause(QueuedCommand{cmd::StopCw{}, {}});
    }

    void note_answer(std::optional<AwaitedAnswers::Answer> answer) {
        report_done(awaited_.take_lost(), report::CommandOutcome::Lost);
        if (!answer) return;
        // The radio took the latest unkey, and nothing keyed it since.
        if (answer->tag == kUnkeyTag && !answer->refused && answer->mark == unkey_serial_ && !last_ptt_keys_)
            may_have_keyed_ = false;
        report_done(std::move(answer->tickets),
                    answer->refused ? report::CommandOutcome::Refused : report::CommandOutcome::Taken);
        if (!answer->refused) return;
        if (answer->tag == kStreamOutputTag) deliver(report::ScopeRefused{ScopeRefusal::StreamOutput});
        if (answer->tag == kSpanTag) deliver(report::ScopeRefused{ScopeRefusal::Span});
        if (answer->tag == kCwTextTag) deliver(report::CwRefused{});
        if (answer->tag >= kControlTag && answer->tag < kControlTag + control_count)
            deliver(report::ControlRefused{all_controls()[answer->tag - kControlTag]});
    }

    void report_done(std::vector<std::uint64_t> tickets, report::CommandOutcome outcome) {
        if (!tickets.empty()) deliver(report::CommandsDone{std::move(tickets), outcome});
    }

    void write_query(const Bytes &frame, Clock::time_point now) {
        if (port_.write_all(frame)) awaited_.sent(frame, AwaitedAnswers::Expect::Data, kNoTag, now);
    }

    // Its answer is known to follow the last order written.
    void write_transmit_state_query(Clock::time_point now) {
        const Bytes &frame = query_frames().transmit_state;
        if (port_.write_all(frame))
            awaited_.sent(frame, AwaitedAnswers::Expect::Data, kTransmitStateTag, now, {}, last_order_);
    }

    void send_queries(Clock::time_point now) {
        const auto &queries = query_frames();
        if (memory_.tx_active) {
            if (now - last_fast_poll_ >= link_timing::fast_poll) {
                write_query(queries.tx_meters[tx_meter_index_], now);
                tx_meter_index_ = (tx_meter_index_ + 1) % queries.tx_meters.size();
                last_fast_poll_ = now;
            }
            if (now - last_state_poll_ >= link_timing::state_poll) {
                write_transmit_state_query(now);
                last_state_poll_ = now;
            }
            return;
        }
        if (now - last_fast_poll_ >= link_timing::fast_poll) {
            write_query(queries.s_meter, now);
            last_fast_poll_ = now;
        }
        if (now - last_state_poll_ >= link_timing::state_poll) {
            write_transmit_state_query(now);
            last_state_poll_ = now;
        }
        if (now - last_slow_poll_ >= link_timing::slow_poll) {
            write_query(queries.slow_cycle[slow_index_], now);
            slow_index_ = (slow_index_ + 1) % queries.slow_cycle.size();
            last_slow_poll_ = now;
        }
    }

    void deliver(RadioReport report) {
        // A dropped receiving end discards the report; the worker carries on regardless.
        if (reports_.send(std::move(report)) && redraw_) redraw_->reports_waiting();
    }

    void deliver_line(ScopeLine line) {
        if (scope_lines_.send(std::move(line)) && redraw_) redraw_->reports_waiting();
    }

    SerialPort port_;
    CommandReceiver commands_;
    Sender<RadioReport> reports_;
    ScopeLineSender scope_lines_;
    std::shared_ptr<Redraw> redraw_;
    std::shared_ptr<std::atomic<bool>> stop_flag_;
    LinkOptions options_;

    std::array<std::uint8_t, 1024> chunk_{};
    Bytes receive_buffer_;
    LinkMemory memory_;
    Clock::time_point last_fast_poll_;
    Clock::time_point last_state_poll_;
    Clock::time_point last_slow_poll_;
    Clock::time_point last_heard_;
    // The last command's pause ends here; no setting or query goes out before.
    Clock::time_point pause_until_;
    std::size_t tx_meter_index_ = 0;
    std::size_t slow_index_ = 0;
    // The order of the last key or unkey written, and whether it keyed.
    std::uint32_t last_order_ = 0;
    bool last_ptt_keys_ = false;
    // A key was written and no unkey confirmed since (FB, or a fresh answer saying the radio listens).
    bool may_have_keyed_ = false;
    // Numbers the unkeys written, so the confirmation of the latest is known.
    std::uint64_t unkey_serial_ = 0;
    // CW text was written and no stop since: the radio may still be keying it.
    bool cw_may_be_keyed_ = false;
    ScopeAssembler scope_;
    AwaitedAnswers awaited_;
    // Our last word on the scope's stream was to start it.
    bool stream_requested_ = false;
    // 18 00 was written: the radio is switching off.
    bool switched_off_ = false;
};

} // namespace

void run_link(SerialPort port, CommandReceiver commands, Sender<RadioReport> reports, ScopeLineSender scope_lines,
              std::shared_ptr<Redraw> redraw, std::shared_ptr<std::atomic<bool>> stop_flag,
              std::shared_ptr<LinkDone> done, LinkOptions options) {
    // Named so it can be told apart in a debugger or in /proc.
    (void)pthread_setname_np(pthread_self(), "korvane-link");
    {
        LinkWorker worker(std::move(port), std::move(commands), std::move(reports), std::move(scope_lines),
                          std::move(redraw), std::move(stop_flag), options);
        worker.run();
    } // the port is closed and the channel ends are dropped here
    if (done) done->mark();
}

} // namespace korvane
