// The platform SDK bridge the scripts use to reach the distribution channel's SDK on
// the host side: account login, tool bar, crash reports and whatever else the host's
// SDK class offers.
//
// InterfaceProtocol is the interface with do-nothing answers (0, false, ""); the real
// implementation is ProtocolAndroid, which calls static methods of the host class
// kSdkClass through the host-call registry and talks through the message bridge.
// Answers arriving later from the host are handed to script functions registered by
// name. Script functions are integer references owned by the script side; the script
// engine installs the caller that runs them (setScriptFunctionCaller). Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/base/Value.h"

// Receives every answer dictionary from the host after the script handlers.
class CallBackListener {
public:
    virtual ~CallBackListener() = default;
    virtual void onCallBack(const engine::ValueMap& params) = 0;
};

class InterfaceProtocol {
public:
    static constexpr const char* kSdkClass = "com/platform/main/sdk/src/SdkBaseClass";

    // Runs the script function `handler` with one argument (a dictionary becomes a script
    // table). Installed by the script engine.
    using ScriptFunctionCaller = std::function<void(int handler, const engine::Value& argument)>;
    // Lets the script side drop a reference that was replaced.
    using ScriptHandlerReleaser = std::function<void(int handler)>;
    static void setScriptFunctionCaller(ScriptFunctionCaller caller);
    static void setScriptHandlerReleaser(ScriptHandlerReleaser releaser);

    // Pushes params as a script table and calls the function; a 0 handler does nothing.
    virtual void callLuaFun(int handler, const engine::ValueMap& params);
    virtual ~InterfaceProtocol();
    virtual void login() = 0;
    // Stores the script function under name, replacing an earlier one.
    virtual void registerScriptHandlers(const std::string& name, int handler);
    // Stores a non-null listener (not owned).
    virtual void registerListener(CallBackListener* listener);
    virtual void loginOut() {}
    virtual void setAppId(int) {}
    virtual void setAppKey(const std::string&) {}
    virtual void initialize() {}
    virtual bool isLogin() { return false; }
    virtual void initSDK() {}
    virtual void enterPlatform(int) {}
    virtual void showToolBar() {}
    virtual void hideToolBar() {}
    virtual void pause() {}
    // `params` of kind NONE means "no parameter" in all of these.
    virtual void callOCFunctionWithName_oneParam_noBack(const std::string&, const engine::Value&) {}
    virtual void callOCFunctionWithName_noParam_noBack(const std::string&) {}
    // The answer as a dictionary value; NONE when there is no answer.
    virtual engine::Value callOCFunctionWithName_oneParam_oneBack(const std::string&, const engine::Value&) {
        return {};
    }
    virtual std::string callStringFuncWithParam(const std::string&, const engine::Value&) { return {}; }
    virtual int callIntFuncWithParam(const std::string&, const engine::Value&) { return 0; }
    virtual bool callBoolFuncWithParam(const std::string&, const engine::Value&) { return false; }
    virtual float callFloatFuncWithParam(const std::string&, const engine::Value&) { return 0.0f; }

    // Not virtual: the login answer's handler. A 0 handler keeps the old one.
    void registerLoginScriptHandler(int handler);
    int getLoginScriptHandler() const { return _loginScriptHandler; }
    int getScriptHandler(const std::string& name) const;
    CallBackListener* getListener() const { return _listener; }

protected:
    InterfaceProtocol() = default;
    // Calls the script function with a value of any kind (the crash text, for one).
    static void callScript(int handler, const engine::Value& argument);
    static void releaseScript(int handler);

    std::unique_ptr<std::map<std::string, int>> _scriptHandlers;  // created on first registration
    CallBackListener* _listener = nullptr;
    int _loginScriptHandler = 0;
};
