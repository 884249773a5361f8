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
#include "framework/CommunicationManager.h"

namespace scriptstartup {

namespace {

std::function<void(lua_State*)>& pluginRegistrar() {
    static std::function<void(lua_State*)> fn;
    return fn;
}

lua_State* g_registered = nullptr;  // the state the bindings went into
bool g_mainRan = false;             // "require 'main'" ran in that state

std::string dirOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The scripts' own error hook, global "PCLogLuaError"(function, line, message).
void forwardToScripts(const std::string& function, int line, const std::string& message) {
    if (!engine::ScriptEngine::hasInstance()) return;
    engine::ScriptEngine* engine = engine::ScriptEngine::getInstance();
    lua_State* S = engine->getLuaState();
    lua_getglobal(S, "PCLogLuaError");
    if (!lua_isfunction(S, -1)) {
        lua_pop(S, 1);
        return;
    }
    lua_pushlstring(S, function.data(), function.size());
    lua_pushinteger(S, line);
    lua_pushlstring(S, message.data(), message.size());
    engine->pcall(3, 0);
}

}  // namespace

void setPluginRegistrar(std::function<void(lua_State*)> registrar) { pluginRegistrar() = std::move(registrar); }

void registerBindings() {
    engine::ScriptEngine::setLogFunction(
        [](int level, const std::string& text) { AppInformation::getInstance()->log(level, "%s", text.c_str()); });
    engine::ScriptEngine* se = engine::ScriptEngine::getInstance();
    lua_State* L = se->getLuaState();
    if (!L || g_registered == L) return;
    g_registered = L;

    // Script errors go to the framework's reporter; with catch_lua_error_in_c off it hands
    // them back to the scripts' own "PCLogLuaError". (The task manager and its threads
    // start with the first error, not at start-up.)
    engine::ScriptEngine::setErrorReporter([](const std::string& function, int line, const std::string& message) {
        CommunicationManager* cm = CommunicationManager::instance();
        cm->setScriptErrorForwarder(forwardToScripts);
        cm->reportScriptError(function, line, message);
    });

    se->addLuaLoader(luaLoader_Corvane);
    PluginsLuaLoder::loder(L);
    if (pluginRegistrar()) pluginRegistrar()(L);
    CVUtil::registerLua(L);
    luacontainers::registerContainers(L);
    luabase::registerBase(L);
    scriptnative::registerNative(L);
    se->addPreload("lsqlite3", luaopen_lsqlite3);

    // Our scripts ship under the package's "src" folder; let the path searchers find them
    // when the custom loader steps aside (development mode) or refuses a file.
    engine::FileUtils* fu = engine::FileUtils::getInstance();
    std::string mainPath = fu->fullPathForFilename("main.lua");
    if (mainPath.empty()) mainPath = fu->fullPathForFilename("src/main.lua");
    if (!mainPath.empty()) se->addSearchPath(dirOf(mainPath));
}

bool startScriptEngine() {
    // A second launch in one process (hosts that run the game again, tests) starts from a
    // fresh state: the old one's frame handler, listeners and open database belong to the
    // run that is over.
    if (g_mainRan && engine::ScriptEngine::hasInstance()) shutdownScriptEngine();
    registerBindings();
    g_mainRan = true;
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
    engine::ScriptEngine::setErrorReporter({});
    LuaBridge::getInstance()->resetHandler();
    engine::ScriptEngine::destroyInstance();
    g_registered = nullptr;
    g_mainRan = false;
}

}  // namespace scriptstartup
