#pragma once
// A rigctld-compatible TCP server on 127.0.0.1, on a thread of its own. It never touches AppState:
// reads are answered from the snapshot the UI thread publishes, sets travel to the UI thread as
// requests and are answered once the UI thread has posted their result. A client's lines are answered in
// order, one request at a time; while one waits, the sets of one control that follow it in a run (a
// program mirroring its tuning) are merged into one request whose result answers each of them. A client
// that does not read its answers is not read either, until it does.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <tl/expected.hpp>

#include "comm/channel.hpp"
#include "comm/redraw.hpp"
#include "comm/request_claim.hpp"
#include "share/rig_protocol.hpp"

namespace korvane {

inline constexpr std::uint16_t default_rig_server_port = 4532;

struct RigServerOptions {
    std::uint16_t port = default_rig_server_port; // 0 picks a free port (tests)
    std::size_t max_clients = 32;
    std::size_t max_line = 1024; // a longer line drops its client
    // Answers waiting for a client, and lines read but not yet answered, beyond this: its input is left
    // unread until it reads its answers.
    std::size_t max_unsent = 64 * 1024;
    std::chrono::milliseconds unread_limit{60'000};  // answers waiting this long without the client reading any
                                                     // drop it
    std::chrono::milliseconds idle_limit{60'000};    // when every place is taken, a client without a line for
                                                     // this long (and not keying) makes room for a newcomer
    std::chrono::milliseconds keyed_silence{30'000}; // a keying client silent this long is unkeyed
    std::chrono::milliseconds request_limit{2'000};  // a request the UI has not taken by then fails, and is
                                                     // never carried out
};

enum class ShareEvent : std::uint8_t {
    Request,      // a request to carry out; its result is posted back
    ClientLeft,   // the client is gone: what it keyed (the transmitter, CW text) must not outlive it
    ClientSilent, // a keying client said nothing for too long: its keying is released
};

// What the server hands to the UI thread.
struct ShareRequest {
    std::uint64_t client = 0;
    std::uint64_t sequence = 0;
    ShareEvent event = ShareEvent::Request;
    std::optional<RigRequest> request;
    std::shared_ptr<RequestClaim> claim; // take() before carrying the request out
};

struct ShareResult {
    std::uint64_t client = 0;
    std::uint64_t sequence = 0;
    int code = 0;
    std::string value; // what a read returns ("25"); empty for a set
};

class RigServer {
  public:
    // Binds 127.0.0.1:port and starts serving. The error text is the system's.
    static tl::expected<std::unique_ptr<RigServer>, std::string>
    start(RigServerOptions options, RigSnapshot first, Sender<ShareRequest> requests, std::shared_ptr<Redraw> redraw);
    // Closes every connection and joins the thread.
    ~RigServer();
    RigServer(const RigServer &) = delete;
    RigServer &operator=(const RigServer &) = delete;

    // UI thread: what clients read from now on.
    void publish(const RigSnapshot &snapshot);
    // UI thread: the outcome of a request; wakes the server.
    void post_result(ShareResult result);

    std::uint16_t port() const { return port_; }
    // Connections being served (for tests and the settings window).
    std::size_t client_count() const { return client_count_.load(); }
    // Lines taken from clients since the start (for tests and measurements).
    std::uint64_t lines_taken() const { return lines_taken_.load(); }
    // What the clients' unsent answers and unanswered lines hold in memory (for tests and measurements).
    std::size_t held_bytes() const { return held_bytes_.load(); }

  private:
    struct Impl;
    explicit RigServer(std::unique_ptr<Impl> impl);
    void wake();
    void run();

    std::unique_ptr<Impl> impl_;
    // The snapshot last published. Guarded by a mutex held only to copy the pointer: libstdc++ 12's
    // atomic<shared_ptr> unlocks a load with a relaxed store, which the thread sanitizer rightly reports.
    mutable std::mutex snapshot_mutex_;
    std::shared_ptr<const RigSnapshot> snapshot_;
    Sender<ShareResult> results_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> client_count_{0};
    std::atomic<std::uint64_t> lines_taken_{0};
    std::atomic<std::size_t> held_bytes_{0};
    std::uint16_t port_ = 0;
    int wake_write_ = -1;
    std::thread thread_;
};

} // namespace korvane
