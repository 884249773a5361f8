// Save records: the only way the game reads or writes persistent data.
//
// Every record is an integer (or a short text) under a numeric identifier; SaveHelper turns
// the identifier into a key of the protected store (ZRUserDefault) and flushes after every
// single write. Key families:
//
//   "fs%d"      general record by identifier   saveInt/loadInt, saveString/loadString
//   "a%d"       achievement progress           saveAchi/loadAchi
//   "al%d"      achievement tiers collected    saveAchiLevel/loadAchiLevel
//   "dt%d%d"    daily-task progress            saveDaily/loadDaily          (level, slot)
//   "dtt%d%d"   daily-task tag                 saveDailyTag/loadDailyTag
//   "dtc%d%d"   daily-task reward collected    saveDailyCollect/loadDailyCollect ("yes"/"no")
//   "a%d_%d"    activity progress              saveActivity/loadActivity    (category, sub)
//   "ar%d_%d"   activity reward collected      saveActivityReward/loadActivityReward
//
// General identifiers (see the SaveId constants below) include 0 first-run marker, 2/3 sound
// switches, 4 coins, 11/12 piece interval/density, 13/17/18 "last time" stamps, 14/15/16
// items, 19 the chosen language (text), 100+L best score, 200+L unlocked, 5000+ID achievement tiers announced,
// 20000+10*L rows cleared, 22000+n tutorial step shown.
//
// It also holds the run state that scenes hand to each other (nothing of it is saved), the
// stage table from "TumblewickStageInfo.json" and the game's integer random numbers.
//
// Reached through Singleton<SaveHelper>::GetInstance(); never destroyed. Main thread only.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

class HelloWorld;
class MenuScene;
class ZRUserDefault;

// Identifiers of the general records ("fs" + id).
namespace SaveId {
constexpr int kFirstRun = 0;
constexpr int kMusic = 2;
constexpr int kEffects = 3;
constexpr int kCoins = 4;
constexpr int kPieceInterval = 11;
constexpr int kPieceDensity = 12;
constexpr int kLastDailyDraw = 13;
constexpr int kSwapItems = 14;
constexpr int kTrashItems = 15;
constexpr int kNetItems = 16;
constexpr int kLastShareReward = 17;
constexpr int kLastAnnouncement = 18;
constexpr int kLanguage = 19;             // text: "zh_CN"/"en_US" picked in the settings; "" follows the desktop
constexpr int kBestScoreBase = 100;       // + level
constexpr int kUnlockedBase = 200;        // + level
constexpr int kAchiAnnouncedBase = 5000;  // + achievement id
constexpr int kRowsClearedBase = 20000;   // + 10 * level
constexpr int kTutorialBase = 22000;      // + step
}  // namespace SaveId

struct _LeaderBoardItem {
    std::string name;
    int score = 0;
    int rank = 0;  // 1-based position in the list
    int playerId = 0;
};

struct _StageInfo {
    int StageID = 0;
    std::string StageDescription;
    std::string StageIcon;
    std::string StageMapTop;
    std::string StageMapBottom;
    std::string StageName;
    int StageKeyRequired = 0;
    std::string StageBackButton;
    int StageLuckyReward = 0;
    int StageLuckyChance = 0;
    int ChallengeKeyRequired[5] = {};
    int ChallengeTarget[5] = {};
};

class SaveHelper {
public:
    SaveHelper();
    virtual ~SaveHelper();

    virtual HelloWorld* getGame();
    virtual void setGame(HelloWorld* scene);
    virtual MenuScene* getMenu();
    virtual void setMenu(MenuScene* scene);

    // General records. A missing or non-numeric record reads as 0, a missing text as "".
    void saveInt(int id, int value);
    int loadInt(int id);
    void saveString(int id, const std::string& text);
    std::string loadString(int id);

    void saveAchi(int id, int value);
    int loadAchi(int id);
    void saveAchiLevel(int id, int value);
    int loadAchiLevel(int id);

    void saveDaily(int level, int slot, int value);
    int loadDaily(int level, int slot);
    void saveDailyTag(int level, int slot, const std::string& tag);
    std::string loadDailyTag(int level, int slot);
    void saveDailyCollect(int level, int slot, bool collected);
    bool loadDailyCollect(int level, int slot);  // true only for exactly "yes"

    void saveActivity(int category, int sub, int value);
    int loadActivity(int category, int sub);
    void saveActivityReward(int activityIndex, int conditionIndex, int value);
    int loadActivityReward(int activityIndex, int conditionIndex);

    // Writes the first-run defaults once per installation (guarded by record 0, which is
    // written first so an interrupted first run is not repeated) and reports the starting
    // coins to analytics. Called at every start.
    static void firstRun();

    // Fills the stage table from "TumblewickStageInfo.json" (search paths). A missing or
    // empty file leaves it empty. Called by the constructor; replaces the table.
    void loadStage();

    // low + (lrand48() mod (high - low + 1)); in [low, high] when low <= high.
    // high < low returns low instead of dividing by zero or going negative.
    int getRandom(int low, int high);

    // Clock of the once-a-day rules: seconds since 1970, from engine::Clock unless a time
    // source is installed.
    using TimeSource = time_t (*)();
    static void setTimeSource(TimeSource source);  // nullptr restores engine::Clock
    static time_t now();
    // Two times fall on the same day when their local day-of-year fields match (so dates
    // exactly one year apart count as the same day).
    static bool isSameDay(time_t a, time_t b);
    // The one rule of every once-a-day check: true when `stamp` was written (a time of 0
    // or less means "never") and falls on the local day of now(). Without the first part a
    // record never written would read as 1 January 1970 (31 December west of UTC) and lock
    // the daily rule for a new player on that day of every year.
    static bool wasToday(time_t stamp);
    // wasToday of the time stored under general record id.
    bool isToday(int id);

    // --- run state (not saved) ---
    int currentLevel = 0;                       // 1-based level being started or played
    std::vector<_LeaderBoardItem> leaderBoard;  // last leaderboard received
    std::vector<_StageInfo> stageInfo;          // index = level - 1
    bool isGameServiceSignedIn = false;         // set by the host (switchLoginNative)
    bool useNet = false;                        // next game starts with the net item
    bool isInPlay = false;                      // pieces belong to a play scene, not the menu toy
    bool isPaused = false;                      // play scene is paused

private:
    int loadIntKey(const char* key);
    void saveIntKey(const char* key, int value);
    void saveTextKey(const char* key, const std::string& text);

    HelloWorld* _game = nullptr;
    MenuScene* _menu = nullptr;
    std::unique_ptr<ZRUserDefault> _store;
};
