/*
 * Offers small helpers for time, strings, integers, search paths and object conversion, first as
 * CVUtil functions and then as Lua wrappers around them. Each l_ function reads its arguments from
 * the Lua stack, calls its CVUtil counterpart and pushes the result, if there is one. registerLua
 * publishes the wrappers as the global table CVUtil and the platform constants as CVPlatform. The
 * clock offset, guide flag and original package path live in file-level variables shared by C++
 * and script callers. registerLua should run before scripts change package.path, because the first
 * read is cached.
 */
#include "bridge/CVUtil.h"

#include <lua.hpp>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <chrono>
#include <ctime>
#include <thread>

#include "bridge/LuaContainers.h"
#include "engine/platform/FileUtils.h"
#include "engine/script/RefContainers.h"
#include "engine/script/ScriptEngine.h"

using engine::Ref;
using engine::Value;

namespace {

// Device time minus server time, in seconds; 0 until syncTime runs, so server time then equals
// device time.
long long g_timeDiff = 0;
bool g_guideState = false;
// Kept apart from the string so that an empty or absent path also counts as read.
bool g_origPathRead = false;
std::string g_origPackagePath;

long long deviceSeconds() { return static_cast<long long>(std::time(nullptr)); }

// Byte order with the bytes taken as signed chars (so bytes >= 0x80 sort first);
// std::string's own comparison uses unsigned bytes.
bool signedLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<signed char>(x) < static_cast<signed char>(y);
    });
}

// A negative count is raised to 0, since casting it to size_t would ask for a huge string.
void indentTo(std::string& out, int n) { out.append(static_cast<size_t>(std::max(0, n)), ' '); }

void describe(std::string& out, Ref* obj, int indent, int step);

// Containers may hold null entries; they are printed as a message here so that describe receives
// only real objects from its containers.
void describeElement(std::string& out, Ref* obj, int indent, int step) {
    if (!obj) {
        out += " get obj error";
        return;
    }
    describe(out, obj, indent, step);
}

// Appends a readable dump of obj, trying one type after another. The caller has already indented
// the first line; children go step deeper and the closing bracket returns to indent. An array
// holding the integer 5, at indent 0 and step 2, gives "array[ ", then "  5", then "]" on separate
// lines. Types not tested here, such as RefBool and RefFloat, end in the last branch. The objects
// must form a tree without cycles, or the recursion would not end.
void describe(std::string& out, Ref* obj, int indent, int step) {
    if (auto* d = dynamic_cast<engine::RefDictionary*>(obj)) {
        out += "dictionary{\n";
        for (const auto& kv : d->data()) {
            indentTo(out, indent + step);
            out += "\"" + kv.first + "\" : ";
            describeElement(out, kv.second, indent + step, step);
            out += "\n";
        }
        indentTo(out, indent);
        out += "}";
    } else if (auto* a = dynamic_cast<engine::RefArray*>(obj)) {
        out += "array[ \n";
        for (Ref* item : a->data()) {
            indentTo(out, indent + step);
            describeElement(out, item, indent + step, step);
            out += "\n";
        }
        indentTo(out, indent);
        out += "]";
    } else if (auto* pa = dynamic_cast<engine::RefPointArray*>(obj)) {
        out += "point array[ \n";
        for (const auto& p : pa->getControlPoints()) {
            indentTo(out, indent + step);
            out += "(" + Value(p.x).asString() + ", " + Value(p.y).asString() + ")\n";
        }
        indentTo(out, indent);
        out += "]";
    } else if (auto* p = dynamic_cast<engine::RefPoint*>(obj)) {
        out += "(" + Value(p->getPoint().x).asString() + ", " + Value(p->getPoint().y).asString() + ")";
    } else if (auto* s = dynamic_cast<engine::RefString*>(obj)) {
        out += "\"" + s->getString() + "\"";
    } else if (auto* i = dynamic_cast<engine::RefInteger*>(obj)) {
        out += std::to_string(i->getValue());
    } else {
        out += "unKnow type";
    }
}

}  // namespace

// Compares the value's metatable with the one registered under typeName, by identity. An
// unregistered name reads as nil and gives false.
bool CVUtil::checkType(lua_State* L, int idx, const std::string& typeName) {
    // lua_getmetatable pushes nothing when it returns 0, so this early return leaves the stack as
    // it was.
    if (!lua_isuserdata(L, idx) || !lua_getmetatable(L, idx)) return false;
    lua_getfield(L, LUA_REGISTRYINDEX, typeName.c_str());
    bool same = !lua_isnil(L, -1) && lua_rawequal(L, -1, -2);
    // Drops both the registry entry and the metatable, so the stack is balanced for the caller.
    lua_pop(L, 2);
    return same;
}

// Seconds to add to local time to reach UTC+8. At UTC+8 tm_gmtoff is 28800, minutesWest is -480
// and the result 0; at UTC the result is 28800, and at UTC+9 it is -3600.
int CVUtil::offsetCurrentZoneToE8() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    long minutesWest = -local.tm_gmtoff / 60;
    return static_cast<int>(minutesWest * 60 + 28800);
}

// If the device reads 1000 when the server says 940, the difference is 60; when the device later
// reads 1100, getSvrTimeInterval gives 1040. Changing the device clock after the sync shifts that
// result too.
long long CVUtil::syncTime(long long serverSeconds) {
    g_timeDiff = deviceSeconds() - serverSeconds;
    return g_timeDiff;
}

long long CVUtil::getSvrTimeInterval() { return deviceSeconds() - g_timeDiff; }

void CVUtil::setGuideState(bool state) { g_guideState = state; }
bool CVUtil::getGuideState() { return g_guideState; }

// Blocks the calling thread for 300 ms and then kills the process. SIGKILL cannot be caught, so no
// destructors or exit handlers run; anything that must persist has to be written beforehand.
void CVUtil::exitNow() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(getpid(), SIGKILL);
}

// Reads package.path once and returns the cached copy afterwards, even for a different Lua state.
// A null L before the first read returns the empty string without marking it as read, so a later
// call can still fetch it.
std::string CVUtil::getLuaOrigPackagePath(lua_State* L) {
    if (!g_origPathRead && L) {
        lua_getglobal(L, "package");
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "path");
            if (lua_isstring(L, -1)) g_origPackagePath = lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        g_origPathRead = true;
    }
    return g_origPackagePath;
}

// Puts high in the upper 16 bits: high 1 and low 2 give 65538. low is ORed in unmasked, so it has
// to lie within 0..65535 or it would alter the upper half. The shift is done unsigned to avoid
// signed overflow.
int CVUtil::mergeInt32(int high, int low) {
    uint32_t v = (static_cast<uint32_t>(high) << 16) | static_cast<uint32_t>(low);
    return static_cast<int>(v);
}

// The upper half keeps the sign and the lower half does not: -1 becomes {-1, 65535}, which
// mergeInt32 turns back into -1.
std::vector<int> CVUtil::cutInt32(int value) { return {value >> 16, value & 0xFFFF}; }

// Empty pieces are kept, so "a,,b" gives "a", "", "b" and "a," gives "a", "". Empty text gives no
// pieces at all.
std::vector<std::string> CVUtil::split(const std::string& text, const std::string& sep) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    // find with an empty separator matches at start without advancing, so the loop below would
    // never end.
    if (sep.empty()) {
        out.push_back(text);
        return out;
    }
    size_t start = 0;
    for (;;) {
        size_t pos = text.find(sep, start);
        if (pos == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, pos - start));
        start = pos + sep.size();
    }
    return out;
}

engine::RefArray* CVUtil::cutString(const std::string& text, const std::string& sep) {
    engine::RefArray* arr = engine::RefArray::create();
    for (const std::string& piece : split(text, sep)) arr->addObject(engine::RefString::create(piece));
    return arr;
}

std::string CVUtil::sortUrlString(const std::string& address) {
    if (address.empty()) return address;
    size_t q = address.find('?');
    if (q == std::string::npos) {
        engine::ScriptEngine::log(1, "error sort url :%s", address.c_str());
        return address;
    }
    std::string head = address.substr(0, q);
    std::string query = address.substr(q + 1);
    if (head.empty() || query.empty()) return address;
    std::vector<std::string> params = split(query, "&");
    std::stable_sort(params.begin(), params.end(), signedLess);
    std::string out;
    for (const std::string& p : params) out += p;
    return out;
}

void CVUtil::insertToSearchPathBegin(const std::string& path) {
    engine::FileUtils::getInstance()->addSearchPath(path, true);
}

std::vector<std::string> CVUtil::printsearchpaths() {
    std::vector<std::string> paths = engine::FileUtils::getInstance()->getSearchPaths();
    for (const std::string& p : paths) engine::ScriptEngine::log(1, "search path: %s", p.c_str());
    return paths;
}

// Copies an object tree into a Value. A null or unsupported object, RefPoint for instance, becomes
// the string "NULL", not an empty Value.
Value CVUtil::transformCCObjectToLua(Ref* obj) {
    if (auto* d = dynamic_cast<engine::RefDictionary*>(obj)) {
        engine::ValueMap map;
        for (const auto& kv : d->data()) map[kv.first] = transformCCObjectToLua(kv.second);
        return Value(std::move(map));
    }
    if (auto* a = dynamic_cast<engine::RefArray*>(obj)) {
        engine::ValueVector vec;
        for (Ref* item : a->data()) {
            // The first null ends the array, so 1, null, 3 yields just 1. In a dictionary a null
            // entry keeps its key and becomes "NULL".
            if (!item) break;
            vec.push_back(transformCCObjectToLua(item));
        }
        return Value(std::move(vec));
    }
    if (auto* s = dynamic_cast<engine::RefString*>(obj)) return Value(s->getString());
    if (auto* i = dynamic_cast<engine::RefInteger*>(obj)) return Value(i->getValue());
    if (auto* f = dynamic_cast<engine::RefFloat*>(obj)) return Value(f->getValue());
    if (auto* b = dynamic_cast<engine::RefBool*>(obj)) return Value(b->getValue());
    // Narrowed to float, so digits beyond float precision are lost.
    if (auto* db = dynamic_cast<engine::RefDouble*>(obj)) return Value(static_cast<float>(db->getValue()));
    return Value("NULL");
}

// Builds the object tree for a Value; an empty Value gives nullptr, which callers must expect.
Ref* CVUtil::transformLuaToCCObject(const Value& value) {
    switch (value.getType()) {
        case Value::Type::MAP: {
            auto* d = engine::RefDictionary::create();
            for (const auto& kv : value.asValueMap()) {
                Ref* child = transformLuaToCCObject(kv.second);
                if (child) d->setObject(child, kv.first);
            }
            return d;
        }
        case Value::Type::VECTOR: {
            auto* a = engine::RefArray::create();
            for (const Value& item : value.asValueVector()) {
                Ref* child = transformLuaToCCObject(item);
                // Empty items are left out and later ones move up: 1, none, 3 becomes a
                // two-element array. Maps drop such keys in the same way.
                if (child) a->addObject(child);
            }
            return a;
        }
        case Value::Type::STRING: return engine::RefString::create(value.asString());
        case Value::Type::FLOAT:
        // Both floating types become RefFloat, so a double does not keep its full precision.
        case Value::Type::DOUBLE: return engine::RefFloat::create(value.asFloat());
        case Value::Type::INTEGER: return engine::RefInteger::create(value.asInt());
        case Value::Type::BOOLEAN: return engine::RefBool::create(value.asBool());
        case Value::Type::NONE: break;
    }
    return nullptr;
}

// Indents the first line, which describe leaves to its caller, and nests by 2 spaces per level. A
// null object gives the message without the indent.
std::string CVUtil::description(Ref* obj, int indent) {
    std::string out;
    if (!obj) {
        out += " get obj error";
        return out;
    }
    indentTo(out, indent);
    describe(out, obj, indent, 2);
    return out;
}

void CVUtil::resetForTests() {
    g_timeDiff = 0;
    g_guideState = false;
    g_origPathRead = false;
    g_origPackagePath.clear();
}

// ------------------------------------------------------------------------ script side

namespace {

// A script number as a 64-bit integer without undefined conversions: NaN reads as 0,
// values past the range are clamped.
long long checkInt64(lua_State* L, int idx) {
    double v = luaL_checknumber(L, idx);
    if (!(v == v)) return 0;
    // The literal is 2 to the 63rd, one above LLONG_MAX, which a double cannot hold exactly.
    // Testing with >= therefore keeps the final cast in range.
    if (v >= 9.2233720368547758e18) return LLONG_MAX;
    if (v <= -9.2233720368547758e18) return LLONG_MIN;
    return static_cast<long long>(v);
}

// The low 32 bits of a script number, as a signed value.
int checkInt32Bits(lua_State* L, int idx) {
    // Going through unsigned types lets scripts pass either form of a value: 4294967295 and -1
    // both give -1.
    return static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long long>(checkInt64(L, idx))));
}

int l_checkType(lua_State* L) {
    lua_pushboolean(L, CVUtil::checkType(L, 1, luaL_checkstring(L, 2)));
    return 1;
}
int l_offsetCurrentZoneToE8(lua_State* L) {
    lua_pushinteger(L, CVUtil::offsetCurrentZoneToE8());
    return 1;
}
int l_syncTime(lua_State* L) {
    // Seconds are pushed as lua_Number because lua_Integer in the Lua 5.1 API can be only 32 bits
    // wide; a double holds whole numbers exactly up to 2 to the 53rd.
    lua_pushnumber(L, static_cast<lua_Number>(CVUtil::syncTime(checkInt64(L, 1))));
    return 1;
}
int l_getSvrTimeInterval(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(CVUtil::getSvrTimeInterval()));
    return 1;
}
int l_setGuideState(lua_State* L) {
    CVUtil::setGuideState(lua_toboolean(L, 1) != 0);
    return 0;
}
int l_getGuideState(lua_State* L) {
    lua_pushboolean(L, CVUtil::getGuideState());
    return 1;
}
int l_getCVOnlineType(lua_State* L) {
    lua_pushinteger(L, CVUtil::getCVOnlineType());
    return 1;
}
int l_getPlatform(lua_State* L) {
    lua_pushinteger(L, CVUtil::getPlatform());
    return 1;
}
int l_exitNow(lua_State*) {
    CVUtil::exitNow();
    return 0;
}
int l_getLuaOrigPackagePath(lua_State* L) {
    std::string p = CVUtil::getLuaOrigPackagePath(L);
    lua_pushlstring(L, p.data(), p.size());
    return 1;
}
int l_mergeInt32(lua_State* L) {
    int high = checkInt32Bits(L, 1);
    int low = checkInt32Bits(L, 2);
    lua_pushinteger(L, CVUtil::mergeInt32(high, low));
    return 1;
}
int l_cutInt32(lua_State* L) {
    std::vector<int> parts = CVUtil::cutInt32(checkInt32Bits(L, 1));
    lua_createtable(L, 2, 0);
    for (size_t i = 0; i < parts.size(); ++i) {
        lua_pushinteger(L, parts[i]);
        // Lua arrays start at 1, hence i + 1. lua_rawseti pops the value, leaving the table on top
        // for the next round and for the return.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}
int l_split(lua_State* L) {
    // Both arguments arrive as C strings, so text after an embedded zero byte is not seen.
    std::vector<std::string> parts = CVUtil::split(luaL_checkstring(L, 1), luaL_checkstring(L, 2));
    lua_createtable(L, static_cast<int>(parts.size()), 0);
    for (size_t i = 0; i < parts.size(); ++i) {
        lua_pushlstring(L, parts[i].data(), parts[i].size());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}
int l_sortUrlString(lua_State* L) {
    std::string s = CVUtil::sortUrlString(luaL_checkstring(L, 1));
    lua_pushlstring(L, s.data(), s.size());
    return 1;
}
int l_cutString(lua_State* L) {
    luacontainers::pushRef(L, CVUtil::cutString(luaL_checkstring(L, 1), luaL_checkstring(L, 2)));
    return 1;
}
int l_insertToSearchPathBegin(lua_State* L) {
    CVUtil::insertToSearchPathBegin(luaL_checkstring(L, 1));
    return 0;
}
// The paths reach the log only; the returned list is dropped and the script gets no result.
int l_printsearchpaths(lua_State*) {
    CVUtil::printsearchpaths();
    return 0;
}
int l_transformCCObjectToLua(lua_State* L) {
    engine::ScriptEngine::pushValue(L, CVUtil::transformCCObjectToLua(luacontainers::toRef(L, 1)));
    return 1;
}
int l_transformLuaToCCObject(lua_State* L) {
    luacontainers::pushRef(L, CVUtil::transformLuaToCCObject(engine::ScriptEngine::toValue(L, 1)));
    return 1;
}
int l_description(lua_State* L) {
    // The indent is optional for scripts and defaults to 0.
    std::string s = CVUtil::description(luacontainers::toRef(L, 1), static_cast<int>(luaL_optinteger(L, 2, 0)));
    lua_pushlstring(L, s.data(), s.size());
    return 1;
}

// These names are what scripts call, so renaming one breaks its callers. The null pair at the end
// tells luaL_register where to stop.
const luaL_Reg kCVUtil[] = {
    {"checkType", l_checkType},
    {"offsetCurrentZoneToE8", l_offsetCurrentZoneToE8},
    {"syncTime", l_syncTime},
    {"getSvrTimeInterval", l_getSvrTimeInterval},
    {"setGuideState", l_setGuideState},
    {"getGuideState", l_getGuideState},
    {"getCVOnlineType", l_getCVOnlineType},
    {"getPlatform", l_getPlatform},
    {"exitNow", l_exitNow},
    {"getLuaOrigPackagePath", l_getLuaOrigPackagePath},
    {"mergeInt32", l_mergeInt32},
    {"cutInt32", l_cutInt32},
    {"split", l_split},
    {"sortUrlString", l_sortUrlString},
    {"cutString", l_cutString},
    {"insertToSearchPathBegin", l_insertToSearchPathBegin},
    {"printsearchpaths", l_printsearchpaths},
    {"transformCCObjectToLua", l_transformCCObjectToLua},
    {"transformLuaToCCObject", l_transformLuaToCCObject},
    {"description", l_description},
    {nullptr, nullptr},
};

}  // namespace

void CVUtil::registerLua(lua_State* L) {
    // Read the package path before anything adds to it.
    getLuaOrigPackagePath(L);
    lua_newtable(L);
    // With a null library name, luaL_register fills the table on top of the stack and creates no
    // global itself; lua_setglobal then publishes it.
    luaL_register(L, nullptr, kCVUtil);
    lua_setglobal(L, "CVUtil");

    luaL_newmetatable(L, "CVPlatform");  // the usertype, for checkType
    lua_pop(L, 1);
    // This table holds the constants for scripts and is separate from the registry metatable of
    // the same name.
    lua_newtable(L);
    const struct {
        const char* name;
        int value;
    } kinds[] = {{"kCVPlatformUnknown", kCVPlatformUnknown}, {"kCVPlatformIOS", kCVPlatformIOS},
                 {"kCVPlatformAndroid", kCVPlatformAndroid}, {"kCVPlatformWin32", kCVPlatformWin32},
                 {"kCVPlatformLinux", kCVPlatformLinux},     {"kCVPlatformMac", kCVPlatformMac}};
    for (const auto& k : kinds) {
        lua_pushinteger(L, k.value);
        lua_setfield(L, -2, k.name);
    }
    lua_setglobal(L, "CVPlatform");
}
