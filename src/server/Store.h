// The service's data in Redis: key names and the reads the server and the operator tool
// share. Every key one operation touches carries one hash tag, so the same commands run
// on Redis Cluster:
//   {p:<id>}                 player hash (name, name_v, sign_count, sign_last, utc_offset, created_t, device)
//   {p:<id>}:n:<nonce>       a seen request nonce (10 min)
//   {p:<id>}:s:<score_id>    a counted score (8 days)
//   {p:<id>}:share:<date>    shares acknowledged that local day
//   {p:<id>}:rl:<minute>     reports sent that minute
//   {d:<device>}             device token → player id
//   {b:<board>:<date>}       a board period's sorted set (member: player id)
//   {b:<board>:<date>}:seq   arrival counter of the period (ties: first to reach ranks first)
//   {b:<board>:<date>}:paid  rank rewards paid: player id → "request_id|rank|items"
//   {b:<board>:<date>}:names display names of the period's players: player id → name, "v:<id>" → its version
//   {b:<board>:<date>}:top   the period's first rows with names as text ("": to be written again)
//   {c:<sha256>}             gift code hash (items, limit, expires, used); {c:<sha256>}:used player → request_id
//   {g}:next_player, {g}:notices, {g}:activities, {g}:ad, {g}:scripts, {g}:script:<name>,
//   {g}:reports, {g}:rl:<address>:<minute>
#pragma once

#include "server/redis/Redis.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plonko::server {

namespace keys {
inline std::string player(int64_t id) { return "{p:" + std::to_string(id) + "}"; }
inline std::string nonce(int64_t id, const std::string& n) { return player(id) + ":n:" + n; }
inline std::string scoreId(int64_t id, const std::string& s) { return player(id) + ":s:" + s; }
inline std::string share(int64_t id, const std::string& date) { return player(id) + ":share:" + date; }
inline std::string playerRate(int64_t id, int64_t minute) { return player(id) + ":rl:" + std::to_string(minute); }
inline std::string device(const std::string& d) { return "{d:" + d + "}"; }
inline std::string board(const std::string& periodKey) { return "{b:" + periodKey + "}"; }
inline std::string boardSeq(const std::string& periodKey) { return board(periodKey) + ":seq"; }
inline std::string boardPaid(const std::string& periodKey) { return board(periodKey) + ":paid"; }
inline std::string boardNames(const std::string& periodKey) { return board(periodKey) + ":names"; }
inline std::string boardTop(const std::string& periodKey) { return board(periodKey) + ":top"; }
inline std::string code(const std::string& hash) { return "{c:" + hash + "}"; }
inline std::string codeUsed(const std::string& hash) { return code(hash) + ":used"; }
inline const std::string nextPlayer = "{g}:next_player";
inline const std::string notices = "{g}:notices";
inline const std::string activities = "{g}:activities";
inline const std::string ad = "{g}:ad";
inline const std::string scripts = "{g}:scripts";
inline std::string scriptFile(const std::string& name) { return "{g}:script:" + name; }
inline const std::string reports = "{g}:reports";
inline std::string addressRate(const std::string& addr, int64_t minute) {
    return "{g}:rl:" + addr + ":" + std::to_string(minute);
}
}  // namespace keys

// Player ids start at 10000001 (8 digits).
constexpr int64_t kPlayerIdBase = 10000000;
// A board's sorted-set score is score · 2^26 + (2^26 − 1 − arrival), so equal scores rank
// by arrival and the value stays an exact integer in a double (scores ≤ 100,000,000).
constexpr double kScoreFactor = 67108864.0;
constexpr long long kMaxScore = 100000000;
// Board periods are kept this long after they end (rewards of the last period are paid
// from them; older ones are for the operator).
constexpr int64_t kBoardKeepSeconds = 35 * 86400;
// Rows of a period's top text: the rows of rank data. Reads of more rows go to the board.
constexpr int kBoardTopRows = 50;

long long boardScore(const std::string& composite);

struct BoardRow {
    int64_t id = 0;
    std::string name;
    long long score = 0;
};

// The top `count` rows of several board periods with their names. Up to kBoardTopRows rows,
// the period's top text is read in one pipeline (one GET per board); when that text is not
// there, a script reads the sorted set and the name hash and writes it again. Rows of
// players without a name in the period (older data) read the player hash. A key per period
// keeps that text: every key of a period exists from its first score on, so scripts over
// them also run while the period's slot migrates in a cluster. Players the
// name hash does not know (entries written before it existed) are looked up in their
// player hash, in a second pipeline only when there are any. Nothing + error on a
// transport failure. `before` commands go first in the same pipeline (a command reaches its
// node in the order given, so a board update there is seen by the read) and their replies
// come back in `beforeReplies`.
std::optional<std::vector<std::vector<BoardRow>>> readBoards(redis::Client& client,
                                                             const std::vector<std::string>& periodKeys, int count,
                                                             std::string& error,
                                                             const std::vector<std::vector<std::string>>& before = {},
                                                             std::vector<redis::Reply>* beforeReplies = nullptr);

// EVAL of a script with its source, for pipelines: unlike EVALSHA it cannot fail with
// NOSCRIPT (Redis caches the compiled script by its digest all the same).
std::vector<std::string> evalCommand(const redis::Script& script, const std::vector<std::string>& keys,
                                     const std::vector<std::string>& args);

// The script that raises a player's best score of one board period and keeps the player's
// name beside it (keys: board, seq, names, top; args: player id, score, expire-at, name, name
// version, kBoardTopRows). Returns 1 when the score became the new best. The name is written
// unless the period already holds a newer version of it (a rename that overtook this
// score); the top text is emptied (dropped) when the player's row in it changed.
const redis::Script& boardUpdateScript();

// The script that puts a renamed player's name into one board period's name hash (keys:
// names; args: player id, name, name version, expire-at), unless a newer one is there.
const redis::Script& boardNameScript();

// The script that drops a period's top text when it holds the player (keys: top; args:
// player id), so the next read writes it again with the player's new name. Run after
// boardNameScript: a read in between already finds the new name.
const redis::Script& boardTopDropScript();

}  // namespace plonko::server
