/*
 * Connects once at construction to a loopback port and leaves the descriptor at -1 when the
 * connect fails; it is closed by close() or on destruction. Received bytes collect in one buffer
 * across calls, so read_lines returns only whole lines and keeps any trailing partial text for the
 * next call. closed_by_server instead throws away what it reads. Copying is deleted so that only
 * one object closes each descriptor.
 */
#pragma once
// A plain blocking TCP client on 127.0.0.1 for talking to the sharing server in tests.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane::testing {

class TcpClient {
  public:
    explicit TcpClient(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~TcpClient() { close(); }
    TcpClient(const TcpClient &) = delete;
    TcpClient &operator=(const TcpClient &) = delete;

    bool connected() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Writes what it can; false once the server has closed the connection.
    bool send(std::string_view text) {
        std::size_t sent = 0;
        while (sent < text.size()) {
            // MSG_NOSIGNAL makes a write to a connection the server has closed return an error
            // instead of raising SIGPIPE, which would end the test process.
            const ssize_t count = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) return false;
            sent += static_cast<std::size_t>(count);
        }
        return true;
    }

    // Reads until `lines` newlines have arrived; nothing when the time is up or the connection ended.
    std::optional<std::string> read_lines(int lines, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (count_lines() < lines) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd waiting{fd_, POLLIN, 0};
            // A timeout or an interrupted poll loops back, and the remaining time is recomputed,
            // so an expired limit returns nothing on the next pass.
            if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
            if (count <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
        std::size_t cut = 0;
        for (int i = 0; i < lines; ++i)
            cut = buffer_.find('\n', cut) + 1;
        std::string taken = buffer_.substr(0, cut);
        buffer_.erase(0, cut);
        return taken;
    }

    // True when the server closes the connection within the limit (whatever it sent before).
    bool closed_by_server(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            pollfd waiting{fd_, POLLIN, 0};
            // The short poll interval keeps the deadline checked at least every 50 ms.
            if (::poll(&waiting, 1, 50) <= 0) continue;
            char chunk[65536];
            const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
            // Zero is an orderly close by the peer; an error is also taken as closed.
            if (count <= 0) return true;
        }
        return false;
    }

  private:
    int count_lines() const {
        int n = 0;
        for (const char c : buffer_)
            n += c == '\n' ? 1 : 0;
        return n;
    }
    int fd_ = -1;
    std::string buffer_;
};

} // namespace korvane::testing
