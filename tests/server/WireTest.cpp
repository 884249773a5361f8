// The task manager's wire form (encrypted bodies, compressed and encrypted answers) and
// what the server does with bad input: a 4xx answer, and it keeps serving.
#include "ServerFixture.h"

#include "framework/PCCrypto.h"

namespace plonko::test {
namespace {

using Wire = ServerTest;

norvik::Key256 requestKey(const ServerProcess& server) {
    auto key = norvik::parseHexKey(server.value("pc_request_key"));
    EXPECT_TRUE(key.has_value());
    return key.value_or(norvik::Key256{});
}

// The text task's encrypted body: Base64 (line breaks) of IV ‖ AES-256-CBC, IV = MD5(plain).
std::string encryptLikeTheGame(const norvik::Key256& key, const std::string& plain) {
    norvik::Block16 iv = norvik::md5Digest(plain.data(), plain.size());
    return norvik::base64EncodeLines(std::string(reinterpret_cast<const char*>(iv.data()), iv.size()) +
                                     norvik::aes256CbcEncrypt(key, iv, plain));
}

// What the text task does with an answer: decrypt when pc-response-enc, then inflate when
// pc-response-length.
std::optional<std::string> decodeLikeTheGame(const norvik::Key256& key, const HttpResult& r) {
    std::string data = r.body;
    auto enc = r.headers.find("pc-response-enc");
    if (enc != r.headers.end() && enc->second != "0") {
        auto plain = norvik::aes256CbcDecryptWithIv(key, norvik::base64DecodeLenient(data));
        if (!plain) return std::nullopt;
        data = *plain;
    }
    auto len = r.headers.find("pc-response-length");
    if (len != r.headers.end() && std::stoul(len->second) > 0)
        return norvik::inflateBounded(data, std::stoul(len->second));
    return data;
}

TEST_F(Wire, EncryptedBodiesAndCompressedEncryptedAnswersRoundTrip) {
    const norvik::Key256 key = requestKey(server_);
    std::vector<PlayerCredentials> players = registerMany(30);
    for (size_t i = 0; i < players.size(); ++i) {
        client_.call(players[i], "/v1/score",
                     scoreBody(1, 100 + static_cast<long long>(i), "wire-score-" + std::to_string(i)));
    }
    const PlayerCredentials& me = players[0];

    // pc-enc-support 2 + pc-zip-support 1: encrypted request, compressed then encrypted answer.
    const std::string plain = R"({"name":"Encrypted","utc_offset":60})";
    ServerClient::CallOptions full;
    full.wireBody = encryptLikeTheGame(key, plain);
    full.headers = {"pc-enc-support: 2", "pc-zip-support: 1", "Accept-Encoding:"};
    HttpResult renamed = client_.call(me, "/v1/player/name", plain, full);
    ASSERT_EQ(renamed.status, 200) << renamed.body;
    EXPECT_EQ(renamed.headers["pc-response-enc"], "1");
    auto renamedPlain = decodeLikeTheGame(key, renamed);
    ASSERT_TRUE(renamedPlain);
    EXPECT_EQ(parseJson(*renamedPlain)["d"]["name"].asString(), "Encrypted");

    // A long answer (the rank data) is compressed before it is encrypted.
    full.wireBody = encryptLikeTheGame(key, "{}");
    HttpResult ranks = client_.call(me, "/v1/ranks", "{}", full);
    ASSERT_EQ(ranks.status, 200);
    ASSERT_TRUE(ranks.headers.count("pc-response-length"));
    auto ranksPlain = decodeLikeTheGame(key, ranks);
    ASSERT_TRUE(ranksPlain);
    EXPECT_EQ(ranksPlain->size(), std::stoul(ranks.headers["pc-response-length"]));
    Json::Value data = parseJson(*ranksPlain);
    EXPECT_EQ(data["s"].asString(), "OK");
    EXPECT_EQ(data["d"]["rank_info"]["level_rank"]["level1"].size(), 30u);
    EXPECT_EQ(data["d"]["rank_info"]["level_rank"]["level1"][29]["name"].asString(), "Encrypted");
    EXPECT_EQ(client_.callJson(me, "/v1/player")["d"]["utc_offset"].asInt(), 60);

    // pc-enc-support 1: plain request, encrypted answer; a short answer is not compressed.
    ServerClient::CallOptions answerOnly;
    answerOnly.headers = {"pc-enc-support: 1", "pc-zip-support: 1"};
    HttpResult player = client_.call(me, "/v1/player", "{}", answerOnly);
    EXPECT_EQ(player.headers["pc-response-enc"], "1");
    EXPECT_FALSE(player.headers.count("pc-response-length"));
    auto playerPlain = decodeLikeTheGame(key, player);
    ASSERT_TRUE(playerPlain);
    EXPECT_EQ(parseJson(*playerPlain)["d"]["player_id"].asInt64(), me.id);

    // No headers: plain both ways.
    HttpResult bare = client_.call(me, "/v1/player");
    EXPECT_FALSE(bare.headers.count("pc-response-enc"));
    EXPECT_EQ(parseJson(bare.body)["s"].asString(), "OK");

    // libcurl asks before it sends a larger body (Expect: 100-continue) and waits for the go.
    const std::string report = "{\"kind\":\"crash\",\"text\":\"" + std::string(3000, 'x') + "\"}";
    RawConnection raw(server_.port());
    ASSERT_TRUE(raw.send("POST /v1/reports HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " +
                         std::to_string(report.size()) + "\r\n\r\n"));
    EXPECT_EQ(raw.readUntil("\r\n\r\n").rfind("HTTP/1.1 100 Continue", 0), 0u);
    ASSERT_TRUE(raw.send(report));
    EXPECT_EQ(raw.readUntil("\"OK\"").rfind("HTTP/1.1 200", 0), 0u);
}

TEST_F(Wire, BadRequestsGet4xxAndTheServerKeepsServing) {
    PlayerCredentials me = client_.registerPlayer("device-badinput-01");
    const norvik::Key256 key = requestKey(server_);
    norvik::Key256 wrongKey = key;
    wrongKey[0] ^= 1;
    struct Case {
        const char* what;
        std::string body;  // signed and sent to /v1/score
        std::vector<std::string> headers;
        std::string wire;  // sent instead of body when not empty
        long status;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"not JSON", "{\"level\":1,", {}, "", 400, "bad_request"},
        {"not an object", "[1,2,3]", {}, "", 400, "bad_request"},
        {"level as text", R"({"level":"1","score":5,"score_id":"bad-input-01"})", {}, "", 400, "bad_request"},
        {"level out of range", R"({"level":4,"score":5,"score_id":"bad-input-02"})", {}, "", 400, "bad_request"},
        {"negative score", R"({"level":1,"score":-5,"score_id":"bad-input-03"})", {}, "", 400, "bad_request"},
        {"fractional score", R"({"level":1,"score":5.5,"score_id":"bad-input-04"})", {}, "", 400, "bad_request"},
        {"score too large", R"({"level":1,"score":100000001,"score_id":"bad-input-05"})", {}, "", 400, "bad_request"},
        {"short score_id", R"({"level":1,"score":5,"score_id":"x"})", {}, "", 400, "bad_request"},
        {"missing score", R"({"level":1,"score_id":"bad-input-06"})", {}, "", 400, "bad_request"},
        {"utc_offset out of range",
         R"({"level":1,"score":5,"score_id":"bad-input-07","utc_offset":900})",
         {},
         "",
         400,
         "bad_request"},
        {"deep nesting", std::string(5000, '[') + std::string(5000, ']'), {}, "", 400, "bad_request"},
        {"bad Base64", "{}", {"pc-enc-support: 2"}, "!!!!not base64!!!!", 400, "bad_request"},
        {"truncated ciphertext",
         "{}",
         {"pc-enc-support: 2"},
         encryptLikeTheGame(key, "{}").substr(0, 30),
         400,
         "bad_request"},
        {"wrong key",
         R"({"level":1,"score":5,"score_id":"bad-input-08"})",
         {"pc-enc-support: 2"},
         encryptLikeTheGame(wrongKey, R"({"level":1,"score":5,"score_id":"bad-input-08"})"),
         400,
         "bad_request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerClient::CallOptions o;
        o.headers = c.headers;
        o.wireBody = c.wire;
        HttpResult r = client_.call(me, "/v1/score", c.body, o);
        EXPECT_EQ(r.status, c.status);
        std::string answer = r.body;
        if (r.headers.count("pc-response-enc")) {
            auto plain = norvik::aes256CbcDecryptWithIv(key, norvik::base64DecodeLenient(r.body));
            ASSERT_TRUE(plain);
            answer = *plain;
        }
        Json::Value v = parseJson(answer);
        EXPECT_EQ(v["s"].asString(), "ERROR");
        EXPECT_EQ(v["code"].asString(), c.code);
    }
    // None of them counted a score.
    EXPECT_EQ(client_.callJson(me, "/v1/ranks")["d"]["myrank"]["level1"]["rank"].asInt(), -1);

    EXPECT_EQ(client_.post("/v1/nothing-here", "{}").status, 404);
    EXPECT_EQ(client_.get("/v1/score").status, 405);
    EXPECT_EQ(client_.post("/healthz", "{}").status, 405);

    // A body over the limit is refused from its header, before it is sent.
    {
        RawConnection raw(server_.port());
        ASSERT_TRUE(raw.connected());
        raw.send("POST /v1/register HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n");
        std::string answer = raw.readAll();
        EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
        EXPECT_NE(answer.find("too_large"), std::string::npos);
    }
    HttpResult huge = client_.post("/v1/register", std::string(70 * 1024, ' '));
    EXPECT_EQ(huge.status, 413);
    // A header block over 8 KiB.
    {
        RawConnection raw(server_.port());
        raw.send("GET /healthz HTTP/1.1\r\nHost: x\r\nX-Filler: " + std::string(9000, 'a') + "\r\n\r\n");
        EXPECT_EQ(raw.readAll().rfind("HTTP/1.1 431", 0), 0u);
    }
    // Not HTTP at all.
    {
        RawConnection raw(server_.port());
        raw.send("\x16\x03\x01 hello there\r\n\r\n");
        EXPECT_EQ(raw.readAll().rfind("HTTP/1.1 400", 0), 0u);
    }
    // Still serving, on a kept-alive connection too.
    EXPECT_EQ(client_.get("/healthz").status, 200);
    EXPECT_EQ(client_.callJson(me, "/v1/score", scoreBody(1, 7, "good-after-bad"))["s"].asString(), "OK");
    {
        RawConnection raw(server_.port());
        raw.send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\nGET /v1/boards/level1?top=1 HTTP/1.1\r\nHost: x\r\n\r\n");
        std::string both = raw.readUntil("\"score\":7");
        EXPECT_EQ(both.rfind("HTTP/1.1 200", 0), 0u);
        EXPECT_NE(both.find("\"score\":7"), std::string::npos);
    }
}

}  // namespace
}  // namespace plonko::test

namespace plonko::test {
namespace {

class WireLimits : public ServerTest {
protected:
    WireLimits() : ServerTest({"--max-connections", "3", "--read-timeout", "1500"}) {}
};

TEST_F(WireLimits, ConnectionsOverTheLimitGet503AndSilentOnesAreCut) {
    // Three connections that send nothing fill the server; a fourth is answered 503 and closed.
    // The fixture's start-up health checks closed their connections just now; the server
    // counts a connection until it has read that close, so give it a moment first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::unique_ptr<RawConnection>> silent;
    for (int i = 0; i < 3; ++i) silent.push_back(std::make_unique<RawConnection>(server_.port()));
    // Long enough for a loaded machine to have taken all three in (the server counts a
    // connection on its own threads), well inside the read time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    {
        RawConnection extra(server_.port());
        std::string answer = extra.readAll();
        EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer;
        EXPECT_NE(answer.find("unavailable"), std::string::npos);
    }
    // The read time-out closes the silent ones.
    for (auto& c : silent) {
        EXPECT_EQ(c->readAll(), "");
        EXPECT_TRUE(c->closedByPeer());
    }
    silent.clear();
    // Then there is room again.
    bool served = false;
    for (int i = 0; i < 50 && !served; ++i) {
        served = client_.get("/healthz").status == 200;
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(served);
    // A request that stalls half-way is cut too.
    RawConnection stalled(server_.port());
    stalled.send("POST /v1/register HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\n{\"dev");
    EXPECT_EQ(stalled.readAll(), "");
    EXPECT_TRUE(stalled.closedByPeer());
}

}  // namespace
}  // namespace plonko::test
