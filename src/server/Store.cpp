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

namespace {
// KEYS: board, names; ARGV: rows. Flat triples id, composite score, name (nil: no name).
const redis::Script& topScript() {
    static const redis::Script script = redis::Script::make(R"LUA(
local r = redis.call('ZREVRANGE', KEYS[1], 0, tonumber(ARGV[1]) - 1, 'WITHSCORES')
if #r == 0 then return {} end
local ids = {}
for i = 1, #r, 2 do ids[#ids + 1] = r[i] end
local names = redis.call('HMGET', KEYS[2], unpack(ids))
local out = {}
for i = 1, #ids do
  out[3 * i - 2] = ids[i]
  out[3 * i - 1] = r[2 * i]
  out[3 * i] = names[i]
end
return out
)LUA");
    return script;
}
}  // namespace

std::vector<std::string> evalCommand(const redis::Script& script, const std::vector<std::string>& keys,
                                     const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    argv.reserve(3 + keys.size() + args.size());
    argv.push_back("EVAL");
    argv.push_back(script.source);
    argv.push_back(std::to_string(keys.size()));
    argv.insert(argv.end(), keys.begin(), keys.end());
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::optional<std::vector<std::vector<BoardRow>>> readBoards(
    redis::Client& client, const std::vector<std::string>& periodKeys, int count, std::string& error,
    const std::vector<std::vector<std::string>>& before, std::vector<redis::Reply>* beforeReplies) {
    std::vector<std::vector<std::string>> commands;
    commands.reserve(before.size() + periodKeys.size());
    commands.insert(commands.end(), before.begin(), before.end());
    const std::string rows = std::to_string(count);
    for (const auto& key : periodKeys) {
        commands.push_back(evalCommand(topScript(), {keys::board(key), keys::boardNames(key)}, {rows}));
    }
    auto replies = client.pipeline(commands, error);
    if (!replies) return std::nullopt;
    if (beforeReplies) {
        beforeReplies->assign(std::make_move_iterator(replies->begin()),
                              std::make_move_iterator(replies->begin() + static_cast<long>(before.size())));
    }
    std::vector<std::vector<BoardRow>> boards(periodKeys.size());
    // Rows whose period has no name for them fall back to the player's hash.
    std::vector<std::vector<std::string>> fallback;
    std::vector<std::pair<size_t, size_t>> fallbackRows;  // board, row
    for (size_t b = 0; b < periodKeys.size(); ++b) {
        redis::Reply& r = (*replies)[before.size() + b];
        if (r.type != redis::Reply::Type::Array) continue;
        boards[b].reserve(r.elements.size() / 3);
        for (size_t i = 0; i + 2 < r.elements.size(); i += 3) {
            BoardRow row;
            row.id = std::atoll(r.elements[i].str.c_str());
            row.score = boardScore(r.elements[i + 1].str);
            if (r.elements[i + 2].type == redis::Reply::Type::String) {
                row.name = std::move(r.elements[i + 2].str);
            } else {
                fallback.push_back({"HGET", keys::player(row.id), "name"});
                fallbackRows.emplace_back(b, boards[b].size());
            }
            boards[b].push_back(std::move(row));
        }
    }
    if (fallback.empty()) return boards;
    auto old = client.pipeline(fallback, error);
    if (!old) return std::nullopt;
    for (size_t i = 0; i < fallbackRows.size(); ++i) {
        boards[fallbackRows[i].first][fallbackRows[i].second].name = std::move((*old)[i].str);
    }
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
