// The server's clock: the system clock plus an offset read from a file (tests and
// rehearsals of a week's roll-over). The file holds a number of seconds; it is re-read
// whenever its modification time or size changes. Without a file it is the system clock.
// Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace plonko::server {

class Clock {
public:
    explicit Clock(std::string offsetFile = {});
    // Unix seconds.
    int64_t now();

private:
    std::string file_;
    std::mutex mutex_;
    int64_t offset_ = 0;
    int64_t seenMtimeNs_ = -1;
    int64_t seenSize_ = -1;
};

}  // namespace plonko::server
