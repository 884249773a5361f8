// A deliberately broken HTTP peer on 127.0.0.1 for the task manager's hardening tests.
//
// Unlike LoopbackHttpServer it speaks raw bytes: after reading a request it hands the
// connection to the test's behaviour, which may send endless bodies at full speed, stall
// after the headers, drip one byte at a time, or lie about lengths. It notices when the
// client hangs up, so a test can tell that a transfer really stopped.
//
// Every wait is bounded (a behaviour ends at the latest after kMaxBehaviourMs), and
// stop() or the destructor ends all threads promptly.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hostile {

class HostilePeer;

// One accepted connection as the behaviour sees it.
class Connection {
public:
    Connection(HostilePeer& peer, int fd, std::string request) : _peer(peer), _fd(fd), _request(std::move(request)) {}

    // The request head (and body) as received.
    const std::string& request() const { return _request; }
    // Sends all bytes; false once the client has gone (or the peer stops).
    bool send(const std::string& bytes);
    // Sends `chunk` again and again at full speed, `times` times at most; false when
    // the client went away first.
    bool sendRepeated(const std::string& chunk, size_t times);
    // Waits, sending nothing; false when the client hung up meanwhile (or stop).
    bool pause(int ms);
    // Stalls until the client hangs up (or stop, or the bound): a peer that went quiet.
    void holdUntilClosed() { pause(kMaxBehaviourMs); }
    bool clientGone() const { return _clientGone; }

    static constexpr int kMaxBehaviourMs = 20000;

private:
    bool waitWritable(int ms);
    bool checkClosed();

    HostilePeer& _peer;
    int _fd;
    std::string _request;
    bool _clientGone = false;
};

using Behaviour = std::function<void(Connection&)>;

class HostilePeer {
public:
    explicit HostilePeer(Behaviour behaviour);
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    int port() const { return _port; }
    std::string url(const std::string& path) const;

    int connections() const { return _connections.load(); }
    // Connections whose client hung up while the behaviour was still talking.
    int hungUpByClient() const { return _hungUp.load(); }
    size_t bytesSent() const { return _bytesSent.load(); }
    // Waits (bounded) until at least `bytes` were sent in all.
    bool waitForBytesSent(size_t bytes, int timeoutMs) const;
    // Waits (bounded) until `count` clients have hung up.
    bool waitForHangUps(int count, int timeoutMs) const;

    bool stopping() const { return _stopping.load(); }
    void stop();

private:
    friend class Connection;
    void acceptLoop();
    void serve(int fd);

    Behaviour _behaviour;
    int _listenFd = -1;
    int _port = 0;
    std::atomic<bool> _stopping{false};
    std::atomic<int> _connections{0};
    std::atomic<int> _hungUp{0};
    std::atomic<size_t> _bytesSent{0};
    std::thread _acceptThread;
    std::mutex _mutex;
    std::vector<std::thread> _threads;
};

// Answer bodies that decode to far more than they weigh.
namespace bombs {
// The start of a gzip stream whose body inflates to `mebibytes` MiB of zeros (no
// trailer: a client that is not cut off earlier sees a truncated stream).
std::string gzipZeros(size_t mebibytes);
// The same as a zlib ("deflate" content encoding) stream.
std::string zlibZeros(size_t mebibytes);
// A complete gzip stream of `plain` (for a second layer of encoding).
std::string gzip(const std::string& plain);
// A complete zlib stream of `plain`.
std::string zlib(const std::string& plain);
}  // namespace bombs

// Live heap bytes of the whole process, sampled from a thread every millisecond while a
// meter runs; peakGrowth() is the highest value seen above the value at start. Under
// AddressSanitizer it reads the sanitizer's allocator, otherwise glibc's counters.
class HeapMeter {
public:
    HeapMeter();
    ~HeapMeter();
    size_t peakGrowth() const;
    static size_t liveBytes();

private:
    size_t _baseline;
    std::atomic<size_t> _peak;
    std::atomic<bool> _running{true};
    std::thread _sampler;
};

}  // namespace hostile
