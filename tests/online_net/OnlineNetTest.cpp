// The game's network backend end to end: a real redis-server, the real plonko-server and
// the game launched in-process on the headless host with --server and --values. Players
// are seeded through the API; operator content (gift codes, notices, activities, the
// advert, script updates) is written into Redis in the service's key layout.
#include "NetFixture.h"

#include <openssl/evp.h>

#include <cstdlib>

#include "engine/core/Scene.h"
#include "panels/EndLayer.h"

using engine::Value;
using netfixture::ApiPlayer;
using netfixture::Game;
using netfixture::http;
using netfixture::parse;
using netfixture::ServerRun;

namespace {

// F is 2^26, so a double holds score * F + arrival exactly while the score stays below 2^27. With
// a score of 900 and arrival 1 the board value is 60397977601.
constexpr double kScoreFactor = 67108864.0;  // the service's board score: score * F + arrival

// Lower-case hex of the MD5, 32 digits. "%02x" keeps a leading zero (byte 0x0a gives "0a"), and
// buf has room for two digits and the terminator. Used for the md5 fields published beside the
// advert's picture and the scripts.
std::string md5Hex(const std::string& data) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), d, &n, EVP_md5(), nullptr);
    std::string out;
    char buf[3];
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", d[i]);
        out += buf;
    }
    return out;
}

// Same steps as md5Hex with SHA-256, giving 64 digits; the gift code's Redis key is built from it.
std::string sha256Hex(const std::string& data) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), d, &n, EVP_sha256(), nullptr);
    std::string out;
    char buf[3];
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", d[i]);
        out += buf;
    }
    return out;
}

// Two digits make one byte: "0aff" gives 0x0a, 0xff. Testing i + 1 < size() drops an odd last
// digit and also copes with an empty text, where size() - 1 would wrap around. A pair that is no
// hex number, such as "zz", becomes a zero byte.
std::string unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

// UTC date of t as the service writes period keys.
std::string utcDate(std::time_t t) {
    // gmtime_r keeps the machine's time zone out of the key: 86399 still gives "1970-01-01" and
    // 86400 gives "1970-01-02".
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

// Depth-first search that tests a node before its children and returns the first results layer
// found. A null node gives null, so it can be polled with whatever the director has as running
// scene. The caller gets no reference of its own and must retain the layer to keep it over later
// frames.
EndLayer* findEndLayer(engine::Node* node) {
    if (!node) return nullptr;
    if (auto* end = dynamic_cast<EndLayer*>(node)) return end;
    for (engine::Node* child : node->getChildren())
        if (EndLayer* end = findEndLayer(child)) return end;
    return nullptr;
}

// Names in the order the server lists them, read over plain HTTP without a game. With no answer or
// unreadable JSON, parse() gives a null value, the loop has nothing to visit and the list is
// empty.
std::vector<std::string> boardNames(int port, const std::string& board) {
    std::vector<std::string> names;
    Json::Value rows = parse(http(port, "GET", "/v1/boards/" + board + "?top=50").body);
    for (const Json::Value& r : rows) names.push_back(r["name"].asString());
    return names;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Every test gets its own directory, Redis and server, so boards start empty and row counts can be
// checked exactly. The games are launched in this process and reached through singletons such as
// the Director and LuaBridge, so the tests close one game before they launch the next.
class OnlineNetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here leaves _dir empty and both pointers null; TearDown still runs and has to
        // cope with that.
        if (std::string(PLONKO_SERVER_BIN).empty() || !std::filesystem::exists(PLONKO_SERVER_BIN))
            GTEST_SKIP() << "plonko-server is not built";
        _dir = plonko::test::makeTempDir("plonko-online-net");
        _redis = std::make_unique<plonko::test::RedisProcess>();
        _server = std::make_unique<ServerRun>(_redis->port(), _dir);
        // A fatal failure in SetUp keeps the test body from running. The server's log goes into
        // the message because its output is redirected to a file.
        ASSERT_TRUE(_server->start()) << _server->log();
    }
    void TearDown() override {
        // The server goes before the Redis it is connected to, and the directory last, since the
        // server's log and settings lie in it.
        _server.reset();
        _redis.reset();
        if (!_dir.empty()) std::filesystem::remove_all(_dir);
    }
    // A fresh data directory of a game (ends in '/').
    std::string gameDir(const std::string& name) {
        std::filesystem::path p = _dir / name;
        // An existing directory is no error, so asking twice for one name gives the same path,
        // contents kept.
        std::filesystem::create_directories(p);
        // Paths are made by plain concatenation, such as dir + "scripts/", hence the slash.
        return p.string() + "/";
    }
    // The server's address, port included, is fixed at launch: a server restarted during the game
    // must come back on the same port. EXPECT is used because ASSERT cannot return from a function
    // with a result, so the game is handed back even when its launch failed.
    std::unique_ptr<Game> game(const std::string& dataDir, std::map<std::string, std::string> extra = {}) {
        auto g = std::make_unique<Game>(dataDir, _server->url(), _server->valuesFile().string(), std::move(extra));
        EXPECT_TRUE(g->launch()) << "the game did not start";
        return g;
    }
    // Registration comes first, as it yields the id and secret that sign the two later calls. The
    // device text is pasted into JSON unescaped, so it must hold no quotes or backslashes. It also
    // makes the score_id distinct for each seeded device.
    ApiPlayer seedPlayer(const std::string& device, const std::string& name, int level, int score) {
        ApiPlayer p;
        p.port = _server->port();
        EXPECT_TRUE(p.registerDevice(device));
        Json::Value n;
        n["name"] = name;
        EXPECT_EQ(p.call("/v1/player/name", n)["s"].asString(), "OK");
        Json::Value s;
        s["level"] = level;
        s["score"] = score;
        s["score_id"] = "seed-" + device;
        EXPECT_EQ(p.call("/v1/score", s)["s"].asString(), "OK");
        return p;
    }
    plonko::test::RespReply redis(const std::vector<std::string>& argv) { return _redis->query(argv); }

    // Members are destroyed in reverse order, so even without TearDown the server would stop
    // before Redis.
    std::filesystem::path _dir;
    std::unique_ptr<plonko::test::RedisProcess> _redis;
    std::unique_ptr<ServerRun> _server;
};

// Three games from three data directories put three named players on the weekly board,
// among seeded players; the results screen of a bot's game shows the server's board.
TEST_F(OnlineNetTest, ThreeGamesMeetOnTheServersBoards) {
    // Seeded before any game starts, so both rows are already there when the first game asks for
    // the board.
    seedPlayer("seed-device-aaaaaaaa", "Seed Ace", 1, 90000);
    seedPlayer("seed-device-bbbbbbbb", "Seed Bee", 1, 40);
    {
        auto g = game(gameDir("alpha"), {{"scene", "play"}, {"level", "1"}, {"autoplay", ""}, {"skip-tutorial", ""}});
        // The call only starts the renaming; the event brings the server's answer, after which
        // getName must give the new name.
        g->call("logic.Player", "setName", {Value("Alpha")});
        EXPECT_EQ(g->await("EVT_PLAYER_SET_NAME_OK")["d"]["name"].asString(), "Alpha");
        EXPECT_EQ(g->call("logic.Player", "getName")["d"].asString(), "Alpha");
        EndLayer* end = nullptr;
        // The running scene is looked up again before each frame, as the results layer appears
        // only when the bot's game ends. ASSERT guards the retain() below against null.
        ASSERT_TRUE(g->until(
            [&] {
                end = findEndLayer(engine::Director::getInstance()->getRunningScene());
                return end != nullptr;
            },
            90.0))
            << "the bot's game never ended";
        // Frames keep running below and the scene may change; the extra reference keeps the layer
        // readable until the matching release().
        end->retain();
        Json::Value data = g->await("EVT_RECORD_SCORE_OK");
        ASSERT_EQ(data["s"].asString(), "OK");
        EXPECT_TRUE(data["d"]["period"]["week"].isString()) << "the server's rank data";
        EXPECT_FALSE(data["d"].isMember("offline"));
        // The rows are filled some frames after the score's answer, so their arrival is waited for
        // separately.
        ASSERT_TRUE(g->until([&] { return !end->getRows().empty(); }));
        bool seeded = false, own = false;
        for (const auto& row : end->getRows()) {
            seeded = seeded || row.name == "Seed Ace";
            own = own || row.name == "Alpha";
        }
        EXPECT_TRUE(seeded) << "another player's row on the results screen";
        EXPECT_TRUE(own);
        end->release();
        // Counters are read once no request is pending; otherwise the last score could still count
        // as queued.
        ASSERT_TRUE(g->settle());
        Json::Value f = g->figures();
        EXPECT_EQ(f["backend"].asString(), "network");
        EXPECT_GE(f["player_id"].asInt64(), 10000001);
        EXPECT_EQ(f["player_id"], g->call("logic.Player", "getUID")["d"]);
        EXPECT_GE(f["scores_acked"].asInt(), 1);
        EXPECT_EQ(f["scores_queued"].asInt(), 0);
        EXPECT_GE(f["last_rank_week"].asInt(), 1);
    }
    // These two record a score directly, with no bot playing. The second name is not ASCII, so it
    // also has to survive the way to the board and back unchanged.
    struct Other {
        const char* dir;
        const char* name;
        int score;
    } others[] = {{"beta", "Beta", 700}, {"gamma", "伽马", 20}};
    for (const Other& o : others) {
        auto g = game(gameDir(o.dir), {{"scene", "play"}, {"skip-tutorial", ""}});
        g->call("logic.Player", "setName", {Value(o.name)});
        EXPECT_EQ(g->await("EVT_PLAYER_SET_NAME_OK")["s"].asString(), "OK");
        g->call("logic.Level", "recordNewScore", {Value("level1"), Value(o.score)});
        Json::Value data = g->await("EVT_RECORD_SCORE_OK");
        ASSERT_EQ(data["s"].asString(), "OK");
        // Ranks count from 1 and the array from 0: rank 2 is found at index 1. The rank itself is
        // not fixed, because the bot's score may lie on either side of these. A missing rank reads
        // as 0 and is stopped by the next check, before it could become index -1.
        int rank = data["d"]["myrank"]["level1"]["rank"].asInt();
        ASSERT_GE(rank, 1);
        EXPECT_EQ(data["d"]["rank_info"]["level_rank"]["level1"][rank - 1]["name"].asString(), o.name);
        ASSERT_TRUE(g->settle());
    }
    // Read from the server after all three games have closed, so the names come from its storage
    // and not from a game's memory.
    std::vector<std::string> week = boardNames(_server->port(), "week");
    for (const char* name : {"Alpha", "Beta", "伽马", "Seed Ace", "Seed Bee"})
        EXPECT_TRUE(contains(week, name)) << name;
    EXPECT_TRUE(contains(boardNames(_server->port(), "level1"), "Beta"));
}

// The request ids of the player's rank-reward claims in the scripts' database, joined.
std::string claimIds() {
    // Runs in the Lua state of the game now open, so a Game must be alive. A script error or an
    // empty table gives "", while two claims give "a,b", which cannot equal a single request id.
    lua_State* L = engine::ScriptEngine::getInstance()->getLuaState();
    const char* code =
        "local ids = {} for _, r in ipairs(require('game.Backend').get():query("
        "\"SELECT request_id FROM net_claims WHERE kind = 'rank'\")) do ids[#ids + 1] = r.request_id end "
        "return table.concat(ids, ',')";
    int top = lua_gettop(L);
    std::string out;
    // The text is copied before lua_settop, since Lua's pointer is good only while the value is on
    // the stack. Restoring the old top removes the result or the error message alike.
    if (luaL_loadstring(L, code) == 0 && lua_pcall(L, 0, 1, 0) == 0 && lua_isstring(L, -1)) out = lua_tostring(L, -1);
    lua_settop(L, top);
    return out;
}

// A finished period's reward is paid once across two games of one player (the same
// scripts' database in two data directories).
TEST_F(OnlineNetTest, RankRewardPaidOnceAcrossTwoGamesOfOnePlayer) {
    const std::string first = gameDir("first");
    long long pid = 0;
    {
        // The player id is read after the start-up requests are answered, and is then used as the
        // member name on the board written below.
        auto g = game(first, {{"scene", "play"}, {"skip-tutorial", ""}});
        ASSERT_TRUE(g->settle());
        pid = g->figures()["player_id"].asInt64();
        ASSERT_GT(pid, 0);
        // Yesterday's level 1 board: the player came first there.
        std::string period = "{b:level1:" + utcDate(std::time(nullptr) - 86400) + "}";
        // "%.0f" prints the whole number without an exponent, here 60397977601 for 900 points and
        // arrival 1. It is written straight into Redis because the score call carries no date and
        // so cannot fill yesterday's board.
        char score[64];
        std::snprintf(score, sizeof score, "%.0f", 900 * kScoreFactor + 1);
        ASSERT_FALSE(redis({"ZADD", period, score, std::to_string(pid)}).failed());

        g->call("logic.Level", "checkRewards", {Value("level1")});  // asks the server in the background
        ASSERT_TRUE(g->settle());
        // The second call reads what the first one fetched. The player is alone on yesterday's
        // board, hence ranking 1.
        Json::Value check = g->call("logic.Level", "checkRewards", {Value("level1")});
        ASSERT_TRUE(check["d"]["items"].isObject()) << check.toStyledString();
        EXPECT_EQ(check["d"]["ranking"].asInt(), 1);

        // The first claim goes out while the server is down: it fails and its request id
        // is kept; the next tap sends the same id, and the server pays that request.
        const int port = _server->port();
        // stop() returns after the process is reaped, so the claim below meets no listener. Redis
        // keeps running, and with it the board.
        _server->stop(SIGKILL);
        g->call("logic.Rank", "getReward", {Value("level1")});
        // The event's name does not mean success: a failed claim arrives under it too, and "s"
        // tells the outcome. The message for the player comes as a second event.
        EXPECT_EQ(g->await("EVT_GET_RANK_REWARD_OK")["s"].asString(), "FAILED");
        EXPECT_FALSE(g->await("EVT_RESPONSE_ST_NOT_OK")["msg"].asString().empty());
        // The old port is passed on because the open game still calls that address; the default of
        // 0 could pick another.
        ASSERT_TRUE(_server->start(port)) << _server->log();
        EXPECT_TRUE(g->call("logic.Level", "checkRewards", {Value("level1")})["d"]["items"].isObject())
            << "an unanswered claim stays collectable";
        g->call("logic.Rank", "getReward", {Value("level1")});
        Json::Value paid = g->await("EVT_GET_RANK_REWARD_OK");
        ASSERT_EQ(paid["s"].asString(), "OK") << paid.toStyledString();
        EXPECT_FALSE(paid["d"]["rewards"]["items"].getMemberNames().empty());
        EXPECT_EQ(paid["d"]["ranking"].asInt(), 1);
        // The board's ":paid" hash maps a player id to a record that begins with the request id,
        // ended by '|'.
        plonko::test::RespReply record =
            redis({"HGET", "{b:level1:" + utcDate(std::time(nullptr) - 86400) + "}:paid", std::to_string(pid)});
        ASSERT_FALSE(record.str.empty());
        // For a record "abc|..." the part compared is "abc". Had the second tap made a new id, the
        // scripts' table would hold two ids joined by a comma, or the paid one would differ from
        // the one kept.
        EXPECT_EQ(record.str.substr(0, record.str.find('|')), claimIds())
            << "one claim, paid to the request id kept from the first try";
        EXPECT_TRUE(g->call("logic.Level", "checkRewards", {Value("level1")})["d"]["items"].isNull());
        g->call("logic.Rank", "getReward", {Value("level1")});
        EXPECT_EQ(g->await("EVT_GET_RANK_REWARD_OK")["s"].asString(), "ALREADY_CLAIMED");
        ASSERT_TRUE(g->settle());
    }
    const std::string second = gameDir("second");
    // Copied after the first game's block has ended, so its database is closed. gameDir has
    // already made the target, and the copy merges into it, subdirectories included.
    std::filesystem::copy(first, second,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    {
        auto g = game(second, {{"scene", "play"}, {"skip-tutorial", ""}});
        ASSERT_TRUE(g->settle());
        // The identity comes with the copied files: the second game does not become a new player.
        EXPECT_EQ(g->figures()["player_id"].asInt64(), pid) << "the same player";
        g->call("logic.Rank", "getReward", {Value("level1")});
        Json::Value again = g->await("EVT_GET_RANK_REWARD_OK");
        EXPECT_NE(again["s"].asString(), "OK") << "paid once";
        EXPECT_EQ(again["s"].asString(), "ALREADY_CLAIMED");
        ASSERT_TRUE(g->settle());
    }
}

// A gift code, a notice, an activity and the advert set by the operator reach the game;
// sign-in and share go through the server.
TEST_F(OnlineNetTest, OperatorContentReachesThePanelsCalls) {
    // The code is stored under the hash of its upper-case form. The game is later given "
    // spring-2027 ", so the lookup works only if blanks and case are evened out on the way.
    redis({"HSET", "{c:" + sha256Hex("plonko-cdkey:SPRING-2027") + "}", "items",
           "[{\"tag\":\"xingyunbi\",\"num\":30},{\"tag\":\"wangge\",\"num\":2}]", "limit", "0", "expires", "0"});
    // The hash field repeats the notice's _id, and the game's answer below is keyed by the same
    // "77".
    redis({"HSET", "{g}:notices", "77",
           "{\"_id\":77,\"activity_tag\":\"\",\"content\":\"Server notice text\",\"finish_t\":-1,\"go\":\"\","
           "\"sort\":\"1\",\"start_t\":0,\"title\":\"From the server\",\"type\":\"notice\"}"});
    redis(
        {"SET", "{g}:activities",
         "{\"spring_fest\":{\"conditions\":[{\"action\":\"use_wangge\",\"count\":2,\"rewards\":{\"xingyunbi\":9}}]}}"});
    // The length 16 is given because the text contains zero bytes, at the first of which a plain C
    // string would end. With the filler and "end" the picture has 319 bytes, so a copy cut at a
    // zero byte or at the end is noticed.
    const std::string picture = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(300, '\x7f') + "end";
    redis({"HSET", "{g}:ad", "file", "promo.png", "picture", picture, "url", "https://example.com/plonko?from=ad",
           "md5", md5Hex(picture)});

    // The content is in Redis before launch, so the start-up requests can already bring it.
    auto g = game(gameDir("content"), {{"scene", "play"}, {"skip-tutorial", ""}});
    ASSERT_TRUE(g->settle());
    g->call("logic.Gonggao", "getGonggao");
    ASSERT_TRUE(g->settle());
    // As with the rewards, the first call starts the request and this one reads the answer.
    Json::Value notices = g->call("logic.Gonggao", "getGonggao");
    ASSERT_EQ(notices["s"].asString(), "ok");
    EXPECT_EQ(notices["d"]["77"]["title"].asString(), "From the server") << notices.toStyledString();
    Json::Value acts = g->call("logic.OnlineConfig", "getOnlineActivities");
    EXPECT_EQ(acts["d"]["spring_fest"]["conditions"][0]["count"].asInt(), 2) << acts.toStyledString();

    Json::Value ad = g->call("logic.PopupAd", "getAdFileName");
    ASSERT_EQ(ad["s"].asString(), "ok");
    // The call gives the path of a local file, so this compares the downloaded bytes with those
    // published.
    EXPECT_EQ(netfixture::readText(ad["d"].asString()), picture) << "the picture as published";
    EXPECT_EQ(g->call("logic.PopupAd", "getOpenUrl")["d"].asString(), "https://example.com/plonko?from=ad");

    g->call("logic.Player", "receiveCDKeyGift", {Value(" spring-2027 ")});
    Json::Value gift = g->await("EVT_RECEIVECDKEY_GIFT_OK");
    ASSERT_EQ(gift["s"].asString(), "OK");
    ASSERT_EQ(gift["cdkey"]["items"].size(), 2u);
    EXPECT_EQ(gift["cdkey"]["items"][0]["tag"].asString(), "xingyunbi");
    EXPECT_EQ(gift["cdkey"]["items"][0]["num"].asInt(), 30);
    // The code was accepted above, so this time a refusal with a message is due. The unknown code
    // below must end in the same event.
    g->call("logic.Player", "receiveCDKeyGift", {Value("SPRING-2027")});
    EXPECT_FALSE(g->await("EVT_RESPONSE_ST_NOT_OK")["msg"].asString().empty()) << "once per player";
    g->call("logic.Player", "receiveCDKeyGift", {Value("NOT-A-CODE")});
    EXPECT_FALSE(g->await("EVT_RESPONSE_ST_NOT_OK")["msg"].asString().empty());

    // Sign-in: once a day, the day's rewards from the server; the calendar's data follows.
    g->call("logic.Player", "signIn");
    // The underscore is there because "signed" is a C++ keyword.
    Json::Value signed_ = g->await("EVT_PLAYER_SIGNIN_OK");
    ASSERT_EQ(signed_["s"].asString(), "OK") << signed_.toStyledString();
    EXPECT_EQ(signed_["d"]["count"].asInt(), 1);
    EXPECT_GE(signed_["d"]["rewards"].size(), 1u);
    g->call("logic.Player", "signIn");
    EXPECT_EQ(g->await("EVT_PLAYER_SIGNIN_OK")["s"].asString(), "ALREADY_SIGNED");
    // The calendar is read from data the game holds, so the requests that follow a sign-in must be
    // answered first.
    ASSERT_TRUE(g->settle());
    Json::Value sign = g->call("logic.Player", "getSignData");
    EXPECT_EQ(sign["d"]["count"].asInt(), 1);
    EXPECT_GT(sign["d"]["last_time"].asInt64(), 0);

    g->call("logic.Share", "wxShare", {Value(gameDir("content") + "shot.png")});
    EXPECT_EQ(g->await("EVT_SHARE_WX_OK")["s"].asString(), "OK");
    ASSERT_TRUE(g->settle());
    const long long pid = g->figures()["player_id"].asInt64();
    // The share counter has a key per player and UTC day; one share leaves "1" there.
    plonko::test::RespReply shares =
        redis({"GET", "{p:" + std::to_string(pid) + "}:share:" + utcDate(std::time(nullptr))});
    EXPECT_EQ(shares.str, "1") << "the share reached the server";
}

// The server killed mid-game: the game plays on, the score made meanwhile waits and
// arrives once the server is back; the panels show the last data received, marked.
TEST_F(OnlineNetTest, ServerKilledMidGameTheScoreArrivesAfterARestart) {
    auto g = game(gameDir("kill"), {{"scene", "play"}, {"skip-tutorial", ""}});
    g->call("logic.Level", "recordNewScore", {Value("level2"), Value(1200)});
    // This acknowledged score makes 1200 the last thing the game has heard from the server, which
    // the offline answer is compared with below.
    ASSERT_EQ(g->await("EVT_RECORD_SCORE_OK")["s"].asString(), "OK");
    // Noted before the kill, because the game goes on calling this port.
    const int port = _server->port();
    _server->stop(SIGKILL);

    // With no server the event still says OK, but carries the stored rank data and the offline
    // mark. Its level2 score is therefore the old 1200, while 4321 waits in the queue.
    g->call("logic.Level", "recordNewScore", {Value("level2"), Value(4321)});
    Json::Value offline = g->await("EVT_RECORD_SCORE_OK");
    ASSERT_EQ(offline["s"].asString(), "OK");
    EXPECT_TRUE(offline["d"]["offline"].asBool()) << "the last data received, marked as such";
    EXPECT_GT(offline["d"]["received_t"].asInt64(), 0);
    EXPECT_EQ(offline["d"]["myrank"]["level2"]["score"].asInt(), 1200);
    EXPECT_EQ(g->figures()["scores_queued"].asInt(), 1);
    for (int i = 0; i < 120; ++i) g->step();  // the game plays on

    ASSERT_TRUE(_server->start(port)) << _server->log();
    g->call("logic.Rank", "getAllRank");
    EXPECT_EQ(g->await("EVT_GET_ALL_RANK_DATA_OK")["s"].asString(), "OK");
    // The test does not record the score again; the game itself has to send what it queued once
    // the server answers.
    ASSERT_TRUE(g->until([&] { return g->figures()["scores_queued"].asInt() == 0; })) << "the queued score went out";
    ASSERT_TRUE(g->settle());
    // The later score replaces 1200 in the player's one row, and both sends count as acknowledged.
    Json::Value rows = parse(http(_server->port(), "GET", "/v1/boards/level2?top=10").body);
    ASSERT_EQ(rows.size(), 1u) << "one player, one row";
    EXPECT_EQ(rows[0]["score"].asInt(), 4321);
    EXPECT_EQ(g->figures()["scores_acked"].asInt(), 2);
}

// A signed script update is installed and loaded on the next start; a tampered one is
// refused (the packaged script runs) and reported.
TEST_F(OnlineNetTest, SignedScriptUpdateLoadsTamperedOneIsRefused) {
    // The key is kept as hex in the server's values file: 64 digits for 32 bytes. A missing entry
    // reads as empty text and fails the size check.
    const std::string key = unhex(_server->value("pc_script_sign_key"));
    ASSERT_EQ(key.size(), 32u);
    const std::string name = "game/Static.lua";
    // Writes the description and the bytes under separate keys. Size and md5 are worked out from
    // the bytes, while the signature comes from the caller, so a script can be published with a
    // signature made for other bytes.
    auto publish = [&](const std::string& bytes, const std::string& sig) {
        Json::Value meta;
        meta["size"] = static_cast<Json::Int64>(bytes.size());
        meta["md5"] = md5Hex(bytes);
        meta["sig"] = sig;
        redis({"HSET", "{g}:scripts", name, netfixture::compact(meta)});
        redis({"SET", "{g}:script:" + name, bytes});
    };
    // Replaces a packaged script by one whose showCdkey gives false where the packaged one gives
    // true, so that value tells which of them is running.
    const std::string update =
        "-- update: the gift-code entry is hidden\nlocal Static = {}\n"
        "function Static.showCdkey()\n    return { s = \"ok\", d = false }\nend\nreturn Static\n";
    publish(update, netfixture::hmacHex(key, update));

    const std::string dir = gameDir("scripts");
    {
        auto g = game(dir, {{"scene", "play"}, {"skip-tutorial", ""}});
        // The signature file marks the script as installed. This run only fetches it; the next
        // start is the one that must load it.
        ASSERT_TRUE(g->until([&] { return std::filesystem::exists(dir + "scripts/" + name + ".sig"); }))
            << "the update was not installed";
        ASSERT_TRUE(g->settle());
        EXPECT_EQ(netfixture::readText(dir + "scripts/" + name), update);
    }
    {
        auto g = game(dir, {{"scene", "play"}, {"skip-tutorial", ""}});
        EXPECT_FALSE(g->call("game.Static", "showCdkey")["d"].asBool()) << "the verified update runs";
        ASSERT_TRUE(g->settle());
    }
    const std::string tampered = update + "-- changed after signing\n";
    // Size and md5 fit the changed text, but the signature is that of the old one, so only the
    // signature check can tell them apart.
    publish(tampered, netfixture::hmacHex(key, update));
    {
        auto g = game(dir, {{"scene", "play"}, {"skip-tutorial", ""}});
        // Waits for the new text, as the ".sig" file is already there from the first update. The
        // changed script is stored in this run and refused when the next start loads it.
        ASSERT_TRUE(g->until([&] { return netfixture::readText(dir + "scripts/" + name) == tampered; }));
        ASSERT_TRUE(g->settle());
    }
    {
        auto g = game(dir, {{"scene", "play"}, {"skip-tutorial", ""}});
        EXPECT_TRUE(g->call("game.Static", "showCdkey")["d"].asBool()) << "refused: the packaged script runs";
        ASSERT_TRUE(g->until([&] {
            // ZRANGE 0 to -1 reads the whole set. It is repeated between frames because the report
            // is sent by the running game.
            plonko::test::RespReply r = redis({"ZRANGE", "{g}:reports", "0", "-1"});
            for (const auto& e : r.elements)
                if (e.str.find("script_refused") != std::string::npos) return true;
            return false;
        })) << "the refusal is reported";
    }
}

// The real game program, headless, as a player's machine would run it against a server:
// its bot's games reach the board and the run report has the online figures.
TEST_F(OnlineNetTest, ThePlonkoProgramPlaysOnlineAndReportsItsFigures) {
    if (std::string(PLONKO_GAME_BIN).empty()) GTEST_SKIP() << "plonko is not built";
    const std::string data = gameDir("program");
    std::string out;
    // A separate process, so nothing can be asked through the Lua bridge; the checks rest on its
    // exit code, its report file and the server's board.
    int rc = plonko::test::runProgram(
        {PLONKO_GAME_BIN, "--headless", "--data-dir", data, "--server", _server->url(), "--values",
         _server->valuesFile().string(), "--scene", "play", "--level", "1", "--skip-tutorial", "--autoplay", "--frames",
         "12000", "--report", data + "report.json"},
        &out);
    ASSERT_EQ(rc, 0) << out;
    Json::Value report = parse(netfixture::readText(data + "report.json"));
    ASSERT_TRUE(report.isObject()) << out;
    const Json::Value& online = report["online"];
    EXPECT_EQ(online["backend"].asString(), "network") << out;
    EXPECT_GE(online["player_id"].asInt64(), 10000001);
    EXPECT_GE(report["games_over"].asInt(), 1) << "the bot finished a game";
    // For example, 3 sent with 2 acknowledged leaves 1 queued. The run may stop at its last frame
    // with a score still on its way, so the queue need not be empty.
    EXPECT_EQ(online["scores_sent"].asInt(), online["scores_acked"].asInt() + online["scores_queued"].asInt())
        << "every score sent is acknowledged or still waits";
    // The bot may finish several games in one run, yet they share one player and so one row, which
    // must hold the best score of the report.
    Json::Value rows = parse(http(_server->port(), "GET", "/v1/boards/week?top=10").body);
    ASSERT_EQ(rows.size(), 1u) << "the bot's player on the weekly board";
    EXPECT_EQ(rows[0]["score"].asInt(), report["best"].asInt());
}

}  // namespace
