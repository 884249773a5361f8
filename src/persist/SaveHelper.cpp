/*
 * Maps numeric ids to text keys and moves values through the protected store: integers become
 * decimal text, and every save funnels into saveTextKey, which flushes. The key formats are the
 * storage format, so changing one orphans the records already written under it. The constructor
 * also fills the stage table from JSON, while firstRun writes the starting records through the
 * same save path. The daily checks compare a stored time with now(), which prefers an installed
 * time source over the engine's clock.
 */
#include "persist/SaveHelper.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <json/json.h>

#include "persist/AnalyticsReport.h"
#include "engine/base/Clock.h"
#include "engine/platform/FileUtils.h"
#include "engine/base/Singleton.h"
#include "persist/ZRUserDefault.h"

namespace {

SaveHelper::TimeSource g_timeSource = nullptr;

// Missing or mistyped fields read as 0 / "" rather than throwing.
int jsonInt(const Json::Value& obj, const char* key) {
    // Reading a missing key through a const Json::Value yields a null value and inserts nothing,
    // so it falls through to 0. The value must be an object, which loadStage checks first.
    const Json::Value& v = obj[key];
    if (v.isInt()) return v.asInt();
    // Unsigned values above the int range saturate: 3000000000 reads as 2147483647.
    if (v.isUInt()) return v.asUInt() > unsigned(INT32_MAX) ? INT32_MAX : int(v.asUInt());
    if (v.isDouble()) {
        double d = v.asDouble();
        // Converting an out-of-range double to int is undefined, so such values read as 0. The
        // negated test also catches NaN, for which both comparisons are false. In range, the
        // fraction is dropped: 2.9 gives 2.
        if (!(d > -2147483648.0 && d < 2147483648.0)) return 0;
        return int(d);
    }
    return 0;
}

std::string jsonText(const Json::Value& obj, const char* key) {
    const Json::Value& v = obj[key];
    return v.isString() ? v.asString() : std::string();
}

}  // namespace

SaveHelper::SaveHelper() : _store(std::make_unique<ZRUserDefault>()) {
    // The stage file is looked up as soon as the first instance is made, so the search paths must
    // be set by then, or the table stays empty until loadStage is called again.
    loadStage();
    isGameServiceSignedIn = false;
    useNet = false;
    isInPlay = false;
    isPaused = false;
    _game = nullptr;
    _menu = nullptr;
    leaderBoard.clear();
}

// Defined here because the header only forward-declares ZRUserDefault, and unique_ptr needs the
// complete type to delete it.
SaveHelper::~SaveHelper() = default;

HelloWorld* SaveHelper::getGame() { return _game; }
void SaveHelper::setGame(HelloWorld* scene) { _game = scene; }
MenuScene* SaveHelper::getMenu() { return _menu; }
void SaveHelper::setMenu(MenuScene* scene) { _menu = scene; }

int SaveHelper::loadIntKey(const char* key) {
    std::string text = _store->getStringForKey(key);
    // Leading digits count even when other text follows: "12abc" reads as 12.
    return std::atoi(text.c_str());  // "" (missing) and non-numbers read as 0
}

void SaveHelper::saveIntKey(const char* key, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    saveTextKey(key, text);
}

void SaveHelper::saveTextKey(const char* key, const std::string& text) {
    _store->setStringForKey(key, text);
    _store->flush();
}

// Declares the buffer in the caller's scope. 48 bytes are ample: the longest keys, such as "dtt"
// with two 11-character integers, take 25 characters and the terminator.
#define SAVE_KEY(buf, ...) \
    char buf[48];          \
    std::snprintf(buf, sizeof buf, __VA_ARGS__)

void SaveHelper::saveInt(int id, int value) {
    SAVE_KEY(k, "fs%d", id);
    saveIntKey(k, value);
}
int SaveHelper::loadInt(int id) {
    SAVE_KEY(k, "fs%d", id);
    return loadIntKey(k);
}
void SaveHelper::saveString(int id, const std::string& text) {
    SAVE_KEY(k, "fs%d", id);
    saveTextKey(k, text);
}
std::string SaveHelper::loadString(int id) {
    SAVE_KEY(k, "fs%d", id);
    return _store->getStringForKey(k);
}

// Activities share the "a" prefix, and only their underscore keeps the two families apart:
// achievement 12 is "a12", activity (1, 2) is "a1_2".
void SaveHelper::saveAchi(int id, int value) {
    SAVE_KEY(k, "a%d", id);
    saveIntKey(k, value);
}
int SaveHelper::loadAchi(int id) {
    SAVE_KEY(k, "a%d", id);
    return loadIntKey(k);
}
void SaveHelper::saveAchiLevel(int id, int value) {
    SAVE_KEY(k, "al%d", id);
    saveIntKey(k, value);
}
int SaveHelper::loadAchiLevel(int id) {
    SAVE_KEY(k, "al%d", id);
    return loadIntKey(k);
}

// Level and slot are joined without a separator, so level 3, slot 2 is "dt32". Pairs are certain
// to stay distinct only while slots have a single digit.
void SaveHelper::saveDaily(int level, int slot, int value) {
    SAVE_KEY(k, "dt%d%d", level, slot);
    saveIntKey(k, value);
}
int SaveHelper::loadDaily(int level, int slot) {
    SAVE_KEY(k, "dt%d%d", level, slot);
    return loadIntKey(k);
}
void SaveHelper::saveDailyTag(int level, int slot, const std::string& tag) {
    SAVE_KEY(k, "dtt%d%d", level, slot);
    saveTextKey(k, tag);
}
std::string SaveHelper::loadDailyTag(int level, int slot) {
    SAVE_KEY(k, "dtt%d%d", level, slot);
    return _store->getStringForKey(k);
}
void SaveHelper::saveDailyCollect(int level, int slot, bool collected) {
    SAVE_KEY(k, "dtc%d%d", level, slot);
    saveTextKey(k, collected ? "yes" : "no");
}
bool SaveHelper::loadDailyCollect(int level, int slot) {
    SAVE_KEY(k, "dtc%d%d", level, slot);
    // A missing record reads as "", so a reward never saved counts as not collected.
    return _store->getStringForKey(k) == "yes";
}

void SaveHelper::saveActivity(int category, int sub, int value) {
    SAVE_KEY(k, "a%d_%d", category, sub);
    saveIntKey(k, value);
}
int SaveHelper::loadActivity(int category, int sub) {
    SAVE_KEY(k, "a%d_%d", category, sub);
    return loadIntKey(k);
}
void SaveHelper::saveActivityReward(int activityIndex, int conditionIndex, int value) {
    SAVE_KEY(k, "ar%d_%d", activityIndex, conditionIndex);
    saveIntKey(k, value);
}
int SaveHelper::loadActivityReward(int activityIndex, int conditionIndex) {
    SAVE_KEY(k, "ar%d_%d", activityIndex, conditionIndex);
    return loadIntKey(k);
}

#undef SAVE_KEY

void SaveHelper::firstRun() {
    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    if (save->loadInt(SaveId::kFirstRun) != 0) return;

    // The marker goes first: a first run cut short is not repeated over a player's progress.
    static const int kDefaults[][2] = {
        {SaveId::kFirstRun, 1},
        {SaveId::kCoins, 10},
        {200, 1},
        {SaveId::kMusic, 1},
        {SaveId::kEffects, 1},
        {SaveId::kPieceDensity, 50},
        {SaveId::kPieceInterval, 6},
        {201, 1},
        {SaveId::kSwapItems, 0},
        {SaveId::kTrashItems, 0},
        {SaveId::kNetItems, 0},
        {101, 0},
        {102, 0},
        {103, 0},
        {104, 0},
    };
    // Each saveInt flushes, so the table's order is also the order in which the records are
    // written out.
    for (const auto& d : kDefaults) save->saveInt(d[0], d[1]);

    // The 10 repeats the kCoins row above; change both together.
    persist::reportAnalytics(6, 10, 0, 0, std::string());
}

void SaveHelper::loadStage() {
    // Cleared before reading, so a missing or malformed file leaves an empty table, not the
    // previous one.
    stageInfo.clear();
    std::string text = engine::FileUtils::getInstance()->getStringFromFile("TumblewickStageInfo.json");
    if (text.empty()) return;

    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isArray()) return;

    char key[64];
    for (const Json::Value& e : root) {
        if (!e.isObject()) {
            // A blank entry holds the place of a non-object element, since the table is indexed by
            // level - 1 and skipping it would shift every later level.
            stageInfo.emplace_back();
            continue;
        }
        _StageInfo s;
        s.StageID = jsonInt(e, "StageID");
        s.StageDescription = jsonText(e, "StageDescription");
        s.StageIcon = jsonText(e, "StageIcon");
        s.StageMapTop = jsonText(e, "StageMapTop");
        s.StageMapBottom = jsonText(e, "StageMapBottom");
        s.StageName = jsonText(e, "StageName");
        s.StageKeyRequired = jsonInt(e, "StageKeyRequired");
        s.StageBackButton = jsonText(e, "StageBackButton");
        s.StageLuckyReward = jsonInt(e, "StageLuckyReward");
        s.StageLuckyChance = jsonInt(e, "StageLuckyChance");
        // The JSON names count from 1 and the arrays from 0: "ChallengeTarget3" goes to
        // ChallengeTarget[2].
        for (int i = 1; i <= 5; ++i) {
            std::snprintf(key, sizeof key, "ChallengeKeyRequired%d", i);
            s.ChallengeKeyRequired[i - 1] = jsonInt(e, key);
            std::snprintf(key, sizeof key, "ChallengeTarget%d", i);
            s.ChallengeTarget[i - 1] = jsonInt(e, key);
        }
        stageInfo.push_back(std::move(s));
    }
}

int SaveHelper::getRandom(int low, int high) {
    // Computed in long long because the difference of two ints can overflow. With low 3 and high 7
    // the span is 5, so a draw of 12 gives 3 + 2 = 5. An empty range returns before lrand48 is
    // called and leaves the random sequence where it was.
    long long span = (long long)high - (long long)low + 1;
    if (span <= 0) return low;
    return int(low + (long long)(lrand48() % span));
}

void SaveHelper::setTimeSource(TimeSource source) { g_timeSource = source; }

// The engine's clock, so the headless host's simulated time drives the daily rules too.
time_t SaveHelper::now() { return g_timeSource ? g_timeSource() : time_t(engine::Clock::now()); }

// Days split at local midnight, not after 24 hours: 23:59 and 00:01 two minutes later are
// different days.
bool SaveHelper::isSameDay(time_t a, time_t b) {
    struct tm ta {
    }, tb{};
    localtime_r(&a, &ta);
    localtime_r(&b, &tb);
    return ta.tm_yday == tb.tm_yday;
}

bool SaveHelper::wasToday(time_t stamp) { return stamp > 0 && isSameDay(stamp, now()); }

// A record never written loads as 0, which wasToday treats as "never".
bool SaveHelper::isToday(int id) { return wasToday(time_t(loadInt(id))); }
