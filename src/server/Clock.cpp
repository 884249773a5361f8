#include "server/Clock.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace plonko::server {

Clock::Clock(std::string offsetFile) : file_(std::move(offsetFile)) {}

int64_t Clock::now() {
    int64_t system =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (file_.empty()) return system;
    std::lock_guard<std::mutex> lock(mutex_);
    struct stat st {};
    if (::stat(file_.c_str(), &st) == 0) {
        int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        // File times are coarse (a kernel tick): two writes of equal length within one tick
        // look unchanged, so a file written in the last second is read again every time.
        const int64_t systemNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        const bool recent = systemNs - mtime < 1000000000;
        if (recent || mtime != seenMtimeNs_ || st.st_size != seenSize_) {
            std::ifstream in(file_);
            std::stringstream text;
            text << in.rdbuf();
            char* end = nullptr;
            std::string s = text.str();
            long long v = std::strtoll(s.c_str(), &end, 10);
            // A half-written file reads as no number: keep the last offset until it is whole.
            if (end != s.c_str()) {
                offset_ = v;
                seenMtimeNs_ = mtime;
                seenSize_ = st.st_size;
            }
        }
    }
    return system + offset_;
}

}  // namespace plonko::server
