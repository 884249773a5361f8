// The game's online API (docs/server-api.md) as one function from a request to an answer.
// The HTTP layer calls handle() from its worker threads at the same time; every thread
// uses its own Redis client (made on first use), so handle() is thread-safe.
#pragma once

#include "server/Clock.h"
#include "server/GameTables.h"
#include "server/KeyFile.h"
#include "server/Wire.h"
#include "server/redis/Redis.h"

#include <json/value.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace plonko::server {

struct ServiceConfig {
    ServerKeys keys;
    redis::Options redis;
    int boardUtcOffsetMinutes = 0;
    int authWindowSeconds = 300;
    int reportsPerMinute = 30;
};

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string target;  // path and query
    std::string contentType;
    std::string body;
    std::string remote;  // the peer's address (rate limits of unsigned reports)
    BodyEncoding encoding;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

class Service {
public:
    Service(ServiceConfig config, Clock& clock, GameTables tables);
    HttpResponse handle(const HttpRequest& request) const;

    // The secret of a player: HMAC of the id with the server's player key, so it can be
    // given again to a device that registers again and is never stored.
    std::string playerSecret(int64_t id) const;

private:
    ServiceConfig config_;
    Clock& clock_;
    GameTables tables_;
};

}  // namespace plonko::server
