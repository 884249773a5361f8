// The game's tables the service pays from: the 7-day sign-in table
// (jsonconfig/signin.json) and the ranking rewards (jsonconfig/rankingrewards.json), read
// once at start from the game's asset tree.
#pragma once

#include "server/Calendar.h"

#include <json/value.h>

#include <map>
#include <string>
#include <vector>

namespace plonko::server {

struct RankBracket {
    int bound = 0;      // last rank of the bracket
    Json::Value items;  // {item key: count}
};

struct GameTables {
    std::map<int, Json::Value> signin;                            // day → [{"tag","num"}]
    std::map<std::string, std::vector<RankBracket>> rankRewards;  // board → brackets, bound ascending

    bool load(const std::string& assetDir, std::string& error);
    // The rewards of sign-in day n (the first day's when the table lacks n).
    Json::Value signinRewards(int day) const;
    // The bracket paying `rank` on `board`, or null.
    const RankBracket* rankBracket(const std::string& board, int rank) const;
};

// The first of the candidate asset directories that holds the tables; empty when none does.
std::string findGameData(const std::string& explicitDir);

}  // namespace plonko::server
