// The network backend's pieces that need no game server: the signing text and the
// signature, the forms of an answer, the database migration, and the backend against no
// server at all or a broken peer (garbage, server errors, no answer). Answers arrive on
// the wall clock, so the waits here step frames until a wall-clock deadline.
#include "HeardEvents.h"
#include "BrokenPeer.h"
#include "ScriptTestSupport.h"

#include <json/json.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>

#include "engine/base/Value.h"
#include "engine/core/Event.h"

using engine::Value;
using scripttest::BrokenPeer;
using scripttest::ScriptTest;

namespace {

// start() listens for these names and no others, so an event that a test awaits has to be listed
// here; otherwise await() runs into its time limit.
const char* kEvents[] = {
    "EVT_GET_ALL_RANK_DATA_OK",   "EVT_RECORD_SCORE_OK",      "EVT_GET_RANK_REWARD_OK",
    "EVT_PLAYER_SIGNIN_OK",       "EVT_RECEIVECDKEY_GIFT_OK", "EVT_PLAYER_SET_NAME_OK",
    "EVT_PLAYER_SET_NAME_FAILED", "EVT_SHARE_WX_OK",          "EVT_RESPONSE_ST_NOT_OK",
};

// Text that is not JSON gives a null value. Reading a member of null gives null again, which
// converts to "" or 0, so a bad answer shows up as a failed comparison and not as an exception.
Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errs;
    if (!r->parse(text.data(), text.data() + text.size(), &v, &errs)) return Json::Value();
    return v;
}

// Works out the signature on the C++ side, to be compared with what the scripts sent. The 32 bytes
// of a SHA-256 MAC become 64 lower-case hex digits.
std::string hmacHex(const std::string& key, const std::string& data) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), mac, &len);
    std::string out;
    // Room for two digits and the closing zero. The format keeps a leading zero, so byte 10
    // becomes "0a" and the length stays fixed.
    char buf[3];
    for (unsigned int i = 0; i < len; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", mac[i]);
        out += buf;
    }
    return out;
}

// Splits the query of a request line into names and values: "POST /v1/score?p=1&t=2 HTTP/1.1"
// gives p=1 and t=2. Nothing is percent-decoded, a part without '=' is skipped, and a repeated
// name keeps its last value.
std::map<std::string, std::string> queryOf(const std::string& requestLine) {
    std::map<std::string, std::string> out;
    size_t q = requestLine.find('?');
    // Searching from the '?' passes over the space after the method and finds the one that ends
    // the address. With no such space the length below becomes very large, and substr stops at the
    // end of the line.
    size_t end = requestLine.find(' ', q == std::string::npos ? 0 : q);
    if (q == std::string::npos) return out;
    std::string query = requestLine.substr(q + 1, end - q - 1);
    size_t pos = 0;
    while (pos < query.size()) {
        size_t amp = query.find('&', pos);
        std::string pair = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        size_t eq = pair.find('=');
        if (eq != std::string::npos) out[pair.substr(0, eq)] = pair.substr(eq + 1);
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return out;
}

// Runs the real scripts against a chosen address. A test calls start(), makes requests with
// call(), and then steps frames in await() or settle() until the answers have come in as events or
// no request is left. stop() followed by start() in one test acts as a restart of the game: the
// data folder stays as it is unless the test empties it.
class NetworkTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // Game time starts at a fixed value and moves only when step() advances it, while the
        // waits for answers use the wall clock.
        _clock.setTime(1.77e9);
        engine::Clock::set(&_clock);
        engine::FileUtils::getInstance()->setSearchPaths({std::string(PLONKO_TEST_DATA) + "/script/", "src"});
    }
    // Starts the scripts with the network backend against url (empty: the local backend).
    void start(const std::string& url, int timeoutMs = 700) {
        AppInformation* info = AppInformation::getInstance();
        // The settings go in before the script engine starts. With an empty url they are left
        // untouched.
        if (!url.empty()) {
            info->setValue("script_backend", "network");
            info->setValue("server_url", url);
            info->setValue("net_timeout_ms", std::to_string(timeoutMs));
        }
        ASSERT_TRUE(scriptstartup::startScriptEngine()) << engine::ScriptEngine::getInstance()->getLastError();
        auto* d = engine::Director::getInstance()->getEventDispatcher();
        for (const char* name : kEvents) {
            // A test may call start() several times. Without the removal each restart would add
            // another listener, and one event would be recorded twice or more.
            d->removeCustomEventListeners(name);
            d->addCustomEventListener(name, [this](engine::EventCustom* e) {
                _events.push_back({e->getEventName(), e->getDataString()});
            });
        }
    }
    void stop() {
        // The backend is closed by a script call, so this has to happen while the script engine
        // still runs.
        ASSERT_EQ(engine::ScriptEngine::getInstance()->executeString("require('game.Backend').close()"), 0);
        scriptstartup::shutdownScriptEngine();
    }
    void step() {
        // One frame is 1/60 s of game time, about 16.7 ms, but sleeps for only 2 ms, so game time
        // can run up to about eight times as fast as the wall clock. The sleep gives transfers
        // time to move on.
        _clock.advance(1.0 / 60.0);
        engine::Director::getInstance()->mainLoopIteration(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Json::Value call(const std::string& module, const std::string& func, const std::vector<Value>& args = {}) {
        // The bridge's own plain texts, such as "empty result", are not JSON and come out as null.
        return parse(LuaBridge::getInstance()->callFunc(module, func, args));
    }
    // The next event of that name, stepping frames for up to `seconds` of wall time.
    Json::Value await(const std::string& name, double seconds = 5.0) {
        // A missing event is recorded as a failure, but the test goes on with a null value, so the
        // comparison at the caller usually fails as well.
        if (auto text = scripttest::awaitEvent(_events, name, seconds, [this] { step(); })) return parse(*text);
        ADD_FAILURE() << "no " << name << " within " << seconds << " s";
        return Json::Value();
    }
    // Steps until no request waits for its answer (wall-clock bound).
    bool settle(double seconds = 5.0) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (std::chrono::steady_clock::now() < until) {
            // The count is read before each frame, so with nothing pending this returns at once.
            // It speaks for this moment only: a request started by a later frame needs another
            // settle().
            if (eval("return tostring(require('game.Net').pending())") == "0") return true;
            step();
        }
        return false;
    }
    // Takes the payload out of the answer's d field. If the call fails, the result is null and
    // every figure reads as 0 or empty.
    Json::Value figures() { return call("logic.Online", "getFigures")["d"]; }

    // Handed to the engine by address in SetUp, so it is a member and not a local there.
    engine::SimulatedClock _clock;
    // Filled by the listeners from start() and searched by await(). stop() does not empty it, so a
    // test that begins afresh has to clear it itself.
    scripttest::HeardEvents _events;
};

TEST_F(NetworkTest, SigningTextAndSignature) {
    start("");
    // A well-known key and text with a known result check the hash alone, before the signing text
    // built on top of it is checked.
    EXPECT_EQ(eval("return SDKUtil.hmacSha256Hex('key', 'The quick brown fox jumps over the lazy dog')"),
              "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
    // The text has one line each for method, path, player id, time and nonce, and then the body.
    EXPECT_EQ(eval("return require('game.Net').signingString('POST', '/v1/score', 10000001, 1766660000, 'n', '')"),
              "POST\n/v1/score\n10000001\n1766660000\nn\n")
        << "an empty body still ends the text after its line break";
    // Id, secret, time and nonce are all fixed here, which makes the signature repeatable. The
    // secret is the letter a 64 times.
    EXPECT_EQ(
        eval("return require('game.Net').signedQuery('/v1/score', '{\"level\":1}', 10000001, string.rep('a', 64), "
             "1766660000, 'nonce_nonce_nonce_1')"),
        "p=10000001&t=1766660000&n=nonce_nonce_nonce_1&sig="
        "ff5a8419c22c82bdf1745c385fb21b844171c71459baa47af272a782904b5c05");
    // Nonces: the server's alphabet and length, and never the same twice.
    EXPECT_EQ(eval("local R = require('game.Random'); local a, b = R.token(24), R.token(24); "
                   "return tostring(#a == 24 and a:match('^[A-Za-z0-9_%-]+$') ~= nil and a ~= b)"),
              "true");
}

TEST_F(NetworkTest, AnswerForms) {
    start("");
    // The rows follow the order of the decision. A status other than 0 settles it, even with a
    // good text. Then the text has to be a JSON object with an s field, so a list and an object
    // without s are both garbage. Last, s decides: OK, ERROR, or some other word, which is an
    // outcome and is not retried. For ERROR the code tells whether a retry makes sense, and a
    // missing code counts as internal.
    struct Case {
        const char* status;
        const char* text;    // Lua expression
        const char* expect;  // kind/code-or-s/retryable
    } cases[] = {
        {"3007", "'{\"s\":\"OK\"}'", "offline/network/true"},  // a failed transfer, whatever arrived
        {"3028", "nil", "offline/timeout/true"},
        {"0", "nil", "offline/empty/true"},
        {"0", "''", "offline/empty/true"},
        {"0", "'<html>Bad gateway</html>'", "offline/garbage/true"},
        {"0", "'[1,2]'", "offline/garbage/true"},
        {"0", "'{\"d\":1}'", "offline/garbage/true"},
        {"0", "'{\"s\":\"OK\",\"d\":{\"a\":1}}'", "ok/OK/false"},
        {"0", "'{\"s\":\"ALREADY_SIGNED\"}'", "outcome/ALREADY_SIGNED/false"},
        {"0", "'{\"s\":\"ERROR\",\"code\":\"stale\",\"msg\":\"clock\"}'", "error/stale/true"},
        {"0", "'{\"s\":\"ERROR\",\"code\":\"unavailable\"}'", "error/unavailable/true"},
        {"0", "'{\"s\":\"ERROR\",\"code\":\"bad_request\"}'", "error/bad_request/false"},
        {"0", "'{\"s\":\"ERROR\",\"code\":\"nickname_invalid\"}'", "error/nickname_invalid/false"},
        {"0", "'{\"s\":\"ERROR\"}'", "error/internal/true"},
    };
    for (const Case& c : cases) {
        // The text column is pasted in as Lua source, so it carries its own quotes and can also be
        // a bare nil. The middle part of the result is the code if there is one and s if not:
        // ALREADY_SIGNED has no code, so its s is shown.
        std::string code = std::string("local Net = require('game.Net'); local a = Net.parseAnswer(") + c.status +
                           ", " + c.text +
                           "); return a.kind .. '/' .. tostring(a.code or a.s) .. '/' .. tostring(Net.retryable(a))";
        EXPECT_EQ(eval(code), c.expect) << c.status << " " << c.text;
    }
    EXPECT_EQ(eval("return require('game.Net').parseAnswer(0, '{\"s\":\"OK\",\"d\":{\"a\":7}}').d.a"), "7");
}

TEST_F(NetworkTest, MigrationKeepsTheLocalBackendsData) {
    // This first start makes the scripts and their data path available. The script below closes
    // the backend before it deletes the database, and removes the -wal and -shm files too, because
    // SQLite could otherwise apply an old log to the new file. The last get() opens the version 1
    // database and so sets off the migration.
    start("");
    // A database as the first version of the game left it.
    ASSERT_EQ(eval(R"lua(
        local path = Native.writablePath() .. 'plonko_player.db'
        require('game.Backend').close()
        os.remove(path); os.remove(path .. '-wal'); os.remove(path .. '-shm')
        local sqlite3 = require 'lsqlite3'
        local db = sqlite3.open(path)
        assert(db:exec([[
            CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
            INSERT INTO meta VALUES ('schema_version', '1');
            CREATE TABLE player (slot INTEGER PRIMARY KEY CHECK (slot = 1), uid INTEGER NOT NULL, name TEXT NOT NULL,
                sign_count INTEGER NOT NULL DEFAULT 0, sign_last INTEGER NOT NULL DEFAULT 0, created_t INTEGER NOT NULL);
            INSERT INTO player VALUES (1, 12345678, 'Old hand', 3, 1769990000, 1769000000);
            CREATE TABLE scores (id INTEGER PRIMARY KEY AUTOINCREMENT, level INTEGER NOT NULL, score INTEGER NOT NULL,
                t INTEGER NOT NULL);
            INSERT INTO scores (level, score, t) VALUES (2, 4321, 1769999000);
            CREATE TABLE rank_rewards (board TEXT NOT NULL, period TEXT NOT NULL, rank INTEGER NOT NULL,
                t INTEGER NOT NULL, PRIMARY KEY (board, period));
            CREATE TABLE cdkeys_used (hash TEXT PRIMARY KEY, t INTEGER NOT NULL);
            INSERT INTO cdkeys_used VALUES ('abc', 1769000000);
        ]]) == sqlite3.OK)
        db:close()
        require('game.Backend').get()
        return 'ok'
    )lua"),
              "ok");
    // These three values come from the one player row written above, so they show that the
    // migration kept it.
    EXPECT_EQ(call("logic.Player", "getUID")["d"].asInt64(), 12345678);
    EXPECT_EQ(call("logic.Player", "getName")["d"].asString(), "Old hand");
    EXPECT_EQ(call("logic.Player", "getSignData")["d"]["count"].asInt(), 3);
    // Each of the five new tables adds a 1 if it exists and a 0 if it does not, so "11111" means
    // all are there. Around it stand the new schema version, the old score and the old gift code,
    // which must still count as used.
    EXPECT_EQ(eval(R"lua(
        local b = require('game.Backend').get()
        local v = b:queryOne("SELECT value FROM meta WHERE key = 'schema_version'").value
        local tables = {}
        for _, t in ipairs({ 'net_account', 'net_cache', 'net_scores', 'net_claims', 'net_reports' }) do
            tables[#tables + 1] = b:queryOne("SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' AND name = ?", t).n
        end
        local s = b:queryOne('SELECT score FROM scores WHERE level = 2').score
        return v .. ' ' .. table.concat(tables, '') .. ' ' .. s .. ' ' .. tostring(b:codeUsed('abc'))
    )lua"),
              "2 11111 4321 true");
    // Opening it again runs no step twice.
    stop();
    start("");
    EXPECT_EQ(call("logic.Player", "getUID")["d"].asInt64(), 12345678);
}

TEST_F(NetworkTest, NoServerTheGamePlaysOnAndKeepsItsScores) {
    const std::string nobody = "http://127.0.0.1:" + std::to_string(BrokenPeer::closedPort());
    start(nobody);
    // Taken before the call, so the limit of 4 s covers the whole way from recording to giving up.
    // It is tighter than the 5 s that await() allows, and leaves room for several timeouts of 700
    // ms.
    auto t0 = std::chrono::steady_clock::now();
    // Two answers belong to one action: the direct "ok" says that the score was accepted, and the
    // event says later what came of it.
    ASSERT_EQ(call("logic.Level", "recordNewScore", {Value("level1"), Value(1500)})["s"].asString(), "ok");
    EXPECT_EQ(await("EVT_RECORD_SCORE_OK")["s"].asString(), "NO_DATA") << "nothing received before: no data";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));

    call("logic.Player", "setName", {Value("Ann")});
    EXPECT_EQ(await("EVT_PLAYER_SET_NAME_FAILED")["s"].asString(), "network_error");
    call("logic.Player", "signIn");
    // The OK in an event's name does not mean success. This event also reports a failed sign-in,
    // so a listener has to read the s field.
    EXPECT_EQ(await("EVT_PLAYER_SIGNIN_OK")["s"].asString(), "FAILED");
    EXPECT_FALSE(await("EVT_RESPONSE_ST_NOT_OK")["msg"].asString().empty()) << "a sign-in that did not happen is told";
    call("logic.Rank", "getReward", {Value("week")});
    EXPECT_EQ(await("EVT_GET_RANK_REWARD_OK")["s"].asString(), "FAILED");
    EXPECT_FALSE(await("EVT_RESPONSE_ST_NOT_OK")["msg"].asString().empty());
    call("logic.Rank", "getAllRank");
    EXPECT_EQ(await("EVT_GET_ALL_RANK_DATA_OK")["s"].asString(), "NO_DATA");
    call("logic.Share", "wxShare", {Value(dataDir() + "shot.png")});
    EXPECT_EQ(await("EVT_SHARE_WX_OK")["s"].asString(), "OK") << "sharing does not wait for the server";

    // Direct answers do not wait: shipped notices, no advert, an id of 0 until registered.
    EXPECT_EQ(call("logic.Gonggao", "getGonggao")["s"].asString(), "ok");
    EXPECT_EQ(call("logic.PopupAd", "getAdFileName")["s"].asString(), "no");
    EXPECT_EQ(call("logic.Player", "getUID")["d"].asInt(), 0);
    EXPECT_EQ(call("logic.Level", "checkRewards", {Value("week")})["s"].asString(), "ok");
    EXPECT_EQ(call("logic.Online", "report", {Value("crash"), Value("signal 11 at start")})["s"].asString(), "ok");
    // This call leaves a report of the kind script_error, which is looked up after the restart
    // below.
    eval("PCLogLuaError('logic.Rank.getAllRank', 12, 'attempt to index a nil value')");  // the framework's hook

    Json::Value f = figures();
    EXPECT_EQ(f["backend"].asString(), "network");
    EXPECT_EQ(f["player_id"].asInt(), 0);
    EXPECT_EQ(f["scores_queued"].asInt(), 1);
    EXPECT_EQ(f["scores_sent"].asInt(), 0) << "never registered, so never sent";
    EXPECT_EQ(f["last_rank_week"].asInt(), -1);
    // Nothing should be under way when the scripts are shut down.
    ASSERT_TRUE(settle());

    stop();
    // The data folder was not touched in between, so whatever is still queued has been read back
    // from disk.
    start(nobody);
    EXPECT_EQ(figures()["scores_queued"].asInt(), 1) << "the queued score survives a restart";
    // Sorted by id, the rows come in the order they were added: first the crash that was reported,
    // then the script error from the hook.
    EXPECT_EQ(
        eval("local r = {} for _, row in ipairs(require('game.Backend').get():query("
             "'SELECT kind FROM net_reports ORDER BY id')) do r[#r + 1] = row.kind end return table.concat(r, ',')"),
        "crash,script_error")
        << "the reports wait too";
    ASSERT_TRUE(settle());
}

TEST_F(NetworkTest, BrokenPeersNeverHoldAPanel) {
    struct Case {
        BrokenPeer::Mode mode;
        const char* name;
    } cases[] = {
        {BrokenPeer::Mode::Garbage, "garbage"},
        {BrokenPeer::Mode::ServerError, "500"},
        {BrokenPeer::Mode::Unavailable, "empty 503"},
        {BrokenPeer::Mode::Stall, "no answer"},
    };
    // Every mode gets a peer of its own and an empty data folder, so the same expectations hold
    // for all four.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrokenPeer peer(c.mode);
        ASSERT_GT(peer.port(), 0);
        // Against the peer that gives no answer, a request ends only through its timeout, so a
        // short one keeps that case from taking long.
        start(peer.url(), 600);
        call("logic.Level", "recordNewScore", {Value("level2"), Value(800)});
        EXPECT_EQ(await("EVT_RECORD_SCORE_OK", 6.0)["s"].asString(), "NO_DATA");
        call("logic.Player", "setName", {Value("Bea")});
        EXPECT_EQ(await("EVT_PLAYER_SET_NAME_FAILED", 6.0)["s"].asString(), "network_error");
        EXPECT_TRUE(settle(6.0)) << "every request ended";
        // The score is kept because no peer accepted it. The figure also depends on the clean-up
        // below: a score left from the previous mode would make it 2.
        EXPECT_EQ(figures()["scores_queued"].asInt(), 1);
        bool registered = false;
        // rfind with start 0 matches only at the beginning of the line. The space after the path
        // means that no query follows, so registering goes out without the signed parameters.
        for (const auto& r : peer.requests()) registered = registered || r.first.rfind("POST /v1/register ", 0) == 0;
        EXPECT_TRUE(registered) << "the first contact registers the device";
        stop();
        // The folder goes only after stop() has closed the database. The events are cleared as
        // well, because one left over from this mode could answer an await() of the next.
        std::filesystem::remove_all(dataDir());
        std::filesystem::create_directories(dataDir());
        _events.clear();
    }
}

TEST_F(NetworkTest, SignedRequestsAndRetriesKeepTheirScoreId) {
    // This peer answers the registration but not the score, so the player gets an id while the
    // score stays in the queue.
    BrokenPeer peer(BrokenPeer::Mode::RegisterOnly);
    start(peer.url());
    call("logic.Level", "recordNewScore", {Value("level3"), Value(2600)});
    EXPECT_EQ(await("EVT_RECORD_SCORE_OK")["s"].asString(), "NO_DATA") << "a 500 is no answer";
    ASSERT_TRUE(settle());
    EXPECT_EQ(figures()["player_id"].asInt(), BrokenPeer::kPlayerId);
    EXPECT_EQ(call("logic.Player", "getUID")["d"].asInt(), BrokenPeer::kPlayerId);

    // The next start sends the queued score again.
    stop();
    // The same peer serves both starts, so its list of requests holds the first attempt and the
    // repeated one.
    start(peer.url());
    ASSERT_TRUE(settle());
    std::vector<std::pair<std::string, std::string>> scores;
    for (const auto& r : peer.requests())
        if (r.first.rfind("POST /v1/score?", 0) == 0) scores.push_back(r);
    // The code below reads the first two entries, so the test has to end here if there are fewer.
    // There may be more, since the number of attempts is not fixed.
    ASSERT_GE(scores.size(), 2u);
    Json::Value first = parse(scores[0].second), second = parse(scores[1].second);
    EXPECT_EQ(first["level"].asInt(), 3);
    EXPECT_EQ(first["score"].asInt(), 2600);
    EXPECT_GE(first["score_id"].asString().size(), 8u);
    EXPECT_EQ(second["score_id"], first["score_id"]) << "a retry is the same score";

    std::string nonces[2];
    for (int i = 0; i < 2; ++i) {
        auto q = queryOf(scores[static_cast<size_t>(i)].first);
        EXPECT_EQ(q["p"], std::to_string(BrokenPeer::kPlayerId));
        long t = std::strtol(q["t"].c_str(), nullptr, 10);
        // The game clock stands near 1.77e9 in this test. A request signed with it would be far
        // from the real time, and the allowance of 60 s covers only the delay between signing and
        // checking.
        EXPECT_LT(std::labs(t - static_cast<long>(std::time(nullptr))), 60) << "the wall clock, not the game's";
        nonces[i] = q["n"];
        EXPECT_GE(nonces[i].size(), 16u);
        // The body goes in exactly as it was received. Parsing it and writing it out again could
        // change spaces or the order of fields, and the signature would no longer match.
        std::string text =
            "POST\n/v1/score\n" + q["p"] + "\n" + q["t"] + "\n" + q["n"] + "\n" + scores[static_cast<size_t>(i)].second;
        EXPECT_EQ(q["sig"], hmacHex(BrokenPeer::kPlayerSecret, text));
    }
    EXPECT_NE(nonces[0], nonces[1]) << "a fresh nonce for every request";
    EXPECT_EQ(figures()["scores_queued"].asInt(), 1) << "never acknowledged, still queued";

    call("logic.Player", "getSignData");
    ASSERT_TRUE(settle());
    // Subfolders are searched too, and each log is read byte for byte, whitespace included.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dataDir())) {
        if (entry.path().extension() != ".log") continue;
        std::ifstream in(entry.path());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find(BrokenPeer::kPlayerSecret), std::string::npos) << "the secret is never logged";
    }
}

// What the server sends for the advert and the script updates is checked before anything
// is fetched or written: names cannot leave their folders, addresses are http(s) only, and
// a picture or script that does not match its md5 is not kept.
TEST_F(NetworkTest, AdvertAndScriptListsAreCheckedBeforeUse) {
    // These bytes are no picture, yet the last case expects them to be shown: what counts here is
    // that they match the announced md5.
    const std::string picture = "not really a png, but bytes all the same";
    const std::string script = "return { updated = true }\n";
    const std::string sig(64, 'a');
    // Gives the md5 in lower-case hex, the form in which the lists below announce it.
    auto md5 = [](const std::string& text) {
        unsigned char d[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
        std::string out;
        char buf[3];
        for (unsigned int i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, "%02x", d[i]);
            out += buf;
        }
        return out;
    };
    // Each refused advert has exactly one thing wrong and is otherwise like the good one, so a
    // refusal can only come from that one point. In the third case the md5 is well formed but
    // belongs to other bytes.
    struct Case {
        const char* name;
        std::string file, url, md5;
        bool shown;
    } cases[] = {
        {"a file name with a path", "../../evil.png", "https://example.com/", md5(picture), false},
        {"a script address", "promo.png", "javascript:alert(1)", md5(picture), false},
        {"a picture that is not the one announced", "promo.png", "https://example.com/", std::string(32, '0'), false},
        {"a good advert", "promo.png", "https://example.com/go?x=1", md5(picture), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrokenPeer peer(BrokenPeer::Mode::Scripted);
        peer.answer("/", picture);  // whatever address a bad name would lead to has bytes to give
        // The JSON is put together as plain text, so the values in the cases must not hold quotes
        // or backslashes. The file name also becomes part of the picture's address, which carries
        // a bad name into the request path as well.
        peer.answer("/v1/ad", "{\"s\":\"OK\",\"d\":{\"file\":\"" + c.file + "\",\"picture\":\"/v1/ad/" + c.file +
                                  "\",\"md5\":\"" + c.md5 + "\",\"url\":\"" + c.url + "\"}}");
        peer.answer("/v1/ad/", picture);
        // Three names try to leave the scripts folder: by a step up, by an absolute path, and by
        // climbing out of a subfolder. All carry the right md5, so the name alone has to get them
        // refused. The fourth is an ordinary name and must come through.
        peer.answer("/v1/scripts",
                    "{\"s\":\"OK\",\"d\":["
                    "{\"name\":\"../main.lua\",\"size\":1,\"md5\":\"" +
                        md5(script) + "\",\"sig\":\"" + sig +
                        "\"},"
                        "{\"name\":\"/etc/evil.lua\",\"size\":1,\"md5\":\"" +
                        md5(script) + "\",\"sig\":\"" + sig +
                        "\"},"
                        "{\"name\":\"logic/../../x.lua\",\"size\":1,\"md5\":\"" +
                        md5(script) + "\",\"sig\":\"" + sig +
                        "\"},"
                        "{\"name\":\"logic/Extra.lua\",\"size\":1,\"md5\":\"" +
                        md5(script) + "\",\"sig\":\"" + sig + "\"}]}");
        peer.answer("/v1/scripts/", script);
        start(peer.url());
        ASSERT_TRUE(settle());
        ASSERT_TRUE(settle());  // the downloads the answers started
        Json::Value file = call("logic.PopupAd", "getAdFileName");
        Json::Value url = call("logic.PopupAd", "getOpenUrl");
        if (c.shown) {
            ASSERT_EQ(file["s"].asString(), "ok");
            EXPECT_EQ(file["d"].asString(), dataDir() + "ads/promo.png");
            EXPECT_EQ(url["d"].asString(), c.url);
        } else {
            EXPECT_EQ(file["s"].asString(), "no");
            EXPECT_EQ(url["s"].asString(), "no");
        }
        // Two steps up from the ads folder lead out of the data folder, so the check looks in
        // dir().
        EXPECT_FALSE(std::filesystem::exists(dir() + "evil.png"));
        std::vector<std::string> gets;
        // Keeps only the address: "GET /v1/ad HTTP/1.1" has its second space at position 10, and
        // the 6 characters from position 4 are "/v1/ad".
        for (const auto& r : peer.requests())
            if (r.first.rfind("GET ", 0) == 0) gets.push_back(r.first.substr(4, r.first.find(' ', 4) - 4));
        // A bad name has to be dropped before the download, not just before saving, so no address
        // with ".." may have been asked for.
        for (const std::string& g : gets) EXPECT_EQ(g.find(".."), std::string::npos) << g;
        EXPECT_EQ(std::count(gets.begin(), gets.end(), "/v1/scripts/logic/Extra.lua"), 1) << "the one good script";
        std::ifstream got(dataDir() + "scripts/logic/Extra.lua");
        std::string text((std::istreambuf_iterator<char>(got)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, script);
        EXPECT_TRUE(std::filesystem::exists(dataDir() + "scripts/logic/Extra.lua.sig"));
        // Counted from the scripts folder, "../main.lua" and "logic/../../x.lua" would both land
        // directly in the data folder.
        EXPECT_FALSE(std::filesystem::exists(dataDir() + "main.lua"));
        EXPECT_FALSE(std::filesystem::exists(dataDir() + "x.lua"));
        stop();
        // An Extra.lua or advert kept from this case could change what the next one fetches, and
        // each case expects exactly one download of the script.
        std::filesystem::remove_all(dataDir());
        std::filesystem::create_directories(dataDir());
    }
}

}  // namespace
