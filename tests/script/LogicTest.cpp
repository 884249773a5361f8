// The logic modules, started as the game starts them and called through
// LuaBridge::callFunc; slow answers are collected from the event dispatcher while the
// Director runs frame by frame on a simulated clock.
#include "ScriptTestSupport.h"

#include <json/json.h>

#include <ctime>
#include <map>

#include "engine/base/Value.h"
#include "engine/platform/Application.h"
#include "engine/core/Event.h"

using engine::Value;
using scripttest::ScriptTest;

namespace {

// Only the events named here are stored. Waiting for another one would use up all the frames and
// fail, so a new test may have to extend this list.
const char* kEvents[] = {
    "EVT_GET_ALL_RANK_DATA_OK",   "EVT_RECORD_SCORE_OK",      "EVT_GET_RANK_REWARD_OK",
    "EVT_PLAYER_SIGNIN_OK",       "EVT_RECEIVECDKEY_GIFT_OK", "EVT_PLAYER_SET_NAME_OK",
    "EVT_PLAYER_SET_NAME_FAILED", "EVT_SHARE_WX_OK",          "EVT_RESPONSE_ST_NOT_OK",
};

// Text that is not JSON gives a null value. Members of a null value are null again and read as ""
// or 0, so a bad answer shows up as a failed comparison. It also means that a missing number
// equals 0, so check "s" before relying on a zero.
Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errs;
    if (!r->parse(text.data(), text.data() + text.size(), &v, &errs)) return Json::Value();
    return v;
}

// Seconds of a local date and time.
double localTime(int year, int month, int day, int hour, int minute = 0) {
    // std::tm counts years from 1900 and months from 0, so 4 March 2026 becomes year 126 and month
    // 2. With tm_isdst at -1, mktime finds out by itself whether summer time applies on that date.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm));
}

// An event as it was heard, with the fixture's frame number at that moment, which await() compares
// with the frame of the latest call.
struct Received {
    std::string name;
    std::string text;
    long frame;
};

class LogicTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // Wednesday 4 March 2026, 10:00 local time.
        _clock.setTime(localTime(2026, 3, 4, 10));
        // The simulated clock is in place before the scripts start, so whatever they read or store
        // at startup already has the simulated date.
        engine::Clock::set(&_clock);
        engine::FileUtils::getInstance()->setSearchPaths({std::string(PLONKO_TEST_DATA) + "/script/", "src"});
        start();
    }
    // Used for the first start and for each later one in a test, so it has to work when listeners
    // from an earlier start are still there.
    void start() {
        ASSERT_TRUE(scriptstartup::startScriptEngine()) << engine::ScriptEngine::getInstance()->getLastError();
        auto* d = engine::Director::getInstance()->getEventDispatcher();
        for (const char* name : kEvents) {
            // restart() leaves the dispatcher as it is. Without this removal a second start would
            // add a second listener, and each event would be stored twice.
            d->removeCustomEventListeners(name);
            d->addCustomEventListener(name, [this](engine::EventCustom* e) {
                _events.push_back({e->getEventName(), e->getDataString(), _frame});
            });
        }
    }
    // The scripts must close the database themselves, while their Lua state still exists. Clock,
    // frame count and unread events carry over, but nothing held in Lua does, so a value that is
    // still there afterwards came from storage.
    void restart() {
        ASSERT_EQ(engine::ScriptEngine::getInstance()->executeString("require('game.Backend').close()"), 0);
        scriptstartup::shutdownScriptEngine();
        start();
    }
    // Frame number and clock move before the frame runs. Code inside the frame therefore sees the
    // new time, and an event from the first frame after a call already has a higher number than
    // the call.
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            ++_frame;
            _clock.advance(1.0 / 60.0);
            engine::Director::getInstance()->mainLoopIteration(1.0f / 60.0f);
        }
    }
    // Moves the clock only: no frame runs, so nothing due in between happens until the next
    // step(). A day is 24 hours, so a change to or from summer time shifts the local hour.
    void advanceDays(int days) { _clock.advance(days * 86400.0); }
    // Notes the current frame first, so that await() can tell a later answer from one sent during
    // the call. Each call overwrites that number. The returned JSON is the immediate answer, with
    // a status in "s" and data in "d"; slow results come as events.
    Json::Value call(const std::string& module, const std::string& func, const std::vector<Value>& args = {}) {
        _callFrame = _frame;
        return parse(LuaBridge::getInstance()->callFunc(module, func, args));
    }
    // The next event of that name, waiting up to two seconds of frames. It must come on a
    // later frame than the call that caused it.
    Json::Value await(const std::string& name) {
        // 120 frames of 1/60 second make the two seconds. The list is searched before a frame is
        // run, so an event that has already been heard is taken without moving the clock.
        for (int i = 0; i < 120; ++i) {
            for (size_t k = 0; k < _events.size(); ++k) {
                if (_events[k].name == name) {
                    // Copied before the erase, which destroys the entry. Only the oldest match is
                    // removed, and other events stay for a later await() or none().
                    Received r = _events[k];
                    _events.erase(_events.begin() + static_cast<long>(k));
                    EXPECT_GT(r.frame, _callFrame) << name << " arrived in the frame of its call";
                    return parse(r.text);
                }
            }
            step();
        }
        // Marks the test as failed but lets it go on with a null value, so further failures may
        // follow from this one.
        ADD_FAILURE() << "no " << name;
        return Json::Value();
    }
    // Runs the frames first, one second by default, and then looks through the whole list. An
    // event heard earlier and not yet taken also counts, and nothing is removed.
    bool none(const std::string& name, int frames = 60) {
        step(frames);
        for (const Received& r : _events)
            if (r.name == name) return false;
        return true;
    }

    engine::SimulatedClock _clock;
    std::vector<Received> _events;
    long _frame = 0;
    long _callFrame = 0;
};

TEST_F(LogicTest, PlayerIdIsStableAcrossRestarts) {
    Json::Value a = call("logic.Player", "getUID");
    ASSERT_EQ(a["s"].asString(), "ok");
    ASSERT_TRUE(a["d"].isIntegral());
    EXPECT_GE(a["d"].asInt64(), 10000000);
    EXPECT_EQ(call("logic.Player", "getUID")["d"], a["d"]);
    restart();
    // The restarted scripts have a new Lua state, so an equal id must have been read back from
    // storage.
    EXPECT_EQ(call("logic.Player", "getUID")["d"], a["d"]);
    std::string name = call("logic.Player", "getName")["d"].asString();
    EXPECT_EQ(name.rfind("玩家", 0), 0u) << name;
}

// A new player's name is made in the language the game shows.
TEST_F(LogicTest, ANewPlayersNameIsInTheGamesLanguage) {
    struct EnglishApp : engine::Application {
        bool applicationDidFinishLaunching() override { return true; }
    } app;
    // Set before start(), so that the language is already in force whenever the new run makes the
    // name.
    app.setCurrentLanguageCode("en");
    // A first start: the scripts again, on a player database that does not exist yet.
    ASSERT_EQ(engine::ScriptEngine::getInstance()->executeString("require('game.Backend').close()"), 0);
    scriptstartup::shutdownScriptEngine();
    // Deleted between shutdown and start(): the old run has let go of the file by then, and the
    // new one finds no player. The player that SetUp created is gone with it.
    std::filesystem::remove(dataDir() + "plonko_player.db");
    start();
    const std::string name = call("logic.Player", "getName")["d"].asString();
    EXPECT_EQ(name.rfind("Player", 0), 0u) << name;
    EXPECT_EQ(name.size(), 10u) << name;  // "Player" and four digits
}

TEST_F(LogicTest, NicknameSetReadBackAndRefused) {
    call("logic.Player", "setName", {Value("小明")});
    EXPECT_TRUE(_events.empty()) << "the answer comes later, as from a server";
    Json::Value ok = await("EVT_PLAYER_SET_NAME_OK");
    EXPECT_EQ(ok["s"].asString(), "OK");
    EXPECT_EQ(call("logic.Player", "getName")["d"].asString(), "小明");

    // This character takes three bytes in UTF-8, so the name is 48 bytes long and still accepted
    // below. A seventeenth character is refused, and so are seventeen Latin letters: the limit
    // counts characters, not bytes.
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += "方";
    // The name is a std::string so that it can hold a zero byte. That case passes the length 5, as
    // the literal alone would end after "nul".
    struct Case {
        std::string name;
        const char* answer;
    } cases[] = {
        {"", "nickname_empty"},
        {"    ", "nickname_empty"},
        {sixteen + "块", "nickname_too_long"},
        {"abcdefghijklmnopq", "nickname_too_long"},
        {"a\nb", "nickname_invalid"},
        {"tab\there", "nickname_invalid"},
        {std::string("nul\0x", 5), "nickname_invalid"},
        {"del\x7f", "nickname_invalid"},
        {"bad\xff", "nickname_invalid"},
        {"\xC0\xAF", "nickname_invalid"},      // overlong '/'
        {"\xE4\xB8", "nickname_invalid"},      // cut in the middle of a character
        {"\xC2\x85next", "nickname_invalid"},  // C1 control
    };
    // Each answer is awaited before the next call, which keeps answers and cases in step.
    for (const Case& c : cases) {
        call("logic.Player", "setName", {Value(c.name)});
        Json::Value ans = await("EVT_PLAYER_SET_NAME_FAILED");
        EXPECT_EQ(ans["s"].asString(), c.answer) << c.name;
    }
    EXPECT_TRUE(none("EVT_PLAYER_SET_NAME_OK")) << "a refused name never comes on the success event";
    EXPECT_EQ(call("logic.Player", "getName")["d"].asString(), "小明") << "refused names change nothing";

    // With its blanks this name has 19 characters, and it passes because 16 remain: trimming comes
    // before the length check.
    call("logic.Player", "setName", {Value("  " + sixteen + " ")});
    EXPECT_EQ(await("EVT_PLAYER_SET_NAME_OK")["s"].asString(), "OK");
    EXPECT_EQ(call("logic.Player", "getName")["d"].asString(), sixteen) << "outer blanks are trimmed";
    restart();
    EXPECT_EQ(call("logic.Player", "getName")["d"].asString(), sixteen);
}

TEST_F(LogicTest, SignInOncePerDay) {
    Json::Value data = call("logic.Player", "getSignData");
    ASSERT_EQ(data["s"].asString(), "ok");
    // A player who has never signed in has a count of 0 and a last time of 0.
    EXPECT_EQ(data["d"]["count"].asInt(), 0);
    EXPECT_EQ(data["d"]["last_time"].asInt64(), 0);

    call("logic.Player", "signIn");
    Json::Value first = await("EVT_PLAYER_SIGNIN_OK");
    ASSERT_EQ(first["s"].asString(), "OK");
    ASSERT_EQ(first["d"]["rewards"].size(), 1u);
    EXPECT_EQ(first["d"]["rewards"][0]["tag"].asString(), "xingyunbi");
    EXPECT_EQ(first["d"]["rewards"][0]["num"].asInt(), 5);
    data = call("logic.Player", "getSignData");
    EXPECT_EQ(data["d"]["count"].asInt(), 1);
    // Frames run while the answer is awaited, so the clock has moved on a little since the sign-in
    // was stored.
    EXPECT_NEAR(data["d"]["last_time"].asDouble(), _clock.time(), 2.0);

    call("logic.Player", "signIn");  // again the same day
    // A refused sign-in arrives on the same event as a successful one. Listeners have to read "s",
    // since the event's name does not tell them apart.
    EXPECT_EQ(await("EVT_PLAYER_SIGNIN_OK")["s"].asString(), "ALREADY_SIGNED");
    EXPECT_EQ(call("logic.Player", "getSignData")["d"]["count"].asInt(), 1);

    // Late the same evening is still the same day; just past midnight is the next.
    _clock.setTime(localTime(2026, 3, 4, 23, 59));
    // Nearly fourteen hours after the first sign-in this is still refused, yet two minutes later
    // it is accepted. The local date decides, not the time that has passed.
    call("logic.Player", "signIn");
    EXPECT_EQ(await("EVT_PLAYER_SIGNIN_OK")["s"].asString(), "ALREADY_SIGNED");
    _clock.setTime(localTime(2026, 3, 5, 0, 1));
    call("logic.Player", "signIn");
    Json::Value second = await("EVT_PLAYER_SIGNIN_OK");
    EXPECT_EQ(second["s"].asString(), "OK");
    EXPECT_EQ(second["d"]["rewards"][0]["num"].asInt(), 8);
    restart();
    EXPECT_EQ(call("logic.Player", "getSignData")["d"]["count"].asInt(), 2) << "kept in the database";

    // Days 3..7, then a finished cycle starts again on the next day.
    for (int day = 3; day <= 7; ++day) {
        // The clock stands at 00:01 on 5 March with two sign-ins done. Each pass adds one day, so
        // the third falls on 6 March and the seventh on 10 March.
        advanceDays(1);
        call("logic.Player", "signIn");
        Json::Value ans = await("EVT_PLAYER_SIGNIN_OK");
        EXPECT_EQ(ans["d"]["count"].asInt(), day);
    }
    // On the day the cycle is completed the count still reads 7. It falls back to 0 when the next
    // day begins, even before a new sign-in.
    EXPECT_EQ(call("logic.Player", "getSignData")["d"]["count"].asInt(), 7);
    advanceDays(1);
    EXPECT_EQ(call("logic.Player", "getSignData")["d"]["count"].asInt(), 0);
    call("logic.Player", "signIn");
    EXPECT_EQ(await("EVT_PLAYER_SIGNIN_OK")["d"]["count"].asInt(), 1);
}

TEST_F(LogicTest, ScoresToRanks) {
    std::string me = call("logic.Player", "getName")["d"].asString();
    // The direct answer only says that the score was taken. Boards and ranks come with the event.
    Json::Value a = call("logic.Level", "recordNewScore", {Value("level1"), Value(1000)});
    EXPECT_EQ(a["s"].asString(), "ok");
    Json::Value ev = await("EVT_RECORD_SCORE_OK");
    ASSERT_EQ(ev["s"].asString(), "OK");
    // Both references point into ev, so ev must stay alive and unchanged while they are used.
    const Json::Value& d = ev["d"];
    const Json::Value& board = d["rank_info"]["level_rank"]["level1"];
    ASSERT_TRUE(board.isArray());
    for (Json::ArrayIndex i = 1; i < board.size(); ++i)
        EXPECT_GE(board[i - 1]["score"].asInt(), board[i]["score"].asInt()) << "sorted best first";
    int myRank = d["myrank"]["level1"]["rank"].asInt();
    // Ranks count from 1 and the array from 0, hence the minus one below. A player who is not on a
    // board has rank -1, and the ASSERT keeps that from being used as an index.
    ASSERT_GE(myRank, 1);
    EXPECT_EQ(board[myRank - 1]["name"].asString(), me);
    EXPECT_EQ(board[myRank - 1]["score"].asInt(), 1000);
    EXPECT_EQ(board[myRank - 1]["id"].asInt64(), call("logic.Player", "getUID")["d"].asInt64());
    EXPECT_EQ(d["myrank"]["level1"]["score"].asInt(), 1000);
    EXPECT_EQ(d["myrank"]["level2"]["rank"].asInt(), -1) << "no game on level 2 yet";
    EXPECT_TRUE(d["rank_info"]["level_rank"]["level2"].isArray());
    int weekRank = d["myrank"]["week"]["rank"].asInt();
    ASSERT_GE(weekRank, 1);
    // Weekly entries carry the player's id as text in "_id", while the level boards carry it as a
    // number in "id".
    EXPECT_EQ(d["rank_info"]["week_rank"][weekRank - 1]["_id"].asString(),
              std::to_string(call("logic.Player", "getUID")["d"].asInt64()));
    EXPECT_EQ(d["rank_refresh_t"]["week"]["week_day"].asInt(), 1);
    EXPECT_TRUE(d["rank_refresh_t"]["daily"].isMember("hour"));

    // A better game moves the player up on both boards; a worse one changes nothing.
    call("logic.Level", "recordNewScore", {Value("level1"), Value(999999)});
    Json::Value better = await("EVT_RECORD_SCORE_OK");
    EXPECT_EQ(better["d"]["myrank"]["level1"]["rank"].asInt(), 1);
    EXPECT_EQ(better["d"]["myrank"]["week"]["rank"].asInt(), 1);
    call("logic.Level", "recordNewScore", {Value("level1"), Value(10)});
    // The score of 10 is answered with the day's best, 999999, not with the game just played.
    EXPECT_EQ(await("EVT_RECORD_SCORE_OK")["d"]["myrank"]["level1"]["score"].asInt(), 999999);

    // The level board is a day's board: tomorrow it starts empty of the player.
    advanceDays(1);
    // This request is answered on the event of a recorded score, so a listener can't tell from the
    // name whether a game was played.
    call("logic.Rank", "getLevelRank", {Value("level1")});
    Json::Value tomorrow = await("EVT_RECORD_SCORE_OK");
    EXPECT_EQ(tomorrow["d"]["myrank"]["level1"]["rank"].asInt(), -1);
    // 4 March is a Wednesday, so a day later the level board has changed but the week has not.
    EXPECT_EQ(tomorrow["d"]["myrank"]["week"]["rank"].asInt(), 1) << "same week";
    call("logic.Rank", "getAllRank");
    EXPECT_EQ(await("EVT_GET_ALL_RANK_DATA_OK")["s"].asString(), "OK");

    // Each pair breaks one rule: a level that does not exist, a board that is not a level, a
    // negative score, a score given as text, or a level given as a number. The refusal is in the
    // direct answer and no event follows.
    struct Bad {
        Value level;
        Value score;
    } bad[] = {
        {Value("level9"), Value(5)},  {Value("level0"), Value(5)},      {Value("week"), Value(5)},
        {Value("level1"), Value(-1)}, {Value("level1"), Value("lots")}, {Value(1), Value(5)},
    };
    for (const Bad& b : bad)
        EXPECT_EQ(call("logic.Level", "recordNewScore", {b.level, b.score})["s"].asString(), "error")
            << b.level.asString() << " " << b.score.asString();
    EXPECT_TRUE(none("EVT_RECORD_SCORE_OK"));
}

TEST_F(LogicTest, RankRewardsOncePerPeriod) {
    call("logic.Level", "recordNewScore", {Value("level2"), Value(1000)});
    await("EVT_RECORD_SCORE_OK");
    // Asking is immediate and pays nothing. The reward shows up here once the period is over, and
    // getReward pays it.
    Json::Value now = call("logic.Level", "checkRewards", {Value("level2")});
    ASSERT_EQ(now["s"].asString(), "ok");
    EXPECT_TRUE(now["d"]["items"].isNull()) << "today's board has not finished yet";

    advanceDays(1);
    Json::Value next = call("logic.Level", "checkRewards", {Value("level2")});
    ASSERT_EQ(next["s"].asString(), "ok");
    ASSERT_TRUE(next["d"]["items"].isObject()) << next.toStyledString();
    int rank = next["d"]["ranking"].asInt();
    EXPECT_GE(rank, 1);
    // Kept to compare with the payment: the amount announced here has to be the amount getReward
    // hands out.
    int coins = next["d"]["items"]["xingyunbi"].asInt();
    EXPECT_GT(coins, 0);
    EXPECT_TRUE(call("logic.Level", "checkRewards", {Value("level1")})["d"]["items"].isNull()) << "no game there";

    call("logic.Rank", "getReward", {Value("level2")});
    Json::Value got = await("EVT_GET_RANK_REWARD_OK");
    ASSERT_EQ(got["s"].asString(), "OK");
    EXPECT_EQ(got["d"]["rewards"]["items"]["xingyunbi"].asInt(), coins);
    // Once paid, the reward is no longer announced for this period.
    EXPECT_TRUE(call("logic.Level", "checkRewards", {Value("level2")})["d"]["items"].isNull());

    call("logic.Rank", "getReward", {Value("level2")});  // a second time in the same period
    // A second claim produces two events, a general refusal with a message and the usual reward
    // event with NO_REWARD. Both are awaited, so neither is left in the list for a later check.
    EXPECT_FALSE(await("EVT_RESPONSE_ST_NOT_OK")["msg"].asString().empty());
    EXPECT_EQ(await("EVT_GET_RANK_REWARD_OK")["s"].asString(), "NO_REWARD");
    restart();
    EXPECT_TRUE(call("logic.Level", "checkRewards", {Value("level2")})["d"]["items"].isNull())
        << "kept after a restart";

    // The weekly board pays after the week is over (Monday 00:00 local time).
    EXPECT_TRUE(call("logic.Level", "checkRewards", {Value("week")})["d"]["items"].isNull());
    // 9 March is the Monday after the game, and the clock stands five seconds into the new week.
    // No further game was recorded, so the score from 4 March is what earns this reward.
    _clock.setTime(localTime(2026, 3, 9, 0, 0) + 5);
    Json::Value week = call("logic.Level", "checkRewards", {Value("week")});
    ASSERT_TRUE(week["d"]["items"].isObject()) << week.toStyledString();
    EXPECT_EQ(call("logic.Level", "checkRewards", {Value("nonsense")})["s"].asString(), "error");
}

// Zero is a valid score, unlike -1, and is recorded like others. It gives the player no place,
// though: the next day the ranking is -1 and there is nothing to claim.
TEST_F(LogicTest, AScoreOfZeroEarnsNoRankReward) {
    call("logic.Level", "recordNewScore", {Value("level3"), Value(0)});
    Json::Value data = await("EVT_RECORD_SCORE_OK");
    ASSERT_EQ(data["s"].asString(), "OK");
    advanceDays(1);
    Json::Value check = call("logic.Level", "checkRewards", {Value("level3")});
    ASSERT_EQ(check["s"].asString(), "ok");
    EXPECT_TRUE(check["d"]["items"].isNull()) << check.toStyledString();
    EXPECT_EQ(check["d"]["ranking"].asInt(), -1);
    call("logic.Rank", "getReward", {Value("level3")});
    EXPECT_EQ(await("EVT_GET_RANK_REWARD_OK")["s"].asString(), "NO_REWARD");
}

TEST_F(LogicTest, OnlineFiguresAndReportsOfTheLocalBackend) {
    call("logic.Level", "recordNewScore", {Value("level1"), Value(500)});
    Json::Value data = await("EVT_RECORD_SCORE_OK");
    Json::Value f = call("logic.Online", "getFigures");
    ASSERT_EQ(f["s"].asString(), "ok");
    EXPECT_EQ(f["d"]["backend"].asString(), "local");
    EXPECT_EQ(f["d"]["player_id"], call("logic.Player", "getUID")["d"]);
    EXPECT_EQ(f["d"]["scores_queued"].asInt(), 0);
    // The figures repeat the weekly rank from the latest score answer, so the two have to agree.
    EXPECT_EQ(f["d"]["last_rank_week"].asInt(), data["d"]["myrank"]["week"]["rank"].asInt());
    // The first argument is the kind of report and is checked: "crash" is taken, an unknown kind
    // is refused.
    EXPECT_EQ(call("logic.Online", "report", {Value("crash"), Value("signal 11")})["s"].asString(), "ok");
    EXPECT_EQ(call("logic.Online", "report", {Value("nonsense"), Value("x")})["s"].asString(), "error");
}

// The order of the cases matters. The first uses up the code, although it is written with blanks
// and small letters, and the second is refused for that reason alone.
TEST_F(LogicTest, GiftCodes) {
    struct Case {
        const char* code;
        const char* event;  // expected event
    } cases[] = {
        {"  test-code-1 ", "EVT_RECEIVECDKEY_GIFT_OK"},  // trimmed, case folded
        {"TEST-CODE-1", "EVT_RESPONSE_ST_NOT_OK"},       // once per player
        {"NOT-A-CODE", "EVT_RESPONSE_ST_NOT_OK"},
        {"OLD-CODE", "EVT_RESPONSE_ST_NOT_OK"},  // past its end time
        {"", "EVT_RESPONSE_ST_NOT_OK"},
    };
    for (const Case& c : cases) {
        call("logic.Player", "receiveCDKeyGift", {Value(c.code)});
        // Success and refusal come on different events here, so the case also says which one to
        // wait for.
        Json::Value ev = await(c.event);
        if (std::string(c.event) == "EVT_RECEIVECDKEY_GIFT_OK") {
            ASSERT_EQ(ev["s"].asString(), "OK");
            // This answer keeps its items under "cdkey", not under "d" as the sign-in and rank
            // answers do.
            const Json::Value& items = ev["cdkey"]["items"];
            ASSERT_EQ(items.size(), 2u);
            EXPECT_EQ(items[0]["tag"].asString(), "xingyunbi");
            EXPECT_EQ(items[0]["num"].asInt(), 7);
            EXPECT_EQ(items[1]["num"].asInt(), 2) << "a text amount is answered as a number";
        } else {
            EXPECT_FALSE(ev["msg"].asString().empty()) << c.code;
        }
    }
    // The single success was taken off the list by its await(), so one found here would mean that
    // a code had paid twice.
    EXPECT_TRUE(none("EVT_RECEIVECDKEY_GIFT_OK"));
    Json::Value show = call("game.Static", "showCdkey");
    EXPECT_TRUE(show["d"].isBool() && show["d"].asBool());
}

TEST_F(LogicTest, NoticesActivitiesAdsAndShare) {
    Json::Value notices = call("logic.Gonggao", "getGonggao");
    ASSERT_EQ(notices["s"].asString(), "ok");
    ASSERT_TRUE(notices["d"].isObject());
    ASSERT_GE(notices["d"].size(), 1u);
    // Notices come as an object with text keys, not as an array, so the walk goes over the member
    // names. The size check above keeps the loop from passing without looking at anything.
    for (const std::string& key : notices["d"].getMemberNames()) {
        const Json::Value& n = notices["d"][key];
        EXPECT_TRUE(n["_id"].isIntegral());
        EXPECT_FALSE(n["title"].asString().empty());
        EXPECT_FALSE(n["content"].asString().empty());
    }
    Json::Value acts = call("logic.OnlineConfig", "getOnlineActivities");
    EXPECT_EQ(acts["s"].asString(), "ok");
    EXPECT_TRUE(acts["d"].isObject());
    // "no" is a status of its own: there is no advertisement to show, which is different from
    // "error".
    for (const char* f : {"getAdFileName", "getOpenUrl"}) EXPECT_EQ(call("logic.PopupAd", f)["s"].asString(), "no");
    Json::Value pic = call("logic.Share", "getSharePicName");
    ASSERT_EQ(pic["s"].asString(), "ok");
    EXPECT_NE(pic["d"].asString().find(".png"), std::string::npos);
    EXPECT_EQ(pic["d"].asString().find('/'), std::string::npos) << "a file name, not a path";
    // The caller puts the folder in front of the bare name. The test itself writes no picture to
    // that path.
    EXPECT_EQ(call("logic.Share", "wxShare", {Value(dataDir() + pic["d"].asString())})["s"].asString(), "ok");
    EXPECT_EQ(await("EVT_SHARE_WX_OK")["s"].asString(), "OK") << "the local backend confirms the share too";
}

TEST_F(LogicTest, ASecondLaunchStartsAfresh) {
    // As when a host runs the game again in the same process: the director is reset
    // (timers and listeners gone) and the application starts the scripts once more.
    call("logic.Player", "setName", {Value("Ann")});
    await("EVT_PLAYER_SET_NAME_OK");
    // Neither close() nor the engine shutdown is called here, unlike in restart(): start() has to
    // cope with a script engine that is still running.
    engine::Director::getInstance()->reset();
    // Events from the first run are dropped, so that the answer awaited below can only come from
    // the second.
    _events.clear();
    start();
    EXPECT_EQ(call("logic.Player", "getName")["d"].asString(), "Ann");
    call("logic.Rank", "getAllRank");
    EXPECT_EQ(await("EVT_GET_ALL_RANK_DATA_OK")["s"].asString(), "OK") << "the new run has its frame clock again";
}

TEST_F(LogicTest, AnUnreadableDatabaseIsKeptAsideAndReplaced) {
    int64_t before = call("logic.Player", "getUID")["d"].asInt64();
    ASSERT_EQ(engine::ScriptEngine::getInstance()->executeString("require('game.Backend').close()"), 0);
    scriptstartup::shutdownScriptEngine();
    // These are SQLite's companion files for write-ahead logging. They are removed so that the
    // damaged main file is all the new run finds; remove() simply returns false if one does not
    // exist.
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(dataDir() + "plonko_player.db" + suffix);
    // SQLite recognises a database by the fixed text at its start, which a block of x's lacks.
    scripttest::writeFile(dataDir() + "plonko_player.db", std::string(4096, 'x'));
    start();
    Json::Value uid = call("logic.Player", "getUID");
    ASSERT_EQ(uid["s"].asString(), "ok");
    EXPECT_NE(uid["d"].asInt64(), before) << "a new identity in a new database";
    int kept = 0;
    // The ending after "broken-" is left open, so the files are counted by the start of their
    // names.
    for (const auto& entry : std::filesystem::directory_iterator(dataDir()))
        if (entry.path().filename().string().rfind("plonko_player.db.broken-", 0) == 0) ++kept;
    EXPECT_EQ(kept, 1) << "the unreadable file is kept for a look, not deleted";
}

TEST_F(LogicTest, UnknownCallsAreRefused) {
    captureLogs();
    // Being present in Lua is not enough to be callable through the bridge. A standard library
    // function, an inner module of the game and an unknown name all get the same "error" answer.
    struct Case {
        const char* module;
        const char* func;
    } cases[] = {
        {"os", "exit"},
        {"game.backend.Local", "open"},
        {"logic.Player", "nope"},
        {"logic.Player", "checkName"},  // a helper of the module, not one of its calls
    };
    for (const Case& c : cases) {
        Json::Value r = call(c.module, c.func);
        EXPECT_EQ(r["s"].asString(), "error") << c.module << "." << c.func;
    }
}

}  // namespace
