/*
 * Loads the sign-in and ranking tables from JSON and answers lookups in them. A load must have
 * succeeded before signinRewards is called, because its fallback reads the first entry and needs a
 * table that isn't empty.
 */
#include "server/GameTables.h"

#include "server/Wire.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace plonko::server {

namespace {
bool readJson(const std::string& path, Json::Value& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = parseJsonObject(text.str());
    if (!parsed) {
        error = path + " is not a JSON object";
        return false;
    }
    out = std::move(*parsed);
    return true;
}

// Nine digits at most keep the value within int for atoi; signs, spaces and empty text are
// refused.
bool isInteger(const std::string& s) {
    if (s.empty() || s.size() > 9) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}
}  // namespace

bool GameTables::load(const std::string& assetDir, std::string& error) {
    Json::Value signinJson, rewardsJson;
    if (!readJson(assetDir + "/jsonconfig/signin.json", signinJson, error)) return false;
    if (!readJson(assetDir + "/jsonconfig/rankingrewards.json", rewardsJson, error)) return false;
    // Both files have parsed by now, so an unreadable one leaves the old tables in place. A bad
    // entry found further down leaves them partly filled.
    signin.clear();
    for (const auto& name : signinJson.getMemberNames()) {
        const Json::Value& day = signinJson[name];
        if (!isInteger(name) || !day.isObject() || !day["rewards"].isArray()) {
            error = "signin.json: day " + name + " has no rewards list";
            return false;
        }
        signin[std::atoi(name.c_str())] = day["rewards"];
    }
    if (signin.empty()) {
        error = "signin.json holds no day";
        return false;
    }
    rankRewards.clear();
    for (const auto& board : rewardsJson.getMemberNames()) {
        const Json::Value& brackets = rewardsJson[board];
        // A board that isn't an object is skipped, while a bad bracket inside one fails the whole
        // load.
        if (!brackets.isObject()) continue;
        std::vector<RankBracket> list;
        for (const auto& bound : brackets.getMemberNames()) {
            if (!isInteger(bound) || !brackets[bound].isObject()) {
                error = "rankingrewards.json: " + board + " has a bad bracket " + bound;
                return false;
            }
            list.push_back({std::atoi(bound.c_str()), brackets[bound]});
        }
        // Names come in text order, with "10" before "2", and rankBracket needs the bounds
        // ascending as numbers.
        std::sort(list.begin(), list.end(),
                  [](const RankBracket& a, const RankBracket& b) { return a.bound < b.bound; });
        rankRewards[board] = std::move(list);
    }
    return true;
}

Json::Value GameTables::signinRewards(int day) const {
    auto it = signin.find(day);
    // The map is ordered, so this is the lowest day number in the table.
    if (it == signin.end()) it = signin.begin();
    return it->second;
}

// Takes the first bound that reaches the rank: with bounds 1, 3 and 10, rank 2 gets bracket 3 and
// rank 11 gets null. The pointer leads into rankRewards, so another load invalidates it.
const RankBracket* GameTables::rankBracket(const std::string& board, int rank) const {
    auto it = rankRewards.find(board);
    if (it == rankRewards.end() || rank < 1) return nullptr;
    for (const auto& bracket : it->second) {
        if (bracket.bound >= rank) return &bracket;
    }
    return nullptr;
}

std::string findGameData(const std::string& explicitDir) {
    // An explicit directory without the sign-in table gives an empty result and never falls back
    // to the built-in ones. The ranking file isn't checked here; its absence shows up in load.
    if (!explicitDir.empty()) return fileExists(explicitDir + "/jsonconfig/signin.json") ? explicitDir : std::string{};
    for (const char* dir : {PLONKO_DEFAULT_ASSETS_DIR, PLONKO_SOURCE_ASSETS_DIR, PLONKO_INSTALLED_ASSETS_DIR}) {
        if (fileExists(std::string(dir) + "/jsonconfig/signin.json")) return dir;
    }
    return {};
}

}  // namespace plonko::server
