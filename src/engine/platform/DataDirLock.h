// One game per data directory.
//
// Two copies of the game on one directory would each write their own idea of the player's
// progress over the other's. The host takes this lock before anything opens a file in the
// directory and keeps it for the life of the process; a second copy finds it taken and stops
// before it touches the store.
//
// The lock is an flock(2) on "<dir>/plonko.lock", so it goes away with the process however the
// process ends (no stale lock after a crash or a kill). The file holds the holder's process id,
// for the message of the copy that was turned away.
#pragma once

#include <string>

namespace engine {

class DataDirLock {
public:
    DataDirLock() = default;
    ~DataDirLock();
    DataDirLock(const DataDirLock&) = delete;
    DataDirLock& operator=(const DataDirLock&) = delete;

    // Takes the lock of `directory` (made when missing). False with a readable reason when
    // another process holds it or the lock file cannot be made.
    bool acquire(const std::string& directory, std::string* why);
    bool held() const { return _fd >= 0; }
    void release();

    static constexpr const char* kFileName = "plonko.lock";

private:
    int _fd = -1;
};

}  // namespace engine
