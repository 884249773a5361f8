/*
 * Reads and writes small name=value files of hexadecimal keys. Both loaders go through readKeys,
 * which fills the keys it finds and marks their names in a map; loadKeys then insists on every
 * name, while loadOrCreateKeys fills the gaps and writes the file back. Writing goes by way of
 * writeTemp, so a reader of the final path meets a complete text, put there by a rename or, for a
 * new key file, by a link.
 */
#include "server/KeyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace plonko::server {

namespace {
// Writes a temporary file beside `path`; its name, or empty + error.
std::string writeTemp(const std::string& path, const std::string& text, unsigned mode, std::string& error) {
    // In the same directory as the target, because rename and link do not work across file
    // systems. The process id keeps two servers apart: "keys" becomes "keys.tmp4711" in process
    // 4711.
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return {};
    }
    ::fchmod(fd, mode);  // the umask may have narrowed it; never widened past `mode`
    size_t done = 0;
    // write may take fewer bytes than asked: if 100 of 300 go out, the next turn starts at byte
    // 100. A signal before any byte is written gives EINTR and a retry.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = "cannot write " + path + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return {};
        }
        done += static_cast<size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    return tmp;
}
}  // namespace

bool writeFileAtomic(const std::string& path, const std::string& text, unsigned mode, std::string& error) {
    std::string tmp = writeTemp(path, text, mode, error);
    if (tmp.empty()) return false;
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

namespace {
// The names a complete key file must have. Each needs a case in slot, whose result
// loadOrCreateKeys dereferences unchecked, and a line in the text it writes.
const char* const kNames[] = {"request_key", "script_sign_key", "player_key"};

Key256* slot(ServerKeys& keys, const std::string& name) {
    if (name == "request_key") return &keys.request;
    if (name == "script_sign_key") return &keys.scriptSign;
    if (name == "player_key") return &keys.player;
    return nullptr;
}

// 0: read, 1: no file, -1: error.
int readKeys(const std::string& path, ServerKeys& keys, std::map<std::string, bool>& found, std::string& error) {
    struct stat st {};
    // Only a file that does not exist gives 1, which lets loadOrCreateKeys make a new one. Any
    // other stat failure goes on to the open, so an unreadable file is not taken for a missing
    // one.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return 1;
    std::ifstream in(path);
    if (!in) {
        error = "cannot read key file " + path + ": " + std::strerror(errno);
        return -1;
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = "key file " + path + ": line " + std::to_string(lineNo) + " is not name=value";
            return -1;
        }
        auto strip = [](std::string s) {
            size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
            return a == std::string::npos ? std::string{} : s.substr(a, b - a + 1);
        };
        std::string name = strip(line.substr(0, eq)), value = strip(line.substr(eq + 1));
        Key256* k = slot(keys, name);
        // Unknown names are skipped, not refused. They are lost when loadOrCreateKeys rewrites the
        // file, as are comments.
        if (!k) continue;
        auto parsed = keyFromHex(value);
        if (!parsed) {
            // The message gives the key's name but not its value, which keeps key text out of the
            // error.
            error = "key file " + path + ": " + name + " is not 64 hexadecimal digits";
            return -1;
        }
        *k = *parsed;
        // Set only after a good parse. If a name occurs twice, the later line wins.
        found[name] = true;
    }
    return 0;
}
}  // namespace

bool loadKeys(const std::string& path, ServerKeys& keys, std::string& error) {
    std::map<std::string, bool> found;
    int r = readKeys(path, keys, found, error);
    if (r == 1) {
        error = "no key file at " + path;
        return false;
    }
    if (r < 0) return false;
    for (const char* name : kNames) {
        if (!found[name]) {
            error = "key file " + path + " has no " + name;
            return false;
        }
    }
    return true;
}

// A complete file is left untouched. Otherwise keys already read keep their values and only
// missing ones are drawn at random, so completing a file does not change what clients already
// share.
bool loadOrCreateKeys(const std::string& path, ServerKeys& keys, std::string& error) {
    std::map<std::string, bool> found;
    int r = readKeys(path, keys, found, error);
    if (r < 0) return false;
    const bool fresh = r == 1;
    bool changed = false;
    for (const char* name : kNames) {
        if (found[name]) continue;
        if (!randomKey(*slot(keys, name))) {
            error = "no random numbers for a new key";
            return false;
        }
        changed = true;
    }
    if (!changed) return true;
    std::ostringstream text;
    text << "# plonko-server keys: keep this file private (mode 0600).\n"
         << "# request_key and script_sign_key go to the game's values file; player_key never leaves the server.\n"
         << "request_key=" << keyToHex(keys.request) << "\n"
         << "script_sign_key=" << keyToHex(keys.scriptSign) << "\n"
         << "player_key=" << keyToHex(keys.player) << "\n";
    if (!fresh) return writeFileAtomic(path, text.str(), 0600, error);
    // A new file is linked into place, never renamed over: two servers started at once
    // with the same missing file must end up with the same keys.
    std::string tmp = writeTemp(path, text.str(), 0600, error);
    if (tmp.empty()) return false;
    int linked = ::link(tmp.c_str(), path.c_str());
    // Saved at once, since the unlink below may overwrite errno.
    int linkErrno = errno;
    ::unlink(tmp.c_str());
    if (linked == 0) return true;
    // Another process linked its file first. Its keys replace the ones drawn here, and loadKeys
    // can demand all three because a linked file was already fully written.
    if (linkErrno == EEXIST) return loadKeys(path, keys, error);
    error = "cannot write " + path + ": " + std::strerror(linkErrno);
    return false;
}

// Leaves out player_key, and gives the same address as server_url and log_host.
bool writeValuesFile(const std::string& path, const std::string& serverUrl, const ServerKeys& keys,
                     std::string& error) {
    std::ostringstream text;
    text << "# Values of the game's online backend, written by plonko-server. Holds keys: keep it private.\n"
         << "server_url=" << serverUrl << "\n"
         << "pc_request_key=" << keyToHex(keys.request) << "\n"
         << "pc_script_sign_key=" << keyToHex(keys.scriptSign) << "\n"
         << "log_host=" << serverUrl << "\n";
    return writeFileAtomic(path, text.str(), 0600, error);
}

}  // namespace plonko::server
