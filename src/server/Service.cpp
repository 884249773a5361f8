/*
 * Answers the HTTP calls of the game service. Service::handle builds one Call per request, and
 * run() splits the target and routes it to get() or post(). A signed post passes body decoding, an
 * HMAC check and a Redis script that checks player, time and nonce before its handler's answer
 * goes out. Handlers give up by throwing ApiError, which run() turns into a JSON error, while
 * handle() turns a std::exception into a fixed 500. Sign-ins, claims, gift codes and renames are
 * decided in Lua scripts, so that check and write are one step in Redis.
 */
#include "server/Service.h"

#include "server/Calendar.h"
#include "server/JsonText.h"
#include "server/Store.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace plonko::server {

namespace {

using redis::Reply;

// How a handler gives up: an error answer (4xx/5xx) with a code. Thrown inside this file
// only and turned into the JSON error at the top of handle().
struct ApiError {
    // Goes out as the HTTP status only; the JSON body carries code and msg.
    int status;
    std::string code;
    std::string msg;
};

// Being noreturn lets requireInt dereference its optional right after the check, and lets run()
// end on the 405 without a return.
[[noreturn]] void fail(int status, const std::string& code, const std::string& msg) {
    throw ApiError{status, code, msg};
}
[[noreturn]] void badRequest(const std::string& msg) { fail(400, "bad_request", msg); }
// For a Redis call that brought no reply at all; an error reply from Redis becomes a 500 instead,
// see must().
[[noreturn]] void unavailable() { fail(503, "unavailable", "storage unavailable"); }

Json::Value ok(Json::Value d) {
    Json::Value out(Json::objectValue);
    out["s"] = "OK";
    out["d"] = std::move(d);
    return out;
}

// For expected refusals such as ALREADY_SIGNED or CODE_USED: they go out with HTTP 200 and no "d",
// unlike an ApiError.
Json::Value outcome(const std::string& s) {
    Json::Value out(Json::objectValue);
    out["s"] = s;
    return out;
}

// One Redis client per worker thread, made on first use.
redis::Client& threadClient(const redis::Options& options) {
    // Thread-local, so a connection is not shared between threads and needs no lock here. The
    // options are compared by address, not by content: a thread that comes to serve another
    // Service gets a new client.
    thread_local std::unique_ptr<redis::Client> client;
    thread_local const redis::Options* madeFor = nullptr;
    if (!client || madeFor != &options) {
        client = std::make_unique<redis::Client>(options);
        madeFor = &options;
    }
    return *client;
}

// A nil reply passes through, so a caller that reads a key which may be missing tests isNil
// itself.
Reply must(std::optional<Reply> reply) {
    if (!reply) unavailable();
    if (reply->isError()) fail(500, "internal", "storage error");
    return std::move(*reply);
}

// Tells only whether the pipeline as a whole was answered. Error replies of single commands pass
// through, which is why checkAuth() and score() look at isError themselves.
std::vector<Reply> must(std::optional<std::vector<Reply>> replies) {
    if (!replies) unavailable();
    return std::move(*replies);
}

// Takes both forms Redis uses for numbers: the integer of an INCR and the text of a hash field.
// Text is read up to its first non-digit, so "12abc" gives 12; nil or text without a leading
// number gives the fallback.
long long toInt(const Reply& r, long long fallback = 0) {
    if (r.type == Reply::Type::Integer) return r.integer;
    if (r.type == Reply::Type::String || r.type == Reply::Type::Status) {
        char* end = nullptr;
        long long v = std::strtoll(r.str.c_str(), &end, 10);
        return end == r.str.c_str() ? fallback : v;
    }
    return fallback;
}

// An integer member of a JSON body: absent → nothing; present and not an integer in
// [lo, hi] → bad_request.
std::optional<long long> intField(const Json::Value& body, const char* name, long long lo, long long hi) {
    if (!body.isMember(name)) return std::nullopt;
    const Json::Value& v = body[name];
    // Set by both accepting branches; the third one throws, so it is not read unset.
    long long n;
    if (v.isInt64()) {
        n = v.asInt64();
    } else if (v.isDouble() && std::isfinite(v.asDouble()) && std::floor(v.asDouble()) == v.asDouble() &&
               std::fabs(v.asDouble()) < 9e15) {
        // The limit of 9e15 lies below 2^53 (about 9.007e15), up to which a double holds whole
        // numbers exactly, so the cast loses nothing. 5.0 is taken as 5, while 5.5 and infinity
        // are refused.
        n = static_cast<long long>(v.asDouble());
    } else {
        badRequest(std::string(name) + " must be an integer");
    }
    if (n < lo || n > hi) badRequest(std::string(name) + " out of range");
    return n;
}

long long requireInt(const Json::Value& body, const char* name, long long lo, long long hi) {
    auto v = intField(body, name, lo, hi);
    // Covers absence alone; a wrong type or range has already thrown in intField.
    if (!v) badRequest(std::string("missing ") + name);
    return *v;
}

// An empty text passes, so callers that need content test for it: setName answers nickname_empty,
// cdkey answers CODE_INVALID. A JSON null counts as present and is refused by the type check.
std::string requireString(const Json::Value& body, const char* name) {
    if (!body.isMember(name)) badRequest(std::string("missing ") + name);
    if (!body[name].isString()) badRequest(std::string(name) + " must be a text");
    return body[name].asString();
}

// The checked values go into Redis keys and script arguments, so the narrow alphabet keeps
// separators out. claimScript depends on it: it finds the end of the request id at the first '|'.
std::string requireToken(const Json::Value& body, const char* name, size_t lo, size_t hi) {
    std::string v = requireString(body, name);
    if (!isToken(v, lo, hi))
        badRequest(std::string(name) + " must be " + std::to_string(lo) + " to " + std::to_string(hi) +
                   " of [A-Za-z0-9_-]");
    return v;
}

Board requireBoard(const Json::Value& body) {
    Board b;
    if (!parseBoard(requireString(body, "board"), b)) badRequest("unknown board");
    return b;
}

// Characters of a valid UTF-8 text without control characters, or -1.
int nameChars(const std::string& text) {
    // Counts code points, not bytes: 玩家1234 is 10 bytes long and counts 6. An empty text gives 0,
    // which stays distinct from the -1 for a bad one.
    int count = 0;
    size_t i = 0, n = text.size();
    while (i < n) {
        unsigned c = static_cast<unsigned char>(text[i]);
        size_t len;
        unsigned cp;
        // The first byte settles the length and gives the top bits of the code point. Stray
        // continuation bytes (80 to BF), C0 and C1 (overlong by nature) and F5 upwards match no
        // branch and end in -1.
        if (c < 0x80) {
            len = 1;
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c - 0xC0;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c - 0xE0;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c - 0xF0;
        } else
            return -1;
        // Must come before the loop, which would otherwise read past the end when a text stops in
        // the middle of a character, such as E7 8E with the third byte missing.
        if (i + len > n) return -1;
        for (size_t k = 1; k < len; ++k) {
            unsigned cc = static_cast<unsigned char>(text[i + k]);
            if (cc < 0x80 || cc > 0xBF) return -1;
            // Each continuation byte adds six bits. E7 8E A9 goes 7, then 7*64+14 = 462, then
            // 462*64+41 = 29609, which is U+73A9.
            cp = cp * 64 + (cc - 0x80);
        }
        // Refuses what the byte ranges above let through: overlong forms (E0 80 80 would decode to
        // 0), values above U+10FFFF and the surrogates D800 to DFFF.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return -1;
        // Beside the control ranges this refuses U+2028 and U+2029, the line and paragraph
        // separators, which would break a name over two lines.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) return -1;
        ++count;
        i += len;
    }
    return count;
}

// Needs an id of at least four digits: with fewer, size() - 4 wraps round and substr throws.
// 1001234 gives 玩家1234.
std::string defaultName(int64_t id) {
    std::string digits = std::to_string(id);
    return "\xE7\x8E\xA9\xE5\xAE\xB6" + digits.substr(digits.size() - 4);  // 玩家 + last four digits
}

// Refuses a sign, blanks and digits of other scripts. The callers pass at most 12 for hi, so the
// atoll or atoi that follows cannot overflow.
bool isDigits(const std::string& s, size_t lo, size_t hi) {
    return s.size() >= lo && s.size() <= hi &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One leading minus is set aside for the digit test, but the conversion reads the whole text and
// so keeps the sign: "-15" is tested as "15" and gives -15, while "--5" fails. On failure out is
// left as it was.
bool parseSeconds(const std::string& text, int64_t& out) {
    std::string digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
    if (!isDigits(digits, 1, 12)) return false;
    out = std::atoll(text.c_str());
    return true;
}

// The order matters: an unknown player or a stale time returns before the SET, so neither uses up
// the nonce. A nonce is remembered for 600 seconds, so the span in which one timestamp is
// accepted, twice authWindowSeconds, has to fit within that for a replay to be noticed. The static
// is built once, on first use.
const redis::Script& authScript() {
    // KEYS: player, nonce, score id (or the player again); ARGV: stale flag, utc offset
    // ("" keeps it), "1" to look the score id up. Order: unknown player, stale, replayed.
    // A score not seen before also gets the player's name and its version, which go beside
    // the score on the boards.
    static const redis::Script s = redis::Script::make(R"LUA(
if redis.call('EXISTS', KEYS[1]) == 0 then return {'unknown'} end
if ARGV[1] == '1' then return {'stale'} end
if not redis.call('SET', KEYS[2], '1', 'NX', 'EX', 600) then return {'replayed'} end
if ARGV[2] ~= '' then redis.call('HSET', KEYS[1], 'utc_offset', ARGV[2]) end
if ARGV[3] == '1' then
  if redis.call('EXISTS', KEYS[3]) == 1 then return {'seen'} end
  local f = redis.call('HMGET', KEYS[1], 'name', 'name_v')
  return {'new', f[1] or '', f[2] or '0'}
end
return {'ok'}
)LUA");
    return s;
}

// Both times are shifted by the player's present offset and cut to whole days. With an offset of
// 480 minutes (28800 s), a sign-in at 57599 falls on day 0 and one at 57600 on day 1. The count
// runs from 1 to 7 and then starts at 1 again; missed days do not reset it. signinStatus() repeats
// this arithmetic, so change the two together.
const redis::Script& signinScript() {
    // KEYS: player; ARGV: now, request id ("" when the client sent none). One sign-in per
    // local day of the player; the request that signed gets its OK again on a retry.
    static const redis::Script s = redis::Script::make(R"LUA(
local now = tonumber(ARGV[1])
local c = tonumber(redis.call('HGET', KEYS[1], 'sign_count') or '0') or 0
local last = tonumber(redis.call('HGET', KEYS[1], 'sign_last') or '0') or 0
local off = (tonumber(redis.call('HGET', KEYS[1], 'utc_offset') or '0') or 0) * 60
local today = math.floor((now + off) / 86400)
if last > 0 and math.floor((last + off) / 86400) == today then
  if ARGV[2] ~= '' and redis.call('HGET', KEYS[1], 'sign_request') == ARGV[2] then return {'OK', c} end
  return {'ALREADY_SIGNED', c}
end
if c >= 7 then c = 0 end
c = c + 1
redis.call('HSET', KEYS[1], 'sign_count', c, 'sign_last', now, 'sign_request', ARGV[2])
return {'OK', c}
)LUA");
    return s;
}

// The score is the part of the sorted-set value above F, and a score of 0 earns nothing. The first
// bound not below the rank wins: with bounds 1, 3 and 10, rank 2 takes the items of 3. The record
// is "request|rank|items", split at its first '|', so a retry with the same request id gets the
// recorded rank and items back, and another id gets ALREADY_CLAIMED.
const redis::Script& claimScript() {
    // KEYS: board, paid; ARGV: player, request id, expire-at, then bound/items pairs in
    // ascending bound order. Check and pay in one step.
    static const redis::Script s = redis::Script::make(R"LUA(
local F = 67108864
local prev = redis.call('HGET', KEYS[2], ARGV[1])
if prev then
  local sep = string.find(prev, '|', 1, true)
  if sep and string.sub(prev, 1, sep - 1) == ARGV[2] then return {'OK', string.sub(prev, sep + 1)} end
  return {'ALREADY_CLAIMED'}
end
local r = redis.call('ZREVRANK', KEYS[1], ARGV[1])
if not r then return {'NO_REWARD'} end
local sc = tonumber(redis.call('ZSCORE', KEYS[1], ARGV[1]))
if math.floor(sc / F) <= 0 then return {'NO_REWARD'} end
local rank = r + 1
for i = 4, #ARGV - 1, 2 do
  if tonumber(ARGV[i]) >= rank then
    local paid = rank .. '|' .. ARGV[i + 1]
    redis.call('HSET', KEYS[2], ARGV[1], ARGV[2] .. '|' .. paid)
    redis.call('EXPIREAT', KEYS[2], ARGV[3])
    return {'OK', paid}
  end
end
return {'NO_REWARD'}
)LUA");
    return s;
}

// The player's earlier use is looked up before expiry and limit, so a retry of the same request
// still gets its items after the code has expired or run out. A missing or zero "expires" or
// "limit" means no end or no limit. The used counter and the player's mark change together, so
// parallel requests cannot pass the limit.
const redis::Script& cdkeyScript() {
    // KEYS: code, used; ARGV: player, request id, now.
    static const redis::Script s = redis::Script::make(R"LUA(
if redis.call('EXISTS', KEYS[1]) == 0 then return {'CODE_INVALID'} end
local items = redis.call('HGET', KEYS[1], 'items') or '[]'
local prev = redis.call('HGET', KEYS[2], ARGV[1])
if prev then
  if prev == ARGV[2] then return {'OK', items} end
  return {'CODE_USED'}
end
local exp = tonumber(redis.call('HGET', KEYS[1], 'expires') or '0') or 0
if exp > 0 and tonumber(ARGV[3]) > exp then return {'CODE_EXPIRED'} end
local limit = tonumber(redis.call('HGET', KEYS[1], 'limit') or '0') or 0
local used = tonumber(redis.call('HGET', KEYS[1], 'used') or '0') or 0
if limit > 0 and used >= limit then return {'CODE_EXHAUSTED'} end
redis.call('HINCRBY', KEYS[1], 'used', 1)
redis.call('HSET', KEYS[2], ARGV[1], ARGV[2])
return {'OK', items}
)LUA");
    return s;
}

// With a stored version of 5000 and a clock at 4000 the new version is 5001, so a clock that steps
// back cannot make a rename look old. '%.0f' keeps the version in plain digits, without an
// exponent.
const redis::Script& renameScript() {
    // KEYS: player; ARGV: name, now in ms. Stores the name and returns its version: the time
    // of the rename, and always above the one before, so the boards keep the newest name
    // also when a score that read the old one lands after the rename.
    static const redis::Script s = redis::Script::make(R"LUA(
local v = math.max(tonumber(ARGV[2]), (tonumber(redis.call('HGET', KEYS[1], 'name_v') or '0') or 0) + 1)
redis.call('HSET', KEYS[1], 'name', ARGV[1], 'name_v', string.format('%.0f', v))
return string.format('%.0f', v)
)LUA");
    return s;
}

// An existing hash is left as it is, and the 0 is no error: registerPlayer() ignores it, so of two
// requests restoring the same player the first one's fields stay. ARGV must hold an even number of
// entries.
const redis::Script& registerScript() {
    // KEYS: player hash; ARGV: field/value pairs. Writes a new player's hash once.
    static const redis::Script s = redis::Script::make(R"LUA(
if redis.call('EXISTS', KEYS[1]) == 1 then return 0 end
redis.call('HSET', KEYS[1], unpack(ARGV))
return 1
)LUA");
    return s;
}

// The state of one request. It keeps references to the service's data and to the request, so it
// must not outlive Service::handle(). The clock is read once, so that day, period and time window
// are all judged by the same second.
class Call {
public:
    Call(const ServiceConfig& config, Clock& clock, const GameTables& tables, const Service& service,
         const HttpRequest& request)
        : config_(config),
          tables_(tables),
          service_(service),
          request_(request),
          now_(clock.now()),
          redis_(threadClient(config.redis)) {}

    HttpResponse run();

private:
    // Goes through text(), so trees and directly written answers get the same encoding.
    HttpResponse json(const Json::Value& value, int status = 200) const { return text(toJson(value), status); }

    // An answer of JSON text, plain or in the request's encoding.
    HttpResponse text(std::string plain, int status = 200) const {
        HttpResponse r;
        r.status = status;
        // False for GET calls, the error form and errors raised during routing; those go out
        // plain.
        if (!encodeAnswers_) {
            r.body = std::move(plain);
            return r;
        }
        EncodedAnswer a = encodeAnswer(config_.keys.request, request_.encoding, plain);
        r.body = std::move(a.body);
        if (a.encrypted) r.headers.emplace_back("pc-response-enc", "1");
        // A length of zero means there is none to tell, and the header is left out.
        if (a.plainLength) r.headers.emplace_back("pc-response-length", std::to_string(a.plainLength));
        return r;
    }

    // Uses json(), so an error raised once post() has begun decoding is encoded as a good answer
    // would be.
    HttpResponse errorAnswer(const ApiError& e) const {
        Json::Value v(Json::objectValue);
        v["s"] = "ERROR";
        v["code"] = e.code;
        v["msg"] = e.msg;
        return json(v, e.status);
    }

    // Routing.
    HttpResponse get();
    HttpResponse post();

    // Public and unsigned calls.
    HttpResponse healthz();
    HttpResponse publicBoard(const std::string& name);
    HttpResponse adPicture(const std::string& file);
    HttpResponse scriptList();
    HttpResponse scriptFile(const std::string& name);
    HttpResponse errorForm();
    Json::Value registerPlayer(const Json::Value& body);

    // Signed calls.
    // The authentication script's command (it checks the player, the time and the nonce, and
    // remembers the nonce) and the check of its answer, which fails the call when refused.
    std::vector<std::string> authCommand(const Json::Value& body, const std::string* scoreId);
    void checkAuth(Reply reply);
    Json::Value player();
    Json::Value setName(const Json::Value& body);
    Json::Value signinStatus();
    Json::Value signin(const Json::Value& body);
    // Rank data is the largest and most frequent answer: written as text, not as a tree.
    std::string score(const Json::Value& body);
    // `first` commands go ahead of the reads in their pipeline (an authentication, board
    // updates); their replies come back in `firstReplies`.
    std::string rankData(const std::vector<std::vector<std::string>>& first,
                         std::vector<Reply>* firstReplies = nullptr);
    std::string ranks();
    Json::Value rewardsCheck(const Json::Value& body);
    Json::Value rewardsClaim(const Json::Value& body);
    Json::Value cdkey(const Json::Value& body);
    Json::Value notices();
    Json::Value activities();
    Json::Value ad();
    Json::Value share(const Json::Value& body);
    Json::Value report(const Json::Value& body, bool signedCall);
    bool underRateLimit(const std::string& key);

    // Takes the offset configured for the boards, not the player's own utc_offset, so that all
    // players share the same period keys. The rewards calls pass 1 for back, the other callers
    // leave it at 0.
    Period period(Board b, int back = 0) const { return boardPeriod(b, now_, config_.boardUtcOffsetMinutes, back); }

    const ServiceConfig& config_;
    const GameTables& tables_;
    const Service& service_;
    const HttpRequest& request_;
    const int64_t now_;
    redis::Client& redis_;
    std::string error_;
    std::string path_;
    // Reading a missing name with [] inserts it with an empty value, so post() has to ask
    // count("p") before it first reads query_["p"].
    std::map<std::string, std::string> query_;
    bool encodeAnswers_ = false;
    // Filled in by post() before the signature is checked, so only code that runs after that check
    // may rely on it. It stays 0 for an unsigned report.
    int64_t pid_ = 0;
    // Set when the score id was stored before; score() then answers the ranks without touching the
    // boards.
    bool scoreSeen_ = false;
    std::string name_, nameVersion_;        // of a score not seen before, from the authentication
    std::vector<std::string> pendingAuth_;  // a read's authentication, sent with its reads
    // Worked out in post() but refused only by authScript, so that an unknown player hears
    // "unknown player" even when the time is off as well.
    bool stale_ = false;
};

HttpResponse Call::run() {
    try {
        const std::string& target = request_.target;
        size_t q = target.find('?');
        // Without a '?' q is npos, and substr takes the whole target.
        path_ = target.substr(0, q);
        if (q != std::string::npos) {
            auto parsed = parseQuery(std::string_view(target).substr(q + 1));
            if (!parsed) badRequest("malformed query");
            query_ = std::move(*parsed);
        }
        // HEAD takes the same route as GET.
        if (request_.method == "GET" || request_.method == "HEAD") return get();
        if (request_.method == "POST") return post();
        fail(405, "method_not_allowed", "method not allowed");
    } catch (const ApiError& e) {
        return errorAnswer(e);
    }
}

HttpResponse Call::get() {
    if (path_ == "/healthz") return healthz();
    static const std::string boards = "/v1/boards/", adPrefix = "/v1/ad/", scripts = "/v1/scripts";
    // rfind with position 0 tests for a prefix without searching the rest of the path.
    if (path_.rfind(boards, 0) == 0) return publicBoard(path_.substr(boards.size()));
    // The prefix ends in a slash, so a GET of "/v1/ad" itself is no picture and falls through to
    // the 405 below.
    if (path_.rfind(adPrefix, 0) == 0) return adPicture(path_.substr(adPrefix.size()));
    if (path_ == scripts) return scriptList();
    if (path_.rfind(scripts + "/", 0) == 0) {
        // Only script names are percent-decoded here; one with a broken escape is answered like an
        // unknown script.
        auto name = percentDecode(path_.substr(scripts.size() + 1));
        if (!name) fail(404, "not_found", "no such script");
        return scriptFile(*name);
    }
    // Serves to answer 405 rather than 404 when a POST call is fetched with GET. A new POST route
    // has to be added here as well as in post().
    static const std::set<std::string> postOnly = {"/v1/register",
                                                   "/v1/player",
                                                   "/v1/player/name",
                                                   "/v1/signin",
                                                   "/v1/signin/status",
                                                   "/v1/score",
                                                   "/v1/ranks",
                                                   "/v1/rewards/check",
                                                   "/v1/rewards/claim",
                                                   "/v1/cdkey",
                                                   "/v1/notices",
                                                   "/v1/activities",
                                                   "/v1/ad",
                                                   "/v1/share",
                                                   "/v1/reports",
                                                   "/plonko/lua_error_tracker.php"};
    if (postOnly.count(path_)) fail(405, "method_not_allowed", "use POST");
    fail(404, "not_found", "no such call");
}

HttpResponse Call::post() {
    // Must come before the decoding below: the form is multipart, neither encoded nor signed, and
    // its answer goes out plain.
    if (path_ == "/plonko/lua_error_tracker.php") return errorForm();
    using Handler = Json::Value (Call::*)(const Json::Value&);
    using Plain = Json::Value (Call::*)();
    using TextHandler = std::string (Call::*)(const Json::Value&);
    using TextPlain = std::string (Call::*)();
    // One of the four must be set in each entry. post() tries them in this order and calls
    // textNoBody without a test, so an empty entry would call through a null pointer.
    struct Route {
        Handler withBody = nullptr;
        Plain noBody = nullptr;
        TextHandler textWithBody = nullptr;
        TextPlain textNoBody = nullptr;
    };
    static const std::map<std::string, Route> routes = {
        {"/v1/player", {nullptr, &Call::player}},
        {"/v1/player/name", {&Call::setName, nullptr}},
        {"/v1/signin/status", {nullptr, &Call::signinStatus}},
        {"/v1/signin", {&Call::signin, nullptr}},
        {"/v1/score", {nullptr, nullptr, &Call::score, nullptr}},
        {"/v1/ranks", {nullptr, nullptr, nullptr, &Call::ranks}},
        {"/v1/rewards/check", {&Call::rewardsCheck, nullptr}},
        {"/v1/rewards/claim", {&Call::rewardsClaim, nullptr}},
        {"/v1/cdkey", {&Call::cdkey, nullptr}},
        {"/v1/notices", {nullptr, &Call::notices}},
        {"/v1/activities", {nullptr, &Call::activities}},
        {"/v1/ad", {nullptr, &Call::ad}},
        {"/v1/share", {&Call::share, nullptr}},
    };
    // These two stay out of the table because their signing differs: a registration is unsigned
    // and a report may be either.
    const bool isRegister = path_ == "/v1/register", isReport = path_ == "/v1/reports";
    auto route = routes.find(path_);
    if (!isRegister && !isReport && route == routes.end()) {
        // A path that exists for GET only gets a 405 with a hint, not a 404.
        if (path_ == "/healthz" || path_.rfind("/v1/boards/", 0) == 0 || path_.rfind("/v1/scripts", 0) == 0 ||
            path_.rfind("/v1/ad/", 0) == 0)
            fail(405, "method_not_allowed", "use GET");
        fail(404, "not_found", "no such call");
    }
    // Set before decoding, so that the failures below are already encoded the way the request
    // asked.
    encodeAnswers_ = true;
    auto plain = decodeRequestBody(config_.keys.request, request_.encoding, request_.body);
    if (!plain) badRequest("body does not decrypt");
    auto body = parseJsonObject(*plain);
    if (!body) badRequest("body is not a JSON object");
    // Has to come before the signature check: a new device has no player id or secret to sign with
    // until this call answers.
    if (isRegister) return json(registerPlayer(*body));

    // A report is signed only if its query carries "p". Any other call without "p" gets here too
    // and fails the parameter check with a 401.
    const bool signedCall = !isReport || query_.count("p");
    if (signedCall) {
        std::string scoreId;
        // The id is picked out early because authScript looks it up in the same step as the nonce.
        // A missing or non-text one is passed over here and refused later by score().
        if (path_ == "/v1/score" && body->isMember("score_id") && (*body)["score_id"].isString()) {
            scoreId = (*body)["score_id"].asString();
            if (!isToken(scoreId, 8, 64)) badRequest("score_id must be 8 to 64 of [A-Za-z0-9_-]");
        }
        // The signature covers the plain body exactly as sent.
        const std::string& signedBody = *plain;
        // The client must build exactly this text: method, path without the query, p, t, n and the
        // decoded body, joined by single line feeds. Changing the order or a separator makes
        // existing signatures fail.
        std::string payload = request_.method + "\n" + path_ + "\n" + query_["p"] + "\n" + query_["t"] + "\n" +
                              query_["n"] + "\n" + signedBody;
        // References into a std::map stay valid while the later [] calls insert other names.
        const std::string& p = query_["p"];
        const std::string& sig = query_["sig"];
        int64_t t = 0;
        // Twelve digits fit an int64, so the conversions cannot overflow. 64 is the length of a
        // SHA-256 value in hexadecimal, 32 bytes of two digits each.
        if (!isDigits(p, 1, 12) || !parseSeconds(query_["t"], t) || !isToken(query_["n"], 16, 64) || sig.size() != 64)
            fail(401, "unauthorized", "missing or malformed signature parameters");
        pid_ = std::atoll(p.c_str());
        // The secret is derived from the id, so this check needs no storage, and a wrong signature
        // is refused before a nonce is stored. The HMAC key is the secret's hexadecimal text as
        // the client received it, not the bytes it stands for.
        std::string expected = hmacSha256Hex(service_.playerSecret(pid_), payload);
        if (!constantTimeEqual(expected, sig)) fail(401, "unauthorized", "bad signature");
        // Both ends are included: with now at 1000 and a window of 300 seconds, 700 and 1300 pass,
        // while 699 and 1301 are stale.
        stale_ = t < now_ - config_.authWindowSeconds || t > now_ + config_.authWindowSeconds;
        auto auth = authCommand(*body, scoreId.empty() ? nullptr : &scoreId);
        if (path_ == "/v1/ranks") {
            // A read only: the authentication goes into the same pipeline as the reads, and
            // their answer is used only once it passed.
            pendingAuth_ = std::move(auth);
        } else {
            auto replies = must(redis_.pipeline({auth}, error_));
            // Has to finish before the handler runs, since it fills scoreSeen_, name_ and
            // nameVersion_, which score() reads.
            checkAuth(std::move(replies.at(0)));
        }
    }
    if (isReport) return json(report(*body, signedCall));
    // The iterator is valid here: registrations and reports have returned, and unknown paths have
    // failed above.
    const Route& r = route->second;
    if (r.withBody) return json((this->*r.withBody)(*body));
    if (r.noBody) return json((this->*r.noBody)());
    if (r.textWithBody) return text((this->*r.textWithBody)(*body));
    return text((this->*r.textNoBody)());
}

std::vector<std::string> Call::authCommand(const Json::Value& body, const std::string* scoreId) {
    // Checked for each signed call, whatever its handler, and a bad value throws before anything
    // is sent. 840 minutes are 14 hours. An absent offset becomes "" and keeps the stored one,
    // while a 0 is sent as "0" and replaces it.
    auto offset = intField(body, "utc_offset", -840, 840);
    const std::string pk = keys::player(pid_);
    // The script takes three keys in each case. Without a score id the player key fills the third
    // place, and the "0" in the last argument keeps the script from looking at it.
    return evalCommand(authScript(), {pk, keys::nonce(pid_, query_["n"]), scoreId ? keys::scoreId(pid_, *scoreId) : pk},
                       {stale_ ? "1" : "0", offset ? std::to_string(*offset) : "", scoreId ? "1" : "0"});
}

void Call::checkAuth(Reply r) {
    if (r.isError()) fail(500, "internal", "storage error");
    if (r.type != Reply::Type::Array || r.elements.empty()) fail(500, "internal", "unexpected authentication answer");
    // A reference into r, so only the elements after the first may be moved out below.
    const std::string& status = r.elements[0].str;
    // All three refusals are 401; the code tells the client whether to correct its clock, choose a
    // new nonce or register.
    if (status == "unknown") fail(401, "unauthorized", "unknown player");
    if (status == "stale") fail(401, "stale", "timestamp outside the window");
    if (status == "replayed") fail(401, "replayed", "nonce already seen");
    // "seen", "new" and "ok" all let the call go on.
    scoreSeen_ = status == "seen";
    if (status == "new" && r.elements.size() >= 3) {
        name_ = std::move(r.elements[1].str);
        // The board scripts get this as a number in text form, so an empty version becomes "0",
        // the same value the script gives for a missing one.
        nameVersion_ = r.elements[2].str.empty() ? "0" : std::move(r.elements[2].str);
    }
}

HttpResponse Call::healthz() {
    auto r = redis_.command({"PING"}, error_, -1);
    // An error reply counts as down as well and gives a 503, where must() would give a 500.
    if (!r || r->isError()) {
        Json::Value v(Json::objectValue);
        v["s"] = "ERROR";
        v["code"] = "unavailable";
        v["msg"] = "storage unavailable";
        return json(v, 503);
    }
    return json(outcome("OK"));
}

HttpResponse Call::publicBoard(const std::string& name) {
    Board b;
    if (!parseBoard(name, b)) fail(404, "not_found", "no such board");
    int top = 10;
    if (query_.count("top")) {
        const std::string& t = query_["top"];
        // At most three digits reach atoi. "0" and "101" are refused, while "007" is taken as 7.
        if (!isDigits(t, 1, 3) || std::atoi(t.c_str()) < 1 || std::atoi(t.c_str()) > 100)
            badRequest("top must be 1 to 100");
        top = std::atoi(t.c_str());
    }
    auto boards = readBoards(redis_, {period(b).key}, top, error_);
    if (!boards) unavailable();
    Json::Value rows(Json::arrayValue);
    int rank = 0;
    for (const auto& row : (*boards)[0]) {
        Json::Value v(Json::objectValue);
        // Ranks follow the row order, so two rows with equal scores still get different ranks.
        v["rank"] = ++rank;
        v["name"] = row.name;
        v["score"] = static_cast<Json::Int64>(row.score);
        rows.append(v);
    }
    // A bare array without the "s"/"d" frame, and without player ids.
    return json(rows);
}

HttpResponse Call::adPicture(const std::string& file) {
    if (!isPictureName(file)) fail(404, "not_found", "no such picture");
    Reply r = must(redis_.command({"HMGET", keys::ad, "file", "picture"}, error_));
    // Only the file named in the current ad is served, so the address of an earlier picture gives
    // 404. HMGET answers nil for a missing field, which the size test alone would not notice.
    if (r.elements.size() < 2 || r.elements[0].str != file || r.elements[1].isNil())
        fail(404, "not_found", "no such picture");
    HttpResponse out;
    out.contentType = file.size() > 4 && file.substr(file.size() - 4) == ".png" ? "image/png" : "image/jpeg";
    out.body = std::move(r.elements[1].str);
    return out;
}

HttpResponse Call::scriptList() {
    Reply r = must(redis_.command({"HGETALL", keys::scripts}, error_));
    Json::Value list(Json::arrayValue);
    // Redis gives hash fields in no fixed order; the map sorts them by name, so equal contents
    // give equal answers.
    std::map<std::string, Json::Value> sorted;
    // HGETALL alternates field and value, hence the step of two.
    for (size_t i = 0; i + 1 < r.elements.size(); i += 2) {
        auto meta = parseJsonObject(r.elements[i + 1].str);
        // An entry whose text is not a JSON object is left out, so that it does not fail the whole
        // list.
        if (!meta) continue;
        Json::Value v(Json::objectValue);
        v["name"] = r.elements[i].str;
        v["size"] = (*meta)["size"];
        v["md5"] = (*meta)["md5"];
        v["sig"] = (*meta)["sig"];
        sorted[r.elements[i].str] = v;
    }
    for (auto& [name, v] : sorted) list.append(v);
    return json(ok(list));
}

HttpResponse Call::scriptFile(const std::string& name) {
    // Checked before the name becomes part of a Redis key.
    if (!isScriptName(name)) fail(404, "not_found", "no such script");
    Reply r = must(redis_.command({"GET", keys::scriptFile(name)}, error_));
    if (r.isNil()) fail(404, "not_found", "no such script");
    HttpResponse out;
    out.contentType = "application/octet-stream";
    out.body = std::move(r.str);
    return out;
}

// The call itself is counted first, so with a limit of 10 the tenth passes and the eleventh does
// not, and refused calls count as well. The callers put the minute number into the key, which
// starts a new count each minute; the expiry of 120 seconds only clears old counters away.
bool Call::underRateLimit(const std::string& key) {
    auto replies = must(redis_.pipeline({{"INCR", key}, {"EXPIRE", key, "120"}}, error_));
    return toInt(replies[0]) <= config_.reportsPerMinute;
}

namespace {
const std::set<std::string> kReportKinds = {"script_error", "crash", "script_refused"};
// In bytes. report() refuses a longer text with 413, whereas errorForm() cuts it to this length.
constexpr size_t kMaxReportText = 16 * 1024;
constexpr long long kReportsKept = 10000;
// 14 days, 1209600 seconds. This and kReportsKept both apply, whichever removes a report first.
constexpr int64_t kReportKeepSeconds = 14 * 86400;

// Only builds the commands; the caller runs them in one pipeline, in this order, so that the
// trimming already sees the new entry.
std::vector<std::vector<std::string>> storeReport(Json::Value entry, int64_t now) {
    Key256 salt{};
    randomKey(salt);
    entry["t"] = static_cast<Json::Int64>(now);
    entry["rid"] = toHex(salt.data(), 8);  // keeps two equal reports apart in the set
    // The "(" leaves out the bound, so a report exactly 14 days old stays. The rank range 0 to
    // -10001 spares the 10000 newest: of 10002 entries, -10001 is index 1, so 0 and 1 go; with
    // 10000 or fewer the range is empty. The last command drops the whole set after 14 days
    // without a new report.
    return {{"ZADD", keys::reports, std::to_string(now), toJson(entry)},
            {"ZREMRANGEBYSCORE", keys::reports, "-inf", "(" + std::to_string(now - kReportKeepSeconds)},
            {"ZREMRANGEBYRANK", keys::reports, "0", std::to_string(-kReportsKept - 1)},
            {"EXPIRE", keys::reports, std::to_string(kReportKeepSeconds)}};
}
}  // namespace

Json::Value Call::report(const Json::Value& body, bool signedCall) {
    std::string kind = requireString(body, "kind");
    if (!kReportKinds.count(kind)) badRequest("unknown report kind");
    std::string text = requireString(body, "text");
    // This and the other field checks come before the rate count, so a malformed report does not
    // use up the sender's allowance.
    if (text.size() > kMaxReportText) fail(413, "too_large", "report text over 16 KiB");
    Json::Value entry(Json::objectValue);
    entry["kind"] = kind;
    entry["text"] = text;
    if (body.isMember("function")) entry["function"] = requireString(body, "function").substr(0, 256);
    if (auto line = intField(body, "line", -1, 100000000)) entry["line"] = static_cast<Json::Int64>(*line);
    if (body.isMember("version")) entry["version"] = requireString(body, "version").substr(0, 64);
    int64_t minute = now_ / 60;
    // Signed reports are counted by player, so players behind one address do not use up each
    // other's allowance; unsigned ones can only be counted by address.
    std::string rateKey = signedCall ? keys::playerRate(pid_, minute) : keys::addressRate(request_.remote, minute);
    if (!underRateLimit(rateKey)) fail(429, "rate_limited", "too many reports");
    // The player id is recorded only when the signature has proved it; otherwise the entry names
    // the address.
    if (signedCall)
        entry["player_id"] = static_cast<Json::Int64>(pid_);
    else
        entry["address"] = request_.remote;
    must(redis_.pipeline(storeReport(entry, now_), error_));
    return ok(Json::Value(Json::objectValue));
}

HttpResponse Call::errorForm() {
    auto fields = parseMultipartForm(request_.contentType, request_.body);
    if (!fields) badRequest("not a multipart form");
    if (!underRateLimit(keys::addressRate(request_.remote, now_ / 60))) fail(429, "rate_limited", "too many reports");
    Json::Value entry(Json::objectValue);
    entry["kind"] = "script_error";
    entry["address"] = request_.remote;
    // Only these fields are kept, and they are cut to length rather than refused. "pid" and "uid"
    // are stored as sent, since nothing on this path checks them.
    for (const char* name : {"function_name", "error_message", "app_platform", "version", "pid", "uid", "section_id"}) {
        auto it = fields->find(name);
        if (it == fields->end()) continue;
        entry[name] = it->second.substr(0, std::string(name) == "error_message" ? kMaxReportText : 256);
    }
    must(redis_.pipeline(storeReport(entry, now_), error_));
    HttpResponse out;
    out.status = 204;
    // A 204 carries no body, so it gets no content type either.
    out.contentType.clear();
    return out;
}

// A device that registers again gets its existing player and the same secret. The offset is used
// only when a player hash is written, so a repeated registration does not change the stored one.
Json::Value Call::registerPlayer(const Json::Value& body) {
    std::string device = requireToken(body, "device", 16, 64);
    long long offset = intField(body, "utc_offset", -840, 840).value_or(0);
    const std::string dk = keys::device(device);
    Reply existing = must(redis_.command({"GET", dk}, error_));
    int64_t id;
    if (!existing.isNil()) {
        id = std::atoll(existing.str.c_str());
    } else {
        // INCR hands each caller a number of its own. The player hash is written before the device
        // key, so a failure in between leaves an unused id rather than a device pointing at a
        // player that was not written.
        id = kPlayerIdBase + toInt(must(redis_.command({"INCR", keys::nextPlayer}, error_)));
        must(redis_.eval(
            registerScript(), {keys::player(id)},
            {"name", defaultName(id), "name_v", std::to_string(now_ * 1000), "device", device, "sign_count", "0",
             "sign_last", "0", "utc_offset", std::to_string(offset), "created_t", std::to_string(now_)},
            error_));
        // NX decides between two first registrations of one device: only one SET succeeds, and the
        // other comes back nil.
        Reply set = must(redis_.command({"SET", dk, std::to_string(id), "NX"}, error_));
        if (set.isNil()) {
            // Another registration of this device won the race: answer its player and drop ours.
            Reply winner = must(redis_.command({"GET", dk}, error_));
            must(redis_.command({"DEL", keys::player(id)}, error_));
            id = std::atoll(winner.str.c_str());
        }
    }
    // Read back for existing players too, who may have renamed themselves since they registered.
    Reply name = must(redis_.command({"HGET", keys::player(id), "name"}, error_));
    if (name.isNil()) {
        // The device's player hash is gone (removed by an operator): start it again.
        must(redis_.eval(
            registerScript(), {keys::player(id)},
            {"name", defaultName(id), "name_v", std::to_string(now_ * 1000), "device", device, "sign_count", "0",
             "sign_last", "0", "utc_offset", std::to_string(offset), "created_t", std::to_string(now_)},
            error_));
        name.str = defaultName(id);
    }
    Json::Value d(Json::objectValue);
    d["player_id"] = static_cast<Json::Int64>(id);
    // Derived anew from the id on each registration and not stored with the player.
    d["secret"] = service_.playerSecret(id);
    d["name"] = name.str;
    return ok(d);
}

Json::Value Call::player() {
    // HMGET answers in the order of the names given, and the indexes below depend on that. Fields
    // the hash lacks come back nil, which toInt turns into 0.
    Reply r = must(redis_.command(
        {"HMGET", keys::player(pid_), "name", "sign_count", "sign_last", "utc_offset", "created_t"}, error_));
    Json::Value d(Json::objectValue);
    d["player_id"] = static_cast<Json::Int64>(pid_);
    d["name"] = r.elements.size() > 0 ? r.elements[0].str : "";
    d["sign_count"] = static_cast<Json::Int64>(r.elements.size() > 1 ? toInt(r.elements[1]) : 0);
    d["sign_last"] = static_cast<Json::Int64>(r.elements.size() > 2 ? toInt(r.elements[2]) : 0);
    d["utc_offset"] = static_cast<Json::Int64>(r.elements.size() > 3 ? toInt(r.elements[3]) : 0);
    d["created_t"] = static_cast<Json::Int64>(r.elements.size() > 4 ? toInt(r.elements[4]) : 0);
    return ok(d);
}

Json::Value Call::setName(const Json::Value& body) {
    std::string name = requireString(body, "name");
    size_t a = name.find_first_not_of(' ');
    // Trims plain spaces only. "  Al B " has its first other character at 2 and its last at 5, so
    // 4 characters, "Al B", are kept. Tabs and line breaks are left in and refused by nameChars as
    // control characters.
    name = a == std::string::npos ? std::string{} : name.substr(a, name.find_last_not_of(' ') - a + 1);
    int chars = nameChars(name);
    if (chars < 0) fail(400, "nickname_invalid", "not valid UTF-8 or holds control characters");
    if (chars == 0) fail(400, "nickname_empty", "empty name");
    // Counted in code points, so 16 Chinese characters pass although they take 48 bytes.
    if (chars > 16) fail(400, "nickname_too_long", "more than 16 characters");
    Reply version =
        must(redis_.eval(renameScript(), {keys::player(pid_)}, {name, std::to_string(now_ * 1000)}, error_));
    // The new name shows on the running periods at once (the boards keep a name per period).
    const std::string member = std::to_string(pid_);
    // The player hash already holds the new name here. If a board fails, the call answers an error
    // although the rename is stored; a retry gets a higher version and goes over all the boards
    // again.
    for (Board b : kBoards) {
        Period p = period(b);
        must(redis_.eval(boardNameScript(), {keys::boardNames(p.key)},
                         {member, name, version.str, std::to_string(p.end + kBoardKeepSeconds)}, error_));
        must(redis_.eval(boardTopDropScript(), {keys::boardTop(p.key)}, {member}, error_));
    }
    Json::Value d(Json::objectValue);
    d["name"] = name;
    return ok(d);
}

Json::Value Call::signinStatus() {
    Reply r = must(redis_.command({"HMGET", keys::player(pid_), "sign_count", "sign_last", "utc_offset"}, error_));
    long long count = r.elements.size() > 0 ? toInt(r.elements[0]) : 0;
    long long last = r.elements.size() > 1 ? toInt(r.elements[1]) : 0;
    int offset = static_cast<int>(r.elements.size() > 2 ? toInt(r.elements[2]) : 0);
    // A last time of 0 means the player has not signed in yet, and must not count as a sign-in on
    // day 0.
    bool today = last > 0 && dayNumber(last, offset) == dayNumber(now_, offset);
    // After a full round the next sign-in starts at 1, so from the following day the count shows
    // 0. On the day of the seventh sign-in itself it still shows 7.
    if (count >= 7 && !today) count = 0;
    Json::Value d(Json::objectValue);
    d["count"] = static_cast<Json::Int64>(count);
    d["last_time"] = static_cast<Json::Int64>(last);
    d["signed_today"] = today;
    return ok(d);
}

Json::Value Call::signin(const Json::Value& body) {
    std::string requestId;
    // Without an id a retry on the same day gets ALREADY_SIGNED, because signinScript ignores an
    // empty one.
    if (body.isMember("request_id")) requestId = requireToken(body, "request_id", 8, 64);
    Reply r = must(redis_.eval(signinScript(), {keys::player(pid_)}, {std::to_string(now_), requestId}, error_));
    if (r.elements.size() < 2) fail(500, "internal", "unexpected sign-in answer");
    if (r.elements[0].str != "OK") return outcome(r.elements[0].str);
    int count = static_cast<int>(toInt(r.elements[1]));
    Json::Value d(Json::objectValue);
    d["count"] = count;
    // The count from the script runs from 1 to 7. A retry gets the same count back and so the same
    // rewards.
    d["rewards"] = tables_.signinRewards(count);
    return ok(d);
}

std::string Call::score(const Json::Value& body) {
    long long level = requireInt(body, "level", 1, 3);
    long long value = requireInt(body, "score", 0, kMaxScore);
    // post() checked the id only if it was a text; this also refuses a missing one or one of
    // another type.
    std::string scoreId = requireToken(body, "score_id", 8, 64);
    // No updates are passed, so a repeated score id is not counted twice but still gets the
    // current ranks.
    if (scoreSeen_) return rankData({});
    // Both board updates go in the pipeline of the reads, ahead of them on their nodes, so
    // the answer shows the score.
    std::vector<std::vector<std::string>> updates;
    const Board levelBoard = static_cast<Board>(level);
    // One score goes to two boards, its level's and the week's, each with a period and an expiry
    // of its own.
    for (Board b : {levelBoard, Board::Week}) {
        Period p = period(b);
        updates.push_back(
            evalCommand(boardUpdateScript(),
                        {keys::board(p.key), keys::boardSeq(p.key), keys::boardNames(p.key), keys::boardTop(p.key)},
                        {std::to_string(pid_), std::to_string(value), std::to_string(p.end + kBoardKeepSeconds), name_,
                         nameVersion_, std::to_string(kBoardTopRows)}));
    }
    std::vector<Reply> done;
    std::string answer = rankData(updates, &done);
    // rankData() hands these replies back without looking at them, so a failed update would go
    // unnoticed here.
    for (const Reply& r : done) {
        if (r.isError()) fail(500, "internal", "storage error");
    }
    // Marked only once both boards hold it: a retry after a failure counts it then.
    must(redis_.command({"SET", keys::scoreId(pid_, scoreId), "1", "EX", std::to_string(8 * 86400)}, error_));
    return answer;
}

std::string Call::ranks() {
    std::vector<Reply> auth;
    // Runs the authentication ahead of the reads in one pipeline and already builds the answer.
    // checkAuth() below throws on a refusal, and the finished text is then dropped.
    std::string answer = rankData({pendingAuth_}, &auth);
    checkAuth(std::move(auth.at(0)));
    return answer;
}

std::string Call::rankData(const std::vector<std::vector<std::string>>& first, std::vector<Reply>* firstReplies) {
    std::vector<std::string> periodKeys;
    // Holds the caller's commands, then a rank and a score command for each board. The replies
    // keep that order, so board i has its rank at first.size() + 2*i and its score right after.
    // Following two updates, the week (board 0) starts at reply 2 and level1 at reply 4.
    std::vector<std::vector<std::string>> commands = first;
    const std::string member = std::to_string(pid_);
    for (Board b : kBoards) {
        periodKeys.push_back(period(b).key);
        commands.push_back({"ZREVRANK", keys::board(periodKeys.back()), member});
        commands.push_back({"ZSCORE", keys::board(periodKeys.back()), member});
    }
    std::vector<Reply> replies;
    auto boards = readBoards(redis_, periodKeys, kBoardTopRows, error_, commands, &replies);
    if (!boards) unavailable();
    if (firstReplies) firstReplies->assign(replies.begin(), replies.begin() + static_cast<long>(first.size()));
    // Points into replies, which must not be resized from here on.
    const Reply* mine = replies.data() + first.size();

    // The answer's text, written directly: members in ascending key order, as the tree writer
    // puts them, so the bytes are the same as ever.
    static constexpr size_t kByName[] = {1, 2, 3, 0};  // level1, level2, level3, week
    std::string out;
    size_t rows = 0;
    for (const auto& board : *boards) rows += board.size();
    // Only an estimate, to save regrowing the text; longer names still fit, as the string grows
    // when needed.
    out.reserve(512 + rows * 64);
    JsonText w(out);
    w.raw("{\"d\":{\"myrank\":{");
    for (size_t k = 0; k < 4; ++k) {
        const size_t i = kByName[k];
        const Reply& rank = mine[2 * i];
        const Reply& score = mine[2 * i + 1];
        w.raw(k ? ",\"" : "\"").raw(boardName(kBoards[i])).raw("\":{\"rank\":");
        // Redis counts ranks from 0, the answer from 1; -1 means the player is not on the board.
        w.integer(rank.type == Reply::Type::Integer ? rank.integer + 1 : -1);
        w.raw(",\"score\":").integer(score.isNil() ? 0 : boardScore(score.str)).raw("}");
    }
    w.raw("},\"period\":{");
    for (size_t k = 0; k < 4; ++k) {
        const size_t i = kByName[k];
        // The period key goes through string(), which adds the quotes, while board names are fixed
        // words written raw between quotes given here.
        w.raw(k ? ",\"" : "\"").raw(boardName(kBoards[i])).raw("\":").string(periodKeys[i]);
    }
    // Week rows carry the id as text ("_id"), level rows as a number ("id").
    auto writeRows = [&w](const std::vector<BoardRow>& board, bool week) {
        w.raw("[");
        bool first = true;
        for (const auto& row : board) {
            w.raw(first ? "{" : ",{");
            first = false;
            if (week) {
                w.raw("\"_id\":\"").integer(row.id).raw("\",");
            } else {
                w.raw("\"id\":").integer(row.id).raw(",");
            }
            // Names are chosen by players, so they must go through string() and not raw(): a quote
            // in a name would otherwise end the JSON text early.
            w.raw("\"name\":").string(row.name).raw(",\"score\":").integer(row.score).raw("}");
        }
        w.raw("]");
    };
    w.raw("},\"rank_info\":{\"level_rank\":{");
    // Stops at 3 because the last entry of kByName is the week, which has its own member after
    // this one.
    for (size_t k = 0; k < 3; ++k) {
        const size_t i = kByName[k];
        w.raw(k ? ",\"" : "\"").raw(boardName(kBoards[i])).raw("\":");
        writeRows((*boards)[i], false);
    }
    w.raw("},\"week_rank\":");
    writeRows((*boards)[0], true);
    // Besides the fixed refresh times this closes the objects opened above and adds the status, so
    // it has to change together with their braces.
    w.raw(
        "},\"rank_refresh_t\":{\"daily\":{\"hour\":0,\"minute\":0},\"week\":{\"hour\":0,\"minute\":0,\"week_day\":1}}},"
        "\"s\":\"OK\"}");
    return out;
}

Json::Value Call::rewardsCheck(const Json::Value& body) {
    Board b = requireBoard(body);
    // Rewards belong to the period before the running one, whose ranks no longer move.
    Period p = period(b, 1);
    const std::string member = std::to_string(pid_);
    auto r = must(redis_.pipeline({{"ZREVRANK", keys::board(p.key), member},
                                   {"ZSCORE", keys::board(p.key), member},
                                   {"HEXISTS", keys::boardPaid(p.key), member}},
                                  error_));
    long long rank = r[0].type == Reply::Type::Integer ? r[0].integer + 1 : -1;
    long long score = r[1].isNil() ? 0 : boardScore(r[1].str);
    // The same conditions as in claimScript: on the board and with a score above 0. Keep the two
    // alike, or this call would show items that a claim then refuses.
    const RankBracket* bracket =
        rank > 0 && score > 0 ? tables_.rankBracket(boardName(b), static_cast<int>(rank)) : nullptr;
    Json::Value d(Json::objectValue);
    d["items"] = bracket ? bracket->items : Json::Value(Json::nullValue);
    d["ranking"] = static_cast<Json::Int64>(rank);
    d["period"] = p.key;
    // Tells only whether the player has a claim record. This call changes nothing; the claim
    // decides again for itself.
    d["claimed"] = toInt(r[2]) == 1;
    return ok(d);
}

Json::Value Call::rewardsClaim(const Json::Value& body) {
    Board b = requireBoard(body);
    std::string requestId = requireToken(body, "request_id", 8, 64);
    Period p = period(b, 1);
    // These fill ARGV 1 to 3 of claimScript; the bound and items pairs must start at 4.
    std::vector<std::string> args = {std::to_string(pid_), requestId, std::to_string(p.end + kBoardKeepSeconds)};
    auto table = tables_.rankRewards.find(boardName(b));
    if (table != tables_.rankRewards.end()) {
        // The brackets have to be in ascending order of bound, because the script stops at the
        // first one that fits. For a board without a table no pairs are sent, and the script
        // answers NO_REWARD.
        for (const auto& bracket : table->second) {
            args.push_back(std::to_string(bracket.bound));
            args.push_back(toJson(bracket.items));
        }
    }
    Reply r = must(redis_.eval(claimScript(), {keys::board(p.key), keys::boardPaid(p.key)}, args, error_));
    if (r.elements.empty()) fail(500, "internal", "unexpected claim answer");
    if (r.elements[0].str != "OK") return outcome(r.elements[0].str);
    const std::string& paid = r.elements.size() > 1 ? r.elements[1].str : std::string{};
    size_t bar = paid.find('|');
    // For "2|{...}" this parses the part behind the first '|'. A bracket's items must therefore be
    // a JSON object; an array would end in the 500 below.
    auto items = bar == std::string::npos ? std::nullopt : parseJsonObject(paid.substr(bar + 1));
    if (!items) fail(500, "internal", "unreadable claim record");
    Json::Value rewards(Json::objectValue);
    rewards["items"] = *items;
    Json::Value d(Json::objectValue);
    // atoll stops at the '|', so "2|{...}" gives 2. On a retry this is the rank recorded when the
    // reward was paid.
    d["ranking"] = static_cast<Json::Int64>(std::atoll(paid.c_str()));
    d["rewards"] = rewards;
    d["period"] = p.key;
    return ok(d);
}

Json::Value Call::cdkey(const Json::Value& body) {
    std::string code = requireString(body, "code");
    std::string requestId = requireToken(body, "request_id", 8, 64);
    size_t a = code.find_first_not_of(" \t\r\n");
    // Trimming and upper-casing make " ab12 " and "AB12" the same code.
    code = a == std::string::npos ? std::string{} : code.substr(a, code.find_last_not_of(" \t\r\n") - a + 1);
    if (code.empty() || code.size() > 64) return outcome("CODE_INVALID");
    for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Codes are looked up by this hash, so whatever stores them must use the same prefix and hash
    // the upper-case form.
    const std::string hash = sha256Hex("plonko-cdkey:" + code);
    Reply r = must(redis_.eval(cdkeyScript(), {keys::code(hash), keys::codeUsed(hash)},
                               {std::to_string(pid_), requestId, std::to_string(now_)}, error_));
    if (r.elements.empty()) fail(500, "internal", "unexpected gift code answer");
    if (r.elements[0].str != "OK") return outcome(r.elements[0].str);
    Json::Value items(Json::arrayValue);
    if (r.elements.size() > 1) {
        // parseJsonObject takes objects only, so the stored array is wrapped: [1] becomes
        // {"i":[1]}. Anything but an array leaves the list empty.
        auto wrapped = parseJsonObject("{\"i\":" + r.elements[1].str + "}");
        if (wrapped && (*wrapped)["i"].isArray()) items = (*wrapped)["i"];
    }
    Json::Value d(Json::objectValue);
    d["items"] = items;
    return ok(d);
}

Json::Value Call::notices() {
    Reply r = must(redis_.command({"HGETALL", keys::notices}, error_));
    Json::Value d(Json::objectValue);
    for (size_t i = 0; i + 1 < r.elements.size(); i += 2) {
        auto notice = parseJsonObject(r.elements[i + 1].str);
        if (!notice) continue;
        // A missing or non-numeric start counts as 0, already begun. The numeric test matters
        // because asInt64 throws on a text, which would fail the whole call.
        long long start = (*notice)["start_t"].isNumeric() ? (*notice)["start_t"].asInt64() : 0;
        long long finish = (*notice)["finish_t"].isNumeric() ? (*notice)["finish_t"].asInt64() : 0;
        // Both ends are included, and a finish of 0 or below means no end.
        if (start <= now_ && (finish >= now_ || finish <= 0)) d[r.elements[i].str] = *notice;
    }
    return ok(d);
}

Json::Value Call::activities() {
    Reply r = must(redis_.command({"GET", keys::activities}, error_));
    // A missing key and an unreadable text both give an empty object, so the client gets an OK in
    // either case.
    auto parsed = r.isNil() ? std::nullopt : parseJsonObject(r.str);
    return ok(parsed ? *parsed : Json::Value(Json::objectValue));
}

Json::Value Call::ad() {
    Reply r = must(redis_.command({"HMGET", keys::ad, "file", "url", "md5"}, error_));
    if (r.elements.size() < 3 || r.elements[0].isNil()) return outcome("NO_AD");
    Json::Value d(Json::objectValue);
    d["file"] = r.elements[0].str;
    // The path that get() routes to adPicture(), which serves the file only as long as it is still
    // the current one.
    d["picture"] = "/v1/ad/" + r.elements[0].str;
    d["url"] = r.elements[1].str;
    d["md5"] = r.elements[2].str;
    return ok(d);
}

Json::Value Call::share(const Json::Value& body) {
    if (requireString(body, "kind") != "wx") badRequest("unknown share kind");
    Reply off = must(redis_.command({"HGET", keys::player(pid_), "utc_offset"}, error_));
    // The player's own day, not that of the boards. The date is part of the key, so the count
    // starts again at local midnight, and the expiry of two days only clears old counters away.
    std::string date = dateText(dayNumber(now_, static_cast<int>(toInt(off))));
    const std::string key = keys::share(pid_, date);
    auto r = must(redis_.pipeline({{"INCR", key}, {"EXPIRE", key, std::to_string(2 * 86400)}}, error_));
    Json::Value d(Json::objectValue);
    d["count_today"] = static_cast<Json::Int64>(toInt(r[0]));
    return ok(d);
}

}  // namespace

// The clock is held by reference and must outlive the service. config_ has to stay at its address
// while requests run, since threadClient() compares the address of its Redis options.
Service::Service(ServiceConfig config, Clock& clock, GameTables tables)
    : config_(std::move(config)), clock_(clock), tables_(std::move(tables)) {}

// The HMAC of "plonko-player:" and the id under the player key, as 64 hexadecimal digits. Nothing
// is stored, so changing the key or the prefix changes the secret of every player at once, and
// signatures made with the old ones fail.
std::string Service::playerSecret(int64_t id) const {
    const Key256& k = config_.keys.player;
    return hmacSha256Hex(std::string_view(reinterpret_cast<const char*>(k.data()), k.size()),
                         "plonko-player:" + std::to_string(id));
}

HttpResponse Service::handle(const HttpRequest& request) const {
    try {
        // Built inside the try because making the thread's Redis client may throw. ApiError does
        // not derive from std::exception, so this catch would not stop one; run() has to.
        Call call(config_, clock_, tables_, *this, request);
        return call.run();
    } catch (const std::exception&) {
        HttpResponse r;
        r.status = 500;
        // Written as fixed text and sent plain, without the request's encoding, so that this last
        // answer depends on nothing that may have failed.
        r.body = R"({"s":"ERROR","code":"internal","msg":"internal error"})";
        return r;
    }
}

}  // namespace plonko::server
