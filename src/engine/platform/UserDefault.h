// The durable key-value store of the engine ("user defaults").
//
// Backed by SQLite in WAL mode in the writable directory (file "UserDefault.sqlite").
// Values keep their own types (integer, boolean, float/double, string). Reads come from an
// in-memory cache; a write updates the cache and the database inside an open transaction;
// flush() commits it. A process killed at any moment loses no flushed write and never
// leaves a corrupt store. Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

class UserDefault {
public:
    static UserDefault* getInstance();

    bool getBoolForKey(const std::string& key, bool defaultValue = false);
    int getIntegerForKey(const std::string& key, int defaultValue = 0);
    int64_t getInt64ForKey(const std::string& key, int64_t defaultValue = 0);
    float getFloatForKey(const std::string& key, float defaultValue = 0.0f);
    double getDoubleForKey(const std::string& key, double defaultValue = 0.0);
    std::string getStringForKey(const std::string& key, const std::string& defaultValue = {});

    void setBoolForKey(const std::string& key, bool value);
    void setIntegerForKey(const std::string& key, int value);
    void setInt64ForKey(const std::string& key, int64_t value);
    void setFloatForKey(const std::string& key, float value);
    void setDoubleForKey(const std::string& key, double value);
    void setStringForKey(const std::string& key, const std::string& value);

    // What a key holds, as it was written (float and double are both Real; int and int64
    // are both Integer). None when the key is missing. Reads of another kind convert: see
    // docs/userdefault.md.
    enum class ValueType { None, Bool, Integer, Real, String };
    ValueType getValueTypeForKey(const std::string& key);

    bool hasKey(const std::string& key);
    void deleteValueForKey(const std::string& key);

    // Commits every write since the last flush.
    void flush();

    // Closes the store (committing) and forgets the cache; the next access reopens it in
    // the writable path as it is then. Hosts and tests call it when they change directory.
    static void destroyInstance();

    // Path of the database file in use (for tools and tests).
    std::string getFilePath() const;

private:
    UserDefault();
    ~UserDefault();
    struct Impl;
    Impl* _impl;
};

}  // namespace engine
