// Hooks the online panels into the main menu and the level selection: the leaderboard
// (MenuScene::leaderboardFactory, LevelLayer::leaderboardFactory), the announcements list
// (MenuScene::announcementFactory) and the menu's once-a-day notice (MenuScene::gonggaoCheck).
// Factories already set by someone else are kept. Call once at start-up, next to
// plonko::installGamePanels(); tests call it in their fixture.
//
// The leaderboard, activities and announcements panels reach the scripts through one caller:
// unset, LuaBridge::callFunc. Tests install a fake with setOnlineScriptCaller and restore the
// default with nullptr. (The reward checks that go through ConfigHelper use ConfigHelper's
// own caller.)
//
// Small helpers the three panels share live here too: reading script answers without
// trusting their shape, and filling translated texts without printf.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/Value.h"

namespace Json {
class Value;
}

class MenuScene;

namespace plonko {

void installMetaPanels_online();

using OnlineScriptCaller = std::function<std::string(const std::string& module, const std::string& function,
                                                     const std::vector<engine::Value>& args)>;
void setOnlineScriptCaller(OnlineScriptCaller caller);
std::string callOnlineScript(const std::string& module, const std::string& function,
                             const std::vector<engine::Value>& args = {});

// The menu's notice check, run every frame until the scripts answer: at most one notice
// popup a day (save record 18 holds when the last one was shown); on a day one was already
// shown, or when there is no notice at all, the sign-in check runs once instead. Stops the
// menu's schedule once it has acted.
void checkGonggaoOnce(MenuScene* menu);

namespace online {

// Parses text that must hold a JSON object; false otherwise.
bool parseObject(const std::string& text, Json::Value* out);
// Member `key` of an object; a null value for anything else.
const Json::Value& member(const Json::Value& v, const char* key);
std::string textOf(const Json::Value& v);
// Integers, integral doubles in int range and texts of digits; 0 for anything else.
int intOf(const Json::Value& v);
// Replaces the conversions of `format` in order: "%s" by the next text, "%d" and "%02d" by
// the next number; "%%" gives "%". Anything else, or a conversion without an argument,
// stays as written, so a stray conversion in a text file reads nothing.
std::string fill(const std::string& format, const std::vector<std::string>& texts, const std::vector<int>& numbers);

}  // namespace online
}  // namespace plonko
