// Rank rewards and gift codes: paid exactly once, also when requests race or are retried.
#include "ServerFixture.h"

#include <algorithm>

namespace plonko::test {
namespace {

using Rewards = ServerTest;

// Runs `body` on `n` threads released at the same moment, each with its own client.
template <typename F>
void race(int n, const std::string& url, const ServerProcess* clock, F body) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int i = 0; i < n; ++i) {
        pool.emplace_back([&, i] {
            ServerClient c(url, clock);
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            body(c, i);
        });
    }
    while (ready.load() < n) std::this_thread::yield();
    go = true;
    for (auto& t : pool) t.join();
}

TEST_F(Rewards, ARankRewardIsPaidOnceUnderRacesAndRetries) {
    const long long monday = nextMondayUtc();
    setServerTime(monday + 3600);
    std::vector<PlayerCredentials> p = registerMany(4);
    client_.call(p[0], "/v1/score", scoreBody(1, 500, "reward-score-0"));
    client_.call(p[1], "/v1/score", scoreBody(1, 400, "reward-score-1"));
    client_.call(p[2], "/v1/score", scoreBody(1, 0, "reward-score-2"));  // played, scored nothing
    // p[3] never played.
    setServerTime(monday + 86400 + 3600);

    // Eight clients of the same player claim level1 at once with their own request ids.
    std::vector<std::string> outcomes(8);
    race(8, server_.url(), &server_, [&](ServerClient& c, int i) {
        Json::Value r = parseJson(c.call(p[0], "/v1/rewards/claim",
                                         R"({"board":"level1","request_id":"claim-race-)" + std::to_string(i) + "\"}")
                                      .body);
        outcomes[static_cast<size_t>(i)] = r["s"].asString();
    });
    int paid = 0, refused = 0;
    int winner = -1;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i] == "OK") ++paid, winner = static_cast<int>(i);
        if (outcomes[i] == "ALREADY_CLAIMED") ++refused;
    }
    EXPECT_EQ(paid, 1);
    EXPECT_EQ(refused, 7);
    ASSERT_GE(winner, 0);

    // The winner's retry (a lost answer) gets the same OK again; a new request id does not.
    const std::string retryBody = R"({"board":"level1","request_id":"claim-race-)" + std::to_string(winner) + "\"}";
    Json::Value retry = client_.callJson(p[0], "/v1/rewards/claim", retryBody);
    EXPECT_EQ(retry["s"].asString(), "OK");
    EXPECT_EQ(retry["d"]["ranking"].asInt(), 1);
    EXPECT_EQ(retry["d"]["rewards"]["items"]["xingyunbi"].asInt(), 30);
    EXPECT_EQ(client_.callJson(p[0], "/v1/rewards/claim", R"({"board":"level1","request_id":"claim-another"})")["s"]
                  .asString(),
              "ALREADY_CLAIMED");
    Json::Value check = client_.callJson(p[0], "/v1/rewards/check", R"({"board":"level1"})");
    EXPECT_TRUE(check["d"]["claimed"].asBool());
    EXPECT_EQ(retry["d"]["period"].asString(), check["d"]["period"].asString());

    // Second place is paid from the second bracket; the week board is a claim of its own.
    Json::Value second =
        client_.callJson(p[1], "/v1/rewards/claim", R"({"board":"level1","request_id":"claim-second"})");
    EXPECT_EQ(second["d"]["ranking"].asInt(), 2);
    EXPECT_EQ(second["d"]["rewards"]["items"]["xingyunbi"].asInt(), 20);
    // The week is still running: its last finished period holds nothing of these players.
    EXPECT_EQ(
        client_.callJson(p[1], "/v1/rewards/claim", R"({"board":"week","request_id":"claim-week-1"})")["s"].asString(),
        "NO_REWARD");

    // A score of 0, or no game at all, earns nothing.
    for (int i : {2, 3}) {
        SCOPED_TRACE(i);
        Json::Value c = client_.callJson(p[static_cast<size_t>(i)], "/v1/rewards/check", R"({"board":"level1"})");
        EXPECT_TRUE(c["d"]["items"].isNull());
        EXPECT_EQ(client_
                      .callJson(p[static_cast<size_t>(i)], "/v1/rewards/claim",
                                R"({"board":"level1","request_id":"claim-nothing"})")["s"]
                      .asString(),
                  "NO_REWARD");
    }
    EXPECT_EQ(client_.callJson(p[0], "/v1/rewards/claim", R"({"board":"level7","request_id":"claim-badboard"})")["code"]
                  .asString(),
              "bad_request");
}

TEST_F(Rewards, AGiftCodeWorksOncePerPlayerAndUpToItsLimit) {
    ASSERT_EQ(admin({"cdkey", "create", "--code", "Spring-2027", "--items", "xingyunbi:20,lajitong:1", "--limit", "3"}),
              0);
    ASSERT_EQ(admin({"cdkey", "create", "--code", "OLDCODE", "--items", "wangge:1", "--limit", "0", "--expires",
                     std::to_string(server_.now() - 10)}),
              0);
    EXPECT_NE(admin({"cdkey", "create", "--code", "SPRING-2027", "--items", "wangge:1", "--limit", "1"}), 0)
        << "an existing code is never overwritten";
    EXPECT_NE(admin({"cdkey", "create", "--code", "X1", "--items", "gold:5", "--limit", "1"}), 0);
    std::vector<PlayerCredentials> p = registerMany(12);
    auto redeem = [&](ServerClient& c, const PlayerCredentials& who, const std::string& code, const std::string& req) {
        Json::Value body(Json::objectValue);
        body["code"] = code;
        body["request_id"] = req;
        return parseJson(c.call(who, "/v1/cdkey", compactJson(body)).body);
    };

    Json::Value first = redeem(client_, p[0], "  spring-2027 ", "gift-request-0");
    ASSERT_EQ(first["s"].asString(), "OK");
    ASSERT_EQ(first["d"]["items"].size(), 2u);
    EXPECT_EQ(first["d"]["items"][0]["tag"].asString(), "xingyunbi");
    EXPECT_EQ(first["d"]["items"][0]["num"].asInt(), 20);
    EXPECT_EQ(redeem(client_, p[0], "SPRING-2027", "gift-request-0")["s"].asString(), "OK") << "a retry";
    EXPECT_EQ(redeem(client_, p[0], "SPRING-2027", "gift-request-9")["s"].asString(), "CODE_USED");

    // Eleven more players race for the two uses left.
    std::vector<std::string> outcomes(11);
    race(11, server_.url(), &server_, [&](ServerClient& c, int i) {
        outcomes[static_cast<size_t>(i)] =
            redeem(c, p[static_cast<size_t>(i) + 1], "SPRING-2027", "gift-race-" + std::to_string(i))["s"].asString();
    });
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "OK"), 2);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "CODE_EXHAUSTED"), 9);

    EXPECT_EQ(redeem(client_, p[1], "OLDCODE", "gift-request-1")["s"].asString(), "CODE_EXPIRED");
    EXPECT_EQ(redeem(client_, p[1], "NOSUCHCODE", "gift-request-1")["s"].asString(), "CODE_INVALID");
    EXPECT_EQ(redeem(client_, p[1], "   ", "gift-request-1")["s"].asString(), "CODE_INVALID");
    // Redis holds only the code's hash.
    RespReply keys = redisQuery(redis_.port(), {"KEYS", "*SPRING*"});
    EXPECT_EQ(keys.elements.size(), 0u);
}

}  // namespace
}  // namespace plonko::test
