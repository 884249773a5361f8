// Start-up of the script layer, run once by the application after the first scene is
// running (the menu is already on screen; nothing waits for the scripts):
//
//  1. the engine's script engine (created here; its log goes to the framework log);
//  2. luaLoader_Corvane in front of the path searchers;
//  3. the bindings of the platform SDK bridge (PluginsLuaLoder::loder: PluginManager and
//     InterfaceProtocol), then whatever extra was handed to setPluginRegistrar;
//  4. the CVUtil bindings and usertype, the container bindings and SDKUtil.md5sum;
//  5. module "base", the engine's network access (HTTP through CommunicationManager,
//     inside "base"), the `Native` helpers of our scripts, and lsqlite3;
//  6. require 'main'.
//
// Failures are logged and contained: a broken script leaves the game running; callers
// of LuaBridge then get their quiet-path answers.
#pragma once

#include <functional>
#include <string>

struct lua_State;

namespace scriptstartup {

// Extra script loaders or bindings to register at step 3 (after PluginsLuaLoder::loder).
void setPluginRegistrar(std::function<void(lua_State*)> registrar);

// Runs steps 1 to 5 (idempotent per script state). Tests use it to get a state with
// every binding but without running main.
void registerBindings();

// Steps 1 to 6. True when "require 'main'" ran without error. Called again after a run
// (a host launching the game a second time), it closes the old script state first.
bool startScriptEngine();

// Stops the per-frame work of the scripts, forgets the LuaBridge handler and closes the
// script state (tests, and hosts at exit).
void shutdownScriptEngine();

}  // namespace scriptstartup
