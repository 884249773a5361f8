// The framework's loggers.
//
// PCLogger is the base: a level below which messages are dropped and a virtual emit.
// PCFileLogger writes each message as one line "[local time][LEVEL]text" to its file,
// flushing after every line when fast flush is on (so a crash loses nothing).
// Main thread only; AppInformation owns the loggers it hands out by name.
#pragma once

#include <cstdio>
#include <string>

class PCLogger {
public:
    PCLogger() = default;
    virtual ~PCLogger() = default;

    virtual void emit(int level, const std::string& text);

    int getLevel() const { return _level; }
    void setLevel(int level) { _level = level; }

    // "DEBUG" for 1, "INFO" 2, "WARNING" 3, "ERROR" for anything else.
    static const char* levelName(int level);

protected:
    int _level = 1;
};

class PCFileLogger : public PCLogger {
public:
    PCFileLogger() = default;
    // Opens (truncating) the file at once.
    explicit PCFileLogger(const std::string& fileName, bool fastFlush = true);
    ~PCFileLogger() override;
    PCFileLogger(const PCFileLogger&) = delete;
    PCFileLogger& operator=(const PCFileLogger&) = delete;

    // Drops messages below the level or when no file is open; otherwise writes
    // "[%Y-%m-%d %H:%M:%S][LEVEL]text\n".
    void emit(int level, const std::string& text) override;

    // Closes any open file and opens the new one for writing (truncated). False when it
    // cannot be opened (the logger then drops everything).
    bool setFileName(const std::string& fileName);
    const std::string& getFileName() const { return _fileName; }
    bool isOpen() const { return _file != nullptr; }

    void setFastFlush(bool fastFlush) { _fastFlush = fastFlush; }
    bool getFastFlush() const { return _fastFlush; }

private:
    std::string _fileName;
    std::FILE* _file = nullptr;
    bool _fastFlush = true;
};
