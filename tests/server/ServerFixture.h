// One redis-server, one plonko-server and a signed client per test, plus the operator
// tool pointed at the same Redis, key file and clock.
#pragma once

#include "server_support/RedisProcess.h"
#include "server_support/ServerProcess.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

namespace plonko::test {

// A raw loopback connection, for requests curl would not send.
class RawConnection {
public:
    explicit RawConnection(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawConnection() { ::close(fd_); }
    bool connected() const { return connected_; }
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Everything until the peer closes (or the time-out).
    std::string readAll() {
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
        closedByPeer_ = n == 0;
        return out;
    }
    // Whether the last readAll() ended because the server closed (not at the time-out).
    bool closedByPeer() const { return closedByPeer_; }
    // Reads until `needle` has arrived.
    std::string readUntil(const std::string& needle) {
        std::string out;
        char buf[4096];
        ssize_t n;
        while (out.find(needle) == std::string::npos && (n = ::recv(fd_, buf, sizeof buf, 0)) > 0)
            out.append(buf, static_cast<size_t>(n));
        return out;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closedByPeer_ = false;
};

class ServerTest : public ::testing::Test {
protected:
    explicit ServerTest(std::vector<std::string> serverArgs = {})
        : server_(ServerProcess::Options{redisAddress(), std::move(serverArgs), {}}),
          client_(server_.url(), &server_) {}

    // Every test ends with a clean stop: SIGTERM → exit 0, and no sanitizer report in the log.
    void TearDown() override {
        if (server_.pid() <= 0) return;
        EXPECT_EQ(server_.stop(), 0) << server_.log();
        const std::string log = server_.log();
        EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
        EXPECT_EQ(log.find("runtime error:"), std::string::npos) << log;
    }

    std::string redisAddress() const { return "127.0.0.1:" + std::to_string(redis_.port()); }

    // Runs plonko-admin against the test's Redis; returns its exit status, output in `out`.
    int admin(std::vector<std::string> args, std::string* out = nullptr) {
        std::vector<std::string> argv = {PLONKO_ADMIN_BINARY,
                                         "--redis",
                                         redisAddress(),
                                         "--keys",
                                         server_.keyFile().string(),
                                         "--clock-file",
                                         (server_.dir() / "clock").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, out);
    }

    // Registers `count` players from `threads` clients at once.
    std::vector<PlayerCredentials> registerMany(int count, int threads = 8, const std::string& prefix = "device") {
        std::vector<PlayerCredentials> players(static_cast<size_t>(count));
        std::atomic<int> next{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&] {
                ServerClient c(server_.url(), &server_);
                for (int i; (i = next.fetch_add(1)) < count;) {
                    char device[64];
                    std::snprintf(device, sizeof device, "%s-%012d", prefix.c_str(), i);
                    players[static_cast<size_t>(i)] = c.registerPlayer(device);
                }
            });
        }
        for (auto& t : pool) t.join();
        return players;
    }

    static std::string scoreBody(int level, long long score, const std::string& scoreId) {
        return "{\"level\":" + std::to_string(level) + ",\"score\":" + std::to_string(score) + ",\"score_id\":\"" +
               scoreId + "\"}";
    }

    // Moves the server's clock to `target` (Unix seconds).
    void setServerTime(long long target) {
        long long system =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        server_.setClockOffset(target - system);
    }

    // A Monday 00:00 UTC some weeks ahead of the system clock.
    static long long nextMondayUtc(int weeksAhead = 2) {
        long long now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        long long day = now / 86400;
        long long monday = day - ((day + 3) % 7);  // 1970-01-01 was a Thursday
        return (monday + 7 * weeksAhead) * 86400;
    }

    RedisProcess redis_;
    ServerProcess server_;
    ServerClient client_;
};

}  // namespace plonko::test
