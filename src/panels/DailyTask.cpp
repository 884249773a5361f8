/*
 * Draws the day's tasks into the save record: for each group it picks tags from a shrinking pool,
 * stores them with zero progress, and at the end notes the time of the draw, which later calls on
 * the same day check first.
 */
#include "panels/DailyTask.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "config/ConfigHelper.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

bool DailyTask::initDailyTask() {
    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    const time_t now = SaveHelper::now();
    const time_t last = static_cast<time_t>(save->loadInt(SaveId::kLastDailyDraw));
    if (SaveHelper::wasToday(last)) return false;

    srand48(static_cast<long>(now));
    ConfigHelper* config = Singleton<ConfigHelper>::GetInstance();
    for (int group = 1; group <= kGroups; ++group) {
        // The pool is a copy, so erasing a picked task leaves the config's table whole and keeps
        // the second slot from getting the same entry.
        std::vector<_DailyTaskItem> pool = config->getDailyTaskByLevel(group);
        for (int slot = 0; slot < kSlots; ++slot) {
            // A group with fewer tasks than slots leaves the spare slot empty.
            std::string tag;
            if (!pool.empty()) {
                const int pick = save->getRandom(0, static_cast<int>(pool.size()) - 1);
                tag = pool[static_cast<size_t>(pick)].tag;
                for (auto it = pool.begin(); it != pool.end(); ++it)
                    if (it->tag == tag) {
                        pool.erase(it);
                        break;
                    }
            }
            save->saveDailyTag(group, slot, tag);
            save->saveDaily(group, slot, 0);
        }
    }
    // Written after the slots, so a draw cut short before this point is done again at the next
    // start.
    save->saveInt(SaveId::kLastDailyDraw, static_cast<int>(now));
    for (int group = 1; group <= 3; ++group)
        for (int slot = 0; slot < kSlots; ++slot) save->saveDailyCollect(group, slot, false);
    return true;
}
