#include "bridge/ScriptStartup.h"

#include <lua.hpp>

#include "bridge/CVUtil.h"
#include "bridge/LuaBridge.h"
#include "bridge/LuaContainers.h"
#include "bridge/LuaModuleBase.h"
#include "bridge/PluginsLuaLoder.h"
#include "bridge/ScriptNative.h"
#include "bridge/luaLoader_Corvane.h"
#include "engine/platform/FileUtils.h"
#include "engine/script/LuaSqlite3.h"
#include "engine/script/ScriptEngine.h"
#include "framework/AppInformation.h"

namespace scriptstartup {

namespace {

std::function<void(lua_State*)>& pluginRegistrar() {
    static std::function<void(lua_State*)> fn;
    return fn;
}

lua_State* g_registered = nullptr;  // the state the bindings went into

std::string dirOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

void setPluginRegistrar(std::function<void(lua_State*)> registrar) { pluginRegistrar() = std::move(registrar); }

void registerBindings() {
    engine::ScriptEngine::setLogFunction([](int level, const std::string& text) {
        AppInformation::getInstance()->log(level, "%s", text.c_str());
    });
    engine::ScriptEngine* se = engine::ScriptEngine::getInstance();
    lua_State* L = se->getLuaState();
    if (g_registered == L)
        return;
    g_registered = L;

    se->addLuaLoader(luaLoader_Corvane);
    PluginsLuaLoder::loder(L);
    if (pluginRegistrar())
        pluginRegistrar()(L);
    CVUtil::registerLua(L);
    luacontainers::registerContainers(L);
    luabase::registerBase(L);
    scriptnative::registerNative(L);
    se->addPreload("lsqlite3", luaopen_lsqlite3);

    // Our scripts ship under the package's "src" folder; let the path searchers find them
    // when the custom loader steps aside (development mode) or refuses a file.
    engine::FileUtils* fu = engine::FileUtils::getInstance();
    std::string mainPath = fu->fullPathForFilename("main.lua");
    if (mainPath.empty())
        mainPath = fu->fullPathForFilename("src/main.lua");
    if (!mainPath.empty())
        se->addSearchPath(dirOf(mainPath));
}

bool startScriptEngine() {
    registerBindings();
    engine::ScriptEngine* se = engine::ScriptEngine::getInstance();
    if (se->executeString("require 'main'", "=startup") != 0) {
        AppInformation::getInstance()->log(AppInformation::PC_LOG_ERROR, "script start-up failed: %s",
                                           se->getLastError().c_str());
        return false;
    }
    return true;
}

void shutdownScriptEngine() {
    scriptnative::shutdown();
    LuaBridge::getInstance()->resetHandler();
    engine::ScriptEngine::destroyInstance();
    g_registered = nullptr;
}

}  // namespace scriptstartup
