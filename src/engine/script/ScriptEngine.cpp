/*
 * Runs Lua code in one shared state and turns script errors into return codes, log lines and
 * reports. Strings, files and stored function handlers all end in pcall, which restores the stack,
 * records the last error and calls the reporter. Handlers are registry references tracked in a
 * list, so a number is checked before it is used. Custom loaders, preloads and search paths decide
 * what require finds, so they have to be set before the script that needs them. The log function
 * and reporter live outside the instance and outlast destroyInstance.
 */
#include "engine/script/ScriptEngine.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "engine/base/StringFormat.h"

namespace engine {

namespace {

ScriptEngine* g_instance = nullptr;

// Built on first use, so logging works without an engine instance and regardless of static
// initialization order.
ScriptEngine::LogFunction& logFunction() {
    static ScriptEngine::LogFunction fn;
    return fn;
}

ScriptEngine::ErrorReporter& errorReporter() {
    static ScriptEngine::ErrorReporter fn;
    return fn;
}

// Where the last error was raised, noted by the message handler.
std::string g_errorFunction = "?";
int g_errorLine = 0;

void noteErrorLocation(lua_State* L) {
    g_errorFunction = "?";
    g_errorLine = 0;
    lua_Debug ar;
    // Level 1 is the function that raised (or error() itself); walk to the first Lua frame.
    for (int level = 1; lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "nSl", &ar)) break;
        if (ar.currentline > 0) {
            g_errorLine = ar.currentline;
            // Lua has no name for a function when the call doesn't reveal one, as with a main
            // chunk; source and first line stand in, such as "main.lua:0".
            if (ar.name)
                g_errorFunction = ar.name;
            else if (ar.short_src[0])
                g_errorFunction = std::string(ar.short_src) + ":" + std::to_string(ar.linedefined);
            break;
        }
    }
}

// Message handler for protected calls: the error text plus a traceback.
int tracebackHandler(lua_State* L) {
    // Has to happen inside the handler: once lua_pcall returns, the failed frames are gone from
    // the stack.
    noteErrorLocation(L);
    const char* msg = lua_tostring(L, 1);
    if (!msg) {
        // An error object that converts itself to a string is returned as that text, without a
        // traceback.
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) return 1;
        msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    luaL_traceback(L, L, msg, 1);
    return 1;
}

// print() goes to the engine's log instead of stdout.
int luaPrint(lua_State* L) {
    int n = lua_gettop(L);
    std::string line;
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; ++i) {
        // lua_call consumes the function, so a copy is called and tostring stays on top for the
        // next argument.
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        if (!s) return luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1) line += '\t';
        line.append(s, len);
        lua_pop(L, 1);
    }
    ScriptEngine::log(1, "[LUA] %s", line.c_str());
    return 0;
}

}  // namespace

ScriptEngine* ScriptEngine::getInstance() {
    if (!g_instance) g_instance = new ScriptEngine();
    return g_instance;
}

// Closing the state drops its scripts, loaders and handlers; the next getInstance starts with a
// fresh one.
void ScriptEngine::destroyInstance() {
    delete g_instance;
    g_instance = nullptr;
}

bool ScriptEngine::hasInstance() { return g_instance != nullptr; }

void ScriptEngine::setLogFunction(LogFunction fn) { logFunction() = std::move(fn); }

void ScriptEngine::setErrorReporter(ErrorReporter reporter) { errorReporter() = std::move(reporter); }

// The level only matters to an installed log function; the stderr fallback prints every message
// alike.
void ScriptEngine::log(int level, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string text = vformatString(fmt, ap);
    va_end(ap);
    if (logFunction())
        logFunction()(level, text);
    else
        fprintf(stderr, "%s\n", text.c_str());
}

ScriptEngine::ScriptEngine() {
    _state = luaL_newstate();
    if (!_state) {
        // Out of (low) memory for the VM: scripts stay off, callers get failures.
        log(4, "[LUA ERROR] cannot create the script state");
        return;
    }
    luaL_openlibs(_state);
    lua_pushcfunction(_state, luaPrint);
    lua_setglobal(_state, "print");
}

ScriptEngine::~ScriptEngine() {
    if (_state) lua_close(_state);
}

void ScriptEngine::addLuaLoader(lua_CFunction loader) {
    if (!loader || !_state) return;
    lua_State* L = _state;
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");  // Lua 5.1 / LuaJIT name
    if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    // Shift entries 2..n up by one and put the new loader at 2 (after preload).
    int n = static_cast<int>(lua_objlen(L, -1));
    // Runs from the top down so no entry is overwritten before it moves. With 4 loaders, 4 goes to
    // 5, 3 to 4 and 2 to 3, which frees slot 2.
    for (int i = n; i >= 2; --i) {
        lua_rawgeti(L, -1, i);
        lua_rawseti(L, -2, i + 1);
    }
    lua_pushcfunction(L, loader);
    lua_rawseti(L, -2, n >= 1 ? 2 : 1);
    lua_pop(L, 2);
}

// Only stores the opener; it runs when a script first requires that name.
void ScriptEngine::addPreload(const char* name, lua_CFunction opener) {
    lua_State* L = _state;
    if (!L) return;
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, opener);
    lua_setfield(L, -2, name);
    lua_pop(L, 2);
}

void ScriptEngine::addSearchPath(const std::string& dir) {
    std::string d = dir;
    if (!d.empty() && d.back() != '/') d += '/';
    lua_State* L = _state;
    if (!L) return;
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    std::string old = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    // New directories go in front, so the one added last is searched first: "res" gives
    // "res/?.lua;res/?/init.lua;" followed by the old path.
    std::string path = d + "?.lua;" + d + "?/init.lua";
    if (!old.empty()) path += ";" + old;
    lua_pushlstring(L, path.data(), path.size());
    lua_setfield(L, -2, "path");
    lua_pop(L, 1);
}

std::string ScriptEngine::getPackagePath() const {
    lua_State* L = _state;
    if (!L) return {};
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    std::string path = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 2);
    return path;
}

// Expects the function on the stack with its arguments above it, and a state that exists. Returns
// 0 on success and 1 on failure; either way function, arguments and results are gone afterwards.
int ScriptEngine::pcall(int numArgs, int numResults, const ResultCollector& collect) {
    lua_State* L = _state;
    // With 5 values on the stack and 2 arguments, the function is at 3 and base is 2. The handler
    // is inserted at 3, moving the function to 4.
    int funcIdx = lua_gettop(L) - numArgs;
    int base = funcIdx - 1;  // stack height to restore
    lua_pushcfunction(L, tracebackHandler);
    lua_insert(L, funcIdx);
    int rc = lua_pcall(L, numArgs, numResults, funcIdx);
    if (rc != 0) {
        const char* msg = lua_tostring(L, -1);
        // Copied before the stack is cut back, since Lua owns the message and may free it once it
        // is popped.
        _lastError = msg ? msg : "(unknown script error)";
        log(4, "[LUA ERROR] %s", _lastError.c_str());
        lua_settop(L, base);
        // An error in a script run by the reporter is logged but not reported again, which
        // prevents endless recursion.
        if (errorReporter() && !_reporting) {
            std::string error = _lastError;  // the reporter may run scripts of its own
            _reporting = true;
            errorReporter()(g_errorFunction, g_errorLine, error);
            _reporting = false;
            // A script run by the reporter sets or clears the last error, so the original is put
            // back.
            _lastError = error;
        }
        return 1;
    }
    _lastError.clear();
    // The results are on top of the stack only during this call; the collector must copy what it
    // wants to keep. It isn't called for LUA_MULTRET, which is negative.
    if (collect && numResults > 0) collect(L, numResults);
    lua_settop(L, base);
    return 0;
}

int ScriptEngine::executeString(const std::string& code, const std::string& chunkName) {
    lua_State* L = _state;
    if (!L) return 1;
    const int top = lua_gettop(L);
    return runLoaded(luaL_loadbuffer(L, code.data(), code.size(), chunkName.c_str()), top);
}

int ScriptEngine::executeScriptFile(const std::string& path) {
    lua_State* L = _state;
    if (!L) return 1;
    const int top = lua_gettop(L);
    return runLoaded(luaL_loadfile(L, path.c_str()), top);
}

// After a luaL_load*: runs the chunk it pushed, or keeps and logs the load error and leaves
// the stack as it was at `top`.
int ScriptEngine::runLoaded(int loadStatus, int top) {
    if (loadStatus != 0) {
        const char* msg = lua_tostring(_state, -1);
        _lastError = msg ? msg : "(unknown load error)";
        log(4, "[LUA ERROR] %s", _lastError.c_str());
        lua_settop(_state, top);
        return 1;
    }
    return pcall(0, 0);
}

int ScriptEngine::reference(int idx) { return reference(_state, idx); }

// Accepts functions only and returns 0 for anything else, so 0 can mean "no handler". L may be a
// coroutine, since all threads of a state share one registry. The reference keeps the function
// from being collected until release.
int ScriptEngine::reference(lua_State* L, int idx) {
    if (!L || !lua_isfunction(L, idx)) return 0;
    lua_pushvalue(L, idx);
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    if (ref <= 0) return 0;
    _handlers.push_back(ref);
    return ref;
}

// Unknown or already released numbers are ignored. Lua may hand a freed number out again, so
// callers should forget it after this call.
void ScriptEngine::release(int handler) {
    auto it = std::find(_handlers.begin(), _handlers.end(), handler);
    if (handler <= 0 || it == _handlers.end()) return;
    _handlers.erase(it);
    luaL_unref(_state, LUA_REGISTRYINDEX, handler);
}

bool ScriptEngine::hasHandler(int handler) const {
    return handler > 0 && std::find(_handlers.begin(), _handlers.end(), handler) != _handlers.end();
}

// With a state, exactly one value is pushed, the function or nil, so the caller has one to pop
// even when this returns false. Without a state nothing is pushed.
bool ScriptEngine::pushHandler(int handler) {
    if (!_state) return false;
    if (!hasHandler(handler)) {
        lua_pushnil(_state);
        return false;
    }
    lua_rawgeti(_state, LUA_REGISTRYINDEX, handler);
    return true;
}

// The caller pushes the arguments first, then calls this. They are consumed even when the handler
// is unknown, so the stack stays balanced.
int ScriptEngine::executeFunctionByHandler(int handler, int numArgs, int numResults, const ResultCollector& collect) {
    lua_State* L = _state;
    if (!L) return 1;
    if (!hasHandler(handler)) {
        lua_pop(L, numArgs);
        _lastError = "no function for handler";
        log(3, "[LUA ERROR] function refid '%d' does not reference a Lua function", handler);
        return 1;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, handler);
    // Moves the function below its arguments, the order lua_pcall needs: with 2 arguments it goes
    // to index -3.
    lua_insert(L, -(numArgs + 1));
    return pcall(numArgs, numResults, collect);
}

}  // namespace engine
