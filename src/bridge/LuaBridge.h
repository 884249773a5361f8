// LuaBridge: the one entry point through which native code calls script functions.
//
// The scripts register one handler function at start-up (`LuaBridge:getInstance():
// registerLuaHandler(fn)` from main.lua). callFunc(module, function, args) calls that
// handler as handler(module, function, args...) and returns its first result as text,
// which callers parse as JSON: a direct answer is an object whose "s" is "ok" with the
// payload in "d". When something goes wrong the answer is one of the texts below, none of
// which parses to such an object, so callers simply take their quiet path:
//
//   "error: script handler not set"   no handler registered yet (scripts not loaded)
//   "empty result"                     the handler returned nothing usable (or raised)
//
// Process-wide singleton, created on first getInstance() and never destroyed. Main thread
// only: calls run on the caller's thread and dispatch script events synchronously.
//
//   #include "bridge/LuaBridge.h"
//   std::string answer = LuaBridge::getInstance()->callFunc("logic.Player", "getName");
//   // with arguments (include "engine/base/Value.h" to build them):
//   LuaBridge::getInstance()->callFunc("logic.Level", "recordNewScore",
//                                      {engine::Value("level1"), engine::Value(1200)});
#pragma once

#include <functional>
#include <string>
#include <vector>

struct lua_State;

namespace engine {
class Value;
}

class LuaBridge {
public:
    static LuaBridge* getInstance();

    static constexpr const char* kNoHandler = "error: script handler not set";
    static constexpr const char* kEmptyResult = "empty result";

    // Calls handler(module, func) / handler(module, func, args...). See above.
    std::string callFunc(const std::string& module, const std::string& func);
    std::string callFunc(const std::string& module, const std::string& func, const std::vector<engine::Value>& args);

    // Takes a handler id from the script engine (a function reference); the previous one
    // is released first. unregisterLuaHandler() releases it and leaves 0.
    void registerLuaHandler(int handler);
    void unregisterLuaHandler();
    int getLuaHandler() const { return _handler; }

    // Forgets the handler without releasing it, for when the script state it belonged to
    // is gone (tests that recreate the script engine).
    void resetHandler() { _handler = 0; }

private:
    LuaBridge() = default;
    // Pushes the handler, module and function name, then lets pushArgs push the arguments
    // (returning how many), calls and reads the first result.
    std::string call(const std::string& module, const std::string& func,
                     const std::function<int(lua_State*)>& pushArgs);
    int _handler = 0;
};
