#pragma once
// A small HTTP/1.0 server on 127.0.0.1 for download tests: each path answers with a fixed status and
// body, a redirect, silence, a body that stalls or one that never ends; any other path gets 404. Runs on
// a thread of its own until destroyed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace korvane::testing {

class HttpServer {
  public:
    struct Response {
        enum class Kind {
            Whole,   // status, headers and the whole body
            Silent,  // the request is read, then nothing is ever sent
            Stalled, // the body is sent, then nothing more although the announced length is twice as long
            Endless, // the body is sent again and again until the client hangs up
        };
        Response(int status_ = 200, std::string body_ = {}) : status(status_), body(std::move(body_)) {}
        int status;
        std::string body;
        Kind kind = Kind::Whole;
        // Sent as the Location header when not empty.
        std::string location;
        std::string content_type = "text/csv";
        // The Content-Length of an endless body; none is sent when zero.
        std::size_t announced_length = 0;
    };

    static Response redirect(int status, std::string location);
    static Response page(std::string html);
    static Response silent();
    static Response stalled(std::string body);
    static Response endless(std::string body, std::size_t announced_length = 0);

    // An endless body stops here, so a client that never hangs up ends instead of filling the memory.
    static constexpr std::size_t endless_limit = std::size_t{128} * 1024 * 1024;

    explicit HttpServer(std::map<std::string, Response> routes);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(const std::string &path) const;
    int requests() const { return requests_.load(); }
    // The bytes of endless bodies sent so far.
    std::size_t endless_bytes_sent() const { return endless_bytes_.load(); }

  private:
    void serve();
    void stream(int client, const std::string &head, const std::string &body);
    std::map<std::string, Response> routes_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> requests_{0};
    std::atomic<std::size_t> endless_bytes_{0};
    std::atomic<int> streaming_{-1};
    // Connections of silent and stalled answers, kept open until the server ends.
    std::vector<int> held_;
    std::thread thread_;
};

// A local port where nothing listens: connecting to it is refused.
std::uint16_t refused_port();

// A local port whose queue of waiting connections is full: a new connection is never completed, as
// with a server that is down behind a firewall that drops packets.
class FullPort {
  public:
    FullPort();
    ~FullPort();
    FullPort(const FullPort &) = delete;
    FullPort &operator=(const FullPort &) = delete;
    std::uint16_t port() const { return port_; }

  private:
    int listener_ = -1;
    std::vector<int> waiting_;
    std::uint16_t port_ = 0;
};

} // namespace korvane::testing
