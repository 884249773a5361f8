// printf-style formatting into a std::string.
//
// The one formatter of the engine and the game: the log, the script log, the shape cache's
// messages and the game's number and picture-name texts all go through it. The result has
// the whole text, however long (no fixed buffer cuts it); a format the C library rejects
// gives "". Any thread.
#pragma once

#include <cstdarg>
#include <string>

namespace engine {

std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with the arguments already in a va_list; `args` is left untouched (the caller
// still owns it and ends it), so one va_list can be formatted more than once.
std::string vformatString(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace engine
