/*
 * Keeps the script function references through which host answers get back to the scripts, and
 * runs or releases them through two process-wide hooks. A handler is registered under a name or as
 * the login handler, is looked up later by getScriptHandler or its getter, and is then run through
 * callScript. Reference 0 stands for "no function" throughout. Until the hooks are installed,
 * running and releasing do nothing.
 */
#include "framework/InterfaceProtocol.h"

#include <cstdio>

namespace {
InterfaceProtocol::ScriptFunctionCaller& caller() {
    // Allocated once and not destroyed, so the hook stays usable while other static objects are
    // torn down at exit.
    static auto* c = new InterfaceProtocol::ScriptFunctionCaller();
    return *c;
}
InterfaceProtocol::ScriptHandlerReleaser& releaser() {
    static auto* r = new InterfaceProtocol::ScriptHandlerReleaser();
    return *r;
}
}  // namespace

void InterfaceProtocol::setScriptFunctionCaller(ScriptFunctionCaller c) { caller() = std::move(c); }
void InterfaceProtocol::setScriptHandlerReleaser(ScriptHandlerReleaser r) { releaser() = std::move(r); }

void InterfaceProtocol::callScript(int handler, const engine::Value& argument) {
    if (handler == 0 || !caller()) return;
    ScriptFunctionCaller call = caller();  // the script may replace the caller while it runs
    call(handler, argument);
}

void InterfaceProtocol::releaseScript(int handler) {
    if (handler != 0 && releaser()) releaser()(handler);
}

InterfaceProtocol::~InterfaceProtocol() = default;

void InterfaceProtocol::callLuaFun(int handler, const engine::ValueMap& params) {
    if (handler == 0) return;
    callScript(handler, engine::Value(params));
}

void InterfaceProtocol::registerScriptHandlers(const std::string& name, int handler) {
    if (!_scriptHandlers) _scriptHandlers = std::make_unique<std::map<std::string, int>>();
    auto it = _scriptHandlers->find(name);
    if (it != _scriptHandlers->end()) {
        // Registering the same reference again must not release it, because the map goes on
        // holding it.
        if (it->second != handler) releaseScript(it->second);
        it->second = handler;
    } else {
        (*_scriptHandlers)[name] = handler;
    }
}

void InterfaceProtocol::registerListener(CallBackListener* listener) {
    if (listener) _listener = listener;
}

void InterfaceProtocol::registerLoginScriptHandler(int handler) {
    if (handler == 0) {
        std::printf("LoginScriptHandler is not nil!\n");
        return;
    }
    if (_loginScriptHandler != 0 && _loginScriptHandler != handler) releaseScript(_loginScriptHandler);
    _loginScriptHandler = handler;
}

int InterfaceProtocol::getScriptHandler(const std::string& name) const {
    if (!_scriptHandlers) return 0;
    auto it = _scriptHandlers->find(name);
    return it == _scriptHandlers->end() ? 0 : it->second;
}
