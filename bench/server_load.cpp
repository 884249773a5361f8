// Load on the online service: 1,000 players over 50 keep-alive connections submitting scores and reading their
// ranks (signed calls, as the game makes them), against one plonko-server process and then two sharing one
// Redis. Next to it the ceiling: the same Redis answering ZADD/ZRANK unpipelined to 50 clients, measured with
// our own client and with redis-benchmark; and GET /healthz (one Redis PING a request) for what the HTTP
// layer and a single round trip cost.
//
//   bench_server_load                                   every figure (about half a minute)
//   bench_server_load --benchmark_filter=ServerLoad     only the server runs
//
// Counters: req_per_s, p50_ms, p99_ms, errors; for the server runs also the CPU time per request of
// plonko-server and redis-server and Redis's calls and busy time per request. Settings (environment):
//   PLONKO_LOAD_SECONDS          measured time of each run (default 5; a 1 s warm-up comes first)
//   PLONKO_LOAD_CONNECTIONS      client connections (default 50)
//   PLONKO_LOAD_PLAYERS          registered players (default 1000)
//   PLONKO_LOAD_SERVER_THREADS   --threads of each plonko-server (default 4: one process is one machine's
//                                share, so two processes show how the service scales out)
// Redis runs as in production: append-only file with appendfsync always, in a temporary directory.
#include <benchmark/benchmark.h>
#include <json/json.h>
#include <openssl/hmac.h>

#include "server/redis/Redis.h"
#include "server_support/RedisProcess.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#ifndef PLONKO_SERVER_BINARY
// Drives Redis and plonko-server with many client threads and reports throughput, latency
// percentiles and cost per request. One load runner serves both kinds of run: it gives each thread
// its own worker, discards the warm-up's latencies and merges the rest after the threads have
// joined. Server runs start their processes, register the players once through the first of them,
// and take CPU and Redis command figures before and after the load. The Redis process, temporary
// directory and players live in one shared environment, so later runs reuse them.
#define PLONKO_SERVER_BINARY ""  // built without plonko-server: the server runs are skipped
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Unset, empty, zero, negative and non-numeric settings all give the fallback. Parsing stops at
// the first non-digit, so "50x" counts as 50.
int envInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    int value = std::atoi(text);
    return value > 0 ? value : fallback;
}

// ---- latency figures --------------------------------------------------------------------------------------

struct Figures {
    // Requests are the successful ones in the measured window; failures there are counted apart
    // and have no latency.
    long long requests = 0, errors = 0;
    long long everything = 0;  // requests of the warm-up included
    double seconds = 0, p50Ms = 0, p99Ms = 0;
};

// Merges the per-thread samples before sorting, because percentiles of single threads cannot be
// combined afterwards. With no samples the percentiles stay 0.
Figures summarize(std::vector<std::vector<double>>& perThread, long long errors, double seconds) {
    std::vector<double> all;
    for (auto& v : perThread) all.insert(all.end(), v.begin(), v.end());
    Figures f;
    f.requests = static_cast<long long>(all.size());
    f.errors = errors;
    f.seconds = seconds;
    if (!all.empty()) {
        std::sort(all.begin(), all.end());
        f.p50Ms = all[all.size() / 2];
        // With 200 sorted samples this takes index 198, and with one sample index 0. The cap keeps
        // the index inside the list.
        f.p99Ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    }
    return f;
}

void report(benchmark::State& state, const char* what, const Figures& f) {
    // The rate is worked out here from the measured window. A framework rate counter would divide
    // by the whole iteration, warm-up included.
    state.counters["req_per_s"] = benchmark::Counter(f.seconds > 0 ? f.requests / f.seconds : 0);
    state.counters["p50_ms"] = f.p50Ms;
    state.counters["p99_ms"] = f.p99Ms;
    state.counters["errors"] = static_cast<double>(f.errors);
    std::fprintf(stderr, "  %s: %.0f requests/s, p50 %.3f ms, p99 %.3f ms, %lld errors (%lld requests in %.1f s)\n",
                 what, f.seconds > 0 ? f.requests / f.seconds : 0, f.p50Ms, f.p99Ms, f.errors, f.requests, f.seconds);
}

// Runs `work(thread, measuring)` on every thread for a warm-up second, then for the measured time; `work`
// returns a latency in ms, or a negative number for a failed request.
template <typename Work>
Figures runLoad(int threads, Work makeWorker) {
    const int seconds = envInt("PLONKO_LOAD_SECONDS", 5);
    std::atomic<int> phase{0};  // 0 warm-up, 1 measuring, 2 stop
    // Each thread writes only its own slot, so recording a sample takes no lock; the slots are
    // read after the join.
    std::vector<std::vector<double>> latencies(threads);
    std::vector<long long> errors(threads, 0);
    std::atomic<long long> all{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // The worker is made on its own thread, so each thread gets its own client or
            // connection and step counter.
            auto work = makeWorker(t);
            // Room for 200,000 samples up front, so growing the vector seldom disturbs the
            // measurement.
            latencies[t].reserve(200000);
            while (true) {
                int now = phase.load(std::memory_order_relaxed);
                if (now == 2) break;
                double ms = work();
                // Counts warm-up, measured and last requests alike, failures included. The CPU and
                // Redis figures span the same period and are divided by this total.
                all.fetch_add(1, std::memory_order_relaxed);
                // A request counts only if it both began and ended in the measuring phase. One
                // that straddles either boundary is dropped from the latencies and the errors.
                if (now != 1 || phase.load(std::memory_order_relaxed) != 1) continue;
                if (ms < 0)
                    ++errors[t];
                else
                    latencies[t].push_back(ms);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto start = Clock::now();
    phase = 1;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    phase = 2;
    // Uses the real elapsed time, since the sleep can last longer than asked.
    double measured = std::chrono::duration<double>(Clock::now() - start).count();
    // Threads finish the request they are in before they see the stop, so the join can take as
    // long as one request.
    for (auto& th : pool) th.join();
    long long totalErrors = 0;
    for (long long e : errors) totalErrors += e;
    Figures f = summarize(latencies, totalErrors, measured);
    f.everything = all.load();
    return f;
}

// CPU time (user + system) a process has used so far, in microseconds.
double cpuMicros(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second field is the program name in parentheses, which may itself hold spaces or
    // parentheses. Searching for the last closing one finds where the plain fields start. An
    // unreadable file gives empty text and a result of 0.
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    // Skips the parenthesis and the space after it, so the first word read is field 3.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {  // field 3 is the state; utime is 14, stime 15
        if (i == 14) utime = std::stod(field);
        if (i == 15) {
            stime = std::stod(field);
            break;
        }
    }
    // The kernel counts in clock ticks: at 100 ticks a second, 250 ticks are 2,500,000
    // microseconds.
    return (utime + stime) * 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Redis's per-command call counts and time (INFO commandstats), to see what one request costs there.
std::map<std::string, std::pair<long long, long long>> commandStats(int port) {
    std::map<std::string, std::pair<long long, long long>> out;  // command -> (calls, usec)
    std::string text = plonko::test::redisQuery(port, {"INFO", "commandstats"}).str;
    // The name pattern admits a vertical bar because Redis reports subcommands as
    // "command|subcommand".
    std::regex line("cmdstat_([a-z|_-]+):calls=([0-9]+),usec=([0-9]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        out[(*it)[1]] = {std::stoll((*it)[2]), std::stoll((*it)[3])};
    return out;
}

// Redis's counters are cumulative, so the cost of a run is the difference between two snapshots.
// The request count must cover the same span as the snapshots, warm-up included, or the averages
// come out too high.
void reportRedisCost(benchmark::State& state, const std::map<std::string, std::pair<long long, long long>>& before,
                     const std::map<std::string, std::pair<long long, long long>>& after, long long requests) {
    if (requests <= 0) return;
    long long calls = 0, usec = 0;
    std::string detail;
    for (const auto& [name, figures] : after) {
        auto it = before.find(name);
        // A command first used during the run is absent from the earlier snapshot and starts from
        // 0.
        long long c = figures.first - (it == before.end() ? 0 : it->second.first);
        long long u = figures.second - (it == before.end() ? 0 : it->second.second);
        // Leaves out commands the run did not use, and INFO itself, which the snapshots issue.
        if (c <= 0 || name == "info") continue;
        calls += c;
        usec += u;
        char part[96];
        // Calls are averaged over requests, but time over calls: 30,000 calls taking 60,000 us in
        // 10,000 requests print as 3.00 (2.0 us).
        std::snprintf(part, sizeof part, " %s %.2f (%.1f us)", name.c_str(), static_cast<double>(c) / requests,
                      static_cast<double>(u) / c);
        detail += part;
    }
    state.counters["redis_calls_per_req"] = static_cast<double>(calls) / requests;
    state.counters["redis_us_per_req"] = static_cast<double>(usec) / requests;
    std::fprintf(stderr, "    Redis per request: %.2f calls, %.1f us busy;%s\n", static_cast<double>(calls) / requests,
                 static_cast<double>(usec) / requests, detail.c_str());
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---- a minimal keep-alive HTTP/1.1 client -----------------------------------------------------------------
// Raw sockets keep the load generator's own cost small and plain to see: one request at a time per
// connection, Content-Length bodies (what plonko-server sends).

class HttpConnection {
public:
    // No socket is opened here; the first send does that, and a later send reopens one that was
    // closed.
    explicit HttpConnection(int port) : port_(port) {}
    ~HttpConnection() { closeSocket(); }

    // Returns the status (0: transport failure); the body in `body`.
    int post(const std::string& target, const std::string& body, std::string& answer) {
        return send("POST", target, body, answer);
    }
    int get(const std::string& target, std::string& answer) { return send("GET", target, {}, answer); }

    // Sends one request and waits for its whole answer. A failure on a connection that has already
    // answered something may only mean that the server closed it while idle, so the same request
    // is tried once more on a new socket. A failure on a new connection is final and gives 0.
    int send(const char* method, const std::string& target, const std::string& body, std::string& answer) {
        std::string request = std::string(method) + " " + target +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                              "Content-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (fd_ < 0 && !openSocket()) return 0;
            // Read before the exchange, which raises the counter when it succeeds.
            bool fresh = requests_ == 0;
            int status = exchange(request, answer);
            if (status > 0) return status;
            closeSocket();
            if (fresh) break;  // a kept-alive connection the server closed: one new try
        }
        return 0;
    }

private:
    bool openSocket() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) return false;
        int one = 1;
        // Turns off Nagle's algorithm, so small requests are not held back waiting for an
        // acknowledgement and the latency figures stay free of that delay.
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        timeval tv{10, 0};
        // A server that stays silent for ten seconds makes recv fail, which ends the request as a
        // transport failure instead of blocking the thread for good.
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            closeSocket();
            return false;
        }
        requests_ = 0;
        // Bytes left from an earlier connection would otherwise be read as the start of the next
        // answer.
        in_.clear();
        return true;
    }
    void closeSocket() {
        if (fd_ >= 0) ::close(fd_);
        // The -1 marks the connection as closed, so a second call does nothing and the next send
        // opens a new socket.
        fd_ = -1;
    }

    // Writes the request, then reads exactly one answer: headers up to the blank line, then as
    // many body bytes as they announce. Each failure returns 0 and leaves the closing to the
    // caller.
    int exchange(const std::string& request, std::string& answer) {
        size_t sent = 0;
        while (sent < request.size()) {
            // send may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a write to
            // a closed connection into an error return, where SIGPIPE would end the program.
            ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return 0;
            sent += static_cast<size_t>(n);
        }
        size_t headerEnd;
        while ((headerEnd = in_.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) return 0;
        std::string head = in_.substr(0, headerEnd);
        int status = 0;
        // The minor version is read but not stored, so one stored value means the status was
        // found.
        if (std::sscanf(head.c_str(), "HTTP/1.%*d %d", &status) != 1) return 0;
        // Header names are case-insensitive, so they are searched in a lowercase copy. It has the
        // same length, so positions found in it also fit the original.
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        size_t lengthAt = lower.find("\r\ncontent-length:");
        // Without a length the end of the body is unknown, so such an answer counts as a failure.
        if (lengthAt == std::string::npos) return 0;
        // 17 is the length of the searched text: two line-end characters and the 15 of
        // "content-length:". strtoul skips the space that follows.
        size_t length = std::strtoul(head.c_str() + lengthAt + 17, nullptr, 10);
        // The 4 covers the blank line after the headers: with headerEnd at 120 and a 30-byte body,
        // reading goes on until 154 bytes are there.
        while (in_.size() < headerEnd + 4 + length)
            if (!fill()) return 0;
        answer = in_.substr(headerEnd + 4, length);
        // Removes just this answer, so bytes received beyond it stay for the next exchange.
        in_.erase(0, headerEnd + 4 + length);
        ++requests_;
        // The server will not take another request on this socket, so the next send starts with a
        // new one and needs no failed attempt first.
        if (lower.find("\r\nconnection: close") != std::string::npos) closeSocket();
        return status;
    }
    bool fill() {
        char buffer[16384];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        // 0 means the peer closed the connection, and a negative value an error or the receive
        // timeout; callers treat them alike.
        if (n <= 0) return false;
        in_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    int port_;
    int fd_ = -1;
    // Answers received on the current socket; it starts again at 0 with each new connection.
    long long requests_ = 0;
    // Bytes received but not yet consumed as part of an answer.
    std::string in_;
};

// Returns the HMAC-SHA256 as lowercase hex, high half of each byte first: 0xa7 becomes "a7", and
// the 32-byte digest becomes 64 characters.
std::string hmacHex(const std::string& key, const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), digest, &length);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0xf]);
    }
    return out;
}

struct Player {
    std::string id, secret;
};

// A signed call: POST path?p=&t=&n=&sig= with the HMAC of METHOD, PATH, p, t, n and the body.
std::string signedTarget(const Player& player, const std::string& path, const std::string& nonce,
                         const std::string& body) {
    // Wall-clock seconds since the Unix epoch. The text is made once because the signature and the
    // query must carry the same value.
    std::string t = std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    // The path is signed without its query, and the body must be the exact bytes sent afterwards.
    // No part is URL-escaped, so id and nonce have to consist of characters that are plain in a
    // query.
    std::string sig =
        hmacHex(player.secret, "POST\n" + path + "\n" + player.id + "\n" + t + "\n" + nonce + "\n" + body);
    return path + "?p=" + player.id + "&t=" + t + "&n=" + nonce + "&sig=" + sig;
}

// A 200 alone is not enough, since the body must also report OK. This is a plain text search, so
// it depends on the JSON being written without spaces around the colon.
bool answeredOk(int status, const std::string& answer) {
    return status == 200 && answer.find("\"s\":\"OK\"") != std::string::npos;
}

// ---- the processes --------------------------------------------------------------------------------------

class ServerProcess {
public:
    ServerProcess(int redisPort, const std::filesystem::path& dir, int index, int threads) {
        std::filesystem::path portFile = dir / ("port-" + std::to_string(index));
        // Runs share the directory and reuse the index, so a file left by an earlier process would
        // be taken for this one's port.
        std::filesystem::remove(portFile);
        // Listening on port 0 lets the system choose a free port, which is then learned from the
        // port file. That way several servers can run side by side without fixed numbers.
        std::vector<std::string> argv = {PLONKO_SERVER_BINARY,
                                         "--listen",
                                         "127.0.0.1:0",
                                         "--redis",
                                         "127.0.0.1:" + std::to_string(redisPort),
                                         "--keys",
                                         (dir / "server.keys").string(),
                                         "--port-file",
                                         portFile.string(),
                                         "--threads",
                                         std::to_string(threads),
                                         "--max-connections",
                                         "4096"};
        std::vector<char*> args;
        // These pointers refer to the strings in argv, which must stay unchanged until the spawn
        // call; the list ends with the null pointer that the call requires.
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string log = (dir / ("server-" + std::to_string(index) + ".log")).string();
        // Opening for standard output empties the log of an earlier run with the same index;
        // standard error then opens the same file without emptying it again.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start plonko-server");
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            std::ifstream in(portFile);
            // The read fails while the file is missing or still empty, so the loop keeps waiting.
            // A positive number means that the server has published its port.
            if (in >> port_ && port_ > 0) return;
            int status = 0;
            // WNOHANG checks for an early exit without blocking, so a server that dies at once is
            // reported now and not after the 20 seconds.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("plonko-server exited; see " + log);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        throw std::runtime_error("plonko-server did not start; see " + log);
    }
    ~ServerProcess() {
        // A negative pid must not reach kill, where -1 addresses every process the user may
        // signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        auto deadline = Clock::now() + std::chrono::seconds(10);
        // Waits up to ten seconds for an orderly exit before forcing one. waitpid also collects
        // the exit status, so no zombie process remains.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// One Redis and the registered players, shared by every run of the program.
struct Environment {
    plonko::test::RedisProcess redis;
    std::filesystem::path dir = plonko::test::makeTempDir("plonko-load");
    std::vector<Player> players;
    std::string error;

    ~Environment() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Creates the players over one connection, one after the other, and keeps their ids and
    // secrets for signing. Later runs return at once, because the players are stored in the Redis
    // that all runs share.
    bool registerPlayers(int port) {
        if (!players.empty()) return true;
        const int count = envInt("PLONKO_LOAD_PLAYERS", 1000);
        HttpConnection http(port);
        Json::CharReaderBuilder builder;
        for (int i = 0; i < count; ++i) {
            char device[40];
            // Numbering keeps the device names distinct: player 42 registers as
            // load-device-00000042.
            std::snprintf(device, sizeof device, "load-device-%08d", i);
            std::string answer;
            int status =
                http.post("/v1/register", std::string("{\"device\":\"") + device + "\",\"utc_offset\":0}", answer);
            Json::Value root;
            std::string parseError;
            std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
            // The status is checked first, so a failed answer is not parsed and its first 200
            // characters go into the error text.
            if (!answeredOk(status, answer) ||
                !reader->parse(answer.data(), answer.data() + answer.size(), &root, &parseError)) {
                error = "register failed (" + std::to_string(status) + "): " + answer.substr(0, 200);
                return false;
            }
            // The id is kept as text, since it is only placed in the signed string and the query.
            players.push_back({std::to_string(root["d"]["player_id"].asInt64()), root["d"]["secret"].asString()});
        }
        return true;
    }
};

// Built on first use, so Redis does not start for a run whose filter selects no benchmark.
Environment& environment() {
    static Environment env;
    return env;
}

// ---- the runs -------------------------------------------------------------------------------------------

void BM_RedisCeiling_ZaddZrank(benchmark::State& state) {
    Environment& env = environment();
    const int connections = envInt("PLONKO_LOAD_CONNECTIONS", 50);
    for (auto _ : state) {
        Figures f = runLoad(connections, [&](int t) {
            // One client per thread, so the threads do not queue for a shared connection. The
            // shared pointers keep client and counter alive in the returned worker.
            auto client = std::make_shared<plonko::redis::Client>(
                plonko::redis::Options{{{"127.0.0.1", env.redis.port()}}, 1000, 2000, {}, 5});
            auto counter = std::make_shared<long long>(0);
            return [client, counter, t]() -> double {
                long long n = (*counter)++;
                // The thread number shifts the starting point, so threads work on different
                // members at a given step: thread 1 begins at m919 and thread 2 at m838. The set
                // never grows beyond 1,000 members.
                std::string member = "m" + std::to_string((t * 7919 + n) % 1000);
                std::string error;
                auto start = Clock::now();
                // Writes and reads alternate, the same even mix as in the game's load.
                auto reply = (n % 2 == 0)
                                 ? client->command({"ZADD", "ceiling:{board}", std::to_string(n), member}, error)
                                 : client->command({"ZRANK", "ceiling:{board}", member}, error);
                double ms = msSince(start);
                // Only a missing reply or an error reply counts as a failure.
                return reply && !reply->isError() ? ms : -1;
            };
        });
        report(state, "Redis ZADD/ZRANK, our client", f);
    }
}

// redis-benchmark's own figures for the same Redis (50 clients, no pipelining).
void BM_RedisCeiling_RedisBenchmarkTool(benchmark::State& state) {
    Environment& env = environment();
    const int connections = envInt("PLONKO_LOAD_CONNECTIONS", 50);
    for (auto _ : state) {
        auto rate = [&](std::vector<std::string> extra) {
            std::vector<std::string> argv = {"redis-benchmark",
                                             "-q",
                                             "-p",
                                             std::to_string(env.redis.port()),
                                             "-c",
                                             std::to_string(connections),
                                             "-n",
                                             "200000",
                                             "-r",
                                             "1000"};
            // The extra arguments go last because redis-benchmark takes everything after its
            // options as the command to send.
            argv.insert(argv.end(), extra.begin(), extra.end());
            std::string output;
            plonko::test::runProgram(argv, &output);
            std::smatch match;
            std::string last;
            std::regex perSecond("([0-9.]+) requests per second");
            for (auto it = std::sregex_iterator(output.begin(), output.end(), perSecond); it != std::sregex_iterator();
                 ++it)
                last = (*it)[1];
            // The last figure found is used; output without one, as when the tool could not run,
            // gives 0.
            return last.empty() ? 0.0 : std::stod(last);
        };
        double zadd = rate({"-t", "zadd"});
        // redis-benchmark replaces __rand_int__ with a random number below the 1,000 given by -r.
        double zrank = rate({"ZRANK", "tool:{board}", "element:__rand_int__"});
        state.counters["zadd_per_s"] = zadd;
        state.counters["zrank_per_s"] = zrank;
        std::fprintf(stderr, "  redis-benchmark: ZADD %.0f/s, ZRANK %.0f/s\n", zadd, zrank);
    }
}

// The game's load (healthz = false), or GET /healthz (one Redis PING a request: what the HTTP layer and one
// round trip cost, for comparison).
void serverRun(benchmark::State& state, bool healthz) {
    Environment& env = environment();
    const int processes = static_cast<int>(state.range(0));
    const int connections = envInt("PLONKO_LOAD_CONNECTIONS", 50);
    const int threads = envInt("PLONKO_LOAD_SERVER_THREADS", 4);
    // Owned by this function, so the servers stop on every return, including the early ones below.
    std::vector<std::unique_ptr<ServerProcess>> servers;
    if (std::string(PLONKO_SERVER_BINARY).empty()) {
        state.SkipWithError("built without plonko-server");
        return;
    }
    try {
        for (int i = 0; i < processes; ++i)
            servers.push_back(std::make_unique<ServerProcess>(env.redis.port(), env.dir, i, threads));
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    // Registering through the first server is enough, because the others read the same Redis. It
    // happens before the loop, so it is not part of the load.
    if (!env.registerPlayers(servers.front()->port())) {
        state.SkipWithError(env.error.c_str());
        return;
    }
    // Nonces must stay new across runs too: every run shares the players, and the server remembers nonces.
    static std::atomic<long long> nonceCounter{0};
    std::mutex sampleMutex;
    std::string errorSample;  // the first failed request, to say what went wrong
    for (auto _ : state) {
        auto before = commandStats(env.redis.port());
        double serverCpu = 0, redisCpu = cpuMicros(env.redis.pid());
        // Starts from minus the CPU time used so far, to which the later readings are added. Two
        // servers at 3,000 and 2,000 us before and 5,000 and 6,000 us after give -5,000 + 11,000 =
        // 6,000 us.
        for (auto& server : servers) serverCpu -= cpuMicros(server->pid());
        Figures f = runLoad(connections, [&](int t) {
            // Connections are dealt out in turn: with 50 connections and two processes, each
            // process gets 25.
            auto http = std::make_shared<HttpConnection>(servers[t % processes]->port());
            auto step = std::make_shared<long long>(0);
            return [&, http, step, t]() -> double {
                long long n = (*step)++;
                // Dividing the step by 2 gives a score and the rank query after it to the same
                // player. With 50 connections and 1,000 players, thread 3 uses player 3 for steps
                // 0 and 1, player 53 for steps 2 and 3, and is back at player 3 at step 40.
                const Player& player = env.players[(t + n / 2 * connections) % env.players.size()];
                char nonce[32];  // 16 to 64 of [A-Za-z0-9_-], new for every request
                // Gives, for example, load03n000000000042, which is 19 characters. The atomic
                // counter alone makes it unique across threads.
                std::snprintf(nonce, sizeof nonce, "load%02dn%012lld", t % 100, nonceCounter++);
                std::string path, body;
                if (n % 2 == 0) {
                    // Only even steps come here, so the level goes 1, 3, 2 and repeats. The nonce
                    // doubles as the score id, so every submission is a new score.
                    path = "/v1/score";
                    body = "{\"level\":" + std::to_string(1 + n % 3) + ",\"score\":" + std::to_string((n * 37) % 5000) +
                           ",\"score_id\":\"" + std::string(nonce) + "\"}";
                } else {
                    path = "/v1/ranks";
                    body = "{}";
                }
                std::string answer;
                auto start = Clock::now();
                // The health check sends neither body nor signature. The path is assigned inside
                // the call so that a failure message names the address that was really asked.
                int status = healthz ? http->get(path = "/healthz", answer)
                                     : http->post(signedTarget(player, path, nonce, body), body, answer);
                double ms = msSince(start);
                if (answeredOk(status, answer)) return ms;
                // Reached by failed requests only, so successful ones never wait for this lock.
                std::lock_guard<std::mutex> lock(sampleMutex);
                if (errorSample.empty())
                    errorSample = path + " -> " + std::to_string(status) + " " + answer.substr(0, 160);
                return -1;
            };
        });
        report(state,
               healthz          ? "GET /healthz, one plonko-server"
               : processes == 1 ? "one plonko-server"
                                : "two plonko-servers",
               f);
        // Read after the load threads have joined but while the servers still run, because a
        // process's entry under /proc disappears once it has been collected.
        for (auto& server : servers) serverCpu += cpuMicros(server->pid());
        redisCpu = cpuMicros(env.redis.pid()) - redisCpu;
        // The CPU readings include the warm-up, so they are divided by all requests and not just
        // by the measured ones.
        if (f.everything > 0) {
            state.counters["server_cpu_us_per_req"] = serverCpu / f.everything;
            state.counters["redis_cpu_us_per_req"] = redisCpu / f.everything;
            std::fprintf(stderr, "    CPU per request: plonko-server %.0f us, redis-server %.0f us\n",
                         serverCpu / f.everything, redisCpu / f.everything);
        }
        reportRedisCost(state, before, commandStats(env.redis.port()), f.everything);
        if (!errorSample.empty()) std::fprintf(stderr, "    first failure: %s\n", errorSample.c_str());
    }
}

void BM_ServerLoad(benchmark::State& state) { serverRun(state, false); }
void BM_ServerHealthz(benchmark::State& state) { serverRun(state, true); }

}  // namespace

// One iteration is a complete load run with its own timing inside, so repeating it would only
// multiply the duration. Wall time is used because the work happens in other threads and
// processes.
BENCHMARK(BM_RedisCeiling_ZaddZrank)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedisCeiling_RedisBenchmarkTool)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
// The argument is the number of server processes, so the load runs first against one and then
// against two.
BENCHMARK(BM_ServerLoad)
    ->ArgName("processes")
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerHealthz)->ArgName("processes")->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
