// Script bindings of the platform SDK bridge: `PluginManager` and the protocol object it
// hands out (`InterfaceProtocol`), plus the caller through which the bridge runs script
// functions registered with it.
//
//   local sdk = PluginManager:getInstance():loadPlugin()
//   sdk:registerScriptHandlers("handleCrash", function(text) ... end)
//   sdk:registerLoginScriptHandler(function(params) ... end)
//   sdk:login(); sdk:isLogin(); sdk:callStringFuncWithParam("name", value) ...
//
// Methods may be called with ':' or '.'.
#pragma once

struct lua_State;

class PluginsLuaLoder {
public:
    static void loder(lua_State* L);
};
