/*
 * Gives scripts a global table Native with events, a per-frame callback, JSON conversion, files,
 * settings and the log. Encoding walks a Lua value recursively into text; decoding walks a parsed
 * tree recursively onto the Lua stack. The two share an array metatable and a null marker, so
 * empty arrays and nulls survive a round trip. The single frame callback is kept in file-level
 * variables with the Lua state it belongs to, and that state is compared before the reference is
 * used. registerNative must run before scripts use Native; shutdown drops the callback.
 */
#include "bridge/ScriptNative.h"

#include <lua.hpp>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <sstream>
#include <vector>

#include "engine/base/Clock.h"
#include "engine/base/JsonText.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scheduler.h"
#include "engine/platform/FileUtils.h"
#include "engine/script/ScriptEngine.h"
#include "engine/platform/Application.h"
#include "framework/AppInformation.h"

namespace scriptnative {

namespace {

int g_frameHandler = 0;
lua_State* g_frameState = nullptr;
// Only its address matters; the value is never read.
char g_schedulerTarget;  // identity for the scheduler

constexpr const char* kArrayMeta = "plonko.json.array";
// The pointer itself is the null marker, passed as light userdata, so scripts can compare a value
// with Native.NULL.
constexpr const char* kNullKey = "plonko.json.null";
constexpr int kMaxDepth = 64;

void stopFrameHandler() {
    engine::Director::getInstance()->getScheduler()->unscheduleUpdate(&g_schedulerTarget);
    // The reference is released only in the state it was made in. In another state the same number
    // could belong to a different function.
    if (g_frameHandler && engine::ScriptEngine::hasInstance() &&
        engine::ScriptEngine::getInstance()->getLuaState() == g_frameState)
        engine::ScriptEngine::getInstance()->release(g_frameHandler);
    g_frameHandler = 0;
    g_frameState = nullptr;
}

int l_dispatchEvent(lua_State* L) {
    std::string name = luaL_checkstring(L, 1);
    size_t len = 0;
    // A missing text becomes "" with len still 0. An explicit length keeps zero bytes in the
    // payload.
    const char* text = lua_isnoneornil(L, 2) ? "" : luaL_checklstring(L, 2, &len);
    engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(name, std::string(text, len));
    return 0;
}

int l_now(lua_State* L) {
    lua_pushnumber(L, engine::Clock::now());
    return 1;
}

int l_setFrameHandler(lua_State* L) {
    // The old handler goes first, so at most one is active; passing nil or nothing therefore just
    // stops it.
    stopFrameHandler();
    if (lua_isnoneornil(L, 1)) return 0;
    luaL_checktype(L, 1, LUA_TFUNCTION);
    engine::ScriptEngine* se = engine::ScriptEngine::getInstance();
    g_frameHandler = se->reference(L, 1);
    // The engine's state is stored rather than L, which may be a coroutine and would then fail the
    // comparisons made later.
    g_frameState = se->getLuaState();
    // The lambda captures nothing and reads the globals on each frame, so it follows whatever
    // handler is set at that moment.
    engine::Director::getInstance()->getScheduler()->scheduleUpdate(&g_schedulerTarget, 0, false, [](float dt) {
        if (!g_frameHandler || !engine::ScriptEngine::hasInstance()) return;
        engine::ScriptEngine* engine = engine::ScriptEngine::getInstance();
        if (engine->getLuaState() != g_frameState) return;  // the state it belonged to is gone
        lua_pushnumber(engine->getLuaState(), dt);
        engine->executeFunctionByHandler(g_frameHandler, 1);
    });
    return 0;
}

// ------------------------------------------------------------------ JSON

void encodeNumber(std::string& out, lua_Number n) {
    // JSON has no spelling for NaN or infinity.
    if (!std::isfinite(n)) {
        out += "null";
        return;
    }
    char buf[64];
    // Whole numbers below 1e15 are written without point or exponent, so 3.0 gives "3". Others get
    // 17 significant digits, enough to read the same double back: 0.1 gives "0.10000000000000001".
    if (std::floor(n) == n && std::fabs(n) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", n);
    else
        std::snprintf(buf, sizeof buf, "%.17g", n);
    out += buf;
}

void encode(lua_State* L, int idx, std::string& out, int depth);

// idx must be an absolute index, because the pushes below would shift a negative one.
void encodeTable(lua_State* L, int idx, std::string& out, int depth) {
    bool markedArray = false;
    if (lua_getmetatable(L, idx)) {
        luaL_getmetatable(L, kArrayMeta);
        markedArray = lua_rawequal(L, -1, -2);
        lua_pop(L, 2);
    }
    // Raw length, used with the key count to recognise a sequence: {10,20} has n = 2 and 2 keys
    // and becomes an array, while {10,20,x=1} has 3 keys and becomes an object.
    size_t n = lua_objlen(L, idx);
    size_t keys = 0;
    bool allIndex = true;
    lua_pushnil(L);
    while (lua_next(L, idx) != 0) {
        ++keys;
        if (lua_type(L, -2) != LUA_TNUMBER) allIndex = false;
        lua_pop(L, 1);
    }
    // An unmarked empty table has no keys and comes out as {}; only the array metatable makes it
    // [].
    bool isArray = markedArray || (keys > 0 && allIndex && keys == n);
    if (isArray) {
        out += '[';
        for (size_t i = 1; i <= n; ++i) {
            if (i > 1) out += ',';
            lua_rawgeti(L, idx, static_cast<int>(i));
            encode(L, lua_gettop(L), out, depth + 1);
            lua_pop(L, 1);
        }
        out += ']';
        return;
    }
    // Objects with their keys in ascending order, so the text is stable.
    std::vector<std::string> names;
    lua_pushnil(L);
    while (lua_next(L, idx) != 0) {
        // The value is popped and the key stays on top, where the next lua_next needs it. Keys
        // other than strings and numbers are left out.
        lua_pop(L, 1);
        int kt = lua_type(L, -1);
        if (kt == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L, -1, &len);
            names.emplace_back(s, len);
        } else if (kt == LUA_TNUMBER) {
            // The key is read as a number and spelled separately. lua_tolstring would turn it into
            // a string in place and confuse lua_next.
            std::string k;
            encodeNumber(k, lua_tonumber(L, -1));
            names.push_back(k);
        }
    }
    // The order is that of the text, so "10" comes before "2".
    std::sort(names.begin(), names.end());
    out += '{';
    bool first = true;
    for (const std::string& name : names) {
        // Number keys were spelled as text; look them up both ways.
        lua_pushlstring(L, name.data(), name.size());
        lua_rawget(L, idx);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            char* end = nullptr;
            // A key 1 was spelled "1"; the string lookup finds nothing, strtod gives 1.0 and the
            // number lookup succeeds. The 17 digits from encodeNumber let fractional keys be found
            // again too.
            double d = std::strtod(name.c_str(), &end);
            if (end && *end == '\0') {
                lua_pushnumber(L, d);
                lua_rawget(L, idx);
            } else {
                lua_pushnil(L);
            }
        }
        if (!first) out += ',';
        first = false;
        engine::appendJsonString(out, name);
        out += ':';
        encode(L, lua_gettop(L), out, depth + 1);
        lua_pop(L, 1);
    }
    out += '}';
}

void encode(lua_State* L, int idx, std::string& out, int depth) {
    // Bounds the recursion: a table whose only element is itself gives 65 nested arrays, depths 0
    // to 64, with null in the middle.
    if (depth > kMaxDepth) {
        out += "null";
        return;
    }
    switch (lua_type(L, idx)) {
        case LUA_TBOOLEAN: out += lua_toboolean(L, idx) ? "true" : "false"; break;
        case LUA_TNUMBER: encodeNumber(out, lua_tonumber(L, idx)); break;
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(L, idx, &len);
            engine::appendJsonString(out, std::string_view(s, len));
            break;
        }
        case LUA_TTABLE:
            // Each level keeps its element on the stack while the deeper one runs, so nesting
            // could outgrow the slots Lua grants a C function by default.
            if (!lua_checkstack(L, 8)) {
                out += "null";
                break;
            }
            encodeTable(L, idx, out, depth);
            break;
        // Covers nil, functions and userdata, and with them the light userdata behind Native.NULL.
        default: out += "null";
    }
}

int l_jsonEncode(lua_State* L) {
    // Drops extra arguments and fills a missing one with nil, which encodes as "null".
    lua_settop(L, 1);
    std::string out;
    encode(L, 1, out, 0);
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

// Leaves exactly one value on the stack in every case; the table branches rely on that for their
// relative indexes.
void pushJson(lua_State* L, const Json::Value& v, int depth) {
    if (depth > kMaxDepth || !lua_checkstack(L, 6)) {
        lua_pushlightuserdata(L, const_cast<char*>(kNullKey));
        return;
    }
    switch (v.type()) {
        // A real nil would remove the entry from its table. With the marker, [1,null,3] keeps
        // three elements.
        case Json::nullValue: lua_pushlightuserdata(L, const_cast<char*>(kNullKey)); break;
        case Json::intValue: lua_pushnumber(L, static_cast<lua_Number>(v.asInt64())); break;
        case Json::uintValue: lua_pushnumber(L, static_cast<lua_Number>(v.asUInt64())); break;
        case Json::realValue: lua_pushnumber(L, v.asDouble()); break;
        case Json::stringValue: {
            const char* b = nullptr;
            const char* e = nullptr;
            // Begin and end pointers are used instead of a C string, so an escaped zero byte does
            // not cut the text.
            v.getString(&b, &e);
            lua_pushlstring(L, b ? b : "", b ? static_cast<size_t>(e - b) : 0);
            break;
        }
        case Json::booleanValue: lua_pushboolean(L, v.asBool()); break;
        case Json::arrayValue:
            lua_createtable(L, static_cast<int>(v.size()), 0);
            for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
                pushJson(L, v[i], depth + 1);
                // JSON indexes start at 0 and Lua's at 1.
                lua_rawseti(L, -2, static_cast<int>(i + 1));
            }
            // Marks the table as an array, so that a decoded [] is encoded as [] again and not as
            // {}.
            luaL_getmetatable(L, kArrayMeta);
            lua_setmetatable(L, -2);
            break;
        case Json::objectValue:
            lua_createtable(L, 0, static_cast<int>(v.size()));
            for (auto it = v.begin(); it != v.end(); ++it) {
                std::string key = it.name();
                lua_pushlstring(L, key.data(), key.size());
                pushJson(L, *it, depth + 1);
                lua_rawset(L, -3);
            }
            break;
    }
}

int l_jsonDecode(lua_State* L) {
    size_t len = 0;
    const char* text = luaL_checklstring(L, 1, &len);
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errs;
    if (!reader->parse(text, text + len, &root, &errs)) {
        // nil plus a message means failure. It cannot be mistaken for the text "null", which
        // decodes to the marker.
        lua_pushnil(L);
        lua_pushlstring(L, errs.data(), errs.size());
        return 2;
    }
    pushJson(L, root, 0);
    return 1;
}

int l_readFile(lua_State* L) {
    bool ok = false;
    std::string data = engine::FileUtils::getInstance()->getStringFromFile(luaL_checkstring(L, 1), &ok);
    // ok separates a failed read, which gives nil, from an empty file, which gives "".
    if (!ok) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushlstring(L, data.data(), data.size());
    return 1;
}

int l_writablePath(lua_State* L) {
    std::string p = engine::FileUtils::getInstance()->getWritablePath();
    lua_pushlstring(L, p.data(), p.size());
    return 1;
}

int l_getValue(lua_State* L) {
    std::string v = AppInformation::getInstance()->getValue(luaL_checkstring(L, 1));
    lua_pushlstring(L, v.data(), v.size());
    return 1;
}

int l_log(lua_State* L) {
    int level = static_cast<int>(luaL_optinteger(L, 1, 1));
    const char* text = luaL_optstring(L, 2, "");
    // The text goes in as an argument of "%s", so percent signs in it are printed as they are.
    AppInformation::getInstance()->log(level, "%s", text);
    return 0;
}

// Native.language(): the language the game shows ("zh_CN" or "en_US", from the application's
// language code, which the game sets with its choice), for the few texts the scripts make
// themselves (a new player's name).
int l_language(lua_State* L) {
    // Without an application, or with a code other than "en", the answer is "zh_CN".
    const engine::Application* app = engine::Application::getInstance();
    lua_pushstring(L, app && app->getCurrentLanguageCode() == "en" ? "en_US" : "zh_CN");
    return 1;
}

const luaL_Reg kNative[] = {
    {"dispatchEvent", l_dispatchEvent},
    {"now", l_now},
    {"setFrameHandler", l_setFrameHandler},
    {"jsonEncode", l_jsonEncode},
    {"jsonDecode", l_jsonDecode},
    {"readFile", l_readFile},
    {"writablePath", l_writablePath},
    {"getValue", l_getValue},
    {"log", l_log},
    {"language", l_language},
    {nullptr, nullptr},
};

}  // namespace

void registerNative(lua_State* L) {
    // The metatable has to exist in this state's registry before it is published as ARRAY below.
    // Scripts can set it on an empty table to have it encoded as [].
    luaL_newmetatable(L, kArrayMeta);
    lua_pop(L, 1);
    lua_newtable(L);
    luaL_register(L, nullptr, kNative);
    luaL_getmetatable(L, kArrayMeta);
    lua_setfield(L, -2, "ARRAY");
    lua_pushlightuserdata(L, const_cast<char*>(kNullKey));
    lua_setfield(L, -2, "NULL");
    lua_setglobal(L, "Native");
}

// Call it while the script engine still exists if the reference is to be released; afterwards only
// the schedule and the variables are cleared.
void shutdown() { stopFrameHandler(); }

}  // namespace scriptnative
