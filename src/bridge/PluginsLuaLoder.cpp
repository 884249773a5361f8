/*
 * Exposes the platform SDK protocol to Lua as two global tables of C closures. Scripts hold these
 * tables rather than a C++ pointer: the InterfaceProtocol functions ask the C++ manager for the
 * protocol on each call, then convert arguments and results. In the other direction, script
 * functions become integer handlers that go to the protocol, and the caller and releaser installed
 * by loder lead back from there to the script engine. loder must run before a script uses either
 * table.
 */
#include "bridge/PluginsLuaLoder.h"

#include <lua.hpp>

#include <string>

#include "engine/base/Value.h"
#include "engine/script/ScriptEngine.h"
#include "framework/PluginManager.h"

namespace {

// May be null, so each binding tests the result before using it.
InterfaceProtocol* protocol() { return PluginManager::getInstance()->loadPlugin(); }

// Index of the first real argument: skips the object table when called with ':'.
int firstArg(lua_State* L) { return lua_rawequal(L, 1, lua_upvalueindex(1)) ? 2 : 1; }

// Copies by length, so zero bytes inside the Lua string are kept. A number is accepted too, since
// luaL_checklstring converts it; other types raise a Lua error.
std::string str(lua_State* L, int idx) {
    size_t len = 0;
    const char* s = luaL_checklstring(L, idx, &len);
    return std::string(s, len);
}

engine::Value valueArg(lua_State* L, int idx) { return engine::ScriptEngine::toValue(L, idx); }

// Turns the script function at idx into an integer handler. The type check comes first, so a wrong
// argument raises its error before a reference is taken.
int reference(lua_State* L, int idx) {
    luaL_checktype(L, idx, LUA_TFUNCTION);
    return engine::ScriptEngine::getInstance()->reference(L, idx);
}

// Returns the PluginManager table itself, held as upvalue 1, so the chained call
// PluginManager:getInstance():loadPlugin() works on plain tables.
int pm_getInstance(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}
// Looks the table up by its global name at call time. The C++ plugin is not touched here;
// protocol() fetches it when a method is called.
int pm_loadPlugin(lua_State* L) {
    lua_getglobal(L, "InterfaceProtocol");
    return 1;
}

// Defines a binding that ignores its Lua arguments and returns nothing. Without a protocol the
// call does nothing.
#define NOARG(fn, call)                                   \
    int fn(lua_State*) {                                  \
        if (InterfaceProtocol* p = protocol()) p->call(); \
        return 0;                                         \
    }
NOARG(ip_login, login)
NOARG(ip_loginOut, loginOut)
NOARG(ip_initialize, initialize)
NOARG(ip_initSDK, initSDK)
NOARG(ip_showToolBar, showToolBar)
NOARG(ip_hideToolBar, hideToolBar)
NOARG(ip_pause, pause)
#undef NOARG

int ip_isLogin(lua_State* L) {
    InterfaceProtocol* p = protocol();
    lua_pushboolean(L, p && p->isLogin());
    return 1;
}
// For sdk:setAppId(7) the table sits at index 1 and firstArg gives 2; for sdk.setAppId(7) it gives
// 1. Both read the 7.
int ip_setAppId(lua_State* L) {
    if (InterfaceProtocol* p = protocol()) p->setAppId(static_cast<int>(luaL_checkinteger(L, firstArg(L))));
    return 0;
}
int ip_setAppKey(lua_State* L) {
    if (InterfaceProtocol* p = protocol()) p->setAppKey(str(L, firstArg(L)));
    return 0;
}
int ip_enterPlatform(lua_State* L) {
    // A missing argument counts as 0, in both call styles.
    if (InterfaceProtocol* p = protocol()) p->enterPlatform(static_cast<int>(luaL_optinteger(L, firstArg(L), 0)));
    return 0;
}
int ip_registerScriptHandlers(lua_State* L) {
    int a = firstArg(L);
    // The name and the function are checked before the protocol is fetched, so bad arguments raise
    // an error whether or not there is one.
    std::string name = str(L, a);
    int handler = reference(L, a + 1);
    if (InterfaceProtocol* p = protocol()) p->registerScriptHandlers(name, handler);
    return 0;
}
int ip_registerLoginScriptHandler(lua_State* L) {
    int handler = reference(L, firstArg(L));
    if (InterfaceProtocol* p = protocol()) p->registerLoginScriptHandler(handler);
    return 0;
}
int ip_oneParamNoBack(lua_State* L) {
    int a = firstArg(L);
    if (InterfaceProtocol* p = protocol()) p->callOCFunctionWithName_oneParam_noBack(str(L, a), valueArg(L, a + 1));
    return 0;
}
int ip_noParamNoBack(lua_State* L) {
    if (InterfaceProtocol* p = protocol()) p->callOCFunctionWithName_noParam_noBack(str(L, firstArg(L)));
    return 0;
}
int ip_oneParamOneBack(lua_State* L) {
    int a = firstArg(L);
    InterfaceProtocol* p = protocol();
    // Without a protocol a default Value is pushed instead, because the function promises Lua one
    // result either way.
    engine::ScriptEngine::pushValue(
        L, p ? p->callOCFunctionWithName_oneParam_oneBack(str(L, a), valueArg(L, a + 1)) : engine::Value());
    return 1;
}
// The typed calls below share one pattern: a name, one value, and one result. Without a protocol
// the result is "", 0, false or 0.0, according to the type.
int ip_callString(lua_State* L) {
    int a = firstArg(L);
    InterfaceProtocol* p = protocol();
    std::string s = p ? p->callStringFuncWithParam(str(L, a), valueArg(L, a + 1)) : std::string();
    lua_pushlstring(L, s.data(), s.size());
    return 1;
}
int ip_callInt(lua_State* L) {
    int a = firstArg(L);
    InterfaceProtocol* p = protocol();
    lua_pushinteger(L, p ? p->callIntFuncWithParam(str(L, a), valueArg(L, a + 1)) : 0);
    return 1;
}
int ip_callBool(lua_State* L) {
    int a = firstArg(L);
    InterfaceProtocol* p = protocol();
    lua_pushboolean(L, p && p->callBoolFuncWithParam(str(L, a), valueArg(L, a + 1)));
    return 1;
}
int ip_callFloat(lua_State* L) {
    int a = firstArg(L);
    InterfaceProtocol* p = protocol();
    lua_pushnumber(L, p ? p->callFloatFuncWithParam(str(L, a), valueArg(L, a + 1)) : 0.0f);
    return 1;
}

// Expects the target table on top of the stack and leaves it there. The table is copied as the
// closure's upvalue 1, which firstArg compares with the first argument to tell ':' from '.'.
void method(lua_State* L, const char* name, lua_CFunction fn) {
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, fn, 1);
    lua_setfield(L, -2, name);
}

}  // namespace

void PluginsLuaLoder::loder(lua_State* L) {
    // The bridge runs registered script functions through the script engine.
    InterfaceProtocol::setScriptFunctionCaller([](int handler, const engine::Value& argument) {
        // Handler 0 stands for no function. The hasInstance test keeps a late callback from
        // reaching for the engine when there is none.
        if (handler == 0 || !engine::ScriptEngine::hasInstance()) return;
        engine::ScriptEngine* se = engine::ScriptEngine::getInstance();
        // The argument has to be on the stack before the call; the 1 below tells the engine how
        // many values to take.
        se->pushValue(argument);
        se->executeFunctionByHandler(handler, 1);
    });
    InterfaceProtocol::setScriptHandlerReleaser([](int handler) {
        if (engine::ScriptEngine::hasInstance()) engine::ScriptEngine::getInstance()->release(handler);
    });

    // Each table stays on top while method fills it; lua_setglobal then pops it, which leaves the
    // stack as it was.
    lua_newtable(L);
    method(L, "getInstance", pm_getInstance);
    method(L, "loadPlugin", pm_loadPlugin);
    lua_setglobal(L, "PluginManager");

    lua_newtable(L);
    method(L, "login", ip_login);
    method(L, "loginOut", ip_loginOut);
    method(L, "initialize", ip_initialize);
    method(L, "initSDK", ip_initSDK);
    method(L, "showToolBar", ip_showToolBar);
    method(L, "hideToolBar", ip_hideToolBar);
    method(L, "pause", ip_pause);
    method(L, "isLogin", ip_isLogin);
    method(L, "setAppId", ip_setAppId);
    method(L, "setAppKey", ip_setAppKey);
    method(L, "enterPlatform", ip_enterPlatform);
    method(L, "registerScriptHandlers", ip_registerScriptHandlers);
    method(L, "registerLoginScriptHandler", ip_registerLoginScriptHandler);
    method(L, "callOCFunctionWithName_oneParam_noBack", ip_oneParamNoBack);
    method(L, "callOCFunctionWithName_noParam_noBack", ip_noParamNoBack);
    method(L, "callOCFunctionWithName_oneParam_oneBack", ip_oneParamOneBack);
    method(L, "callStringFuncWithParam", ip_callString);
    method(L, "callIntFuncWithParam", ip_callInt);
    method(L, "callBoolFuncWithParam", ip_callBool);
    method(L, "callFloatFuncWithParam", ip_callFloat);
    lua_setglobal(L, "InterfaceProtocol");
}
