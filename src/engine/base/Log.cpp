/*
 * Formats each message whole and writes it with a single fwrite to stderr; the enabled flag is
 * tested first, so silenced calls skip the formatting.
 */
#include "engine/base/Log.h"

#include <cstdio>
#include <string>

#include "engine/base/StringFormat.h"

namespace engine {

namespace {
bool g_logEnabled = true;
}

void setLogEnabled(bool enabled) { g_logEnabled = enabled; }
bool isLogEnabled() { return g_logEnabled; }

void logv(const char* format, va_list args) {
    if (!g_logEnabled || !format) return;
    std::string text = vformatString(format, args);
    // The empty test must come first, as back() on an empty string is undefined.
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
