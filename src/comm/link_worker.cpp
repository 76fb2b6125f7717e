#include "comm/link_worker.hpp"

#include <array>
#include <string>
#include <thread>
#include <utility>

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

class LinkWorker {
  public:
    LinkWorker(SerialPort port, Receiver<RadioCommand> commands, Sender<RadioReport> reports,
               std::shared_ptr<Redraw> redraw, std::shared_ptr<std::atomic<bool>> stop_flag)
        : port_(std::move(port)), commands_(std::move(commands)), reports_(std::move(reports)),
          redraw_(std::move(redraw)), stop_flag_(std::move(stop_flag)) {}

    void run() {
        const auto start = Clock::now();
        last_fast_poll_ = last_state_poll_ = last_slow_poll_ = last_heard_ = start;
        for (;;) {
            if (stop_flag_ && stop_flag_->load()) {
                write_queued_commands();
                return;
            }
            // Nothing is read while commands go out, so that time cannot count as the radio's silence:
            // a long slider drag would otherwise end a healthy link.
            last_heard_ += write_queued_commands();
            const auto now = Clock::now();
            if (now - last_heard_ >= link_timing::silence_limit) {
                deliver(report::LinkLost{std::string(cat_link_lost_text)});
                return;
            }
            send_queries(now);
            const auto read = port_.read_some(chunk_);
            if (!read) {
                deliver(report::LinkLost{std::string(serial_link_lost_prefix) + read.error()});
                return;
            }
            receive_buffer_.insert(receive_buffer_.end(), chunk_.begin(),
                                   chunk_.begin() + static_cast<std::ptrdiff_t>(*read));
            while (auto frame = next_frame(receive_buffer_)) {
                auto decoded = decode_reply(*frame, memory_);
                if (decoded.accepted) last_heard_ = Clock::now();
                if (decoded.report) deliver(std::move(*decoded.report));
            }
            std::this_thread::sleep_for(link_timing::idle_sleep);
        }
    }

  private:
    // Writes every queued command, each followed by the pause; returns the time this took.
    Clock::duration write_queued_commands() {
        const auto begin = Clock::now();
        bool wrote = false;
        while (auto command = commands_.try_receive()) {
            const auto frame = encode_command(*command, memory_);
            (void)port_.write_all(frame); // a lost frame is not retried; a dead port shows up on reading
            std::this_thread::sleep_for(link_timing::command_pause);
            wrote = true;
        }
        return wrote ? Clock::now() - begin : Clock::duration::zero();
    }

    void send_queries(Clock::time_point now) {
        const auto &queries = query_frames();
        if (memory_.tx_active) {
            if (now - last_fast_poll_ >= link_timing::fast_poll) {
                (void)port_.write_all(queries.tx_meters[tx_meter_index_]);
                tx_meter_index_ = (tx_meter_index_ + 1) % queries.tx_meters.size();
                last_fast_poll_ = now;
            }
            if (now - last_state_poll_ >= link_timing::state_poll) {
                (void)port_.write_all(queries.transmit_state);
                last_state_poll_ = now;
            }
            return;
        }
        if (now - last_fast_poll_ >= link_timing::fast_poll) {
            (void)port_.write_all(queries.s_meter);
            last_fast_poll_ = now;
        }
        if (now - last_state_poll_ >= link_timing::state_poll) {
            (void)port_.write_all(queries.transmit_state);
            last_state_poll_ = now;
        }
        if (now - last_slow_poll_ >= link_timing::slow_poll) {
            (void)port_.write_all(queries.slow_cycle[slow_index_]);
            slow_index_ = (slow_index_ + 1) % queries.slow_cycle.size();
            last_slow_poll_ = now;
        }
    }

    void deliver(RadioReport report) {
        // A dropped receiving end discards the report; the worker carries on regardless.
        if (reports_.send(std::move(report)) && redraw_) redraw_->request();
    }

    SerialPort port_;
    Receiver<RadioCommand> commands_;
    Sender<RadioReport> reports_;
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
};

} // namespace

void run_link(SerialPort port, Receiver<RadioCommand> commands, Sender<RadioReport> reports,
              std::shared_ptr<Redraw> redraw, std::shared_ptr<std::atomic<bool>> stop_flag,
              std::shared_ptr<LinkDone> done) {
    // Named so it can be told apart in a debugger or in /proc.
    (void)pthread_setname_np(pthread_self(), "korvane-link");
    {
        LinkWorker worker(std::move(port), std::move(commands), std::move(reports), std::move(redraw),
                          std::move(stop_flag));
        worker.run();
    } // the port is closed and the channel ends are dropped here
    if (done) done->mark();
}

} // namespace korvane
