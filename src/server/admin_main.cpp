// plonko-admin: the operator tool of the online service. It talks to the same Redis as
// the servers (never to a server), so it works with any number of them. See docs/server.md.
#include "server/Calendar.h"
#include "server/Clock.h"
#include "server/KeyFile.h"
#include "server/Options.h"
#include "server/ServerCrypto.h"
#include "server/Store.h"
#include "server/Wire.h"
#include "server/redis/Redis.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

using namespace plonko::server;
using plonko::redis::Reply;

namespace {

// One table serves every command, so an option is accepted wherever it is typed and each command
// checks for the ones it needs. The entries whose second field is null, json and help, take no
// value and are read with has() alone.
const std::vector<OptionDef> kOptions = {
    {"redis", "HOST:PORT[,...]", "the service's Redis, or cluster seeds (default 127.0.0.1:6379)"},
    {"redis-password-file", "FILE", "file holding the Redis password"},
    {"keys", "FILE", "the server's key file (script signing, values; default plonko-server.keys)"},
    {"clock-file", "FILE", "seconds added to the system clock, as the servers were given"},
    {"board-utc-offset", "MIN", "time zone of the boards, as the servers were given (default 0)"},
    {"code", "CODE", "cdkey create: the gift code (trimmed, upper-cased)"},
    {"items", "TAG:NUM,...", "cdkey create: what it gives (xingyunbi, wangge, lajitong, jiaohuanqiu)"},
    {"limit", "N", "cdkey create: how many players may use it (0: no limit)"},
    {"expires", "T", "cdkey create: last second it works, Unix time (0: never)"},
    {"id", "ID", "notice set/remove: the notice's id"},
    {"title", "TEXT", "notice set: title"},
    {"content", "TEXT", "notice set: text"},
    {"start", "T", "notice set: shown from (Unix time, default 0)"},
    {"finish", "T", "notice set: shown until (Unix time, default -1: no end)"},
    {"type", "TYPE", "notice set: type (default notice)"},
    {"sort", "S", "notice set: sort key (default the id)"},
    {"go", "TARGET", "notice set: where its button leads (default none)"},
    {"activity-tag", "TAG", "notice set: the activity it belongs to"},
    {"picture", "FILE", "ad set: the picture (.png or .jpg)"},
    {"url", "URL", "ad set: the http(s) address it opens"},
    {"name", "NAME", "script publish: the script's path as the game loads it (logic/Rank.lua)"},
    {"top", "N", "board: rows to print (default 10)"},
    {"back", "N", "board: periods back from the running one (default 0)"},
    {"json", nullptr, "board: print JSON"},
    {"out", "FILE", "values: the file to write"},
    {"server-url", "URL", "values: the address of the service"},
    {"help", nullptr, "show this text"},
};

// Printed directly before opts.usage(), which is why the text ends with the heading for the option
// list. The command forms must be kept in step with the word counts checked in Admin::run and, for
// values, in main.
const char* kUsage =
    "Usage: plonko-admin [--redis HOST:PORT] [--keys FILE] COMMAND ...\n"
    "Commands:\n"
    "  cdkey create --code C --items tag:num,... --limit N [--expires T]\n"
    "  notice set --id ID --title T --content C [--start T] [--finish T] [--type T] [--sort S] [--go G]\n"
    "  notice remove --id ID\n"
    "  activities set FILE          (an object tag -> activity, as jsonconfig/activities.json)\n"
    "  activities clear\n"
    "  ad set --picture FILE --url URL\n"
    "  ad remove\n"
    "  script publish FILE --name NAME   (signed with script_sign_key of the key file)\n"
    "  script remove --name NAME\n"
    "  board week|level1|level2|level3 [--top N] [--back N] [--json]\n"
    "  player remove-scores ID\n"
    "  values --out FILE --server-url URL\n\n"
    "Options:\n";

// Returns the code it was given, so a caller can print and leave in one statement. By convention
// here 64 means the command line was wrong, and 1 means that the command was understood but a
// file, a key or Redis stopped it.
int fail(const std::string& message, int code = 1) {
    std::cerr << "plonko-admin: " << message << "\n";
    return code;
}

// False for a file that cannot be opened and for one longer than limit; in the second case out has
// been filled all the same, so callers must not use it. An empty file counts as read, which is why
// adSet tests for empty bytes itself.
bool readFile(const std::string& path, std::string& out, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream s;
    s << in.rdbuf();
    out = s.str();
    return out.size() <= limit;
}

// Runs one command against Redis. It keeps references to the options, client and clock, so those
// must outlive it; main declares them first. A helper that fails leaves its reason in error_,
// which the command then hands to fail().
class Admin {
public:
    Admin(const OptionReader& opts, plonko::redis::Client& redis, Clock& clock, int boardOffset)
        : opts_(opts), redis_(redis), clock_(clock), boardOffset_(boardOffset) {}

    int run(const std::vector<std::string>& words);

private:
    // Folds two kinds of failure into one false: no answer at all, where the client has written
    // error_, and an answer that is a Redis error, whose text is copied there. out changes on
    // success alone.
    bool command(const std::vector<std::string>& argv, Reply& out) {
        auto r = redis_.command(argv, error_);
        if (!r) return false;
        if (r->isError()) {
            error_ = r->str;
            return false;
        }
        out = std::move(*r);
        return true;
    }
    // The fallback is stored before the option is looked up, so the default depends on getInt
    // leaving out alone when the option was not given.
    bool integer(const char* name, long long lo, long long hi, long long& out, long long fallback) {
        out = fallback;
        return opts_.getInt(name, lo, hi, out, error_);
    }

    int cdkeyCreate();
    int noticeSet();
    int noticeRemove();
    int activitiesSet(const std::string& file);
    int adSet();
    int scriptPublish(const std::string& file);
    int board(const std::string& name);
    int removeScores(const std::string& id);

    const OptionReader& opts_;
    plonko::redis::Client& redis_;
    Clock& clock_;
    // Minutes from UTC, between -840 and 840 as main checks. Together with the clock it decides
    // which period key a board command addresses.
    int boardOffset_;
    std::string error_;
};

// Checks the whole command line before the first Redis call, so a typing mistake stores nothing.
// The record is kept under a hash of the code, and the code itself is neither stored nor printed.
int Admin::cdkeyCreate() {
    std::string code = opts_.get("code");
    size_t a = code.find_first_not_of(" \t\r\n");
    // A code of nothing but white space gives npos and becomes empty, which the length check
    // refuses. For two spaces, ab1 and a newline, a is 2 and the last kept position is 4, so 3
    // characters remain and become AB1.
    code = a == std::string::npos ? std::string{} : code.substr(a, code.find_last_not_of(" \t\r\n") - a + 1);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (code.empty() || code.size() > 64) return fail("--code must be 1 to 64 characters", 64);
    static const std::set<std::string> known = {"xingyunbi", "wangge", "lajitong", "jiaohuanqiu"};
    Json::Value items(Json::arrayValue);
    std::stringstream list(opts_.get("items"));
    std::string entry;
    // An option that is missing yields no entries and is caught by the items.empty() check. Two
    // commas in a row yield an empty tag, which is not in known and is refused. A tag named twice
    // becomes two separate items.
    while (std::getline(list, entry, ',')) {
        size_t colon = entry.find(':');
        std::string tag = entry.substr(0, colon);
        // Without a colon, substr took the whole entry as the tag, and the count of 0 makes the
        // next check refuse it. Text that does not start with a number also comes out of atoll as
        // 0.
        long long num = colon == std::string::npos ? 0 : std::atoll(entry.c_str() + colon + 1);
        if (!known.count(tag) || num <= 0 || num > 1000000)
            return fail("--items: \"" + entry + "\" is not tag:count of a known item", 64);
        Json::Value item(Json::objectValue);
        item["tag"] = tag;
        item["num"] = static_cast<Json::Int64>(num);
        items.append(item);
    }
    if (items.empty()) return fail("--items is required", 64);
    long long limit, expires;
    // Asked for explicitly although 0 is a valid value: otherwise a forgotten --limit would fall
    // back to 0 and create a code without a limit on its players.
    if (!opts_.has("limit")) return fail("--limit is required (0: no limit)", 64);
    if (!integer("limit", 0, 1000000000, limit, 0) || !integer("expires", 0, 1LL << 40, expires, 0))
        return fail(error_, 64);
    // The prefix and the trimmed, upper-cased form are part of the key. A lookup finds the code
    // only if it builds exactly the same string before hashing, so neither can change without
    // orphaning stored codes.
    const std::string hash = sha256Hex("plonko-cdkey:" + code);
    Reply r;
    if (!command({"EXISTS", keys::code(hash)}, r)) return fail(error_);
    // EXISTS answers 1 for a key that is there. Writing over it would set used back to 0 and so
    // let the code be used again from the start.
    if (r.integer == 1) return fail("that code exists already");
    if (!command({"HSET", keys::code(hash), "items", toJson(items), "limit", std::to_string(limit), "expires",
                  std::to_string(expires), "used", "0", "created_t", std::to_string(clock_.now())},
                 r))
        return fail(error_);
    std::cout << "gift code stored as " << hash << "\n";
    return 0;
}

// Writes the complete notice under its id. Setting an existing id therefore replaces that notice
// rather than merging with it, and an option left out goes back to its default instead of keeping
// the old value.
int Admin::noticeSet() {
    std::string id = opts_.get("id");
    if (!isToken(id, 1, 32)) return fail("--id must be 1 to 32 of [A-Za-z0-9_-]", 64);
    if (!opts_.has("title") || !opts_.has("content")) return fail("--title and --content are required", 64);
    long long start, finish;
    if (!integer("start", -1, 1LL << 40, start, 0) || !integer("finish", -1, 1LL << 40, finish, -1))
        return fail(error_, 64);
    Json::Value n(Json::objectValue);
    // At most nine digits count as a number, so the largest, 999999999, fits an int for atoi. The
    // id 0012 gets the _id 12 but stays 0012 as the hash field, so that is the spelling notice
    // remove needs.
    bool numeric = id.find_first_not_of("0123456789") == std::string::npos && id.size() < 10;
    n["_id"] = numeric ? Json::Value(std::atoi(id.c_str())) : Json::Value(id);
    n["activity_tag"] = opts_.get("activity-tag");
    n["content"] = opts_.get("content");
    n["finish_t"] = static_cast<Json::Int64>(finish);
    n["go"] = opts_.get("go");
    // The default is the id as text, even when _id was turned into a number above.
    n["sort"] = opts_.get("sort", id);
    n["start_t"] = static_cast<Json::Int64>(start);
    n["title"] = opts_.get("title");
    n["type"] = opts_.get("type", "notice");
    Reply r;
    if (!command({"HSET", keys::notices, id, toJson(n)}, r)) return fail(error_);
    std::cout << "notice " << id << " set\n";
    return 0;
}

int Admin::noticeRemove() {
    Reply r;
    if (!command({"HDEL", keys::notices, opts_.get("id")}, r)) return fail(error_);
    // HDEL answers how many fields it deleted, so 0 means that the id was not there; it is
    // reported as a failure to expose a mistyped id.
    if (r.integer == 0) return fail("no notice " + opts_.get("id"));
    std::cout << "notice " << opts_.get("id") << " removed\n";
    return 0;
}

// Replaces the whole set with the file's contents: an activity missing from the file is gone
// afterwards. Everything is checked before the single SET, so a bad file leaves the current set in
// place.
int Admin::activitiesSet(const std::string& file) {
    std::string text;
    if (!readFile(file, text, 1 << 20)) return fail("cannot read " + file + " (or over 1 MiB)");
    auto parsed = parseJsonObject(text);
    if (!parsed) return fail(file + " is not a JSON object");
    for (const auto& tag : parsed->getMemberNames()) {
        const Json::Value& a = (*parsed)[tag];
        // isObject() has to come first, because looking up a member in a JSON number or text is an
        // error in jsoncpp. A missing conditions member reads as null and fails isArray().
        if (!a.isObject() || !a["conditions"].isArray())
            return fail("activity " + tag + " has no conditions list (the form of jsonconfig/activities.json)");
    }
    Reply r;
    if (!command({"SET", keys::activities, toJson(*parsed)}, r)) return fail(error_);
    std::cout << parsed->size() << " activities set\n";
    return 0;
}

int Admin::adSet() {
    std::string picture = opts_.get("picture"), url = opts_.get("url");
    // For art/summer.png the last slash is at 3 and the name starts at 4. Without a slash
    // find_last_of gives npos, and adding 1 wraps it to 0, so the whole text is the name.
    std::string file = picture.substr(picture.find_last_of('/') + 1);
    if (!isPictureName(file)) return fail("the picture's file name must be [A-Za-z0-9_.-] ending .png or .jpg", 64);
    // rfind with position 0 can match only at the very start, so this is a starts-with test.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return fail("--url must be http(s)", 64);
    std::string bytes;
    if (!readFile(picture, bytes, 4 << 20) || bytes.empty()) return fail("cannot read " + picture + " (or over 4 MiB)");
    Reply r;
    // One HSET writes the four fields together, so a reader cannot get the new picture with the
    // md5 or the address of the previous one.
    if (!command({"HSET", keys::ad, "file", file, "url", url, "md5", md5Hex(bytes), "picture", bytes}, r))
        return fail(error_);
    std::cout << "advert " << file << " set\n";
    return 0;
}

int Admin::scriptPublish(const std::string& file) {
    std::string name = opts_.get("name");
    if (!isScriptName(name)) return fail("--name must be a relative path of [A-Za-z0-9_./-] without ..", 64);
    // This local does not get in the way of the keys namespace used further down: a name in front
    // of :: is looked up among namespaces and types, not variables.
    ServerKeys keys;
    if (!loadKeys(opts_.get("keys", "plonko-server.keys"), keys, error_)) return fail(error_);
    std::string bytes;
    if (!readFile(file, bytes, 4 << 20)) return fail("cannot read " + file + " (or over 4 MiB)");
    Json::Value meta(Json::objectValue);
    meta["size"] = static_cast<Json::UInt64>(bytes.size());
    meta["md5"] = md5Hex(bytes);
    // The signature covers the exact bytes that are stored, so the file must not be altered
    // between here and the script call. The key is passed as 32 raw bytes, not as hex text.
    meta["sig"] = hmacSha256Hex(std::string_view(reinterpret_cast<const char*>(keys.scriptSign.data()), 32), bytes);
    // File first, then the list entry: a server never lists a file it cannot serve.
    static const plonko::redis::Script publish = plonko::redis::Script::make(R"LUA(
redis.call('SET', KEYS[2], ARGV[2])
redis.call('HSET', KEYS[1], ARGV[1], ARGV[3])
return 1
)LUA");
    // KEYS[1] is the list and KEYS[2] the file; ARGV holds name, bytes and meta in that order. On
    // a cluster both keys must fall into the same slot, since Redis refuses a script whose keys do
    // not.
    auto r = redis_.eval(publish, {keys::scripts, keys::scriptFile(name)}, {name, bytes, toJson(meta)}, error_);
    if (!r || r->isError()) return fail(r ? r->str : error_);
    std::cout << "script " << name << " published (" << bytes.size() << " bytes, md5 " << meta["md5"].asString()
              << ")\n";
    return 0;
}

// Prints one period of one board, where --back 0 is the running period. The key comes from the
// clock and the offset, so both have to match what the servers use, or another period is read.
int Admin::board(const std::string& name) {
    Board b;
    if (!parseBoard(name, b)) return fail("board must be week, level1, level2 or level3", 64);
    long long top, back;
    if (!integer("top", 1, 10000, top, 10) || !integer("back", 0, 100, back, 0)) return fail(error_, 64);
    Period p = boardPeriod(b, clock_.now(), boardOffset_, static_cast<int>(back));
    auto boards = readBoards(redis_, {p.key}, static_cast<int>(top), error_);
    if (!boards) return fail(error_);
    if (opts_.has("json")) {
        Json::Value rows(Json::arrayValue);
        int rank = 0;
        for (const auto& row : (*boards)[0]) {
            Json::Value v(Json::objectValue);
            // The rank is simply the row's position in the list, so players with equal scores get
            // different ranks.
            v["rank"] = ++rank;
            v["name"] = row.name;
            v["score"] = static_cast<Json::Int64>(row.score);
            v["player_id"] = static_cast<Json::Int64>(row.id);
            rows.append(v);
        }
        std::cout << toJson(rows) << "\n";
        return 0;
    }
    std::cout << p.key << "\n";
    int rank = 0;
    for (const auto& row : (*boards)[0]) {
        std::cout << ++rank << "\t" << row.score << "\t" << row.id << "\t" << row.name << "\n";
    }
    return 0;
}

// Goes through each board and each period that may still be stored, builds one long pipeline and
// sends it in one go. The id stays text because it is used as a set member and inside field names.
int Admin::removeScores(const std::string& idText) {
    if (idText.empty() || idText.size() > 12 || idText.find_first_not_of("0123456789") != std::string::npos)
        return fail("player remove-scores needs a player id", 64);
    const int64_t now = clock_.now();
    std::vector<std::vector<std::string>> commands;
    for (Board b : kBoards) {
        // The division rounds down, so 2 is added for the running period and for one cut by the
        // keep limit. If scores were kept for 30 days, this would give 30 / 7 + 2 = 6 weeks, or 32
        // days.
        const int periods = b == Board::Week ? static_cast<int>(kBoardKeepSeconds / (7 * 86400)) + 2
                                             : static_cast<int>(kBoardKeepSeconds / 86400) + 2;
        for (int back = 0; back < periods; ++back) {
            const std::string period = boardPeriod(b, now, boardOffset_, back).key;
            // Each period adds exactly three commands with ZREM first. The sum below steps through
            // the replies by three and breaks if a command is added or moved.
            commands.push_back({"ZREM", keys::board(period), idText});
            commands.push_back({"HDEL", keys::boardNames(period), idText, "v:" + idText});
            // XX writes only where the key exists already and KEEPTTL leaves its expiry as it was,
            // so periods without this key do not gain one that never expires.
            commands.push_back(
                {"SET", keys::boardTop(period), "", "XX", "KEEPTTL"});  // written again without the player
        }
    }
    auto replies = redis_.pipeline(commands, error_);
    if (!replies) return fail(error_);
    long long removed = 0;
    // Replies stand in the order of the commands, so 0, 3, 6 and so on are the ZREM ones, each 1
    // if the player was on that board and 0 if not.
    for (size_t i = 0; i < replies->size(); i += 3) removed += (*replies)[i].integer;
    std::cout << "removed " << removed << " board entries of player " << idText << "\n";
    return 0;
}

// Picks the command by its leading words and its exact word count. A surplus word, as in cdkey
// create X, matches no line and ends as an unknown command instead of being ignored.
int Admin::run(const std::vector<std::string>& w) {
    auto is = [&](std::initializer_list<const char*> words) {
        if (w.size() < words.size()) return false;
        size_t i = 0;
        for (const char* word : words) {
            if (w[i++] != word) return false;
        }
        return true;
    };
    if (is({"cdkey", "create"}) && w.size() == 2) return cdkeyCreate();
    if (is({"notice", "set"}) && w.size() == 2) return noticeSet();
    if (is({"notice", "remove"}) && w.size() == 2) return noticeRemove();
    if (is({"activities", "set"}) && w.size() == 3) return activitiesSet(w[2]);
    if (is({"activities", "clear"}) && w.size() == 2) {
        Reply r;
        // DEL answering 0 is a success too: clearing what is already clear is no error.
        return command({"DEL", keys::activities}, r) ? 0 : fail(error_);
    }
    if (is({"ad", "set"}) && w.size() == 2) return adSet();
    if (is({"ad", "remove"}) && w.size() == 2) {
        Reply r;
        return command({"DEL", keys::ad}, r) ? 0 : fail(error_);
    }
    if (is({"script", "publish"}) && w.size() == 3) return scriptPublish(w[2]);
    if (is({"script", "remove"}) && w.size() == 2) {
        std::string name = opts_.get("name");
        if (!isScriptName(name)) return fail("--name must be a script name", 64);
        // The list entry goes before the file, the reverse of publishing, so that the list does
        // not name a file that is already deleted.
        auto r = redis_.pipeline({{"HDEL", keys::scripts, name}, {"DEL", keys::scriptFile(name)}}, error_);
        return r ? 0 : fail(error_);
    }
    if (is({"board"}) && w.size() == 2) return board(w[1]);
    if (is({"player", "remove-scores"}) && w.size() == 3) return removeScores(w[2]);
    return fail("unknown command; see plonko-admin --help", 64);
}

}  // namespace

int main(int argc, char** argv) {
    OptionReader opts(kOptions);
    std::string error;
    if (!opts.parse(argc, argv, 1, error)) return fail(error, 64);
    // The same text is a success on stdout when it was asked for, and a usage error on stderr when
    // no command was given.
    if (opts.has("help") || opts.positional().empty()) {
        (opts.has("help") ? std::cout : std::cerr) << kUsage << opts.usage();
        return opts.has("help") ? 0 : 64;
    }
    const auto& words = opts.positional();
    // Handled before Redis is contacted because it needs nothing but the key file; this is also
    // why Admin::run does not know the command.
    if (words[0] == "values") {
        if (words.size() != 1 || !opts.has("out") || !opts.has("server-url"))
            return fail("values needs --out FILE and --server-url URL", 64);
        ServerKeys keys;
        if (!loadKeys(opts.get("keys", "plonko-server.keys"), keys, error) ||
            !writeValuesFile(opts.get("out"), opts.get("server-url"), keys, error))
            return fail(error);
        std::cout << "values written to " << opts.get("out") << "\n";
        return 0;
    }
    plonko::redis::Options redisOptions;
    if (!plonko::redis::parseEndpoints(opts.get("redis", "127.0.0.1:6379"), redisOptions.seeds, error))
        return fail("--redis: " + error, 64);
    if (opts.has("redis-password-file")) {
        std::ifstream in(opts.get("redis-password-file"));
        // The password is the first line without its newline; later lines are ignored.
        std::getline(in, redisOptions.password);
    }
    long long offset = 0;
    // 840 minutes are 14 hours, the furthest a time zone may lie from UTC here in either
    // direction.
    if (!opts.getInt("board-utc-offset", -840, 840, offset, error)) return fail(error, 64);
    plonko::redis::Client redis(redisOptions);
    if (!redis.connect(error)) return fail("cannot reach Redis: " + error);
    Clock clock(opts.get("clock-file"));
    Admin admin(opts, redis, clock, static_cast<int>(offset));
    return admin.run(words);
}
