/*
 * Turns the JSON design tables into vectors of plain records and answers lookups by scanning those
 * vectors from the front. While an object is built, loadAll passes each file through readTable,
 * which logs problems, and hands the text to the matching loader, which parses it again and fills
 * its table. The small readers at the top absorb missing or mistyped fields, so one bad field
 * costs a default value and not the table. Scripts are reached through callScript, whose two
 * callable slots are shared by the whole program and not held per object. Online answers are
 * merged into the activity table later, and addActivity and getAchievementNew join the tables with
 * the player's save records.
 */
#include "config/ConfigHelper.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <json/json.h>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

namespace {

// The slot is a function-local static, built on first use, so a setter may run before this file's
// other globals would have been initialised. Returning a reference lets the setter and callScript
// share the one object.
ConfigHelper::ScriptCaller& scriptCaller() {
    static ConfigHelper::ScriptCaller caller;
    return caller;
}

// Kept in a slot of its own, so installing or removing a caller leaves the bridge in place.
ConfigHelper::ScriptCaller& scriptBridge() {
    static ConfigHelper::ScriptCaller bridge;
    return bridge;
}

// Parses text; anything that is not a JSON object (missing file, garbage, an array) gives an
// empty object, so every loader takes its quiet path. problem, when given, receives what
// was wrong, to follow a subject: "does not parse: line 3, column 5: Missing '}' ...",
// "is not a JSON object", ... ("" when text is an object).
Json::Value parseObject(const std::string& text, std::string* problem = nullptr) {
    // Stays empty throughout: fail returns a copy of it, so a failure looks to the caller like an
    // object without members.
    Json::Value root(Json::objectValue);
    auto fail = [&](std::string why) {
        if (problem) *problem = std::move(why);
        return root;
    };
    // Cleared up front because success writes nothing to it; a caller reusing the string would
    // otherwise see an old problem.
    if (problem) problem->clear();
    if (text.empty()) return fail("is empty");
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    std::string errors;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors)) {
            // jsoncpp: "* Line 3, Column 5\n  Missing '}' ...\n": "line 3, column 5: Missing '}' ...".
            std::string where, what;
            // The parser's report is split at its first line break: position before it, message
            // after it. Without a break, find gives npos, the whole report becomes the position
            // and the message stays empty.
            size_t nl = errors.find('\n');
            where = errors.substr(0, nl);
            // Only the first message line is taken. If no second break exists, the length computed
            // from npos is huge and substr clamps it to the end of the text.
            if (nl != std::string::npos) what = errors.substr(nl + 1, errors.find('\n', nl + 1) - nl - 1);
            // Strips the leading "* " marker and indentation, and trailing spaces. Text made up
            // only of those characters becomes empty, which also avoids calling substr with npos.
            auto trim = [](std::string t) {
                size_t a = t.find_first_not_of(" *"), b = t.find_last_not_of(" ");
                return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
            };
            where = trim(where);
            what = trim(what);
            if (where.rfind("Line ", 0) == 0) where[0] = 'l';
            // The match begins at the comma, so c + 2 is the "C" of "Column"; lowering it lets the
            // phrase sit in the middle of a log sentence.
            if (size_t c = where.find(", Column "); c != std::string::npos) where[c + 2] = 'c';
            return fail("does not parse: " + where + (what.empty() ? "" : ": " + what));
        }
    } catch (const std::exception&) {
        return fail("is nested too deeply");  // jsoncpp throws on absurd nesting depth
    }
    // Well-formed text may still be an array or a bare number. Loaders call it.name() on the
    // members, which needs an object, so these are turned away here.
    if (!parsed.isObject()) return fail("is not a JSON object");
    return parsed;
}

// Member of an object, or null when v is not an object (const access never inserts).
const Json::Value& member(const Json::Value& v, const char* key) {
    // Static because the function returns a reference, which must outlive the call. In the other
    // case the reference points into v, so v has to stay alive while the result is used.
    static const Json::Value kNull;
    // Indexing by key is an error in jsoncpp for values such as numbers, text or arrays, so the
    // type is checked first. This is what lets callers chain member calls on unverified data.
    if (!v.isObject()) return kNull;
    return v[key];
}

// Integers may be written as reals (integer part taken); anything else reads as 0.
int asInt(const Json::Value& v) {
    // Must come before the 64-bit test, since a value that fits int also counts as a 64-bit
    // integer and would be turned into 0 there.
    if (v.isInt()) return v.asInt();
    if (v.isUInt64() || v.isInt64()) return 0;  // beyond int: not a value any table uses
    if (v.isDouble()) {
        double d = v.asDouble();
        // The limits are exclusive and lie one beyond the int range, because the cast drops the
        // fraction: 2147483647.9 still becomes 2147483647. The negated form also sends NaN to 0;
        // casting a value out of range would be undefined behaviour.
        if (!(d > -2147483649.0 && d < 2147483648.0)) return 0;
        return int(d);
    }
    return 0;
}

// A number written as JSON text, such as "1.5" in quotes, is not numeric and reads as 0.
float asFloat(const Json::Value& v) {
    if (v.isNumeric()) return float(v.asDouble());
    return 0.0f;
}

// Nothing is converted: a number or boolean where text is expected gives the empty text.
std::string asText(const Json::Value& v) { return v.isString() ? v.asString() : std::string(); }

int fieldInt(const Json::Value& obj, const char* key) { return asInt(member(obj, key)); }
std::string fieldText(const Json::Value& obj, const char* key) { return asText(member(obj, key)); }

// {item key: amount, ...} in member (key) order.
RewardList rewardObject(const Json::Value& v) {
    RewardList out;
    if (!v.isObject()) return out;
    for (auto it = v.begin(); it != v.end(); ++it) out.emplace_back(it.name(), asInt(*it));
    return out;
}

// Time fields of an activity: absent or 0 mean "none" (-1).
int activityTime(const Json::Value& obj, const char* key) {
    // A start of -1 lies before any real time and an end of -1 is the "no end" mark isRunning
    // tests for, so an activity without times is running now. An end left at 0 would count as long
    // past.
    int t = fieldInt(obj, key);
    return t == 0 ? -1 : t;
}

void fillActivity(_JsonActivityItem& a, const Json::Value& v) {
    // The record may already hold data, since applyOnlineActivities refills existing ones.
    // Everything but the tag is replaced, and a field absent from v falls back to its default
    // instead of keeping the earlier value.
    a.conditions.clear();
    const Json::Value& conds = member(v, "conditions");
    if (conds.isArray()) {
        for (const Json::Value& c : conds) {
            _JsonActivityConditionItem item;
            item.action = fieldText(c, "action");
            item.count = fieldInt(c, "count");
            item.rewards = rewardObject(member(c, "rewards"));
            a.conditions.push_back(std::move(item));
        }
    }
    a.start_t = activityTime(v, "start_t");
    a.end_t = activityTime(v, "end_t");
    a.desc = fieldText(v, "desc");
    a.subtitle = fieldText(v, "subtitle");
}

// Level named by the suffix of a "challenge_" / "remove_line_" action, 0 when unknown.
int actionLevel(const std::string& suffix) {
    if (suffix == "xiaoshiniudao") return 1;
    if (suffix == "rulvbobing") return 2;
    if (suffix == "jingdizhiwa") return 3;
    return 0;
}

bool startsWith(const std::string& s, const char* prefix, std::string* rest = nullptr) {
    // compare cuts the range to the length of s, so a text shorter than the prefix just compares
    // unequal. On a mismatch rest is left untouched.
    size_t n = std::char_traits<char>::length(prefix);
    if (s.compare(0, n, prefix) != 0) return false;
    if (rest) *rest = s.substr(n);
    return true;
}

// Maps an action text to the (category, sub) pair addActivity receives. "remove_line_rulvbobing"
// leaves the suffix "rulvbobing", level 2, and so matches category 4 with sub 2 only. A "use_"
// action ignores both its suffix and sub and accepts categories 1 to 3.
bool conditionMatches(const std::string& action, int category, int sub) {
    std::string rest;
    if (startsWith(action, "challenge_", &rest)) return category == 0 && actionLevel(rest) == sub;
    if (startsWith(action, "use_")) return category >= 1 && category <= 3;
    if (startsWith(action, "remove_line_", &rest)) return category == 4 && actionLevel(rest) == sub;
    return false;
}

// The table's text; a file that is missing or does not parse is logged with the parser's
// position (its table then loads empty; the start-up check stops a damaged install).
std::string readTable(const std::string& dir, const char* name) {
    // An empty dir must not produce a leading slash, which would make the path absolute and bypass
    // the engine's search paths.
    std::string path = dir.empty() ? std::string("jsonconfig/") + name : dir + "/jsonconfig/" + name;
    std::string text = engine::FileUtils::getInstance()->getStringFromFile(path);
    std::string problem;
    // Parsed only to learn the problem; the result is dropped. The loaders take text and parse
    // quietly, so this is where a broken table gets its log line.
    parseObject(text, &problem);
    if (text.empty())
        engine::log("config: %s is missing or empty; its table is empty", path.c_str());
    else if (!problem.empty())
        engine::log("config: %s %s; its table is empty", path.c_str(), problem.c_str());
    return text;
}

// An online activity the override can use: an object whose conditions, when given, are a
// list of objects. "" when usable, else why not.
std::string onlineActivityProblem(const Json::Value& v) {
    if (!v.isObject()) return "not an object";
    // Indexing is allowed here because v was just shown to be an object. An absent member and an
    // explicit null both read as null and are accepted as "no conditions".
    const Json::Value& conds = v["conditions"];
    if (conds.isNull()) return {};
    if (!conds.isArray()) return "\"conditions\" is not a list";
    for (const Json::Value& c : conds)
        if (!c.isObject()) return "a condition is not an object";
    return {};
}

}  // namespace

// Passing an empty function removes the caller, after which callScript uses the bridge again.
void ConfigHelper::setScriptCaller(ScriptCaller caller) { scriptCaller() = std::move(caller); }

void ConfigHelper::setScriptBridge(ScriptCaller bridge) { scriptBridge() = std::move(bridge); }

// An empty std::function tests false, which is how an unset slot is recognised. The "" returned at
// the end is parsed by callers as "no usable answer", so running without scripts is not an error
// for them.
std::string ConfigHelper::callScript(const std::string& module, const std::string& function,
                                     const std::vector<std::string>& args) {
    const ScriptCaller& caller = scriptCaller();
    if (caller) return caller(module, function, args);
    const ScriptCaller& bridge = scriptBridge();
    if (bridge) return bridge(module, function, args);
    return std::string();
}

ConfigHelper::ConfigHelper() { loadAll(std::string()); }

ConfigHelper::ConfigHelper(const std::string& dir) { loadAll(dir); }

// The tables do not depend on each other and no loader here calls a script, so the object can be
// built before the script bridge is installed.
void ConfigHelper::loadAll(const std::string& dir) {
    language = "zh_CN";
    loadLevels(readTable(dir, "level.json"));
    loadTranslations(readTable(dir, "translate.json"));
    loadSignin(readTable(dir, "signin.json"));
    loadMall(readTable(dir, "mall.json"));
    loadDailyTasks(readTable(dir, "dailytask.json"));
    loadAchievements(readTable(dir, "achievement.json"));
    loadActivities(readTable(dir, "activities.json"));
    loadRankRewards(readTable(dir, "rankingrewards.json"));
    loadIsOfficial();
}

// ---- loaders ----

void ConfigHelper::loadLevels(const std::string& json) {
    levelTable.clear();
    Json::Value root = parseObject(json);
    // Records land in ascending text order of their keys. Reading a level at index level - 1
    // therefore relies on keys running from "1" without gaps and staying at one digit; a "10"
    // would land directly after "1".
    for (auto it = root.begin(); it != root.end(); ++it) {
        const Json::Value& v = *it;
        _JsonLevelItem l;
        // atoi gives 0 for a key that does not start with a number.
        l.id = std::atoi(it.name().c_str());
        l.luckycoin_prob = fieldInt(v, "luckycoin_prob");
        l.luckycoin_eachmax = fieldInt(v, "luckycoin_eachmax");
        l.score_modulus = asFloat(member(v, "score_modulus"));
        l.regret = fieldInt(v, "regret");
        l.unlock_row = fieldInt(v, "unlock_row");
        l.unlock_coin = fieldInt(v, "unlock_coin");
        l.level_name = fieldText(v, "level_name");
        l.level_desc = fieldText(v, "level_desc");
        levelTable.push_back(std::move(l));
    }
}

void ConfigHelper::loadTranslations(const std::string& json) {
    translationTable.clear();
    Json::Value root = parseObject(json);
    for (auto it = root.begin(); it != root.end(); ++it) {
        _TranslationItem t;
        t.key = it.name();
        t.zh_CN = fieldText(*it, "zh_CN");
        // Left empty when the entry has no English text; getTranslation takes that as its cue to
        // use zh_CN.
        t.en_US = fieldText(*it, "en_US");
        translationTable.push_back(std::move(t));
    }
}

void ConfigHelper::loadSignin(const std::string& json) {
    signinTable.clear();
    Json::Value root = parseObject(json);
    for (auto it = root.begin(); it != root.end(); ++it) {
        _JsonSigninItem s;
        s.day = std::atoi(it.name().c_str());
        const Json::Value& rewards = member(*it, "rewards");
        // A day whose rewards are not a list is still recorded, just without rewards, so
        // getSigninByDay can find it.
        if (rewards.isArray()) {
            for (const Json::Value& r : rewards) s.rewards.push_back({fieldText(r, "tag"), fieldInt(r, "num")});
        }
        signinTable.push_back(std::move(s));
    }
}

void ConfigHelper::loadMall(const std::string& json) {
    mallTable.clear();
    Json::Value root = parseObject(json);
    for (auto it = root.begin(); it != root.end(); ++it) {
        const Json::Value& v = *it;
        _JsonMallItem m;
        m.id = std::atoi(it.name().c_str());
        m.tag = fieldText(v, "tag");
        m.order = fieldInt(v, "order");
        m.price = fieldInt(v, "price");
        m.props_way = fieldInt(v, "props_way");
        m.num = fieldInt(v, "num");
        // Compares with the text "yes", so a JSON true reads as the empty text and gives false.
        m.hot = fieldText(v, "hot") == "yes";
        m.isDouble = fieldText(v, "double") == "yes";
        m.name = fieldText(v, "name");
        m.desc1 = fieldText(v, "desc1");
        m.desc2 = fieldText(v, "desc2");
        mallTable.push_back(std::move(m));
    }
}

void ConfigHelper::loadDailyTasks(const std::string& json) {
    dailyTaskTable.clear();
    Json::Value root = parseObject(json);
    for (auto it = root.begin(); it != root.end(); ++it) {
        // The key is kept as text, because getDailyTaskByLevel rebuilds the same "level<n>" text
        // to find it.
        DailyTaskLevel level{it.name(), {}};
        const Json::Value& tasks = *it;
        if (tasks.isObject()) {
            for (auto t = tasks.begin(); t != tasks.end(); ++t) {
                _DailyTaskItem item;
                item.tag = t.name();
                item.count = fieldInt(*t, "count");
                item.rewards = rewardObject(member(*t, "rewards"));
                level.second.push_back(std::move(item));
            }
        }
        dailyTaskTable.push_back(std::move(level));
    }
}

void ConfigHelper::loadAchievements(const std::string& json) {
    achievementTable.clear();
    Json::Value root = parseObject(json);
    for (auto it = root.begin(); it != root.end(); ++it) {
        const Json::Value& v = *it;
        _JsonAchievementItem a;
        // Unlike the level and mall tables, the id comes from a field; the member key decides only
        // the position in the table.
        a.achievement_id = fieldInt(v, "achievement_id");
        a.level = fieldInt(v, "level");
        a.type = fieldInt(v, "type");
        a.name = fieldText(v, "name");
        a.desc = fieldText(v, "desc");
        const Json::Value& content = member(v, "content");
        // The order of the array matters: getAchievementNew uses the number of collected tiers as
        // an index into content.
        if (content.isArray()) {
            for (const Json::Value& c : content)
                a.content.push_back({fieldInt(c, "target"), fieldText(c, "reward"), fieldInt(c, "num")});
        }
        achievementTable.push_back(std::move(a));
    }
}

void ConfigHelper::loadActivities(const std::string& json) {
    activityTable.clear();
    Json::Value root = parseObject(json);
    for (auto it = root.begin(); it != root.end(); ++it) {
        _JsonActivityItem a;
        // The tag is set here because fillActivity does not touch it.
        a.tag = it.name();
        fillActivity(a, *it);
        activityTable.push_back(std::move(a));
    }
}

void ConfigHelper::loadRankRewards(const std::string& json) {
    rankRewardTable.clear();
    Json::Value root = parseObject(json);
    for (auto it = root.begin(); it != root.end(); ++it) {
        _JsonRankReward board;
        board.tag = it.name();
        const Json::Value& bounds = *it;
        if (bounds.isObject()) {
            for (auto b = bounds.begin(); b != bounds.end(); ++b) {
                int rank = std::atoi(b.name().c_str());
                // The brackets are flattened: a bound with two items yields two entries of the
                // same rank. The stable sort below keeps such entries in item key order.
                for (const auto& [item, num] : rewardObject(*b)) board.rewards.push_back({rank, item, num});
            }
        }
        // Bounds are text keys ("10" sorts before "3"); brackets need them numerically.
        std::stable_sort(board.rewards.begin(), board.rewards.end(),
                         [](const _JsonRankRewardItem& a, const _JsonRankRewardItem& b) { return a.rank < b.rank; });
        rankRewardTable.push_back(std::move(board));
    }
}

// ---- lookups ----

std::string ConfigHelper::getTranslation(const std::string& key) const {
    // The language member is public and can be assigned without setLanguage, so an unknown code
    // has to be handled; it yields "" for every key.
    const bool english = language == "en_US";
    if (!english && language != "zh_CN") return std::string();
    for (const _TranslationItem& t : translationTable)
        if (t.key == key) return english && !t.en_US.empty() ? t.en_US : t.zh_CN;
    return std::string();
}

bool ConfigHelper::setLanguage(const std::string& code) {
    if (code != "zh_CN" && code != "en_US") return false;
    language = code;
    return true;
}

std::string ConfigHelper::getItemIcon(const std::string& itemKey) const {
    if (itemKey == "jiaohuanqiu") return "item_change.png";
    if (itemKey == "lajitong") return "item_trash.png";
    if (itemKey == "wangge") return "item_net.png";
    return "coin.png";
}

int ConfigHelper::getItemSaveID(const std::string& itemKey) const {
    if (itemKey == "lajitong") return SaveId::kTrashItems;
    if (itemKey == "jiaohuanqiu") return SaveId::kSwapItems;
    if (itemKey == "wangge") return SaveId::kNetItems;
    return -1;
}

_JsonMallItem ConfigHelper::getMallByID(int id, const _JsonMallItem& fallback) const {
    for (const _JsonMallItem& m : mallTable)
        if (m.id == id) return m;
    return fallback;
}

_JsonSigninItem ConfigHelper::getSigninByDay(int day) const {
    for (const _JsonSigninItem& s : signinTable)
        if (s.day == day) return s;
    // front() on an empty vector is undefined, hence this check. The front record is the one whose
    // key sorts first as text, not necessarily the lowest day number.
    if (signinTable.empty()) return _JsonSigninItem();
    return signinTable.front();
}

std::vector<_DailyTaskItem> ConfigHelper::getDailyTaskByLevel(int level) const {
    char key[32];
    // Even the longest int gives 16 characters plus the terminator, well inside the buffer. A
    // level without tasks in the table returns an empty list.
    std::snprintf(key, sizeof key, "level%d", level);
    for (const DailyTaskLevel& l : dailyTaskTable)
        if (l.first == key) return l.second;
    return {};
}

_DailyTaskItem ConfigHelper::getDailyTaskByLevelTag(int level, const std::string& tag,
                                                    const _DailyTaskItem& fallback) const {
    // The loop runs over a temporary copy of the list, which lives until the loop ends; the match
    // is returned by value, so nothing refers to it afterwards.
    for (const _DailyTaskItem& t : getDailyTaskByLevel(level))
        if (t.tag == tag) return t;
    return fallback;
}

bool ConfigHelper::getAchievementNew() const {
    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    for (const _JsonAchievementItem& a : achievementTable) {
        // The count of collected tiers is also the index of the next one. With targets 10, 50 and
        // 100 and one tier collected, progress is compared with 50.
        int collected = save->loadAchiLevel(a.achievement_id);
        // A hand-edited negative tier count must not index before the table.
        if (collected < 0) collected = 0;
        // All tiers are collected, or the achievement has none; either way there is no next tier
        // to read.
        if (size_t(collected) >= a.content.size()) continue;
        if (save->loadAchi(a.achievement_id) >= a.content[size_t(collected)].target) return true;
    }
    return false;
}

_JsonActivityItem ConfigHelper::getActivityByTag(const std::string& tag, const _JsonActivityItem& fallback) const {
    for (const _JsonActivityItem& a : activityTable)
        if (a.tag == tag) return a;
    return fallback;
}

// An absent tag gives 0, the same answer as the first activity, so a caller that must tell them
// apart has to check the tag itself.
int ConfigHelper::getActivityIndexByTag(const std::string& tag) const {
    for (size_t i = 0; i < activityTable.size(); ++i)
        if (activityTable[i].tag == tag) return int(i);
    return 0;
}

_JsonRankReward ConfigHelper::getRankRewardByTag(const std::string& tag, const _JsonRankReward& fallback) const {
    for (const _JsonRankReward& r : rankRewardTable)
        if (r.tag == tag) return r;
    return fallback;
}

std::pair<std::string, int> ConfigHelper::getRankRewardByRank(const std::string& tag, int rank) const {
    for (const _JsonRankReward& r : rankRewardTable) {
        if (r.tag != tag) continue;
        // Relies on the ascending sort made while loading. With bounds 3 and 10, rank 3 takes the
        // first bracket, rank 4 the second, and rank 11 falls through to the default. If a bracket
        // holds several items, only the first is returned.
        for (const _JsonRankRewardItem& e : r.rewards)
            if (e.rank >= rank) return {e.tag, e.num};
        break;
    }
    return {"xingyunbi", 0};
}

bool ConfigHelper::getCanCollectToptenReward() const {
    static const char* const kBoards[] = {"week", "level1", "level2", "level3"};
    bool any = false;
    for (const char* board : kBoards) {  // every board is asked, even after a hit
        Json::Value answer = parseObject(callScript("logic.Level", "checkRewards", {board}));
        // A failed call or an unreadable answer parses to an empty object, so "s" reads as "" and
        // the board is passed over.
        if (asText(member(answer, "s")) != "ok") continue;
        const Json::Value& d = member(answer, "d");
        if (d.isObject() && !d["items"].isNull()) any = true;
    }
    return any;
}

// ---- activities ----

void ConfigHelper::loadOnlineActivity() {
    applyOnlineActivities(callScript("logic.OnlineConfig", "getOnlineActivities", {}));
}

void ConfigHelper::applyOnlineActivities(const std::string& answer) {
    // Downloaded data is optional: what cannot be used is skipped with a log line, and the
    // shipped activities stay as they are.
    std::string problem;
    Json::Value root = parseObject(answer, &problem);
    if (!problem.empty()) {
        // An empty answer is what callScript gives when no script route is set, so it is not worth
        // a log line; only a damaged answer is reported.
        if (!answer.empty()) engine::log("config: online activities skipped: the answer %s", problem.c_str());
        return;
    }
    const Json::Value& d = member(root, "d");
    if (!d.isObject()) {
        engine::log("config: online activities skipped: no object of activities under \"d\"");
        return;
    }
    for (auto it = d.begin(); it != d.end(); ++it) {
        const std::string tag = it.name();
        // Checked before the table is touched, so a refused entry leaves its shipped activity
        // intact and the remaining entries are still applied.
        if (std::string why = onlineActivityProblem(*it); !why.empty()) {
            engine::log("config: online activity \"%s\" skipped: %s", tag.c_str(), why.c_str());
            continue;
        }
        // A known tag is refilled in place and a new one appended, so positions returned earlier
        // by getActivityIndexByTag stay correct. Appending may move the storage, so references
        // into activityTable must not be held across this call.
        auto found = std::find_if(activityTable.begin(), activityTable.end(),
                                  [&](const _JsonActivityItem& a) { return a.tag == tag; });
        if (found != activityTable.end()) {
            fillActivity(*found, *it);
        } else {
            _JsonActivityItem a;
            a.tag = tag;
            fillActivity(a, *it);
            activityTable.push_back(std::move(a));
        }
    }
}

void ConfigHelper::addActivity(int category, int sub, int amount) {
    // Read once, so all activities are judged at the same moment.
    const long long t = SaveHelper::now();
    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    for (const _JsonActivityItem& a : activityTable) {
        if (!a.isRunning(t)) continue;
        for (const _JsonActivityConditionItem& c : a.conditions) {
            if (!conditionMatches(c.action, category, sub)) continue;
            // The record belongs to the (category, sub) pair and not to an activity. Two running
            // activities that match an amount of 5 raise it by 10, which is why the value is
            // loaded again on each pass.
            save->saveActivity(category, sub, save->loadActivity(category, sub) + amount);
            // Without this, an activity listing two matching conditions, such as two "use_"
            // actions, would add the amount twice.
            break;  // one raise per activity
        }
    }
}
