// The durable key-value store of the engine ("user defaults").
//
// Backed by SQLite in WAL mode in the writable directory (file "UserDefault.sqlite").
// Values keep their own types (integer, boolean, float/double, string). Reads come from an
// in-memory cache; a write updates the cache and the database inside an open transaction;
// flush() commits it. A process killed at any moment loses no flushed write and never
// leaves a corrupt store. Main thread only.
//
// A damaged file never costs the player what can still be read: at open every readable
// record goes into a new file (the damaged one is kept beside it under a timestamped name),
// and damage found while saving is answered by writing a new file from the cache at once.
// The player is told (StoreNotice). See docs/userdefault.md.
#pragma once

#include <cstdint>
#include <map>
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

    // The records of the store file in `directory`, read without opening it for writing:
    // nothing in the directory changes (the save dump uses it, also while a game runs).
    // Every record that can be read is listed, also from a damaged file.
    struct FileContents {
        bool exists = false;                        // there is a store file (or its log) in the directory
        bool damaged = false;                       // the game would have to repair it at its next start
        std::string problem;                        // what is wrong, when damaged
        std::map<std::string, std::string> values;  // key -> value, as getStringForKey reads it
    };
    static FileContents readStoreFile(const std::string& directory);

private:
    UserDefault();
    ~UserDefault();
    struct Impl;
    Impl* _impl;
};

}  // namespace engine
