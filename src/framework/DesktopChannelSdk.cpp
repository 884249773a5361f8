/*
 * Stands in for a channel's SDK on the desktop by registering host-call handlers that answer with
 * fixed desktop values. A JSON message sent through the bridge handler is parsed, may change the
 * login flag, and may put a JSON answer on a queue. The scheduler later runs the pump, which hands
 * the queued answers to the native bridge entry point in order. The direct queries return at once
 * and share the login flag with the message path. Nothing here takes a lock, so handlers and pump
 * must run on the same thread.
 */
#include "framework/DesktopChannelSdk.h"

#include <deque>
#include <string>

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "engine/host/HostCalls.h"
#include "engine/platform/FileUtils.h"
#include "framework/InterfaceProtocol.h"
#include "framework/NDKHelper.h"

using engine::HostArgs;
using engine::HostValue;
using engine::Value;
using engine::ValueMap;

namespace {

struct DesktopSdkState {
    bool loggedIn = false;
    // While this is non-empty, a pump has already been scheduled; queueAnswer and the pump's swap
    // keep it so.
    std::deque<std::string> answers;  // message texts for the bridge
};

DesktopSdkState& state() {
    static auto* s = new DesktopSdkState();  // never destroyed, like the registry
    return *s;
}

// Gives the first argument when it is a string; a missing argument or one of another type yields
// empty text.
std::string argText(const HostArgs& args) {
    if (args.empty()) return {};
    if (auto s = std::get_if<std::string>(&args[0])) return *s;
    return {};
}

// Wraps the answer in the same two-key envelope that onMessage reads, with the selector as the
// method to call on the receiving side.
void queueAnswer(const std::string& selector, ValueMap params) {
    ValueMap message;
    message["calling_method_name"] = Value(selector);
    message["calling_method_params"] = Value(std::move(params));
    // Must be read before the push. If login and logout are both handled before the next pump,
    // only the login answer schedules one, and that single pump delivers both.
    const bool first = state().answers.empty();
    state().answers.push_back(norvik::NDKHelper::toJson(Value(std::move(message))));
    // Delivered on the next frame, the way a real SDK answers from its own thread.
    if (first)
        engine::Director::getInstance()->getScheduler()->performFunctionInMainThread([] { pumpDesktopChannelSdk(); });
}

void onMessage(const std::string& text) {
    Value message;
    // Text that does not parse, or whose top level is not a map, is dropped before the log line
    // below, so it leaves no trace there.
    if (!norvik::NDKHelper::fromJson(text.c_str(), message) || message.getType() != Value::Type::MAP) return;
    const ValueMap& map = message.asValueMap();
    auto nameIt = map.find("calling_method_name");
    const std::string name = nameIt == map.end() ? std::string() : nameIt->second.asString();
    ValueMap params;
    // Params that are missing or not a map stay empty, so a login without them still succeeds with
    // the default selector.
    if (auto p = map.find("calling_method_params"); p != map.end() && p->second.getType() == Value::Type::MAP)
        params = p->second.asValueMap();
    engine::log("desktop channel sdk <- %s", text.c_str());

    if (name == "login") {
        state().loggedIn = true;
        std::string selector = "receiveLoginInfo";
        // The caller may choose who receives the answer: with to_be_called set to "onLogin" the
        // answer's calling_method_name is "onLogin", otherwise it is "receiveLoginInfo".
        if (auto it = params.find("to_be_called"); it != params.end() && !it->second.asString().empty())
            selector = it->second.asString();
        queueAnswer(selector, ValueMap{{"functionName", Value("login")},
                                       {"result", Value("0")},
                                       {"uid", Value("desktop-player")},
                                       {"nickname", Value("Desktop Player")},
                                       {"token", Value("desktop-session")}});
    } else if (name == "logout") {
        state().loggedIn = false;
        queueAnswer("receiveCallBack", ValueMap{{"functionName", Value("logout")}, {"result", Value("0")}});
    } else if (name == "initialize") {
        queueAnswer("receiveCallBack", ValueMap{{"functionName", Value("initialize")}, {"result", Value("0")}});
    }
    // Every other message (setAppId, setAppKey, enterPlatform, setCrashInfo, crash, ...)
    // is only logged: there is nothing on the desktop to hand it to.
}

}  // namespace

void registerDesktopChannelSdk() {
    engine::HostCalls* host = engine::HostCalls::getInstance();
    const char* sdk = InterfaceProtocol::kSdkClass;
    // The handler's own return value is empty; results of a message travel back only through the
    // answer queue.
    host->registerHandler(norvik::NDKHelper::kBridgeClass, norvik::NDKHelper::kToHostMethod,
                          norvik::NDKHelper::kToHostSignature, [](const HostArgs& args) {
                              onMessage(argText(args));
                              return HostValue{};
                          });
    host->registerHandler(sdk, "isLogin", "()Z", [](const HostArgs&) { return HostValue(state().loggedIn); });
    host->registerHandler(sdk, "showToolBar", "()V", [](const HostArgs&) {
        engine::log("desktop channel sdk: showToolBar");
        return HostValue{};
    });
    host->registerHandler(sdk, "hideToolBar", "()V", [](const HostArgs&) {
        engine::log("desktop channel sdk: hideToolBar");
        return HostValue{};
    });
    host->registerHandler(sdk, "onNativeCrashed", "()V", [](const HostArgs&) {
        engine::log("desktop channel sdk: the previous run crashed");
        return HostValue{};
    });
    host->registerHandler(sdk, "getSDCardPath", "()Ljava/lang/String;", [](const HostArgs&) {
        return HostValue(engine::FileUtils::getInstance()->getWritablePath());
    });
    host->registerHandler(sdk, "getChannelName", "()Ljava/lang/String;",
                          [](const HostArgs&) { return HostValue(std::string("desktop")); });
    host->registerHandler(sdk, "getSDKVersion", "()Ljava/lang/String;",
                          [](const HostArgs&) { return HostValue(std::string("desktop-1.0")); });
    host->registerHandler(sdk, "getNetworkType", "()I", [](const HostArgs&) { return HostValue(int64_t{2}); });
    // The string argument is ignored, so every request gets the same map; uid is empty until a
    // login message has been handled.
    host->registerHandler(sdk, "getUserInfo", "(Ljava/lang/String;)Ljava/lang/String;", [](const HostArgs&) {
        ValueMap info{{"uid", Value(state().loggedIn ? "desktop-player" : "")}, {"logged_in", Value(state().loggedIn)}};
        return HostValue(norvik::NDKHelper::toJson(Value(std::move(info))));
    });
}

size_t pumpDesktopChannelSdk() {
    size_t delivered = 0;
    // Answers queued while delivering wait for the next pump.
    std::deque<std::string> batch;
    // Swapping empties the shared queue first, so an answer queued during delivery counts as the
    // first again and schedules its own pump. It also keeps the loop's iterators valid, since new
    // pushes go to the other deque. With two answers waiting and a third queued during delivery,
    // this call returns 2.
    batch.swap(state().answers);
    for (const std::string& text : batch) {
        Java_com_easyndk_classes_AndroidNDKHelper_CPPNativeCallHandler(text.c_str());
        ++delivered;
    }
    return delivered;
}

// Turns true as soon as the login message is handled, which is before its queued answer is
// delivered.
bool desktopChannelSdkLoggedIn() { return state().loggedIn; }
