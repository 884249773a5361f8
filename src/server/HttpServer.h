// The HTTP/1.1 layer of plonko-server, on Boost.Beast and Boost.Asio: keep-alive,
// bounded header and body sizes (checked before a body is read), read and write
// time-outs, a bounded number of connections, N network threads, a pool of handler
// threads and a graceful stop (stop accepting, let requests in flight finish, close idle
// connections).
//
// The handler blocks on Redis (a round trip, an fsync of the append-only file), so it does
// not run on the network threads: a request is handed to the handler pool and its answer
// written back on the connection's own strand. The pool's size is the number of requests a
// process has in flight at once (and of its Redis connections), independent of the cores
// it uses for HTTP.
#pragma once

#include "server/Service.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace plonko::server {

struct HttpSettings {
    std::string host = "127.0.0.1";
    unsigned short port = 8421;  // 0: any free port (see boundPort)
    int threads = 0;             // network threads; 0: one per core
    int handlerThreads = 64;     // requests in flight at once, each thread with its own Redis connection
    size_t maxBody = 64 * 1024;
    size_t maxHeader = 8 * 1024;
    int maxConnections = 1024;
    int readTimeoutMs = 10000;  // a whole request, and the idle time between keep-alive requests
    int writeTimeoutMs = 10000;
    int shutdownGraceMs = 15000;  // requests still running after this are cut at exit
};

class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    HttpServer(HttpSettings settings, Handler handler);
    ~HttpServer();

    // Binds and listens; false + error when the address cannot be used.
    bool listen(std::string& error);
    unsigned short boundPort() const;
    // Serves until SIGTERM or SIGINT (or stop()), then stops gracefully and returns.
    void run();
    // Asks for the graceful stop from any thread.
    void stop();

    struct Impl;  // the sessions of HttpServer.cpp reach it too

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace plonko::server
