#pragma once
// A small HTTP/1.0 server on 127.0.0.1 for download tests: each path answers with a fixed status and
// body; any other path gets 404. Runs on a thread of its own until destroyed.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

namespace korvane::testing {

class HttpServer {
  public:
    struct Response {
        int status = 200;
        std::string body;
    };

    explicit HttpServer(std::map<std::string, Response> routes);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(const std::string &path) const;
    int requests() const { return requests_.load(); }

  private:
    void serve();
    std::map<std::string, Response> routes_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// A local port where nothing listens: connecting to it is refused.
std::uint16_t refused_port();

} // namespace korvane::testing
