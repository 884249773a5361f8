// The platform SDK bridge: host calls through the registry, the message bridge in both
// directions, script handler dispatch, the desktop channel SDK, the direct post and
// the crash handler (in forked children).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/host/HostCalls.h"
#include "framework/DesktopChannelSdk.h"
#include "framework/NDKHelper.h"
#include "framework/PluginManager.h"
#include "framework/ProtocolAndroid.h"

using namespace fwtest;
using engine::HostArgs;
using engine::HostValue;
using engine::Value;
using engine::ValueMap;
using norvik::NDKHelper;

namespace {

// Copies the parameters so a test can check them after the callback has returned. The protocol is
// given a plain pointer to a listener on the test's stack, which is gone before TearDown resets
// the protocol, so no message may be sent in between.
struct RecordingListener : CallBackListener {
    std::vector<ValueMap> calls;
    void onCallBack(const ValueMap& params) override { calls.push_back(params); }
};

// Records the three ways out of the bridge: scriptCalls holds the handler id and argument of
// script dispatches, released the ids given back, and toHost the raw JSON text sent to the host.
// Tests act through protocol or fromHost() and then compare these lists.
class SdkBridgeTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        protocol = ProtocolAndroid::shareProtocolAndroid();
        protocol->resetForTests();
        InterfaceProtocol::setScriptFunctionCaller(
            [this](int handler, const Value& arg) { scriptCalls.emplace_back(handler, arg); });
        InterfaceProtocol::setScriptHandlerReleaser([this](int handler) { released.push_back(handler); });
        // Must follow the base SetUp, which clears the host call registry. The lambda captures
        // this, and the base TearDown clears the registry again before the fixture object is
        // destroyed.
        engine::HostCalls::getInstance()->registerHandler(NDKHelper::kBridgeClass, NDKHelper::kToHostMethod,
                                                          NDKHelper::kToHostSignature, [this](const HostArgs& args) {
                                                              toHost.push_back(std::get<std::string>(args.at(0)));
                                                              return HostValue{};
                                                          });
    }
    void TearDown() override {
        protocol->resetForTests();
        // These two callbacks also capture the fixture, so they are unset while it still exists.
        InterfaceProtocol::setScriptFunctionCaller(nullptr);
        InterfaceProtocol::setScriptHandlerReleaser(nullptr);
        FrameworkTest::TearDown();
    }
    // A message from the host through the native entry.
    static void fromHost(const std::string& text) {
        Java_com_easyndk_classes_AndroidNDKHelper_CPPNativeCallHandler(text.c_str());
    }

    ProtocolAndroid* protocol = nullptr;
    std::vector<std::pair<int, Value>> scriptCalls;
    std::vector<int> released;
    std::vector<std::string> toHost;
};

// An empty dictionary is still a parameter: dict({}) selects the host signature that takes a
// string, whereas a null Value() selects the one without parameters.
Value dict(ValueMap m) { return Value(std::move(m)); }

}  // namespace

TEST_F(SdkBridgeTest, PluginManagerHandsOutTheProtocol) {
    EXPECT_EQ(PluginManager::getInstance()->loadPlugin(), protocol);
    EXPECT_EQ(PluginManager::getInstance()->loadPlugin(), protocol);
}

TEST_F(SdkBridgeTest, MethodsTheHostLacksAnswerNothing) {
    const Value params = dict({{"k", Value("v")}});
    // The two shapes look up different signatures, so both have to miss and fall back to the zero
    // value of the return type.
    for (const Value& p : {Value(), params}) {
        EXPECT_EQ(protocol->callIntFuncWithParam("noSuchMethod", p), 0);
        EXPECT_FALSE(protocol->callBoolFuncWithParam("noSuchMethod", p));
        EXPECT_EQ(protocol->callFloatFuncWithParam("noSuchMethod", p), 0.0f);
        EXPECT_EQ(protocol->callStringFuncWithParam("noSuchMethod", p), "");
        EXPECT_TRUE(protocol->callOCFunctionWithName_oneParam_oneBack("noSuchMethod", p).isNull());
    }
    protocol->callOCFunctionWithName_noParam_noBack("noSuchMethod");
    EXPECT_FALSE(protocol->isLogin());
    EXPECT_EQ(protocol->getSDcardPath(), "");
    protocol->showToolBar();
    EXPECT_TRUE(scriptCalls.empty());
}

TEST_F(SdkBridgeTest, HostCallsUseTheSignatureOfTheirParameters) {
    auto* host = engine::HostCalls::getInstance();
    std::vector<std::string> received;
    // One name is registered under two signatures with different answers, so the result shows
    // which was picked: 17 with a dictionary, 3 with a null Value.
    host->registerHandler(InterfaceProtocol::kSdkClass, "getLevel", "(Ljava/lang/String;)I", [&](const HostArgs& a) {
        received.push_back(std::get<std::string>(a.at(0)));
        return HostValue(int64_t{17});
    });
    host->registerHandler(InterfaceProtocol::kSdkClass, "getLevel", "()I",
                          [](const HostArgs&) { return HostValue(int64_t{3}); });
    host->registerHandler(InterfaceProtocol::kSdkClass, "ratio", "()F",
                          [](const HostArgs&) { return HostValue(0.25); });
    host->registerHandler(InterfaceProtocol::kSdkClass, "vip", "(Ljava/lang/String;)Z",
                          [](const HostArgs&) { return HostValue(true); });
    host->registerHandler(InterfaceProtocol::kSdkClass, "name", "()Ljava/lang/String;",
                          [](const HostArgs&) { return HostValue(std::string("玩家")); });

    EXPECT_EQ(protocol->callIntFuncWithParam("getLevel", dict({{"zone", Value(2)}})), 17);
    EXPECT_EQ(protocol->callIntFuncWithParam("getLevel", Value()), 3);
    // Still one entry after two getLevel calls, since the second went to the "()I" handler, which
    // records nothing.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], "{\"zone\":2}");
    EXPECT_FLOAT_EQ(protocol->callFloatFuncWithParam("ratio", Value()), 0.25f);
    EXPECT_EQ(protocol->callFloatFuncWithParam("ratio", dict({})), 0.0f);  // only "()F" exists
    EXPECT_TRUE(protocol->callBoolFuncWithParam("vip", dict({})));
    // The reverse of the ratio case: vip is registered with a string parameter, so the call
    // without one finds no handler and gives false.
    EXPECT_FALSE(protocol->callBoolFuncWithParam("vip", Value()));
    EXPECT_EQ(protocol->callStringFuncWithParam("name", Value()), "玩家");
}

TEST_F(SdkBridgeTest, OneBackAnswersAreParsedIntoDictionaries) {
    std::string answer;
    // The handler reads answer by reference at call time, so one registration serves the three
    // texts assigned below.
    engine::HostCalls::getInstance()->registerHandler(InterfaceProtocol::kSdkClass, "query",
                                                      "(Ljava/lang/String;)Ljava/lang/String;",
                                                      [&](const HostArgs&) { return HostValue(answer); });
    answer = "{\"uid\":\"9\",\"vip\":true,\"list\":[1,2.5,\"x\"],\"nested\":{\"a\":null}}";
    Value got = protocol->callOCFunctionWithName_oneParam_oneBack("query", dict({}));
    ASSERT_EQ(got.getType(), Value::Type::MAP);
    const ValueMap& m = got.asValueMap();
    EXPECT_EQ(m.at("uid").asString(), "9");
    EXPECT_TRUE(m.at("vip").asBool());
    ASSERT_EQ(m.at("list").asValueVector().size(), 3u);
    EXPECT_DOUBLE_EQ(m.at("list").asValueVector()[1].asDouble(), 2.5);
    // A JSON null stays in the dictionary as a null Value; if the key were dropped, at() would
    // throw here.
    EXPECT_TRUE(m.at("nested").asValueMap().at("a").isNull());

    answer = "[1,2]";  // valid JSON, not an object: an empty dictionary
    got = protocol->callOCFunctionWithName_oneParam_oneBack("query", dict({}));
    ASSERT_EQ(got.getType(), Value::Type::MAP);
    EXPECT_TRUE(got.asValueMap().empty());

    answer = "{broken";
    testing::internal::CaptureStderr();
    got = protocol->callOCFunctionWithName_oneParam_oneBack("query", dict({}));
    std::string err = testing::internal::GetCapturedStderr();
    // Malformed text gives a null Value, while valid JSON of the wrong kind gives an empty
    // dictionary, so a caller can tell the two apart.
    EXPECT_TRUE(got.isNull());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(err.rfind("error: on line 1: ", 0), 0u) << err;
}

TEST_F(SdkBridgeTest, MessagesToTheHostAreCompactAsciiJson) {
    // The typed setters send their numbers as strings: 42 becomes "42", and enterPlatform's 3 goes
    // out under the key param1.
    protocol->setAppId(42);
    protocol->setAppKey("键k");
    protocol->enterPlatform(3);
    protocol->initialize();
    protocol->loginOut();
    protocol->callOCFunctionWithName_oneParam_noBack("share",
                                                     dict({{"n", Value(1)},
                                                           {"ok", Value(true)},
                                                           {"tags", Value(engine::ValueVector{Value("a"), Value(2.5)})},
                                                           {"sub", dict({{"z", Value()}})}}));
    // A null Value leaves calling_method_params out altogether, whereas initialize() above sends
    // an empty object.
    protocol->callOCFunctionWithName_oneParam_noBack("ping", Value());
    // An empty method name sends nothing, so the eight calls give seven messages.
    protocol->callOCFunctionWithName_oneParam_noBack("", dict({{"dropped", Value(1)}}));
    std::vector<std::string> want = {
        R"({"calling_method_name":"setAppId","calling_method_params":{"appId":"42"}})",
        R"({"calling_method_name":"setAppKey","calling_method_params":{"appKey":"\u952Ek"}})",
        R"({"calling_method_name":"enterPlatform","calling_method_params":{"param1":"3"}})",
        R"({"calling_method_name":"initialize","calling_method_params":{}})",
        R"({"calling_method_name":"logout","calling_method_params":{}})",
        R"({"calling_method_name":"share","calling_method_params":{"n":1,"ok":true,"sub":{"z":null},"tags":["a",2.5]}})",
        R"({"calling_method_name":"ping"})",
    };
    EXPECT_EQ(toHost, want);
}

TEST_F(SdkBridgeTest, SecondRegistrationUnderOneNameWins) {
    RecordingListener listener;
    protocol->registerListener(&listener);
    protocol->registerListener(nullptr);  // ignored
    protocol->registerScriptHandlers("payResult", 11);
    protocol->registerScriptHandlers("payResult", 22);
    protocol->registerScriptHandlers("other", 33);
    // Registering 22 displaces 11, which is handed back for release once. 33 has a name of its own
    // and displaces nothing.
    EXPECT_EQ(released, std::vector<int>{11});
    fromHost(
        R"({"calling_method_name":"receiveCallBack","calling_method_params":{"functionName":"payResult","order":"A1"}})");
    // functionName picks the script handler, and the same parameters also go to the listener. That
    // the listener is still called shows the nullptr registration did not replace it.
    ASSERT_EQ(scriptCalls.size(), 1u);
    EXPECT_EQ(scriptCalls[0].first, 22);
    EXPECT_EQ(scriptCalls[0].second.asValueMap().at("order").asString(), "A1");
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].at("functionName").asString(), "payResult");
}

TEST_F(SdkBridgeTest, UnmatchedFunctionNameReachesOnlyTheListener) {
    RecordingListener listener;
    protocol->registerListener(&listener);
    // A registered but unaddressed handler, so a message wrongly sent to just any handler would
    // show up in scriptCalls.
    protocol->registerScriptHandlers("payResult", 5);
    fromHost(R"({"calling_method_name":"receiveCallBack","calling_method_params":{"functionName":"nobody","x":1}})");
    fromHost(R"({"calling_method_name":"receiveCallBack","calling_method_params":{"x":2}})");
    EXPECT_TRUE(scriptCalls.empty());
    // Both messages arrive here: the one naming an unknown function and the one with no
    // functionName at all.
    ASSERT_EQ(listener.calls.size(), 2u);
    EXPECT_EQ(listener.calls[0].at("x").asInt(), 1);
}

TEST_F(SdkBridgeTest, UnparsableOrUnknownHostTextIsDropped) {
    protocol->registerScriptHandlers("payResult", 5);
    // parseError separates text that is not JSON, which is reported on stderr, from valid JSON
    // that names no known method, which is refused silently. Empty text counts as a parse error.
    struct Case {
        const char* text;
        bool parseError;
    };
    for (const Case& c : {Case{"not json at all", true}, Case{"{\"calling_method_name\":", true}, Case{"", true},
                          Case{"[1,2,3]", false}, Case{R"({"calling_method_name":"noSuchSelector"})", false},
                          Case{R"({"calling_method_params":{"functionName":"payResult"}})", false}}) {
        // Captured anew for each text, so the output checked below belongs to this case alone.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(NDKHelper::handleHostMessage(c.text)) << c.text;
        std::string err = testing::internal::GetCapturedStderr();
        if (c.parseError)
            EXPECT_EQ(err.rfind("error: on line ", 0), 0u) << c.text << " -> " << err;
        else
            EXPECT_EQ(err, "") << c.text;
    }
    EXPECT_TRUE(scriptCalls.empty());
}

TEST_F(SdkBridgeTest, LoginThroughTheDesktopChannelSdk) {
    // Comes after SetUp has cleared the host registry; otherwise the channel's handlers would be
    // lost.
    registerDesktopChannelSdk();
    RecordingListener listener;
    protocol->registerListener(&listener);
    testing::internal::CaptureStdout();
    protocol->registerLoginScriptHandler(9);
    protocol->registerLoginScriptHandler(0);  // refused: keeps 9
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("LoginScriptHandler is not nil!"), std::string::npos);
    EXPECT_EQ(protocol->getLoginScriptHandler(), 9);

    EXPECT_FALSE(protocol->isLogin());
    protocol->login();
    EXPECT_TRUE(scriptCalls.empty());  // the answer comes later, like a real SDK's
    // The pump returns how many queued answers it delivered. login() queued one, and the login
    // state changes to true once it has arrived.
    EXPECT_EQ(pumpDesktopChannelSdk(), 1u);
    ASSERT_EQ(scriptCalls.size(), 1u);
    // The login answer goes to the handler set by registerLoginScriptHandler, without any
    // registration by function name.
    EXPECT_EQ(scriptCalls[0].first, 9);
    EXPECT_EQ(scriptCalls[0].second.asValueMap().at("uid").asString(), "desktop-player");
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_TRUE(protocol->isLogin());
    EXPECT_FALSE(protocol->getSDcardPath().empty());
    EXPECT_EQ(protocol->callStringFuncWithParam("getChannelName", Value()), "desktop");

    // Logout answers through receiveCallBack once a handler asked for it.
    protocol->registerScriptHandlers("logout", 12);
    protocol->loginOut();
    EXPECT_EQ(pumpDesktopChannelSdk(), 1u);
    ASSERT_EQ(scriptCalls.size(), 2u);
    EXPECT_EQ(scriptCalls[1].first, 12);
    EXPECT_FALSE(protocol->isLogin());
    // The queue is empty again, so the third script call counted below can come only from the
    // login that follows.
    EXPECT_EQ(pumpDesktopChannelSdk(), 0u);

    // Without a manual pump the answer arrives with the next frame's scheduler update.
    protocol->login();
    EXPECT_EQ(scriptCalls.size(), 2u);
    engine::Director::getInstance()->getScheduler()->update(1.0f / 60);
    ASSERT_EQ(scriptCalls.size(), 3u);
    EXPECT_EQ(scriptCalls[2].first, 9);
    // The scheduler update has already taken the answer, so the manual pump finds nothing to
    // deliver a second time.
    EXPECT_EQ(pumpDesktopChannelSdk(), 0u);
}

TEST_F(SdkBridgeTest, SendToServerPostsDirectlyAndOnlyOverHttp) {
    testhttp::LoopbackHttpServer server([](const testhttp::Request&) {
        return testhttp::Response{200, {}, "ignored"};
    });
    protocol->callOCFunctionWithName_oneParam_noBack(
        "sendToServer", dict({{"url", Value(server.url("/collect"))}, {"data", Value("a=1&b=\xe4\xbd\xa0")}}));
    ASSERT_EQ(server.requestCount(), 1u);  // done on the calling thread
    EXPECT_EQ(server.requests()[0].method, "POST");
    EXPECT_EQ(server.requests()[0].body, "a=1&b=\xe4\xbd\xa0");
    EXPECT_TRUE(toHost.empty());  // handled natively, not a bridge message

    // The file really exists, so the refusal below is due to its scheme and not to a missing
    // target.
    fwtest::writeFile(dir / "secret.txt", "s");
    EXPECT_FALSE(sdkSendToServer("file://" + (dir / "secret.txt").string(), "x"));
    EXPECT_FALSE(sdkSendToServer("", "x"));
    EXPECT_FALSE(sdkSendToServer("http://127.0.0.1:" + std::to_string(testhttp::LoopbackHttpServer::unusedPort()), ""));
}

TEST_F(SdkBridgeTest, CrashInfoIsKeptAndCrashTextGoesToTheScripts) {
    protocol->callOCFunctionWithName_oneParam_noBack("setCrashInfo", dict({{"uid", Value("u1")}}));
    EXPECT_EQ(protocol->getCrashInfo().asValueMap().at("uid").asString(), "u1");
    protocol->callOCFunctionWithName_oneParam_noBack("crash", Value());
    // Both calls still go out as bridge messages. setCrashInfo also keeps its parameters on the
    // native side, where getCrashInfo() reads them.
    EXPECT_EQ(toHost.size(), 2u);

    Java_com_platform_main_sdk_base_InterfaceAndroid_handleCrash("no handlers yet");
    EXPECT_TRUE(scriptCalls.empty());
    protocol->registerScriptHandlers("handleCrash", 40);
    Java_com_platform_main_sdk_base_InterfaceAndroid_handleCrash("java.lang.NullPointerException at X");
    // Text that arrives before a handler is registered is dropped, not queued: the one call
    // recorded carries the second text. Its argument is a plain string, unlike the dictionary of
    // receiveCallBack.
    ASSERT_EQ(scriptCalls.size(), 1u);
    EXPECT_EQ(scriptCalls[0].first, 40);
    EXPECT_EQ(scriptCalls[0].second.asString(), "java.lang.NullPointerException at X");
}

// ---- the crash handler, in forked children ----

namespace {

// _exit may be called from a signal handler and skips the exit handlers and stream flushing
// inherited from the test process. 42 differs from the child's own fallback code 3, so it proves
// that this handler was reached.
void previousHandlerExits42(int) { _exit(42); }

// Waits (bounded) for the child; kills it when it hangs. Returns the wait status, or -1
// for a hang.
int waitChild(pid_t pid) {
    // WNOHANG returns 0 while the child runs, so 1000 rounds of 10 ms allow about ten seconds.
    // After the kill, a blocking wait collects the child so that no zombie stays behind.
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

}  // namespace

TEST_F(SdkBridgeTest, CrashHandlerNotesTheSignalAndChainsToThePreviousHandler) {
    struct Case {
        int sig;
        bool customPrevious;
    };
    for (const Case& c : {Case{SIGABRT, true}, Case{SIGILL, false}, Case{SIGFPE, true}}) {
        const std::string note = (dir / ("crash-" + std::to_string(c.sig) + ".note")).string();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child must end by a signal or _exit. Returning from here would let a second process
        // carry on with the remaining tests.
        if (pid == 0) {
            if (c.customPrevious) {
                // The previous handler has to be in place before installCrashHandler(), because
                // that is the one it is expected to chain to.
                struct sigaction sa {};
                sa.sa_handler = previousHandlerExits42;
                sigemptyset(&sa.sa_mask);
                sigaction(c.sig, &sa, nullptr);
            } else {
                // Sets the default action explicitly, in case the child inherited another handler
                // from the test process.
                signal(c.sig, SIG_DFL);
            }
            installCrashHandler(note.c_str(), "423");
            // Another thread holds the stdio locks: a handler that used stdio would hang.
            std::atomic<bool> held{false};
            // The locks must belong to another thread, since stdio locks are recursive and would
            // not block their owner. The 60 second sleep outlasts waitChild's ten seconds, so a
            // handler waiting for a lock shows up as a hang, not as a slow pass.
            std::thread holder([&held] {
                flockfile(stderr);
                flockfile(stdout);
                held = true;
                std::this_thread::sleep_for(std::chrono::seconds(60));
            });
            // Destroying a thread that is still joinable would call std::terminate and raise a
            // SIGABRT of its own.
            holder.detach();
            while (!held) std::this_thread::yield();
            raise(c.sig);
            // Reached if raise() returns. Status 3 fails both branches in the parent: it is not
            // 42, and it is not death by a signal.
            _exit(3);  // the signal did not end the child
        }
        int status = waitChild(pid);
        ASSERT_NE(status, -1) << "the crash handler hung (signal " << c.sig << ")";
        if (c.customPrevious) {
            ASSERT_TRUE(WIFEXITED(status)) << c.sig;
            EXPECT_EQ(WEXITSTATUS(status), 42) << c.sig;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << c.sig;
            // With the default action in place, the child must still die of the original signal
            // after the note is written, so the parent sees the true cause.
            EXPECT_EQ(WTERMSIG(status), c.sig);
        }
        // signal, build, wall-clock time of the crash
        const std::string text = readFile(note);
        // For SIGABRT, signal 6 on Linux, the prefix is 9 + 10 + 5 = 24 characters, so atoll
        // starts at offset 24 and stops at the closing line break.
        const std::string head = "signal " + std::to_string(c.sig) + "\nbuild 423\ntime ";
        ASSERT_EQ(text.rfind(head, 0), 0u) << text;
        const long long t = std::atoll(text.c_str() + head.size());
        EXPECT_NEAR(static_cast<double>(t), static_cast<double>(std::time(nullptr)), 120.0);
        EXPECT_EQ(text.back(), '\n');
    }
}

TEST_F(SdkBridgeTest, RecordedCrashIsReportedToTheHostOnce) {
    const std::string note = (dir / "native_crash.note").string();
    int told = 0;
    engine::HostCalls::getInstance()->registerHandler(InterfaceProtocol::kSdkClass, "onNativeCrashed", "()V",
                                                      [&](const HostArgs&) {
                                                          ++told;
                                                          return HostValue{};
                                                      });
    EXPECT_FALSE(reportRecordedCrash(note.c_str()));  // no note
    // A note without the build and time lines is enough to be reported.
    writeFile(note, "signal 11\n");
    EXPECT_TRUE(reportRecordedCrash(note.c_str()));
    EXPECT_FALSE(std::filesystem::exists(note)) << "the note goes once it is reported";
    EXPECT_FALSE(reportRecordedCrash(note.c_str()));
    // Of the three calls only the one that found a note told the host; removing the note is what
    // prevents a repeat.
    EXPECT_EQ(told, 1);
}

TEST_F(SdkBridgeTest, CoredumpLimitIsRaised) {
    // Resource limits belong to a process, so changing them in a child leaves the test process as
    // it was.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct rlimit before {};
        getrlimit(RLIMIT_CORE, &before);
        initCoredump();
        struct rlimit after {};
        getrlimit(RLIMIT_CORE, &after);
        // The soft limit must have reached the old hard limit or be unlimited. With a soft limit
        // of 0 and a hard limit of 4096, for example, 4096 gives exit code 0 and an unchanged 0
        // gives 1.
        _exit(after.rlim_cur == before.rlim_max || after.rlim_cur == RLIM_INFINITY ? 0 : 1);
    }
    int status = waitChild(pid);
    // A hang also fails here, because the bits of waitChild's -1 do not describe a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
