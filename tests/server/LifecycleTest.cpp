// The service's life around Redis and signals: acknowledged writes survive a Redis crash;
// SIGTERM lets the request in flight finish and exits 0.
#include "ServerFixture.h"

namespace plonko::test {
namespace {

using Lifecycle = ServerTest;

TEST_F(Lifecycle, EveryAcknowledgedWriteSurvivesAKilledRedis) {
    const long long monday = nextMondayUtc();
    setServerTime(monday + 3600);
    ASSERT_EQ(admin({"cdkey", "create", "--code", "DURABLE", "--items", "xingyunbi:5", "--limit", "0"}), 0);
    std::vector<PlayerCredentials> players = registerMany(20);
    for (size_t i = 0; i < players.size(); ++i) {
        const auto& p = players[i];
        ASSERT_EQ(
            client_.callJson(p, "/v1/player/name", "{\"name\":\"Keeper" + std::to_string(i) + "\"}")["s"].asString(),
            "OK");
        ASSERT_EQ(client_
                      .callJson(p, "/v1/score",
                                scoreBody(2, 1000 + static_cast<long long>(i), "durable-" + std::to_string(i)))["s"]
                      .asString(),
                  "OK");
        ASSERT_EQ(client_.callJson(p, "/v1/signin")["s"].asString(), "OK");
        ASSERT_EQ(
            client_.callJson(p, "/v1/cdkey", R"({"code":"DURABLE","request_id":"durable-code-1"})")["s"].asString(),
            "OK");
    }
    setServerTime(monday + 86400 + 3600);
    for (const auto& p : players) {
        ASSERT_EQ(client_.callJson(p, "/v1/rewards/claim", R"({"board":"level2","request_id":"durable-claim-1"})")["s"]
                      .asString(),
                  "OK");
    }
    // The last write was acknowledged: kill Redis at once and start it on its files again.
    redis_.kill(SIGKILL);
    redis_.restart();
    // Connections the server had are broken; a call may fail once per worker before it reconnects.
    for (int i = 0; i < 100 && client_.get("/healthz").status != 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto settled = [&](const PlayerCredentials& p, const std::string& path, const std::string& body) {
        Json::Value v;
        for (int attempt = 0; attempt < 10; ++attempt) {
            HttpResult r = client_.call(p, path, body);
            v = parseJson(r.body);
            if (r.status != 503) break;
        }
        return v;
    };
    for (size_t i = 0; i < players.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& p = players[i];
        EXPECT_EQ(settled(p, "/v1/player", "{}")["d"]["name"].asString(), "Keeper" + std::to_string(i));
        EXPECT_EQ(settled(p, "/v1/signin/status", "{}")["d"]["count"].asInt(), 1);
        // Yesterday's level 2 board holds the score; the claim is remembered.
        Json::Value claimAgain =
            settled(p, "/v1/rewards/claim", R"({"board":"level2","request_id":"durable-claim-1"})");
        EXPECT_EQ(claimAgain["s"].asString(), "OK");
        EXPECT_EQ(claimAgain["d"]["ranking"].asInt(), static_cast<int>(players.size() - i));
        EXPECT_EQ(
            settled(p, "/v1/rewards/claim", R"({"board":"level2","request_id":"durable-claim-2"})")["s"].asString(),
            "ALREADY_CLAIMED");
        EXPECT_EQ(settled(p, "/v1/cdkey", R"({"code":"DURABLE","request_id":"durable-code-2"})")["s"].asString(),
                  "CODE_USED");
        EXPECT_EQ(settled(p, "/v1/ranks", "{}")["d"]["myrank"]["week"]["score"].asInt(), 1000 + static_cast<int>(i));
    }
    // Registration still knows every device, and ids keep counting from where they were.
    EXPECT_EQ(client_.registerPlayer("device-000000000007").id, players[7].id);
    EXPECT_EQ(client_.registerPlayer("device-new-after-crash").id, 10000021);
}

TEST_F(Lifecycle, SigtermLetsTheRequestInFlightFinishThenExitsZero) {
    // An idle kept-alive connection must not hold the stop up.
    RawConnection idle(server_.port());
    ASSERT_TRUE(idle.send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_NE(idle.readUntil("{\"s\":\"OK\"}").find("200 OK"), std::string::npos);

    const std::string body = R"({"device":"device-inflight-0001","utc_offset":0})";
    RawConnection inflight(server_.port());
    ASSERT_TRUE(
        inflight.send("POST /v1/register HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                      "Content-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(::kill(server_.pid(), SIGTERM), 0);
    // No new connections once the stop has begun.
    bool refused = false;
    for (int i = 0; i < 100 && !refused; ++i) {
        RawConnection late(server_.port());
        refused = !late.connected();
        if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(refused);
    ASSERT_TRUE(inflight.send(body.substr(10)));
    std::string answer = inflight.readAll();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("\"player_id\":10000001"), std::string::npos);
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
    EXPECT_EQ(server_.stop(5), 0) << server_.log();
    // What it answered was stored.
    RespReply id = redisQuery(redis_.port(), {"GET", "{d:device-inflight-0001}"});
    EXPECT_EQ(id.str, "10000001");
}

}  // namespace
}  // namespace plonko::test
