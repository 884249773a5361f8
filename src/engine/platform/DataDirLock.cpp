/*
 * Holds an exclusive flock on a file in the data directory for as long as its descriptor stays
 * open. acquire makes the directory and file when needed, locks without waiting, and then notes
 * the process id in the file for a rival's message. release, also run by the destructor, closes
 * the descriptor; _fd is -1 while nothing is held.
 */
#include "engine/platform/DataDirLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace engine {

DataDirLock::~DataDirLock() { release(); }

void DataDirLock::release() {
    if (_fd < 0) return;
    ::close(_fd);  // drops the flock
    _fd = -1;
}

bool DataDirLock::acquire(const std::string& directory, std::string* why) {
    // flock treats two separate opens of one file as rivals even within a process, so a repeated
    // acquire would be refused by this object's own lock.
    release();
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    std::string dir = directory;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    const std::string path = dir + kFileName;
    // Close-on-exec: a program the game starts (the desktop's opener) must not keep the lock.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (why) *why = "cannot use the data directory " + directory + ": " + std::strerror(errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, because pread and close may overwrite errno before the message is built.
        int err = errno;
        char buf[32] = {};
        // Reading one byte less than the zeroed buffer holds keeps the text terminated for strtol.
        ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
        long pid = n > 0 ? std::strtol(buf, nullptr, 10) : 0;
        ::close(fd);
        if (why) {
            if (err == EWOULDBLOCK)
                *why = "the data directory " + directory + " is in use by another copy of the game" +
                       (pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string()) +
                       "; close that one first, or give this one another directory with --data-dir";
            else
                *why = "cannot lock the data directory " + directory + ": " + std::strerror(err);
        }
        return false;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != ssize_t(pid.size())) {
        // The lock holds without the note; only the turned-away copy's message is poorer.
    }
    _fd = fd;
    return true;
}

}  // namespace engine
