#pragma once
// The recordings' rows written on a thread of its own, in the order asked: the UI thread hands over a row's new
// state and goes on, so a memories.db locked by another program never stalls a frame. A write the lock refused
// is tried again until it goes; any other failure is reported and the write dropped.
//
// A new row carries a temporary, negative id until the writer has added it; the writer reports its real id, and
// later writes of the row under the temporary id reach the real one.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "comm/bounded_thread.hpp"
#include "comm/channel.hpp"
#include "comm/redraw.hpp"
#include "database/recording_store.hpp"

namespace korvane {

namespace row_event {
// A new row is stored: its temporary id and its own.
struct Added {
    std::int64_t temporary_id = 0;
    std::int64_t id = 0;
};
// A write did not go, with SQLite's words.
struct Failed {
    std::string what; // "programmation", "suppression", "état"
    std::string message;
};
} // namespace row_event
using RowEvent = std::variant<row_event::Added, row_event::Failed>;

class RecordingRowWriter {
  public:
    // `database`: memories.db's path, fixed now so the writer never follows a change of working directory.
    RecordingRowWriter(std::filesystem::path database, std::shared_ptr<Redraw> redraw);
    // What is still queued gets BoundedThread::stop_limit; the rest is written by the thread left on its own.
    ~RecordingRowWriter();
    RecordingRowWriter(const RecordingRowWriter &) = delete;
    RecordingRowWriter &operator=(const RecordingRowWriter &) = delete;

    // Rows with a negative id are added (in one transaction), others ignored.
    void add(std::vector<ScheduledRecording> rows);
    // The row's state, note, file and duration.
    void update(const ScheduledRecording &row);
    void remove(std::int64_t id);

    Receiver<RowEvent> &events() { return events_; }
    // Waits until everything asked so far is written (or dropped), or the limit passes; true when nothing waits.
    bool flush_within(std::chrono::milliseconds limit);
    // Writes asked and not yet carried out.
    std::size_t waiting() const;

  private:
    struct Add {
        std::vector<ScheduledRecording> rows;
    };
    struct Update {
        ScheduledRecording row;
    };
    struct Remove {
        std::int64_t id = 0;
    };
    using Write = std::variant<Add, Update, Remove>;
    struct Shared {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::deque<Write> queue;
        bool busy = false; // a write is being carried out
        bool stop = false;
    };
    static void run(std::shared_ptr<Shared> shared, std::filesystem::path database, Sender<RowEvent> events,
                    std::shared_ptr<Redraw> redraw);
    void push(Write write);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    Receiver<RowEvent> events_;
    BoundedThread thread_;
};

} // namespace korvane
