#include "comm/link_worker.hpp"

#include <algorithm>
#include <array>
#include <ctime>
#include <string>
#include <thread>
#include <utility>

#include "comm/awaited_answers.hpp"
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
constexpr std::uint8_t kAskedReadTag = 4; // a ReadControl: its answer is marked as asked
constexpr std::uint8_t kControlTag = 0x40;
static_assert(kControlTag + control_count <= 0xFF);

class LinkWorker {
  public:
    LinkWorker(SerialPort port, Receiver<RadioCommand> commands, Sender<RadioReport> reports,
               ScopeLineSender scope_lines, std::shared_ptr<Redraw> redraw,
               std::shared_ptr<std::atomic<bool>> stop_flag)
        : port_(std::move(port)), commands_(std::move(commands)), reports_(std::move(reports)),
          scope_lines_(std::move(scope_lines)), redraw_(std::move(redraw)), stop_flag_(std::move(stop_flag)) {}

    void run() {
        const auto start = Clock::now();
        last_fast_poll_ = last_state_poll_ = last_slow_poll_ = last_heard_ = start;
        const int wake_fd = commands_.wake_fd();
        for (;;) {
            if (stop_flag_ && stop_flag_->load()) {
                // The program may end soon after a stop (its exit waits a second at most), so the stream
                // stops first; then what was queued goes out in order, the transmitter is released, and the
                // stream stopped again should the queue have restarted it.
                stopping_ = true;
                stop_stream();
                write_queued_commands();
                release_transmitter();
                stop_stream();
                return;
            }
            // Nothing is read while commands go out, so that time cannot count as the radio's silence:
            // a long slider drag would otherwise end a healthy link.
            const auto writing = write_queued_commands();
            last_heard_ += writing;
            awaited_.postpone(writing);
            if (stop_flag_ && stop_flag_->load()) continue; // raised during the commands: no more queries
            const auto now = Clock::now();
            if (now - last_heard_ >= link_timing::silence_limit) {
                release_transmitter();
                stop_stream();
                deliver(report::LinkLost{std::string(cat_link_lost_text)});
                return;
            }
            send_queries(now);
            if (!wait_for_work(wake_fd, next_due(now))) continue;
            const auto read = port_.read_some(chunk_, std::chrono::milliseconds(0));
            if (!read) {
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
                if (decoded.accepted) {
                    last_heard_ = at;
                    const auto answer = note_answer(*frame, at);
                    auto *value = decoded.report ? std::get_if<report::ControlValue>(&*decoded.report) : nullptr;
                    if (value != nullptr && answer && answer->tag == kAskedReadTag) value->asked = true;
                }
                if (decoded.report) {
                    if (const auto *tx = std::get_if<report::Transmitting>(&*decoded.report)) may_transmit_ = tx->on;
                    deliver(std::move(*decoded.report));
                }
            }
        }
    }

  private:
    // The instant the next query or the silence test falls due.
    Clock::time_point next_due(Clock::time_point now) const {
        auto due = std::min(last_fast_poll_ + link_timing::fast_poll, last_state_poll_ + link_timing::state_poll);
        if (!memory_.tx_active) due = std::min(due, last_slow_poll_ + link_timing::slow_poll);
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

    // Writes every queued command, each followed by the pause; returns the time this took. While the radio
    // may be keyed, a transmit release jumps the queue (a slider drag must not hold the transmitter on),
    // and a key press queued before it is dropped: the operator already let go. Otherwise the order stays.
    Clock::duration write_queued_commands() {
        const auto begin = Clock::now();
        bool wrote = false;
        const auto urgent = [this](const RadioCommand &command) {
            return may_transmit_ && is_transmit_release(command);
        };
        while (auto command = commands_.try_receive_preferring(urgent, is_transmit_press)) {
            write_command(*command);
            std::this_thread::sleep_for(link_timing::command_pause);
            wrote = true;
            if (!stopping_ && stop_flag_ && stop_flag_->load()) break; // the stop path stops the stream first
        }
        return wrote ? Clock::now() - begin : Clock::duration::zero();
    }

    void write_command(const RadioCommand &command) {
        const auto frame = encode_command(command, memory_);
        (void)port_.write_all(frame); // a lost frame is not retried; a dead port shows up on reading
        awaited_.sent(frame, expectation_of(command), tag_of(command), Clock::now());
        if (const auto *ptt = std::get_if<cmd::SetPtt>(&command)) may_transmit_ = ptt->transmit;
        if (const auto *output = std::get_if<cmd::SetScopeOutput>(&command)) stream_requested_ = output->on;
    }

    // A read the panel asks for is answered with data, not with FB: it must not take a setting's answer.
    static AwaitedAnswers::Expect expectation_of(const RadioCommand &command) {
        return std::holds_alternative<cmd::ReadControl>(command) ? AwaitedAnswers::Expect::Data
                                                                 : AwaitedAnswers::Expect::Acknowledgement;
    }

    static std::uint8_t tag_of(const RadioCommand &command) {
        if (const auto *output = std::get_if<cmd::SetScopeOutput>(&command))
            return output->on ? kStreamOutputTag : kNoTag;
        if (std::holds_alternative<cmd::SetScopeSpan>(command)) return kSpanTag;
        if (std::holds_alternative<cmd::SendCw>(command)) return kCwTextTag;
        if (std::holds_alternative<cmd::ReadControl>(command)) return kAskedReadTag;
        if (const auto *set = std::get_if<cmd::SetControl>(&command))
            return static_cast<std::uint8_t>(kControlTag + control_index(set->control));
        return kNoTag;
    }

    // The link ends while the radio may still stream the scope: stop it, so the radio is not left
    // sending to a port nobody reads.
    void stop_stream() {
        if (!stream_requested_) return;
        write_command(cmd::SetScopeOutput{false});
        std::this_thread::sleep_for(link_timing::command_pause);
    }

    std::optional<AwaitedAnswers::Answer> note_answer(const Bytes &frame, Clock::time_point at) {
        const auto answer = awaited_.answered(frame, at);
        if (!answer || !answer->refused) return answer;
        if (answer->tag == kStreamOutputTag) deliver(report::ScopeRefused{ScopeRefusal::StreamOutput});
        if (answer->tag == kSpanTag) deliver(report::ScopeRefused{ScopeRefusal::Span});
        if (answer->tag == kCwTextTag) deliver(report::CwRefused{});
        if (answer->tag >= kControlTag && answer->tag < kControlTag + control_count)
            deliver(report::ControlRefused{all_controls()[answer->tag - kControlTag]});
        return answer;
    }

    void write_query(const Bytes &frame, Clock::time_point now) {
        (void)port_.write_all(frame);
        awaited_.sent(frame, AwaitedAnswers::Expect::Data, kNoTag, now);
    }

    // The link ends while the radio may still be keyed: unkey it first. A radio that is gone costs a
    // failed write at most.
    void release_transmitter() {
        if (!may_transmit_) return;
        write_command(cmd::SetPtt{false});
        std::this_thread::sleep_for(link_timing::command_pause);
    }

    static bool is_transmit_release(const RadioCommand &command) {
        const auto *ptt = std::get_if<cmd::SetPtt>(&command);
        return ptt != nullptr && !ptt->transmit;
    }
    static bool is_transmit_press(const RadioCommand &command) {
        const auto *ptt = std::get_if<cmd::SetPtt>(&command);
        return ptt != nullptr && ptt->transmit;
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
                write_query(queries.transmit_state, now);
                last_state_poll_ = now;
            }
            return;
        }
        if (now - last_fast_poll_ >= link_timing::fast_poll) {
            write_query(queries.s_meter, now);
            last_fast_poll_ = now;
        }
        if (now - last_state_poll_ >= link_timing::state_poll) {
            write_query(queries.transmit_state, now);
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
    Receiver<RadioCommand> commands_;
    Sender<RadioReport> reports_;
    ScopeLineSender scope_lines_;
    std::shared_ptr<Redraw> redraw_;
    std::shared_ptr<std::atomic<bool>> stop_flag_;

    std::array<std::uint8_t, 1024> chunk_{};
    Bytes receive_buffer_;
    LinkMemory memory_;
    Clock::time_point last_fast_poll_;
    Clock::time_point last_state_poll_;
    Clock::time_point last_slow_poll_;
    Clock::time_point last_heard_;
    std::size_t tx_meter_index_ = 0;
    std::size_t slow_index_ = 0;
    // Keyed by our last command or said to transmit by the radio's last answer.
    bool may_transmit_ = false;
    ScopeAssembler scope_;
    AwaitedAnswers awaited_;
    // Our last word on the scope's stream was to start it.
    bool stream_requested_ = false;
    bool stopping_ = false;
};

} // namespace

void run_link(SerialPort port, Receiver<RadioCommand> commands, Sender<RadioReport> reports,
              ScopeLineSender scope_lines, std::shared_ptr<Redraw> redraw, std::shared_ptr<std::atomic<bool>> stop_flag,
              std::shared_ptr<LinkDone> done) {
    // Named so it can be told apart in a debugger or in /proc.
    (void)pthread_setname_np(pthread_self(), "korvane-link");
    {
        LinkWorker worker(std::move(port), std::move(commands), std::move(reports), std::move(scope_lines),
                          std::move(redraw), std::move(stop_flag));
        worker.run();
    } // the port is closed and the channel ends are dropped here
    if (done) done->mark();
}

} // namespace korvane
