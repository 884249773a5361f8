/*
 * Formats each message as one timestamped line on a stdio stream. setFileName does all the opening
 * and closing before the destructor, and the constructor goes through it too.
 */
#include "framework/PCLogger.h"

#include <ctime>

const char* PCLogger::levelName(int level) {
    switch (level) {
        case 1: return "DEBUG";
        case 2: return "INFO";
        case 3: return "WARNING";
        default: return "ERROR";
    }
}

void PCLogger::emit(int, const std::string&) {}

PCFileLogger::PCFileLogger(const std::string& fileName, bool fastFlush) : _fastFlush(fastFlush) {
    setFileName(fileName);
}

PCFileLogger::~PCFileLogger() {
    if (_file) std::fclose(_file);
}

bool PCFileLogger::setFileName(const std::string& fileName) {
    if (_file) {
        std::fclose(_file);
        // Cleared so that an empty name or a failed fopen leaves null, which emit and the
        // destructor both test.
        _file = nullptr;
    }
    _fileName = fileName;
    if (!fileName.empty()) _file = std::fopen(fileName.c_str(), "w");
    return _file != nullptr;
}

void PCFileLogger::emit(int level, const std::string& text) {
    // With _level 2 a level 1 message stops here, while 2 and above go on.
    if (level < _level || !_file) return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(_file, "[%s][%s]%s\n", stamp, levelName(level), text.c_str());
    if (_fastFlush) std::fflush(_file);
}
