// The Redis client against a real three-master Redis Cluster: slots, routing, pipelines over several nodes,
// scripts, and the MOVED and ASK redirects of a slot migration.
#include "server/redis/Redis.h"
#include "server_support/RedisProcess.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

using plonko::redis::Client;
using plonko::redis::Endpoint;
using plonko::redis::keySlot;
using plonko::redis::Options;
using plonko::redis::Reply;
using plonko::redis::Script;
using plonko::test::RedisCluster;
using plonko::test::RespConnection;

// One cluster for the whole suite (creating one takes a few seconds); every test uses keys of its own.
class RedisClusterTest : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test here. Slot moves made by one test stay in
    // place for the next, so expected owners are asked from the live cluster through ownerOf and
    // not assumed from the initial layout.
    static void SetUpTestSuite() { cluster = new RedisCluster(); }
    static void TearDownTestSuite() {
        // Deleting the cluster runs each node's destructor, which stops the server and removes its
        // directory.
        delete cluster;
        cluster = nullptr;
    }

    static Options clusterOptions() {
        Options options;
        std::string error;
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning Options cannot do.
        EXPECT_TRUE(plonko::redis::parseEndpoints(cluster->seeds(), options.seeds, error)) << error;
        return options;
    }

    // A key with the given prefix whose slot lives on the wanted node.
    static std::string keyOnNode(const std::string& prefix, int node) {
        // ownerOf queries the live nodes on each try, so the answer follows earlier migrations.
        // With three masters sharing the slots a few tries normally do; the bound only keeps a
        // broken cluster from looping forever.
        for (int i = 0; i < 100000; ++i) {
            std::string key = prefix + std::to_string(i);
            if (cluster->ownerOf(keySlot(key)) == node) return key;
        }
        // Empty means no key was found, so callers that depend on the node have to check for it.
        return {};
    }

    static RedisCluster* cluster;
};
RedisCluster* RedisClusterTest::cluster = nullptr;

TEST_F(RedisClusterTest, KeySlotAgreesWithTheServer) {
    // Edge cases of the hash tag rule: only the bytes between the first "{" and the next "}" are
    // hashed, and the whole key when there is no such pair or nothing inside it. So "a{b}c{d}e"
    // hashes "b", "{{a}}" hashes "{a", and "{}{a}" hashes all five bytes. The binary key passes
    // its length, 6, because it holds a NUL that would otherwise end it after one byte.
    std::vector<std::string> keys = {
        "",
        "a",
        "{}",
        "{{a}}",
        "{a}{b}",
        "a{}b",
        "{",
        "}",
        "{a",
        "a}",
        "}{a}",
        "{}{a}",
        "{a}}",
        "a{b}c{d}e",
        "{user1000}.following",
        "board:{week:2026-12-21}",
        "player:{10000001}",
        "玩家{板}",
        std::string("\xff\x00{\x01}\x80", 6),
        std::string(1000, 'k') + "{tag}",
    };
    // A fixed seed, so a failing key turns up again on the next run.
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        std::string key;
        int length = static_cast<int>(random() % 24);
        // The alphabet has 8 bytes, so the index 0 to 7 never reaches the closing NUL. Two of the
        // 8 are braces, which makes complete, empty and unclosed tags frequent.
        for (int c = 0; c < length; ++c) key.push_back("ab{}:x\x01\xfe"[random() % 8]);
        keys.push_back(key);
    }
    // Any node can compute CLUSTER KEYSLOT for any key, so one connection to one node is enough
    // and no redirect can occur.
    RespConnection conn(cluster->node(0).port());
    for (const std::string& key : keys) {
        auto answer = conn.query({"CLUSTER", "KEYSLOT", key});
        // Stops here on a lost connection (type 0) or an error, whose integer of 0 would otherwise
        // be compared as if it were a slot.
        ASSERT_EQ(answer.type, ':') << answer.str;
        EXPECT_EQ(keySlot(key), answer.integer) << "key \"" << key << "\"";
    }
}

TEST_F(RedisClusterTest, RoutesEveryKeyToItsNodeWithoutRedirects) {
    Client client(clusterOptions());
    std::string error;
    ASSERT_TRUE(client.connect(error)) << error;
    EXPECT_TRUE(client.isCluster());

    std::vector<long long> before(3);
    // The cluster is shared and may hold keys of other tests, so the counts below are differences
    // from this baseline.
    for (int n = 0; n < 3; ++n) before[n] = cluster->node(n).query({"DBSIZE"}).integer;
    const int count = 300;
    for (int i = 0; i < count; ++i) {
        auto reply = client.command({"SET", "route:" + std::to_string(i), std::to_string(i * 7)}, error);
        ASSERT_TRUE(reply) << error;
        ASSERT_EQ(reply->str, "OK") << reply->str;
    }
    long long added = 0;
    for (int n = 0; n < 3; ++n) {
        long long now = cluster->node(n).query({"DBSIZE"}).integer - before[n];
        EXPECT_GT(now, 0) << "node " << n << " got none of the keys";
        added += now;
    }
    // Together the masters grew by exactly 300, so each SET created one key on one master. This
    // needs the "route:" keys to be unused before the test.
    EXPECT_EQ(added, count);
    for (int i = 0; i < count; ++i) {
        auto reply = client.command({"GET", "route:" + std::to_string(i)}, error);
        ASSERT_TRUE(reply) << error;
        EXPECT_EQ(reply->str, std::to_string(i * 7));
    }
    EXPECT_EQ(client.stats().moved, 0);
    EXPECT_EQ(client.stats().ask, 0);
    // The one refresh is the map read while connecting; 600 keyed commands after it needed no
    // other.
    EXPECT_EQ(client.stats().mapRefreshes, 1);
    // First and last slots of the three ranges an even split of 16384 gives: 0-5460, 5461-10922
    // and 10923-16383. An off-by-one in the client's range handling would show at these edges.
    for (int slot : {0, 5460, 5461, 10922, 10923, 16383}) {
        auto owner = client.slotOwner(static_cast<uint16_t>(slot));
        ASSERT_TRUE(owner) << slot;
        EXPECT_EQ(owner->port, cluster->node(cluster->ownerOf(slot)).port()) << slot;
    }
    // A command without a key goes to any node.
    auto ping = client.command({"PING"}, error, -1);
    ASSERT_TRUE(ping) << error;
    EXPECT_EQ(ping->str, "PONG");
}

TEST_F(RedisClusterTest, ConnectsThroughAnyLiveSeed) {
    Options options = clusterOptions();
    // A port with no listener goes first, so connecting succeeds only if the client moves on to
    // the next seed.
    options.seeds.insert(options.seeds.begin(), Endpoint{"127.0.0.1", plonko::test::freeLoopbackPort()});
    options.connectTimeoutMs = 300;
    Client client(options);
    std::string error;
    ASSERT_TRUE(client.connect(error)) << error;
    EXPECT_TRUE(client.isCluster());
    auto reply = client.command({"INCR", "seed:counter"}, error);
    ASSERT_TRUE(reply) << error;
    // INCR on an absent key gives 1, so a command sent twice would show as 2.
    EXPECT_EQ(reply->integer, 1);
}

TEST_F(RedisClusterTest, PipelinesSpanNodesAndAnswerInOrder) {
    Client client(clusterOptions());
    std::string error;
    std::vector<std::vector<std::string>> commands;
    // Three commands per key, so key i has its replies at 3i, 3i+1 and 3i+2. They depend on each
    // other: order has to hold within a key while the keys spread over the nodes.
    for (int i = 0; i < 60; ++i) {
        std::string key = "pipe:" + std::to_string(i);
        commands.push_back({"SET", key, "v" + std::to_string(i)});
        commands.push_back({"APPEND", key, "+"});
        commands.push_back({"GET", key});
    }
    commands.push_back({"ZADD", "pipe:0", "1", "m"});  // WRONGTYPE from one node, in its place
    commands.push_back({"PING"});
    auto replies = client.pipeline(commands, error);
    ASSERT_TRUE(replies) << error;
    ASSERT_EQ(replies->size(), commands.size());
    std::set<int> nodes;
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ((*replies)[i * 3].str, "OK");
        // APPEND returns the new length: "v", the digits and "+". For i = 7 that is 3, for i = 42
        // it is 4.
        EXPECT_EQ((*replies)[i * 3 + 1].integer, static_cast<long long>(std::to_string(i).size() + 2));
        EXPECT_EQ((*replies)[i * 3 + 2].str, "v" + std::to_string(i) + "+");
        nodes.insert(cluster->ownerOf(keySlot("pipe:" + std::to_string(i))));
    }
    // Checks the test's own premise: with the keys on fewer nodes, the order of merged replies
    // would hardly be tested.
    EXPECT_EQ(nodes.size(), 3u) << "the pipeline should have touched every node";
    // 60 keys times 3 commands puts the ZADD at index 180 and the PING at 181. The error is an
    // ordinary reply in its slot and does not fail the pipeline.
    EXPECT_TRUE((*replies)[180].isError());
    EXPECT_EQ((*replies)[181].str, "PONG");
    EXPECT_EQ(client.stats().moved, 0);
}

TEST_F(RedisClusterTest, ScriptsLoadOncePerNodeAndKeepOneSlot) {
    Client client(clusterOptions());
    std::string error;
    // HSETNX gives 0 once the "paid" field exists, whatever ARGV[1] holds, and the script then
    // returns before adding coins. Only the first call per claim key pays.
    const Script pay = Script::make(
        "if redis.call('HSETNX', KEYS[1], 'paid', ARGV[1]) == 0 then return 0 end\n"
        "redis.call('HINCRBY', KEYS[2], 'coins', ARGV[2])\n"
        "return 1\n");
    // One player per node, each with two keys under the player's hash tag.
    std::vector<std::string> tags;
    for (int n = 0; n < 3; ++n) {
        // The bare tag and "claim:{tag}" hash the same bytes, so a tag found on node n puts both
        // of the player's keys there.
        std::string tag = keyOnNode("pay", n);
        ASSERT_FALSE(tag.empty());
        tags.push_back(tag);
    }
    // Round 0 pays and returns 1; round 1 finds the claim and returns 0, on nodes that already
    // hold the script.
    for (int round = 0; round < 2; ++round) {
        for (const std::string& tag : tags) {
            std::vector<std::string> keys = {"claim:{" + tag + "}", "wallet:{" + tag + "}"};
            auto reply = client.eval(pay, keys, {"req-1", "50"}, error);
            ASSERT_TRUE(reply) << error;
            EXPECT_EQ(reply->integer, round == 0 ? 1 : 0) << tag;
        }
    }
    EXPECT_EQ(client.stats().scriptLoads, 3) << "loaded on each node once";
    // Pipelined EVALSHA is routed by its first key (after the key count), not by the script's name.
    std::vector<std::vector<std::string>> batch;
    // A raw EVALSHA carries no script text, so this batch relies on the rounds above having loaded
    // it on all three nodes.
    for (const std::string& tag : tags)
        batch.push_back({"EVALSHA", pay.sha1, "2", "claim:{" + tag + "}", "wallet:{" + tag + "}", "req-2", "1"});
    auto batched = client.pipeline(batch, error);
    ASSERT_TRUE(batched) << error;
    for (const Reply& r : *batched) EXPECT_EQ(r.integer, 0) << r.str;
    EXPECT_EQ(client.stats().moved, 0);
    for (const std::string& tag : tags) {
        auto coins = client.command({"HGET", "wallet:{" + tag + "}", "coins"}, error);
        ASSERT_TRUE(coins) << error;
        // Still 50: a second payment in round 1 would give 100, and one in the batch would add 1.
        EXPECT_EQ(coins->str, "50");
    }
    // Keys of different slots in one script are refused by Redis, as a reply.
    std::string a = keyOnNode("cross", 0), b = keyOnNode("cross", 1);
    // The two keys have different owners, and a slot has one owner, so their slots differ for
    // certain.
    auto cross = client.eval(pay, {a, b}, {"r", "1"}, error);
    ASSERT_TRUE(cross) << error;
    EXPECT_TRUE(cross->isError());
    EXPECT_EQ(cross->str.rfind("CROSSSLOT", 0), 0u) << cross->str;
}

TEST_F(RedisClusterTest, FollowsMovedAfterASlotMigrationAndRefreshesTheMap) {
    Client client(clusterOptions());
    std::string error;
    const std::string key = "board:{moved-week}";
    const int slot = keySlot(key);
    const int from = cluster->ownerOf(slot), to = (from + 1) % 3;
    // ownerOf gives -1 when no node claims the slot; that must stop the test before the index is
    // used.
    ASSERT_GE(from, 0);
    ASSERT_TRUE(client.command({"ZADD", key, "10", "ann", "20", "bob"}, error)) << error;
    const Script rank = Script::make("return redis.call('ZREVRANK', KEYS[1], ARGV[1])");
    auto warm = client.eval(rank, {key}, {"ann"}, error);
    ASSERT_TRUE(warm) << error;
    // ZREVRANK counts from the highest score: bob with 20 is 0, ann with 10 is 1. This call also
    // loads the script on the old owner, which the later load count includes.
    EXPECT_EQ(warm->integer, 1);

    // Nothing tells the client about the move; its map still names the old node until a command is
    // redirected.
    cluster->migrateSlot(slot, from, to);
    ASSERT_EQ(cluster->ownerOf(slot), to);

    auto score = client.command({"ZSCORE", key, "bob"}, error);
    ASSERT_TRUE(score) << error;
    EXPECT_EQ(score->str, "20");
    EXPECT_EQ(client.stats().moved, 1);
    EXPECT_EQ(client.stats().mapRefreshes, 2) << "MOVED reads the whole map again";
    auto owner = client.slotOwner(static_cast<uint16_t>(slot));
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->port, cluster->node(to).port());

    // Now routed straight to the new owner: no more redirects, and the script loads on the new node.
    auto again = client.eval(rank, {key}, {"ann"}, error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->integer, 1);
    EXPECT_EQ(client.stats().moved, 1);
    // One load on the old owner before the move and one on the new owner after it.
    EXPECT_EQ(client.stats().scriptLoads, 2);

    // A second client with the old map, inside a pipeline: the redirected command is retried alone.
    Client stale(clusterOptions());
    // Connects before the slot moves back, so that its map is out of date when the pipeline runs.
    ASSERT_TRUE(stale.connect(error)) << error;
    // Also returns the slot to the node it had when the test began.
    cluster->migrateSlot(slot, to, from);
    auto replies = stale.pipeline({{"SET", "pipe-moved:a", "1"}, {"ZCARD", key}, {"GET", "pipe-moved:a"}}, error);
    ASSERT_TRUE(replies) << error;
    EXPECT_EQ((*replies)[0].str, "OK");
    EXPECT_EQ((*replies)[1].integer, 2);
    EXPECT_EQ((*replies)[2].str, "1");
    EXPECT_EQ(stale.stats().moved, 1);
    EXPECT_EQ(stale.slotOwner(static_cast<uint16_t>(slot))->port, cluster->node(from).port());
}

TEST_F(RedisClusterTest, FollowsAskWhileASlotIsMigrating) {
    Client client(clusterOptions());
    std::string error;
    // The shared {asking} tag puts all three keys in one slot, which the multi-key MGET further
    // down requires.
    const std::string stays = "{asking}stays", moved = "{asking}moved", fresh = "{asking}fresh";
    const int slot = keySlot(stays);
    const int from = cluster->ownerOf(slot), to = (from + 2) % 3;
    ASSERT_TRUE(client.command({"SET", stays, "s"}, error)) << error;
    ASSERT_TRUE(client.command({"SET", moved, "m"}, error)) << error;

    // Marks the slot on both nodes but leaves ownership with the old one, so a missing key gives
    // ASK there and not MOVED.
    cluster->beginMigration(slot, from, to);
    // Moves a single key by hand, leaving the slot split: one key on each node.
    auto migrate = cluster->node(from).query(
        {"MIGRATE", "127.0.0.1", std::to_string(cluster->node(to).port()), moved, "0", "5000"});
    ASSERT_EQ(migrate.str, "OK");

    auto a = client.command({"GET", stays}, error);
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(a->str, "s");
    EXPECT_EQ(client.stats().ask, 0) << "a key still on the old node is served there";

    auto b = client.command({"GET", moved}, error);
    ASSERT_TRUE(b) << error;
    EXPECT_EQ(b->str, "m");
    EXPECT_EQ(client.stats().ask, 1);

    // A new key of a migrating slot is created on the importing node.
    auto c = client.command({"SET", fresh, "f"}, error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->str, "OK");
    EXPECT_EQ(client.stats().ask, 2);
    // ASKING covers only the next command on the same connection. node(to).query opens a new
    // connection per call, so the pair needs a connection of its own.
    RespConnection importing(cluster->node(to).port());
    EXPECT_TRUE(importing.query({"ASKING"}).ok());
    auto direct = importing.query({"GET", fresh});
    EXPECT_EQ(direct.str, "f") << "the key went to the importing node";

    // Pipelines and scripts follow ASK too; the map is not changed by it.
    auto replies = client.pipeline({{"GET", moved}, {"GET", stays}, {"GET", fresh}}, error);
    ASSERT_TRUE(replies) << error;
    EXPECT_EQ((*replies)[0].str, "m");
    EXPECT_EQ((*replies)[1].str, "s");
    EXPECT_EQ((*replies)[2].str, "f");
    auto script = client.eval(Script::make("return redis.call('GET', KEYS[1]) .. '!'"), {moved}, {}, error);
    ASSERT_TRUE(script) << error;
    EXPECT_EQ(script->str, "m!");
    // ASK redirects one command only; the slot still belongs to the old node, and the map has to
    // go on saying so.
    EXPECT_EQ(client.slotOwner(static_cast<uint16_t>(slot))->port, cluster->node(from).port());
    EXPECT_EQ(client.stats().moved, 0);

    // A command over keys on both sides of the move gets TRYAGAIN: retried a bounded number of times, then
    // reported as a failure instead of waiting for the move to end.
    Options impatient = clusterOptions();
    impatient.maxRedirects = 2;
    // A separate client, so its low limit and its retries leave the counters checked on the first
    // one alone.
    Client hurried(impatient);
    EXPECT_FALSE(hurried.command({"MGET", stays, moved}, error));
    EXPECT_NE(error.find("TRYAGAIN"), std::string::npos) << error;
    EXPECT_EQ(hurried.stats().retries, 3);

    cluster->moveKeys(slot, from, to);
    auto both = client.command({"MGET", stays, moved}, error);
    ASSERT_TRUE(both) << error;
    ASSERT_EQ(both->elements.size(), 2u) << both->str;
    EXPECT_EQ(both->elements[0].str, "s") << "every key of the slot moved: ASK leads to all of them";
    // Ownership changes only now, so the next command, sent by the unchanged map, meets the one
    // MOVED counted below.
    cluster->finishMigration(slot, to);
    auto after = client.command({"MGET", stays, moved, fresh}, error);
    ASSERT_TRUE(after) << error;
    ASSERT_EQ(after->elements.size(), 3u) << after->str;
    EXPECT_EQ(after->elements[0].str, "s");
    EXPECT_EQ(after->elements[1].str, "m");
    EXPECT_EQ(after->elements[2].str, "f");
    EXPECT_EQ(client.stats().moved, 1);
    // The slot stays on its new node when this test ends.
    EXPECT_EQ(client.slotOwner(static_cast<uint16_t>(slot))->port, cluster->node(to).port());
}

}  // namespace

namespace {

// A master dying and coming back, on a cluster of its own (the shared one must stay whole).
TEST(RedisClusterNodeLoss, ADeadMasterFailsOnlyItsSlotsAndIsReachedAgainAfterARestart) {
    RedisCluster cluster;
    Options options;
    std::string error;
    ASSERT_TRUE(plonko::redis::parseEndpoints(cluster.seeds(), options.seeds, error)) << error;
    options.connectTimeoutMs = 300;
    Client client(options);
    // No bound on the loop, so call it only while all masters are up: a dead node claims no slots,
    // ownerOf would give -1 for them, and the search for its index would not end.
    auto keyOn = [&](int node) {
        for (int i = 0;; ++i) {
            std::string key = "loss:" + std::to_string(i);
            if (cluster.ownerOf(keySlot(key)) == node) return key;
        }
    };
    const std::string alive = keyOn(0), dying = keyOn(2);
    ASSERT_TRUE(client.command({"SET", alive, "a"}, error)) << error;
    ASSERT_TRUE(client.command({"SET", dying, "d"}, error)) << error;

    // kill waits for the process to be reaped, so the server is gone before the next command is
    // sent.
    cluster.node(2).kill(SIGKILL);
    EXPECT_FALSE(client.command({"GET", dying}, error));
    // The error has to name the port of the node that could not be reached.
    EXPECT_NE(error.find(std::to_string(cluster.node(2).port())), std::string::npos) << error;
    EXPECT_FALSE(client.command({"GET", dying}, error)) << "still down: still a transport failure";
    // The other masters keep serving their slots (the cluster has not yet given up on the dead node).
    auto a = client.command({"GET", alive}, error);
    // The nodes run with a node timeout of 2000 ms, and once the others mark the master as failed
    // they stop serving by default. Steps between the kill and this read have to stay short.
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(a->str, "a");

    // Port and directory are the same as before, so the client's map remains valid and the node
    // finds its cluster configuration again.
    cluster.node(2).restart();
    // A restarted node may answer PING before it considers the cluster usable, so reading at once
    // could fail.
    cluster.waitUntilOk();
    auto d = client.command({"GET", dying}, error);
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(d->str, "d") << "the acknowledged write came back from the node's append-only file";
}

}  // namespace

namespace {

// Every node connection the client opens on its own (other masters, redirect targets) authenticates too.
TEST(RedisClusterAuth, EveryNodeConnectionSendsThePassword) {
    const std::string password = "cluster-test-secret-5d1c";
    RedisCluster cluster(password);
    Options options;
    std::string error;
    ASSERT_TRUE(plonko::redis::parseEndpoints(cluster.seeds(), options.seeds, error)) << error;
    options.seeds.resize(1);  // one seed: the client finds the other masters itself
    options.password = password;
    Client client(options);
    std::vector<std::vector<std::string>> writes;
    for (int i = 0; i < 60; ++i) writes.push_back({"SET", "auth:" + std::to_string(i), std::to_string(i)});
    auto replies = client.pipeline(writes, error);
    ASSERT_TRUE(replies) << error;
    for (const Reply& r : *replies) EXPECT_EQ(r.str, "OK");
    // The cluster is new, so no baseline is needed: any key on a node came from this pipeline.
    for (int n = 0; n < cluster.size(); ++n) EXPECT_GT(cluster.node(n).query({"DBSIZE"}).integer, 0) << n;

    const std::string key = "auth:7";
    const int slot = keySlot(key), from = cluster.ownerOf(slot), to = (from + 1) % 3;
    cluster.migrateSlot(slot, from, to);
    auto moved = client.command({"GET", key}, error);
    ASSERT_TRUE(moved) << error;
    EXPECT_EQ(moved->str, "7");
    // One MOVED was followed, and the target answered with the value, not with a demand to
    // authenticate.
    EXPECT_EQ(client.stats().moved, 1);

    options.password = "not-the-password";
    Client refused(options);
    EXPECT_FALSE(refused.connect(error));
    // Looks for the password this client just sent, the one most likely to slip into its error
    // text.
    EXPECT_EQ(error.find(options.password), std::string::npos) << "never echo a password";
}

}  // namespace
