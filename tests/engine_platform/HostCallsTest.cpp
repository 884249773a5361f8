/*
 * Checks the registry through which the engine calls functions of its host. A handler is stored
 * under its class, method and signature; a call passes it the arguments and wraps the answer in a
 * result that can be converted with a fallback. The tests cover calls without a handler,
 * conversions at the edge of their range, and handlers that alter the registry while they are
 * running. The registry is one shared instance, so the fixture clears it on both sides of each
 * test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/host/HostCalls.h"

using engine::HostArgs;
using engine::HostCallResult;
using engine::HostCalls;
using engine::HostValue;

namespace {

const char* kAct = "com/corvane/plonko/AppActivity";

class HostCallsTest : public ::testing::Test {
protected:
    HostCalls* hc = HostCalls::getInstance();
    void SetUp() override { hc->clear(); }
    void TearDown() override { hc->clear(); }
};

TEST_F(HostCallsTest, AMissingHandlerIsASkippedCall) {
    // A missing handler is reported through found, with an empty value, so each conversion gives
    // the caller's fallback.
    HostCallResult r = hc->call(kAct, "showExit", "()V");
    EXPECT_FALSE(r.found);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(r.value));
    EXPECT_EQ(r.asString("quiet"), "quiet");
    EXPECT_EQ(r.asInt(-1), -1);

    hc->registerHandler(kAct, "getChannel", "()Ljava/lang/String;", [](const HostArgs&) { return HostValue{"desk"}; });
    // Class, method and signature all take part in the address.
    EXPECT_FALSE(hc->call(kAct, "getChannel", "()I").found);
    EXPECT_FALSE(hc->call("com/other/Activity", "getChannel", "()Ljava/lang/String;").found);
    EXPECT_FALSE(hc->call(kAct, "getchannel", "()Ljava/lang/String;").found);
    EXPECT_EQ(hc->call(kAct, "getChannel", "()Ljava/lang/String;").asString(), "desk");
}

TEST_F(HostCallsTest, ArgumentsReachTheHandlerAndAnswersConvert) {
    HostArgs seen;
    hc->registerHandler(kAct, "echo", "(Ljava/lang/String;I)I", [&](const HostArgs& a) {
        seen = a;
        return HostValue{int64_t(7)};
    });
    // The types are spelled out so that each argument is stored as the alternative the handler's
    // side reads with std::get.
    HostCallResult r = hc->call(kAct, "echo", "(Ljava/lang/String;I)I", {std::string("url"), int64_t(3)});
    ASSERT_TRUE(r.found);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(std::get<std::string>(seen[0]), "url");
    EXPECT_EQ(std::get<int64_t>(seen[1]), 3);

    // What each conversion must give with the fallbacks false, -1 and -1.0. Fractions are cut
    // towards zero, so -2.9 becomes -2 and not -3, and values too large for int64_t stop at its
    // limits. NaN has no integer form and takes the fallback. A true converts to 1 but not to a
    // double, and the string "5" is not parsed as a number.
    struct Case {
        HostValue v;
        bool b;
        int64_t i;
        double d;
    } cases[] = {
        {HostValue{int64_t(7)}, true, 7, 7.0},
        {HostValue{true}, true, 1, -1.0},
        {HostValue{2.9}, false, 2, 2.9},
        {HostValue{-2.9}, false, -2, -2.9},
        {HostValue{std::nan("")}, false, -1, std::nan("")},
        {HostValue{1e300}, false, std::numeric_limits<int64_t>::max(), 1e300},
        {HostValue{-1e300}, false, std::numeric_limits<int64_t>::min(), -1e300},
        {HostValue{std::string("5")}, false, -1, -1.0},
    };
    for (const auto& c : cases) {
        // The result is filled in by hand, so the conversions are tested without a handler.
        HostCallResult res;
        res.found = true;
        res.value = c.v;
        SCOPED_TRACE(c.i);
        EXPECT_EQ(res.asBool(false), c.b);
        EXPECT_EQ(res.asInt(-1), c.i);
        // NaN is not equal even to itself, so EXPECT_EQ would fail on a correct answer.
        if (std::isnan(c.d))
            EXPECT_TRUE(std::isnan(res.asDouble(-1.0)));
        else
            EXPECT_EQ(res.asDouble(-1.0), c.d);
    }
}

TEST_F(HostCallsTest, ReplacementAndRemoval) {
    hc->registerHandler(kAct, "ver", "()I", [](const HostArgs&) { return HostValue{int64_t(1)}; });
    // Registering the same address again replaces the handler and does not add a second one.
    hc->registerHandler(kAct, "ver", "()I", [](const HostArgs&) { return HostValue{int64_t(2)}; });
    EXPECT_EQ(hc->call(kAct, "ver", "()I").asInt(), 2);

    hc->registerHandler(kAct, "ver", "()I", nullptr);  // an empty handler removes the call
    EXPECT_FALSE(hc->hasHandler(kAct, "ver", "()I"));
    EXPECT_FALSE(hc->call(kAct, "ver", "()I").found);

    hc->registerHandler(kAct, "a", "()V", [](const HostArgs&) { return HostValue{}; });
    EXPECT_TRUE(hc->hasHandler(kAct, "a", "()V"));
    hc->unregisterHandler(kAct, "a", "()V");
    hc->unregisterHandler(kAct, "a", "()V");  // twice is harmless
    EXPECT_FALSE(hc->call(kAct, "a", "()V").found);
}

TEST_F(HostCallsTest, HandlersMayChangeTheRegistryWhileTheyRun) {
    int runs = 0;
    // Replaces itself while running: this call finishes with the old closure intact, the
    // next call reaches the new handler.
    hc->registerHandler(kAct, "once", "()I", [&, tag = std::string("first")](const HostArgs&) {
        ++runs;
        hc->registerHandler(kAct, "once", "()I", [](const HostArgs&) { return HostValue{int64_t(2)}; });
        // The captured tag is read after the replacement; it would be gone if registering had
        // destroyed the running closure.
        return HostValue{int64_t(tag == "first" ? 1 : -1)};
    });
    EXPECT_EQ(hc->call(kAct, "once", "()I").asInt(), 1);
    EXPECT_EQ(hc->call(kAct, "once", "()I").asInt(), 2);
    // The second call went to the new handler, so the first ran once.
    EXPECT_EQ(runs, 1);

    // Removes itself, registers a neighbour and calls through the registry again.
    hc->registerHandler(kAct, "outer", "()I", [&, keep = std::string(64, 'k')](const HostArgs&) {
        hc->unregisterHandler(kAct, "outer", "()I");
        hc->registerHandler(kAct, "inner", "()I", [](const HostArgs&) { return HostValue{int64_t(40)}; });
        // Inner gives 40 and the intact capture adds 2, which makes the 42 expected below. The
        // capture is read after the handler has removed itself.
        return HostValue{hc->call(kAct, "inner", "()I").asInt() + int64_t(keep.size() == 64 ? 2 : 0)};
    });
    EXPECT_EQ(hc->call(kAct, "outer", "()I").asInt(), 42);
    EXPECT_FALSE(hc->hasHandler(kAct, "outer", "()I"));

    // clear() from inside a handler.
    hc->registerHandler(kAct, "wipe", "()V", [&](const HostArgs&) {
        hc->clear();
        return HostValue{};
    });
    // The call still counts as found, although its handler was removed before it returned.
    EXPECT_TRUE(hc->call(kAct, "wipe", "()V").found);
    // Inner was left registered by the outer handler above, so its absence shows that clear() took
    // effect on the other entries.
    EXPECT_FALSE(hc->hasHandler(kAct, "inner", "()I"));
}

}  // namespace
