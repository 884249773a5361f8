/*
 * Wraps native reference-counted objects as Lua userdata and gives scripts a class table for each
 * kind. pushRef() boxes an object and picks the metatable from its dynamic type; the bound
 * functions unbox argument 1 through self() and other object arguments through toRef() or toBox().
 * Each box with a metatable owns one reference, which its __gc gives back. registerContainers()
 * has to run on a state before pushRef() can hand out usable objects there. Two hashing helpers
 * are installed beside the classes in their own global table.
 */
#include "bridge/LuaContainers.h"

#include <lua.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "engine/script/RefContainers.h"
#include "framework/PlatformTool.h"

using namespace engine;

namespace luacontainers {

namespace {

// typeNameOf() picks entries by position, so the order here and the indices there must change
// together. The last entry is the fallback for objects of no listed class.
constexpr const char* kTypes[] = {"RefDictionary", "RefArray", "RefString", "RefInteger",    "RefFloat",
                                  "RefDouble",     "RefBool",  "RefPoint",  "RefPointArray", "Ref"};

// Memory block of a userdata. obj is a retained pointer, or null once the box was collected or
// when it was made in a state without the bindings.
struct Box {
    Ref* obj;
};

// Recognises a box by the "__refbox" mark in its metatable, so one test covers the whole family
// and userdata of other modules gives null. The two values popped are the mark and the metatable;
// on the early return nothing is left on the stack.
Box* toBox(lua_State* L, int idx) {
    void* p = lua_touserdata(L, idx);
    if (!p || !lua_getmetatable(L, idx)) return nullptr;
    lua_getfield(L, -1, "__refbox");
    bool ours = lua_toboolean(L, -1) != 0;
    lua_pop(L, 2);
    return ours ? static_cast<Box*>(p) : nullptr;
}

// Argument 1 as a T. A foreign value, an emptied box or an object of another class raises a script
// error; luaL_argerror does not return, so callers may use the result without a null test.
template <class T>
T* self(lua_State* L) {
    Box* b = toBox(L, 1);
    T* obj = b ? dynamic_cast<T*>(b->obj) : nullptr;
    if (!obj) luaL_argerror(L, 1, "wrong object type");
    return obj;
}

int boxGc(lua_State* L) {
    Box* b = toBox(L, 1);
    if (b && b->obj) {
        b->obj->release();
        // Cleared so that a second __gc call on the same box does not release twice.
        b->obj = nullptr;
    }
    return 0;
}

// pushRef() makes a new userdata at each call, so fetching one element twice gives two boxes.
// Comparing the objects inside makes them equal to the script; contents are not compared.
int boxEq(lua_State* L) {
    Box* a = toBox(L, 1);
    Box* b = toBox(L, 2);
    lua_pushboolean(L, a && b && a->obj == b->obj);
    return 1;
}

int boxToString(lua_State* L) {
    Box* b = toBox(L, 1);
    lua_pushfstring(L, "%s: %p", b ? typeNameOf(b->obj) : "?", b ? static_cast<void*>(b->obj) : nullptr);
    return 1;
}

// Takes the text by length, which keeps embedded zero bytes. Numbers are accepted and converted to
// text, as luaL_checklstring does; other types raise an error.
std::string keyArg(lua_State* L, int idx) {
    size_t len = 0;
    const char* s = luaL_checklstring(L, idx, &len);
    return std::string(s, len);
}

// -- string
int strCreate(lua_State* L) {
    pushRef(L, RefString::create(keyArg(L, 1)));
    return 1;
}
int strGetCString(lua_State* L) {
    const std::string& s = self<RefString>(L)->getString();
    lua_pushlstring(L, s.data(), s.size());
    return 1;
}
int strLength(lua_State* L) {
    lua_pushinteger(L, self<RefString>(L)->length());
    return 1;
}
int strIntValue(lua_State* L) {
    lua_pushinteger(L, self<RefString>(L)->intValue());
    return 1;
}
int strDoubleValue(lua_State* L) {
    lua_pushnumber(L, self<RefString>(L)->doubleValue());
    return 1;
}
int strBoolValue(lua_State* L) {
    lua_pushboolean(L, self<RefString>(L)->boolValue());
    return 1;
}
int strIsEqual(lua_State* L) {
    Box* other = toBox(L, 2);
    // A second argument that is not a RefString is passed on as null instead of raising an error.
    lua_pushboolean(L, self<RefString>(L)->isEqual(other ? dynamic_cast<RefString*>(other->obj) : nullptr));
    return 1;
}

// -- boxed numbers
int intCreate(lua_State* L) {
    pushRef(L, RefInteger::create(static_cast<int>(luaL_checkinteger(L, 1))));
    return 1;
}
int intGetValue(lua_State* L) {
    lua_pushinteger(L, self<RefInteger>(L)->getValue());
    return 1;
}
int fltCreate(lua_State* L) {
    // Narrowing to float loses digits: 0.1 stored here reads back as about 0.10000000149.
    // RefDouble keeps the full script number.
    pushRef(L, RefFloat::create(static_cast<float>(luaL_checknumber(L, 1))));
    return 1;
}
int fltGetValue(lua_State* L) {
    lua_pushnumber(L, self<RefFloat>(L)->getValue());
    return 1;
}
int dblCreate(lua_State* L) {
    pushRef(L, RefDouble::create(luaL_checknumber(L, 1)));
    return 1;
}
int dblGetValue(lua_State* L) {
    lua_pushnumber(L, self<RefDouble>(L)->getValue());
    return 1;
}
int boolCreate(lua_State* L) {
    // Follows Lua's idea of truth: nil, false and a missing argument give false, while 0 and the
    // empty string give true.
    pushRef(L, RefBool::create(lua_toboolean(L, 1) != 0));
    return 1;
}
int boolGetValue(lua_State* L) {
    lua_pushboolean(L, self<RefBool>(L)->getValue());
    return 1;
}

// -- points
int ptCreate(lua_State* L) {
    pushRef(L, RefPoint::create(
                   Vec2(static_cast<float>(luaL_checknumber(L, 1)), static_cast<float>(luaL_checknumber(L, 2)))));
    return 1;
}
int ptGet(lua_State* L) {
    const Vec2& p = self<RefPoint>(L)->getPoint();
    lua_pushnumber(L, p.x);
    lua_pushnumber(L, p.y);
    // Two separate results, to be taken as local x, y = p:getPoint().
    return 2;
}
int paCreate(lua_State* L) {
    pushRef(L, RefPointArray::create());
    return 1;
}
int paAdd(lua_State* L) {
    self<RefPointArray>(L)->addControlPoint(
        Vec2(static_cast<float>(luaL_checknumber(L, 2)), static_cast<float>(luaL_checknumber(L, 3))));
    return 0;
}
int paCount(lua_State* L) {
    lua_pushinteger(L, self<RefPointArray>(L)->count());
    return 1;
}

// -- array (indices from 0, as in native code)
int arrCreate(lua_State* L) {
    pushRef(L, RefArray::create());
    return 1;
}
int arrCount(lua_State* L) {
    lua_pushinteger(L, self<RefArray>(L)->count());
    return 1;
}
int arrObjectAtIndex(lua_State* L) {
    // The index goes through unchanged, so 0 is the first element, unlike in Lua tables. A null
    // element reaches the script as nil.
    pushRef(L, self<RefArray>(L)->objectAtIndex(static_cast<int>(luaL_checkinteger(L, 2))));
    return 1;
}
int arrLastObject(lua_State* L) {
    pushRef(L, self<RefArray>(L)->lastObject());
    return 1;
}
int arrAddObject(lua_State* L) {
    // toRef() raises no error for a value that is not a container userdata; addObject() then
    // receives null.
    self<RefArray>(L)->addObject(toRef(L, 2));
    return 0;
}
int arrInsertObject(lua_State* L) {
    self<RefArray>(L)->insertObject(toRef(L, 2), static_cast<int>(luaL_checkinteger(L, 3)));
    return 0;
}
int arrRemoveObjectAtIndex(lua_State* L) {
    self<RefArray>(L)->removeObjectAtIndex(static_cast<int>(luaL_checkinteger(L, 2)));
    return 0;
}
int arrRemoveAllObjects(lua_State* L) {
    self<RefArray>(L)->removeAllObjects();
    return 0;
}

// -- dictionary
int dictCreate(lua_State* L) {
    pushRef(L, RefDictionary::create());
    return 1;
}
int dictCount(lua_State* L) {
    lua_pushinteger(L, self<RefDictionary>(L)->count());
    return 1;
}
int dictObjectForKey(lua_State* L) {
    pushRef(L, self<RefDictionary>(L)->objectForKey(keyArg(L, 2)));
    return 1;
}
int dictSetObject(lua_State* L) {
    // The object comes before the key: dict:setObject(value, "name").
    self<RefDictionary>(L)->setObject(toRef(L, 2), keyArg(L, 3));
    return 0;
}
int dictRemoveObjectForKey(lua_State* L) {
    self<RefDictionary>(L)->removeObjectForKey(keyArg(L, 2));
    return 0;
}
int dictRemoveAllObjects(lua_State* L) {
    self<RefDictionary>(L)->removeAllObjects();
    return 0;
}
int dictAllKeys(lua_State* L) {
    std::vector<std::string> keys = self<RefDictionary>(L)->allKeys();
    lua_createtable(L, static_cast<int>(keys.size()), 0);
    for (size_t i = 0; i < keys.size(); ++i) {
        lua_pushlstring(L, keys[i].data(), keys[i].size());
        // Lua lists start at 1, so keys[0] goes to slot 1. The result is a plain table copy;
        // changing it leaves the dictionary as it was.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int md5sum(lua_State* L) {
    std::string s = SDKUtil::md5sum(keyArg(L, 1));
    lua_pushlstring(L, s.data(), s.size());
    return 1;
}

// SDKUtil.hmacSha256Hex(keyText, data): lower-case hex HMAC-SHA256 of data, keyed with
// the bytes of keyText as given (the network backend signs its requests with the
// player's secret text).
int hmacSha256Hex(lua_State* L) {
    size_t keyLen = 0, dataLen = 0;
    const char* key = luaL_checklstring(L, 1, &keyLen);
    const char* data = luaL_checklstring(L, 2, &dataLen);
    // Large enough for any digest of the library. SHA-256 fills 32 bytes, so macLen becomes 32 and
    // the text has 64 characters.
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLen = 0;
    if (!HMAC(EVP_sha256(), key, static_cast<int>(keyLen), reinterpret_cast<const unsigned char*>(data), dataLen, mac,
              &macLen)) {
        // A failed computation is reported as nil, so a script can tell it from a digest.
        lua_pushnil(L);
        return 1;
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(macLen * 2);
    for (unsigned int i = 0; i < macLen; ++i) {
        // High half first: the byte 0xA7 becomes "a7".
        out.push_back(kHex[mac[i] >> 4]);
        out.push_back(kHex[mac[i] & 15]);
    }
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

// One script class. The method list ends with a null name, which luaL_register needs to stop, so
// twelve slots hold at most eleven methods.
struct ClassDef {
    const char* name;
    luaL_Reg methods[12];
};

// Each name must equal its entry in kTypes, because pushRef() looks the metatable up by that text.
// "Ref" has no methods of its own, but it still gives other objects release, comparison and
// printing.
const ClassDef kClasses[] = {
    {"RefDictionary",
     {{"create", dictCreate},
      {"count", dictCount},
      {"objectForKey", dictObjectForKey},
      {"setObject", dictSetObject},
      {"removeObjectForKey", dictRemoveObjectForKey},
      {"removeAllObjects", dictRemoveAllObjects},
      {"allKeys", dictAllKeys},
      {nullptr, nullptr}}},
    {"RefArray",
     {{"create", arrCreate},
      {"count", arrCount},
      {"objectAtIndex", arrObjectAtIndex},
      {"lastObject", arrLastObject},
      {"addObject", arrAddObject},
      {"insertObject", arrInsertObject},
      {"removeObjectAtIndex", arrRemoveObjectAtIndex},
      {"removeAllObjects", arrRemoveAllObjects},
      {nullptr, nullptr}}},
    {"RefString",
     {{"create", strCreate},
      {"getCString", strGetCString},
      {"length", strLength},
      {"intValue", strIntValue},
      {"doubleValue", strDoubleValue},
      {"floatValue", strDoubleValue},
      {"boolValue", strBoolValue},
      {"isEqual", strIsEqual},
      {nullptr, nullptr}}},
    {"RefInteger", {{"create", intCreate}, {"getValue", intGetValue}, {nullptr, nullptr}}},
    {"RefFloat", {{"create", fltCreate}, {"getValue", fltGetValue}, {nullptr, nullptr}}},
    {"RefDouble", {{"create", dblCreate}, {"getValue", dblGetValue}, {nullptr, nullptr}}},
    {"RefBool", {{"create", boolCreate}, {"getValue", boolGetValue}, {nullptr, nullptr}}},
    {"RefPoint", {{"create", ptCreate}, {"getPoint", ptGet}, {nullptr, nullptr}}},
    {"RefPointArray", {{"create", paCreate}, {"addControlPoint", paAdd}, {"count", paCount}, {nullptr, nullptr}}},
    {"Ref", {{nullptr, nullptr}}},
};

}  // namespace

// The first matching cast wins, so an object derived from a listed class gets that class's name.
// Null fails every cast and gives "Ref".
const char* typeNameOf(Ref* obj) {
    if (dynamic_cast<RefDictionary*>(obj)) return kTypes[0];
    if (dynamic_cast<RefArray*>(obj)) return kTypes[1];
    if (dynamic_cast<RefString*>(obj)) return kTypes[2];
    if (dynamic_cast<RefInteger*>(obj)) return kTypes[3];
    if (dynamic_cast<RefFloat*>(obj)) return kTypes[4];
    if (dynamic_cast<RefDouble*>(obj)) return kTypes[5];
    if (dynamic_cast<RefBool*>(obj)) return kTypes[6];
    if (dynamic_cast<RefPoint*>(obj)) return kTypes[7];
    if (dynamic_cast<RefPointArray*>(obj)) return kTypes[8];
    return kTypes[9];
}

void pushRef(lua_State* L, Ref* obj) {
    if (!obj) {
        lua_pushnil(L);
        return;
    }
    // Allocated before retain(), because Lua may raise a memory error here and the reference would
    // then have no owner.
    Box* b = static_cast<Box*>(lua_newuserdata(L, sizeof(Box)));
    b->obj = obj;
    obj->retain();
    luaL_getmetatable(L, typeNameOf(obj));
    if (lua_isnil(L, -1)) {  // bindings not registered in this state: plain userdata
        lua_pop(L, 1);
        // Without a metatable no __gc would ever run, so the reference is given back at once. The
        // emptied userdata stays on the stack as the one pushed value.
        obj->release();
        b->obj = nullptr;
        return;
    }
    lua_setmetatable(L, -2);
}

// The pointer is borrowed: no reference is added, and it is only sure to live while the userdata
// does or someone else retains the object.
Ref* toRef(lua_State* L, int idx) {
    Box* b = toBox(L, idx);
    return b ? b->obj : nullptr;
}

void registerContainers(lua_State* L) {
    for (const ClassDef& c : kClasses) {
        // On a second registration in the same state this pushes the existing metatable, and its
        // fields are set again.
        luaL_newmetatable(L, c.name);
        int mt = lua_gettop(L);
        lua_pushboolean(L, 1);
        lua_setfield(L, mt, "__refbox");
        lua_pushcfunction(L, boxGc);
        lua_setfield(L, mt, "__gc");
        lua_pushcfunction(L, boxEq);
        lua_setfield(L, mt, "__eq");
        lua_pushcfunction(L, boxToString);
        lua_setfield(L, mt, "__tostring");
        lua_newtable(L);  // the class table: methods and the constructor
        luaL_register(L, nullptr, c.methods);
        // One table serves twice: as __index it gives objects their methods, and as the global it
        // offers create(). setfield and setglobal each take one copy off the stack, which leaves
        // the metatable for the final pop.
        lua_pushvalue(L, -1);
        lua_setfield(L, mt, "__index");
        lua_setglobal(L, c.name);
        lua_pop(L, 1);
    }
    lua_newtable(L);
    lua_pushcfunction(L, md5sum);
    lua_setfield(L, -2, "md5sum");
    lua_pushcfunction(L, hmacSha256Hex);
    lua_setfield(L, -2, "hmacSha256Hex");
    lua_setglobal(L, "SDKUtil");
}

}  // namespace luacontainers
