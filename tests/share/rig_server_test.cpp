// The sharing server over real TCP on 127.0.0.1, with the test playing the UI thread.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/link_harness.hpp"
#include "share/rig_server.hpp"
#include "share/tcp_client.hpp"
#include "support/stderr_capture.hpp"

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
    // The server asks the UI for a frame once it has handed the request over; wait for that, not for a time.
    EXPECT_TRUE(wait_until([&] { return t.redraw->now_count.load() > 0; }, 5s));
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

// Answers the request the UI took from the server as carried out.
void carry_out(ServerUnderTest &t, const ShareRequest &request, int code = rig_code::ok) {
    ASSERT_TRUE(request.claim && request.claim->take());
    t.server->post_result({request.client, request.sequence, code, {}});
}

TEST(RigServer, ThirtyTwoClientsAreServedAndAThirtyThirdIsRefused) {
    ServerUnderTest t;
    ASSERT_TRUE(t.server);
    std::vector<std::unique_ptr<TcpClient>> clients;
    for (int i = 0; i < 32; ++i) {
        clients.push_back(std::make_unique<TcpClient>(t.server->port()));
        ASSERT_TRUE(clients.back()->send("f\n"));
        ASSERT_EQ(clients.back()->read_lines(1), "7074000\n") << i;
    }
    TcpClient extra(t.server->port());
    ASSERT_TRUE(extra.connected()); // the system accepts; the server then closes it
    EXPECT_TRUE(extra.closed_by_server());
    for (auto &client : clients) {
        ASSERT_TRUE(client->send("t\n"));
        EXPECT_EQ(client->read_lines(1), "0\n");
    }
    EXPECT_EQ(t.server->client_count(), 32u);
    // A place freed is a place taken.
    clients.front()->close();
    ASSERT_TRUE(wait_until([&] { return t.server->client_count() == 31u; }, 5s));
    TcpClient next(t.server->port());
    ASSERT_TRUE(next.send("f\n"));
    EXPECT_EQ(next.read_lines(1), "7074000\n");
}

TEST(RigServer, WhenFullTheClientIdleLongestAndNotKeyingMakesRoom) {
    RigServerOptions options;
    options.max_clients = 4;
    options.idle_limit = 200ms;
    ServerUnderTest t(options);
    ASSERT_TRUE(t.server);
    std::vector<std::unique_ptr<TcpClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<TcpClient>(t.server->port()));
        // The first keys: idle longest, but the transmitter it holds keeps its place.
        ASSERT_TRUE(clients.back()->send(i == 0 ? "T 1\n" : "f\n"));
        if (i == 0) {
            const auto keyed = t.next_request();
            ASSERT_TRUE(keyed && keyed->request);
            carry_out(t, *keyed);
            ASSERT_EQ(clients.back()->read_lines(1), "RPRT 0\n");
        } else {
            ASSERT_EQ(clients.back()->read_lines(1), "7074000\n");
        }
    }
    // Clients 2 and 3 keep talking; client 1 stays quiet past the limit, the longest of those not keying.
    const auto quiet_since = SteadyClock::now();
    while (SteadyClock::now() - quiet_since < 400ms) {
        for (int i : {2, 3}) {
            ASSERT_TRUE(clients[static_cast<std::size_t>(i)]->send("t\n"));
            ASSERT_EQ(clients[static_cast<std::size_t>(i)]->read_lines(1), "0\n");
        }
    }
    StderrCapture errors;
    TcpClient newcomer(t.server->port());
    ASSERT_TRUE(newcomer.send("f\n"));
    EXPECT_EQ(newcomer.read_lines(1), "7074000\n");
    EXPECT_TRUE(clients[1]->closed_by_server());
    ASSERT_TRUE(clients[0]->send("t\n"));
    EXPECT_EQ(clients[0]->read_lines(1), "0\n");
    EXPECT_NE(errors.text().find("(inactif, place donnée à 127.0.0.1:"), std::string::npos) << errors.text();
}

TEST(RigServer, SetsOfOneControlWaitingBehindAnotherAreMergedAndEachLineAnswered) {
    ServerUnderTest t;
    ASSERT_TRUE(t.server);
    TcpClient client(t.server->port());
    ASSERT_TRUE(client.send("F 1000000\n"));
    const auto first = t.next_request();
    ASSERT_TRUE(first && first->request);
    EXPECT_EQ(*first->request, RigRequest{rig::SetFrequency{1'000'000}});
    // While that one is carried out: a run of three (one in the extended form), a read, a run of two, and
    // a set of another control.
    ASSERT_TRUE(client.send("F 2000000\nF 3000000\n+F 4000000\nf\nF 5000000\nF 6000000\nL AF 0.5\n"));
    ASSERT_TRUE(wait_until([&] { return t.server->lines_taken() == 8u; }, 5s));
    carry_out(t, *first);
    EXPECT_EQ(client.read_lines(1), "RPRT 0\n");

    const auto run = t.next_request();
    ASSERT_TRUE(run && run->request);
    EXPECT_EQ(*run->request, RigRequest{rig::SetFrequency{4'000'000}});
    t.server->publish(snapshot_at(4'000'000));
    carry_out(t, *run);
    // Each line of the run answered, in its own form; the read sees the run's effect.
    EXPECT_EQ(client.read_lines(5), "RPRT 0\nRPRT 0\nset_freq: 4000000\nRPRT 0\n4000000\n");

    const auto second = t.next_request();
    ASSERT_TRUE(second && second->request);
    EXPECT_EQ(*second->request, RigRequest{rig::SetFrequency{6'000'000}});
    carry_out(t, *second, rig_code::rejected);
    EXPECT_EQ(client.read_lines(2), "RPRT -9\nRPRT -9\n");
    const auto level = t.next_request();
    ASSERT_TRUE(level && level->request);
    EXPECT_EQ(*level->request, (RigRequest{rig::SetLevel{RigLevel::AfGain, 128}}));
}

TEST(RigServer, ARequestTheServerGaveUpOnCannotBeTakenAndOneTakenIsWaitedFor) {
    RigServerOptions options;
    options.request_limit = 100ms;
    ServerUnderTest t(options);
    ASSERT_TRUE(t.server);
    TcpClient client(t.server->port());
    ASSERT_TRUE(client.send("T 1\n"));
    EXPECT_EQ(client.read_lines(1), "RPRT -5\n");
    const auto late = t.next_request();
    ASSERT_TRUE(late && late->claim);
    EXPECT_FALSE(late->claim->take()); // the UI resuming late must not key

    // Taken in time: no time-out however long the radio takes, the result is waited for.
    ASSERT_TRUE(client.send("F 7000000\n"));
    const auto taken = t.next_request();
    ASSERT_TRUE(taken && taken->claim && taken->claim->take());
    EXPECT_FALSE(client.read_lines(1, 300ms));
    t.server->post_result({taken->client, taken->sequence, rig_code::ok, {}});
    EXPECT_EQ(client.read_lines(1), "RPRT 0\n");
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
        // Far more answers than the system's buffers hold (a loopback connection's may take tens of
        // megabytes): its input is left unread, then it is dropped.
        {"a client that never reads",
         [] {
             std::string lines;
             for (int i = 0; i < 200'000; ++i)
                 lines += "\\dump_state\n";
             return lines;
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RigServerOptions options;
        options.unread_limit = 300ms;
        ServerUnderTest t(options);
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
        if (request) carry_out(t, *request);
        EXPECT_EQ(client.read_lines(1), "RPRT 0\n");
    };

    for (const bool disconnects : {true, false}) {
        SCOPED_TRACE(disconnects ? "disconnects" : "falls silent");
        TcpClient client(t.server->port());
        key(client);
        if (disconnects) client.close();
        const auto release = t.next_request();
        ASSERT_TRUE(release);
        EXPECT_EQ(release->event, disconnects ? ShareEvent::ClientLeft : ShareEvent::ClientSilent);
        EXPECT_FALSE(release->request); // no answer expected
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
    carry_out(t, *unkey);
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
