/*
 * Runs a raw TCP listener on loopback whose callback decides how each request is answered, and
 * adds compressed streams of zeros and a heap sampler. The accept thread starts one thread per
 * connection, which reads the request, wraps the socket in a Connection on its stack and runs the
 * callback. Atomics on the peer tie the threads together: sending adds to the byte count, serving
 * counts hang-ups, tests poll both, and the loops that wait on a socket watch the stop flag.
 */
#include "HostilePeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with this macro and Clang through __has_feature, which gets a nested
// test because a preprocessor without it cannot parse the call.
#define HOSTILE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTILE_ASAN 1
#endif
#endif
#ifdef HOSTILE_ASAN
// From the sanitizer's allocator interface (its header is not always installed).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace hostile {

namespace {

using Clock = std::chrono::steady_clock;

int msSince(Clock::time_point start) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Connection

bool Connection::checkClosed() {
    if (_clientGone) return true;
    char byte;
    // Peeking leaves the byte queued. A client that only shuts its sending side also reads as 0
    // and counts as gone. That end shows up only once earlier bytes are consumed.
    ssize_t n = recv(_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        _clientGone = true;
    } else if (n > 0) {
        // A client that sends more (a second request) is not gone; drop those bytes.
        char sink[4096];
        (void)recv(_fd, sink, sizeof sink, MSG_DONTWAIT);
    }
    return _clientGone;
}

bool Connection::waitWritable(int ms) {
    pollfd p{_fd, POLLOUT, 0};
    int rc = poll(&p, 1, ms);
    if (rc > 0 && (p.revents & (POLLERR | POLLHUP))) _clientGone = true;
    return rc > 0 && (p.revents & POLLOUT) && !_clientGone;
}

// Waits in slices of 50 ms, so that a client that stops reading and lets the socket buffer fill
// can't keep the loop from noticing a stop, a hang-up or the time limit.
bool Connection::send(const std::string& bytes) {
    size_t off = 0;
    const auto start = Clock::now();
    while (off < bytes.size()) {
        if (_peer.stopping() || msSince(start) > kMaxBehaviourMs || checkClosed()) return false;
        if (!waitWritable(50)) continue;
        // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would by
        // default end the whole test process.
        ssize_t n = ::send(_fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            _clientGone = true;
            return false;
        }
        off += static_cast<size_t>(n);
        _peer._bytesSent += static_cast<size_t>(n);
    }
    return true;
}

bool Connection::sendRepeated(const std::string& chunk, size_t times) {
    // send times each chunk afresh, so the run as a whole needs a clock of its own.
    const auto start = Clock::now();
    for (size_t i = 0; i < times; ++i) {
        if (msSince(start) > kMaxBehaviourMs || !send(chunk)) return false;
    }
    return true;
}

bool Connection::pause(int ms) {
    const auto start = Clock::now();
    while (msSince(start) < ms) {
        if (_peer.stopping() || checkClosed()) return false;
        pollfd p{_fd, POLLIN | POLLRDHUP, 0};
        // Sleeps for what is left, capped at 20 ms: with 5 ms to go it waits 5. The floor of 1
        // matters because poll takes a negative timeout as no limit.
        poll(&p, 1, std::min(20, std::max(1, ms - msSince(start))));
    }
    return !checkClosed();
}

// ---------------------------------------------------------------------------------------
// HostilePeer

HostilePeer::HostilePeer(Behaviour behaviour) : _behaviour(std::move(behaviour)) {
    _listenFd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (bind(_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(_listenFd, 64) != 0)
        throw std::runtime_error("hostile peer: can not listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    getsockname(_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    _port = ntohs(addr.sin_port);
    // Started last, as the thread uses the listening socket at once. Clients may connect even
    // before it runs, since the kernel queues them.
    _acceptThread = std::thread([this] { acceptLoop(); });
}

HostilePeer::~HostilePeer() { stop(); }

std::string HostilePeer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(_port) + path;
}

void HostilePeer::stop() {
    if (_stopping.exchange(true)) return;
    // The accept thread goes first: it polls the listening socket and adds to _threads, so neither
    // may be torn down while it runs.
    if (_acceptThread.joinable()) _acceptThread.join();
    close(_listenFd);
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        threads.swap(_threads);
    }
    for (auto& t : threads) t.join();
}

bool HostilePeer::waitForBytesSent(size_t bytes, int timeoutMs) const {
    const auto start = Clock::now();
    while (_bytesSent.load() < bytes) {
        if (msSince(start) > timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool HostilePeer::waitForHangUps(int count, int timeoutMs) const {
    const auto start = Clock::now();
    while (_hungUp.load() < count) {
        if (msSince(start) > timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void HostilePeer::acceptLoop() {
    while (!_stopping) {
        pollfd p{_listenFd, POLLIN, 0};
        // The 20 ms timeout bounds how long stop waits; a bare accept could block until a client
        // came.
        if (poll(&p, 1, 20) <= 0) continue;
        int fd = accept(_listenFd, nullptr, nullptr);
        if (fd < 0) continue;
        ++_connections;
        std::lock_guard<std::mutex> lock(_mutex);
        _threads.emplace_back([this, fd] {
            serve(fd);
            close(fd);
        });
    }
}

void HostilePeer::serve(int fd) {
    // Read the request head and a body of the announced length (bounded waits).
    std::string buf;
    const auto start = Clock::now();
    size_t headEnd = std::string::npos;
    size_t need = 0;
    while (!_stopping && msSince(start) < 5000) {
        if (headEnd == std::string::npos) {
            headEnd = buf.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                std::string head = buf.substr(0, headEnd);
                // Header names are case-insensitive, so the search runs on a lowered copy while
                // buf keeps the original for request().
                for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                size_t cl = head.find("content-length:");
                // 15 is the length of "content-length:"; strtoul skips the blank and stops at the
                // line end, so "content-length: 42" gives 42.
                need = cl == std::string::npos ? 0 : std::strtoul(head.c_str() + cl + 15, nullptr, 10);
                if (head.find("expect: 100-continue") != std::string::npos) {
                    const char* go = "HTTP/1.1 100 Continue\r\n\r\n";
                    (void)::send(fd, go, std::strlen(go), MSG_NOSIGNAL);
                }
            }
        }
        // The 4 is the CRLFCRLF after the head: a head of 80 bytes with a body of 10 is whole at
        // 94.
        if (headEnd != std::string::npos && buf.size() >= headEnd + 4 + need) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char chunk[16384];
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            // A client that goes before its request is whole (a task cancelled just after it
            // connected) has hung up too.
            if (n == 0) ++_hungUp;
            return;
        }
        buf.append(chunk, static_cast<size_t>(n));
    }
    // Without a complete head there is nothing to answer. If just the body is late after 5 s, the
    // behaviour still runs with what arrived.
    if (headEnd == std::string::npos) return;
    Connection connection(*this, fd, buf);
    _behaviour(connection);
    // Reads the flag without probing, so a hang-up counts here only if a send or pause noticed it.
    if (connection.clientGone()) ++_hungUp;
    shutdown(fd, SHUT_WR);
}

// ---------------------------------------------------------------------------------------
// Bombs

namespace bombs {

namespace {

// Raw deflate of 1 MiB of zeros ending on a full flush, so that the same bytes may follow
// each other any number of times: each copy starts from a reset state.
const std::string& zeroMebibyteBlock() {
    static const std::string block = [] {
        const std::string zeros(1u << 20, '\0');
        z_stream zs{};
        deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        std::string copies[2];
        for (std::string& out : copies) {
            std::string buffer(deflateBound(&zs, zeros.size()) + 64, '\0');
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
            zs.avail_in = static_cast<uInt>(zeros.size());
            zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
            zs.avail_out = static_cast<uInt>(buffer.size());
            deflate(&zs, Z_FULL_FLUSH);
            buffer.resize(buffer.size() - zs.avail_out);
            out = buffer;
        }
        deflateEnd(&zs);
        // The second copy is the one that follows a reset; the first must match it.
        if (copies[0] != copies[1]) throw std::runtime_error("deflate block is not repeatable");
        return copies[1];
    }();
    return block;
}

std::string repeatBlock(std::string head, size_t mebibytes) {
    const std::string& block = zeroMebibyteBlock();
    head.reserve(head.size() + block.size() * mebibytes);
    for (size_t i = 0; i < mebibytes; ++i) head += block;
    return head;
}

// windowBits picks the wrapper: 15 writes a zlib stream, 15 + 16 a gzip one. The buffer is larger
// than deflateBound, so a single Z_FINISH call completes the stream.
std::string compress(const std::string& plain, int windowBits) {
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, plain.size()) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    zs.avail_in = static_cast<uInt>(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace

// The explicit length of 10 is needed because the header contains NUL bytes.
std::string gzipZeros(size_t mebibytes) {
    // ID1 ID2, deflate, no flags, no time, best compression, Unix.
    return repeatBlock(std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10), mebibytes);
}

std::string zlibZeros(size_t mebibytes) { return repeatBlock(std::string("\x78\xda", 2), mebibytes); }

std::string gzip(const std::string& plain) { return compress(plain, 15 + 16); }

std::string zlib(const std::string& plain) { return compress(plain, 15); }

}  // namespace bombs

// ---------------------------------------------------------------------------------------
// HeapMeter

size_t HeapMeter::liveBytes() {
#ifdef HOSTILE_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    // uordblks covers blocks inside the arenas and hblkhd the large ones mapped separately;
    // without the second, big buffers would go unseen.
    return info.uordblks + info.hblkhd;
#endif
}

HeapMeter::HeapMeter() : _baseline(liveBytes()), _peak(_baseline) {
    _sampler = std::thread([this] {
        while (_running.load()) {
            size_t now = liveBytes();
            size_t seen = _peak.load();
            // Raises the peak and never lowers it. A failed exchange reloads seen, so the
            // comparison is made again with the current value.
            while (now > seen && !_peak.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

HeapMeter::~HeapMeter() {
    // The flag has to fall before the join, or the sampler would run on and the join would not
    // return.
    _running = false;
    _sampler.join();
}

size_t HeapMeter::peakGrowth() const {
    size_t peak = _peak.load();
    return peak > _baseline ? peak - _baseline : 0;
}

}  // namespace hostile
