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
// KEYS: board, names, top; ARGV: rows wanted, rows of the top text. The period's top rows as
// text, one row a line: "<id> <composite score> <name length>:<name>", or "<id> <composite
// score> -" for a player the name hash does not know. The text of the first rows is kept
// in the top key, so most reads are one GET; whatever changes those rows (a score entering
// them, a new name of a player in them, an operator's removal) deletes it in the same
// script, and the next read writes it again.
const redis::Script& topScript() {
    static const redis::Script script = redis::Script::make(R"LUA(
local n = tonumber(ARGV[1])
local V = tonumber(ARGV[2])
if n <= V then
  local kept = redis.call('GET', KEYS[3])
  if kept and kept ~= '' then return kept end
end
local r = redis.call('ZREVRANGE', KEYS[1], 0, math.max(n, V) - 1, 'WITHSCORES')
if #r == 0 then return '' end
local ids = {}
for i = 1, #r, 2 do ids[#ids + 1] = r[i] end
local names = redis.call('HMGET', KEYS[2], unpack(ids))
local lines = {}
for i = 1, #ids do
  local name = names[i]
  if name then lines[i] = ids[i] .. ' ' .. r[2 * i] .. ' ' .. #name .. ':' .. name
  else lines[i] = ids[i] .. ' ' .. r[2 * i] .. ' -' end
end
local ttl = redis.call('PTTL', KEYS[1])
if ttl > 0 then redis.call('SET', KEYS[3], table.concat(lines, '\n', 1, math.min(#lines, V)), 'PX', ttl) end
return table.concat(lines, '\n')
)LUA");
    return script;
}

// Reads the top text into rows (at most `count`); rows without a name get `missing`.
bool parseTop(const std::string& text, size_t count, std::vector<BoardRow>& rows, std::vector<size_t>& missing) {
    size_t i = 0;
    const size_t n = text.size();
    auto field = [&](std::string& out) {
        size_t sp = text.find(' ', i);
        if (sp == std::string::npos) return false;
        out.assign(text, i, sp - i);
        i = sp + 1;
        return true;
    };
    std::string id, score;
    while (i < n && rows.size() < count) {
        if (!field(id) || !field(score)) return false;
        BoardRow row;
        row.id = std::atoll(id.c_str());
        row.score = boardScore(score);
        if (i < n && text[i] == '-') {
            ++i;
            missing.push_back(rows.size());
        } else {
            size_t colon = text.find(':', i);
            if (colon == std::string::npos) return false;
            size_t len = static_cast<size_t>(std::atoll(text.c_str() + i));
            if (colon + 1 + len > n) return false;
            row.name.assign(text, colon + 1, len);
            i = colon + 1 + len;
        }
        rows.push_back(std::move(row));
        if (i < n && text[i] == '\n') ++i;
    }
    return true;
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

std::optional<std::vector<std::vector<BoardRow>>> readBoards(redis::Client& client,
                                                             const std::vector<std::string>& periodKeys, int count,
                                                             std::string& error,
                                                             const std::vector<std::vector<std::string>>& before,
                                                             std::vector<redis::Reply>* beforeReplies) {
    std::vector<std::vector<std::string>> commands;
    commands.reserve(before.size() + periodKeys.size());
    commands.insert(commands.end(), before.begin(), before.end());
    // Rank data reads the kept top text (one GET per board); other counts, and boards whose
    // text is not there or was dropped, run the top script, one board at a time.
    const bool kept = count <= kBoardTopRows;
    if (kept) {
        for (const auto& key : periodKeys) commands.push_back({"GET", keys::boardTop(key)});
    }
    auto replies = client.pipeline(commands, error);
    if (!replies) return std::nullopt;
    if (beforeReplies) {
        beforeReplies->assign(std::make_move_iterator(replies->begin()),
                              std::make_move_iterator(replies->begin() + static_cast<long>(before.size())));
    }
    const std::string rows = std::to_string(count), viewRows = std::to_string(kBoardTopRows);
    std::vector<std::vector<BoardRow>> boards(periodKeys.size());
    // Rows whose period has no name for them fall back to the player's hash.
    std::vector<std::vector<std::string>> fallback;
    std::vector<std::pair<size_t, size_t>> fallbackRows;  // board, row
    for (size_t b = 0; b < periodKeys.size(); ++b) {
        std::optional<redis::Reply> text;
        if (kept) {
            redis::Reply& r = (*replies)[before.size() + b];
            if (r.type == redis::Reply::Type::String && !r.str.empty()) text = std::move(r);
        }
        if (!text) {
            const std::string& key = periodKeys[b];
            text = client.eval(topScript(), {keys::board(key), keys::boardNames(key), keys::boardTop(key)},
                               {rows, viewRows}, error);
            if (!text || text->isError()) {
                // A script on a slot being migrated can be refused while only some of its keys
                // have moved: read the rows without keeping them.
                auto direct = client.pipeline(
                    {{"ZREVRANGE", keys::board(key), "0", std::to_string(count - 1), "WITHSCORES"}}, error);
                if (!direct) return std::nullopt;
                std::string lines;
                const redis::Reply& z = direct->at(0);
                for (size_t i = 0; i + 1 < z.elements.size(); i += 2) {
                    if (!lines.empty()) lines += '\n';
                    lines += z.elements[i].str + " " + z.elements[i + 1].str + " -";
                }
                text = redis::Reply{redis::Reply::Type::String, 0, std::move(lines), {}};
            }
        }
        if (text->type != redis::Reply::Type::String) continue;
        std::vector<size_t> missing;
        if (!parseTop(text->str, static_cast<size_t>(count), boards[b], missing)) {
            error = "unreadable board rows";
            return std::nullopt;
        }
        for (size_t row : missing) {
            fallback.push_back({"HGET", keys::player(boards[b][row].id), "name"});
            fallbackRows.emplace_back(b, row);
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
local touched = false
local have = tonumber(redis.call('HGET', KEYS[3], 'v:' .. ARGV[1]) or '-1') or -1
if tonumber(ARGV[5]) >= have then
  if redis.call('HGET', KEYS[3], ARGV[1]) ~= ARGV[4] then touched = true end
  redis.call('HSET', KEYS[3], ARGV[1], ARGV[4], 'v:' .. ARGV[1], ARGV[5])
  redis.call('EXPIREAT', KEYS[3], ARGV[3])
end
local improved = 0
local cur = redis.call('ZSCORE', KEYS[1], ARGV[1])
if not (cur and math.floor(tonumber(cur) / F) >= s) then
  local seq = redis.call('INCR', KEYS[2])
  if seq > F - 1 then seq = F - 1 end
  redis.call('ZADD', KEYS[1], string.format('%.0f', s * F + (F - 1 - seq)), ARGV[1])
  redis.call('EXPIREAT', KEYS[1], ARGV[3])
  redis.call('EXPIREAT', KEYS[2], ARGV[3])
  improved = 1
  touched = true
end
local stale = redis.call('EXISTS', KEYS[4]) == 0
if touched and not stale then
  local rk = redis.call('ZREVRANK', KEYS[1], ARGV[1])
  stale = rk and rk < tonumber(ARGV[6])
end
if stale then
  redis.call('SET', KEYS[4], '')
  redis.call('EXPIREAT', KEYS[4], ARGV[3])
end
return improved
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

const redis::Script& boardTopDropScript() {
    static const redis::Script script = redis::Script::make(R"LUA(
local kept = redis.call('GET', KEYS[1])
if kept and kept ~= '' and string.find('\n' .. kept, '\n' .. ARGV[1] .. ' ', 1, true) then
  redis.call('SET', KEYS[1], '', 'KEEPTTL')
  return 1
end
return 0
)LUA");
    return script;
}

}  // namespace plonko::server
