#pragma once
// A small HTTPS and WebSocket client for the remote access's tests, on libsoup with a private main context: each
// call runs it until its answer (or the limit) comes. The server's certificate is accepted only when its
// fingerprint is the one the test expects, as a user compares it.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <libsoup/soup.h>

namespace korvane::testing {

struct HttpAnswer {
    unsigned status = 0;
    std::string body;
    std::string set_cookie;
    std::string location;
};

class SoupClient {
  public:
    explicit SoupClient(std::string fingerprint);
    ~SoupClient();
    SoupClient(const SoupClient &) = delete;
    SoupClient &operator=(const SoupClient &) = delete;

    // An HTTPS request; `origin` and `cookie` are sent when not empty.
    HttpAnswer request(const std::string &method, const std::string &url, const std::string &json_body = {},
                       const std::string &origin = {}, const std::string &cookie = {});

    // Opens a WebSocket; the HTTP status of a refused handshake, or 101.
    unsigned open_socket(const std::string &url, const std::string &origin, const std::string &cookie);
    void send(const std::string &text);
    // Waits (running the context, and `between` at each turn) until a text message satisfies `match`; it is
    // returned. Messages that do not match are kept in received().
    std::optional<std::string> wait_for(const std::function<bool(const std::string &)> &match,
                                        std::chrono::milliseconds limit, const std::function<void()> &between = {});
    // Runs the context until the condition holds (true) or the limit passes (false).
    bool run_until(const std::function<bool()> &condition, std::chrono::milliseconds limit);
    const std::vector<std::string> &received() const { return received_; }
    std::size_t binary_frames() const { return binary_frames_; }
    bool socket_closed() const { return closed_; }
    unsigned short close_code() const { return close_code_; }

  private:
    static void on_message(SoupWebsocketConnection *, gint type, GBytes *message, gpointer self);
    static void on_closed(SoupWebsocketConnection *, gpointer self);
    std::string fingerprint_;
    GMainContext *context_ = nullptr;
    SoupSession *session_ = nullptr;
    SoupWebsocketConnection *socket_ = nullptr;
    std::vector<std::string> received_;
    std::size_t scanned_ = 0;
    std::size_t binary_frames_ = 0;
    bool closed_ = false;
    bool stop_waiting_ = false;
    unsigned short close_code_ = 0;
};

// The fingerprint of a certificate as GLib holds it ("AB:12:…").
std::string fingerprint_of(GTlsCertificate *certificate);

} // namespace korvane::testing
