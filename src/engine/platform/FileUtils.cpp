/*
 * Turns file names into paths and reads or writes whole files through one shared instance. Reads
 * go through lookup, which tries the search paths and then the resource root; writes, directory
 * creation and removal take their path as given. Non-empty directory strings are stored with a
 * trailing '/', which lets lookup join them to a name by plain concatenation. Relative search
 * paths are joined to the root at the moment they are set, so the order of those calls matters.
 */
#include "engine/platform/FileUtils.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "engine/base/Log.h"

#ifndef PLONKO_DEFAULT_ASSETS_DIR
// Used when the build defines no directory of its own; being relative, it depends on the current
// directory of the process.
#define PLONKO_DEFAULT_ASSETS_DIR "assets"
#endif

namespace fs = std::filesystem;

namespace engine {

namespace {

// An empty string stays empty: adding the slash would turn "no directory" into the file system
// root.
std::string withSlash(std::string p) {
    if (!p.empty() && p.back() != '/') p += '/';
    return p;
}

// Before a host sets the writable path: the desktop's data directory, else (no usable HOME)
// a folder in the current directory, said once in the log.
std::string defaultWritablePath() {
    std::string why;
    std::string dir = desktopDataDirectory(&why);
    if (!dir.empty()) return dir;
    static bool said = false;
    if (!said) {
        said = true;
        log("FileUtils: no data directory (%s); writing to ./plonko-data/ until a writable path is set", why.c_str());
    }
    return "./plonko-data/";
}

enum class Kind { Any, File, Directory };

// Follows symbolic links, and counts any error of the status call as "not there".
bool exists(const std::string& path, Kind kind) {
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (ec) return false;
    switch (kind) {
        case Kind::File: return fs::is_regular_file(st);
        case Kind::Directory: return fs::is_directory(st);
        case Kind::Any: return fs::exists(st);
    }
    return false;
}

bool writeBytes(const char* data, size_t size, const std::string& fullPath) {
    if (fullPath.empty()) return false;
    // Write beside the target and rename over it, so a crash mid-write leaves either the
    // old file or the new one, never half of one.
    std::string tmp = fullPath + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    // An empty buffer may come with a null pointer, so fwrite is skipped and the result is an
    // empty file.
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // fclose stands first so that it runs even after a failed write; it also flushes, so a full
    // disk may show up only here.
    ok = (std::fclose(f) == 0) && ok;
    if (ok) ok = std::rename(tmp.c_str(), fullPath.c_str()) == 0;
    // The target has not been touched at this point; only the half-made temporary goes.
    if (!ok) std::remove(tmp.c_str());
    return ok;
}

}  // namespace

std::string desktopDataDirectoryFor(const char* xdgDataHome, const char* home, std::string* why) {
    // Testing the first character also turns down an empty value. With "/data" the result is
    // "/data/plonko/"; with "data" the value is ignored and HOME decides.
    if (xdgDataHome && *xdgDataHome == '/') return withSlash(xdgDataHome) + "plonko/";
    if (home && *home == '/') return withSlash(home) + ".local/share/plonko/";
    if (why) {
        *why = !home || !*home ? std::string("HOME is not set")
                               : std::string("HOME (\"") + home + "\") is not an absolute path";
    }
    return {};
}

std::string desktopDataDirectory(std::string* why) {
    return desktopDataDirectoryFor(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), why);
}

FileUtils* FileUtils::getInstance() {
    static FileUtils* instance = new FileUtils();  // process-wide, never destroyed
    return instance;
}

FileUtils::FileUtils() { reset(); }

// Also the whole body of the constructor, so the default of a new setting belongs here.
void FileUtils::reset() {
    _searchPaths.clear();
    _resourceRoot = withSlash(PLONKO_DEFAULT_ASSETS_DIR);
    _writablePath.clear();
}

void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
    _searchPaths.clear();
    // With the root "assets/", the entry "maps" is stored as "assets/maps/", while "/mnt/maps"
    // becomes "/mnt/maps/".
    for (const auto& p : paths) _searchPaths.push_back(withSlash(isAbsolutePath(p) ? p : _resourceRoot + p));
    searchPathsChanged();
}

// An empty function is dropped because calling it would throw. There is no removal, so whatever a
// listener captures must live as long as this instance.
void FileUtils::addSearchPathsListener(std::function<void()> listener) {
    if (listener) _pathListeners.push_back(std::move(listener));
}

// Runs over the vector itself, so a listener must not add another listener while it is being
// called.
void FileUtils::searchPathsChanged() const {
    for (const auto& listener : _pathListeners) listener();
}

const std::vector<std::string>& FileUtils::getSearchPaths() const { return _searchPaths; }

// A path added at the front wins over the ones already there. Duplicates are not filtered out.
void FileUtils::addSearchPath(const std::string& path, bool front) {
    std::string full = isAbsolutePath(path) ? path : _resourceRoot + path;
    full = withSlash(full);
    if (front)
        _searchPaths.insert(_searchPaths.begin(), full);
    else
        _searchPaths.push_back(full);
    searchPathsChanged();
}

// Search paths already stored keep the root they were joined to, and the listeners are not called.
void FileUtils::setDefaultResourceRootPath(const std::string& path) { _resourceRoot = withSlash(path); }

const std::string& FileUtils::getDefaultResourceRootPath() const { return _resourceRoot; }

bool FileUtils::isAbsolutePath(const std::string& path) const { return !path.empty() && path[0] == '/'; }

// Relative names: every search path in order, then the resource root itself (so root
// files such as "cubes.plist" resolve whatever search paths are set).
static std::string lookup(const std::vector<std::string>& searchPaths, const std::string& root, const std::string& name,
                          Kind kind) {
    // Without this test an empty name would match the first search directory itself.
    if (name.empty()) return {};
    // An absolute name has no fallback: it exists as given or the lookup fails.
    if (name[0] == '/') return exists(name, kind) ? name : std::string();
    for (const auto& dir : searchPaths) {
        std::string candidate = dir + name;
        if (exists(candidate, kind)) return candidate;
    }
    std::string candidate = root + name;
    if (exists(candidate, kind)) return candidate;
    return {};
}

// Kind::Any lets directories match too, unlike the calls below that ask for a file.
std::string FileUtils::fullPathForFilename(const std::string& filename) const {
    return lookup(_searchPaths, _resourceRoot, filename, Kind::Any);
}

bool FileUtils::isFileExist(const std::string& filename) const {
    return !lookup(_searchPaths, _resourceRoot, filename, Kind::File).empty();
}

bool FileUtils::isDirectoryExist(const std::string& dirPath) const {
    // Trailing slashes are cut, so "maps//" is looked up as "maps"; a lone "/" is kept.
    std::string name = dirPath;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return !lookup(_searchPaths, _resourceRoot, name, Kind::Directory).empty();
}

// The flag starts false and turns true only at the end, which is how a caller tells an empty file
// (true) from a failed read (false): both give empty data.
std::vector<uint8_t> FileUtils::getDataFromFile(const std::string& filename, bool* ok) const {
    std::vector<uint8_t> data;
    if (ok) *ok = false;
    std::string path = lookup(_searchPaths, _resourceRoot, filename, Kind::File);
    if (path.empty()) return data;
    std::ifstream in(path, std::ios::binary);
    if (!in) return data;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0) return data;
    in.seekg(0, std::ios::beg);
    data.resize(static_cast<size_t>(size));
    // A short read drops everything, so a caller never gets part of a file.
    if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size)) {
        data.clear();
        return data;
    }
    if (ok) *ok = true;
    return data;
}

std::string FileUtils::getStringFromFile(const std::string& filename, bool* ok) const {
    bool readOk = false;
    std::vector<uint8_t> data = getDataFromFile(filename, &readOk);
    if (ok) *ok = readOk;
    return std::string(data.begin(), data.end());
}

bool FileUtils::writeStringToFile(const std::string& data, const std::string& fullPath) const {
    return writeBytes(data.data(), data.size(), fullPath);
}

bool FileUtils::writeDataToFile(const std::vector<uint8_t>& data, const std::string& fullPath) const {
    return writeBytes(reinterpret_cast<const char*>(data.data()), data.size(), fullPath);
}

// An empty path takes the setting back, and getWritablePath returns to the default directory.
void FileUtils::setWritablePath(const std::string& path) {
    _writablePath = path.empty() ? std::string() : withSlash(path);
    if (!_writablePath.empty()) createDirectory(_writablePath);
}

std::string FileUtils::getWritablePath() const { return _writablePath.empty() ? defaultWritablePath() : _writablePath; }

// create_directories also answers false when the directory was there already, so success is judged
// by the error code and a fresh look at the path.
bool FileUtils::createDirectory(const std::string& path) const {
    if (path.empty()) return false;
    std::error_code ec;
    fs::create_directories(path, ec);
    return !ec && exists(path, Kind::Directory);
}

// Removes regular files only; a directory gives false and stays.
bool FileUtils::removeFile(const std::string& path) const {
    std::error_code ec;
    if (!exists(path, Kind::File)) return false;
    return fs::remove(path, ec) && !ec;
}

int64_t FileUtils::getFileSize(const std::string& filename) const {
    std::string path = lookup(_searchPaths, _resourceRoot, filename, Kind::File);
    if (path.empty()) return -1;
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

}  // namespace engine
