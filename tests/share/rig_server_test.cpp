// The sharing server over real TCP on 127.0.0.1, with the test playing the UI thread.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/link_harness.hpp"
#include "share/rig_server.hpp"
#include "share/tcp_client.hpp"

namespace korvane::testing {
namespace {

RigSnapshot snapshot_at(std::uint64_t hz) {
    RigSnapshot s;
    s.frequency = hz;
    return s;
}

struct ServerUnderTest {
    explicit ServerUnderTest(RigServerOptions options = {}) {
        options.port = 0;
        auto [sender, receiver] = make_channel<ShareRequest>();
        requests.emplace(std::move(receiver));
        auto started = RigServer::start(options, snapshot_at(7'074'000), std::move(sender), redraw);
        if (!started) {
            ADD_FAILURE() << started.error();
            return;
        }
        server = std::move(*started);
    }
    // The next request the server handed to the UI, waited for.
    std::optional<ShareRequest> next_request(std::chrono::milliseconds limit = 5s) {
        std::optional<ShareRequest> taken;
        wait_until([&] { return (taken = requests->try_receive()).has_value(); }, limit);
        return taken;
    }
    std::shared_ptr<CountingRedraw> redraw = std::make_shared<CountingRedraw>();
    std::optional<Receiver<ShareRequest>> requests;
    std::unique_ptr<RigServer> server;
};

TEST(RigServer, AnswersReadsAndCarriesSetsThroughTheUi) {
    ServerUnderTest t;
    ASSERT_TRUE(t.server);
    TcpClient client(t.server->port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("f\n"));
    EXPECT_EQ(client.read_lines(1), "7074000\n");

    // A set waits for the UI; the read behind it is answered after the set's result, from what the UI
    // published in between.
    ASSERT_TRUE(client.send("F 14074000\nf\n"));
    const auto request = t.next_request();
    ASSERT_TRUE(request);
    ASSERT_TRUE(request->request);
    EXPECT_EQ(*request->request, RigRequest{rig::SetFrequency{14'074'000}});
    EXPECT_GT(t.redraw->now_count.load(), 0);
    t.server->publish(snapshot_at(14'074'000));
    t.server->post_result({request->client, request->sequence, rig_code::ok, {}});
    EXPECT_EQ(client.read_lines(2), "RPRT 0\n14074000\n");

    // The extended form: the echo at once, the result once the UI has answered.
    ASSERT_TRUE(client.send("+F 3573000\n;f\n"));
    const auto extended = t.next_request();
    ASSERT_TRUE(extended);
    t.server->publish(snapshot_at(3'573'000));
    t.server->post_result({extended->client, extended->sequence, rig_code::ok, {}});
    EXPECT_EQ(client.read_lines(3), "set_freq: 3573000\nRPRT 0\nget_freq:;Frequency: 3573000;RPRT 0\n");

    ASSERT_TRUE(client.send("T 1\n"));
    const auto keyed = t.next_request();
    ASSERT_TRUE(keyed);
    t.server->post_result({keyed->client, keyed->sequence, rig_code::rejected, {}});
    EXPECT_EQ(client.read_lines(1), "RPRT -9\n");

    ASSERT_TRUE(client.send("xyz\nq\n"));
    EXPECT_EQ(client.read_lines(1), "RPRT -4\n");
    EXPECT_TRUE(client.closed_by_server());
}

TEST(RigServer, AReadTheUiAnswersLaterCarriesItsValueInTheFormAsked) {
    ServerUnderTest t;
    ASSERT_TRUE(t.server);
    TcpClient client(t.server->port());
    struct Case {
        const char *line;
        ShareResult result;
        std::string text;
    };
    const std::vector<Case> cases{
        {"l KEYSPD\n", {0, 0, rig_code::ok, "25"}, "25\n"},
        {";l KEYSPD\n", {0, 0, rig_code::ok, "25"}, "get_level: KEYSPD;25;RPRT 0\n"},
        {"+l KEYSPD\n", {0, 0, rig_code::ok, "25"}, "get_level: KEYSPD\n25\nRPRT 0\n"},
        {"l KEYSPD\n", {0, 0, rig_code::io_error, {}}, "RPRT -6\n"},
        {"+l KEYSPD\n", {0, 0, rig_code::io_error, {}}, "get_level: KEYSPD\nRPRT -6\n"},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(client.send(c.line));
        const auto request = t.next_request();
        ASSERT_TRUE(request && request->request);
        EXPECT_EQ(*request->request, RigRequest{rig::ReadKeySpeed{}});
        c.result.client = request->client;
        c.result.sequence = request->sequence;
        t.server->post_result(c.result);
        const auto lines = std::count(c.text.begin(), c.text.end(), '\n');
        EXPECT_EQ(client.read_lines(static_cast<int>(lines)), c.text);
    }
}

TEST(RigServer, ASetTheUiNeverCarriesOutFailsWithATimeout) {
    RigServerOptions options;
    options.request_limit = 100ms;
    ServerUnderTest t(options);
    ASSERT_TRUE(t.server);
    TcpClient client(t.server->port());
    ASSERT_TRUE(client.send("V VFOB\nv\n+V VFOB\n"));
    EXPECT_EQ(client.read_lines(4), "RPRT -5\nVFOA\nset_vfo: VFOB\nRPRT -5\n");
}

TEST(RigServer, NinthClientIsRefusedAndTheEightOthersAreServed) {
    ServerUnderTest t;
    ASSERT_TRUE(t.server);
    std::vector<std::unique_ptr<TcpClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<TcpClient>(t.server->port()));
        ASSERT_TRUE(clients.back()->send("f\n"));
        ASSERT_EQ(clients.back()->read_lines(1), "7074000\n") << i;
    }
    TcpClient ninth(t.server->port());
    ASSERT_TRUE(ninth.connected()); // the system accepts; the server then closes it
    EXPECT_TRUE(ninth.closed_by_server());
    for (auto &client : clients) {
        ASSERT_TRUE(client->send("t\n"));
        EXPECT_EQ(client->read_lines(1), "0\n");
    }
    EXPECT_EQ(t.server->client_count(), 8u);
    // A place freed is a place taken.
    clients.front()->close();
    ASSERT_TRUE(wait_until([&] { return t.server->client_count() == 7u; }, 5s));
    TcpClient next(t.server->port());
    ASSERT_TRUE(next.send("f\n"));
    EXPECT_EQ(next.read_lines(1), "7074000\n");
}

TEST(RigServer, BadClientsAreDroppedAndOthersStayServed) {
    struct Case {
        const char *name;
        std::string payload;
    };
    const std::vector<Case> cases{
        {"a 1 MiB line", std::string(1024 * 1024, 'f')},
        {"a line just over 1 KiB", std::string(1025, 'f') + "\n"},
        {"binary junk", std::string("\x00\xff\x01\xfe\xfe\x94\xe0\x03\xfd\n", 10)},
        {"a client that never reads",
         [] {
             std::string lines;
             for (int i = 0; i < 2000; ++i)
                 lines += "\\dump_state\n";
             return lines;
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServerUnderTest t;
        ASSERT_TRUE(t.server);
        TcpClient good(t.server->port());
        TcpClient bad(t.server->port());
        ASSERT_TRUE(good.send("f\n"));
        ASSERT_EQ(good.read_lines(1), "7074000\n");
        (void)bad.send(c.payload); // the server may close before all of it is written
        ASSERT_TRUE(wait_until([&] { return t.server->client_count() == 1u; }, 10s));
        ASSERT_TRUE(good.send("m\n"));
        EXPECT_EQ(good.read_lines(2), "USB\n3000\n");
    }
}

TEST(RigServer, ATransmitterKeyedByAClientIsReleasedWhenItLeavesOrFallsSilent) {
    RigServerOptions options;
    options.keyed_silence = 200ms;
    ServerUnderTest t(options);
    ASSERT_TRUE(t.server);
    const auto key = [&](TcpClient &client) {
        EXPECT_TRUE(client.send("T 1\n"));
        const auto request = t.next_request();
        EXPECT_TRUE(request && request->request);
        if (request) t.server->post_result({request->client, request->sequence, rig_code::ok, {}});
        EXPECT_EQ(client.read_lines(1), "RPRT 0\n");
    };

    for (const bool disconnects : {true, false}) {
        SCOPED_TRACE(disconnects ? "disconnects" : "falls silent");
        TcpClient client(t.server->port());
        key(client);
        if (disconnects) client.close();
        const auto release = t.next_request();
        ASSERT_TRUE(release);
        EXPECT_FALSE(release->request); // unkey, no answer expected
        if (!disconnects) {
            // Still connected and served; unkeyed once only.
            ASSERT_TRUE(client.send("f\n"));
            EXPECT_EQ(client.read_lines(1), "7074000\n");
            EXPECT_FALSE(t.next_request(300ms));
        }
    }

    // A client that unkeys itself leaves nothing to release.
    TcpClient polite(t.server->port());
    key(polite);
    ASSERT_TRUE(polite.send("T 0\n"));
    const auto unkey = t.next_request();
    ASSERT_TRUE(unkey && unkey->request);
    t.server->post_result({unkey->client, unkey->sequence, rig_code::ok, {}});
    EXPECT_EQ(polite.read_lines(1), "RPRT 0\n");
    polite.close();
    EXPECT_FALSE(t.next_request(300ms));
}

TEST(RigServer, ReportsABusyPort) {
    ServerUnderTest t;
    ASSERT_TRUE(t.server);
    RigServerOptions options;
    options.port = t.server->port();
    auto [sender, receiver] = make_channel<ShareRequest>();
    const auto second = RigServer::start(options, {}, std::move(sender), nullptr);
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("bind"), std::string::npos);
}

TEST(RigServer, StoppingClosesEveryConnection) {
    auto t = std::make_unique<ServerUnderTest>();
    ASSERT_TRUE(t->server);
    TcpClient client(t->server->port());
    ASSERT_TRUE(client.send("f\n"));
    ASSERT_EQ(client.read_lines(1), "7074000\n");
    t->server.reset();
    EXPECT_TRUE(client.closed_by_server());
}

} // namespace
} // namespace korvane::testing
