// Record types of the design tables held by ConfigHelper. Missing JSON fields read as 0,
// 0.0, false or the empty text (the time fields of an activity as -1).
#pragma once

#include <string>
#include <utility>
#include <vector>

// An ordered list of (item key, amount); item keys are "xingyunbi", "wangge", "lajitong",
// "jiaohuanqiu".
using RewardList = std::vector<std::pair<std::string, int>>;

// "jsonconfig/level.json": member key = level number.
struct _JsonLevelItem {
    int id = 0;
    int luckycoin_prob = 0;  // percent; a new piece draws 1..1000 against 10x this
    int luckycoin_eachmax = 0;
    float score_modulus = 0.0f;  // multiple of the score counter
    int regret = 0;
    int unlock_row = 0;
    int unlock_coin = 0;
    std::string level_name;  // text keys
    std::string level_desc;
};

// "jsonconfig/translate.json": member key = text key.
struct _TranslationItem {
    std::string key;
    std::string zh_CN;
    std::string en_US;
};

// "jsonconfig/mall.json": member key = entry id.
struct _JsonMallItem {
    int id = 0;
    std::string tag;  // item key sold
    int order = 0;
    int price = 0;
    int props_way = 0;  // nonzero: bought with coins
    int num = 0;
    bool hot = false;       // JSON text exactly "yes"
    bool isDouble = false;  // JSON "double", exactly "yes"
    std::string name;
    std::string desc1;
    std::string desc2;
};

// "jsonconfig/signin.json": member key = day.
struct _JsonSigninRewardItem {
    std::string tag;
    int num = 0;
};
struct _JsonSigninItem {
    int day = 0;
    std::vector<_JsonSigninRewardItem> rewards;
};

// "jsonconfig/dailytask.json": "level%d" -> { tag: {"count", "rewards": {key: n}} }.
struct _DailyTaskItem {
    std::string tag;
    int count = 0;
    RewardList rewards;  // in key order
};
using DailyTaskLevel = std::pair<std::string, std::vector<_DailyTaskItem>>;  // ("level1", tasks)

// "jsonconfig/achievement.json".
struct _JsonAchievementRewardItem {
    int target = 0;
    std::string reward;  // item key
    int num = 0;
};
struct _JsonAchievementItem {
    int achievement_id = 0;
    int level = 0;
    int type = 0;
    std::string name;
    std::string desc;
    std::vector<_JsonAchievementRewardItem> content;  // one per tier, file order
};

// "jsonconfig/activities.json": member key = tag.
struct _JsonActivityConditionItem {
    std::string action;
    int count = 0;
    RewardList rewards;
};
struct _JsonActivityItem {
    std::vector<_JsonActivityConditionItem> conditions;
    int end_t = -1;  // -1 when absent or 0: no end
    int start_t = -1;
    std::string tag;
    std::string desc;
    std::string subtitle;

    // start_t <= t and (t <= end_t or end_t == -1).
    bool isRunning(long long t) const { return start_t <= t && (end_t == -1 || t <= end_t); }
};

// "jsonconfig/rankingrewards.json": board tag -> { rank bound: {key: n} }.
struct _JsonRankRewardItem {
    int rank = 0;     // last rank of the bracket
    std::string tag;  // item key
    int num = 0;
};
struct _JsonRankReward {
    std::string tag;                           // "week", "level1".."level3"
    std::vector<_JsonRankRewardItem> rewards;  // sorted by rank ascending
};
