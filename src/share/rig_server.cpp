#include "share/rig_server.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane {

namespace {

using Clock = std::chrono::steady_clock;

std::string system_error(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

// A result as the client asked for it: a read's value on its own line, or in the extended form followed
// by the separator and "RPRT 0"; a set's or a failure's "RPRT n".
std::string result_text(const ShareResult &result, std::optional<char> separator) {
    if (result.code != rig_code::ok || result.value.empty()) return rig_report(result.code);
    return separator ? result.value + *separator + rig_report(rig_code::ok) : result.value + "\n";
}

struct Client {
    int fd = -1;
    std::uint64_t id = 0;
    std::string peer;
    std::string in;
    std::string out;
    bool keyed = false; // its last PTT set keyed the transmitter
    Clock::time_point last_heard = Clock::now();
    std::optional<std::uint64_t> awaiting; // sequence of the set the UI is carrying out
    Clock::time_point awaiting_since;
    std::optional<char> awaiting_separator; // the set was asked in the extended form
    bool closing = false;                   // quit: close once the answers are sent
    const char *dropped = nullptr;          // why it is being dropped
};

} // namespace

struct RigServer::Impl {
    RigServerOptions options;
    int listen_fd = -1;
    int wake_read = -1;
    Sender<ShareRequest> requests;
    Receiver<ShareResult> results;
    std::shared_ptr<Redraw> redraw;
    std::vector<Client> clients;
    std::uint64_t next_client = 1;
    std::uint64_t next_sequence = 1;

    ~Impl() {
        for (const Client &c : clients)
            ::close(c.fd);
        if (listen_fd >= 0) ::close(listen_fd);
        if (wake_read >= 0) ::close(wake_read);
    }

    void release_if_keyed(Client &c) {
        if (!c.keyed) return;
        c.keyed = false;
        (void)requests.send(ShareRequest{c.id, 0, std::nullopt});
        redraw->request();
    }

    // Ends the connection; a client dropped for misbehaving is named on the standard error stream.
    void drop(Client &c, const char *why, bool misbehaved = true) {
        if (c.dropped != nullptr) return;
        c.dropped = why;
        if (misbehaved) std::fprintf(stderr, "Serveur rigctl : client %s déconnecté (%s)\n", c.peer.c_str(), why);
        release_if_keyed(c);
    }

    void flush(Client &c) {
        while (!c.out.empty() && c.dropped == nullptr) {
            const ssize_t sent = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                c.out.erase(0, static_cast<std::size_t>(sent));
            } else if (sent < 0 && errno == EINTR) {
                continue;
            } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                drop(c, "écriture impossible");
            }
        }
        if (c.out.size() > options.max_unsent) drop(c, "ne lit pas ses réponses");
        if (c.closing && c.out.empty() && c.dropped == nullptr) {
            c.dropped = "quit";
            release_if_keyed(c);
        }
    }

    void take_lines(Client &c, const RigSnapshot &snapshot) {
        while (c.dropped == nullptr && !c.closing && !c.awaiting) {
            const auto end = c.in.find('\n');
            if (end == std::string::npos) break;
            if (end > options.max_line) return drop(c, "ligne trop longue");
            const std::string line = c.in.substr(0, end);
            c.in.erase(0, end + 1);
            if (!is_rig_text(line)) return drop(c, "données binaires");
            c.last_heard = Clock::now();
            RigAnswer answer = answer_rig_line(line, snapshot);
            // A web page's request: nothing after it, in this read or a later one, is carried out.
            if (answer.foreign) return drop(c, "requête HTTP refusée");
            c.out += answer.text;
            if (answer.close) c.closing = true;
            if (answer.request) {
                if (const auto *ptt = std::get_if<rig::SetPtt>(&*answer.request)) c.keyed = ptt->on;
                const std::uint64_t sequence = next_sequence++;
                (void)requests.send(ShareRequest{c.id, sequence, std::move(answer.request)});
                redraw->request();
                c.awaiting = sequence;
                c.awaiting_since = Clock::now();
                c.awaiting_separator = answer.separator;
            }
            if (c.out.size() > options.max_unsent) return drop(c, "ne lit pas ses réponses");
        }
        if (c.dropped == nullptr && c.in.find('\n') == std::string::npos && c.in.size() > options.max_line)
            drop(c, "ligne trop longue");
    }

    void read_from(Client &c, const RigSnapshot &snapshot) {
        char chunk[4096];
        // Bounded per round so one busy client cannot starve the others.
        for (int round = 0; round < 16 && c.dropped == nullptr; ++round) {
            const ssize_t count = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (count == 0) return drop(c, "fin de connexion", c.keyed);
            if (count < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) drop(c, "erreur de lecture");
                return;
            }
            c.in.append(chunk, static_cast<std::size_t>(count));
            take_lines(c, snapshot);
            if (c.awaiting) return; // the rest waits in the socket until the set is done
        }
    }

    void accept_clients() {
        while (true) {
            sockaddr_in address{};
            socklen_t length = sizeof address;
            const int fd =
                ::accept4(listen_fd, reinterpret_cast<sockaddr *>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            char host[INET_ADDRSTRLEN] = "?";
            ::inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
            const std::string peer = std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
            if (clients.size() >= options.max_clients) {
                std::fprintf(stderr, "Serveur rigctl : client %s refusé (%zu clients déjà connectés)\n", peer.c_str(),
                             clients.size());
                ::close(fd);
                continue;
            }
            Client c;
            c.fd = fd;
            c.id = next_client++;
            c.peer = peer;
            clients.push_back(std::move(c));
        }
    }

    void take_results(const RigSnapshot &snapshot) {
        while (auto result = results.try_receive()) {
            for (Client &c : clients) {
                if (c.id != result->client || c.awaiting != result->sequence) continue;
                c.awaiting.reset();
                c.out += result_text(*result, c.awaiting_separator);
                take_lines(c, snapshot);
                flush(c);
            }
        }
    }

    void check_timers(const RigSnapshot &snapshot) {
        const auto now = Clock::now();
        for (Client &c : clients) {
            if (c.dropped != nullptr) continue;
            if (c.keyed && now - c.last_heard >= options.keyed_silence) {
                std::fprintf(stderr, "Serveur rigctl : client %s silencieux en émission, émission coupée\n",
                             c.peer.c_str());
                release_if_keyed(c);
            }
            if (c.awaiting && now - c.awaiting_since >= options.request_limit) {
                c.awaiting.reset();
                c.out += rig_report(rig_code::timeout);
                take_lines(c, snapshot);
                flush(c);
            }
        }
    }

    int poll_timeout() const {
        std::optional<Clock::time_point> next;
        for (const Client &c : clients) {
            if (c.keyed) {
                const auto due = c.last_heard + options.keyed_silence;
                next = next ? std::min(*next, due) : due;
            }
            if (c.awaiting) {
                const auto due = c.awaiting_since + options.request_limit;
                next = next ? std::min(*next, due) : due;
            }
        }
        if (!next) return -1;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
    }
};

tl::expected<std::unique_ptr<RigServer>, std::string> RigServer::start(RigServerOptions options, RigSnapshot first,
                                                                       Sender<ShareRequest> requests,
                                                                       std::shared_ptr<Redraw> redraw) {
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->requests = std::move(requests);
    impl->redraw = redraw ? std::move(redraw) : std::make_shared<CountingRedraw>();

    impl->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (impl->listen_fd < 0) return tl::unexpected(system_error("socket"));
    const int yes = 1;
    (void)::setsockopt(impl->listen_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // other machines never reach the radio
    if (::bind(impl->listen_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return tl::unexpected(system_error("bind"));
    if (::listen(impl->listen_fd, 16) != 0) return tl::unexpected(system_error("listen"));
    socklen_t length = sizeof address;
    if (::getsockname(impl->listen_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return tl::unexpected(system_error("getsockname"));

    int wake[2];
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) return tl::unexpected(system_error("pipe"));
    impl->wake_read = wake[0];
    auto [result_sender, result_receiver] = make_channel<ShareResult>();
    impl->results = std::move(result_receiver);

    std::unique_ptr<RigServer> server(new RigServer(std::move(impl)));
    server->wake_write_ = wake[1];
    server->results_ = std::move(result_sender);
    server->port_ = ntohs(address.sin_port);
    server->snapshot_.store(std::make_shared<const RigSnapshot>(first));
    server->thread_ = std::thread([raw = server.get()] { raw->run(); });
    return server;
}

RigServer::RigServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RigServer::~RigServer() {
    stop_.store(true);
    wake();
    if (thread_.joinable()) thread_.join();
    if (wake_write_ >= 0) ::close(wake_write_);
}

void RigServer::publish(const RigSnapshot &snapshot) { snapshot_.store(std::make_shared<const RigSnapshot>(snapshot)); }

void RigServer::post_result(ShareResult result) {
    (void)results_.send(result);
    wake();
}

void RigServer::wake() {
    const char byte = 1;
    (void)!::write(wake_write_, &byte, 1); // a full pipe already wakes the server
}

void RigServer::run() {
    Impl &s = *impl_;
    std::vector<pollfd> polled;
    while (!stop_.load()) {
        polled.clear();
        polled.push_back({s.listen_fd, POLLIN, 0});
        polled.push_back({s.wake_read, POLLIN, 0});
        for (const Client &c : s.clients) {
            short events = 0;
            if (!c.awaiting && !c.closing) events |= POLLIN;
            if (!c.out.empty()) events |= POLLOUT;
            polled.push_back({c.fd, events, 0});
        }
        const int ready = ::poll(polled.data(), polled.size(), s.poll_timeout());
        if (stop_.load()) break;
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "Serveur rigctl : %s\n", system_error("poll").c_str());
            break;
        }
        const auto snapshot = snapshot_.load();
        if (ready > 0 && (polled[1].revents & POLLIN) != 0) {
            char drain[64];
            while (::read(s.wake_read, drain, sizeof drain) > 0) {
            }
        }
        s.take_results(*snapshot);
        // Clients accepted below are polled from the next round on.
        const std::size_t served = s.clients.size();
        for (std::size_t i = 0; ready > 0 && i < served; ++i) {
            Client &c = s.clients[i];
            const short revents = polled[i + 2].revents;
            if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) s.read_from(c, *snapshot);
            s.flush(c);
        }
        if (ready > 0 && (polled[0].revents & POLLIN) != 0) s.accept_clients();
        s.check_timers(*snapshot);
        std::erase_if(s.clients, [](const Client &c) {
            if (c.dropped == nullptr) return false;
            ::close(c.fd);
            return true;
        });
        client_count_.store(s.clients.size());
    }
}

} // namespace korvane
