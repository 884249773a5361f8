// The service's Redis client: one connection set to a single Redis or to a Redis Cluster.
//
// Built on hiredis's synchronous API. hiredis knows nothing of clusters, so the routing is our own and kept
// small: a slot map read with CLUSTER SLOTS, one lazily opened connection per node, every command sent to the
// node owning the slot of its first key, MOVED and ASK redirects followed a bounded number of times.
//
// Ownership: a Client owns its connections and closes them in its destructor. Not thread-safe: one Client per
// thread. Failures are returned (nullopt + a readable message), never thrown. Error messages name the command
// (its first word) but never its arguments, so secrets passed as values do not end up in logs.
//
// hiredis writes with write(2), so a server that closed its end would raise SIGPIPE: the first Client made
// in a process that left SIGPIPE at its default sets it to ignored (the write then fails like any broken
// connection). A process that installed its own handler keeps it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plonko::redis {

struct Reply {
    enum class Type { Nil, Integer, String, Status, Error, Array };
    Type type = Type::Nil;
    long long integer = 0;
    std::string str;              // String, Status, Error
    std::vector<Reply> elements;  // Array

    bool isError() const { return type == Type::Error; }
    bool isNil() const { return type == Type::Nil; }
};

struct Endpoint {
    std::string host;
    int port = 0;

    std::string text() const;  // "host:port" ("[::1]:port" for an IPv6 address)
    bool operator==(const Endpoint&) const = default;
};

// "host:port[,host:port...]"; blanks around entries are ignored; an IPv6 host is written in brackets.
// Returns false with a message on an empty list, a missing or out-of-range port, or an empty entry.
bool parseEndpoints(std::string_view text, std::vector<Endpoint>& out, std::string& error);

struct Options {
    std::vector<Endpoint> seeds;  // one node, or cluster seeds (any reachable one will do)
    int connectTimeoutMs = 1000;
    int commandTimeoutMs = 2000;
    std::string password;  // AUTH when not empty (from a file or setting, never a literal)
    int maxRedirects = 5;  // MOVED/ASK/TRYAGAIN/CLUSTERDOWN retries of one command
};

// A server-side Lua script, run with EVALSHA (SCRIPT LOAD on NOSCRIPT).
struct Script {
    std::string source, sha1;  // sha1: 40 lower-case hex digits of the source, as Redis names it
    static Script make(std::string source);
};

// CRC16 (XMODEM) of the key's hash tag, mod 16384. The hash tag is the part between the first "{" and the
// next "}" when that part is not empty; otherwise the whole key is hashed.
uint16_t keySlot(std::string_view key);

class Connection;  // one hiredis context (Redis.cpp)

class Client {
public:
    // Figures for logs and tests; they only grow.
    struct Stats {
        long long moved = 0;         // MOVED redirects followed
        long long ask = 0;           // ASK redirects followed
        long long retries = 0;       // TRYAGAIN / CLUSTERDOWN retries
        long long mapRefreshes = 0;  // CLUSTER SLOTS reads (the first included)
        long long connects = 0;      // connections opened (the first included)
        long long scriptLoads = 0;   // SCRIPT LOAD after NOSCRIPT
    };

    explicit Client(Options options);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Opens a connection to the first seed that answers and finds out whether it is a cluster (then reads the
    // slot map). Calling it is optional: the first command connects by itself.
    bool connect(std::string& error);
    bool isCluster() const { return cluster_; }

    // One command. keyIndex = position of the first key in argv (1 for most commands; -1: no key, any node).
    // nullopt + error: transport failure (cannot connect, time-out, too many redirects). A Redis error reply
    // (WRONGTYPE, a script's error) is a Reply of Type::Error, not a transport failure.
    // After a broken connection or a time-out that connection is dropped: the failed call reports the error,
    // the next call opens a new one. A connection the server closed while it was idle (a restart) is found
    // before anything is sent on it and replaced at once, so that call does not fail.
    std::optional<Reply> command(const std::vector<std::string>& argv, std::string& error, int keyIndex = 1);

    // Several commands, sent as one pipeline per node they map to (first key of each at position 1, of
    // EVAL/EVALSHA at position 3; a command of one word goes to any node); the replies come back in the order
    // given. Commands a cluster redirects are retried one by one. A transport failure fails the whole call.
    // A pipelined EVALSHA gets no NOSCRIPT reload: use eval() for scripts.
    std::optional<std::vector<Reply>> pipeline(const std::vector<std::vector<std::string>>& commands,
                                               std::string& error);

    // EVALSHA script numkeys keys... args...; every key must share one hash tag (one slot). On NOSCRIPT the
    // script is loaded on the node that answered and run again there.
    std::optional<Reply> eval(const Script& script, const std::vector<std::string>& keys,
                              const std::vector<std::string>& args, std::string& error);

    // The node the client currently sends a slot to (nullopt: not connected, or a cluster slot nobody serves).
    std::optional<Endpoint> slotOwner(uint16_t slot) const;
    const Stats& stats() const { return stats_; }

private:
    enum class Redirect { None, Moved, Ask, Retry };

    bool ensureConnected(std::string& error);
    Connection* connectionTo(const Endpoint& node, std::string& error);
    Connection* anyConnection(Endpoint& node, std::string& error);
    bool refreshSlots(std::string& error);
    bool refreshSlotsFrom(Connection& conn, const Endpoint& asked, std::string& error);
    Endpoint targetFor(const std::vector<std::string>& argv, int keyIndex) const;
    Redirect classify(const Reply& reply, uint16_t& slot, Endpoint& node, const Endpoint& from) const;
    void dropConnection(const Endpoint& node);
    std::optional<Reply> run(const std::vector<std::string>& argv, int keyIndex, const Script* script,
                             std::string& error);

    Options options_;
    bool connected_ = false;
    bool cluster_ = false;
    bool mapStale_ = false;          // a cluster node failed: read the map before the next call
    Endpoint single_;                // the node of a single Redis
    std::vector<Endpoint> nodes_;    // cluster masters, as the slot map names them
    std::vector<int16_t> slotNode_;  // slot -> index into nodes_, -1 unserved
    std::map<std::string, std::unique_ptr<Connection>> conns_;  // by Endpoint::text()
    Stats stats_;
};

}  // namespace plonko::redis
