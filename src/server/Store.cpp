#include "server/Store.h"

#include <cmath>
#include <cstdlib>
#include <set>

namespace plonko::server {

long long boardScore(const std::string& composite) {
    double v = std::strtod(composite.c_str(), nullptr);
    if (!(v > 0)) return 0;
    return static_cast<long long>(std::floor(v / kScoreFactor));
}

std::optional<std::vector<std::vector<BoardRow>>> readBoards(
    redis::Client& client, const std::vector<std::string>& periodKeys, int count, std::string& error,
    const std::vector<std::vector<std::string>>& extra, std::vector<redis::Reply>* extraReplies) {
    std::vector<std::vector<std::string>> commands;
    for (const auto& key : periodKeys) {
        commands.push_back({"ZREVRANGE", keys::board(key), "0", std::to_string(count - 1), "WITHSCORES"});
    }
    commands.insert(commands.end(), extra.begin(), extra.end());
    auto replies = client.pipeline(commands, error);
    if (!replies) return std::nullopt;
    if (extraReplies) extraReplies->assign(replies->begin() + periodKeys.size(), replies->end());
    std::vector<std::vector<BoardRow>> boards(periodKeys.size());
    std::set<int64_t> ids;
    for (size_t b = 0; b < periodKeys.size(); ++b) {
        const redis::Reply& r = (*replies)[b];
        if (r.type != redis::Reply::Type::Array) continue;
        for (size_t i = 0; i + 1 < r.elements.size(); i += 2) {
            BoardRow row;
            row.id = std::atoll(r.elements[i].str.c_str());
            row.score = boardScore(r.elements[i + 1].str);
            boards[b].push_back(row);
            ids.insert(row.id);
        }
    }
    if (ids.empty()) return boards;
    std::vector<std::vector<std::string>> nameCommands;
    std::vector<int64_t> order(ids.begin(), ids.end());
    for (int64_t id : order) nameCommands.push_back({"HGET", keys::player(id), "name"});
    auto names = client.pipeline(nameCommands, error);
    if (!names) return std::nullopt;
    std::map<int64_t, std::string> byId;
    for (size_t i = 0; i < order.size(); ++i) byId[order[i]] = (*names)[i].str;
    for (auto& board : boards) {
        for (auto& row : board) row.name = byId[row.id];
    }
    return boards;
}

const redis::Script& boardUpdateScript() {
    static const redis::Script script = redis::Script::make(R"LUA(
local F = 67108864
local s = tonumber(ARGV[2])
local cur = redis.call('ZSCORE', KEYS[1], ARGV[1])
if cur and math.floor(tonumber(cur) / F) >= s then return 0 end
local seq = redis.call('INCR', KEYS[2])
if seq > F - 1 then seq = F - 1 end
redis.call('ZADD', KEYS[1], string.format('%.0f', s * F + (F - 1 - seq)), ARGV[1])
redis.call('EXPIREAT', KEYS[1], ARGV[3])
redis.call('EXPIREAT', KEYS[2], ARGV[3])
return 1
)LUA");
    return script;
}

}  // namespace plonko::server
