/*
 * Implements the test HTTP server and two port fixtures on the loopback interface. The constructor
 * binds a port the kernel picks and starts serve() on its own thread. That thread accepts one
 * connection at a time, reads the request head, looks the path up in the fixed routes and answers
 * according to the response's kind. Silent and stalled connections are parked in held_, and
 * endless ones go through stream(). The destructor shuts the listener and any streaming socket so
 * the thread returns, joins it, then closes what was held.
 */
#include "support/http_server.hpp"

#include <stdexcept>

#include <poll.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane::testing {

namespace {

// Binding port 0 lets the kernel pick a free port, which getsockname then reads back into port; on
// a bind failure the descriptor is closed before throwing.
int bound_socket(std::uint16_t &port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        throw std::runtime_error("bind");
    }
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Whether all was sent before the client hung up.
bool write_all(int fd, const std::string &data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a write to a client that has hung up into an error return instead of
        // a SIGPIPE that would end the test process.
        const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reason phrase for the status line; any status not listed gets the placeholder Status.
const char *reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    default: return "Status";
    }
}

} // namespace

HttpServer::Response HttpServer::redirect(int status, std::string location) {
    Response response{status, "<html><body>Moved</body></html>\n"};
    response.location = std::move(location);
    response.content_type = "text/html";
    return response;
}

HttpServer::Response HttpServer::page(std::string html) {
    Response response{200, std::move(html)};
    response.content_type = "text/html";
    return response;
}

HttpServer::Response HttpServer::silent() {
    Response response;
    response.kind = Response::Kind::Silent;
    return response;
}

HttpServer::Response HttpServer::stalled(std::string body) {
    Response response{200, std::move(body)};
    response.kind = Response::Kind::Stalled;
    return response;
}

HttpServer::Response HttpServer::endless(std::string body, std::size_t announced_length) {
    Response response{200, std::move(body)};
    response.kind = Response::Kind::Endless;
    response.announced_length = announced_length;
    return response;
}

HttpServer::HttpServer(std::map<std::string, Response> routes) : routes_(std::move(routes)) {
    listener_ = bound_socket(port_);
    // The thread starts only after port_ is set, so port() and url() are valid as soon as the
    // constructor returns.
    if (listen(listener_, 8) != 0) throw std::runtime_error("listen");
    thread_ = std::thread([this] { serve(); });
}

HttpServer::~HttpServer() {
    // Shutting the listener down makes the blocked accept4 in serve() fail, which ends its loop.
    shutdown(listener_, SHUT_RDWR);
    // An endless body whose client never hangs up must not hold the server thread.
    if (const int client = streaming_.load(); client >= 0) shutdown(client, SHUT_RDWR);
    // held_ is read only after the join, since until then the server thread may still push to it.
    thread_.join();
    close(listener_);
    for (const int client : held_)
        close(client);
}

std::string HttpServer::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpServer::serve() {
    for (;;) {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return; // shut down
        std::string request;
        char buffer[4096];
        // Reads until the blank line that ends the head, or until the client stops sending or
        // fails; a request body is never read.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        // Counted for every accepted connection, silent ones and unknown paths included.
        ++requests_;
        // "GET /path HTTP/1.1"
        const std::size_t start = request.find(' ');
        // Example: "GET /a.csv HTTP/1.0" gives start 3 and end 10, so the path is the 6 characters
        // "/a.csv"; a head without two spaces gives an empty path, which gets the 404 unless
        // routes has an empty key.
        const std::size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
        const std::string path =
            start == std::string::npos || end == std::string::npos ? "" : request.substr(start + 1, end - start - 1);
        const auto route = routes_.find(path);
        // A copy of the route, so nothing below changes routes_.
        const Response response = route != routes_.end() ? route->second : Response{404, "not found\n"};
        if (response.kind == Response::Kind::Silent) {
            held_.push_back(client);
            continue;
        }
        std::string head = "HTTP/1.0 " + std::to_string(response.status) + " " + reason(response.status) +
                           "\r\nContent-Type: " + response.content_type + "\r\n";
        if (!response.location.empty()) head += "Location: " + response.location + "\r\n";
        std::size_t length = response.body.size();
        // Example: a stalled body of 10 bytes announces 20, so the client waits for 10 bytes that
        // never come.
        if (response.kind == Response::Kind::Stalled) length *= 2;
        if (response.kind == Response::Kind::Endless) length = response.announced_length;
        // An empty whole body still announces 0, while an empty stalled body, or an endless one
        // with announced_length 0, gets no Content-Length at all.
        if (length > 0 || response.kind == Response::Kind::Whole)
            head += "Content-Length: " + std::to_string(length) + "\r\n";
        head += "Connection: close\r\n\r\n";
        if (response.kind == Response::Kind::Endless) {
            // stream() blocks this thread, so no other connection is accepted until the endless
            // body ends.
            stream(client, head, response.body);
            close(client);
            continue;
        }
        write_all(client, head + response.body);
        if (response.kind == Response::Kind::Stalled) {
            held_.push_back(client);
            continue;
        }
        close(client);
    }
}

void HttpServer::stream(int client, const std::string &head, const std::string &body) {
    // Published so the destructor can shut this socket down from the other thread.
    streaming_ = client;
    std::string chunk;
    // The body is repeated into a chunk of at least 64 KiB, so each send carries many copies.
    while (chunk.size() < 64 * 1024)
        chunk += body;
    if (write_all(client, head)) {
        // endless_bytes_ is never reset, so the limit counts every endless body over the server's
        // life and may be passed by up to one chunk; after that, a later endless request gets only
        // the head.
        while (endless_bytes_.load() < endless_limit && write_all(client, chunk))
            endless_bytes_ += chunk.size();
    }
    streaming_ = -1;
}

std::uint16_t refused_port() {
    std::uint16_t port = 0;
    // Bound but never listening: the port stays ours, and connecting to it is refused.
    static const int fd = bound_socket(port);
    static const std::uint16_t kept = port;
    (void)fd;
    return kept;
}

FullPort::FullPort() {
    listener_ = bound_socket(port_);
    // A queue of one, filled at once and never accepted from: later connections get no answer at all.
    if (listen(listener_, 0) != 0) throw std::runtime_error("listen");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, so connect returns at once and poll decides how long to wait for the
        // connection.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) throw std::runtime_error("socket");
        (void)connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        waiting_.push_back(fd);
        // The first one completes and fills the queue.
        pollfd ready{fd, POLLOUT, 0};
        (void)poll(&ready, 1, i == 0 ? 2000 : 100);
    }
}

FullPort::~FullPort() {
    // The waiting clients are closed before the listener.
    for (const int fd : waiting_)
        close(fd);
    close(listener_);
}

} // namespace korvane::testing
