/*
 * Holds one script function reference and sends native calls to it. Both forms of callFunc meet in
 * call(), which pushes the two names and then the caller's arguments, runs the handler and copies
 * its first result out as text. The stack goes back to its earlier height whether or not a usable
 * result came.
 */
#include "bridge/LuaBridge.h"

#include <lua.hpp>

#include "engine/script/ScriptEngine.h"

LuaBridge* LuaBridge::getInstance() {
    static LuaBridge* instance = new LuaBridge();
    return instance;
}

void LuaBridge::registerLuaHandler(int handler) {
    // Registering again would otherwise leave the earlier function referenced in the engine; with
    // no engine alive the old id is simply overwritten.
    if (_handler != 0 && engine::ScriptEngine::hasInstance()) engine::ScriptEngine::getInstance()->release(_handler);
    _handler = handler;
}

void LuaBridge::unregisterLuaHandler() {
    if (_handler != 0 && engine::ScriptEngine::hasInstance()) engine::ScriptEngine::getInstance()->release(_handler);
    _handler = 0;
}

std::string LuaBridge::callFunc(const std::string& module, const std::string& func) { return call(module, func, {}); }

std::string LuaBridge::call(const std::string& module, const std::string& func,
                            const std::function<int(lua_State*)>& pushArgs) {
    if (_handler == 0 || !engine::ScriptEngine::hasInstance()) return kNoHandler;
    engine::ScriptEngine* engine = engine::ScriptEngine::getInstance();
    lua_State* L = engine->getLuaState();
    if (!L) return kNoHandler;
    int top = lua_gettop(L);
    lua_pushlstring(L, module.data(), module.size());
    lua_pushlstring(L, func.data(), func.size());
    // Two arguments from pushArgs give argc 4.
    int argc = 2 + (pushArgs ? pushArgs(L) : 0);
    std::string result;
    bool have = false;
    engine->executeFunctionByHandler(_handler, argc, 1, [&](lua_State* S, int) {
        // The first result as text: strings as they are, numbers and booleans spelled out;
        // nil, tables and functions count as no result.
        int t = lua_type(S, -1);
        if (t == LUA_TSTRING || t == LUA_TNUMBER) {
            size_t len = 0;
            const char* s = lua_tolstring(S, -1, &len);
            // Copied with its length before the stack is reset, so zero bytes inside the text
            // survive.
            result.assign(s, len);
            have = true;
        } else if (t == LUA_TBOOLEAN) {
            result = lua_toboolean(S, -1) ? "true" : "false";
            have = true;
        }
    });
    lua_settop(L, top);
    return have ? result : std::string(kEmptyResult);
}
