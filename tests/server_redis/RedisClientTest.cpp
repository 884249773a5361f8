// The Redis client against one real redis-server: replies, errors against transport failures, reconnects,
// time-outs, AUTH, scripts and pipelines.
#include "server/redis/Redis.h"
#include "server_support/RedisProcess.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using plonko::redis::Client;
using plonko::redis::Endpoint;
using plonko::redis::Options;
using plonko::redis::Reply;
using plonko::redis::Script;
using plonko::test::RedisProcess;

// Builds options with one loopback seed and leaves every other field at its default. Tests that
// need a password or short time-outs set them on the returned copy before constructing a client.
Options optionsFor(int port) {
    Options options;
    options.seeds = {Endpoint{"127.0.0.1", port}};
    return options;
}

TEST(RedisEndpoints, ParsesListsAndRefusesBadEntries) {
    // `want` is compared only for accepted lists, so the refused entries leave it empty.
    struct Case {
        const char* text;
        bool ok;
        std::vector<Endpoint> want;
    };
    const Case cases[] = {
        {"127.0.0.1:6379", true, {{"127.0.0.1", 6379}}},
        {"a:1,b:65535", true, {{"a", 1}, {"b", 65535}}},
        {" redis.local:7000 , 10.0.0.2:7001 ", true, {{"redis.local", 7000}, {"10.0.0.2", 7001}}},
        {"[::1]:6380", true, {{"::1", 6380}}},
        {"", false, {}},
        {"localhost", false, {}},
        {"localhost:", false, {}},
        {":6379", false, {}},
        {"h:0", false, {}},
        {"h:65536", false, {}},
        {"h:12x", false, {}},
        {"h:-1", false, {}},
        {"a:1,", false, {}},
        {"a:1,,b:2", false, {}},
        {"::1:6379", false, {}},  // IPv6 needs brackets, or the port is ambiguous
        {"[::1:6379", false, {}},
    };
    for (const Case& c : cases) {
        // The sentinel entry catches two mistakes at once. A successful parse must replace it,
        // since "a:1,b:65535" has to give exactly two endpoints and not three, and a refused list
        // must not clear it or append the entries parsed before the bad one.
        std::vector<Endpoint> out = {{"untouched", 1}};
        std::string error;
        bool ok = plonko::redis::parseEndpoints(c.text, out, error);
        EXPECT_EQ(ok, c.ok) << "\"" << c.text << "\": " << error;
        if (c.ok) {
            EXPECT_EQ(out, c.want) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
            EXPECT_EQ(out.size(), 1u) << "a refused list leaves the output alone: " << c.text;
        }
    }
}

TEST(RedisKeySlot, KnownValuesAndHashTags) {
    // Values Redis Cluster itself gives (CLUSTER KEYSLOT); the cluster test checks a larger table live.
    using plonko::redis::keySlot;
    // A slot is the CRC16 of the key modulo 16384. 0x31C3 is 12739, already below 16384, so the
    // modulo leaves it unchanged and this line checks the CRC itself.
    EXPECT_EQ(keySlot("123456789"), 12739);  // CRC16-XMODEM check value 0x31C3
    EXPECT_EQ(keySlot("foo"), 12182);
    EXPECT_EQ(keySlot("bar"), 5061);
    // Keys sharing a hash tag share a slot; an empty first tag means the whole key is hashed.
    const std::pair<std::string, std::string> same[] = {
        {"{user1000}.following", "user1000"},
        {"board:{week:2026-12-21}", "week:2026-12-21"},
        {"a{b}c{d}", "b"},
        {"{{a}}", "{a"},
        {"x{y}}", "y"},
    };
    // The tag runs from the first '{' to the first '}' after it. So "{{a}}" yields "{a" and
    // "x{y}}" yields "y". Hashing the tag alone must give the same slot, because "{a" has no
    // closing brace and is hashed whole.
    for (const auto& [key, tag] : same) EXPECT_EQ(keySlot(key), keySlot(tag)) << key;
    // The first pair of braces is empty, which settles the matter: the whole key is hashed and the
    // later {bar} is not considered. Falling through to the second tag would give the slot of
    // "bar", 5061.
    EXPECT_NE(keySlot("foo{}{bar}"), keySlot("bar"));
    EXPECT_NE(keySlot("{}foo"), keySlot("foo"));
}

TEST(RedisScript, Sha1IsTheNameRedisGivesTheScript) {
    // Redis caches a script under the SHA1 of its exact text, in lowercase hex. If the digest
    // computed here differed by a single character, running the script by its hash would not find
    // it.
    EXPECT_EQ(Script::make("return 1").sha1, "e0e1f9fabfc9d4800c877a703b823ac0578ff8db");
    EXPECT_EQ(Script::make("").sha1, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// GoogleTest builds a new fixture object for each test, so each one starts its own redis-server.
// That is why tests can reuse key names such as "s" and "n" and expect exact counts.
class RedisClientTest : public ::testing::Test {
protected:
    RedisProcess redis;
};

TEST_F(RedisClientTest, RepliesOfEveryType) {
    Client client(optionsFor(redis.port()));
    std::string error;
    ASSERT_TRUE(client.connect(error)) << error;
    EXPECT_FALSE(client.isCluster());

    // The length is given explicitly because construction from a plain C string would stop at the
    // NUL and keep only "a". The CR LF inside the value is also the protocol's line ending, so the
    // reply has to be read by its length and not up to a line break.
    const std::string binary("a\0b\r\nc", 6);
    auto set = client.command({"SET", "k", binary}, error);
    ASSERT_TRUE(set) << error;
    EXPECT_EQ(set->type, Reply::Type::Status);
    EXPECT_EQ(set->str, "OK");

    auto get = client.command({"GET", "k"}, error);
    ASSERT_TRUE(get) << error;
    EXPECT_EQ(get->type, Reply::Type::String);
    EXPECT_EQ(get->str, binary);

    // A missing key is still an answer: the optional holds a nil reply, which callers must tell
    // apart from an empty optional with `error` set.
    auto missing = client.command({"GET", "nothing"}, error);
    ASSERT_TRUE(missing) << error;
    EXPECT_TRUE(missing->isNil());

    // INCRBY treats an absent key as 0, so the result is -5, which also covers the sign in integer
    // replies.
    auto incr = client.command({"INCRBY", "n", "-5"}, error);
    ASSERT_TRUE(incr) << error;
    EXPECT_EQ(incr->type, Reply::Type::Integer);
    EXPECT_EQ(incr->integer, -5);

    ASSERT_TRUE(client.command({"ZADD", "board", "10", "ann", "30", "bob", "20", "cid"}, error)) << error;
    // The reply is one flat array that alternates member and score, highest score first, with the
    // scores as strings.
    auto range = client.command({"ZREVRANGE", "board", "0", "-1", "WITHSCORES"}, error);
    ASSERT_TRUE(range) << error;
    ASSERT_EQ(range->type, Reply::Type::Array);
    std::vector<std::string> flat;
    for (const Reply& r : range->elements) flat.push_back(r.str);
    EXPECT_EQ(flat, (std::vector<std::string>{"bob", "30", "cid", "20", "ann", "10"}));

    auto ping = client.command({"PING"}, error, -1);
    ASSERT_TRUE(ping) << error;
    EXPECT_EQ(ping->str, "PONG");
}

// The optional says whether Redis answered, and isError() says whether it answered with an error.
// Callers have to check both, since a refused command still returns a filled optional.
TEST_F(RedisClientTest, RedisErrorsAreRepliesNotTransportFailures) {
    Client client(optionsFor(redis.port()));
    std::string error;
    ASSERT_TRUE(client.command({"SET", "s", "text"}, error)) << error;
    struct Case {
        std::vector<std::string> argv;
        const char* prefix;
    };
    // "s" holds the string "text", so ZADD meets the wrong type, while INCR meets the right type
    // with a value that is not an integer. In the EVAL case the first word of the script's message
    // takes the place of the error code.
    const Case cases[] = {
        {{"ZADD", "s", "1", "m"}, "WRONGTYPE"},
        {{"NOSUCHCOMMAND", "x"}, "ERR"},
        {{"INCR", "s"}, "ERR"},
        {{"EVAL", "return redis.error_reply('BROKEN rule')", "0"}, "BROKEN"},
    };
    for (const Case& c : cases) {
        error.clear();
        auto reply = client.command(c.argv, error);
        ASSERT_TRUE(reply) << c.argv[0] << ": " << error;
        EXPECT_TRUE(reply->isError()) << c.argv[0];
        EXPECT_EQ(reply->str.rfind(c.prefix, 0), 0u) << reply->str;
    }
    // The connection is still good after the errors.
    auto get = client.command({"GET", "s"}, error);
    ASSERT_TRUE(get) << error;
    EXPECT_EQ(get->str, "text");
    // The test never calls connect(): the first command opened the connection, and four error
    // replies did not make the client replace it.
    EXPECT_EQ(client.stats().connects, 1);
}

TEST(RedisClientTransport, NothingListeningIsATransportFailure) {
    Options options = optionsFor(plonko::test::freeLoopbackPort());
    options.connectTimeoutMs = 300;
    Client client(options);
    std::string error;
    EXPECT_FALSE(client.connect(error));
    EXPECT_NE(error.find("127.0.0.1"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(client.command({"GET", "k"}, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(client.pipeline({{"GET", "k"}}, error));

    // With no endpoint set by the test, connect() has to report failure too.
    Client none(Options{});
    EXPECT_FALSE(none.connect(error));
}

TEST_F(RedisClientTest, ReconnectsAfterTheServerRestartsAndKeepsAcknowledgedWrites) {
    Client client(optionsFor(redis.port()));
    std::string error;
    // Each write goes to a different field and must be acknowledged before the next, so HLEN later
    // equals the number of acknowledged writes, 20.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(client.command({"HSET", "player:1", "f" + std::to_string(i), std::to_string(i)}, error)) << error;

    redis.kill(SIGKILL);
    EXPECT_FALSE(client.command({"HLEN", "player:1"}, error)) << "a dead server cannot answer";
    EXPECT_FALSE(error.empty());

    redis.restart();
    // The same client object is used without a call to connect(), so the command itself has to
    // open the new connection.
    std::optional<Reply> len = client.command({"HLEN", "player:1"}, error);
    ASSERT_TRUE(len) << error;
    EXPECT_EQ(len->integer, 20) << "appendfsync always: every acknowledged write survives SIGKILL";
    EXPECT_GE(client.stats().connects, 2);

    // A connection the server drops while it sits idle (here: CLIENT KILL, as Redis's idle time-out does) is
    // replaced before the next command, which then succeeds.
    const long long connects = client.stats().connects;
    // The kill is sent through the process helper and not through `client`, whose connection is
    // the one to be dropped. The integer reply is the number of connections closed.
    auto killed = redis.query({"CLIENT", "KILL", "TYPE", "normal"});
    ASSERT_EQ(killed.type, ':');
    std::optional<Reply> again = client.command({"HLEN", "player:1"}, error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->integer, 20);
    // Exactly one more connection: the command succeeded at the first attempt, on a single
    // replacement.
    EXPECT_EQ(client.stats().connects, connects + 1);
}

TEST_F(RedisClientTest, TimesOutOnAStoppedServerAndNeverMixesUpLateReplies) {
    Options options = optionsFor(redis.port());
    options.commandTimeoutMs = 200;
    options.connectTimeoutMs = 200;
    Client client(options);
    std::string error;
    ASSERT_TRUE(client.command({"SET", "a", "one"}, error)) << error;
    ASSERT_TRUE(client.command({"SET", "b", "two"}, error)) << error;

    // SIGSTOP freezes the process but leaves its sockets open, so the client sees silence and not
    // a refused or closed connection. Only its own time-out can end the wait.
    redis.kill(SIGSTOP);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.command({"GET", "a"}, error));
    EXPECT_NE(error.find("timed out"), std::string::npos) << error;
    // The bound is far above the 200 ms time-out, to leave room for a loaded machine while still
    // catching a call that hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the time-out must hold";

    // A pipeline and a fresh connection to the stopped server time out the same way.
    EXPECT_FALSE(client.pipeline({{"GET", "a"}, {"GET", "b"}}, error));
    Client fresh(options);
    EXPECT_FALSE(fresh.connect(error));

    redis.resume();
    // The server now answers the timed-out GET a; that late reply must not become the answer to GET b.
    std::optional<Reply> b = client.command({"GET", "b"}, error);
    // One failed attempt is tolerated just after the server resumes. A wrong answer is not
    // retried: if "one" arrived for GET b, `b` would be filled and the comparison below would
    // fail.
    if (!b) b = client.command({"GET", "b"}, error);
    ASSERT_TRUE(b) << error;
    EXPECT_EQ(b->str, "two");
    // Asking for b before a makes a shifted or leftover reply visible, because the two values
    // differ.
    auto pipe = client.pipeline({{"GET", "b"}, {"GET", "a"}}, error);
    ASSERT_TRUE(pipe) << error;
    EXPECT_EQ((*pipe)[0].str, "two");
    EXPECT_EQ((*pipe)[1].str, "one");
}

TEST(RedisClientAuth, PasswordIsSentAndAWrongOneIsRefused) {
    RedisProcess::Options serverOptions;
    serverOptions.password = "test-only-secret-3f9a";
    RedisProcess redis(serverOptions);
    std::string error;

    Options good = optionsFor(redis.port());
    good.password = serverOptions.password;
    Client client(good);
    ASSERT_TRUE(client.connect(error)) << error;
    auto set = client.command({"SET", "k", "v"}, error);
    ASSERT_TRUE(set) << error;
    EXPECT_EQ(set->str, "OK");

    for (const std::string& password : {std::string("wrong-password-77"), std::string()}) {
        Options bad = optionsFor(redis.port());
        bad.password = password;
        Client refused(bad);
        error.clear();
        EXPECT_FALSE(refused.connect(error)) << "password \"" << password << "\"";
        EXPECT_FALSE(error.empty());
        // The guard is needed because find() with an empty string returns 0, not npos, so the
        // check would fail for the case without a password.
        if (!password.empty()) {
            EXPECT_EQ(error.find(password), std::string::npos) << "never echo a password";
        }
        // A command on a refused client has to fail as well, not just the explicit connect().
        EXPECT_FALSE(refused.command({"GET", "k"}, error));
    }
}

TEST_F(RedisClientTest, ScriptsRunBySha1AndReloadAfterAFlush) {
    Client client(optionsFor(redis.port()));
    std::string error;
    // SETNX writes only when the key is absent, so the first request to claim a key gets 1 and
    // later ones get 0 without overwriting the winner's id.
    const Script claim = Script::make(
        "if redis.call('SETNX', KEYS[1], ARGV[1]) == 1 then return 1 end\n"
        "return 0\n");

    auto first = client.eval(claim, {"claim:{p1}"}, {"req-a"}, error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(first->integer, 1);
    EXPECT_EQ(client.stats().scriptLoads, 1) << "a fresh server has no script: loaded once";

    auto second = client.eval(claim, {"claim:{p1}"}, {"req-b"}, error);
    ASSERT_TRUE(second) << error;
    EXPECT_EQ(second->integer, 0);
    EXPECT_EQ(client.stats().scriptLoads, 1);

    // The flush empties the script cache but keeps the data. The next eval finds its hash unknown
    // and has to load the script again, which raises the load count to 2. Using {p2} makes the
    // result 1, proof that the script ran after the reload.
    ASSERT_TRUE(client.command({"SCRIPT", "FLUSH"}, error, -1)) << error;
    auto third = client.eval(claim, {"claim:{p2}"}, {"req-c"}, error);
    ASSERT_TRUE(third) << error;
    EXPECT_EQ(third->integer, 1);
    EXPECT_EQ(client.stats().scriptLoads, 2);
    auto stored = client.command({"GET", "claim:{p1}"}, error);
    ASSERT_TRUE(stored) << error;
    // Still the first request's id: neither the losing "req-b" nor the flush changed the key.
    EXPECT_EQ(stored->str, "req-a");

    // A script's own error and a script that does not compile are error replies.
    auto raised = client.eval(Script::make("return redis.error_reply('NO_REWARD nothing earned')"), {}, {}, error);
    ASSERT_TRUE(raised) << error;
    EXPECT_TRUE(raised->isError());
    EXPECT_EQ(raised->str, "NO_REWARD nothing earned");
    auto broken = client.eval(Script::make("this is not lua"), {"k"}, {}, error);
    ASSERT_TRUE(broken) << error;
    EXPECT_TRUE(broken->isError());
}

TEST_F(RedisClientTest, PipelinesAnswerInOrderWithErrorsInPlace) {
    Client client(optionsFor(redis.port()));
    std::string error;
    auto empty = client.pipeline({}, error);
    ASSERT_TRUE(empty) << error;
    EXPECT_TRUE(empty->empty());

    // An error does not stop the commands after it. Each reply keeps the index of its command, so
    // the two INCRs give 1 and 2 at positions 2 and 3, and GET still finds "x" because the failed
    // ZADD left "s" alone.
    auto replies = client.pipeline({{"SET", "s", "x"},
                                    {"ZADD", "s", "1", "m"},  // WRONGTYPE in the middle
                                    {"INCR", "n"},
                                    {"INCR", "n"},
                                    {"GET", "s"},
                                    {"PING"}},
                                   error);
    ASSERT_TRUE(replies) << error;
    ASSERT_EQ(replies->size(), 6u);
    EXPECT_EQ((*replies)[0].str, "OK");
    EXPECT_TRUE((*replies)[1].isError());
    EXPECT_EQ((*replies)[2].integer, 1);
    EXPECT_EQ((*replies)[3].integer, 2);
    EXPECT_EQ((*replies)[4].str, "x");
    EXPECT_EQ((*replies)[5].str, "PONG");

    // A pipeline far larger than a socket buffer, both ways.
    std::vector<std::vector<std::string>> many;
    // 5000 values of at least 200 bytes make over 1 MB in each direction. The index appended to
    // each value makes it unique, so a reply that is off by one shows up.
    const std::string value(200, 'v');
    for (int i = 0; i < 5000; ++i) many.push_back({"SET", "key:" + std::to_string(i), value + std::to_string(i)});
    for (int i = 0; i < 5000; ++i) many.push_back({"GET", "key:" + std::to_string(i)});
    auto big = client.pipeline(many, error);
    ASSERT_TRUE(big) << error;
    ASSERT_EQ(big->size(), many.size());
    // The first 5000 replies belong to the SETs, so the value of key i is at 5000 + i. ASSERT
    // stops at the first mismatch instead of printing thousands.
    for (int i = 0; i < 5000; ++i) ASSERT_EQ((*big)[5000 + i].str, value + std::to_string(i)) << i;

    EXPECT_FALSE(client.pipeline({{"GET", "a"}, {}}, error)) << "an empty command is refused";
    // One connection served the whole test, including the large pipeline and the refused one.
    EXPECT_EQ(client.stats().connects, 1);
}

}  // namespace
