// Hooks the menu's achievements panel, settings panel and sign-in calendar into the main
// menu's factories (MenuScene::achievementFactory, settingFactory, signinFactory).
// Factories already set by someone else are kept. Call once at start-up, next to
// plonko::installGamePanels(); tests call it in their fixture.
//
// The three panels reach the scripts through one caller: unset, LuaBridge::callFunc.
// Tests install a fake with setMetaScriptCaller and restore the default with nullptr.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/Value.h"

namespace Json {
class Value;
}

namespace plonko {

void installMetaPanels_meta();

using MetaScriptCaller = std::function<std::string(const std::string& module, const std::string& function,
                                                   const std::vector<engine::Value>& args)>;
void setMetaScriptCaller(MetaScriptCaller caller);
std::string callMetaScript(const std::string& module, const std::string& function,
                           const std::vector<engine::Value>& args = {});

// Parses text that must hold a JSON object; false (and `out` untouched) otherwise.
bool parseMetaObject(const std::string& text, Json::Value* out);
// An amount given as a JSON integer or as a text holding one ("5", " 7"); false for
// anything else (fractions, other text, out of int range).
bool readMetaAmount(const Json::Value& v, int* out);

}  // namespace plonko
