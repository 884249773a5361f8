#include "server/Store.h"

#include <cmath>
#include <cstdlib>
#include <iterator>

namespace plonko::server {

long long boardScore(const std::string& composite) {
    double v = std::strtod(composite.c_str(), nullptr);
    if (!(v > 0)) return 0;
    return static_cast<long long>(std::floor(v / kScoreFactor));
}

std::optional<std::vector<std::vector<BoardRow>>> readBoards(
    redis::Client& client, const std::vector<std::string>& periodKeys, int count, std::string& error,
    const std::vector<std::vector<std::string>>& extra, std::vector<redis::Reply>* extraReplies,
    const std::vector<std::vector<std::string>>& after, std::vector<redis::Reply>* afterReplies) {
    std::vector<std::vector<std::string>> commands;
    commands.reserve(periodKeys.size() + extra.size());
    for (const auto& key : periodKeys) {
        commands.push_back({"ZREVRANGE", keys::board(key), "0", std::to_string(count - 1), "WITHSCORES"});
    }
    commands.insert(commands.end(), extra.begin(), extra.end());
    auto replies = client.pipeline(commands, error);
    if (!replies) return std::nullopt;
    if (extraReplies) {
        extraReplies->assign(std::make_move_iterator(replies->begin() + static_cast<long>(periodKeys.size())),
                             std::make_move_iterator(replies->end()));
    }
    std::vector<std::vector<BoardRow>> boards(periodKeys.size());
    // One HMGET per non-empty board: the fields are the member texts exactly as the board holds them.
    std::vector<std::vector<std::string>> nameCommands;
    std::vector<size_t> nameBoard;
    for (size_t b = 0; b < periodKeys.size(); ++b) {
        redis::Reply& r = (*replies)[b];
        if (r.type != redis::Reply::Type::Array || r.elements.size() < 2) continue;
        std::vector<std::string> hmget;
        hmget.reserve(2 + r.elements.size() / 2);
        hmget.push_back("HMGET");
        hmget.push_back(keys::boardNames(periodKeys[b]));
        boards[b].reserve(r.elements.size() / 2);
        for (size_t i = 0; i + 1 < r.elements.size(); i += 2) {
            BoardRow row;
            row.id = std::atoll(r.elements[i].str.c_str());
            row.score = boardScore(r.elements[i + 1].str);
            boards[b].push_back(std::move(row));
            hmget.push_back(std::move(r.elements[i].str));
        }
        nameCommands.push_back(std::move(hmget));
        nameBoard.push_back(b);
    }
    const size_t boardReads = nameCommands.size();
    nameCommands.insert(nameCommands.end(), after.begin(), after.end());
    if (nameCommands.empty()) {
        if (afterReplies) afterReplies->clear();
        return boards;
    }
    auto names = client.pipeline(nameCommands, error);
    if (!names) return std::nullopt;
    if (afterReplies) {
        afterReplies->assign(std::make_move_iterator(names->begin() + static_cast<long>(boardReads)),
                             std::make_move_iterator(names->end()));
    }
    // Rows whose period has no name for them fall back to the player's hash.
    std::vector<std::vector<std::string>> fallback;
    std::vector<BoardRow*> fallbackRows;
    for (size_t k = 0; k < boardReads; ++k) {
        auto& rows = boards[nameBoard[k]];
        redis::Reply& r = (*names)[k];
        for (size_t i = 0; i < rows.size(); ++i) {
            if (r.type == redis::Reply::Type::Array && i < r.elements.size() &&
                r.elements[i].type == redis::Reply::Type::String) {
                rows[i].name = std::move(r.elements[i].str);
            } else {
                fallback.push_back({"HGET", keys::player(rows[i].id), "name"});
                fallbackRows.push_back(&rows[i]);
            }
        }
    }
    if (fallback.empty()) return boards;
    auto old = client.pipeline(fallback, error);
    if (!old) return std::nullopt;
    for (size_t i = 0; i < fallbackRows.size(); ++i) fallbackRows[i]->name = std::move((*old)[i].str);
    return boards;
}

const redis::Script& boardUpdateScript() {
    static const redis::Script script = redis::Script::make(R"LUA(
local F = 67108864
local s = tonumber(ARGV[2])
local have = tonumber(redis.call('HGET', KEYS[3], 'v:' .. ARGV[1]) or '-1') or -1
if tonumber(ARGV[5]) >= have then
  redis.call('HSET', KEYS[3], ARGV[1], ARGV[4], 'v:' .. ARGV[1], ARGV[5])
  redis.call('EXPIREAT', KEYS[3], ARGV[3])
end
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

const redis::Script& boardNameScript() {
    static const redis::Script script = redis::Script::make(R"LUA(
local have = tonumber(redis.call('HGET', KEYS[1], 'v:' .. ARGV[1]) or '-1') or -1
if tonumber(ARGV[3]) >= have then
  redis.call('HSET', KEYS[1], ARGV[1], ARGV[2], 'v:' .. ARGV[1], ARGV[3])
  redis.call('EXPIREAT', KEYS[1], ARGV[4])
end
return 1
)LUA");
    return script;
}

}  // namespace plonko::server
