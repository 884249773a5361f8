// Every design table of the game, read once from the JSON files under "jsonconfig/" when the
// singleton is built (Singleton<ConfigHelper>::GetInstance()).
//
// Loading rules shared by every table: read the whole file through the engine's file
// utilities, parse it with jsoncpp, take the top-level object and visit its members in
// jsoncpp's order (ascending byte-wise key order, NOT file order: "1", "10", "2", ...), one
// record per member. A missing or unparsable file gives an empty table, quietly.
//
// After loading only the activity table changes (loadOnlineActivity). Lookups return copies.
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigItems.h"

class ConfigHelper {
public:
    // How the tables reach the scripts: (module, function, string arguments) -> answer text.
    // The bridge installs its route to LuaBridge::callFunc at start-up (setScriptBridge; the
    // scripts sit above the tables). A caller set with setScriptCaller (tests' fakes) takes
    // precedence over it; with neither, a call answers "".
    using ScriptCaller = std::function<std::string(const std::string& module, const std::string& function,
                                                   const std::vector<std::string>& args)>;
    static void setScriptCaller(ScriptCaller caller);
    static void setScriptBridge(ScriptCaller bridge);

    // Loads every table from the engine's search paths.
    ConfigHelper();
    // Loads every table from files under dir ("<dir>/jsonconfig/level.json", ...); for tests
    // and tools.
    explicit ConfigHelper(const std::string& dir);

    // The text of key in the language (zh_CN or en_US; an English text left empty falls back
    // to the Chinese one); "" when the key is absent.
    std::string getTranslation(const std::string& key) const;
    // Switches the language of getTranslation: "zh_CN" or "en_US"; false (and no change) for
    // any other code. Texts already on screen keep their language. See config/Language.h.
    bool setLanguage(const std::string& code);
    // "coin.png", "item_change.png", "item_trash.png", "item_net.png"; anything else "coin.png".
    std::string getItemIcon(const std::string& itemKey) const;
    // 15 "lajitong", 14 "jiaohuanqiu", 16 "wangge", -1 otherwise.
    int getItemSaveID(const std::string& itemKey) const;
    _JsonMallItem getMallByID(int id, const _JsonMallItem& fallback = {}) const;

    // The record of that day, else the first record; an empty record when the table is empty.
    _JsonSigninItem getSigninByDay(int day) const;
    std::vector<_DailyTaskItem> getDailyTaskByLevel(int level) const;
    _DailyTaskItem getDailyTaskByLevelTag(int level, const std::string& tag, const _DailyTaskItem& fallback = {}) const;
    // True when some achievement has a tier ready to collect (reads the save records).
    bool getAchievementNew() const;
    _JsonActivityItem getActivityByTag(const std::string& tag, const _JsonActivityItem& fallback = {}) const;
    int getActivityIndexByTag(const std::string& tag) const;  // 0 when absent
    _JsonRankReward getRankRewardByTag(const std::string& tag, const _JsonRankReward& fallback = {}) const;
    // First entry (sorted) whose bound >= rank; ("xingyunbi", 0) when none.
    std::pair<std::string, int> getRankRewardByRank(const std::string& tag, int rank) const;
    // Asks logic.Level checkRewards for "week", "level1".."level3" (all four, always).
    bool getCanCollectToptenReward() const;

    // Replaces or extends the activity table from logic.OnlineConfig getOnlineActivities.
    void loadOnlineActivity();
    // Same, from an answer text already at hand ({"s":"ok","d":{tag: activity, ...}}).
    void applyOnlineActivities(const std::string& answer);
    // Raises the shared progress record a<category>_<sub> by amount once for every running
    // activity (at SaveHelper::now()) with a matching condition.
    void addActivity(int category, int sub, int amount);

    // Sets isOfficial from the app's channel ("official" exactly).
    void loadIsOfficial();

    // --- tables (read directly by the scenes; level records by level - 1) ---
    std::vector<_JsonSigninItem> signinTable;
    std::vector<_JsonLevelItem> levelTable;
    std::vector<_TranslationItem> translationTable;
    std::vector<_JsonMallItem> mallTable;
    std::vector<DailyTaskLevel> dailyTaskTable;
    std::vector<_JsonAchievementItem> achievementTable;
    std::vector<_JsonActivityItem> activityTable;
    std::vector<_JsonRankReward> rankRewardTable;
    std::string language = "zh_CN";
    bool isOfficial = false;

    // Table loaders over a JSON text (also used by the fuzz targets). Each replaces its table.
    void loadLevels(const std::string& json);
    void loadTranslations(const std::string& json);
    void loadSignin(const std::string& json);
    void loadMall(const std::string& json);
    void loadDailyTasks(const std::string& json);
    void loadAchievements(const std::string& json);
    void loadActivities(const std::string& json);
    void loadRankRewards(const std::string& json);

private:
    void loadAll(const std::string& dir);
    static std::string callScript(const std::string& module, const std::string& function,
                                  const std::vector<std::string>& args);
};
