/*
 * Carries the recordings' row writes out on one worker thread, in the order they were queued. The
 * public calls only append to a queue under the shared mutex and wake the thread. `run` takes one
 * write at a time, opens and prepares a connection when it has none, and retries while the error
 * reads as a lock. It reports new ids and failures through the event channel. The `Shared` block
 * is owned jointly with the thread, so the queue, `busy` and `stop` stay valid even if the thread
 * outlives the writer.
 */
#include "database/recording_writer.hpp"

#include <map>
#include <optional>
#include <thread>

namespace korvane {

namespace {

// Another program holds memories.db: the write is tried again, never dropped for that.
bool locked(const StorageError &error) {
    // Decided from the message text alone: any error whose message contains either word is retried
    // without limit.
    return error.message.find("locked") != std::string::npos || error.message.find("busy") != std::string::npos;
}

constexpr auto kRetryPause = std::chrono::milliseconds(500);

} // namespace

// The thread gets its own copy of the `shared_` pointer, not `this`, so `run` never touches the
// writer object.
RecordingRowWriter::RecordingRowWriter(std::filesystem::path database, std::shared_ptr<Redraw> redraw) {
    auto [sender, receiver] = make_channel<RowEvent>();
    events_ = std::move(receiver);
    thread_ = BoundedThread([shared = shared_, database = std::move(database), sender = std::move(sender),
                             redraw = std::move(redraw)] { run(shared, database, sender, redraw); },
                            true);
}

// `stop` only ends the loop once the queue is empty, so the thread keeps writing what is queued;
// the join result is ignored.
RecordingRowWriter::~RecordingRowWriter() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->changed.notify_all();
    (void)thread_.join_within(BoundedThread::stop_limit);
}

void RecordingRowWriter::push(Write write) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->queue.push_back(std::move(write));
    }
    // `notify_all` rather than one: the thread and any `flush_within` callers wait on the same
    // condition.
    shared_->changed.notify_all();
}

void RecordingRowWriter::add(std::vector<ScheduledRecording> rows) {
    // Only rows with a temporary (negative) id are kept; if none remain, nothing is queued and no
    // event follows.
    std::erase_if(rows, [](const ScheduledRecording &row) { return row.id >= 0; });
    if (!rows.empty()) push(Add{std::move(rows)});
}

void RecordingRowWriter::update(const ScheduledRecording &row) { push(Update{row}); }

void RecordingRowWriter::remove(std::int64_t id) { push(Remove{id}); }

std::size_t RecordingRowWriter::waiting() const {
    std::lock_guard lock(shared_->mutex);
    // The write being carried out is off the queue but still counts: two queued plus one running
    // gives 3.
    return shared_->queue.size() + (shared_->busy ? 1 : 0);
}

bool RecordingRowWriter::flush_within(std::chrono::milliseconds limit) {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, limit, [&] { return shared_->queue.empty() && !shared_->busy; });
}

void RecordingRowWriter::run(std::shared_ptr<Shared> shared, std::filesystem::path database, Sender<RowEvent> events,
                             std::shared_ptr<Redraw> redraw) {
    // Filled only by successful adds and never emptied, so a temporary id stays resolvable for the
    // thread's whole life.
    std::map<std::int64_t, std::int64_t> ids; // temporary id → stored id
    std::optional<Connection> connection;
    const auto stored_id = [&](std::int64_t id) -> std::optional<std::int64_t> {
        if (id >= 0) return id;
        if (const auto found = ids.find(id); found != ids.end()) return found->second;
        // An update or remove that reaches this case succeeds without writing and sends no event.
        return std::nullopt; // its adding failed: nothing to write
    };
    const auto say = [&](RowEvent event) {
        // A redraw is asked for only when the event was actually delivered.
        if (events.send(std::move(event)) && redraw) redraw->request();
    };
    for (;;) {
        Write write;
        {
            std::unique_lock lock(shared->mutex);
            shared->changed.wait(lock, [&] { return shared->stop || !shared->queue.empty(); });
            // Reached with an empty queue only when `stop` is set, so a stop drains every queued
            // write first.
            if (shared->queue.empty()) return;
            write = std::move(shared->queue.front());
            shared->queue.pop_front();
            // Set before the lock is released, so `waiting` and `flush_within` never see an empty
            // queue while a write is still running.
            shared->busy = true;
        }
        const std::string what = std::holds_alternative<Add>(write)      ? "programmation"
                                 : std::holds_alternative<Remove>(write) ? "suppression"
                                                                         : "état";
        StorageResult<> done;
        for (;;) {
            // A failure to open or to prepare the table goes through the same lock test below as a
            // failed write.
            if (!connection) {
                auto opened = open_connection(database);
                if (opened) {
                    if (auto prepared = prepare_recordings_table(*opened); prepared)
                        connection = std::move(*opened);
                    else
                        done = tl::unexpected(prepared.error());
                } else {
                    done = tl::unexpected(opened.error());
                }
            }
            if (connection) {
                done = std::visit(
                    [&](auto &w) -> StorageResult<> {
                        using W = std::decay_t<decltype(w)>;
                        if constexpr (std::is_same_v<W, Add>) {
                            // A copy each attempt, because the add sets ids in place: `w.rows`
                            // keeps the temporary ids. With `w.rows[0].id` = -3 stored as 17,
                            // `ids[-3]` becomes 17 and `Added{-3, 17}` is sent.
                            std::vector<ScheduledRecording> rows = w.rows;
                            auto added = add_scheduled_recordings(*connection, rows);
                            if (added)
                                for (std::size_t i = 0; i < rows.size(); ++i) {
                                    ids[w.rows[i].id] = rows[i].id;
                                    say(row_event::Added{w.rows[i].id, rows[i].id});
                                }
                            return added;
                        } else if constexpr (std::is_same_v<W, Update>) {
                            const auto id = stored_id(w.row.id);
                            if (!id) return {};
                            ScheduledRecording row = w.row;
                            row.id = *id;
                            return update_scheduled_recording(*connection, row);
                        } else {
                            const auto id = stored_id(w.id);
                            if (!id) return {};
                            return delete_scheduled_recording(*connection, *id);
                        }
                    },
                    write);
            }
            // Any other error ends the attempts; a lock error drops the connection and waits
            // `kRetryPause` before trying again.
            if (done || !locked(done.error())) break;
            // A fresh connection for the next attempt: nothing of a half-done transaction is kept.
            connection.reset();
            std::this_thread::sleep_for(kRetryPause);
        }
        if (!done) {
            // The next write opens a fresh connection. A failed add leaves no entry in `ids`, so
            // later writes under its temporary ids are skipped.
            connection.reset();
            say(row_event::Failed{what, done.error().message});
        }
        {
            std::lock_guard lock(shared->mutex);
            shared->busy = false;
        }
        // Sent after `busy` is cleared, so a `flush_within` waiter can see the queue empty and
        // idle.
        shared->changed.notify_all();
    }
}

} // namespace korvane
