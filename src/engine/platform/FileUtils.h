// File lookup and whole-file reads for the engine and the game.
//
// Relative names are resolved against the search paths in order (the first hit wins), then
// against the default resource root itself, so files at the top of the asset tree resolve
// whatever search paths are set; absolute names are used as they are. The writable path is the one directory the game
// writes to (saves, settings database, logs, downloads); hosts set it at start-up.
// Main thread only. Failures are returned (empty data / false), never thrown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engine {

// Where the desktop keeps the game's writable data (saves, settings, logs) when no directory
// is given (`--data-dir`), always ending in '/':
//   $XDG_DATA_HOME/plonko/        when XDG_DATA_HOME is an absolute path;
//   $HOME/.local/share/plonko/    otherwise (a relative or empty XDG_DATA_HOME is ignored, as
//                                 the XDG base-directory rule says).
// Without an absolute HOME there is no such directory: "" and `why` (when given) says why
// ("HOME is not set"). Callers fail there rather than write into the current directory.
std::string desktopDataDirectory(std::string* why = nullptr);
// The same rule on given values (nullptr: the variable is unset); the one above passes the
// environment's.
std::string desktopDataDirectoryFor(const char* xdgDataHome, const char* home, std::string* why = nullptr);

class FileUtils {
public:
    static FileUtils* getInstance();

    // Search paths: each entry is a directory; a trailing '/' is added when missing.
    // Relative entries are taken relative to the default resource root as it is when they are
    // added (set the root first).
    void setSearchPaths(const std::vector<std::string>& paths);
    const std::vector<std::string>& getSearchPaths() const;
    void addSearchPath(const std::string& path, bool front = false);
    // Called after each change of the search paths (set, or one added). Caches that chose a
    // file, or an atlas page of a language, by the search paths use it to choose again.
    void addSearchPathsListener(std::function<void()> listener);
    // The root that relative search paths hang from (the asset tree); default: the build's assets.
    void setDefaultResourceRootPath(const std::string& path);
    const std::string& getDefaultResourceRootPath() const;

    // Full path of the first existing match, or "" when nothing matches.
    std::string fullPathForFilename(const std::string& filename) const;
    bool isFileExist(const std::string& filename) const;      // through the search paths
    bool isDirectoryExist(const std::string& dirPath) const;  // through the search paths
    bool isAbsolutePath(const std::string& path) const;

    // Whole-file reads through the search paths. Empty on failure (and ok=false when asked).
    std::vector<uint8_t> getDataFromFile(const std::string& filename, bool* ok = nullptr) const;
    std::string getStringFromFile(const std::string& filename, bool* ok = nullptr) const;
    // Writes replace the file through a temporary beside it and a rename, so a crash leaves
    // either the old or the new content.
    bool writeStringToFile(const std::string& data, const std::string& fullPath) const;
    bool writeDataToFile(const std::vector<uint8_t>& data, const std::string& fullPath) const;

    // Directory for writable data, always ending in '/'. Created on set when missing. Until a
    // host sets one: desktopDataDirectory() (below); without that, ./plonko-data/ (logged).
    void setWritablePath(const std::string& path);
    std::string getWritablePath() const;

    bool createDirectory(const std::string& path) const;  // with parents
    bool removeFile(const std::string& path) const;
    int64_t getFileSize(const std::string& filename) const;  // -1 when missing

    // Forgets everything set (tests use it between cases).
    void reset();

private:
    FileUtils();
    void searchPathsChanged() const;
    std::vector<std::string> _searchPaths;
    std::vector<std::function<void()>> _pathListeners;
    std::string _resourceRoot;
    std::string _writablePath;
};

}  // namespace engine
