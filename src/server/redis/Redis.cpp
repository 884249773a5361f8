/*
 * Runs commands on a single Redis or a Redis Cluster through blocking hiredis connections, one per
 * node. Client::connect finds out from the seeds which of the two it is and, for a cluster, reads
 * which node owns which slot. A call then goes from key to slot to node to a Connection in conns_,
 * following redirects on the way. A broken connection is dropped and the slot map marked stale, so
 * the next call starts by reading it again. An empty optional means no usable answer; an error
 * sent by Redis is normally returned as a Reply. The methods take no lock, so one thread at a time
 * may use a Client.
 */
#include "server/redis/Redis.h"

#include <hiredis/hiredis.h>
#include <poll.h>
#include <sys/socket.h>
#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

namespace plonko::redis {

namespace {

// CRC16-CCITT as Redis Cluster uses it (XMODEM: polynomial 0x1021, initial value 0, no reflection).
constexpr std::array<uint16_t, 256> makeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        // Works out what one byte in the upper half does to the checksum. For i = 1 the value
        // 0x0100 is shifted to 0x8000 in seven rounds, and the eighth pushes that bit out and
        // leaves 0x1021.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        table[i] = crc;
    }
    return table;
}
constexpr std::array<uint16_t, 256> kCrcTable = makeCrcTable();

uint16_t crc16(std::string_view data) {
    uint16_t crc = 0;
    // Takes a byte at a time: the upper half of crc mixed with the byte picks the entry. The loop
    // variable is unsigned so that bytes above 127 do not turn into negative values.
    for (unsigned char c : data) crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ c) & 0xff]);
    return crc;
}

// A power of two, which lets keySlot use a mask in place of a division.
constexpr int kSlots = 16384;

timeval toTimeval(int ms) {
    // A timeval of zero would switch a socket's time limit off, so zero and negative settings
    // become one millisecond. 1500 ms turns into 1 s and 500000 µs.
    if (ms < 1) ms = 1;
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

// hiredis writes with write(2): a peer that closed its end would raise SIGPIPE and end the whole process.
// Nobody wants that from a database client, so a process that never chose what SIGPIPE does ignores it
// (the write then fails with EPIPE, which we report like any broken connection).
void ignoreSigpipeOnce() {
    static std::once_flag once;
    // The signal setting belongs to the whole process, and clients may be created on several
    // threads at once, so it is examined and changed a single time.
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(SIGPIPE, &ignore, nullptr);
        }
    });
}

// Copies a hiredis reply, nested arrays included, into a Reply that owns its data, so the caller
// can free the original straight away.
Reply convert(const redisReply* r) {
    Reply out;
    switch (r->type) {
        case REDIS_REPLY_STRING:
            out.type = Reply::Type::String;
            // Copied by length, because a value may contain zero bytes, as a stored picture does.
            out.str.assign(r->str, r->len);
            break;
        case REDIS_REPLY_STATUS:
            out.type = Reply::Type::Status;
            out.str.assign(r->str, r->len);
            break;
        case REDIS_REPLY_ERROR:
            out.type = Reply::Type::Error;
            out.str.assign(r->str, r->len);
            break;
        case REDIS_REPLY_INTEGER:
            out.type = Reply::Type::Integer;
            out.integer = r->integer;
            break;
        case REDIS_REPLY_ARRAY:
            out.type = Reply::Type::Array;
            out.elements.reserve(r->elements);
            for (size_t i = 0; i < r->elements; ++i) out.elements.push_back(convert(r->element[i]));
            break;
        default:  // REDIS_REPLY_NIL (RESP2 has nothing else)
            out.type = Reply::Type::Nil;
            break;
    }
    return out;
}

// substr stops at the end of the text, so a text shorter than the prefix just compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Takes digits up to the very end of the text: 80x fails because from_chars stops early, and 65536
// fails the range. port is written only on success.
bool parsePort(std::string_view text, int& port) {
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) return false;
    port = value;
    return true;
}

// "host:port" as Redis writes it in MOVED/ASK (an IPv6 host without brackets, so split at the last colon).
bool parseNodeAddress(std::string_view text, const Endpoint& from, Endpoint& out) {
    // With ::1:6380 the last colon leaves the host ::1 and the port 6380; the first colon would
    // leave no host at all.
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    Endpoint node;
    if (!parsePort(text.substr(colon + 1), node.port)) return false;
    node.host = std::string(text.substr(0, colon));
    // A node that does not know its own address answers with an empty host: it is the one we asked.
    if (node.host.empty()) node.host = from.host;
    out = std::move(node);
    return true;
}

// Where a pipelined command's first key is: EVAL/EVALSHA name their keys after the script and the key count;
// a command of one word has none; every other command we send has it right after its name.
int firstKeyIndex(const std::vector<std::string>& argv) {
    if (argv.size() < 2) return -1;
    std::string name = argv[0];
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The words are name, script, key count, then keys, so the first key has index 3. With a count
    // of 0 the answer is -1, since index 3 would then be an ordinary argument.
    if (name == "EVAL" || name == "EVALSHA" || name == "EVAL_RO" || name == "EVALSHA_RO" || name == "FCALL")
        return argv.size() > 3 && argv[2] != "0" ? 3 : -1;
    return 1;
}

// Used for error messages: it gives just the first word, cut at 32 characters, so that arguments
// such as the AUTH password do not end up in them.
std::string commandName(const std::vector<std::string>& argv) {
    if (argv.empty()) return "(empty)";
    return argv[0].size() > 32 ? argv[0].substr(0, 32) : argv[0];
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// One hiredis context. Any I/O error or time-out leaves it unusable (a late reply could otherwise be read as
// the answer to the next command), so the owner drops it and opens a new one on the next call.
class Connection {
public:
    // Returns a connection that is ready for commands, with its time limit set and the password
    // accepted, or null with the reason in error.
    static std::unique_ptr<Connection> open(const Endpoint& node, const Options& options, std::string& error) {
        timeval connectTv = toTimeval(options.connectTimeoutMs);
        redisContext* ctx = redisConnectWithTimeout(node.host.c_str(), node.port, connectTv);
        if (!ctx) {
            error = "redis " + node.text() + ": out of memory";
            return nullptr;
        }
        // Wrapped at once, so that the early returns below free the context through the
        // destructor. Plain new is used because make_unique cannot reach the private constructor.
        auto conn = std::unique_ptr<Connection>(new Connection(ctx, node));
        // hiredis reports a failed connect through a context with err set; a null context means
        // that it could not allocate one.
        if (ctx->err) {
            error = conn->describe("connect");
            return nullptr;
        }
        // Replaces the connect limit with the one for commands, and does so before AUTH, which
        // therefore already runs under it.
        timeval commandTv = toTimeval(options.commandTimeoutMs);
        if (redisSetTimeout(ctx, commandTv) != REDIS_OK) {
            error = conn->describe("set time-out");
            return nullptr;
        }
        redisEnableKeepAlive(ctx);
        if (!options.password.empty()) {
            std::optional<Reply> auth = conn->call({"AUTH", options.password}, error);
            if (!auth) return nullptr;
            if (auth->isError()) {
                error = "redis " + node.text() + ": AUTH refused: " + auth->str;
                return nullptr;
            }
        }
        return conn;
    }

    ~Connection() { redisFree(ctx_); }

    // Only queues the command. hiredis formats it into its own buffer during the call, so the
    // pointers need not stay valid afterwards, and the explicit lengths let arguments contain zero
    // bytes. Every append needs exactly one read later.
    void append(const std::vector<std::string>& argv) {
        argvPtr_.clear();
        argvLen_.clear();
        for (const std::string& arg : argv) {
            argvPtr_.push_back(arg.data());
            argvLen_.push_back(arg.size());
        }
        redisAppendCommandArgv(ctx_, static_cast<int>(argv.size()), argvPtr_.data(), argvLen_.data());
    }

    // Writes out what append() buffered, so that several nodes work on their pipelines at the same time.
    bool flush(std::string& error) {
        int done = 0;
        // A single write may take just part of the buffer; done becomes 1 once it is empty.
        while (!done) {
            if (redisBufferWrite(ctx_, &done) != REDIS_OK) {
                error = describe("write");
                return false;
            }
        }
        return true;
    }

    // Returns the next reply in the order the commands were appended. hiredis sends what is still
    // buffered before it waits, so call() needs no flush. Empty means the connection is broken,
    // whereas an error from Redis is an ordinary Reply.
    std::optional<Reply> read(std::string& error, const std::string& what) {
        void* raw = nullptr;
        if (redisGetReply(ctx_, &raw) != REDIS_OK || !raw) {
            if (raw) freeReplyObject(raw);
            error = describe(what);
            return std::nullopt;
        }
        Reply reply = convert(static_cast<redisReply*>(raw));
        freeReplyObject(raw);
        return reply;
    }

    std::optional<Reply> call(const std::vector<std::string>& argv, std::string& error) {
        append(argv);
        return read(error, commandName(argv));
    }

    // ASKING and the command in one write: ASKING holds for exactly the next command of this connection.
    std::optional<Reply> callAsking(const std::vector<std::string>& argv, std::string& error) {
        append({"ASKING"});
        append(argv);
        std::optional<Reply> asking = read(error, "ASKING");
        if (!asking) return std::nullopt;
        // Read even when ASKING was refused: leaving this reply unread would hand it to the next
        // command on the connection.
        std::optional<Reply> reply = read(error, commandName(argv));
        if (!reply) return std::nullopt;
        if (asking->isError()) return asking;
        return reply;
    }

    // True when the server has closed this idle connection (a restart, its idle time-out) or something
    // unasked-for is waiting on it. Checked before a command is sent, so such a connection is replaced
    // without any command being lost or sent twice.
    bool staleWhileIdle() const {
        pollfd p{ctx_->fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return true;
        char byte;
        // Peeks without consuming or waiting. 0 means the server closed its end and 1 means
        // unexpected data, both stale; an error other than nothing to read counts as stale too.
        ssize_t n = ::recv(ctx_->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    Connection(redisContext* ctx, Endpoint node) : ctx_(ctx), node_(std::move(node)) {}

    std::string describe(const std::string& what) const {
        std::string reason;
        // A socket time limit shows up as an I/O error with EAGAIN, so errno must still be that of
        // the failed call when this runs.
        if (ctx_->err == REDIS_ERR_IO && (errno == EAGAIN || errno == EWOULDBLOCK))
            reason = "timed out";
        else if (ctx_->err == REDIS_ERR_EOF)
            reason = "connection closed by the server";
        else if (ctx_->errstr[0])
            reason = ctx_->errstr;
        else
            reason = "I/O error";
        // hiredis stored its text when the failure happened, so this recognises a time-out even if
        // errno has been overwritten since.
        if (ctx_->err == REDIS_ERR_IO && std::strstr(ctx_->errstr, "temporarily unavailable")) reason = "timed out";
        return "redis " + node_.text() + ": " + what + ": " + reason;
    }

    redisContext* ctx_;
    Endpoint node_;
    // Working space for append(), kept as members so that their memory is reused from one command
    // to the next.
    std::vector<const char*> argvPtr_;
    std::vector<size_t> argvLen_;
};

// ---------------------------------------------------------------------------------------------------------

std::string Endpoint::text() const {
    // Brackets keep an IPv6 host apart from its port, as in [::1]:6379. The text also serves as
    // the key of conns_ and of the groups in a pipeline, so different nodes must give different
    // texts.
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

// All or nothing: out is replaced only after the last entry has been accepted. A trailing comma
// leaves an empty last entry and is refused.
bool parseEndpoints(std::string_view text, std::vector<Endpoint>& out, std::string& error) {
    std::vector<Endpoint> found;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(',', start);
        std::string_view entry =
            trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (entry.empty()) {
            error = "empty entry in the Redis address list";
            return false;
        }
        Endpoint node;
        std::string_view portText;
        if (entry.front() == '[') {
            size_t close = entry.find(']');
            // The length is tested before the character after the bracket is read, so [::1]
            // without a port is refused rather than read past its end.
            if (close == std::string_view::npos || close + 1 >= entry.size() || entry[close + 1] != ':') {
                error = "bad Redis address \"" + std::string(entry) + "\" (want [ipv6]:port)";
                return false;
            }
            node.host = std::string(entry.substr(1, close - 1));
            portText = entry.substr(close + 2);
        } else {
            size_t colon = entry.find(':');
            // A second colon means an IPv6 address without brackets, where it is unclear which
            // part is the port.
            if (colon == std::string_view::npos || entry.find(':', colon + 1) != std::string_view::npos) {
                error = "bad Redis address \"" + std::string(entry) + "\" (want host:port)";
                return false;
            }
            node.host = std::string(entry.substr(0, colon));
            portText = entry.substr(colon + 1);
        }
        if (node.host.empty()) {
            error = "bad Redis address \"" + std::string(entry) + "\" (no host)";
            return false;
        }
        if (!parsePort(portText, node.port)) {
            error = "bad Redis address \"" + std::string(entry) + "\" (port must be 1-65535)";
            return false;
        }
        found.push_back(std::move(node));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    out = std::move(found);
    return true;
}

// Computes the SHA-1 of the source in lower-case hex, the name by which Redis knows a loaded
// script. eval() can therefore send EVALSHA without having loaded anything first.
Script Script::make(std::string source) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(source.data(), source.size(), digest, &length, EVP_sha1(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string sha;
    for (unsigned int i = 0; i < length; ++i) {
        // The upper four bits come first, so 0xa9 becomes a9 and the 20 bytes give 40 characters.
        sha.push_back(hex[digest[i] >> 4]);
        sha.push_back(hex[digest[i] & 0xf]);
    }
    return Script{std::move(source), std::move(sha)};
}

uint16_t keySlot(std::string_view key) {
    size_t open = key.find('{');
    if (open != std::string_view::npos) {
        size_t close = key.find('}', open + 1);
        // Only the part between the first { and the next } is hashed, so {u7}:a and {u7}:b share a
        // slot. With {}x the braces enclose nothing and the whole key is hashed.
        if (close != std::string_view::npos && close > open + 1) key = key.substr(open + 1, close - open - 1);
    }
    // The mask keeps the low 14 bits, which is the remainder of dividing by 16384. The key
    // 123456789 has the checksum 0x31C3, so its slot is 12739.
    return crc16(key) & (kSlots - 1);
}

// ---------------------------------------------------------------------------------------------------------

Client::Client(Options options) : options_(std::move(options)) {
    ignoreSigpipeOnce();
    // Keeps the loop in run() going round at least once, as it counts from 0 up to and including
    // this value.
    if (options_.maxRedirects < 0) options_.maxRedirects = 0;
}

Client::~Client() = default;

// Tries the seeds in order and lets the first usable one decide between single and cluster mode.
// If none works, error lists the reason for each seed.
bool Client::connect(std::string& error) {
    if (options_.seeds.empty()) {
        error = "no Redis address configured";
        return false;
    }
    std::string reasons;
    for (const Endpoint& seed : options_.seeds) {
        std::string why;
        // Forces a new connection, so the seed is judged by what it answers now and not by one
        // left from earlier.
        dropConnection(seed);
        Connection* conn = connectionTo(seed, why);
        if (conn) {
            std::optional<Reply> info = conn->call({"INFO", "cluster"}, why);
            if (!info) {
                dropConnection(seed);
            } else if (info->isError()) {
                why = "redis " + seed.text() + ": INFO: " + info->str;
                dropConnection(seed);
            } else if (info->str.find("cluster_enabled:1") != std::string::npos) {
                cluster_ = true;
                // A cluster node that cannot supply a slot map is of no use as a start, so the
                // next seed gets its turn.
                if (refreshSlotsFrom(*conn, seed, why)) {
                    connected_ = true;
                    mapStale_ = false;
                    return true;
                }
                dropConnection(seed);
            } else {
                cluster_ = false;
                single_ = seed;
                connected_ = true;
                return true;
            }
        }
        if (!reasons.empty()) reasons += "; ";
        reasons += why;
    }
    error = reasons;
    return false;
}

// Run before a command or pipeline is routed. It makes the first connection when one is needed and
// rereads a stale slot map; if that fails, the call fails before anything is sent.
bool Client::ensureConnected(std::string& error) {
    if (!connected_) return connect(error);
    if (cluster_ && mapStale_) return refreshSlots(error);
    return true;
}

// The pointer returned belongs to conns_ and is valid until the node is dropped or its connection
// replaced. Since it may run the idle check, it must not be called for a node with replies still
// to be read.
Connection* Client::connectionTo(const Endpoint& node, std::string& error) {
    std::string key = node.text();
    auto it = conns_.find(key);
    if (it != conns_.end()) {
        if (!it->second->staleWhileIdle()) return it->second.get();
        conns_.erase(it);
    }
    std::unique_ptr<Connection> conn = Connection::open(node, options_, error);
    if (!conn) return nullptr;
    ++stats_.connects;
    Connection* raw = conn.get();
    conns_[key] = std::move(conn);
    return raw;
}

void Client::dropConnection(const Endpoint& node) { conns_.erase(node.text()); }

bool Client::refreshSlots(std::string& error) {
    // Ask the masters we know first, then the configured seeds.
    std::vector<Endpoint> candidates = nodes_;
    for (const Endpoint& seed : options_.seeds) candidates.push_back(seed);
    std::string reasons;
    // The loop runs over a copy, because refreshSlotsFrom replaces nodes_ when it succeeds.
    for (const Endpoint& node : candidates) {
        std::string why;
        Connection* conn = connectionTo(node, why);
        if (conn && refreshSlotsFrom(*conn, node, why)) {
            mapStale_ = false;
            return true;
        }
        if (conn) dropConnection(node);
        if (!reasons.empty()) reasons += "; ";
        reasons += why;
    }
    error = "cannot read the cluster's slot map: " + reasons;
    return false;
}

// Builds the new map in local variables and installs it at the end, so a refused or malformed
// answer leaves the previous one in use.
bool Client::refreshSlotsFrom(Connection& conn, const Endpoint& asked, std::string& error) {
    std::optional<Reply> reply = conn.call({"CLUSTER", "SLOTS"}, error);
    if (!reply) {
        // This destroys conn, so neither this method nor its caller may use the connection after a
        // false.
        dropConnection(asked);
        return false;
    }
    if (reply->type != Reply::Type::Array) {
        error = "redis " + asked.text() + ": CLUSTER SLOTS: " + (reply->isError() ? reply->str : "unexpected reply");
        return false;
    }
    std::vector<Endpoint> nodes;
    // -1 marks a slot without an owner; other values are positions in nodes.
    std::vector<int16_t> owner(kSlots, -1);
    for (const Reply& range : reply->elements) {
        // An entry holds the first slot, the last slot, the master as host and port, and then any
        // replicas. Replicas are not read, so commands go to masters.
        if (range.type != Reply::Type::Array || range.elements.size() < 3 ||
            range.elements[0].type != Reply::Type::Integer || range.elements[1].type != Reply::Type::Integer ||
            range.elements[2].type != Reply::Type::Array || range.elements[2].elements.size() < 2) {
            error = "redis " + asked.text() + ": CLUSTER SLOTS: malformed entry";
            return false;
        }
        long long first = range.elements[0].integer, last = range.elements[1].integer;
        const Reply& master = range.elements[2];
        // The bounds have to hold before the slots are used as positions in owner.
        if (first < 0 || last >= kSlots || first > last || master.elements[1].type != Reply::Type::Integer) {
            error = "redis " + asked.text() + ": CLUSTER SLOTS: malformed entry";
            return false;
        }
        Endpoint node;
        node.host = master.elements[0].str;
        if (node.host.empty() || node.host == "?") node.host = asked.host;
        node.port = static_cast<int>(master.elements[1].integer);
        // A master that serves several ranges is stored once, and its ranges share the index.
        size_t index = 0;
        while (index < nodes.size() && !(nodes[index] == node)) ++index;
        if (index == nodes.size()) nodes.push_back(node);
        // Both ends belong to the range: 0 to 5460 fills 5461 slots.
        for (long long slot = first; slot <= last; ++slot) owner[slot] = static_cast<int16_t>(index);
    }
    // Replaced as a pair, since slotNode_ holds positions in nodes_ and would point at the wrong
    // nodes beside an older list.
    nodes_ = std::move(nodes);
    slotNode_ = std::move(owner);
    ++stats_.mapRefreshes;
    return true;
}

// Chooses the node from the map in memory without asking Redis. A wrong choice costs a round trip,
// because the node answers with a redirect.
Endpoint Client::targetFor(const std::vector<std::string>& argv, int keyIndex) const {
    if (!cluster_) return single_;
    if (keyIndex >= 0 && static_cast<size_t>(keyIndex) < argv.size() && !slotNode_.empty()) {
        int16_t index = slotNode_[keySlot(argv[keyIndex])];
        if (index >= 0) return nodes_[index];
    }
    // No key, or a slot nobody serves yet: any node will do (it redirects or says the cluster is down).
    return nodes_.empty() ? options_.seeds.front() : nodes_.front();
}

// Sorts an answer by its error text. MOVED 3999 node2:6381 gives slot 3999 and that node; slot and
// node are set for MOVED and ASK alone. A redirect that cannot be parsed counts as None, so the
// caller sees it as a plain error.
Client::Redirect Client::classify(const Reply& reply, uint16_t& slot, Endpoint& node, const Endpoint& from) const {
    if (!reply.isError()) return Redirect::None;
    std::string_view text = reply.str;
    bool moved = startsWith(text, "MOVED "), ask = startsWith(text, "ASK ");
    if (moved || ask) {
        text.remove_prefix(moved ? 6 : 4);
        size_t space = text.find(' ');
        if (space == std::string_view::npos) return Redirect::None;
        int value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + space, value);
        if (ec != std::errc() || end != text.data() + space || value < 0 || value >= kSlots) return Redirect::None;
        if (!parseNodeAddress(trim(text.substr(space + 1)), from, node)) return Redirect::None;
        slot = static_cast<uint16_t>(value);
        return moved ? Redirect::Moved : Redirect::Ask;
    }
    // Both describe a passing state, multi-key commands during a slot move or a cluster without
    // full service, so waiting may help.
    if (startsWith(text, "TRYAGAIN") || startsWith(text, "CLUSTERDOWN")) return Redirect::Retry;
    return Redirect::None;
}

// Sends one command and follows redirects for at most maxRedirects + 1 tries. keyIndex is the
// position of the key that decides the node, and -1 means there is none. A non-null script allows
// a NOSCRIPT answer to be cured by loading it.
std::optional<Reply> Client::run(const std::vector<std::string>& argv, int keyIndex, const Script* script,
                                 std::string& error) {
    if (argv.empty()) {
        error = "empty Redis command";
        return std::nullopt;
    }
    if (!ensureConnected(error)) return std::nullopt;

    Endpoint target = targetFor(argv, keyIndex);
    bool asking = false;
    std::string lastRedirect;
    for (int attempt = 0; attempt <= options_.maxRedirects; ++attempt) {
        Connection* conn = connectionTo(target, error);
        if (!conn) {
            if (cluster_) mapStale_ = true;
            return std::nullopt;
        }
        std::optional<Reply> reply = asking ? conn->callAsking(argv, error) : conn->call(argv, error);
        if (reply && script && reply->isError() && startsWith(reply->str, "NOSCRIPT")) {
            // The node has not seen the script (new node, restart, SCRIPT FLUSH): load it there and run again.
            std::optional<Reply> loaded = conn->call({"SCRIPT", "LOAD", script->source}, error);
            if (!loaded) {
                // Sends this case into the broken-connection branch below, which drops the
                // connection.
                reply.reset();
            } else if (loaded->isError()) {
                return loaded;  // the script does not compile: the caller gets Redis's message
            } else {
                ++stats_.scriptLoads;
                // NOSCRIPT means nothing was executed, so running it again does not repeat any
                // effect. ASKING was used up by the first attempt and has to be sent once more.
                reply = asking ? conn->callAsking(argv, error) : conn->call(argv, error);
            }
        }
        // The command is not repeated after a broken connection, since Redis may have executed it
        // before the answer was lost; the caller has to decide.
        if (!reply) {
            dropConnection(target);
            if (cluster_) mapStale_ = true;
            return std::nullopt;
        }
        if (!cluster_) return reply;

        uint16_t slot = 0;
        Endpoint node;
        switch (classify(*reply, slot, node, target)) {
            case Redirect::None: return reply;
            case Redirect::Moved: {
                ++stats_.moved;
                lastRedirect = reply->str;
                // The slot has a new owner for good: read the whole map again (more slots probably moved with it),
                // then trust the redirect for this slot even if the node we asked has not caught up yet.
                std::string ignored;
                // A failure here does not matter, because the redirect itself names the node to
                // ask next.
                refreshSlots(ignored);
                size_t index = 0;
                while (index < nodes_.size() && !(nodes_[index] == node)) ++index;
                // The map just read may not list this node yet; it is added so that the slot can
                // point to it.
                if (index == nodes_.size()) nodes_.push_back(node);
                if (slotNode_.empty()) slotNode_.assign(kSlots, -1);
                slotNode_[slot] = static_cast<int16_t>(index);
                target = node;
                asking = false;
                break;
            }
            case Redirect::Ask:
                // The slot is being migrated and this key is already on the importing node: ask there once,
                // without touching the map.
                ++stats_.ask;
                lastRedirect = reply->str;
                // Holds for this call only. slotNode_ still names the old owner, which keeps
                // serving the keys that have not moved.
                target = node;
                asking = true;
                break;
            case Redirect::Retry: {
                ++stats_.retries;
                lastRedirect = reply->str;
                if (attempt == options_.maxRedirects) break;  // no more tries: do not wait for nothing
                // Waits 20, 40, 80, 160 and then 320 ms; the shift stops growing at 4, so later
                // waits stay at 320.
                std::this_thread::sleep_for(std::chrono::milliseconds(20 << std::min(attempt, 4)));
                // A cluster that was down may come back with other masters, so the map is read
                // again. TRYAGAIN says nothing about ownership and leaves it alone.
                if (startsWith(reply->str, "CLUSTERDOWN")) {
                    std::string ignored;
                    refreshSlots(ignored);
                }
                // Starts again from the map, which also ends a detour begun by an ASK.
                target = targetFor(argv, keyIndex);
                asking = false;
                break;
            }
        }
    }
    error = "redis: " + commandName(argv) + ": gave up after " + std::to_string(options_.maxRedirects + 1) +
            " tries (last answer: " + lastRedirect.substr(0, 120) + ")";
    return std::nullopt;
}

std::optional<Reply> Client::command(const std::vector<std::string>& argv, std::string& error, int keyIndex) {
    return run(argv, keyIndex, nullptr, error);
}

// Sends the hash in place of the source, which travels only when a node answers NOSCRIPT. Two keys
// and three arguments make 8 words with the first key at index 3; in a cluster that key alone
// picks the node.
std::optional<Reply> Client::eval(const Script& script, const std::vector<std::string>& keys,
                                  const std::vector<std::string>& args, std::string& error) {
    std::vector<std::string> argv;
    argv.reserve(3 + keys.size() + args.size());
    argv.push_back("EVALSHA");
    argv.push_back(script.sha1);
    argv.push_back(std::to_string(keys.size()));
    argv.insert(argv.end(), keys.begin(), keys.end());
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, keys.empty() ? -1 : 3, &script, error);
}

// Returns the replies in the order of the commands, whichever nodes they went to. Empty means a
// connection failed or a redirected command could not be finished, and some commands may have
// taken effect even so. Error replies from Redis stay in the list for the caller to check.
std::optional<std::vector<Reply>> Client::pipeline(const std::vector<std::vector<std::string>>& commands,
                                                   std::string& error) {
    std::vector<Reply> replies(commands.size());
    if (commands.empty()) return replies;
    // Checked for the whole list first, so that an empty command is found before its neighbours
    // have been sent.
    for (const auto& argv : commands) {
        if (argv.empty()) {
            error = "empty Redis command in a pipeline";
            return std::nullopt;
        }
    }
    if (!ensureConnected(error)) return std::nullopt;

    // Group by node, keeping each node's commands in the order given.
    struct Group {
        Endpoint node;
        std::vector<size_t> indices;
        Connection* conn = nullptr;
    };
    std::vector<Group> groups;
    std::map<std::string, size_t> groupOf;
    std::vector<size_t> groupIndex(commands.size());
    for (size_t i = 0; i < commands.size(); ++i) {
        Endpoint node = targetFor(commands[i], firstKeyIndex(commands[i]));
        // emplace inserts only for a node not met before; otherwise it gives back the existing
        // entry, whose group receives the command.
        auto [it, added] = groupOf.emplace(node.text(), groups.size());
        if (added) groups.push_back(Group{node, {}, nullptr});
        groups[it->second].indices.push_back(i);
        groupIndex[i] = it->second;
    }
    // Open every connection before anything is sent, so a node that cannot be reached leaves nothing
    // half-sent on the others.
    for (Group& group : groups) {
        // Each group has a different node, so opening one connection does not invalidate the
        // pointers gathered before it.
        group.conn = connectionTo(group.node, error);
        if (!group.conn) {
            if (cluster_) mapStale_ = true;
            return std::nullopt;
        }
    }
    bool failed = false;
    std::string firstError;
    std::vector<bool> sent(groups.size(), false);
    for (size_t g = 0; g < groups.size(); ++g) {
        for (size_t i : groups[g].indices) groups[g].conn->append(commands[i]);
        std::string why;
        // Every node gets its commands before the first reply is read, so the nodes work side by
        // side rather than one after another.
        if (groups[g].conn->flush(why)) {
            sent[g] = true;
        } else if (!failed) {
            failed = true;
            firstError = why;
        }
    }
    // Read every reply of every node that got its commands, even after a failure elsewhere: a connection
    // left with unread replies would answer the next call with them.
    for (size_t g = 0; g < groups.size(); ++g) {
        bool ok = sent[g];
        for (size_t k = 0; ok && k < groups[g].indices.size(); ++k) {
            size_t i = groups[g].indices[k];
            std::string why;
            std::optional<Reply> reply = groups[g].conn->read(why, commandName(commands[i]));
            if (!reply) {
                ok = false;
                if (!failed) {
                    failed = true;
                    firstError = why;
                }
                break;
            }
            // Put at the command's original position, which undoes the grouping by node.
            replies[i] = std::move(*reply);
        }
        // Covers a failed write as well as a failed read: the connection may hold half a command
        // or unread replies and must not be used again.
        if (!ok) dropConnection(groups[g].node);
    }
    if (failed) {
        if (cluster_) mapStale_ = true;
        error = firstError;
        return std::nullopt;
    }
    if (!cluster_) return replies;

    // Commands the cluster redirected (a slot moved or moving) go again one by one, with the redirects
    // followed as for a single command.
    for (size_t i = 0; i < commands.size(); ++i) {
        uint16_t slot = 0;
        Endpoint node;
        // The node that answered is passed along because a redirect with an empty host refers to
        // it.
        if (classify(replies[i], slot, node, groups[groupIndex[i]].node) == Redirect::None) continue;
        // A redirected command was not executed, so sending it again does not double it. It now
        // runs after the rest of the pipeline, so order is not kept between it and later commands.
        std::optional<Reply> again = run(commands[i], firstKeyIndex(commands[i]), nullptr, error);
        if (!again) return std::nullopt;
        replies[i] = std::move(*again);
    }
    return replies;
}

// Answers from the map in memory and sends nothing, so it may lag behind a slot that has moved.
// Empty before the first connection, for a slot out of range and for one without an owner.
std::optional<Endpoint> Client::slotOwner(uint16_t slot) const {
    if (!connected_) return std::nullopt;
    if (!cluster_) return single_;
    if (slot >= kSlots || slotNode_.empty() || slotNode_[slot] < 0) return std::nullopt;
    return nodes_[slotNode_[slot]];
}

}  // namespace plonko::redis
