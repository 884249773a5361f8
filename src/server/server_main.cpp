// plonko-server: the game's online service. See docs/server.md.
#include "server/Clock.h"
#include "server/GameTables.h"
#include "server/HttpServer.h"
#include "server/KeyFile.h"
#include "server/Options.h"
#include "server/Service.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

using namespace plonko::server;

namespace {

// Drives both parsing and the --help text. The defaults named here are only prose: the working
// ones are set in main beside each read, so a change to one has to be made in both places.
const std::vector<OptionDef> kOptions = {
    {"listen", "HOST:PORT", "address to serve on (default 127.0.0.1:8421; port 0 = any free port)"},
    {"redis", "HOST:PORT[,HOST:PORT...]", "Redis, or several Redis Cluster seeds (default 127.0.0.1:6379)"},
    {"redis-password-file", "FILE", "file holding the Redis password (AUTH), when Redis asks for one"},
    {"keys", "FILE", "the server's key file; created with fresh random keys when missing (default plonko-server.keys)"},
    {"values", "FILE", "write the game's values file here (server_url, pc_request_key, pc_script_sign_key, log_host)"},
    {"public-url", "URL", "server_url written to the values file (default http://HOST:PORT of --listen)"},
    {"port-file", "FILE", "write the port actually listened on to FILE once serving"},
    {"game-data", "DIR", "the game's asset tree (jsonconfig/signin.json, rankingrewards.json)"},
    {"threads", "N", "network threads: HTTP parsing and writing (default: one per core)"},
    {"handlers", "N", "requests handled at once, each on its own thread with its own Redis connection (default 64)"},
    {"max-body", "BYTES", "largest request body (default 65536); larger ones get 413 unread"},
    {"max-header", "BYTES", "largest request header block (default 8192); larger ones get 431"},
    {"max-connections", "N", "open connections at most (default 1024); more get 503 and are closed"},
    {"read-timeout", "MS", "time for a whole request, and the idle time of a kept-alive connection (default 10000)"},
    {"write-timeout", "MS", "time for writing an answer (default 10000)"},
    {"redis-timeout", "MS", "Redis connect and command time-out (default 2000)"},
    {"shutdown-grace", "MS", "on SIGTERM, how long requests in flight may still run (default 15000)"},
    {"clock-file", "FILE", "a number of seconds added to the system clock, re-read when it changes (tests)"},
    {"board-utc-offset", "MIN", "time zone of the boards' periods, minutes from UTC (default 0)"},
    {"help", nullptr, "show this text"},
};

// Reads the file in binary, then strips line ends from the tail only, so a password saved as
// "secret\r\n" comes back as "secret" while spaces and inner newlines stay. An empty file still
// returns true with an empty string, which the Redis options take as no AUTH.
bool readFileText(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream s;
    s << in.rdbuf();
    out = s.str();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return true;
}

// A wrong command line exits with 64 and a failure during start-up with 1, so a calling script can
// tell them apart.
int usageError(const std::string& error) {
    std::cerr << "plonko-server: " << error << "\nTry plonko-server --help.\n";
    return 64;
}

}  // namespace

// All option values are checked before loadOrCreateKeys, so a mistyped command line never leaves a
// new key file behind. Files and game tables come next, then the socket, and last the files that
// report the port.
int main(int argc, char** argv) {
    OptionReader opts(kOptions);
    std::string error;
    if (!opts.parse(argc, argv, 1, error)) return usageError(error);
    // Tested after parsing, so --help next to an unknown option still ends in the usage error.
    if (opts.has("help")) {
        std::cout << "Usage: plonko-server [options]\nThe online service of Plonko, on Redis.\n\n" << opts.usage();
        return 0;
    }
    if (!opts.positional().empty()) return usageError("unexpected argument " + opts.positional()[0]);

    HttpSettings http;
    std::string listen = opts.get("listen", "127.0.0.1:8421");
    // The last colon splits host from port, because an IPv6 host has colons of its own:
    // "[::1]:8421" gives "[::1]" and 8421. A colon at position 0 means an empty host.
    size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0) return usageError("--listen must be HOST:PORT");
    http.host = listen.substr(0, colon);
    // The brackets belong to the HOST:PORT notation, not to the address, so "[::1]" is stored as
    // "::1". They are put back when the URL is built.
    if (http.host.size() > 2 && http.host.front() == '[' && http.host.back() == ']')
        http.host = http.host.substr(1, http.host.size() - 2);
    {
        char* end = nullptr;
        long port = std::strtol(listen.c_str() + colon + 1, &end, 10);
        // The two end checks refuse "8421x" and an empty port. A number too large for long is
        // clamped by strtol and so fails the range test.
        if (*end != '\0' || end == listen.c_str() + colon + 1 || port < 0 || port > 65535)
            return usageError("--listen must be HOST:PORT");
        http.port = static_cast<unsigned short>(port);
    }
    // Carries the default into each getInt call and the result out of it. It must be set again
    // before every call, or the previous option's value would become the next one's default.
    long long v = 0;
    v = 0;
    if (!opts.getInt("threads", 0, 1024, v, error)) return usageError(error);
    http.threads = static_cast<int>(v);
    v = 64;
    if (!opts.getInt("handlers", 1, 4096, v, error)) return usageError(error);
    http.handlerThreads = static_cast<int>(v);
    v = 64 * 1024;
    // The upper limit is 64 MiB, 67108864 bytes.
    if (!opts.getInt("max-body", 1024, 64ll << 20, v, error)) return usageError(error);
    http.maxBody = static_cast<size_t>(v);
    v = 8 * 1024;
    if (!opts.getInt("max-header", 1024, 1 << 20, v, error)) return usageError(error);
    http.maxHeader = static_cast<size_t>(v);
    v = 1024;
    if (!opts.getInt("max-connections", 1, 1000000, v, error)) return usageError(error);
    http.maxConnections = static_cast<int>(v);
    v = 10000;
    if (!opts.getInt("read-timeout", 10, 3600000, v, error)) return usageError(error);
    http.readTimeoutMs = static_cast<int>(v);
    v = 10000;
    if (!opts.getInt("write-timeout", 10, 3600000, v, error)) return usageError(error);
    http.writeTimeoutMs = static_cast<int>(v);
    v = 15000;
    if (!opts.getInt("shutdown-grace", 0, 3600000, v, error)) return usageError(error);
    http.shutdownGraceMs = static_cast<int>(v);

    ServiceConfig config;
    if (!plonko::redis::parseEndpoints(opts.get("redis", "127.0.0.1:6379"), config.redis.seeds, error))
        return usageError("--redis: " + error);
    v = 2000;
    if (!opts.getInt("redis-timeout", 10, 600000, v, error)) return usageError(error);
    config.redis.commandTimeoutMs = static_cast<int>(v);
    // Connecting gets at most one second of the time-out: the default 2000 gives 2000 for commands
    // and 1000 for connecting, while 500 gives 500 for both.
    config.redis.connectTimeoutMs = static_cast<int>(std::min<long long>(v, 1000));
    if (opts.has("redis-password-file") && !readFileText(opts.get("redis-password-file"), config.redis.password)) {
        std::cerr << "plonko-server: cannot read the Redis password file\n";
        return 1;
    }
    v = 0;
    // 840 minutes is 14 hours, either side of UTC.
    if (!opts.getInt("board-utc-offset", -840, 840, v, error)) return usageError(error);
    config.boardUtcOffsetMinutes = static_cast<int>(v);

    const std::string keyPath = opts.get("keys", "plonko-server.keys");
    if (!loadOrCreateKeys(keyPath, config.keys, error)) {
        std::cerr << "plonko-server: " << error << "\n";
        return 1;
    }
    std::string gameData = findGameData(opts.get("game-data"));
    GameTables tables;
    if (gameData.empty()) {
        std::cerr << "plonko-server: no game tables found (give --game-data DIR, the game's asset tree)\n";
        return 1;
    }
    if (!tables.load(gameData, error)) {
        std::cerr << "plonko-server: " << error << "\n";
        return 1;
    }

    Clock clock(opts.get("clock-file"));
    // config and tables are moved from here and must not be read afterwards. The handler below
    // keeps a reference to service, so service has to be declared before server to be destroyed
    // after it.
    Service service(std::move(config), clock, std::move(tables));
    HttpServer server(http, [&service](const HttpRequest& r) { return service.handle(r); });
    if (!server.listen(error)) {
        std::cerr << "plonko-server: " << error << "\n";
        return 1;
    }
    // With port 0 the system picks the port, so it is known only after listen, and the URL and
    // both output files depend on it.
    const unsigned short port = server.boundPort();
    std::string hostForUrl = http.host.find(':') != std::string::npos ? "[" + http.host + "]" : http.host;
    // A wildcard address is good for binding but not for a client to connect to, so the loopback
    // address stands in. Games on other machines need --public-url.
    if (hostForUrl == "0.0.0.0" || hostForUrl == "[::]") hostForUrl = "127.0.0.1";
    const std::string url = opts.get("public-url", "http://" + hostForUrl + ":" + std::to_string(port));
    if (opts.has("values")) {
        ServerKeys keys;
        // The keys are read from the file again because config.keys was moved into the service.
        if (!loadKeys(keyPath, keys, error) || !writeValuesFile(opts.get("values"), url, keys, error)) {
            std::cerr << "plonko-server: " << error << "\n";
            return 1;
        }
    }
    // Written after the values file, so a script that waits for the port file finds the values
    // already there.
    if (opts.has("port-file") && !writeFileAtomic(opts.get("port-file"), std::to_string(port) + "\n", 0644, error)) {
        std::cerr << "plonko-server: " << error << "\n";
        return 1;
    }
    std::cerr << "plonko-server: serving " << url << " (game data " << gameData << ")\n";
    // Blocks until the server shuts down. Everything the handler uses lives in main's locals,
    // which stay alive until it returns.
    server.run();
    std::cerr << "plonko-server: stopped\n";
    return 0;
}
