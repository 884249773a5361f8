// Test fixtures: a real redis-server (one node, or a three-master cluster) on free loopback ports, each in a
// fresh temporary directory, stopped and removed in the destructor (also when the test fails).
//
// Header-only and independent of the client under test: it speaks RESP over a plain socket itself, so a
// fault in plonko_redis cannot hide behind the fixture.
//
//   plonko::test::RedisProcess redis;             // starts, waits until PING answers
//   redis.port(); redis.dir();
//   redis.kill(SIGKILL); redis.restart();          // same dir and port, waits for PING again
//   plonko::test::RedisCluster cluster;            // three masters, cluster_state:ok on every node
//   plonko::test::RedisCluster secured("pw");      // the same, every node asking for a password
//   cluster.node(i).port(); cluster.migrateSlot(slot, from, to);
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace plonko::test {

// ---- a tiny RESP client for the fixture's own checks ------------------------------------------------------

struct RespReply {
    char type = 0;  // '+', '-', ':', '$', '*', or 0 (no answer: connection failed)
    bool nil = false;
    long long integer = 0;
    std::string str;
    std::vector<RespReply> elements;

    bool ok() const { return type == '+' && str == "OK"; }
    bool failed() const { return type == 0; }
};

class RespConnection {
public:
    RespConnection(int port, const std::string& password = {}, int timeoutMs = 2000) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd_ < 0) return;
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close();
            return;
        }
        if (!password.empty() && !query({"AUTH", password}).ok()) close();
    }
    ~RespConnection() { close(); }
    RespConnection(const RespConnection&) = delete;
    RespConnection& operator=(const RespConnection&) = delete;

    bool connected() const { return fd_ >= 0; }

    RespReply query(const std::vector<std::string>& argv) {
        if (fd_ < 0) return {};
        std::string out = "*" + std::to_string(argv.size()) + "\r\n";
        for (const std::string& arg : argv) out += "$" + std::to_string(arg.size()) + "\r\n" + arg + "\r\n";
        size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::send(fd_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                close();
                return {};
            }
            done += static_cast<size_t>(n);
        }
        RespReply reply;
        if (!parse(reply)) {
            close();
            return {};
        }
        return reply;
    }

private:
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool fill() {
        char buffer[4096];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        in_.append(buffer, static_cast<size_t>(n));
        return true;
    }
    bool line(std::string& out) {
        size_t end;
        while ((end = in_.find("\r\n", pos_)) == std::string::npos)
            if (!fill()) return false;
        out = in_.substr(pos_, end - pos_);
        pos_ = end + 2;
        return true;
    }
    bool parse(RespReply& reply) {
        std::string head;
        if (!line(head) || head.empty()) return false;
        reply.type = head[0];
        std::string rest = head.substr(1);
        switch (reply.type) {
            case '+':
            case '-': reply.str = rest; break;
            case ':': reply.integer = std::atoll(rest.c_str()); break;
            case '$': {
                long long length = std::atoll(rest.c_str());
                if (length < 0) {
                    reply.nil = true;
                    break;
                }
                while (in_.size() - pos_ < static_cast<size_t>(length) + 2)
                    if (!fill()) return false;
                reply.str = in_.substr(pos_, static_cast<size_t>(length));
                pos_ += static_cast<size_t>(length) + 2;
                break;
            }
            case '*': {
                long long count = std::atoll(rest.c_str());
                if (count < 0) {
                    reply.nil = true;
                    break;
                }
                for (long long i = 0; i < count; ++i) {
                    reply.elements.emplace_back();
                    if (!parse(reply.elements.back())) return false;
                }
                break;
            }
            default: return false;
        }
        if (pos_ > 65536) {
            in_.erase(0, pos_);
            pos_ = 0;
        }
        return true;
    }

    int fd_ = -1;
    std::string in_;
    size_t pos_ = 0;
};

inline RespReply redisQuery(int port, const std::vector<std::string>& argv, const std::string& password = {}) {
    RespConnection conn(port, password);
    return conn.query(argv);
}

// ---- ports and directories ---------------------------------------------------------------------------------

inline bool loopbackPortFree(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return free;
}

// A port nobody listens on right now, from a range below the kernel's ephemeral ports (so an outgoing
// connection does not take it in the meantime), and whose +10000 (a cluster node's bus port) is free too.
inline int freeLoopbackPort() {
    static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<int> pick(12000, 22000);
    for (int tries = 0; tries < 1000; ++tries) {
        int port = pick(random);
        if (loopbackPortFree(port) && loopbackPortFree(port + 10000)) return port;
    }
    throw std::runtime_error("no free loopback port");
}

inline std::filesystem::path makeTempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    return std::filesystem::path(buffer.data());
}

// Runs a program to its end (arguments as given, no shell); returns its exit status, output in `output`.
// `extraEnv` ("NAME=value") is added to the environment it gets (a secret goes there, not on a command line).
inline int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
                      const std::vector<std::string>& extraEnv = {}) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    for (const std::string& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string text;
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    if (output) *output = text;
    if (rc != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- one redis-server ------------------------------------------------------------------------------------

class RedisProcess {
public:
    struct Options {
        std::string password;                  // requirepass when not empty (written to the config file)
        bool cluster = false;                  // cluster-enabled yes, its own nodes.conf
        std::vector<std::string> extraConfig;  // more "directive value" lines
    };

    RedisProcess() : RedisProcess(Options{}) {}
    explicit RedisProcess(Options options) : options_(std::move(options)) {
        dir_ = makeTempDir("plonko-redis");
        // A port can be taken between our check and redis-server's bind (tests run in parallel): pick again.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = freeLoopbackPort();
            writeConfig();
            if (launch()) return;
        }
        std::string log = readLog();
        cleanUp();
        throw std::runtime_error("redis-server did not start: " + log);
    }
    ~RedisProcess() { cleanUp(); }
    RedisProcess(const RedisProcess&) = delete;
    RedisProcess& operator=(const RedisProcess&) = delete;

    int port() const { return port_; }
    const std::filesystem::path& dir() const { return dir_; }
    pid_t pid() const { return pid_; }
    const std::string& password() const { return options_.password; }
    bool running() const { return pid_ > 0; }

    // SIGKILL (a crash), SIGSTOP (a hung server; SIGCONT resumes) or SIGTERM (a clean stop).
    void kill(int signal = SIGKILL) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        if (signal == SIGKILL || signal == SIGTERM) {
            if (signal == SIGTERM) ::kill(pid_, SIGCONT);
            reap();
        }
    }
    void resume() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
    }

    // Starts again on the same port with the same directory (its AOF is replayed). Throws when it cannot.
    void restart() {
        if (pid_ > 0) kill(SIGKILL);
        for (int attempt = 0; attempt < 50; ++attempt) {  // the old socket may linger for a moment
            if (launch()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("redis-server did not restart: " + readLog());
    }

    RespReply query(const std::vector<std::string>& argv) const { return redisQuery(port_, argv, options_.password); }

    std::string readLog() const {
        std::ifstream in(dir_ / "redis.log");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
    }

private:
    void writeConfig() {
        std::ofstream conf(dir_ / "redis.conf", std::ios::trunc);
        conf << "port " << port_ << "\n"
             << "bind 127.0.0.1\n"
             << "protected-mode yes\n"
             << "dir " << dir_.string() << "\n"
             << "logfile " << (dir_ / "redis.log").string() << "\n"
             << "appendonly yes\n"
             << "appendfsync always\n"
             << "save \"\"\n"
             << "daemonize no\n";
        if (!options_.password.empty()) conf << "requirepass \"" << options_.password << "\"\n";
        if (options_.cluster)
            conf << "cluster-enabled yes\n"
                 << "cluster-config-file nodes.conf\n"
                 << "cluster-node-timeout 2000\n";
        for (const std::string& line : options_.extraConfig) conf << line << "\n";
        std::filesystem::permissions(dir_ / "redis.conf",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }

    // Starts redis-server and waits until PING answers; false when it exited (port taken) or never answered.
    bool launch() {
        std::string conf = (dir_ / "redis.conf").string();
        const char* program = "redis-server";
        char* args[] = {const_cast<char*>(program), conf.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        int rc = posix_spawnp(&pid, program, &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start redis-server (is it installed?)");
        pid_ = pid;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            RespReply pong = query({"PING"});
            if (pong.type == '+' && pong.str == "PONG") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(SIGKILL);
        return false;
    }

    void reap() {
        if (pid_ <= 0) return;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }

    void cleanUp() {
        if (pid_ > 0) {
            // A quick clean stop; a stopped (SIGSTOP) server is woken first so it can take the signal.
            ::kill(pid_, SIGCONT);
            ::kill(pid_, SIGTERM);
            reap();
        }
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }

    Options options_;
    std::filesystem::path dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// ---- a three-master Redis Cluster --------------------------------------------------------------------------

class RedisCluster {
public:
    static constexpr int kMasters = 3;

    // `password`: every node requires it (requirepass, and masterauth for its peers).
    explicit RedisCluster(std::string password = {}) : password_(std::move(password)) {
        RedisProcess::Options options;
        options.cluster = true;
        options.password = password_;
        if (!password_.empty()) options.extraConfig.push_back("masterauth \"" + password_ + "\"");
        for (int i = 0; i < kMasters; ++i) nodes_.push_back(std::make_unique<RedisProcess>(options));
        std::vector<std::string> argv = {"redis-cli", "--cluster", "create"};
        for (const auto& node : nodes_) argv.push_back("127.0.0.1:" + std::to_string(node->port()));
        argv.insert(argv.end(), {"--cluster-replicas", "0", "--cluster-yes"});
        std::string output;
        std::vector<std::string> env;
        if (!password_.empty()) env.push_back("REDISCLI_AUTH=" + password_);
        if (runProgram(argv, &output, env) != 0)
            throw std::runtime_error("redis-cli --cluster create failed: " + output);
        waitUntilOk();
        for (const auto& node : nodes_) {
            RespReply id = node->query({"CLUSTER", "MYID"});
            if (id.type != '$') throw std::runtime_error("CLUSTER MYID failed");
            ids_.push_back(id.str);
        }
    }

    RedisProcess& node(int i) { return *nodes_.at(static_cast<size_t>(i)); }
    const std::string& nodeId(int i) const { return ids_.at(static_cast<size_t>(i)); }
    int size() const { return kMasters; }

    // "127.0.0.1:p1,127.0.0.1:p2,127.0.0.1:p3", the form plonko-server's --redis takes.
    std::string seeds() const {
        std::string text;
        for (const auto& node : nodes_) {
            if (!text.empty()) text += ",";
            text += "127.0.0.1:" + std::to_string(node->port());
        }
        return text;
    }

    int slotOf(const std::string& key) {
        return static_cast<int>(nodes_.front()->query({"CLUSTER", "KEYSLOT", key}).integer);
    }

    // The index of the node that serves the slot, as that node itself sees it (-1: none).
    int ownerOf(int slot) {
        for (int i = 0; i < kMasters; ++i) {
            RespReply slots = node(i).query({"CLUSTER", "SLOTS"});
            for (const RespReply& range : slots.elements) {
                if (range.elements.size() < 3 || slot < range.elements[0].integer || slot > range.elements[1].integer)
                    continue;
                if (range.elements[2].elements.size() >= 2 && range.elements[2].elements[1].integer == node(i).port())
                    return i;
            }
        }
        return -1;
    }

    // Moving a slot in the steps redis-cli's resharding takes, so tests can stop half-way (ASK) or finish (MOVED).
    void beginMigration(int slot, int from, int to) {
        std::string s = std::to_string(slot);
        expectOk(node(to).query({"CLUSTER", "SETSLOT", s, "IMPORTING", nodeId(from)}), "SETSLOT IMPORTING");
        expectOk(node(from).query({"CLUSTER", "SETSLOT", s, "MIGRATING", nodeId(to)}), "SETSLOT MIGRATING");
    }
    // Moves every key of the slot still on `from` (MIGRATE ... KEYS, so the slot's keys move atomically).
    void moveKeys(int slot, int from, int to) {
        while (true) {
            RespReply keys = node(from).query({"CLUSTER", "GETKEYSINSLOT", std::to_string(slot), "100"});
            if (keys.elements.empty()) return;
            std::vector<std::string> argv = {"MIGRATE", "127.0.0.1", std::to_string(node(to).port()), "", "0", "5000"};
            if (!password_.empty()) argv.insert(argv.end(), {"AUTH", password_});
            argv.push_back("KEYS");
            for (const RespReply& key : keys.elements) argv.push_back(key.str);
            RespReply reply = node(from).query(argv);
            if (reply.type != '+') throw std::runtime_error("MIGRATE failed: " + reply.str);
        }
    }
    void finishMigration(int slot, int to) {
        std::string s = std::to_string(slot);
        // The new owner first, then the others, as redis-cli does it; every node learns it at once.
        expectOk(node(to).query({"CLUSTER", "SETSLOT", s, "NODE", nodeId(to)}), "SETSLOT NODE");
        for (int i = 0; i < kMasters; ++i)
            if (i != to) expectOk(node(i).query({"CLUSTER", "SETSLOT", s, "NODE", nodeId(to)}), "SETSLOT NODE");
    }
    void migrateSlot(int slot, int from, int to) {
        beginMigration(slot, from, to);
        moveKeys(slot, from, to);
        finishMigration(slot, to);
    }

    void waitUntilOk() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            bool all = true;
            for (const auto& node : nodes_) {
                RespReply info = node->query({"CLUSTER", "INFO"});
                if (info.str.find("cluster_state:ok") == std::string::npos ||
                    info.str.find("cluster_known_nodes:" + std::to_string(kMasters)) == std::string::npos) {
                    all = false;
                    break;
                }
            }
            if (all) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        throw std::runtime_error("the cluster did not reach cluster_state:ok");
    }

private:
    static void expectOk(const RespReply& reply, const char* what) {
        if (!reply.ok()) throw std::runtime_error(std::string(what) + " failed: " + reply.str);
    }

    std::string password_;
    std::vector<std::unique_ptr<RedisProcess>> nodes_;
    std::vector<std::string> ids_;
};

}  // namespace plonko::test
