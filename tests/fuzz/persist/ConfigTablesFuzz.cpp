// Every JSON table loader, the online activity override and the lookups over whatever was
// loaded must cope with any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/ConfigHelper.h"

// No script bridge is installed: the tables' script calls answer "".
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ConfigHelper* config = new ConfigHelper(std::string("/nonexistent"));
    const std::string json(reinterpret_cast<const char*>(data), size);

    config->loadLevels(json);
    config->loadTranslations(json);
    config->loadSignin(json);
    config->loadMall(json);
    config->loadDailyTasks(json);
    config->loadAchievements(json);
    config->loadActivities(json);
    config->loadRankRewards(json);
    config->applyOnlineActivities(json);

    (void)config->getSigninByDay(1);
    (void)config->getTranslation("btn_ok");
    (void)config->getDailyTaskByLevelTag(1, "remove_line");
    (void)config->getRankRewardByRank("week", 3);
    (void)config->getMallByID(1);
    for (const auto& a : config->activityTable) (void)a.isRunning(1700000000);
    return 0;
}
