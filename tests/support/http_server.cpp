#include "support/http_server.hpp"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane::testing {

namespace {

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

void write_all(int fd, const std::string &data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

const char *reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    default: return "Status";
    }
}

} // namespace

HttpServer::HttpServer(std::map<std::string, Response> routes) : routes_(std::move(routes)) {
    listener_ = bound_socket(port_);
    if (listen(listener_, 8) != 0) throw std::runtime_error("listen");
    thread_ = std::thread([this] { serve(); });
}

HttpServer::~HttpServer() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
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
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        ++requests_;
        // "GET /path HTTP/1.1"
        const std::size_t start = request.find(' ');
        const std::size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
        const std::string path =
            start == std::string::npos || end == std::string::npos ? "" : request.substr(start + 1, end - start - 1);
        const auto route = routes_.find(path);
        const Response response = route != routes_.end() ? route->second : Response{404, "not found\n"};
        write_all(client, "HTTP/1.0 " + std::to_string(response.status) + " " + reason(response.status) +
                              "\r\nContent-Type: text/csv\r\nContent-Length: " + std::to_string(response.body.size()) +
                              "\r\nConnection: close\r\n\r\n" + response.body);
        close(client);
    }
}

std::uint16_t refused_port() {
    std::uint16_t port = 0;
    // Bound but never listening: the port stays ours, and connecting to it is refused.
    static const int fd = bound_socket(port);
    static const std::uint16_t kept = port;
    (void)fd;
    return kept;
}

} // namespace korvane::testing
