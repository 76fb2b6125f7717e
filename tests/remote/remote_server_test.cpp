// The remote access's server over real HTTPS and WebSocket on the loopback, with a real memories.db: plain HTTP
// never reaches the panel, the setup code makes one first account, wrong passwords lock, sessions and the page's
// origin are checked, and the pages' commands reach the UI thread only when the account may give them.

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "build_paths.hpp"
#include "database/remote_store.hpp"
#include "remote/credentials.hpp"
#include "remote/remote_server.hpp"
#include "soup_client.hpp"
#include "support/temp_dir.hpp"

namespace korvane::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char *kSetupCode = "K7QM-4XTD";

// Each test starts a real server on a port the system picks, with a self-signed certificate made
// in a temporary directory, and keeps the request channel's receiving end so the test can play the
// UI thread.
class RemoteServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto certificate = ensure_self_signed_certificate(dir.path(), "essai", {});
        ASSERT_TRUE(certificate) << certificate.error();
        fingerprint = certificate->fingerprint;
        RemoteServerOptions options;
        // Port 0 lets the system choose a free port, read back through port() to build the base
        // URL.
        options.port = 0;
        options.certificate = *certificate;
        options.web_dir = std::filesystem::path(KORVANE_SOURCE_DIR) / "web";
        options.lock_time = 300s;
        auto [sender, receiver] = make_channel<RemoteRequest>();
        requests = std::move(receiver);
        // The server starts from an empty snapshot, with kSetupCode as the one code a first
        // account may be made with.
        auto started = RemoteServer::start(options, RemoteSnapshot{}, std::move(sender), nullptr, kSetupCode);
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
        base = "https://127.0.0.1:" + std::to_string(server->port());
        // Requests carry an Origin equal to the server's own address, which the server checks.
        origin = base;
    }

    // Plays the UI thread: every command taken and carried out with the given outcome.
    void answer_requests(bool ok = true) {
        // Drains every request queued so far; all are recorded in taken, but a result is posted
        // only for commands whose claim's take() returns true, with an empty message on success.
        while (auto request = requests.try_receive()) {
            taken.push_back(*request);
            if (request->event == RemoteEvent::Command && request->claim->take())
                server->post_result({request->session, request->page_id, ok, ok ? "" : "refusé par le panneau"});
        }
    }

    std::string make_account(const std::string &name, RemoteRights rights) {
        const auto hash = hash_password("motdepasse");
        // The account goes into the store directly, then logs in through the HTTP API, so the
        // returned Set-Cookie is a session the server itself issued.
        EXPECT_TRUE(add_remote_account(name, *hash, rights, 0));
        SoupClient client(fingerprint);
        const auto answer = client.request("POST", base + "/api/connexion",
                                           json{{"name", name}, {"password", "motdepasse"}}.dump(), origin);
        EXPECT_EQ(answer.status, 200u) << answer.body;
        return answer.set_cookie;
    }

    TempWorkDir dir;
    std::string fingerprint;
    Receiver<RemoteRequest> requests;
    std::unique_ptr<RemoteServer> server;
    std::string base;
    std::string origin;
    std::vector<RemoteRequest> taken;
};

// Speaks plain HTTP over a raw TCP socket to the TLS port, writing the request once and reading
// until the server closes; a refused connection yields an empty string.
std::string plain_http(std::uint16_t port, const std::string &request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return {};
    }
    (void)!::write(fd, request.data(), request.size());
    std::string answer;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        answer.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
}

TEST_F(RemoteServerTest, PlainHttpOnTheSamePortOnlyPointsToHttps) {
    const std::string port = std::to_string(server->port());
    // Every path, page, API and socket alike, must get only a 301 to HTTPS on the same port,
    // without the page's markup or any session state.
    for (const char *path : {"/", "/api/etat", "/ws", "/js/app.js"}) {
        const std::string answer = plain_http(server->port(), std::string("GET ") + path +
                                                                  " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n");
        EXPECT_NE(answer.find("301"), std::string::npos) << path << answer;
        EXPECT_NE(answer.find("Location: https://127.0.0.1:" + port + "/"), std::string::npos) << path;
        EXPECT_EQ(answer.find("Korvane — IC-7300"), std::string::npos) << path << ": the page itself was served";
        EXPECT_EQ(answer.find("signed_in"), std::string::npos) << path;
    }
    // A Host made to inject markup is not echoed.
    const std::string hostile = plain_http(server->port(), "GET / HTTP/1.1\r\nHost: <script>x</script>\r\n\r\n");
    // A Host header carrying markup must not appear in the redirect as written.
    EXPECT_EQ(hostile.find("<script>"), std::string::npos) << hostile;
}

TEST_F(RemoteServerTest, TheSetupCodeMakesOneFirstAccountAndIsNeverTakenTwice) {
    SoupClient client(fingerprint);
    // Before any account exists, the state endpoint reports that setup is pending.
    EXPECT_TRUE(json::parse(client.request("GET", base + "/api/etat").body)["setup"]);
    const auto wrong =
        client.request("POST", base + "/api/installation",
                       json{{"code", "AAAA-AAAA"}, {"name", "F4XYZ"}, {"password", "motdepasse"}}.dump(), origin);
    EXPECT_EQ(wrong.status, 403u);
    const auto made =
        client.request("POST", base + "/api/installation",
                       json{{"code", "k7qm4xtd"}, {"name", "F4XYZ"}, {"password", "motdepasse"}}.dump(), origin);
    // The right code typed in lower case without its dash is accepted, creates the account and
    // signs it in with a korvane_session cookie.
    ASSERT_EQ(made.status, 200u) << made.body;
    EXPECT_EQ(made.set_cookie.rfind("korvane_session=", 0), 0u);
    EXPECT_FALSE(server->setup_code());
    const auto again =
        client.request("POST", base + "/api/installation",
                       json{{"code", kSetupCode}, {"name", "intrus"}, {"password", "motdepasse"}}.dump(), origin);
    // With the code spent, even the right one now gets 409, and only the first account exists, its
    // password stored as an argon2id hash.
    EXPECT_EQ(again.status, 409u);
    EXPECT_EQ(count_remote_accounts().value(), 1);
    const auto stored = find_remote_account("F4XYZ").value();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->password_hash.rfind("$argon2id$", 0), 0u);
    // The cookie from setup alone is enough to be signed in as the new account.
    const auto state = json::parse(client.request("GET", base + "/api/etat", {}, {}, made.set_cookie).body);
    EXPECT_TRUE(state["signed_in"]);
    EXPECT_EQ(state["account"], "F4XYZ");
    // The UI thread hears of it.
    answer_requests();
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back().event, RemoteEvent::AccountCreated);
}

TEST_F(RemoteServerTest, FiveWrongPasswordsLockTheAccountEvenForTheRightOne) {
    ASSERT_TRUE(add_remote_account("op", *hash_password("motdepasse"), RemoteRights{true, false}, 0));
    SoupClient client(fingerprint);
    for (int i = 0; i < 5; ++i) {
        const auto wrong = client.request("POST", base + "/api/connexion",
                                          json{{"name", "op"}, {"password", "faux-mot-de-passe"}}.dump(), origin);
        // Four wrong passwords get 401; the fifth locks the account and gets 429.
        EXPECT_EQ(wrong.status, i < 4 ? 401u : 429u) << i << wrong.body;
    }
    const auto right = client.request("POST", base + "/api/connexion",
                                      json{{"name", "op"}, {"password", "motdepasse"}}.dump(), origin);
    // While locked, the right password is refused the same way, with no cookie and a message
    // saying the account is locked.
    EXPECT_EQ(right.status, 429u);
    EXPECT_TRUE(right.set_cookie.empty());
    EXPECT_NE(json::parse(right.body)["message"].get<std::string>().find("bloqué"), std::string::npos);
}

TEST_F(RemoteServerTest, RequestsFromAnotherOriginOrWithoutASessionAreRefused) {
    const std::string cookie = make_account("op", RemoteRights{true, false});
    SoupClient client(fingerprint);
    // Login from another Origin, or with no Origin header at all, is refused with 403 whatever the
    // password.
    const auto foreign = client.request("POST", base + "/api/connexion",
                                        json{{"name", "op"}, {"password", "motdepasse"}}.dump(), "https://evil.test");
    EXPECT_EQ(foreign.status, 403u);
    EXPECT_EQ(client.request("POST", base + "/api/connexion", json{{"name", "op"}}.dump()).status, 403u)
        << "no Origin at all";
    // The socket needs a session the server issued: none or a made-up cookie gives 401, a valid
    // cookie from a foreign page 403, and only the right origin with the cookie gets 101, the
    // upgrade.
    EXPECT_EQ(client.open_socket(base + "/ws", origin, ""), 401u);
    EXPECT_EQ(client.open_socket(base + "/ws", origin, "korvane_session=forged"), 401u);
    EXPECT_EQ(client.open_socket(base + "/ws", "https://evil.test", cookie), 403u);
    EXPECT_EQ(client.open_socket(base + "/ws", origin, cookie), 101u);
}

TEST_F(RemoteServerTest, ACommandersCommandsReachTheUiAndTheirResultsComeBack) {
    const std::string cookie = make_account("op", RemoteRights{true, false});
    SoupClient client(fingerprint);
    ASSERT_EQ(client.open_socket(base + "/ws", origin, cookie), 101u);
    // The server greets with hello, then the current state, before any command is sent.
    ASSERT_TRUE(client.wait_for([](const std::string &m) { return json::parse(m)["t"] == "hello"; }, 5s));
    ASSERT_TRUE(client.wait_for([](const std::string &m) { return json::parse(m)["t"] == "state"; }, 5s));
    client.send(R"({"t":"tune","id":41,"hz":7100000})");
    // answer_requests is passed to wait_for so the requests are answered while the page waits for
    // its result.
    const auto result = client.wait_for([](const std::string &m) { return json::parse(m)["t"] == "result"; }, 5s,
                                        [&] { answer_requests(); });
    ASSERT_TRUE(result);
    EXPECT_EQ(json::parse(*result)["id"], 41);
    EXPECT_TRUE(json::parse(*result)["ok"]);
    // Exactly one request reached the channel, carrying the account's name and the parsed tune.
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].account, "op");
    EXPECT_EQ(*taken[0].command, RemoteCommand{remote::Tune{7'100'000}});
    // The audit keeps it, with who and from where (written by a thread of its own).
    const auto audited = [] {
        const auto entries = load_audit_entries(50);
        return entries && std::any_of(entries->begin(), entries->end(), [](const AuditEntry &e) {
                   return e.event == "commande" && e.account == "op" && e.address == "127.0.0.1" &&
                          e.detail == "fréquence 7 100 000 Hz";
               });
    };
    EXPECT_TRUE(client.run_until(audited, 5s));
    // What the UI publishes reaches the page.
    RemoteSnapshot snapshot;
    snapshot.frequency = 7'100'000;
    // A snapshot published from the UI side must reach the open page as a state message carrying
    // its frequency.
    server->publish(snapshot);
    EXPECT_TRUE(client.wait_for(
        [](const std::string &m) {
            const auto j = json::parse(m);
            return j["t"] == "state" && j["hz"] == 7'100'000;
        },
        5s));
}

TEST_F(RemoteServerTest, AListenersCommandsNeverReachTheUi) {
    const std::string cookie = make_account("swl", RemoteRights{false, false});
    SoupClient client(fingerprint);
    ASSERT_EQ(client.open_socket(base + "/ws", origin, cookie), 101u);
    // A listener's tune and keying request must both come back refused.
    client.send(R"({"t":"tune","id":1,"hz":7100000})");
    client.send(R"({"t":"ptt","id":2,"on":true})");
    for (int id : {1, 2}) {
        const auto result = client.wait_for(
            [id](const std::string &m) {
                const auto j = json::parse(m);
                return j["t"] == "result" && j["id"] == id;
            },
            5s, [&] { answer_requests(); });
        ASSERT_TRUE(result) << id;
        EXPECT_FALSE(json::parse(*result)["ok"]) << id;
    }
    answer_requests();
    // No command event ever reached the channel: the server refuses them itself before the UI is
    // involved.
    EXPECT_TRUE(std::none_of(taken.begin(), taken.end(),
                             [](const RemoteRequest &r) { return r.event == RemoteEvent::Command; }));
}

TEST_F(RemoteServerTest, AFloodingPageIsSlowedAndTheScopeWaitsForItsAcknowledgements) {
    const std::string cookie = make_account("op", RemoteRights{true, false});
    SoupClient client(fingerprint);
    ASSERT_EQ(client.open_socket(base + "/ws", origin, cookie), 101u);
    // Two hundred tunes at once are more than the server takes from one page, so some are dropped
    // and the page is sent a notice.
    for (int i = 0; i < 200; ++i)
        client.send(R"({"t":"tune","id":)" + std::to_string(i) + R"(,"hz":7100000})");
    EXPECT_TRUE(client.wait_for([](const std::string &m) { return json::parse(m)["t"] == "notice"; }, 5s,
                                [&] { answer_requests(); }));
    EXPECT_GT(server->counters().messages_dropped, 0u);
    // Tunes that waited were merged: far fewer reached the UI than were sent.
    answer_requests();
    EXPECT_LT(taken.size(), 60u);

    // Sweeps without acknowledgements: the page gets its credit's worth, the rest are skipped.
    ScopeLine line;
    line.low_hz = 7'075'000;
    line.high_hz = 7'125'000;
    // Waiting for each sweep to be counted before publishing the next keeps the totals exact: of
    // ten, three sent and seven skipped, so the credit is three.
    for (std::uint32_t n = 0; n < 10; ++n) {
        server->publish_scope_line(line, n);
        // Each sweep is sent or counted skipped before the next.
        ASSERT_TRUE(client.run_until(
            [&] {
                const auto c = server->counters();
                return c.scope_frames_sent + c.scope_frames_skipped == n + 1;
            },
            5s));
    }
    EXPECT_TRUE(client.run_until([&] { return client.binary_frames() == 3; }, 5s));
    EXPECT_EQ(server->counters().scope_frames_sent, 3u);
    EXPECT_EQ(server->counters().scope_frames_skipped, 7u);
    // An acknowledgement frees the credit: the stream's next sweeps go out again.
    client.send(R"({"t":"ack","line":2})");
    std::uint32_t next = 10;
    EXPECT_TRUE(client.run_until(
        [&] {
            server->publish_scope_line(line, next++);
            return client.binary_frames() >= 4;
        },
        5s));
}

TEST_F(RemoteServerTest, ThePanelsDisconnectEndsTheSessionForGood) {
    const std::string cookie = make_account("op", RemoteRights{true, false});
    SoupClient client(fingerprint);
    ASSERT_EQ(client.open_socket(base + "/ws", origin, cookie), 101u);
    // The list is published on the server's thread, after the hello went out.
    std::vector<RemoteSessionInfo> sessions;
    // An empty list right after the upgrade is expected, so it is polled and the first non-empty
    // list is kept.
    ASSERT_TRUE(client.run_until([&] { return !(sessions = server->sessions()).empty(); }, 5s));
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].account, "op");
    server->disconnect_session(sessions[0].session);
    EXPECT_TRUE(client.run_until([&] { return client.socket_closed(); }, 5s));
    // 1008 is the WebSocket close code for a policy violation.
    EXPECT_EQ(client.close_code(), 1008);
    SoupClient again(fingerprint);
    // Disconnecting ends the session itself, not only its socket.
    EXPECT_EQ(again.open_socket(base + "/ws", origin, cookie), 401u) << "the cookie opens nothing any more";
}

} // namespace
} // namespace korvane::testing
