// A small HTTP/1.1 server on 127.0.0.1 for the framework's transfer tests.
//
// It listens on a free port, answers each connection on its own thread with whatever the
// test's handler returns, and records every request it received. Each connection serves
// one request and is closed. Every wait is bounded, and stop() (or the destructor) ends
// all threads.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testhttp {

struct Request {
    std::string method;
    std::string target;                          // path and query as sent
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;

    bool hasHeader(const std::string& lowerName) const { return headers.count(lowerName) != 0; }
    std::string header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int delayMs = 0;                // wait this long before answering
    long long declaredLength = -1;  // Content-Length to claim (-1: the real length)
};

using Handler = std::function<Response(const Request&)>;

class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return _port; }
    std::string url(const std::string& path) const;
    std::vector<Request> requests() const;
    size_t requestCount() const;
    void stop();

    // A port on 127.0.0.1 that nothing listens on (bound, then closed).
    static int unusedPort();

private:
    void acceptLoop();
    void serve(int fd);

    Handler _handler;
    int _listenFd = -1;
    int _port = 0;
    std::atomic<bool> _stopping{false};
    std::thread _acceptThread;
    mutable std::mutex _mutex;
    std::vector<std::thread> _connections;
    std::vector<Request> _requests;
};

// One part of a multipart/form-data body.
struct FormPart {
    std::string name;
    std::string filename;  // empty for a text field
    std::string content;
};
// Splits a multipart/form-data body by the boundary of its Content-Type header.
std::vector<FormPart> parseMultipart(const Request& request);

}  // namespace testhttp
