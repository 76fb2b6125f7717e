#include "share/rig_server.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane {

namespace {

using Clock = std::chrono::steady_clock;

// Above the program's own threads' 0: the scheduler lets the link worker and the UI thread run first.
constexpr int share_thread_niceness = 5;

std::string system_error(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

// A result as the client asked for it: a read's value on its own line, or in the extended form followed
// by the separator and "RPRT 0"; a set's or a failure's "RPRT n".
std::string result_text(const ShareResult &result, std::optional<char> separator) {
    if (result.code != rig_code::ok || result.value.empty()) return rig_report(result.code);
    return separator ? result.value + *separator + rig_report(rig_code::ok) : result.value + "\n";
}

// Lines answered alike: the extended form's echo of each, the separator asked for, how many.
struct AnswerRun {
    std::string echo;
    std::optional<char> separator;
    std::size_t count = 1;
};

// Appends one line's answer, folding it into the last run when it reads the same.
void add_answer(std::vector<AnswerRun> &runs, std::string echo, std::optional<char> separator) {
    if (!runs.empty() && runs.back().echo == echo && runs.back().separator == separator) {
        ++runs.back().count;
        return;
    }
    runs.push_back(AnswerRun{std::move(echo), separator, 1});
}

// A line read and not answered yet: read against the state the lines before it leave, when its turn comes.
struct Pending {
    std::string line;
    std::size_t bytes = 0; // what it holds in memory, counted against the client's limit
};

std::size_t pending_bytes(const std::string &line) { return sizeof(Pending) + line.capacity(); }

std::size_t answers_bytes(const std::vector<AnswerRun> &answers) {
    std::size_t bytes = 0;
    for (const AnswerRun &run : answers)
        bytes += sizeof(AnswerRun) + run.echo.capacity();
    return bytes;
}

// The request the UI is carrying out for a client.
struct Awaited {
    std::uint64_t sequence = 0;
    std::shared_ptr<RequestClaim> claim;
    Clock::time_point since;
    std::vector<AnswerRun> answers;
    std::size_t bytes = 0;   // what its answers hold, counted against the client's limit
    std::optional<bool> ptt; // a PTT set: on or off
    bool stops_cw = false;   // a stop of CW text
    bool taken = false;      // the UI took it: the server waits for its result, however long
};

struct Client {
    int fd = -1;
    std::uint64_t id = 0;
    std::string peer;
    std::string in;
    std::string out;
    std::deque<Pending> backlog;
    std::size_t backlog_bytes = 0;
    std::optional<Awaited> awaiting;
    bool keyed = false;                            // it asked to key, and the panel neither refused nor unkeyed
    bool sent_cw = false;                          // it sent CW text, and did not stop it since
    Clock::time_point last_heard = Clock::now();   // its last line
    Clock::time_point unread_since = Clock::now(); // its answers have waited for it since then
    bool read_done = false;                        // its input ended, or it said quit: nothing more is read
    bool input_ended = false;                      // it closed its side: a key it sent is never carried out
    bool quit_taken = false;                       // it said quit: no line after it is taken
    bool closing = false;                          // quit: close once the answers are sent
    const char *dropped = nullptr;                 // why it is being dropped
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
    std::atomic<std::uint64_t> *lines_taken = nullptr;

    ~Impl() {
        for (const Client &c : clients)
            ::close(c.fd);
        if (listen_fd >= 0) ::close(listen_fd);
        if (wake_read >= 0) ::close(wake_read);
    }

    void tell_ui(ShareRequest request) {
        (void)requests.send(std::move(request));
        redraw->request();
    }

    // Ends the connection; a client dropped for misbehaving is named on the standard error stream. The UI
    // hears of a client that may have keyed the transmitter or sent CW, which must not outlive it.
    void drop(Client &c, const char *why, bool misbehaved = true) {
        if (c.dropped != nullptr) return;
        c.dropped = why;
        if (misbehaved) std::fprintf(stderr, "Serveur rigctl : client %s déconnecté (%s)\n", c.peer.c_str(), why);
        // A request of a client that is gone is never carried out; one the UI took already is followed by
        // the news that its client left, which ends what it started.
        if (c.awaiting && !c.awaiting->taken) (void)c.awaiting->claim->give_up();
        if (c.keyed || c.sent_cw) tell_ui(ShareRequest{c.id, 0, ShareEvent::ClientLeft, std::nullopt, nullptr});
        c.keyed = false;
    }

    // What the client holds in memory: answers not yet sent, lines not yet answered, the request's answers.
    std::size_t held_bytes(const Client &c) const {
        return c.out.size() + c.backlog_bytes + (c.awaiting ? c.awaiting->bytes : 0);
    }
    bool over_limit(const Client &c) const { return held_bytes(c) >= options.max_unsent; }
    bool wants_input(const Client &c) const {
        return c.dropped == nullptr && !c.read_done && !c.closing && !over_limit(c);
    }

    void flush(Client &c) {
        const auto now = Clock::now();
        while (!c.out.empty() && c.dropped == nullptr) {
            const ssize_t sent = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                c.out.erase(0, static_cast<std::size_t>(sent));
                c.unread_since = now;
            } else if (sent < 0 && errno == EINTR) {
                continue;
            } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                drop(c, "écriture impossible");
            }
        }
        if (c.out.empty()) c.unread_since = now;
        if (c.dropped != nullptr || !c.out.empty() || c.awaiting || !c.backlog.empty()) return;
        if (!c.quit_taken && c.in.find('\n') != std::string::npos) return; // lines left for when it reads
        // Everything asked has been answered.
        if (c.closing)
            drop(c, "quit", false);
        else if (c.read_done)
            drop(c, "fin de connexion", c.keyed);
    }

    void send_request(Client &c, RigRequest request, std::vector<AnswerRun> answers) {
        const std::size_t bytes = answers_bytes(answers);
        Awaited awaited{next_sequence++, std::make_shared<RequestClaim>(),
                        Clock::now(),    std::move(answers),
                        bytes,           {},
                        false,           false};
        if (const auto *ptt = std::get_if<rig::SetPtt>(&request)) awaited.ptt = ptt->on;
        awaited.stops_cw = std::holds_alternative<rig::StopMorse>(request);
        // Counted from the moment it is asked: the client may leave before its answer.
        if (awaited.ptt && *awaited.ptt) c.keyed = true;
        if (std::holds_alternative<rig::SendMorse>(request)) c.sent_cw = true;
        tell_ui(ShareRequest{c.id, awaited.sequence, ShareEvent::Request, std::move(request), awaited.claim});
        c.awaiting = std::move(awaited);
    }

    Pending take_pending(Client &c) {
        Pending next = std::move(c.backlog.front());
        c.backlog.pop_front();
        c.backlog_bytes -= next.bytes;
        return next;
    }

    // Answers the client's lines in order, each read against what the lines before it left, up to the next
    // request the UI must carry out, and no further while its unsent answers are over the limit. The sets
    // of one control that follow a set in the backlog (a program mirroring its tuning) join it as one
    // request whose result answers each of them.
    void advance(Client &c, const RigSnapshot &snapshot) {
        while (c.dropped == nullptr && !c.closing && !c.awaiting && !c.backlog.empty() &&
               c.out.size() < options.max_unsent) {
            Pending next = take_pending(c);
            RigAnswer answer = answer_rig_line(next.line, snapshot);
            if (!answer.request) {
                c.out += answer.text;
                if (answer.close) c.closing = true;
                continue;
            }
            // A key whose client has closed its side would outlive it: it is never carried out.
            const auto *ptt = std::get_if<rig::SetPtt>(&*answer.request);
            if (ptt != nullptr && ptt->on && c.input_ended) {
                c.out += answer.text + rig_report(rig_code::io_error);
                continue;
            }
            RigRequest request = std::move(*answer.request);
            std::vector<AnswerRun> answers;
            add_answer(answers, std::move(answer.text), answer.separator);
            while (!c.backlog.empty()) {
                RigAnswer following = answer_rig_line(c.backlog.front().line, snapshot);
                if (!following.request) break;
                auto merged = merge_requests(request, *following.request);
                if (!merged) break;
                (void)take_pending(c);
                request = std::move(*merged);
                add_answer(answers, std::move(following.text), following.separator);
            }
            send_request(c, std::move(request), std::move(answers));
        }
    }

    // Takes one line in, to be answered in its turn; only what ends the session is acted on at once.
    void take_line(Client &c, std::string line, const RigSnapshot &snapshot) {
        if (!is_rig_text(line)) return drop(c, "données binaires");
        c.last_heard = Clock::now();
        lines_taken->fetch_add(1, std::memory_order_relaxed);
        // A web page's request: nothing after it, in this read or a later one, is carried out.
        if (looks_like_http(line)) return drop(c, "requête HTTP refusée");
        if (answer_rig_line(line, snapshot).close) c.read_done = c.quit_taken = true;
        const std::size_t bytes = pending_bytes(line);
        c.backlog_bytes += bytes;
        c.backlog.push_back(Pending{std::move(line), bytes});
    }

    // Lines beyond the limit stay in the input until the client has read its answers.
    void take_lines(Client &c, const RigSnapshot &snapshot) {
        std::size_t start = 0;
        for (std::size_t end; c.dropped == nullptr && !c.quit_taken && !over_limit(c) &&
                              (end = c.in.find('\n', start)) != std::string::npos;
             start = end + 1) {
            if (end - start > options.max_line) return drop(c, "ligne trop longue");
            take_line(c, c.in.substr(start, end - start), snapshot);
        }
        c.in.erase(0, start);
        if (c.dropped == nullptr && !c.quit_taken && c.in.size() > options.max_line &&
            c.in.find('\n') == std::string::npos)
            drop(c, "ligne trop longue");
    }

    void read_from(Client &c, const RigSnapshot &snapshot) {
        char chunk[4096];
        // Bounded per round so one busy client cannot starve the others.
        for (int round = 0; round < 16 && wants_input(c); ++round) {
            const ssize_t count = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (count == 0) {
                // What it sent before it went is still carried out and answered, as far as it reads, but for
                // a key: a key still waiting for the UI is given up.
                c.read_done = true;
                c.input_ended = true;
                if (c.awaiting && !c.awaiting->taken && c.awaiting->ptt.value_or(false) && c.awaiting->claim->give_up())
                    answer_awaited(c, ShareResult{c.id, c.awaiting->sequence, rig_code::io_error, {}}, snapshot);
                break;
            }
            if (count < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) drop(c, "erreur de lecture");
                break;
            }
            c.in.append(chunk, static_cast<std::size_t>(count));
            take_lines(c, snapshot);
        }
    }

    // Takes the lines left for when the client has read, answers what can be, and sends.
    void serve(Client &c, const RigSnapshot &snapshot) {
        take_lines(c, snapshot);
        advance(c, snapshot);
        flush(c);
    }

    // When every place is taken, the client idle longest (no line for over the limit, not keying) makes
    // room; nothing when none is.
    Client *idle_client() {
        const auto now = Clock::now();
        Client *idlest = nullptr;
        for (Client &c : clients) {
            if (c.dropped != nullptr || c.keyed || now - c.last_heard < options.idle_limit) continue;
            if (idlest == nullptr || c.last_heard < idlest->last_heard) idlest = &c;
        }
        return idlest;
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
            const auto served = static_cast<std::size_t>(
                std::count_if(clients.begin(), clients.end(), [](const Client &c) { return c.dropped == nullptr; }));
            if (served >= options.max_clients) {
                Client *idle = idle_client();
                if (idle == nullptr) {
                    std::fprintf(stderr, "Serveur rigctl : client %s refusé (%zu clients déjà connectés)\n",
                                 peer.c_str(), served);
                    ::close(fd);
                    continue;
                }
                std::fprintf(stderr, "Serveur rigctl : client %s déconnecté (inactif, place donnée à %s)\n",
                             idle->peer.c_str(), peer.c_str());
                drop(*idle, "inactif", false);
            }
            Client c;
            c.fd = fd;
            c.id = next_client++;
            c.peer = peer;
            clients.push_back(std::move(c));
        }
    }

    void answer_awaited(Client &c, const ShareResult &result, const RigSnapshot &snapshot) {
        Awaited awaited = std::move(*c.awaiting);
        c.awaiting.reset();
        // A key that timed out may have keyed the radio: the client still holds it until it lets go or
        // leaves. A refused or impossible key holds nothing, nor does a release the panel took.
        if (awaited.ptt) {
            const bool refused = result.code == rig_code::rejected || result.code == rig_code::io_error;
            if (*awaited.ptt ? refused : result.code == rig_code::ok) c.keyed = false;
        }
        if (awaited.stops_cw && result.code == rig_code::ok) c.sent_cw = false;
        for (const AnswerRun &run : awaited.answers)
            for (std::size_t i = 0; i < run.count; ++i)
                c.out += run.echo + result_text(result, run.separator);
        serve(c, snapshot);
    }

    void answer_results(const std::vector<ShareResult> &taken, const RigSnapshot &snapshot) {
        for (const ShareResult &result : taken) {
            for (Client &c : clients) {
                if (c.id != result.client || !c.awaiting || c.awaiting->sequence != result.sequence) continue;
                answer_awaited(c, result, snapshot);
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
                c.keyed = false;
                tell_ui(ShareRequest{c.id, 0, ShareEvent::ClientSilent, std::nullopt, nullptr});
            }
            if (c.awaiting && !c.awaiting->taken && now - c.awaiting->since >= options.request_limit) {
                // Answered as timed out only if the UI has not taken it: then it never will.
                if (c.awaiting->claim->give_up())
                    answer_awaited(c, ShareResult{c.id, c.awaiting->sequence, rig_code::timeout, {}}, snapshot);
                else
                    c.awaiting->taken = true;
            }
            if (!c.out.empty() && now - c.unread_since >= options.unread_limit) drop(c, "ne lit pas ses réponses");
        }
    }

    int poll_timeout() const {
        std::optional<Clock::time_point> next;
        const auto consider = [&](Clock::time_point due) { next = next ? std::min(*next, due) : due; };
        for (const Client &c : clients) {
            if (c.keyed) consider(c.last_heard + options.keyed_silence);
            if (c.awaiting && !c.awaiting->taken) consider(c.awaiting->since + options.request_limit);
            if (!c.out.empty()) consider(c.unread_since + options.unread_limit);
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
    server->impl_->lines_taken = &server->lines_taken_;
    server->wake_write_ = wake[1];
    server->results_ = std::move(result_sender);
    server->port_ = ntohs(address.sin_port);
    server->snapshot_ = std::make_shared<const RigSnapshot>(first);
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

void RigServer::publish(const RigSnapshot &snapshot) {
    auto published = std::make_shared<const RigSnapshot>(snapshot);
    std::lock_guard lock(snapshot_mutex_);
    snapshot_.swap(published); // the former one is released outside the lock
}

void RigServer::post_result(ShareResult result) {
    (void)results_.send(result);
    wake();
}

void RigServer::wake() {
    const char byte = 1;
    (void)!::write(wake_write_, &byte, 1); // a full pipe already wakes the server
}

void RigServer::run() {
    // Named so it can be told apart in a debugger or in /proc. A client flooding the server costs it CPU;
    // on a busy machine the operator's own keying (the UI thread, the link worker) is served first.
    (void)pthread_setname_np(pthread_self(), "korvane-share");
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), share_thread_niceness);
    Impl &s = *impl_;
    std::vector<pollfd> polled;
    while (!stop_.load()) {
        polled.clear();
        polled.push_back({s.listen_fd, POLLIN, 0});
        polled.push_back({s.wake_read, POLLIN, 0});
        for (const Client &c : s.clients) {
            short events = 0;
            if (s.wants_input(c)) events |= POLLIN;
            if (!c.out.empty()) events |= POLLOUT;
            polled.push_back({c.fd, events, 0});
        }
        const int ready = ::poll(polled.data(), polled.size(), s.poll_timeout());
        if (stop_.load()) break;
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "Serveur rigctl : %s\n", system_error("poll").c_str());
            break;
        }
        if (ready > 0 && (polled[1].revents & POLLIN) != 0) {
            char drain[64];
            while (::read(s.wake_read, drain, sizeof drain) > 0) {
            }
        }
        std::vector<ShareResult> results;
        while (auto result = s.results.try_receive())
            results.push_back(std::move(*result));
        // Taken after the results: the UI publishes what a set changed before it posts the result, so the
        // reads after a set see its effect.
        const auto snapshot = [&] {
            std::lock_guard lock(snapshot_mutex_);
            return snapshot_;
        }();
        s.answer_results(results, *snapshot);
        // Clients accepted below are polled from the next round on.
        const std::size_t served = s.clients.size();
        for (std::size_t i = 0; ready > 0 && i < served; ++i) {
            Client &c = s.clients[i];
            const short revents = polled[i + 2].revents;
            if ((polled[i + 2].events & POLLIN) == 0 && (revents & (POLLHUP | POLLERR)) != 0)
                s.drop(c, "fin de connexion", c.keyed); // gone while its input was left unread
            else if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                s.read_from(c, *snapshot);
            s.serve(c, *snapshot);
        }
        if (ready > 0 && (polled[0].revents & POLLIN) != 0) s.accept_clients();
        s.check_timers(*snapshot);
        std::erase_if(s.clients, [](const Client &c) {
            if (c.dropped == nullptr) return false;
            ::close(c.fd);
            return true;
        });
        client_count_.store(s.clients.size());
        std::size_t held = 0;
        for (const Client &c : s.clients)
            held += s.held_bytes(c) + c.in.size();
        held_bytes_.store(held);
    }
}

} // namespace korvane
