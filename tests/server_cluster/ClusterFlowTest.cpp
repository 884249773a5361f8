// plonko-server against a real three-master Redis Cluster: the same score, rank, reward and gift-code flow as
// on one Redis, and a board's slot migrated (MOVED, then ASK half-way through a move) while the server runs.
#include "server_support/RedisProcess.h"
#include "server_support/ServerProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace plonko::test {
namespace {

class ServerOnCluster : public ::testing::Test {
protected:
    // Two handler threads: enough for the claim race to run side by side, and few enough that the
    // burst of busyEveryServerThread reaches each of them (with the default 64, a handler that missed
    // the burst read a fresh slot map later, and the MOVED check below failed on a loaded machine).
    ServerOnCluster()
        : server_(ServerProcess::Options{cluster_.seeds(), {"--handlers", "2"}, {}}),
          client_(server_.url(), &server_) {}

    int admin(std::vector<std::string> args, std::string* out = nullptr) {
        std::vector<std::string> argv = {PLONKO_ADMIN_BINARY,
                                         "--redis",
                                         cluster_.seeds(),
                                         "--keys",
                                         server_.keyFile().string(),
                                         "--clock-file",
                                         (server_.dir() / "clock").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, out);
    }

    static std::string scoreBody(int level, long long score, const std::string& scoreId) {
        return "{\"level\":" + std::to_string(level) + ",\"score\":" + std::to_string(score) + ",\"score_id\":\"" +
               scoreId + "\"}";
    }

    void setServerTime(long long target) {
        long long system =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        server_.setClockOffset(target - system);
    }

    static long long nextMondayUtc() {
        long long now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        long long day = now / 86400;
        return (day - ((day + 3) % 7) + 14) * 86400;  // 1970-01-01 was a Thursday
    }

    std::vector<PlayerCredentials> registerPlayers(int count, const std::string& prefix) {
        std::vector<PlayerCredentials> players;
        for (int i = 0; i < count; ++i) {
            char device[64];
            std::snprintf(device, sizeof device, "%s-%08d", prefix.c_str(), i);
            players.push_back(client_.registerPlayer(device));
        }
        return players;
    }

    // Calls from several connections at once, so that every handler thread of the server has opened its Redis
    // client (and read the slot map) before a test moves a slot under it. Each handler blocks on its Redis call
    // while more requests wait, so with eight callers and two handlers both take requests.
    void busyEveryServerThread(const PlayerCredentials& player) {
        std::vector<std::thread> callers;
        std::atomic<int> failures{0};
        for (int t = 0; t < 8; ++t) {
            callers.emplace_back([&] {
                ServerClient caller(server_.url(), &server_);
                for (int i = 0; i < 10; ++i)
                    if (parseJson(caller.call(player, "/v1/ranks").body)["s"].asString() != "OK") ++failures;
            });
        }
        for (auto& c : callers) c.join();
        EXPECT_EQ(failures.load(), 0);
    }

    // How many redirects of a kind ("MOVED", "ASK") a node has answered so far.
    long long redirectsAnswered(int node, const std::string& kind) {
        std::string stats = cluster_.node(node).query({"INFO", "errorstats"}).str;
        size_t at = stats.find("errorstat_" + kind + ":count=");
        return at == std::string::npos ? 0 : std::atoll(stats.c_str() + at + kind.size() + 17);
    }

    // The level board's rows as (name, score), best first.
    std::vector<std::pair<std::string, int>> levelRows(const Json::Value& rankAnswer, int level) {
        std::vector<std::pair<std::string, int>> rows;
        for (const Json::Value& row : rankAnswer["d"]["rank_info"]["level_rank"]["level" + std::to_string(level)])
            rows.emplace_back(row["name"].asString(), row["score"].asInt());
        return rows;
    }

    RedisCluster cluster_;
    ServerProcess server_;
    ServerClient client_;
};

TEST_F(ServerOnCluster, ScoresRanksRewardsAndGiftCodes) {
    const long long monday = nextMondayUtc();
    setServerTime(monday + 3600);
    std::vector<PlayerCredentials> players = registerPlayers(6, "cluster-flow");
    for (size_t i = 0; i < players.size(); ++i) {
        Json::Value r =
            client_.callJson(players[i], "/v1/score",
                             scoreBody(1, 100 * static_cast<long long>(i + 1), "flow-score-" + std::to_string(i)));
        ASSERT_EQ(r["s"].asString(), "OK") << r;
        EXPECT_EQ(r["d"]["myrank"]["level1"]["rank"].asInt(), 1) << "each new score is the best so far";
    }
    // A retried score (same score_id) counts nothing again.
    Json::Value retry = client_.callJson(players[0], "/v1/score", scoreBody(1, 9999, "flow-score-0"));
    ASSERT_EQ(retry["s"].asString(), "OK") << retry;
    EXPECT_EQ(retry["d"]["myrank"]["level1"]["score"].asInt(), 100);

    for (size_t i = 0; i < players.size(); ++i) {
        Json::Value ranks = client_.callJson(players[i], "/v1/ranks");
        ASSERT_EQ(ranks["s"].asString(), "OK") << ranks;
        EXPECT_EQ(ranks["d"]["myrank"]["level1"]["rank"].asInt(), static_cast<int>(players.size() - i));
        EXPECT_EQ(ranks["d"]["myrank"]["week"]["score"].asInt(), 100 * static_cast<int>(i + 1));
    }
    auto rows = levelRows(client_.callJson(players[0], "/v1/ranks"), 1);
    ASSERT_EQ(rows.size(), players.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r].first, players[players.size() - 1 - r].name);
        EXPECT_EQ(rows[r].second, 100 * static_cast<int>(players.size() - r));
    }
    // The data really is spread over the cluster: every master holds some of it.
    for (int n = 0; n < cluster_.size(); ++n) EXPECT_GT(cluster_.node(n).query({"DBSIZE"}).integer, 0) << "node " << n;

    // Next day: yesterday's level board pays its winner exactly once, also when two clients race.
    setServerTime(monday + 86400 + 3600);
    const PlayerCredentials& winner = players.back();
    Json::Value check = client_.callJson(winner, "/v1/rewards/check", R"({"board":"level1"})");
    ASSERT_EQ(check["s"].asString(), "OK") << check;
    EXPECT_EQ(check["d"]["ranking"].asInt(), 1);
    EXPECT_FALSE(check["d"]["items"].isNull());
    EXPECT_FALSE(check["d"]["claimed"].asBool());

    std::atomic<bool> go{false};
    std::string outcome[2];
    std::vector<std::thread> racers;
    for (int t = 0; t < 2; ++t) {
        racers.emplace_back([&, t] {
            ServerClient racer(server_.url(), &server_);
            std::string body = "{\"board\":\"level1\",\"request_id\":\"race-claim-" + std::to_string(t) + "\"}";
            std::string path = racer.signedPath(winner, "/v1/rewards/claim", body);
            while (!go.load()) std::this_thread::yield();
            outcome[t] = parseJson(racer.post(path, body).body)["s"].asString();
        });
    }
    go = true;
    for (auto& r : racers) r.join();
    std::multiset<std::string> outcomes = {outcome[0], outcome[1]};
    EXPECT_EQ(outcomes, (std::multiset<std::string>{"ALREADY_CLAIMED", "OK"}));
    const int paid = outcome[0] == "OK" ? 0 : 1;
    Json::Value again =
        client_.callJson(winner, "/v1/rewards/claim",
                         "{\"board\":\"level1\",\"request_id\":\"race-claim-" + std::to_string(paid) + "\"}");
    EXPECT_EQ(again["s"].asString(), "OK") << "a retried request gets its answer again: " << again;
    EXPECT_TRUE(client_.callJson(winner, "/v1/rewards/check", R"({"board":"level1"})")["d"]["claimed"].asBool());

    // A gift code with a limit of two: once per player, then exhausted.
    std::string out;
    ASSERT_EQ(admin({"cdkey", "create", "--code", "cluster-gift", "--items", "xingyunbi:5", "--limit", "2"}, &out), 0)
        << out;
    auto redeem = [&](const PlayerCredentials& p, const std::string& request) {
        return client_.callJson(p, "/v1/cdkey", "{\"code\":\" Cluster-Gift \",\"request_id\":\"" + request + "\"}");
    };
    Json::Value first = redeem(players[0], "gift-request-0");
    ASSERT_EQ(first["s"].asString(), "OK") << first;
    EXPECT_EQ(first["d"]["items"][0]["tag"].asString(), "xingyunbi");
    EXPECT_EQ(first["d"]["items"][0]["num"].asInt(), 5);
    EXPECT_EQ(redeem(players[0], "gift-request-0b")["s"].asString(), "CODE_USED");
    EXPECT_EQ(redeem(players[1], "gift-request-1")["s"].asString(), "OK");
    EXPECT_EQ(redeem(players[2], "gift-request-2")["s"].asString(), "CODE_EXHAUSTED");
}

TEST_F(ServerOnCluster, ABoardsSlotMigratesWhileTheServerRuns) {
    std::vector<PlayerCredentials> players = registerPlayers(4, "cluster-move");
    Json::Value first = client_.callJson(players[0], "/v1/score", scoreBody(2, 500, "move-score-0"));
    ASSERT_EQ(first["s"].asString(), "OK") << first;
    ASSERT_EQ(client_.callJson(players[1], "/v1/score", scoreBody(2, 400, "move-score-1"))["s"].asString(), "OK");
    const std::string period = first["d"]["period"]["level2"].asString();
    ASSERT_FALSE(period.empty());
    const int slot = cluster_.slotOf("{b:" + period + "}");
    const int home = cluster_.ownerOf(slot), away = (home + 1) % cluster_.size();
    ASSERT_GE(home, 0);
    ASSERT_GT(cluster_.node(home).query({"CLUSTER", "COUNTKEYSINSLOT", std::to_string(slot)}).integer, 0)
        << "the board's keys are in the slot we move";

    // A finished move: the server's slot map is stale and the node answers MOVED.
    busyEveryServerThread(players[0]);
    cluster_.migrateSlot(slot, home, away);
    ASSERT_EQ(cluster_.ownerOf(slot), away);
    const long long movedBefore = redirectsAnswered(home, "MOVED");
    Json::Value moved = client_.callJson(players[2], "/v1/score", scoreBody(2, 450, "move-score-2"));
    ASSERT_EQ(moved["s"].asString(), "OK") << moved;
    EXPECT_EQ(moved["d"]["myrank"]["level2"]["rank"].asInt(), 2);
    auto rows = levelRows(client_.callJson(players[0], "/v1/ranks"), 2);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].second, 500);
    EXPECT_EQ(rows[1].second, 450);
    EXPECT_EQ(rows[2].second, 400);
    EXPECT_EQ(parseJson(client_.get("/v1/boards/level2?top=5").body).size(), 3u);
    EXPECT_EQ(cluster_.node(home).query({"CLUSTER", "COUNTKEYSINSLOT", std::to_string(slot)}).integer, 0);
    EXPECT_GT(redirectsAnswered(home, "MOVED"), movedBefore) << "the server was sent on by MOVED";

    // Half-way through a move back: the keys already sit on the importing node, the slot still belongs to
    // the other one, which answers ASK.
    cluster_.beginMigration(slot, away, home);
    cluster_.moveKeys(slot, away, home);
    const long long askBefore = redirectsAnswered(away, "ASK");
    Json::Value asked = client_.callJson(players[3], "/v1/score", scoreBody(2, 600, "move-score-3"));
    ASSERT_EQ(asked["s"].asString(), "OK") << asked;
    EXPECT_EQ(asked["d"]["myrank"]["level2"]["rank"].asInt(), 1);
    EXPECT_EQ(client_.callJson(players[1], "/v1/ranks")["d"]["myrank"]["level2"]["rank"].asInt(), 4);
    EXPECT_GT(redirectsAnswered(away, "ASK"), askBefore) << "the server was sent on by ASK";
    cluster_.finishMigration(slot, home);

    rows = levelRows(client_.callJson(players[2], "/v1/ranks"), 2);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].first, players[3].name);
    EXPECT_EQ(rows[3].first, players[1].name);
    EXPECT_EQ(cluster_.node(away).query({"CLUSTER", "COUNTKEYSINSLOT", std::to_string(slot)}).integer, 0);
}

}  // namespace
}  // namespace plonko::test
