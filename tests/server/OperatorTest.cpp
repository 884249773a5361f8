// What the operator sets with plonko-admin and the game reads from the server: notices,
// activities, the advert, script updates; and the reports the game sends in.
#include "ServerFixture.h"

#include <fstream>

namespace plonko::test {
namespace {

using Operator = ServerTest;

// Binary mode keeps every byte as given, with no newline translation, which the picture and
// signature comparisons below depend on. The stream closes when the function returns, so the file
// is complete before plonko-admin opens it. An existing file is replaced.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The steps share one player and one server, and their order matters: notices are counted before
// and after the clock moves, and the missing advert is checked before one is set.
TEST_F(Operator, NoticesActivitiesAndTheAdvertReachTheGame) {
    PlayerCredentials me = client_.registerPlayer("device-operator-001");
    const long long now = server_.now();
    ASSERT_EQ(admin({"notice", "set", "--id", "1", "--title", "Hello", "--content", "Welcome"}), 0);
    ASSERT_EQ(admin({"notice", "set", "--id", "2", "--title", "Later", "--content", "Soon", "--start",
                     std::to_string(now + 3600)}),
              0);
    ASSERT_EQ(admin({"notice", "set", "--id", "3", "--title", "Over", "--content", "Gone", "--start", "0", "--finish",
                     std::to_string(now - 60)}),
              0);
    Json::Value notices = client_.callJson(me, "/v1/notices");
    ASSERT_EQ(notices["s"].asString(), "OK");
    // Only notice 1 is inside its time window: 2 starts an hour from now and 3 finished a minute
    // ago. The answer is an object keyed by the id as text.
    EXPECT_EQ(notices["d"].getMemberNames(), std::vector<std::string>{"1"});
    EXPECT_EQ(notices["d"]["1"]["_id"].asInt(), 1);
    EXPECT_EQ(notices["d"]["1"]["title"].asString(), "Hello");
    // Notice 1 was set without --finish, and -1 is how the game sees a notice with no end.
    EXPECT_EQ(notices["d"]["1"]["finish_t"].asInt(), -1);
    EXPECT_EQ(notices["d"]["1"]["type"].asString(), "notice");
    // Two hours on, notice 2 has passed its start at now + 3600 and joins notice 1. Notice 3 stays
    // out, so the size is 2, and removing 1 then leaves just 2.
    server_.setClockOffset(2 * 3600);
    EXPECT_EQ(client_.callJson(me, "/v1/notices")["d"].size(), 2u);
    ASSERT_EQ(admin({"notice", "remove", "--id", "1"}), 0);
    EXPECT_EQ(client_.callJson(me, "/v1/notices")["d"].getMemberNames(), std::vector<std::string>{"2"});

    const std::string activities =
        R"({"christmas":{"conditions":[{"action":"use_wangge","count":3,"rewards":{"xingyunbi":10}}],)"
        R"("start_t":1,"end_t":0,"desc":"act_desc","subtitle":"act_sub"}})";
    writeFile(server_.dir() / "activities.json", activities);
    ASSERT_EQ(admin({"activities", "set", (server_.dir() / "activities.json").string()}), 0);
    Json::Value acts = client_.callJson(me, "/v1/activities");
    EXPECT_EQ(acts["d"]["christmas"]["conditions"][0]["action"].asString(), "use_wangge");
    EXPECT_EQ(acts["d"]["christmas"]["conditions"][0]["rewards"]["xingyunbi"].asInt(), 10);
    // The entry is valid JSON but has no conditions member, so the command must exit non-zero
    // instead of storing it.
    writeFile(server_.dir() / "bad.json", R"({"x":{"no":"conditions"}})");
    EXPECT_NE(admin({"activities", "set", (server_.dir() / "bad.json").string()}), 0);

    EXPECT_EQ(client_.callJson(me, "/v1/ad")["s"].asString(), "NO_AD");
    // 8 signature bytes, 3000 zero bytes and "end" make 3011 bytes. Code that treated the picture
    // as a C string would cut it at the first zero, and the body comparison below would fail.
    std::string picture = "\x89PNG\r\n\x1a\n";
    picture += std::string(3000, '\0') + "end";
    writeFile(server_.dir() / "promo_1.png", picture);
    // This call differs from the next one in its link alone, so the non-zero exit comes from the
    // javascript: scheme and not from the picture.
    EXPECT_NE(
        admin({"ad", "set", "--picture", (server_.dir() / "promo_1.png").string(), "--url", "javascript:alert(1)"}), 0);
    ASSERT_EQ(admin({"ad", "set", "--picture", (server_.dir() / "promo_1.png").string(), "--url",
                     "https://example.org/plonko"}),
              0);
    Json::Value ad = client_.callJson(me, "/v1/ad");
    ASSERT_EQ(ad["s"].asString(), "OK");
    EXPECT_EQ(ad["d"]["file"].asString(), "promo_1.png");
    EXPECT_EQ(ad["d"]["url"].asString(), "https://example.org/plonko");
    // The path comes from the advert's own answer and is fetched without a player's credentials,
    // so the picture must be readable by an unsigned GET.
    HttpResult bytes = client_.get(ad["d"]["picture"].asString());
    EXPECT_EQ(bytes.status, 200);
    EXPECT_EQ(bytes.body, picture);
    EXPECT_EQ(bytes.headers["content-type"], "image/png");
    EXPECT_EQ(client_.get("/v1/ad/other.png").status, 404);
    // %2F is an encoded slash, so the name decodes to ../promo_1.png. It must give 404 although
    // promo_1.png itself is being served.
    EXPECT_EQ(client_.get("/v1/ad/..%2Fpromo_1.png").status, 404);

    Json::Value shared = client_.callJson(me, "/v1/share", R"({"kind":"wx"})");
    EXPECT_EQ(shared["d"]["count_today"].asInt(), 1);
    EXPECT_EQ(client_.callJson(me, "/v1/share", R"({"kind":"wx"})")["d"]["count_today"].asInt(), 2);
    EXPECT_EQ(client_.callJson(me, "/v1/share", R"({"kind":"fax"})")["code"].asString(), "bad_request");
}

TEST_F(Operator, PublishedScriptsAreListedWithAVerifiableSignature) {
    const std::string source = "return { answer = 42 }\n";
    writeFile(server_.dir() / "Rank.lua", source);
    // The source file exists and is the one published next, so what is refused here is the name
    // that climbs out with "..". The single list entry checked below also shows that this attempt
    // left nothing behind.
    EXPECT_NE(admin({"script", "publish", (server_.dir() / "Rank.lua").string(), "--name", "../evil.lua"}), 0);
    ASSERT_EQ(admin({"script", "publish", (server_.dir() / "Rank.lua").string(), "--name", "logic/Rank.lua"}), 0);
    HttpResult list = client_.get("/v1/scripts");
    ASSERT_EQ(list.status, 200);
    Json::Value entries = parseJson(list.body)["d"];
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["name"].asString(), "logic/Rank.lua");
    EXPECT_EQ(entries[0]["size"].asUInt64(), source.size());
    // The game checks the signature with pc_script_sign_key from its values file.
    std::string keyHex = server_.value("pc_script_sign_key");
    std::string keyBytes;
    // Two hex digits become one byte, so "0a" gives the value 10. The HMAC key is these raw bytes;
    // using the hex text itself as the key would give another signature.
    for (size_t i = 0; i + 1 < keyHex.size(); i += 2)
        keyBytes += static_cast<char>(std::stoi(keyHex.substr(i, 2), nullptr, 16));
    EXPECT_EQ(entries[0]["sig"].asString(), hmacSha256Hex(keyBytes, source));
    HttpResult file = client_.get("/v1/scripts/logic/Rank.lua");
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, source);
    EXPECT_EQ(client_.get("/v1/scripts/logic/Other.lua").status, 404);
    // With the dots resolved this path is Rank.lua, and unresolved it is a name nobody published.
    // Neither is logic/Rank.lua, so the answer is 404 either way.
    EXPECT_EQ(client_.get("/v1/scripts/logic/../Rank.lua").status, 404);

    // plonko-admin values writes the same keys the server gave the game.
    ASSERT_EQ(admin({"values", "--out", (server_.dir() / "again.conf").string(), "--server-url", server_.url()}), 0);
    std::ifstream again(server_.dir() / "again.conf");
    // The stream-buffer iterators copy the file unchanged, whitespace included. The extra
    // parentheses around the first argument stop the line from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("pc_script_sign_key=" + keyHex), std::string::npos);
    EXPECT_NE(text.find("server_url=" + server_.url()), std::string::npos);
    // Masking with a single permission bit and comparing with none tests that this bit is clear,
    // whatever the other bits are.
    EXPECT_EQ(std::filesystem::status(server_.dir() / "again.conf").permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    EXPECT_EQ(std::filesystem::status(server_.keyFile()).permissions() & std::filesystem::perms::group_read,
              std::filesystem::perms::none);
    // The keys never reach the log.
    EXPECT_EQ(server_.log().find(keyHex), std::string::npos);
}

// Each accepted report adds to the total of 33 checked near the end, so adding or removing a post
// here changes that number too.
TEST_F(Operator, ReportsAreSizeAndRateLimitedAndKeptInACappedSet) {
    PlayerCredentials me = client_.registerPlayer("device-reports-0001");
    EXPECT_EQ(client_.callJson(me, "/v1/reports", R"({"kind":"crash","text":"signal 11"})")["s"].asString(), "OK");
    // The text alone is 17 * 1024 = 17408 bytes, and the call is properly signed, so the 413 is
    // about size.
    EXPECT_EQ(
        client_.call(me, "/v1/reports", "{\"kind\":\"crash\",\"text\":\"" + std::string(17 * 1024, 'x') + "\"}").status,
        413);
    EXPECT_EQ(client_.callJson(me, "/v1/reports", R"({"kind":"poem","text":"roses"})")["code"].asString(),
              "bad_request");
    // Unsigned, from a player who never registered: limited per address.
    int accepted = 0;
    long lastStatus = 0;
    // One post more than the address may send: the first 30 count as accepted, and lastStatus
    // keeps the answer to the 31st, which must be 429.
    for (int i = 0; i < 31; ++i) {
        HttpResult r = client_.post("/v1/reports", R"({"kind":"script_error","text":"boom","line":3})");
        if (r.status == 200) ++accepted;
        lastStatus = r.status;
    }
    EXPECT_EQ(accepted, 30);
    EXPECT_EQ(lastStatus, 429);
    // The player's own limit is separate from the address's.
    EXPECT_EQ(client_.callJson(me, "/v1/reports", R"({"kind":"script_refused","text":"bad sig"})")["s"].asString(),
              "OK");

    // The task manager's script-error form answers 204 with no body.
    server_.setClockOffset(120);  // a new minute for the address
    const std::string boundary = "------------------------plonkoform";
    std::string form;
    for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"function_name", "Rank.lua:12"}, {"error_message", "attempt to index nil"}, {"version", "423"}}) {
        form += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    }
    // In multipart form data each part opens with "--" and the boundary, and the closing line adds
    // a further "--" at its end. The Content-Type header names the boundary without those added
    // dashes.
    form += "--" + boundary + "--\r\n";
    HttpResult posted = client_.post("/plonko/lua_error_tracker.php", form,
                                     {"Content-Type: multipart/form-data; boundary=" + boundary});
    EXPECT_EQ(posted.status, 204);
    EXPECT_TRUE(posted.body.empty());
    RespReply stored = redisQuery(redis_.port(), {"ZRANGE", "{g}:reports", "0", "-1"});
    // 1 signed crash, 30 unsigned script errors, 1 signed script_refused and 1 form make 33. The
    // posts answered 413, 400 and 429 must not be stored.
    ASSERT_EQ(stored.elements.size(), 33u);
    bool foundForm = false;
    for (const auto& e : stored.elements) {
        Json::Value v = parseJson(e.str);
        if (v["function_name"].asString() == "Rank.lua:12") {
            // Both fields have to match within the same entry, so a message stored apart from its
            // function name does not count.
            foundForm = v["error_message"].asString() == "attempt to index nil";
        }
    }
    EXPECT_TRUE(foundForm);
    // TTL answers in seconds, and more than 13 days is required. Redis answers -1 for a key
    // without expiry and -2 for a missing key, so both of those fail here as well.
    EXPECT_GT(redisQuery(redis_.port(), {"TTL", "{g}:reports"}).integer, 13 * 86400);
}

}  // namespace
}  // namespace plonko::test
