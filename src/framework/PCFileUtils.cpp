/*
 * Checks, creates, deletes and copies files through POSIX and C stdio calls, and reports results
 * as small integers. Checking and copying load the whole file into memory, so large files cost
 * their full size. Copying reads its source through the engine's file lookup, while the other file
 * operations use the path as given. Deletion and directory creation work step by step and do not
 * undo earlier steps when a later one fails.
 */
#include "framework/PCFileUtils.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/platform/FileUtils.h"
#include "framework/AppInformation.h"
#include "framework/PCCrypto.h"

namespace norvik {

int PCFileUtils::fileExists(const std::string& path, long long size, const std::string& md5) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    struct stat st {};
    // Measures the open handle rather than the path, so size and content belong to the same file.
    // The regular-file test is needed because fopen can succeed on a directory.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return -1;
    }
    if (size == -1) {
        std::fclose(f);
        return 1;
    }
    if (static_cast<long long>(st.st_size) != size) {
        std::fclose(f);
        return -2;
    }
    int result = 1;
    if (!md5.empty()) {
        std::vector<char> content(static_cast<size_t>(st.st_size));
        // An empty file skips the read but still has its digest compared, as the MD5 of zero
        // bytes. A short read gives -1, not a wrong digest.
        size_t got = content.empty() ? 0 : std::fread(content.data(), 1, content.size(), f);
        if (got != content.size())
            result = -1;
        else if (md5Hex(content.data(), content.size()) != md5)
            result = -3;
    }
    std::fclose(f);
    return result;
}

int PCFileUtils::createDirectoryIfNotExits(const std::string& path) {
    struct stat st {};
    if (path.empty()) return 1;
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return 1;
        chmod(path.c_str(), 0755);
        return 0;
    }
    // Create each missing component in turn; leading and repeated '/' are skipped.
    size_t pos = 0;
    // Each prefix runs from the start of the path to the end of the current component, so "a/b//c"
    // tries "a", "a/b" and "a/b//c" in that order, parents first.
    while (pos < path.size()) {
        while (pos < path.size() && path[pos] == '/') ++pos;
        if (pos >= path.size()) break;
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string prefix = path.substr(0, end);
        if (stat(prefix.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return 1;
        } else if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            return 1;
        }
        pos = end;
    }
    // EEXIST is tolerated above, as something else may create the entry between stat and mkdir.
    // This last look confirms that the path really is a directory.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : 1;
}

namespace {
// Removes the children before the directory itself, because rmdir refuses a directory that is not
// empty.
int removeTree(const std::string& path) {
    struct stat st {};
    // lstat: a symbolic link is an entry of this tree, never the thing it points at.
    if (lstat(path.c_str(), &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0 ? 0 : -1;
    DIR* dir = opendir(path.c_str());
    if (!dir) return -1;
    int result = 0;
    while (dirent* entry = readdir(dir)) {
        // Following "." or ".." would recurse into this directory again or climb out of the tree.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        std::string child = path + "/" + entry->d_name;
        result = removeTree(child);
        // Leaves the loop instead of returning, so that closedir still runs. Entries deleted
        // before the failure stay deleted.
        if (result != 0) break;
    }
    closedir(dir);
    if (result != 0) return result;
    return rmdir(path.c_str()) == 0 ? 0 : -1;
}
}  // namespace

int PCFileUtils::removeDirectory(const std::string& path) {
    if (path.empty()) return -1;
    return removeTree(path);
}

int PCFileUtils::copyFile(const std::string& source, const std::string& destination, int) {
    if (source.empty() || destination.empty()) return -1;
    bool ok = false;
    // Reads everything before "wb" truncates the destination, so an unreadable source costs
    // nothing and a file copied onto itself keeps its content.
    std::vector<uint8_t> data = engine::FileUtils::getInstance()->getDataFromFile(source, &ok);
    if (!ok) return -1;
    std::FILE* out = std::fopen(destination.c_str(), "wb");
    if (!out) return -1;
    size_t written = data.empty() ? 0 : std::fwrite(data.data(), 1, data.size(), out);
    // Buffered bytes may reach the disk just at fclose, so a full disk can show up here first.
    // Closing in its own statement makes it happen even after a short write.
    bool closed = std::fclose(out) == 0;
    return written == data.size() && closed ? 0 : -1;
}

std::string PCFileUtils::getActualFullPathFromRelativePath(const std::string& name) {
    return AppInformation::getInstance()->getRealFileName(name, "asset");
}

}  // namespace norvik
