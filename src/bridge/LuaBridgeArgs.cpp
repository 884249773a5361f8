// callFunc with argument values: kept apart so that the core of LuaBridge does not need
// the Value header.
#include <lua.hpp>

#include "bridge/LuaBridge.h"
#include "engine/base/Value.h"
#include "engine/script/ScriptEngine.h"

std::string LuaBridge::callFunc(const std::string& module, const std::string& func,
                                const std::vector<engine::Value>& args) {
    return call(module, func, [&args](lua_State* L) {
        if (!lua_checkstack(L, static_cast<int>(args.size()) + 4)) return 0;
        for (const engine::Value& v : args) engine::ScriptEngine::pushValue(L, v);
        return static_cast<int>(args.size());
    });
}
