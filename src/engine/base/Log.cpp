#include "engine/base/Log.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace engine {

namespace {
bool g_logEnabled = true;
}

void setLogEnabled(bool enabled) { g_logEnabled = enabled; }
bool isLogEnabled() { return g_logEnabled; }

void logv(const char* format, va_list args) {
    if (!g_logEnabled || !format) return;
    char stackBuf[1024];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(stackBuf, sizeof stackBuf, format, copy);
    va_end(copy);
    if (n < 0) return;
    std::string text;
    if (static_cast<size_t>(n) < sizeof stackBuf) {
        text.assign(stackBuf, static_cast<size_t>(n));
    } else {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(n));
    }
    if (text.empty() || text.back() != '\n') text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logv(format, args);
    va_end(args);
}

}  // namespace engine
