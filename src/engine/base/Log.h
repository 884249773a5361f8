// Diagnostic text to stderr, one line per call (a newline is added when missing).
#pragma once

#include <cstdarg>

namespace engine {

void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logv(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// Silences (false) or restores (true) the log; tests that provoke errors use it.
void setLogEnabled(bool enabled);
bool isLogEnabled();

}  // namespace engine
