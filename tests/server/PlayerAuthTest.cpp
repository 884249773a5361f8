// Registration, signed calls and nicknames.
#include "ServerFixture.h"

namespace plonko::test {
namespace {

using PlayerAuth = ServerTest;

// The exact ids 10000001 and 10000002 hold only because these are the first registrations this
// test makes on its server; registering another device earlier would shift them.
TEST_F(PlayerAuth, RegisteringADeviceAgainGivesTheSamePlayerAndSecret) {
    PlayerCredentials first = client_.registerPlayer("device-aaaaaaaaaaaa");
    PlayerCredentials again = client_.registerPlayer("device-aaaaaaaaaaaa");
    PlayerCredentials other = client_.registerPlayer("device-bbbbbbbbbbbb");
    EXPECT_EQ(first.id, 10000001);
    // The literal is split because a hex escape takes in every hex digit that follows: joined,
    // \xB6 would swallow the 0001.
    EXPECT_EQ(first.name,
              "\xE7\x8E\xA9\xE5\xAE\xB6"
              "0001");
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.secret, first.secret);
    EXPECT_EQ(first.secret.size(), 64u);
    EXPECT_EQ(other.id, 10000002);
    EXPECT_NE(other.secret, first.secret);

    // The same device registering from many clients at once still makes one player.
    std::vector<std::thread> racers;
    // Sized before the threads start, so each one writes its own element and no lock is needed.
    // The values are read only after every thread has been joined.
    std::vector<long long> ids(8);
    for (int i = 0; i < 8; ++i) {
        // The loop index is captured by value, since the loop changes it while the threads run;
        // everything else is shared by reference.
        racers.emplace_back([&, i] {
            ServerClient c(server_.url());
            ids[static_cast<size_t>(i)] = c.registerPlayer("device-racing-0000").id;
        });
    }
    for (auto& t : racers) t.join();
    for (long long id : ids) EXPECT_EQ(id, ids[0]);
    // A ninth registration, made after the race, must return credentials that can sign a call and
    // lead to the same player.
    Json::Value me = client_.callJson(client_.registerPlayer("device-racing-0000"), "/v1/player");
    EXPECT_EQ(me["d"]["player_id"].asInt64(), ids[0]);

    HttpResult bad = client_.post("/v1/register", R"({"device":"short"})");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(parseJson(bad.body)["code"].asString(), "bad_request");
}

// Every refused call tries to rename the player, so one read of the name at the end shows whether
// any of them took effect.
TEST_F(PlayerAuth, RefusedCallsAnswer401AndChangeNothing) {
    PlayerCredentials player = client_.registerPlayer("device-auth-000001");
    const std::string rename = R"({"name":"Changed"})";
    // The secret is a real one, so the unregistered id is what makes this case fail. It gets the
    // same code as a bad signature.
    PlayerCredentials unknown{player.id + 500, player.secret, ""};
    const std::string usedNonce = "nonce-used-0000000001";
    ASSERT_EQ(client_.callJson(player, "/v1/player")["s"].asString(), "OK");
    // This call must succeed, since it uses up the nonce for the replay case. It goes to another
    // path than the replay does, so a nonce counts as seen across paths.
    ASSERT_EQ(
        parseJson(client_.call(player, "/v1/ranks", "{}", ServerClient::CallOptions::withNonce(usedNonce)).body)["s"]
            .asString(),
        "OK");

    using Opt = ServerClient::CallOptions;
    struct Case {
        const char* what;
        PlayerCredentials who;
        ServerClient::CallOptions options;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"bad signature", player, Opt::badlySigned(), "unauthorized"},
        {"unknown player", unknown, Opt(), "unauthorized"},
        {"timestamp 301 s behind", player, Opt::shifted(-301), "stale"},
        {"timestamp 301 s ahead", player, Opt::shifted(301), "stale"},
        {"nonce seen before", player, Opt::withNonce(usedNonce), "replayed"},
        {"nonce too short", player, Opt::withNonce("short"), "unauthorized"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpResult r = client_.call(c.who, "/v1/player/name", rename, c.options);
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(parseJson(r.body)["code"].asString(), c.code);
    }
    HttpResult unsignedCall = client_.post("/v1/player/name", rename);
    EXPECT_EQ(unsignedCall.status, 401);
    // A body changed after signing is a bad signature too.
    ServerClient::CallOptions tampered;
    // The call signs the rename body but sends this one, so the signature no longer fits what
    // arrives.
    tampered.wireBody = R"({"name":"Tampered"})";
    EXPECT_EQ(client_.call(player, "/v1/player/name", rename, tampered).status, 401);

    EXPECT_EQ(client_.callJson(player, "/v1/player")["d"]["name"].asString(), player.name);

    // A nonce is remembered only once the signature is good: the owner can still use it.
    auto badFirst = ServerClient::CallOptions::withNonce("nonce-fresh-00000000001", true);
    EXPECT_EQ(client_.call(player, "/v1/player", "{}", badFirst).status, 401);
    auto goodAfter = ServerClient::CallOptions::withNonce("nonce-fresh-00000000001");
    EXPECT_EQ(client_.call(player, "/v1/player", "{}", goodAfter).status, 200);
    // Within the window both ways.
    EXPECT_EQ(client_.call(player, "/v1/player", "{}", ServerClient::CallOptions::shifted(-290)).status, 200);
    // 290 seconds pass in both directions and 301 are refused above, so the limit lies between
    // them.
    EXPECT_EQ(client_.call(player, "/v1/player", "{}", ServerClient::CallOptions::shifted(290)).status, 200);
}

TEST_F(PlayerAuth, NicknamesFollowTheGamesRules) {
    PlayerCredentials player = client_.registerPlayer("device-names-00001");
    struct Case {
        std::string name;
        const char* expectStored;  // nullptr: refused
        const char* code;
    };
    // 16 characters of 3 bytes each make 48 bytes. This name is accepted while 17 Latin letters
    // are refused, so the limit counts characters and not bytes. The string must outlive the
    // cases, because expectStored points into it.
    const std::string sixteenCjk = [] {
        std::string s;
        for (int i = 0; i < 16; ++i) s += "\xE5\xAD\x97";  // 字
        return s;
    }();
    // The invalid names cover a control character, the line separator U+2028, a lead byte with
    // nothing after it, and an overlong encoding of a slash. The accepted names come first, which
    // the final check relies on.
    const std::vector<Case> cases = {
        {"  Bob  ", "Bob", nullptr},
        {sixteenCjk, sixteenCjk.c_str(), nullptr},
        {"   ", nullptr, "nickname_empty"},
        {"abcdefghijklmnopq", nullptr, "nickname_too_long"},
        {sixteenCjk + "x", nullptr, "nickname_too_long"},
        {"tab\there", nullptr, "nickname_invalid"},
        {"line\xE2\x80\xA8sep", nullptr, "nickname_invalid"},
        {"bad\xC3", nullptr, "nickname_invalid"},
        {"over\xC0\xAFlong", nullptr, "nickname_invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value body(Json::objectValue);
        body["name"] = c.name;
        std::string text;
        // jsoncpp refuses to write invalid UTF-8 faithfully; write those bodies by hand.
        text = "{\"name\":\"";
        for (char ch : c.name) {
            // JSON forbids a raw tab inside a string, so it is escaped to reach the nickname rule
            // instead of failing as malformed JSON. No case holds a quote or a backslash, so the
            // other bytes can go in unchanged.
            if (ch == '\t')
                text += "\\t";
            else
                text += ch;
        }
        text += "\"}";
        HttpResult r = client_.call(player, "/v1/player/name", text);
        Json::Value v = parseJson(r.body);
        if (c.expectStored) {
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(v["d"]["name"].asString(), c.expectStored);
            EXPECT_EQ(client_.callJson(player, "/v1/player")["d"]["name"].asString(), c.expectStored);
        } else {
            EXPECT_EQ(r.status, 400);
            EXPECT_EQ(v["code"].asString(), c.code);
        }
    }
    // The sixteen-character name was the last one accepted, so finding it here shows that the
    // refused names after it changed nothing.
    EXPECT_EQ(client_.callJson(player, "/v1/player")["d"]["name"].asString(), sixteenCjk);
}

TEST_F(PlayerAuth, SignInFollowsThePlayersLocalDay) {
    // 11:59:50 UTC: for a player at UTC+12 the local day turns at 12:00 UTC.
    const long long noon = nextMondayUtc() + 2 * 86400 + 12 * 3600;
    PlayerCredentials east = client_.registerPlayer("device-sign-east01", 720);
    PlayerCredentials utc = client_.registerPlayer("device-sign-utc001", 0);
    // It is now 23:59:50 local time for east and 11:59:50 for utc, so both can sign in for their
    // current day.
    setServerTime(noon - 10);
    for (const auto& p : {east, utc}) {
        Json::Value r = client_.callJson(p, "/v1/signin");
        ASSERT_EQ(r["s"].asString(), "OK");
        EXPECT_EQ(r["d"]["count"].asInt(), 1);
        EXPECT_EQ(r["d"]["rewards"][0]["tag"].asString(), "xingyunbi");
        EXPECT_EQ(r["d"]["rewards"][0]["num"].asInt(), 5);
        EXPECT_EQ(client_.callJson(p, "/v1/signin")["s"].asString(), "ALREADY_SIGNED");
    }
    // Twenty seconds later east is at 00:00:10 on its next day, while utc is still on the same
    // one.
    setServerTime(noon + 10);
    EXPECT_EQ(client_.callJson(utc, "/v1/signin")["s"].asString(), "ALREADY_SIGNED");
    Json::Value day2 = client_.callJson(east, "/v1/signin", R"({"request_id":"sign-day-2"})");
    EXPECT_EQ(day2["s"].asString(), "OK");
    EXPECT_EQ(day2["d"]["count"].asInt(), 2);
    // A retry of the request whose answer was lost gets the same OK (and the rewards to show).
    Json::Value retried = client_.callJson(east, "/v1/signin", R"({"request_id":"sign-day-2"})");
    EXPECT_EQ(retried["s"].asString(), "OK");
    EXPECT_EQ(retried["d"]["count"].asInt(), 2);
    EXPECT_EQ(retried["d"]["rewards"], day2["d"]["rewards"]);
    EXPECT_EQ(client_.callJson(east, "/v1/signin", R"({"request_id":"sign-day-2b"})")["s"].asString(),
              "ALREADY_SIGNED");

    // Missed days do not reset the count; after day 7 a new cycle starts the next day.
    for (int day = 3; day <= 7; ++day) {
        // Day 3 falls 6 days after noon and day 7 falls 18 days after it. Noon UTC is local
        // midnight for east, so each sign-in lands on the first second of a local day.
        setServerTime(noon + (day - 1) * 3 * 86400LL);  // three days apart
        Json::Value r = client_.callJson(east, "/v1/signin");
        ASSERT_EQ(r["s"].asString(), "OK");
        EXPECT_EQ(r["d"]["count"].asInt(), day);
    }
    Json::Value status = client_.callJson(east, "/v1/signin/status");
    EXPECT_EQ(status["d"]["count"].asInt(), 7);
    EXPECT_TRUE(status["d"]["signed_today"].asBool());
    // 6 * 3 + 1 = 19 days after noon, one local day past the seventh sign-in. The status already
    // shows 0 before anything is signed, and the next sign-in counts as 1, not 8.
    setServerTime(noon + 6 * 3 * 86400LL + 86400);
    status = client_.callJson(east, "/v1/signin/status");
    EXPECT_EQ(status["d"]["count"].asInt(), 0);
    EXPECT_FALSE(status["d"]["signed_today"].asBool());
    EXPECT_EQ(client_.callJson(east, "/v1/signin")["d"]["count"].asInt(), 1);
}

}  // namespace
}  // namespace plonko::test
