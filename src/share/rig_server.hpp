#pragma once
// A rigctld-compatible TCP server on 127.0.0.1, on a thread of its own. It never touches AppState:
// reads are answered from the snapshot the UI thread publishes, sets travel to the UI thread as
// requests and are answered once the UI thread has posted their result.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <tl/expected.hpp>

#include "comm/channel.hpp"
#include "comm/redraw.hpp"
#include "share/rig_protocol.hpp"

namespace korvane {

inline constexpr std::uint16_t default_rig_server_port = 4532;

struct RigServerOptions {
    std::uint16_t port = default_rig_server_port; // 0 picks a free port (tests)
    std::size_t max_clients = 8;
    std::size_t max_line = 1024;                     // a longer line drops its client
    std::size_t max_unsent = 64 * 1024;              // a client that reads less than this behind is dropped
    std::chrono::milliseconds keyed_silence{30'000}; // a keying client silent this long is unkeyed
    std::chrono::milliseconds request_limit{2'000};  // a set the UI has not carried out by then fails
};

// A set for the UI thread. `request` empty: unkey the transmitter a departed or silent client keyed
// (no result is expected).
struct ShareRequest {
    std::uint64_t client = 0;
    std::uint64_t sequence = 0;
    std::optional<RigRequest> request;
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

  private:
    struct Impl;
    explicit RigServer(std::unique_ptr<Impl> impl);
    void wake();
    void run();

    std::unique_ptr<Impl> impl_;
    std::atomic<std::shared_ptr<const RigSnapshot>> snapshot_;
    Sender<ShareResult> results_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> client_count_{0};
    std::uint16_t port_ = 0;
    int wake_write_ = -1;
    std::thread thread_;
};

} // namespace korvane
