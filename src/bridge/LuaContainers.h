// Script bindings of the reference-counted containers (engine/script/RefContainers.h)
// and of SDKUtil.
//
// A container reaches a script as a full userdata that retains the object; the script's
// collector releases it. Metatables are registered under the class names "RefDictionary",
// "RefArray", "RefString", "RefInteger", "RefFloat", "RefDouble", "RefBool", "RefPoint",
// "RefPointArray" (also the names of the global tables with their constructors). Methods
// are listed in docs/scripts.md. `SDKUtil.md5sum(text)` (the framework's SDKUtil) gives the
// lower-case hex MD5.
#pragma once

#include <string>

struct lua_State;

namespace engine {
class Ref;
}

namespace luacontainers {

// Pushes obj as a userdata (nil for null). The userdata keeps one reference.
void pushRef(lua_State* L, engine::Ref* obj);
// The object of a container userdata at idx, or null for anything else.
engine::Ref* toRef(lua_State* L, int idx);
// Metatable name used for an object's class ("" for other Refs, which get "Ref").
const char* typeNameOf(engine::Ref* obj);

void registerContainers(lua_State* L);

}  // namespace luacontainers
