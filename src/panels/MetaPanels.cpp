/*
 * Fills the menu's empty panel factories and gives panels one route to the scripts, plus readers
 * for the JSON that comes back. A script call goes to the installed caller if there is one,
 * otherwise to LuaBridge. The two parsers report failure through their return value and write the
 * output only on success, so a caller can preset a default.
 */
#include "panels/MetaPanels.h"

#include <json/json.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "bridge/LuaBridge.h"
#include "engine/base/Value.h"
#include "panels/AchievementLayer.h"
#include "panels/MenuScene.h"
#include "panels/SettingLayer.h"
#include "panels/SigninLayer.h"

namespace plonko {

namespace {
MetaScriptCaller& caller() {
    // Built on first use, so it exists even if a static initializer elsewhere sets the caller
    // first.
    static MetaScriptCaller c;
    return c;
}
}  // namespace

void setMetaScriptCaller(MetaScriptCaller c) { caller() = std::move(c); }

std::string callMetaScript(const std::string& module, const std::string& function,
                           const std::vector<engine::Value>& args) {
    if (caller()) return caller()(module, function, args);
    if (args.empty()) return LuaBridge::getInstance()->callFunc(module, function);
    return LuaBridge::getInstance()->callFunc(module, function, args);
}

bool parseMetaObject(const std::string& text, Json::Value* out) {
    Json::CharReaderBuilder b;
    std::string errs;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    Json::Value v;
    if (!reader->parse(text.data(), text.data() + text.size(), &v, &errs) || !v.isObject()) return false;
    *out = std::move(v);
    return true;
}

bool readMetaAmount(const Json::Value& v, int* out) {
    if (v.isInt()) {
        *out = v.asInt();
        return true;
    }
    if (v.isIntegral() || v.isDouble()) {
        // Whole numbers only, and only those that fit.
        if (!v.isConvertibleTo(Json::intValue)) return false;
        // The range test above lets fractions through, so the value is compared with its truncated
        // self: 2.5 against 2 is refused.
        const double d = v.asDouble();
        if (d != static_cast<double>(static_cast<long long>(d))) return false;
        *out = v.asInt();
        return true;
    }
    if (!v.isString()) return false;
    const std::string s = v.asString();
    const char* begin = s.c_str();
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(begin, &end, 10);
    // Catches text without digits, such as an empty one, and numbers beyond int where long is
    // wider.
    if (end == begin || errno == ERANGE || n < INT_MIN || n > INT_MAX) return false;
    while (*end == ' ') ++end;
    // Trailing spaces were skipped, so "7 " gives 7 while "7x" is refused.
    if (*end != '\0') return false;
    *out = static_cast<int>(n);
    return true;
}

void installMetaPanels_meta() {
    if (!MenuScene::achievementFactory)
        MenuScene::achievementFactory = []() -> engine::Node* { return AchievementLayer::create(); };
    if (!MenuScene::settingFactory)
        MenuScene::settingFactory = []() -> engine::Node* { return SettingLayer::create(); };
    if (!MenuScene::signinFactory) MenuScene::signinFactory = []() -> engine::Node* { return SigninLayer::create(); };
}

}  // namespace plonko
