// Scores, boards, ranks and their periods.
#include "ServerFixture.h"

#include <algorithm>

namespace plonko::test {
namespace {

using Boards = ServerTest;

TEST_F(Boards, RanksAmongAThousandPlayersWithTiesToTheFirst) {
    setServerTime(nextMondayUtc() + 3 * 86400 + 10 * 3600);
    const int count = 1000;
    std::vector<PlayerCredentials> players = registerMany(count);
    // Player i scores (i % 500) * 10 on level 2: every score but the top one is shared by two
    // players, and player i reached it before player i + 500.
    std::vector<std::thread> pool;
    std::atomic<int> failures{0};
    for (int half = 0; half < 2; ++half) {
        pool.clear();
        for (int t = 0; t < 8; ++t) {
            pool.emplace_back([&, t, half] {
                ServerClient c(server_.url(), &server_);
                for (int i = half * 500 + t; i < (half + 1) * 500; i += 8) {
                    auto r = c.call(players[static_cast<size_t>(i)], "/v1/score",
                                    scoreBody(2, (i % 500) * 10, "score-" + std::to_string(i) + "-aaaa"));
                    if (r.status != 200) ++failures;
                }
            });
        }
        for (auto& th : pool) th.join();
    }
    ASSERT_EQ(failures.load(), 0);

    Json::Value ranks = client_.callJson(players[499], "/v1/ranks");
    ASSERT_EQ(ranks["s"].asString(), "OK");
    const Json::Value& level2 = ranks["d"]["rank_info"]["level_rank"]["level2"];
    ASSERT_EQ(level2.size(), 50u);
    // Best first; at equal scores the earlier player first.
    EXPECT_EQ(level2[0]["id"].asInt64(), players[499].id);
    EXPECT_EQ(level2[1]["id"].asInt64(), players[999].id);
    EXPECT_EQ(level2[1]["score"].asInt64(), 4990);
    EXPECT_EQ(level2[2]["id"].asInt64(), players[498].id);
    EXPECT_EQ(level2[3]["id"].asInt64(), players[998].id);
    for (Json::ArrayIndex i = 1; i < level2.size(); ++i) {
        EXPECT_GE(level2[i - 1]["score"].asInt64(), level2[i]["score"].asInt64());
    }
    EXPECT_EQ(level2[0]["name"].asString(), players[499].name);
    const Json::Value& week = ranks["d"]["rank_info"]["week_rank"];
    ASSERT_EQ(week.size(), 50u);
    EXPECT_EQ(week[0]["_id"].asString(), std::to_string(players[499].id));
    EXPECT_EQ(ranks["d"]["myrank"]["level2"]["rank"].asInt(), 1);
    EXPECT_EQ(ranks["d"]["myrank"]["level1"]["rank"].asInt(), -1);
    EXPECT_EQ(ranks["d"]["myrank"]["level1"]["score"].asInt(), 0);
    EXPECT_EQ(ranks["d"]["rank_info"]["level_rank"]["level1"].size(), 0u);

    // Far down the board: player 100 (score 1000) behind the 399 players above 1000 and
    // player 600, who reached 1000 later, right behind it.
    Json::Value mid = client_.callJson(players[100], "/v1/ranks");
    EXPECT_EQ(mid["d"]["myrank"]["level2"]["rank"].asInt(), 2 * 399 + 1);
    EXPECT_EQ(mid["d"]["myrank"]["level2"]["score"].asInt(), 1000);
    EXPECT_EQ(client_.callJson(players[600], "/v1/ranks")["d"]["myrank"]["level2"]["rank"].asInt(), 2 * 399 + 2);

    // A lower score keeps the best; a higher one moves up; a score_id seen counts nothing.
    Json::Value lower = client_.callJson(players[100], "/v1/score", scoreBody(2, 10, "score-100-lower"));
    EXPECT_EQ(lower["d"]["myrank"]["level2"]["score"].asInt(), 1000);
    Json::Value replay = client_.callJson(players[100], "/v1/score", scoreBody(2, 999999, "score-100-aaaa"));
    EXPECT_EQ(replay["s"].asString(), "OK");
    EXPECT_EQ(replay["d"]["myrank"]["level2"]["score"].asInt(), 1000);
    Json::Value higher = client_.callJson(players[100], "/v1/score", scoreBody(2, 4990, "score-100-higher"));
    EXPECT_EQ(higher["d"]["myrank"]["level2"]["score"].asInt(), 4990);
    EXPECT_EQ(higher["d"]["myrank"]["level2"]["rank"].asInt(), 3);  // behind 499 and 999, who got there first

    // The public board and the operator's view agree with the ranks.
    HttpResult top = client_.get("/v1/boards/level2?top=3");
    ASSERT_EQ(top.status, 200);
    Json::Value rows = parseJson(top.body);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["rank"].asInt(), 1);
    EXPECT_EQ(rows[0]["score"].asInt(), 4990);
    EXPECT_EQ(rows[0]["name"].asString(), players[499].name);
    EXPECT_EQ(parseJson(client_.get("/v1/boards/week").body).size(), 10u);
    EXPECT_EQ(client_.get("/v1/boards/week?top=101").status, 400);
    EXPECT_EQ(client_.get("/v1/boards/level9").status, 404);
    std::string printed;
    ASSERT_EQ(admin({"board", "week", "--top", "2", "--json"}, &printed), 0) << printed;
    Json::Value adminRows = parseJson(printed);
    ASSERT_EQ(adminRows.size(), 2u);
    EXPECT_EQ(adminRows[1]["player_id"].asInt64(), players[999].id);

    // The operator removes a cheater's scores.
    ASSERT_EQ(admin({"player", "remove-scores", std::to_string(players[499].id)}), 0);
    EXPECT_EQ(client_.callJson(players[499], "/v1/ranks")["d"]["myrank"]["level2"]["rank"].asInt(), -1);
    EXPECT_EQ(parseJson(client_.get("/v1/boards/level2?top=1").body)[0]["name"].asString(), players[999].name);
}

// Names beside the board entries: a score writes the player's name into the period, a
// rename shows at once on the running periods (and is not undone by a score that read the
// old name), and entries from before the periods kept names fall back to the player.
TEST_F(Boards, NamesOnBoardsFollowRenamesAndOlderEntriesFallBack) {
    setServerTime(nextMondayUtc() + 2 * 86400 + 9 * 3600);
    std::vector<PlayerCredentials> p = registerMany(3, 3, "names");
    ASSERT_EQ(client_.callJson(p[0], "/v1/score", scoreBody(1, 300, "names-score-0a"))["s"].asString(), "OK");
    ASSERT_EQ(client_.callJson(p[1], "/v1/score", scoreBody(1, 200, "names-score-1a"))["s"].asString(), "OK");

    // A name the answer's JSON must escape, with CJK kept as it is.
    const std::string renamed = "Q\"b\\s/\xE7\x8E\xA9";
    Json::Value nameBody(Json::objectValue);
    nameBody["name"] = renamed;
    Json::StreamWriterBuilder writer;
    writer["emitUTF8"] = true;
    ASSERT_EQ(client_.callJson(p[0], "/v1/player/name", Json::writeString(writer, nameBody))["s"].asString(), "OK");
    Json::Value ranks = client_.callJson(p[1], "/v1/ranks");
    ASSERT_EQ(ranks["s"].asString(), "OK");
    const Json::Value& level1 = ranks["d"]["rank_info"]["level_rank"]["level1"];
    ASSERT_EQ(level1.size(), 2u);
    EXPECT_EQ(level1[0]["name"].asString(), renamed);
    EXPECT_EQ(level1[1]["name"].asString(), p[1].name);
    EXPECT_EQ(ranks["d"]["rank_info"]["week_rank"][0]["name"].asString(), renamed);
    EXPECT_EQ(parseJson(client_.get("/v1/boards/level1?top=1").body)[0]["name"].asString(), renamed);

    // Player 2's entry predates the name hash: written straight into the sorted set.
    const std::string period = ranks["d"]["period"]["level1"].asString();
    ASSERT_EQ(redisQuery(redis_.port(), {"ZADD", "{b:" + period + "}", "6710886400", std::to_string(p[2].id)}).integer,
              1);
    // A newer name already in the period (a rename that overtook this score) stays.
    ASSERT_EQ(redisQuery(redis_.port(), {"HSET", "{b:" + period + "}:names", std::to_string(p[1].id), "Newer",
                                         "v:" + std::to_string(p[1].id), "99999999999999"})
                  .type,
              ':');
    ASSERT_EQ(client_.callJson(p[1], "/v1/score", scoreBody(1, 400, "names-score-1b"))["s"].asString(), "OK");
    Json::Value after = client_.callJson(p[0], "/v1/ranks")["d"]["rank_info"]["level_rank"]["level1"];
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0]["id"].asInt64(), p[1].id);
    EXPECT_EQ(after[0]["name"].asString(), "Newer");
    EXPECT_EQ(after[1]["name"].asString(), renamed);
    EXPECT_EQ(after[2]["id"].asInt64(), p[2].id);
    EXPECT_EQ(after[2]["name"].asString(), p[2].name);
    std::string printed;
    ASSERT_EQ(admin({"board", "level1", "--json"}, &printed), 0) << printed;
    EXPECT_EQ(parseJson(printed)[2]["name"].asString(), p[2].name);

    // Rank data is written as text: byte for byte what the compact jsoncpp writer makes of
    // the same answer (key order, escapes, UTF-8 kept), for ranks and for a score.
    writer["indentation"] = "";
    for (const auto& [path, body] : std::vector<std::pair<std::string, std::string>>{
             {"/v1/ranks", "{}"}, {"/v1/score", scoreBody(3, 50, "names-score-0b")}}) {
        HttpResult raw = client_.call(p[0], path, body);
        ASSERT_EQ(raw.status, 200) << raw.body;
        EXPECT_EQ(raw.body, Json::writeString(writer, parseJson(raw.body))) << path;
    }
}

TEST_F(Boards, PeriodsRollOverAtMidnightAndOnMonday) {
    const long long monday = nextMondayUtc();
    PlayerCredentials a = client_.registerPlayer("device-period-0001");
    // Sunday 23:59:50: the last seconds of a week and of a day.
    setServerTime(monday - 10);
    Json::Value before = client_.callJson(a, "/v1/score", scoreBody(1, 300, "period-score-1"));
    ASSERT_EQ(before["s"].asString(), "OK");
    const std::string oldWeek = before["d"]["period"]["week"].asString();
    const std::string oldDay = before["d"]["period"]["level1"].asString();
    EXPECT_EQ(before["d"]["myrank"]["week"]["rank"].asInt(), 1);

    setServerTime(monday + 10);
    Json::Value after = client_.callJson(a, "/v1/ranks");
    EXPECT_NE(after["d"]["period"]["week"].asString(), oldWeek);
    EXPECT_NE(after["d"]["period"]["level1"].asString(), oldDay);
    EXPECT_EQ(after["d"]["myrank"]["week"]["rank"].asInt(), -1);
    EXPECT_EQ(after["d"]["myrank"]["level1"]["rank"].asInt(), -1);
    EXPECT_EQ(after["d"]["rank_info"]["week_rank"].size(), 0u);
    // The period just finished is the one rewards are for.
    Json::Value check = client_.callJson(a, "/v1/rewards/check", R"({"board":"week"})");
    EXPECT_EQ(check["d"]["period"].asString(), oldWeek);
    EXPECT_EQ(check["d"]["ranking"].asInt(), 1);
    EXPECT_EQ(check["d"]["items"]["xingyunbi"].asInt(), 100);
    EXPECT_FALSE(check["d"]["claimed"].asBool());

    // Tuesday: a new day but the same week.
    Json::Value monScore = client_.callJson(a, "/v1/score", scoreBody(1, 50, "period-score-2"));
    setServerTime(monday + 86400 + 5);
    Json::Value tuesday = client_.callJson(a, "/v1/ranks");
    EXPECT_EQ(tuesday["d"]["period"]["week"].asString(), monScore["d"]["period"]["week"].asString());
    EXPECT_EQ(tuesday["d"]["myrank"]["week"]["score"].asInt(), 50);
    EXPECT_EQ(tuesday["d"]["myrank"]["level1"]["rank"].asInt(), -1);
    EXPECT_EQ(client_.callJson(a, "/v1/rewards/check", R"({"board":"level1"})")["d"]["items"]["xingyunbi"].asInt(), 30);
    // Two weeks on, the old week is no longer the last one: nothing to collect.
    setServerTime(monday + 14 * 86400 + 5);
    Json::Value late = client_.callJson(a, "/v1/rewards/check", R"({"board":"week"})");
    EXPECT_TRUE(late["d"]["items"].isNull());
    EXPECT_EQ(late["d"]["ranking"].asInt(), -1);
}

class BoardsInBeijing : public ServerTest {
protected:
    BoardsInBeijing() : ServerTest({"--board-utc-offset", "480"}) {}
};

TEST_F(BoardsInBeijing, PeriodsFollowTheBoardTimeZone) {
    const long long monday = nextMondayUtc();  // 08:00 Monday in UTC+8
    PlayerCredentials a = client_.registerPlayer("device-beijing-001");
    setServerTime(monday - 8 * 3600 - 5);  // Sunday 23:59:55 in UTC+8
    Json::Value r = client_.callJson(a, "/v1/score", scoreBody(3, 10, "tz-score-00001"));
    setServerTime(monday - 8 * 3600 + 5);  // Monday 00:00:05 in UTC+8, still Sunday in UTC
    Json::Value next = client_.callJson(a, "/v1/ranks");
    EXPECT_NE(next["d"]["period"]["week"].asString(), r["d"]["period"]["week"].asString());
    EXPECT_EQ(next["d"]["myrank"]["level3"]["rank"].asInt(), -1);
}

}  // namespace
}  // namespace plonko::test
