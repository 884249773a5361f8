#include "engine/base/StringFormat.h"

#include <cstdio>

namespace engine {

std::string vformatString(const char* format, va_list args) {
    if (!format) return {};
    // Most texts are short: one pass into a stack buffer, a second only when it was too small.
    char stackBuf[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(stackBuf, sizeof stackBuf, format, copy);
    va_end(copy);
    if (n < 0) return {};
    const size_t length = static_cast<size_t>(n);
    if (length < sizeof stackBuf) return std::string(stackBuf, length);
    std::string text(length, '\0');
    va_copy(copy, args);
    // vsnprintf writes the terminating NUL at text[length], which std::string always has.
    const int again = std::vsnprintf(text.data(), length + 1, format, copy);
    va_end(copy);
    if (again < 0 || static_cast<size_t>(again) != length) return {};
    return text;
}

std::string formatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformatString(format, args);
    va_end(args);
    return text;
}

}  // namespace engine
