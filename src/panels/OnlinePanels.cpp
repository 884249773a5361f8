/*
 * Connects the leaderboard and announcement panels to the menu and level selection, and decides
 * whether a menu visit opens with a notice or with the sign-in check. The notice check asks the
 * scripts through a replaceable caller and repeats until a readable answer arrives. The helpers in
 * the online namespace read loosely typed JSON, falling back to empty or zero values instead of
 * failing, and fill printf-like templates.
 */
#include "panels/OnlinePanels.h"

#include <json/json.h>

#include <cstdlib>
#include <memory>

#include "bridge/LuaBridge.h"
#include "engine/base/Value.h"
#include "panels/AnnouncementsLayer.h"
#include "panels/LeaderboardLayer.h"
#include "panels/LevelLayer.h"
#include "panels/MenuScene.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

namespace plonko {

namespace {

OnlineScriptCaller& scriptCaller() {
    static OnlineScriptCaller caller;
    return caller;
}

}  // namespace

void setOnlineScriptCaller(OnlineScriptCaller caller) { scriptCaller() = std::move(caller); }

std::string callOnlineScript(const std::string& module, const std::string& function,
                             const std::vector<engine::Value>& args) {
    if (scriptCaller()) return scriptCaller()(module, function, args);
    return LuaBridge::getInstance()->callFunc(module, function, args);
}

void installMetaPanels_online() {
    if (!MenuScene::leaderboardFactory)
        MenuScene::leaderboardFactory = []() -> engine::Node* { return LeaderboardLayer::create(); };
    // Unlike the menu's factory, this one receives a board number, so the leaderboard is created
    // for that board.
    if (!LevelLayer::leaderboardFactory)
        LevelLayer::leaderboardFactory = [](int board) -> engine::Node* {
            return LeaderboardLayer::createWithBoard(board);
        };
    if (!MenuScene::announcementFactory)
        MenuScene::announcementFactory = []() -> engine::Node* { return AnnouncementsLayer::create(); };
    if (!MenuScene::gonggaoCheck) MenuScene::gonggaoCheck = [](MenuScene* menu) { checkGonggaoOnce(menu); };
}

void checkGonggaoOnce(MenuScene* menu) {
    if (!menu) return;
    std::vector<_JsonNoticeItem> notices;
    if (!AnnouncementsLayer::readNotices(callOnlineScript("logic.Gonggao", "getGonggao"), &notices))
        return;  // no answer yet: try again next frame
    // Unscheduled as soon as an answer is readable and before either branch, so later frames can't
    // show the notice or start the sign-in check again.
    menu->unschedule(schedule_selector(MenuScene::checkGonggao));

    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    const time_t now = SaveHelper::now();
    const time_t last = static_cast<time_t>(save->loadInt(SaveId::kLastAnnouncement));
    if (!notices.empty() && !SaveHelper::wasToday(last)) {
        // The first notice of the day; the others wait for another day.
        save->saveInt(SaveId::kLastAnnouncement, static_cast<int>(now));
        AnnouncementsLayer::showNotice(menu, notices.front(), false);
        return;
    }
    // Reached when there are no notices or one was already shown today; on a day's first notice
    // the function has returned above, so the sign-in check isn't started here.
    menu->checkSignin(0);
}

namespace online {

bool parseObject(const std::string& text, Json::Value* out) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    Json::Value v;
    if (!reader->parse(text.data(), text.data() + text.size(), &v, &errors) || !v.isObject()) return false;
    *out = std::move(v);
    return true;
}

const Json::Value& member(const Json::Value& v, const char* key) {
    // Missing keys and non-objects yield this shared null value, so lookups can be nested without
    // checks between them. A found member is a reference into v and is valid only while v lives
    // and is unchanged.
    static const Json::Value none;
    if (!v.isObject()) return none;
    const Json::Value* m = v.find(key, key + std::char_traits<char>::length(key));
    return m ? *m : none;
}

std::string textOf(const Json::Value& v) { return v.isString() ? v.asString() : std::string(); }

int intOf(const Json::Value& v) {
    if (v.isInt()) return v.asInt();
    if (v.isNumeric()) {
        const double d = v.asDouble();
        // Tested before the cast, because converting a double outside int's range is undefined.
        // Fractions are cut toward zero, so 2.9 gives 2, while 3000000000 gives 0.
        if (d >= -2147483648.0 && d <= 2147483647.0) return static_cast<int>(d);
        return 0;
    }
    if (v.isString()) {
        const std::string s = v.asString();
        char* end = nullptr;
        const long n = std::strtol(s.c_str(), &end, 10);
        // Only the leading number counts: "12abc" gives 12, unlike readMetaAmount, which refuses
        // it. Text without a number gives 0.
        if (end == s.c_str() || n < -2147483647L - 1 || n > 2147483647L) return 0;
        return static_cast<int>(n);
    }
    return 0;
}

// Texts and numbers are consumed from separate lists, each in its own order. With "%s: %02d%%",
// {"A"} and {7} the result is "A: 07%".
std::string fill(const std::string& format, const std::vector<std::string>& texts, const std::vector<int>& numbers) {
    std::string out;
    size_t nextText = 0, nextNumber = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        const std::string rest = format.substr(i);
        if (rest.rfind("%%", 0) == 0) {
            out += '%';
            ++i;
        } else if (rest.rfind("%s", 0) == 0 && nextText < texts.size()) {
            out += texts[nextText++];
            ++i;
        } else if (rest.rfind("%d", 0) == 0 && nextNumber < numbers.size()) {
            out += std::to_string(numbers[nextNumber++]);
            ++i;
        } else if (rest.rfind("%02d", 0) == 0 && nextNumber < numbers.size()) {
            const int n = numbers[nextNumber++];
            std::string digits = std::to_string(n < 0 ? -n : n);
            if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
            out += (n < 0 ? "-" : "") + digits;
            // The loop's own increment steps over the fourth character of "%02d".
            i += 3;
        } else {
            // An unknown placeholder, or one whose list is used up, keeps its percent sign, and
            // the following characters are copied as ordinary text, so it stays visible in the
            // result.
            out += '%';
        }
    }
    return out;
}

}  // namespace online
}  // namespace plonko
