// Moving engine::Value in and out of the script state.
#include <lua.hpp>

#include <cmath>

#include "engine/base/Value.h"
#include "engine/script/ScriptEngine.h"

namespace engine {

namespace {

// Deeper nesting than this is cut (read as null): it protects against tables that contain
// themselves and against stack exhaustion on hostile data.
constexpr int kMaxDepth = 64;

// Puts exactly one value on the stack for each type listed, whatever the nesting. The recursive
// calls rely on that, because the rawseti and rawset below find their table by its distance from
// the top.
void push(lua_State* L, const Value& v, int depth) {
    // Each level holds a table, a key and a child at most, and the child's own call reserves its
    // slots. A stack that cannot grow raises a Lua error here.
    luaL_checkstack(L, 4, "value nesting too deep");
    switch (v.getType()) {
        case Value::Type::NONE: lua_pushnil(L); break;
        // Lua numbers are doubles, so integers beyond 2^53 lose their low bits: 9007199254740993
        // arrives as 9007199254740992.
        case Value::Type::INTEGER: lua_pushnumber(L, static_cast<lua_Number>(v.asInt64())); break;
        case Value::Type::FLOAT:
        case Value::Type::DOUBLE: lua_pushnumber(L, v.asDouble()); break;
        case Value::Type::BOOLEAN: lua_pushboolean(L, v.asBool()); break;
        case Value::Type::STRING: {
            std::string s = v.asString();
            lua_pushlstring(L, s.data(), s.size());
            break;
        }
        case Value::Type::VECTOR: {
            const ValueVector& vec = v.asValueVector();
            lua_createtable(L, static_cast<int>(vec.size()), 0);
            // The empty table is already pushed, so stopping here keeps the stack balanced; the
            // script sees an empty table at the cut.
            if (depth >= kMaxDepth) break;
            int i = 1;
            for (const Value& item : vec) {
                push(L, item, depth + 1);
                // Pops the item. A null item leaves a hole: [1, null, 3] has only keys 1 and 3 and
                // reads back as a map.
                lua_rawseti(L, -2, i++);
            }
            break;
        }
        case Value::Type::MAP: {
            const ValueMap& map = v.asValueMap();
            lua_createtable(L, 0, static_cast<int>(map.size()));
            if (depth >= kMaxDepth) break;
            for (const auto& kv : map) {
                lua_pushlstring(L, kv.first.data(), kv.first.size());
                push(L, kv.second, depth + 1);
                // Storing nil creates no entry, so a key with a null value is absent on the script
                // side.
                lua_rawset(L, -3);
            }
            break;
        }
    }
}

Value numberValue(lua_Number n) {
    // Up to 2^53 a double holds whole numbers exactly. 3.0 becomes integer 3, while 2.5, NaN and
    // the infinities stay doubles.
    if (std::isfinite(n) && std::floor(n) == n && std::fabs(n) <= 9007199254740992.0)
        return Value(static_cast<long long>(n));
    return Value(static_cast<double>(n));
}

Value read(lua_State* L, int idx, int depth) {
    switch (lua_type(L, idx)) {
        case LUA_TBOOLEAN: return Value(lua_toboolean(L, idx) != 0);
        case LUA_TNUMBER: return numberValue(lua_tonumber(L, idx));
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(L, idx, &len);
            return Value(std::string(s, len));
        }
        case LUA_TTABLE: break;
        default: return Value();
    }
    if (depth >= kMaxDepth) return Value();
    luaL_checkstack(L, 4, "value nesting too deep");
    // The pushes below would shift a negative index, so it is made absolute: with 5 values on the
    // stack, -1 becomes 5.
    idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
    // A table whose keys are exactly 1..n (n > 0) is an array; anything else a map.
    size_t n = lua_objlen(L, idx);
    size_t keys = 0;
    // An empty table counts as a map, so an empty vector comes back as an empty map.
    bool sequence = n > 0;
    lua_pushnil(L);
    while (lua_next(L, idx) != 0) {
        ++keys;
        if (sequence) {
            if (lua_type(L, -2) != LUA_TNUMBER) {
                sequence = false;
            } else {
                lua_Number k = lua_tonumber(L, -2);
                if (k < 1 || std::floor(k) != k || k > static_cast<lua_Number>(n)) sequence = false;
            }
        }
        lua_pop(L, 1);
    }
    // Keys are distinct, so n whole keys within 1..n must be all of them.
    if (sequence && keys == n) {
        ValueVector vec;
        vec.reserve(n);
        for (size_t i = 1; i <= n; ++i) {
            lua_rawgeti(L, idx, static_cast<int>(i));
            vec.push_back(read(L, -1, depth + 1));
            lua_pop(L, 1);
        }
        return Value(std::move(vec));
    }
    ValueMap map;
    lua_pushnil(L);
    while (lua_next(L, idx) != 0) {
        std::string key;
        int kt = lua_type(L, -2);
        if (kt == LUA_TSTRING) {
            size_t len = 0;
            const char* s = lua_tolstring(L, -2, &len);
            key.assign(s, len);
        } else if (kt == LUA_TNUMBER) {
            // Read with lua_tonumber because lua_tolstring would turn the key into a string in
            // place and confuse lua_next.
            key = numberValue(lua_tonumber(L, -2)).asString();
        } else if (kt == LUA_TBOOLEAN) {
            key = lua_toboolean(L, -2) ? "true" : "false";
        } else {
            lua_pop(L, 1);
            continue;  // functions, tables, userdata as keys have no text form
        }
        // Keys 1 and "1" share the text "1"; the one visited later wins.
        map[key] = read(L, -1, depth + 1);
        lua_pop(L, 1);
    }
    return Value(std::move(map));
}

}  // namespace

void ScriptEngine::pushValue(lua_State* L, const Value& value) { push(L, value, 0); }

Value ScriptEngine::toValue(lua_State* L, int idx) { return read(L, idx, 0); }

void ScriptEngine::pushValue(const Value& value) {
    if (_state) push(_state, value, 0);
}

void ScriptEngine::pushValues(const std::vector<Value>& values) {
    if (!_state) return;
    for (const Value& v : values) push(_state, v, 0);
}

}  // namespace engine
