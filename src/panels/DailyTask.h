// DailyTask: the daily draw of the level-selection tasks.
//
// Four task groups ("level1" .. "level4" of the daily-task table) with two slots each. The
// first menu start of a day (by local day of the year, the year is not compared) draws two
// different tasks per group, resets their progress and the collected flags of groups 1 to
// 3; later starts the same day change nothing. Progress is counted by the play scene.
//
// Reached through Singleton<DailyTask>::GetInstance(); never destroyed. Main thread only.
#pragma once

class DailyTask {
public:
    static constexpr int kGroups = 4;
    static constexpr int kSlots = 2;

    // Draws a new set when the last draw (save record 13) was on another day. Returns
    // whether it drew.
    bool initDailyTask();
};
