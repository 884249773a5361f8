// A broken HTTP peer on 127.0.0.1 for the network backend's tests: it answers every
// request with garbage, with a server error, or not at all, and keeps what it was asked
// (request line and body). It stands for a misbehaving server or proxy, not for the game's
// server.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace scripttest {

// Listens on a loopback port and answers each connection's single request as the current mode
// says, from one background thread. The constructor binds, learns its port and starts the thread,
// which polls, accepts and serves one connection at a time until the destructor sets the stop flag
// and joins it. Test threads and the server thread share the request log and the scripted answers
// under the mutex, while the mode and the stop flag are atomic. A connection is closed after its
// reply, except in Stall mode, where it is kept open until destruction.
class BrokenPeer {
public:
    enum class Mode {
        Garbage,       // 200 with an HTML fragment
        ServerError,   // 500 {"s":"ERROR","code":"internal"}
        Stall,         // reads the request, never answers
        Unavailable,   // 503 with an empty body
        RegisterOnly,  // registration succeeds (a fixed player and secret), every other call is a 500
        Scripted,      // as RegisterOnly, but paths given with answer() get that body (200)
    };

    // Scripted mode: requests whose path starts with `path` get `body`.
    void answer(const std::string& path, const std::string& body) {
        std::lock_guard<std::mutex> lock(_mutex);
        _answers.emplace_back(path, body);
    }

    // The registration reply is built from these two values, so a test can compare them with what
    // the client kept.
    static constexpr const char* kPlayerSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    static constexpr int kPlayerId = 10000001;

    explicit BrokenPeer(Mode mode) : _mode(mode) {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port; getsockname() below reads back which one.
        a.sin_port = 0;
        if (::bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(_fd, 16) != 0) {
            ::close(_fd);
            // On failure no thread is started and port() stays 0; the destructor's checks on the
            // thread and the descriptor allow for this.
            _fd = -1;
            return;
        }
        socklen_t len = sizeof a;
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &len);
        _port = ntohs(a.sin_port);
        // Started last, when the socket is listening and the members declared after _thread, the
        // mutex among them, have been constructed.
        _thread = std::thread([this] { run(); });
    }
    ~BrokenPeer() {
        _stop = true;
        // Join before closing anything: the thread still uses _fd and may add to _held until it
        // ends.
        if (_thread.joinable()) _thread.join();
        for (int c : _held) ::close(c);
        if (_fd >= 0) ::close(_fd);
    }
    BrokenPeer(const BrokenPeer&) = delete;
    BrokenPeer& operator=(const BrokenPeer&) = delete;

    int port() const { return _port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    void setMode(Mode mode) { _mode = mode; }
    // Request lines ("POST /v1/score?p=...") and bodies seen so far.
    std::vector<std::pair<std::string, std::string>> requests() {
        std::lock_guard<std::mutex> lock(_mutex);
        // Returns a copy made under the lock, so the caller can walk it while the thread goes on
        // adding requests.
        return _requests;
    }

    // A loopback port that nothing listens on (bound, then closed).
    static int closedPort() {
        // Never passed to listen(), so the number is one the kernel had free, and connecting to it
        // after the close is normally refused.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        int port = ntohs(a.sin_port);
        ::close(fd);
        return port;
    }

private:
    void run() {
        while (!_stop) {
            pollfd p{_fd, POLLIN, 0};
            // The 20 ms timeout brings the loop back to _stop; a blocking accept() would leave the
            // destructor waiting in join().
            if (::poll(&p, 1, 20) <= 0) continue;
            int c = ::accept(_fd, nullptr, nullptr);
            if (c < 0) continue;
            serve(c);
        }
    }

    // Reads one request (headers, then Content-Length bytes) with short waits.
    bool readRequest(int c, std::string& line, std::string& body) {
        std::string in;
        size_t headerEnd = std::string::npos;
        while (!_stop && headerEnd == std::string::npos) {
            // A true result may mean that nothing arrived yet, so the search simply runs again
            // over what has been gathered.
            if (!readSome(c, in)) return false;
            headerEnd = in.find("\r\n\r\n");
        }
        if (headerEnd == std::string::npos) return false;
        line = in.substr(0, in.find("\r\n"));
        // Stays 0 when there is no length header, and the body is then whatever came along with
        // the headers.
        size_t length = 0;
        std::string headers = in.substr(0, headerEnd);
        // Only these two spellings are recognised; strtoul skips the space after the colon.
        for (const char* name : {"Content-Length:", "content-length:"}) {
            size_t at = headers.find(name);
            if (at != std::string::npos)
                length =
                    static_cast<size_t>(std::strtoul(headers.c_str() + at + std::string(name).size(), nullptr, 10));
        }
        // The read that completes the headers may already hold part of the body. The 4 skips the
        // blank line's "\r\n\r\n".
        body = in.substr(headerEnd + 4);
        while (!_stop && body.size() < length) {
            std::string more;
            if (!readSome(c, more)) return false;
            body += more;
        }
        return true;
    }

    bool readSome(int c, std::string& out) {
        pollfd p{c, POLLIN, 0};
        // A timeout is not a failure: it returns true with out unchanged so that the caller waits
        // on, and false only once the peer is stopping.
        if (::poll(&p, 1, 50) <= 0) return !_stop;
        char buf[4096];
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        // 0 means that the client closed its side, a negative value an error; both give up the
        // request.
        if (n <= 0) return false;
        out.append(buf, static_cast<size_t>(n));
        return true;
    }

    void serve(int c) {
        std::string line, body;
        if (!readRequest(c, line, body)) {
            ::close(c);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(_mutex);
            // Logged before the reply is sent, so a client that has its answer can count on
            // finding the request in requests().
            _requests.emplace_back(line, body);
        }
        auto reply = [](const char* status, const char* type, const std::string& text) {
            return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + type +
                   "\r\nContent-Length: " + std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
        };
        const std::string internal = "{\"s\":\"ERROR\",\"code\":\"internal\",\"msg\":\"it broke\"}";
        std::string answer;
        std::string scripted;
        bool haveScripted = false;
        // Registration is left out, so it gets the fixed player even if answer() was given that
        // path.
        if (_mode.load() == Mode::Scripted && line.rfind("POST /v1/register", 0) != 0) {
            std::lock_guard<std::mutex> lock(_mutex);
            size_t sp = line.find(' ');
            // Drops the method: "POST /v1/score?p=1 HTTP/1.1" becomes "/v1/score?p=1 HTTP/1.1",
            // which the path "/v1/score" matches as a prefix.
            std::string target = sp == std::string::npos ? line : line.substr(sp + 1);
            // The loop does not stop at a match, so the entry added last wins: with "/v1" and then
            // "/v1/score", a score request gets the second body; added the other way round, it
            // gets the body of "/v1".
            for (const auto& a : _answers)
                if (target.rfind(a.first, 0) == 0) {
                    scripted = a.second;
                    haveScripted = true;
                }
        }
        switch (_mode.load()) {
            case Mode::Scripted:
                if (haveScripted) {
                    answer = reply("200 OK", "application/json", scripted);
                    break;
                }
                [[fallthrough]];
            case Mode::RegisterOnly:
                if (line.rfind("POST /v1/register", 0) == 0)
                    answer = reply("200 OK", "application/json",
                                   std::string("{\"s\":\"OK\",\"d\":{\"player_id\":") + std::to_string(kPlayerId) +
                                       ",\"secret\":\"" + kPlayerSecret + "\",\"name\":\"\u73a9\u5bb60001\"}}");
                else
                    answer = reply("500 Internal Server Error", "application/json", internal);
                break;
            case Mode::Garbage: answer = reply("200 OK", "text/html", "<html>Bad gateway</html"); break;
            case Mode::ServerError: answer = reply("500 Internal Server Error", "application/json", internal); break;
            case Mode::Unavailable: answer = reply("503 Service Unavailable", "text/plain", ""); break;
            case Mode::Stall:
                _held.push_back(c);  // never answered; closed when the peer goes
                // Returns past the send and close below, so the client sees an open connection
                // with no data, while the thread is free for the next one.
                return;
        }
        ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(c);
    }

    std::atomic<Mode> _mode;
    int _fd = -1;
    int _port = 0;
    std::atomic<bool> _stop{false};
    std::thread _thread;
    std::mutex _mutex;
    std::vector<std::pair<std::string, std::string>> _requests;
    // Needs no lock: only the server thread adds to it, and the destructor reads it after the
    // join.
    std::vector<int> _held;
    std::vector<std::pair<std::string, std::string>> _answers;
};

}  // namespace scripttest
