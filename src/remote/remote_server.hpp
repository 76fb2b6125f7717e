#pragma once
// The remote access's server: HTTPS and WebSocket (libsoup) on a GLib main loop of its own thread, with the
// accounts, sessions and audit of memories.db. It never touches AppState: the page's commands travel to the UI
// thread as requests and are answered once the UI thread has posted their result; what the page shows comes from
// the snapshot and the scope's sweeps the UI thread publishes. Plain HTTP on the same port only ever gets a page
// that points to the https:// address.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <tl/expected.hpp>

#include "audio/block_fanout.hpp"
#include "comm/channel.hpp"
#include "comm/redraw.hpp"
#include "comm/request_claim.hpp"
#include "remote/certificate.hpp"
#include "remote/remote_protocol.hpp"

namespace korvane {

inline constexpr std::uint16_t default_remote_port = 8443;

struct RemoteServerOptions {
    std::vector<std::string> addresses{"127.0.0.1"}; // where to listen
    std::uint16_t port = default_remote_port;        // 0 picks a free port (tests)
    CertificateFiles certificate;
    std::filesystem::path web_dir; // the page's files, read once at the start
    // Accounts: wrong passwords in a row before a lock, and its length.
    int lock_after = 5;
    std::chrono::seconds lock_time{300};
    // Sign-in attempts one address may make in a minute, whatever the account.
    int sign_ins_per_minute = 20;
    std::chrono::seconds session_max_age{30 * 24 * 3600};
    std::chrono::seconds session_idle{7 * 24 * 3600};
    // A page's messages: a steady rate and a burst; beyond them they are dropped and the page told, and a page
    // that keeps flooding for `flood_limit` is closed.
    double messages_per_second = 25.0;
    double message_burst = 50.0;
    std::chrono::seconds flood_limit{10};
    // Sweeps sent and not yet acknowledged by a page: a slow page gets fewer, never a queue.
    std::uint32_t scope_credit = 3;
    std::chrono::milliseconds state_interval{100}; // the state goes out at most this often
    std::size_t max_sessions = 16;
    // Where each WebRTC peer's audio comes from: blocks of the capture (the server adds its own reader).
    std::shared_ptr<BlockFanOut> audio_source;
};

enum class RemoteEvent : std::uint8_t {
    Command,        // a command to carry out; its result is posted back
    SessionLeft,    // the page is gone: the seat it held is free
    AccountCreated, // the first account was made with the setup code
};

// What the server hands to the UI thread.
struct RemoteRequest {
    RemoteEvent event = RemoteEvent::Command;
    std::uint64_t session = 0;
    std::uint64_t page_id = 0;
    std::string account;
    RemoteRights rights;
    std::optional<RemoteCommand> command;
    std::shared_ptr<RequestClaim> claim; // take() before carrying the command out
};

struct RemoteResult {
    std::uint64_t session = 0;
    std::uint64_t page_id = 0;
    bool ok = false;
    std::string message; // why it was refused, in French
};

// Someone connected now, for the panel's window.
struct RemoteSessionInfo {
    std::uint64_t session = 0;
    std::string account;
    RemoteRights rights;
    std::string address;
    std::int64_t since_utc = 0;
    bool audio = false;             // a WebRTC peer is connected
    std::optional<double> delay_ms; // what the page measures
    bool operator==(const RemoteSessionInfo &) const = default;
};

// Counters for the tests and measurements.
struct RemoteCounters {
    std::uint64_t bytes_sent = 0;
    std::uint64_t scope_frames_sent = 0;
    std::uint64_t scope_frames_skipped = 0;
    std::uint64_t messages_dropped = 0;
};

class RemoteServer {
  public:
    // Listens on every address asked for and starts serving. The error says why not, in French with the
    // system's words.
    static tl::expected<std::unique_ptr<RemoteServer>, std::string>
    start(RemoteServerOptions options, RemoteSnapshot first, Sender<RemoteRequest> requests,
          std::shared_ptr<Redraw> redraw, std::optional<std::string> setup_code);
    // Closes every connection and joins the thread.
    ~RemoteServer();
    RemoteServer(const RemoteServer &) = delete;
    RemoteServer &operator=(const RemoteServer &) = delete;

    // UI thread: what the pages show from now on.
    void publish(const RemoteSnapshot &snapshot);
    void publish_scope_line(const ScopeLine &line, std::uint32_t number);
    // UI thread: the outcome of a command.
    void post_result(RemoteResult result);
    // "Déconnecter": the session ends and its cookie no longer opens one.
    void disconnect_session(std::uint64_t session);
    // The accounts changed in the panel: rights are read again, sessions of removed accounts end.
    void accounts_changed();
    // The setup code the first account needs; nothing once one exists.
    void set_setup_code(std::optional<std::string> code);
    std::optional<std::string> setup_code() const;

    std::uint16_t port() const { return port_; }
    std::vector<RemoteSessionInfo> sessions() const;
    RemoteCounters counters() const;

    struct Impl;

  private:
    explicit RemoteServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    Sender<RemoteResult> results_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

} // namespace korvane
