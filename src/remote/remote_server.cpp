#include "remote/remote_server.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <utility>

#include <gio/gio.h>
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "database/remote_store.hpp"
#include "remote/audio_peer.hpp"
#include "remote/credentials.hpp"

namespace korvane {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Holds the raw session token in the browser; the server keeps only its token_digest, both in the
// database and as the key of `sessions`.
constexpr const char *kCookieName = "korvane_session";
// on_early answers 413 to any POST whose declared Content-Length is above 16 KiB.
constexpr std::size_t kBodyMax = 16 * 1024;
// read_web_files skips any file larger than 4 MiB without reporting it.
constexpr std::size_t kFileMax = 4 * 1024 * 1024;
// Set in add_client as the largest WebSocket payload libsoup accepts from a page.
constexpr std::uint64_t kMessageMax = 64 * 1024;
// serve_api compares `hashing` with this limit, and `hashing` counts sign-in jobs started but not
// yet finished, so a third sign-in arriving while two are hashing is answered 503.
constexpr int kHashingMax = 2; // Argon2id takes 64 MiB each: a few at a time
// Above the program's own threads' 0, as the sharing server: a page flooding the server costs it CPU; on a busy
// machine the operator's own controls are served first.
constexpr int kThreadNiceness = 5;

// Wall-clock seconds, used for what is stored or shown: session times, lock times and audit
// stamps. Rate and flood limits use the steady Clock instead, so a clock change cannot stretch or
// shorten them.
std::int64_t now_utc() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Only the extension decides the type. Any other extension falls back to application/octet-stream,
// which the browser is told not to reinterpret because of the nosniff header.
const char *content_type(const std::filesystem::path &path) {
    const std::string ext = path.extension().string();
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".js") return "text/javascript; charset=utf-8";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".png") return "image/png";
    if (ext == ".webmanifest") return "application/manifest+json";
    return "application/octet-stream";
}

// A page file held in memory with the Content-Type it is served with.
struct StaticFile {
    std::string body;
    std::string type;
};

// Every file of the page's folder, read once: a request names one of them or gets nothing; no path from the
// network ever reaches the file system.
tl::expected<std::map<std::string, StaticFile>, std::string> read_web_files(const std::filesystem::path &dir) {
    // Keys are "/" plus the path relative to `dir` with forward slashes, so dir/js/app.js becomes
    // "/js/app.js", which is exactly the URL path that on_request looks up.
    std::map<std::string, StaticFile> files;
    std::error_code error;
    // Takes the error_code form, so an unreadable folder becomes an error value rather than an
    // exception.
    auto it = std::filesystem::recursive_directory_iterator(dir, error);
    if (error) return tl::unexpected("dossier de la page illisible « " + dir.string() + " » : " + error.message());
    for (const auto &entry : it) {
        // Skips directories and other non-regular entries. With an error_code, file_size reports
        // the largest uintmax_t when it fails, so an entry whose size cannot be read is skipped as
        // well.
        if (!entry.is_regular_file(error) || entry.file_size(error) > kFileMax) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream body;
        body << in.rdbuf();
        const std::string relative = std::filesystem::relative(entry.path(), dir, error).generic_string();
        // Only the first character of the relative path is checked, so a hidden file or folder at
        // the top of `dir` is left out.
        if (error || relative.empty() || relative.front() == '.') continue;
        files["/" + relative] = StaticFile{body.str(), content_type(entry.path())};
    }
    // index.html is required because "/" is served from it; without it the server does not start.
    if (files.find("/index.html") == files.end())
        return tl::unexpected("page introuvable : « " + (dir / "index.html").string() + " »");
    return files;
}

// Splits the Cookie header on ';', strips leading spaces from each pair and returns the value of
// the first pair whose name matches exactly. With "a=1; korvane_session=XYZ" it returns "XYZ".
// With "korvane_sessionX=1" it returns nothing, because the character right after the name must be
// '='. An absent cookie gives an empty string, which session_of rejects.
std::string cookie_value(SoupMessageHeaders *headers, std::string_view name) {
    const char *cookie = soup_message_headers_get_list(headers, "Cookie");
    if (cookie == nullptr) return {};
    std::string_view rest = cookie;
    while (!rest.empty()) {
        const auto semicolon = rest.find(';');
        std::string_view pair = rest.substr(0, semicolon);
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
        if (semicolon == std::string_view::npos) break;
        rest.remove_prefix(semicolon + 1);
    }
    return {};
}

// A page's request must come from the page itself: the Origin the browser sets is this server as the browser
// reached it. A page of any other site (or none) is refused.
bool same_origin(SoupMessageHeaders *headers) {
    const char *origin = soup_message_headers_get_one(headers, "Origin");
    const char *host = soup_message_headers_get_one(headers, "Host");
    return origin != nullptr && host != nullptr && std::string(origin) == "https://" + std::string(host);
}

// Called from respond, so every answer carries these headers, JSON refusals included.
void security_headers(SoupServerMessage *msg) {
    SoupMessageHeaders *h = soup_server_message_get_response_headers(msg);
    // Lets the page load scripts, styles and connections only from this server, play blob: media,
    // and show same-origin or data: images. Together with X-Frame-Options, it keeps the page out
    // of frames on other sites.
    soup_message_headers_replace(h, "Content-Security-Policy",
                                 "default-src 'self'; connect-src 'self'; img-src 'self' data:; media-src 'self' "
                                 "blob:; style-src 'self'; script-src 'self'; object-src 'none'; base-uri 'none'; "
                                 "form-action 'self'; frame-ancestors 'none'");
    soup_message_headers_replace(h, "X-Content-Type-Options", "nosniff");
    soup_message_headers_replace(h, "Referrer-Policy", "no-referrer");
    soup_message_headers_replace(h, "X-Frame-Options", "DENY");
}

// Passing nullptr takes libsoup's default reason phrase for the status. SOUP_MEMORY_COPY copies
// the body, so `body` may be destroyed as soon as this returns.
void respond(SoupServerMessage *msg, unsigned status, const std::string &type, const std::string &body) {
    security_headers(msg);
    soup_server_message_set_status(msg, status, nullptr);
    soup_server_message_set_response(msg, type.c_str(), SOUP_MEMORY_COPY, body.data(), body.size());
}

// no-store keeps session answers out of the browser cache. The `replace` error handler turns
// invalid UTF-8, such as a typed name, into replacement characters instead of throwing.
void respond_json(SoupServerMessage *msg, unsigned status, const json &body) {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control", "no-store");
    respond(msg, status, "application/json", body.dump(-1, ' ', false, json::error_handler_t::replace));
}

void respond_refusal(SoupServerMessage *msg, unsigned status, const std::string &why) {
    respond_json(msg, status, json{{"ok", false}, {"message", why}});
}

// Escapes the five HTML-special characters. It is used for the address written into the plain-HTTP
// page.
std::string html_escape(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// Keeps dead phones from holding a place: the kernel gives up on a peer that stops answering.
void tune_socket(GSocket *socket) {
    // With these values, a silent peer is first probed after 30 s idle, then every 10 s, and
    // dropped after 3 unanswered probes: 30 + 3 × 10 = 60 s. TCP_USER_TIMEOUT drops a connection
    // whose sent data stays unacknowledged for 30 s. NODELAY sends small WebSocket frames at once.
    // Each setsockopt failure is ignored.
    const int fd = g_socket_get_fd(socket);
    const int on = 1, idle = 30, interval = 10, count = 3;
    const unsigned user_timeout_ms = 30'000;
    (void)setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    (void)setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms);
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Writes the audit on a thread of its own: the loop never waits for the disk.
class AuditWriter {
  public:
    // The thread owns the receiver. It drains every waiting entry, then sleeps on the channel's
    // wake fd, so a single wake can cover several entries.
    AuditWriter() {
        auto [sender, receiver] = make_channel<AuditEntry>();
        sender_ = std::move(sender);
        thread_ = std::thread([receiver = std::move(receiver)]() mutable {
            (void)pthread_setname_np(pthread_self(), "korvane-audit");
            const int fd = receiver.wake_fd();
            while (true) {
                while (auto entry = receiver.try_receive())
                    if (auto written = add_audit_entry(*entry); !written)
                        std::fprintf(stderr, "Accès à distance : journal non écrit (%s)\n",
                                     written.error().message.c_str());
                // finished() is checked only after a full drain, so the thread leaves once a pass
                // has gone over what was queued.
                if (receiver.finished() || fd < 0) return;
                // Until something comes or the sender goes.
                pollfd wait{fd, POLLIN, 0};
                (void)::poll(&wait, 1, -1);
                // Reset after the poll returns, so the next poll blocks again until a new send.
                receiver.clear_wake();
            }
        });
    }
    // Replacing `sender_` lets the old sender go, which wakes the thread's poll. The join then
    // waits while the thread drains what is left and returns.
    ~AuditWriter() {
        sender_ = Sender<AuditEntry>();
        if (thread_.joinable()) thread_.join();
    }
    // Stamps the time when the entry is queued, not when it is written, so the audit shows when
    // the event happened. A failed send is ignored.
    void write(AuditEntry entry) {
        entry.time_utc = now_utc();
        (void)sender_.send(std::move(entry));
    }

  private:
    Sender<AuditEntry> sender_;
    std::thread thread_;
};

// A session found valid for one token digest, with its account and rights as last read. session_of
// serves it from here until touched_utc is 60 s old.
struct SessionCache {
    std::int64_t account_id = 0;
    std::string account;
    RemoteRights rights;
    std::int64_t touched_utc = 0;
};

// One per accepted WebSocket, owned by Impl::clients. Its address is the user data of the
// connection's signals, so it is held by unique_ptr and must not move or go until forget_closed or
// ~Impl has disconnected those handlers.
struct Client {
    std::uint64_t id = 0;
    // Holds a reference taken in add_client and released in forget_closed or ~Impl.
    SoupWebsocketConnection *ws = nullptr;
    RemoteServer::Impl *server = nullptr;
    // token_digest of the page's cookie. Every page opened with the same token shares it, so
    // end_sessions_of_digest can close them all.
    std::string digest;
    std::int64_t account_id = 0;
    std::string account;
    RemoteRights rights;
    std::string address;
    std::int64_t since_utc = 0;
    // Flood control: a token bucket.
    double tokens = 0;
    // Together with `tokens`, which starts at message_burst in add_client, this is refilled on
    // each message in take_message.
    Clock::time_point refilled = Clock::now();
    // Set at the first dropped message of a run and cleared by the next accepted one. A run longer
    // than flood_limit drops the client.
    std::optional<Clock::time_point> flooding_since;
    Clock::time_point last_flood_notice{};
    // Commands waiting their turn (one per kind, the latest) and the one the UI is carrying out.
    std::deque<page::Command> queue;
    // The page id of the one command handed to the UI. next_command sends no other until
    // take_results matches a result to this id.
    std::optional<std::uint64_t> in_flight;
    std::string in_flight_text; // for the audit, once the panel has carried it out
    // Shared with the UI's request. drop_client gives it up, so the UI does not carry out a
    // command from a page that has gone.
    std::shared_ptr<RequestClaim> claim;
    // The scope: the newest line number sent, and the one the page last acknowledged.
    std::optional<std::uint32_t> scope_sent;
    std::optional<std::uint32_t> scope_seen; // the newest line sent or skipped
    // Lines sent but not yet acknowledged, set from an acknowledgement as scope_sent minus the
    // acknowledged line. For example, sent 42 and acknowledged 40 gives 2. push_scope stops
    // sending at scope_credit.
    std::uint32_t scope_unacked = 0;
    std::string last_state;
    // Empty until the first push, so the first push always sends the marks.
    std::optional<std::vector<RemoteMark>> last_marks;
    std::unique_ptr<AudioPeer> audio;
    bool audio_connected = false;
    // The delay the page reported, shown in the session list.
    std::optional<double> delay_ms;
    // Set once, by drop_client. The Client then stays in `clients`, ignored by every pass, until
    // forget_closed frees it on a later wake.
    bool closed = false;
};

// Built on the loop and moved into a GTask. run_sign_in fills the result fields on a pool thread,
// and finish_sign_in reads them back on the loop after the task completes, so only one thread uses
// a job at a time.
struct SignInJob {
    enum class Kind { Setup, SignIn } kind = Kind::SignIn;
    std::string name;
    std::string password;
    std::string code;
    // A copy of the setup code taken under the mutex when the request arrived. Empty means setup
    // is refused.
    std::optional<std::string> expected_code;
    std::string address;
    // Defaults only; serve_api overwrites both from the options.
    int lock_after = 5;
    std::int64_t lock_s = 300;
    // Results.
    unsigned status = 500;
    std::string message;
    std::string token; // the new session's, on success
    std::int64_t account_id = 0;
    RemoteRights rights;
    // Filled on the worker and written by the loop in finish_sign_in, so the worker never touches
    // the audit writer.
    std::vector<AuditEntry> audit;
};

// The thread pool's side: the database and Argon2id, away from the loop.
void run_sign_in(SignInJob &job) {
    // Each refusal sets a status and message and returns at once. Only the last step, after the
    // session row is stored, sets 200.
    const auto refuse = [&](unsigned status, std::string message) {
        job.status = status;
        job.message = std::move(message);
    };
    const std::int64_t now = now_utc();
    if (job.kind == SignInJob::Kind::Setup) {
        if (!job.expected_code || !setup_code_matches(*job.expected_code, job.code)) {
            // The password still goes through spend_password_check before this refusal, as for an
            // unknown account below.
            spend_password_check(job.password);
            job.audit.push_back({0, 0, job.name, job.address, "installation refusée", "code d'installation faux"});
            return refuse(403, "Code d'installation incorrect");
        }
        if (auto problem = account_name_problem(job.name)) return refuse(400, *problem);
        if (auto problem = password_problem(job.password)) return refuse(400, *problem);
        auto hash = hash_password(job.password);
        // An empty hash is answered 503 as lack of memory.
        if (!hash) return refuse(503, "Mémoire insuffisante pour chiffrer le mot de passe");
        job.rights = RemoteRights{true, false};
        auto made = add_first_remote_account(job.name, *hash, job.rights, now);
        if (!made) return refuse(500, "Base de données : " + made.error().message);
        // `made` is an error for a database failure (500), an empty value when an account already
        // exists (409), or the new account's id.
        if (!*made) return refuse(409, "Un compte existe déjà : connectez-vous");
        job.account_id = **made;
        job.audit.push_back({0, 0, job.name, job.address, "compte créé", "premier compte (code d'installation)"});
    } else {
        auto found = find_remote_account(job.name);
        if (!found) return refuse(500, "Base de données : " + found.error().message);
        if (!*found) {
            spend_password_check(job.password);
            job.audit.push_back({0, 0, job.name, job.address, "connexion refusée", "compte inconnu"});
            return refuse(401, "Nom ou mot de passe incorrect");
        }
        const RemoteAccount &account = **found;
        if (account.locked_until > now) {
            job.audit.push_back({0, 0, job.name, job.address, "connexion refusée", "compte bloqué"});
            // Rounds up to whole minutes. With 61 s left, (61 + 59) / 60 = 2, so the page never
            // reads "0 min".
            const auto minutes = (account.locked_until - now + 59) / 60;
            return refuse(429, "Trop d'essais : compte bloqué encore " + std::to_string(minutes) + " min");
        }
        if (!password_matches(account.password_hash, job.password)) {
            auto noted = note_failed_sign_in(account.id, now, job.lock_after, job.lock_s);
            // note_failed_sign_in keeps the count. Only a returned lock time after now makes this
            // attempt "locked". If noting fails, the answer is a plain 401. With lock_s = 300, the
            // message reads (300 + 59) / 60 = 5 min.
            const bool locked = noted && noted->locked_until > now;
            job.audit.push_back({0, 0, job.name, job.address, "connexion refusée",
                                 locked ? "mot de passe faux, compte bloqué" : "mot de passe faux"});
            if (locked)
                return refuse(429, "Trop d'essais : compte bloqué " + std::to_string((job.lock_s + 59) / 60) + " min");
            return refuse(401, "Nom ou mot de passe incorrect");
        }
        (void)note_sign_in(account.id);
        job.account_id = account.id;
        job.rights = account.rights;
    }
    // The raw token goes only into the cookie. The database row holds its digest, with creation
    // and last-use times both set to now.
    job.token = new_session_token();
    RemoteSession session{token_digest(job.token), job.account_id, now, now, job.address};
    if (auto added = add_remote_session(session); !added) {
        // Cleared so finish_sign_in never sets a cookie for a session that was not stored.
        job.token.clear();
        return refuse(500, "Base de données : " + added.error().message);
    }
    job.audit.push_back({0, 0, job.name, job.address, "connexion", "session ouverte"});
    job.status = 200;
}

// Zeros the bytes before clearing, because clear() keeps the buffer and its old contents.
void clear_password(std::string &password) {
    std::fill(password.begin(), password.end(), '\0');
    password.clear();
}

} // namespace

// The server's state, in three groups: fields set before the loop thread starts, fields shared
// with the UI thread under `mutex`, and fields only the loop thread touches.
struct RemoteServer::Impl {
    RemoteServerOptions options;
    GMainContext *context = nullptr;
    GMainLoop *loop = nullptr;
    SoupServer *https = nullptr;
    SoupServer *plain = nullptr;
    GSocketService *service = nullptr;
    GTlsCertificate *certificate = nullptr;
    std::uint16_t port = 0;
    // Requests to the UI thread; tell_ui follows each send with a redraw request so the UI looks
    // at them.
    Sender<RemoteRequest> requests;
    // Read on the loop by take_results; the matching sender belongs to RemoteServer and is used by
    // post_result.
    Receiver<RemoteResult> results;
    std::shared_ptr<Redraw> redraw;
    std::map<std::string, StaticFile> files;
    AuditWriter audit;
    // An eventfd any thread writes to in order to wake the loop. on_wake's read resets its
    // counter, so several wakes before a pass give one pass.
    int wake_fd = -1;
    // Set by the loop thread once the loop has ended. Sign-in completions check it and then leave
    // their message unanswered.
    std::atomic<bool> stopping{false};

    // Shared with the UI thread.
    mutable std::mutex mutex;
    // Replaced whole by publish. push_state compares the pointer with last_pushed to tell a new
    // snapshot from one already sent.
    std::shared_ptr<const RemoteSnapshot> snapshot;
    // Only the newest line with its number is kept. A line published before the loop sends the
    // previous one replaces it.
    std::optional<std::pair<ScopeLine, std::uint32_t>> scope;
    std::optional<std::string> setup_code;
    // Client ids from disconnect_session, taken in one swap by take_controls.
    std::vector<std::uint64_t> to_disconnect;
    bool reload_accounts = false;
    std::vector<RemoteSessionInfo> session_list;
    RemoteCounters counters;

    // The loop's own.
    std::vector<std::unique_ptr<Client>> clients;
    std::uint64_t next_client = 1;
    // Keyed by token digest; see session_of for when an entry is read again.
    std::map<std::string, SessionCache> sessions;
    // Per remote address, the steady times of its sign-in attempts within the last minute.
    std::map<std::string, std::deque<Clock::time_point>> sign_ins;
    // Raised and lowered together with jobs_pending in start_sign_in. `hashing` caps new jobs,
    // while jobs_pending lets shutdown wait for the running ones.
    int hashing = 0;
    int jobs_pending = 0;
    // state_sent is when push_state last sent. state_timer is the id of the delayed push waiting
    // on the context, or 0 if there is none.
    Clock::time_point state_sent{};
    guint state_timer = 0;
    std::shared_ptr<const RemoteSnapshot> last_pushed;

    ~Impl();
    tl::expected<void, std::string> listen();
    // Callable from any thread. A failed write is ignored.
    void wake() const {
        const std::uint64_t one = 1;
        (void)!::write(wake_fd, &one, sizeof one);
    }
    void count_sent(std::size_t bytes) {
        std::lock_guard lock(mutex);
        counters.bytes_sent += bytes;
    }
    // Skips closed or not-open connections without a word. Only the text length is counted, not
    // the frame overhead.
    void send_text(Client &c, const std::string &text) {
        if (c.closed || soup_websocket_connection_get_state(c.ws) != SOUP_WEBSOCKET_STATE_OPEN) return;
        soup_websocket_connection_send_text(c.ws, text.c_str());
        count_sent(text.size());
    }
    // The send result is ignored; the redraw makes the UI thread look at the channel.
    void tell_ui(RemoteRequest request) {
        (void)requests.send(std::move(request));
        redraw->request();
    }
    void publish_sessions();

    // Sessions.
    std::optional<SessionCache> session_of(const std::string &token, const std::string &address);
    void end_sessions_of_digest(const std::string &digest, const char *why);

    // HTTP.
    void serve_api(SoupServerMessage *msg, const std::string &path);
    void start_sign_in(SoupServerMessage *msg, SignInJob job);
    void finish_sign_in(SoupServerMessage *msg, SignInJob &job);
    bool sign_in_allowed(const std::string &address);

    // WebSocket clients.
    void add_client(SoupServerMessage *msg, SoupWebsocketConnection *ws);
    void take_message(Client &c, const std::string &text);
    void take_command(Client &c, page::Command command);
    void next_command(Client &c);
    void take_results();
    void drop_client(Client &c, unsigned short code, const char *why);
    void forget_closed();
    void push_state(bool force);
    void push_scope();
    void start_audio(Client &c);
    void take_controls();
};

namespace {

RemoteServer::Impl *impl_of(gpointer data) { return static_cast<RemoteServer::Impl *>(data); }

// Plain HTTP: a short page that points to the https:// address, whatever was asked.
void on_plain_request(SoupServer *, SoupServerMessage *msg, const char *, GHashTable *, gpointer data) {
    // Only `port` is read here, and it was set by listen before any connection came in.
    const auto *impl = impl_of(data);
    const char *host_header = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Host");
    std::string host = host_header != nullptr ? host_header : "";
    // Strips a port from Host. The ']' test keeps IPv6 literals whole: "[::1]:8080" becomes
    // "[::1]", and "[::1]" stays, because its last colon is followed by ']'. "panel.local:8080"
    // becomes "panel.local", and the https port is then appended.
    if (const auto colon = host.rfind(':'); colon != std::string::npos && host.find(']', colon) == std::string::npos)
        host.erase(colon);
    // A Host with spaces, quotes, angle brackets or a backslash is not used. The answer becomes a
    // 400 page with a placeholder and no Location header.
    const bool usable = !host.empty() && host.find_first_of(" \"'<>\\") == std::string::npos;
    const std::string address =
        "https://" + (usable ? host : std::string("<cette machine>")) + ":" + std::to_string(impl->port) + "/";
    const std::string page = "<!doctype html><html lang=\"fr\"><meta charset=\"utf-8\"><title>Korvane</title>"
                             "<p>Le panneau Korvane ne répond qu'en HTTPS : ouvrez <a href=\"" +
                             html_escape(address) + "\">" + html_escape(address) + "</a>.</p></html>\n";
    if (usable)
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Location", address.c_str());
    respond(msg, usable ? 301 : 400, "text/html; charset=utf-8", page);
    // Closes the plain connection after each answer, so nothing stays open on the unencrypted
    // side.
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
}

// Before any body is read: only what the page sends, and small.
void on_early(SoupServer *, SoupServerMessage *msg, const char *path, GHashTable *, gpointer) {
    // GET and HEAD pass untouched. Anything else must be a POST to /api/ with a Content-Length up
    // to kBodyMax; a response set here refuses the request before its body is accepted.
    const std::string method = soup_server_message_get_method(msg);
    SoupMessageHeaders *headers = soup_server_message_get_request_headers(msg);
    if (method == "GET" || method == "HEAD") return;
    if (method != "POST") return respond_refusal(msg, 405, "Méthode refusée");
    // substr clamps, so a path shorter than five characters is compared whole and refused.
    if (std::string_view(path).substr(0, 5) != "/api/") return respond_refusal(msg, 405, "Méthode refusée");
    // A chunked or length-less body is refused with 411, so kBodyMax is always checked against a
    // declared size.
    if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH)
        return respond_refusal(msg, 411, "Longueur de requête attendue");
    if (soup_message_headers_get_content_length(headers) > static_cast<goffset>(kBodyMax))
        return respond_refusal(msg, 413, "Requête trop longue");
}

// Paths under /api/ go to serve_api. Any other path is only a lookup in the in-memory `files` map,
// with "/" mapped to "/index.html"; an unknown path gets 404.
void on_request(SoupServer *, SoupServerMessage *msg, const char *path_text, GHashTable *, gpointer data) {
    auto *impl = impl_of(data);
    const std::string path = path_text;
    if (path.rfind("/api/", 0) == 0) return impl->serve_api(msg, path);
    const std::string method = soup_server_message_get_method(msg);
    if (method != "GET" && method != "HEAD") return respond_refusal(msg, 405, "Méthode refusée");
    const auto it = impl->files.find(path == "/" ? "/index.html" : path);
    if (it == impl->files.end()) return respond(msg, 404, "text/plain; charset=utf-8", "Introuvable\n");
    // The files are read once at start; no-cache makes the browser check with the server before
    // reusing a copy.
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control", "no-cache");
    respond(msg, 200, it->second.type, it->second.body);
}

// Before the WebSocket handshake: a session and the page's own origin, or no upgrade.
void on_ws_check(SoupServer *, SoupServerMessage *msg, const char *, GHashTable *, gpointer data) {
    // Runs as the normal handler on /ws ahead of the upgrade. Any response set here refuses it,
    // and leaving the message untouched lets the handshake go on to on_websocket.
    auto *impl = impl_of(data);
    SoupMessageHeaders *headers = soup_server_message_get_request_headers(msg);
    if (!same_origin(headers)) {
        const char *origin = soup_message_headers_get_one(headers, "Origin");
        impl->audit.write({0, 0, "", soup_server_message_get_remote_host(msg), "websocket refusée",
                           std::string("origine ") + (origin != nullptr ? origin : "absente")});
        return respond_refusal(msg, 403, "Origine refusée");
    }
    const std::string address = soup_server_message_get_remote_host(msg);
    if (!impl->session_of(cookie_value(headers, kCookieName), address))
        return respond_refusal(msg, 401, "Connectez-vous d'abord");
    // Clients already closed but not yet freed are not counted against max_sessions.
    std::size_t open = 0;
    for (const auto &c : impl->clients)
        open += c->closed ? 0 : 1;
    if (open >= impl->options.max_sessions) return respond_refusal(msg, 503, "Trop de connexions");
}

// add_client checks the session again, so one ended between the check and the upgrade is still
// refused.
void on_websocket(SoupServer *, SoupServerMessage *msg, const char *, SoupWebsocketConnection *ws, gpointer data) {
    impl_of(data)->add_client(msg, ws);
}

// `type` is the frame kind. Binary frames are not part of this protocol and close the page with
// 1003. Text is copied into a string for the parser.
void on_ws_message(SoupWebsocketConnection *, gint type, GBytes *message, gpointer data) {
    auto *client = static_cast<Client *>(data);
    if (client->closed) return;
    // Messages still queued for a client closed earlier in this turn are ignored by the test
    // above.
    if (type != SOUP_WEBSOCKET_DATA_TEXT) return client->server->drop_client(*client, 1003, "message binaire");
    gsize size = 0;
    const auto *bytes = static_cast<const char *>(g_bytes_get_data(message, &size));
    client->server->take_message(*client, std::string(bytes, size));
}

// Code 0 sends no close frame back, since the connection is already closed, and logs nothing; the
// audit still records "page fermée".
void on_ws_closed(SoupWebsocketConnection *, gpointer data) {
    auto *client = static_cast<Client *>(data);
    client->server->drop_client(*client, 0, nullptr);
}

// Order matters. Controls first, so a disconnect or rights change applies before results are
// answered. Then results, state and scope. Closed clients are freed last, so a Client dropped in
// any earlier step stays a valid object until then.
gboolean on_wake(gint fd, GIOCondition, gpointer data) {
    std::uint64_t count = 0;
    (void)!::read(fd, &count, sizeof count);
    auto *impl = impl_of(data);
    impl->take_controls();
    impl->take_results();
    impl->push_state(false);
    impl->push_scope();
    impl->forget_closed();
    return G_SOURCE_CONTINUE;
}

gboolean on_state_timer(gpointer data) {
    auto *impl = impl_of(data);
    // Cleared before returning G_SOURCE_REMOVE, because the source is destroyed then and
    // push_state may attach a new timer.
    impl->state_timer = 0;
    impl->push_state(false);
    return G_SOURCE_REMOVE;
}

// One per accepted connection still waiting for its first byte. It owns a reference to the
// connection and two sources, and whichever source fires first frees everything through
// finish_sniff.
struct Sniffed {
    RemoteServer::Impl *impl;
    GSocketConnection *connection;
    GSource *readable;
    GSource *timeout;
};

// Destroys both sources, so the one that did not fire never runs on the deleted struct, and
// releases the reference taken in on_incoming.
void finish_sniff(Sniffed *s) {
    g_source_destroy(s->readable);
    g_source_unref(s->readable);
    g_source_destroy(s->timeout);
    g_source_unref(s->timeout);
    g_object_unref(s->connection);
    delete s;
}

// The first byte tells TLS (a handshake record, 0x16) from plain HTTP.
gboolean on_first_bytes(GSocket *socket, GIOCondition, gpointer data) {
    auto *s = static_cast<Sniffed *>(data);
    RemoteServer::Impl *impl = s->impl;
    unsigned char first = 0;
    // MSG_PEEK leaves the byte in the socket, so the TLS layer or the HTTP parser still reads it.
    // EAGAIN and EINTR keep waiting. A closed peer (0 bytes) or another error goes to neither
    // server.
    const ssize_t peeked = ::recv(g_socket_get_fd(socket), &first, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    GIOStream *stream = G_IO_STREAM(s->connection);
    GSocketAddress *local = g_socket_connection_get_local_address(s->connection, nullptr);
    GSocketAddress *remote = g_socket_connection_get_remote_address(s->connection, nullptr);
    GError *error = nullptr;
    // Byte 0x16 gets a TLS server connection with the loaded certificate and goes to the HTTPS
    // server. Any other first byte goes to the plain server.
    if (peeked == 1 && first == 0x16) {
        GIOStream *tls = g_tls_server_connection_new(stream, impl->certificate, &error);
        if (tls != nullptr) {
            (void)soup_server_accept_iostream(impl->https, tls, local, remote, &error);
            g_object_unref(tls);
        }
    } else if (peeked == 1) {
        (void)soup_server_accept_iostream(impl->plain, stream, local, remote, &error);
    }
    // A failed accept or TLS setup is only logged, and the connection is then released with the
    // Sniffed data.
    if (error != nullptr) {
        std::fprintf(stderr, "Accès à distance : connexion refusée (%s)\n", error->message);
        g_error_free(error);
    }
    if (local != nullptr) g_object_unref(local);
    if (remote != nullptr) g_object_unref(remote);
    // The source is destroyed inside its own dispatch: GLib allows it, and G_SOURCE_REMOVE says the same.
    finish_sniff(s);
    return G_SOURCE_REMOVE;
}

gboolean on_sniff_timeout(gpointer data) {
    // Fires 10 s after accept when no byte has arrived.
    finish_sniff(static_cast<Sniffed *>(data)); // a connection that says nothing is closed
    return G_SOURCE_REMOVE;
}

// Tunes the socket, then waits on the loop's context for the first byte, with a 10 s limit.
// Returning TRUE tells the service this handler has taken the connection.
gboolean on_incoming(GSocketService *, GSocketConnection *connection, GObject *, gpointer data) {
    auto *impl = impl_of(data);
    GSocket *socket = g_socket_connection_get_socket(connection);
    tune_socket(socket);
    // The signal gives no lasting reference, so one is taken to keep the connection until
    // finish_sniff.
    auto *s = new Sniffed{impl, G_SOCKET_CONNECTION(g_object_ref(connection)), nullptr, nullptr};
    s->readable = g_socket_create_source(socket, G_IO_IN, nullptr);
    g_source_set_callback(s->readable, G_SOURCE_FUNC(on_first_bytes), s, nullptr);
    g_source_attach(s->readable, impl->context);
    s->timeout = g_timeout_source_new_seconds(10);
    g_source_set_callback(s->timeout, on_sniff_timeout, s, nullptr);
    g_source_attach(s->timeout, impl->context);
    return TRUE;
}

} // namespace

// Runs after the loop thread has ended. Audio peers go first, and each WebSocket's handlers are
// disconnected before its unref, so no late signal reaches a freed Client. Then the listener, both
// servers, the certificate, the loop, the context and the eventfd are released.
RemoteServer::Impl::~Impl() {
    for (auto &c : clients) {
        c->audio.reset();
        if (c->ws != nullptr) {
            g_signal_handlers_disconnect_by_data(c->ws, c.get());
            g_object_unref(c->ws);
        }
    }
    clients.clear();
    // Stops and closes the listening sockets before dropping the service.
    if (service != nullptr) {
        g_socket_service_stop(service);
        g_socket_listener_close(G_SOCKET_LISTENER(service));
        g_object_unref(service);
    }
    if (https != nullptr) {
        soup_server_disconnect(https);
        g_object_unref(https);
    }
    if (plain != nullptr) {
        soup_server_disconnect(plain);
        g_object_unref(plain);
    }
    if (certificate != nullptr) g_object_unref(certificate);
    if (loop != nullptr) g_main_loop_unref(loop);
    if (context != nullptr) g_main_context_unref(context);
    if (wake_fd >= 0) ::close(wake_fd);
}

// Runs on the loop thread with its context pushed as thread default, so the socket service's
// sources attach to the loop's context. An early error return leaves what was already made for
// ~Impl to release.
tl::expected<void, std::string> RemoteServer::Impl::listen() {
    // Without a TLS backend, no HTTPS is possible, so startup fails.
    if (!g_tls_backend_supports_tls(g_tls_backend_get_default()))
        return tl::unexpected(std::string("TLS indisponible (paquet glib-networking manquant)"));
    GError *error = nullptr;
    certificate = g_tls_certificate_new_from_files(options.certificate.certificate.c_str(),
                                                   options.certificate.key.c_str(), &error);
    if (certificate == nullptr) {
        std::string why = std::string("certificat inutilisable : ") + error->message;
        g_error_free(error);
        return tl::unexpected(why);
    }
    // Neither server listens by itself; connections reach them only through
    // soup_server_accept_iostream in on_first_bytes.
    https = soup_server_new("server-header", "Korvane", nullptr);
    plain = soup_server_new("server-header", "Korvane", nullptr);
    soup_server_add_handler(plain, nullptr, on_plain_request, this, nullptr);
    soup_server_add_early_handler(https, nullptr, on_early, this, nullptr);
    soup_server_add_handler(https, nullptr, on_request, this, nullptr);
    // /ws has both a normal handler, the checks, and a WebSocket handler, the upgrade.
    soup_server_add_handler(https, "/ws", on_ws_check, this, nullptr);
    soup_server_add_websocket_handler(https, "/ws", nullptr, nullptr, on_websocket, this, nullptr);

    service = g_socket_service_new();
    std::uint16_t chosen = options.port;
    for (const std::string &text : options.addresses) {
        GInetAddress *inet = g_inet_address_new_from_string(text.c_str());
        if (inet == nullptr) return tl::unexpected("adresse invalide « " + text + " »");
        GSocketAddress *address = g_inet_socket_address_new(inet, chosen);
        g_object_unref(inet);
        GSocketAddress *effective = nullptr;
        const gboolean added = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                                             G_SOCKET_PROTOCOL_TCP, nullptr, &effective, &error);
        g_object_unref(address);
        if (!added) {
            std::string why = "écoute impossible sur " + text + ":" + std::to_string(chosen) + " : " + error->message;
            g_error_free(error);
            return tl::unexpected(why);
        }
        chosen = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective));
        g_object_unref(effective);
    }
    port = chosen;
    // Connected only after every address is bound, and the service starts only then.
    g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), this);
    g_socket_service_start(service);
    return {};
}

std::optional<SessionCache> RemoteServer::Impl::session_of(const std::string &token, const std::string &address) {
    // Empty or over-long tokens are refused before any hashing or database access.
    if (token.empty() || token.size() > 128) return std::nullopt;
    const std::string digest = token_digest(token);
    const std::int64_t now = now_utc();
    const auto cached = sessions.find(digest);
    // For example, a session cached at t = 1000 serves requests up to t = 1059 from memory, and
    // the request at t = 1060 reads the database again.
    if (cached != sessions.end() && now - cached->second.touched_utc < 60) return cached->second;
    // Read again at most once a minute: an account removed or a session ended elsewhere is seen.
    auto found = find_remote_session(digest, now, options.session_max_age.count(), options.session_idle.count());
    // A database error, an expired or idle session, or a missing account each forget the cache
    // entry and refuse.
    if (!found || !*found) {
        sessions.erase(digest);
        return std::nullopt;
    }
    auto account = find_remote_account((*found)->account_id);
    if (!account || !*account) {
        sessions.erase(digest);
        return std::nullopt;
    }
    (void)touch_remote_session(digest, now);
    (void)address;
    // A fresh entry marks this read, so the next 60 s are served from the cache.
    SessionCache entry{(*account)->id, (*account)->name, (*account)->rights, now};
    sessions[digest] = entry;
    return entry;
}

// Forgets the cached session and closes, with 1008, every open page that signed in with that
// token.
void RemoteServer::Impl::end_sessions_of_digest(const std::string &digest, const char *why) {
    sessions.erase(digest);
    for (auto &c : clients)
        if (!c->closed && c->digest == digest) drop_client(*c, 1008, why);
}

// A one-minute sliding window per address. With sign_ins_per_minute = 5, a sixth attempt within 60
// s of the first is refused, and room returns as the oldest times pass a minute. Refused attempts
// are not recorded, so they do not push the window forward.
bool RemoteServer::Impl::sign_in_allowed(const std::string &address) {
    auto &times = sign_ins[address];
    const auto now = Clock::now();
    while (!times.empty() && now - times.front() > std::chrono::minutes(1))
        times.pop_front();
    if (times.size() >= static_cast<std::size_t>(options.sign_ins_per_minute)) return false;
    times.push_back(now);
    // When over 4096 addresses are tracked, the whole map is cleared, which also forgets every
    // address's recent attempts.
    if (sign_ins.size() > 4096) sign_ins.clear(); // bounded whatever the addresses
    return true;
}

// GET /api/etat answers any caller. Every other path must be a same-origin POST carrying a JSON
// object, after which it is sign-out, setup or sign-in.
void RemoteServer::Impl::serve_api(SoupServerMessage *msg, const std::string &path) {
    SoupMessageHeaders *headers = soup_server_message_get_request_headers(msg);
    const std::string method = soup_server_message_get_method(msg);
    const std::string address = soup_server_message_get_remote_host(msg);
    const std::string token = cookie_value(headers, kCookieName);
    // Says whether a setup code is pending without sending it. Account and rights are added only
    // for a valid session.
    if (path == "/api/etat" && method == "GET") {
        const auto session = session_of(token, address);
        std::optional<std::string> code;
        {
            std::lock_guard lock(mutex);
            code = setup_code;
        }
        json state{{"signed_in", session.has_value()},
                   {"setup", code.has_value()},
                   {"fingerprint", options.certificate.fingerprint}};
        if (session) {
            state["account"] = session->account;
            state["command"] = session->rights.command;
            state["transmit"] = session->rights.transmit;
        }
        return respond_json(msg, 200, state);
    }
    if (method != "POST") return respond_refusal(msg, 405, "Méthode refusée");
    // Only the page itself may post: a form of another site is refused before anything is read.
    if (!same_origin(headers)) return respond_refusal(msg, 403, "Origine refusée");
    // libsoup returns the media type without its parameters, so "application/json; charset=utf-8"
    // matches too.
    const char *type = soup_message_headers_get_content_type(headers, nullptr);
    if (type == nullptr || std::string(type) != "application/json") return respond_refusal(msg, 415, "JSON attendu");
    GBytes *body = soup_message_body_flatten(soup_server_message_get_request_body(msg));
    gsize size = 0;
    const auto *data = static_cast<const char *>(g_bytes_get_data(body, &size));
    // Parsing without exceptions yields a discarded value on bad JSON. It is not an object, so the
    // request is answered 400.
    json request = json::parse(data, data + size, nullptr, false);
    g_bytes_unref(body);
    if (!request.is_object()) return respond_refusal(msg, 400, "Requête illisible");
    // A missing or non-string field becomes an empty string.
    const auto text_of = [&](const char *name) {
        const auto it = request.find(name);
        return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
    };

    // Removes the session from the database, the cache and every page using it. The cookie is
    // cleared and ok answered even when there was no valid session.
    if (path == "/api/deconnexion") {
        if (const auto session = session_of(token, address)) {
            const std::string digest = token_digest(token);
            (void)delete_remote_session(digest);
            audit.write({0, 0, session->account, address, "déconnexion", "par la page"});
            end_sessions_of_digest(digest, "Déconnecté");
        }
        // Max-Age=0 with the same Path and flags makes the browser drop its cookie.
        soup_message_headers_append(soup_server_message_get_response_headers(msg), "Set-Cookie",
                                    (std::string(kCookieName) + "=; Path=/; Max-Age=0; HttpOnly; Secure; "
                                                                "SameSite=Strict")
                                        .c_str());
        return respond_json(msg, 200, json{{"ok", true}});
    }
    SignInJob job;
    if (path == "/api/installation") {
        job.kind = SignInJob::Kind::Setup;
        job.code = text_of("code");
        std::lock_guard lock(mutex);
        job.expected_code = setup_code;
        // No setup code means an account already exists. The answer is 409, before any rate
        // counting or hashing.
        if (!job.expected_code) return respond_refusal(msg, 409, "Un compte existe déjà : connectez-vous");
    } else if (path == "/api/connexion") {
        job.kind = SignInJob::Kind::SignIn;
    } else {
        return respond_refusal(msg, 404, "Introuvable");
    }
    job.name = text_of("name");
    job.password = text_of("password");
    job.address = address;
    job.lock_after = options.lock_after;
    job.lock_s = options.lock_time.count();
    // Counted before the busy check, so attempts answered 503 still use up the address's
    // allowance.
    if (!sign_in_allowed(address)) {
        audit.write({0, 0, job.name, address, "connexion refusée", "trop d'essais depuis cette adresse"});
        clear_password(job.password);
        return respond_refusal(msg, 429, "Trop d'essais depuis cette adresse : attendez une minute");
    }
    if (hashing >= kHashingMax) {
        clear_password(job.password);
        return respond_refusal(msg, 503, "Serveur occupé : réessayez dans un instant");
    }
    // The job, password included, is moved, so the password then lives only in the task's data.
    start_sign_in(msg, std::move(job));
}

// Pauses the message so libsoup waits for an answer, and keeps a reference to it in TaskData. The
// GTask is created on the loop thread, so its completion callback runs there too, where the
// counters are lowered and the reply is sent unless shutdown has begun.
void RemoteServer::Impl::start_sign_in(SoupServerMessage *msg, SignInJob job) {
    struct TaskData {
        RemoteServer::Impl *impl;
        SoupServerMessage *msg;
        SignInJob job;
    };
    ++hashing;
    ++jobs_pending;
    soup_server_message_pause(msg);
    auto *data = new TaskData{this, SOUP_SERVER_MESSAGE(g_object_ref(msg)), std::move(job)};
    GTask *task = g_task_new(
        nullptr, nullptr,
        +[](GObject *, GAsyncResult *result, gpointer) {
            auto *d = static_cast<TaskData *>(g_task_get_task_data(G_TASK(result)));
            RemoteServer::Impl *impl = d->impl;
            --impl->hashing;
            --impl->jobs_pending;
            // After shutdown has begun, the message is neither answered nor unpaused; the destroy
            // notify below still frees it.
            if (!impl->stopping.load()) {
                impl->finish_sign_in(d->msg, d->job);
                soup_server_message_unpause(d->msg);
            }
        },
        nullptr);
    // Frees the data whether or not the completion answered. The password is zeroed once more, and
    // the message reference is dropped.
    g_task_set_task_data(
        task, data, +[](gpointer p) {
            auto *d = static_cast<TaskData *>(p);
            clear_password(d->job.password);
            g_object_unref(d->msg);
            delete d;
        });
    // The hashing and database work run on a GLib pool thread, and the password is zeroed there as
    // soon as run_sign_in returns.
    g_task_run_in_thread(
        task, +[](GTask *t, gpointer, gpointer task_data, GCancellable *) {
            auto *d = static_cast<TaskData *>(task_data);
            run_sign_in(d->job);
            clear_password(d->job.password);
            g_task_return_boolean(t, TRUE);
        });
    // A running GTask holds its own reference, so dropping this one does not end it.
    g_object_unref(task);
}

void RemoteServer::Impl::finish_sign_in(SoupServerMessage *msg, SignInJob &job) {
    // Written before the status check, so refused attempts are audited too.
    for (AuditEntry &entry : job.audit)
        audit.write(std::move(entry));
    if (job.status != 200) return respond_refusal(msg, job.status, job.message);
    // A successful setup uses up the code and tells the UI that the first account exists.
    if (job.kind == SignInJob::Kind::Setup) {
        {
            std::lock_guard lock(mutex);
            setup_code.reset(); // used once
        }
        tell_ui(RemoteRequest{RemoteEvent::AccountCreated, 0, 0, job.name, job.rights, std::nullopt, nullptr});
    }
    // Cached at once, so the page's next call does not go back to the database.
    sessions[token_digest(job.token)] = SessionCache{job.account_id, job.name, job.rights, now_utc()};
    // Max-Age is the session's maximum age in seconds. For example, a seven-day maximum gives
    // 604800. HttpOnly, Secure and SameSite=Strict keep the token away from scripts, plain HTTP
    // and other sites' requests.
    const std::string cookie = std::string(kCookieName) + "=" + job.token +
                               "; Path=/; Max-Age=" + std::to_string(options.session_max_age.count()) +
                               "; HttpOnly; Secure; SameSite=Strict";
    soup_message_headers_append(soup_server_message_get_response_headers(msg), "Set-Cookie", cookie.c_str());
    respond_json(
        msg, 200,
        json{{"ok", true}, {"account", job.name}, {"command", job.rights.command}, {"transmit", job.rights.transmit}});
}

void RemoteServer::Impl::add_client(SoupServerMessage *msg, SoupWebsocketConnection *ws) {
    SoupMessageHeaders *headers = soup_server_message_get_request_headers(msg);
    const std::string address = soup_server_message_get_remote_host(msg);
    const std::string token = cookie_value(headers, kCookieName);
    // Checked again here, because the session may have ended since on_ws_check.
    const auto session = session_of(token, address);
    if (!session) {
        soup_websocket_connection_close(ws, 1008, "session");
        return;
    }
    auto client = std::make_unique<Client>();
    client->id = next_client++;
    client->ws = SOUP_WEBSOCKET_CONNECTION(g_object_ref(ws));
    client->server = this;
    client->digest = token_digest(token);
    client->account_id = session->account_id;
    client->account = session->account;
    client->rights = session->rights;
    client->address = address;
    client->since_utc = now_utc();
    client->tokens = options.message_burst;
    // keepalive sends a ping every 15 s, so a dead phone is noticed even on an idle page.
    soup_websocket_connection_set_max_incoming_payload_size(ws, kMessageMax);
    soup_websocket_connection_set_keepalive_interval(ws, 15);
    g_signal_connect(ws, "message", G_CALLBACK(on_ws_message), client.get());
    g_signal_connect(ws, "closed", G_CALLBACK(on_ws_closed), client.get());
    // The reference is taken before the move; the Client itself stays in place because the vector
    // holds a unique_ptr.
    Client &c = *client;
    clients.push_back(std::move(client));
    audit.write({0, 0, c.account, c.address, "session", "page ouverte"});
    // The hello carries account and rights. Forcing the push sends this new page the current state
    // now; other pages get nothing, because their last_state already matches.
    send_text(c, hello_json(c.account, c.rights));
    push_state(true);
    publish_sessions();
}

void RemoteServer::Impl::take_message(Client &c, const std::string &text) {
    // The bucket refills at the steady rate up to the burst.
    const auto now = Clock::now();
    // Refill by elapsed time, capped at the burst. For example, at 10 per second with a burst of
    // 20, 0.25 s since the last message adds 2.5 tokens.
    c.tokens = std::min(options.message_burst, c.tokens + options.messages_per_second *
                                                              std::chrono::duration<double>(now - c.refilled).count());
    c.refilled = now;
    auto parsed = parse_page_message(text);
    // A sweep's acknowledgement costs nothing and is never dropped: dropping it would stop the scope.
    if (parsed && std::holds_alternative<page::ScopeAck>(*parsed)) {
        const auto line = static_cast<std::uint32_t>(std::get<page::ScopeAck>(*parsed).line);
        // An acknowledgement for a line newer than any sent is ignored. Otherwise `unacked` is
        // recomputed and push_scope may send the current line.
        if (c.scope_sent && line <= *c.scope_sent) c.scope_unacked = *c.scope_sent - line;
        push_scope();
        return;
    }
    // Without a whole token, the message is counted as dropped. A run longer than flood_limit
    // drops the page, and the notice goes out at most once a second.
    if (c.tokens < 1.0) {
        if (!c.flooding_since) c.flooding_since = now;
        {
            std::lock_guard lock(mutex);
            ++counters.messages_dropped;
        }
        if (now - *c.flooding_since > options.flood_limit) return drop_client(c, 1008, "trop de messages");
        if (now - c.last_flood_notice > std::chrono::seconds(1)) {
            c.last_flood_notice = now;
            send_text(c, notice_json("Trop de messages : certains sont ignorés"));
        }
        return;
    }
    c.tokens -= 1.0;
    // An accepted message ends the flooding run.
    c.flooding_since.reset();
    // An unreadable message still costs a token and is answered with a notice.
    if (!parsed) return send_text(c, notice_json("Message refusé : " + parsed.error()));
    std::visit(
        [&](auto &m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, page::Command>) {
                take_command(c, std::move(m));
            } else if constexpr (std::is_same_v<M, page::AudioStart>) {
                start_audio(c);
            } else if constexpr (std::is_same_v<M, page::AudioStop>) {
                // Destroys the peer and reports the change to the session list.
                c.audio.reset();
                c.audio_connected = false;
                publish_sessions();
            } else if constexpr (std::is_same_v<M, page::AudioAnswer>) {
                // Answers and candidates arriving with no peer are ignored.
                if (!c.audio) return;
                if (auto taken = c.audio->take_answer(m.sdp); !taken)
                    send_text(c, json{{"t", "audio_error"}, {"message", taken.error()}}.dump());
            } else if constexpr (std::is_same_v<M, page::AudioCandidate>) {
                if (c.audio) c.audio->take_candidate(m.mline, m.candidate);
            } else if constexpr (std::is_same_v<M, page::AudioDelay>) {
                c.delay_ms = m.ms;
                publish_sessions();
            }
        },
        *parsed);
}

// Rights are checked per command. A queued command of the same slot is replaced, and the one in
// flight is not in the queue, so it is never replaced. For example, two volume commands sent while
// a frequency change is in flight leave one volume command waiting, and the first is answered
// "remplacée".
void RemoteServer::Impl::take_command(Client &c, page::Command command) {
    // Refused here already, without a word to the UI thread; the UI checks again.
    if (needs_transmit_right(command.command) && !c.rights.transmit)
        return send_text(c, result_json(command.id, false, "Votre compte n'a pas le droit « émettre »"));
    if (!needs_transmit_right(command.command) && !c.rights.command)
        return send_text(c, result_json(command.id, false, "Votre compte n'a que le droit « écouter »"));
    const std::size_t slot = command_slot(command.command);
    for (auto &waiting : c.queue) {
        if (command_slot(waiting.command) != slot) continue;
        // The newer one takes its place; the older is answered as done by it.
        send_text(c, result_json(waiting.id, true, "remplacée"));
        waiting = std::move(command);
        return;
    }
    // Starts at once only if nothing is in flight; otherwise take_results starts it later.
    c.queue.push_back(std::move(command));
    next_command(c);
}

void RemoteServer::Impl::next_command(Client &c) {
    if (c.in_flight || c.queue.empty() || c.closed) return;
    page::Command command = std::move(c.queue.front());
    c.queue.pop_front();
    // A new claim per command, and the command's text kept for the audit if it succeeds.
    c.in_flight = command.id;
    c.in_flight_text = command_text(command.command);
    c.claim = std::make_shared<RequestClaim>();
    tell_ui(RemoteRequest{RemoteEvent::Command, c.id, command.id, c.account, c.rights, std::move(command.command),
                          c.claim});
}

void RemoteServer::Impl::take_results() {
    while (auto result = results.try_receive()) {
        for (auto &c : clients) {
            // Results for closed pages or for another command id find no client and are dropped.
            if (c->id != result->session || c->closed || c->in_flight != result->page_id) continue;
            c->in_flight.reset();
            c->claim.reset();
            // Every command that changed the radio (or the seat), with its account and address.
            if (result->ok) audit.write({0, 0, c->account, c->address, "commande", c->in_flight_text});
            // Only successful commands are audited, but every result is answered to the page
            // before the next queued command starts.
            send_text(*c, result_json(result->page_id, result->ok, result->message));
            next_command(*c);
        }
    }
}

// Idempotent through `closed`. It does not free the Client, since it may be running inside that
// Client's own signal; forget_closed does that on the next wake.
void RemoteServer::Impl::drop_client(Client &c, unsigned short code, const char *why) {
    if (c.closed) return;
    c.closed = true;
    c.audio.reset();
    // Sends a close frame only when a code is given and the connection is still open.
    if (code != 0 && soup_websocket_connection_get_state(c.ws) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_close(c.ws, code, why);
    if (why != nullptr)
        std::fprintf(stderr, "Accès à distance : %s (%s) déconnecté : %s\n", c.account.c_str(), c.address.c_str(), why);
    audit.write({0, 0, c.account, c.address, "session",
                 why != nullptr ? std::string("fermée : ") + why : std::string("page fermée")});
    // A command the UI has not taken yet is never carried out now.
    if (c.claim) (void)c.claim->give_up();
    // Tells the UI that this page's session has left.
    tell_ui(RemoteRequest{RemoteEvent::SessionLeft, c.id, 0, c.account, c.rights, std::nullopt, nullptr});
    publish_sessions();
    wake(); // forgotten at the next turn, outside the signal that may have brought us here
}

// Handlers are disconnected before the unref, so no late signal reaches a freed Client; erase_if
// then frees it through the unique_ptr.
void RemoteServer::Impl::forget_closed() {
    std::erase_if(clients, [](const std::unique_ptr<Client> &c) {
        if (!c->closed) return false;
        g_signal_handlers_disconnect_by_data(c->ws, c.get());
        g_object_unref(c->ws);
        return true;
    });
}

void RemoteServer::Impl::publish_sessions() {
    std::vector<RemoteSessionInfo> list;
    for (const auto &c : clients)
        if (!c->closed)
            list.push_back({c->id, c->account, c->rights, c->address, c->since_utc, c->audio_connected, c->delay_ms});
    {
        std::lock_guard lock(mutex);
        // The UI is redrawn only when the list really changed.
        if (list == session_list) return;
        session_list = std::move(list);
    }
    redraw->request();
}

// Pushes at most once per state_interval. For example, with a 200 ms interval and the last push 50
// ms ago, a timer is set for 150 ms, and only one such timer exists at a time. force skips both
// the interval and the same-snapshot test.
void RemoteServer::Impl::push_state(bool force) {
    std::shared_ptr<const RemoteSnapshot> now;
    {
        std::lock_guard lock(mutex);
        now = snapshot;
    }
    if (!now) return;
    // The same snapshot object means nothing new was published.
    if (!force && now == last_pushed) return;
    const auto since = Clock::now() - state_sent;
    if (!force && since < options.state_interval) {
        if (state_timer == 0) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(options.state_interval - since);
            // At least 1 ms, so the timeout is never zero.
            GSource *timer = g_timeout_source_new(static_cast<guint>(std::max<long>(1, wait.count())));
            g_source_set_callback(timer, on_state_timer, this, nullptr);
            state_timer = g_source_attach(timer, context);
            g_source_unref(timer);
        }
        return;
    }
    state_sent = Clock::now();
    last_pushed = now;
    for (auto &c : clients) {
        if (c->closed) continue;
        // The JSON depends on the client id and is sent only when it differs from what that page
        // last got. Marks are sent only when they change.
        std::string state = snapshot_json(*now, c->id);
        if (state != c->last_state) {
            send_text(*c, state);
            c->last_state = std::move(state);
        }
        if (!c->last_marks || *c->last_marks != now->marks) {
            send_text(*c, marks_json(now->marks));
            c->last_marks = now->marks;
        }
    }
}

// Sends only the newest line. The frame is built once, on the first client that needs it, and the
// same bytes go to every client.
void RemoteServer::Impl::push_scope() {
    std::optional<std::pair<ScopeLine, std::uint32_t>> line;
    {
        std::lock_guard lock(mutex);
        line = scope;
    }
    if (!line) return;
    std::optional<std::vector<std::uint8_t>> frame;
    for (auto &c : clients) {
        // Each client sees each line number once. A line skipped for lack of credit is marked seen
        // too, so it is never sent late.
        if (c->closed || (c->scope_seen && *c->scope_seen == line->second)) continue;
        c->scope_seen = line->second;
        // Skips and counts a line when the page has scope_credit unacknowledged lines, so a slow
        // phone gets fewer lines rather than a growing backlog.
        if (c->scope_unacked >= options.scope_credit) {
            std::lock_guard lock(mutex);
            ++counters.scope_frames_skipped;
            continue;
        }
        if (soup_websocket_connection_get_state(c->ws) != SOUP_WEBSOCKET_STATE_OPEN) continue;
        if (!frame) frame = scope_frame(line->first, line->second);
        soup_websocket_connection_send_binary(c->ws, frame->data(), frame->size());
        c->scope_sent = line->second;
        ++c->scope_unacked;
        std::lock_guard lock(mutex);
        counters.bytes_sent += frame->size();
        ++counters.scope_frames_sent;
    }
}

// Any running peer is dropped first, so a second start replaces the first. Without an audio
// source, the page gets an audio_error.
void RemoteServer::Impl::start_audio(Client &c) {
    c.audio.reset();
    c.audio_connected = false;
    if (!options.audio_source) return send_text(c, json{{"t", "audio_error"}, {"message", "Pas d'audio"}}.dump());
    // The callbacks capture the client id, not the Client, and look it up in `clients` each time,
    // so they never use a freed Client.
    const std::uint64_t id = c.id;
    AudioPeerEvents events;
    events.send = [this, id](std::string message) {
        for (auto &other : clients)
            if (other->id == id) send_text(*other, message);
    };
    events.connected = [this, id](bool on) {
        for (auto &other : clients)
            if (other->id == id) other->audio_connected = on;
        publish_sessions();
    };
    // The peer runs on the loop's context and reaches the page only through the events above.
    auto peer = AudioPeer::start(context, options.audio_source, std::move(events));
    if (!peer) return send_text(c, json{{"t", "audio_error"}, {"message", peer.error()}}.dump());
    c.audio = std::move(*peer);
    audit.write({0, 0, c.account, c.address, "audio", "flux WebRTC demandé"});
}

// Takes both requests in one short lock. Disconnects are handled first, then an accounts reload.
void RemoteServer::Impl::take_controls() {
    std::vector<std::uint64_t> disconnect;
    bool reload = false;
    {
        std::lock_guard lock(mutex);
        disconnect.swap(to_disconnect);
        reload = std::exchange(reload_accounts, false);
    }
    // Each id deletes the session in the database, audits it, and closes every page of that token.
    // Pages closed here are skipped by the `closed` test as the inner loop goes on.
    for (const std::uint64_t id : disconnect) {
        for (auto &c : clients) {
            if (c->id != id || c->closed) continue;
            (void)delete_remote_session(c->digest);
            const std::string digest = c->digest;
            audit.write({0, 0, c->account, c->address, "déconnexion", "par le panneau"});
            end_sessions_of_digest(digest, "Déconnecté par l'opérateur du panneau");
        }
    }
    if (!reload) return;
    // Cleared even when loading fails, so the next check of any session goes back to the database.
    sessions.clear(); // read again from the database at the next use
    auto accounts = load_remote_accounts();
    // If the accounts cannot be loaded, open pages keep their rights unchanged.
    if (!accounts) return;
    for (auto &c : clients) {
        if (c->closed) continue;
        const auto it = std::find_if(accounts->begin(), accounts->end(),
                                     [&](const RemoteAccount &a) { return a.id == c->account_id; });
        if (it == accounts->end()) {
            drop_client(*c, 1008, "compte supprimé");
        } else if (it->rights != c->rights) {
            // New rights reach the page through a fresh hello.
            c->rights = it->rights;
            send_text(*c, hello_json(c->account, c->rights));
        }
    }
    publish_sessions();
}

// Reads the page files and builds Impl on the caller's thread, then starts the loop thread and
// waits until listen has succeeded or failed. On failure, the thread ends and is joined before the
// error is returned.
tl::expected<std::unique_ptr<RemoteServer>, std::string>
RemoteServer::start(RemoteServerOptions options, RemoteSnapshot first, Sender<RemoteRequest> requests,
                    std::shared_ptr<Redraw> redraw, std::optional<std::string> setup_code) {
    if (!credentials_ready()) return tl::unexpected(std::string("libsodium ne démarre pas"));
    auto impl = std::make_unique<Impl>();
    auto files = read_web_files(options.web_dir);
    if (!files) return tl::unexpected(files.error());
    impl->files = std::move(*files);
    impl->options = std::move(options);
    impl->requests = std::move(requests);
    // A missing redraw is replaced, so redraw->request never has to test for null.
    impl->redraw = redraw ? std::move(redraw) : std::make_shared<CountingRedraw>();
    impl->snapshot = std::make_shared<const RemoteSnapshot>(std::move(first));
    impl->setup_code = std::move(setup_code);
    // Non-blocking, so neither wake nor on_wake's read can block.
    impl->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl->wake_fd < 0) return tl::unexpected(std::string("eventfd : ") + std::strerror(errno));
    // The sender goes to RemoteServer for post_result; the receiver stays with the loop.
    auto [result_sender, result_receiver] = make_channel<RemoteResult>();
    impl->results = std::move(result_receiver);
    impl->context = g_main_context_new();
    impl->loop = g_main_loop_new(impl->context, FALSE);

    std::unique_ptr<RemoteServer> server(new RemoteServer(std::move(impl)));
    server->results_ = std::move(result_sender);
    // `listening` lives on this stack. This thread blocks on its future until set_value, so the
    // reference captured below stays valid for as long as it is used.
    std::promise<tl::expected<void, std::string>> listening;
    auto listened = listening.get_future();
    server->thread_ = std::thread([raw = server->impl_.get(), &listening] {
        (void)pthread_setname_np(pthread_self(), "korvane-remote");
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kThreadNiceness);
        // Pushing the context as thread default makes the socket service and the GTasks created
        // later attach to this loop's context.
        g_main_context_push_thread_default(raw->context);
        auto ready = raw->listen();
        const bool ok = ready.has_value();
        if (ok) {
            GSource *wake = g_unix_fd_source_new(raw->wake_fd, G_IO_IN);
            g_source_set_callback(wake, G_SOURCE_FUNC(on_wake), raw, nullptr);
            g_source_attach(wake, raw->context);
            g_source_unref(wake);
        }
        listening.set_value(std::move(ready)); // `listening` is not touched after this
        // If listen failed, the loop never runs, and the shutdown steps below find no client and
        // no job.
        if (ok) g_main_loop_run(raw->loop);
        // After the loop: audio peers go, pending sign-ins are waited for (their completions see
        // `stopping`), open pages get 1001, and a waiting state timer is destroyed, because it
        // points at Impl.
        raw->stopping.store(true);
        for (auto &c : raw->clients)
            c->audio.reset();
        // Sign-ins still hashing come back before the objects they answer go.
        while (raw->jobs_pending > 0)
            g_main_context_iteration(raw->context, TRUE);
        for (auto &c : raw->clients)
            if (!c->closed && soup_websocket_connection_get_state(c->ws) == SOUP_WEBSOCKET_STATE_OPEN)
                soup_websocket_connection_close(c->ws, 1001, "arrêt");
        if (raw->state_timer != 0) {
            if (GSource *timer = g_main_context_find_source_by_id(raw->context, raw->state_timer))
                g_source_destroy(timer);
        }
        g_main_context_pop_thread_default(raw->context);
    });
    // Blocks until the loop thread has reported.
    if (auto ready = listened.get(); !ready) {
        server->thread_.join();
        return tl::unexpected(ready.error());
    }
    // The port actually bound, which differs from the option when it was 0.
    server->port_ = server->impl_->port;
    return server;
}

RemoteServer::RemoteServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RemoteServer::~RemoteServer() {
    if (thread_.joinable()) {
        // A quit before the thread reaches g_main_loop_run would be lost (the run starts afresh) and the join would
        // wait for ever: a starved thread can be that late. The quit is also left in the context, where the loop
        // finds it on its first turn.
        GSource *quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop *>(loop));
                return G_SOURCE_REMOVE;
            },
            impl_->loop, nullptr);
        g_source_attach(quit, impl_->context);
        g_source_unref(quit);
        // The direct quit covers a loop that is already running, and the wakeup lets a context
        // blocked in poll notice it.
        g_main_loop_quit(impl_->loop);
        g_main_context_wakeup(impl_->context);
        thread_.join();
    }
    // The GLib objects are released on this thread once the loop is over: nothing runs them any more.
    g_main_context_push_thread_default(impl_->context);
    impl_.reset();
}

// The old snapshot is swapped out into `published` and released after the lock, so freeing it
// never happens while holding the mutex.
void RemoteServer::publish(const RemoteSnapshot &snapshot) {
    auto published = std::make_shared<const RemoteSnapshot>(snapshot);
    {
        std::lock_guard lock(impl_->mutex);
        impl_->snapshot.swap(published);
    }
    impl_->wake();
}

void RemoteServer::publish_scope_line(const ScopeLine &line, std::uint32_t number) {
    {
        std::lock_guard lock(impl_->mutex);
        // Only the latest line is kept; push_scope uses the number to tell a new line from one
        // already seen.
        impl_->scope = std::make_pair(line, number);
    }
    impl_->wake();
}

// Called from the UI thread; take_results reads the result on the next wake.
void RemoteServer::post_result(RemoteResult result) {
    (void)results_.send(std::move(result));
    impl_->wake();
}

// The loop handles the id in take_controls. An id with no open page there does nothing.
void RemoteServer::disconnect_session(std::uint64_t session) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->to_disconnect.push_back(session);
    }
    impl_->wake();
}

void RemoteServer::accounts_changed() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->reload_accounts = true;
    }
    impl_->wake();
}

// No wake is needed: serve_api reads the code on the next request.
void RemoteServer::set_setup_code(std::optional<std::string> code) {
    std::lock_guard lock(impl_->mutex);
    impl_->setup_code = std::move(code);
}

std::optional<std::string> RemoteServer::setup_code() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->setup_code;
}

// Copies made under the lock, so the caller gets values the loop cannot change afterwards.
std::vector<RemoteSessionInfo> RemoteServer::sessions() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->session_list;
}

RemoteCounters RemoteServer::counters() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->counters;
}

} // namespace korvane
