#include "hosts/desktop/StartupChecks.h"

#include <SDL.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "config/ShippedFiles.h"
#include "engine/base/Log.h"

namespace fs = std::filesystem;

namespace plonko {

namespace {

constexpr int kExitUsage = 64;       // a bad command line
constexpr int kExitBadData = 65;     // shipped files that do not parse or lack fields
constexpr int kExitNoAssets = 66;    // no asset tree where one was expected
constexpr int kExitCantCreate = 73;  // the data folder cannot be created or written

// A run that ends on its own (--frames: the screenshot tool, scripts) must never wait for a
// click, so only an open-ended desktop run shows the box.
void showBox(const CommandLine& cl, const std::string& text) {
    if (cl.options.headless || cl.options.frames > 0) return;
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Plonko cannot start", text.c_str(), nullptr) != 0)
        engine::log("plonko: (no message box: %s)", SDL_GetError());
}

// The message a failed start shows: the log (standard error) always, and a message box on
// the desktop, where a player started from a launcher would never see standard error.
void showStartupError(const CommandLine& cl, const std::string& text) {
    engine::log("plonko: %s", text.c_str());
    showBox(cl, text);
}

std::string withoutTrailingSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// The framework's setting database in the data folder (docs/framework.md). It holds only the
// install's version records, no progress, but a damaged one silently reads every setting as
// missing; "" when it is absent or sound, else what is wrong with it.
std::string settingDatabaseProblem(const std::string& dataDir) {
    const fs::path file = fs::path(dataDir) / "setting";
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) == 0) return {};
    sqlite3* db = nullptr;
    std::string problem;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        problem = db ? sqlite3_errmsg(db) : "cannot be opened";
    } else {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            const char* row = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            if (!row || std::strcmp(row, "ok") != 0) problem = row ? row : "damaged";
        } else if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
            problem = sqlite3_errmsg(db);  // another run holding it is not damage
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return problem.empty() ? problem : file.string() + ": " + problem;
}

}  // namespace

bool prepareDataDirectory(const std::string& dir, std::string& why) {
    std::error_code ec;
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) {
        why = "it is a file, not a folder";
        return false;
    }
    if (!fs::is_directory(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec || !fs::is_directory(dir)) {
            why = "cannot create it: " + (ec ? ec.message() : std::string("not a folder"));
            return false;
        }
    }
    // Write, flush and remove a small file: what the save store will need to do.
    std::string probe = (fs::path(dir) / (".plonko-write-test-" + std::to_string(getpid()))).string();
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = std::string("cannot write in it: ") + std::strerror(errno);
        return false;
    }
    bool ok = ::write(fd, "ok\n", 3) == 3 && ::fsync(fd) == 0;
    int err = errno;
    ::close(fd);
    if (::unlink(probe.c_str()) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        why = std::string("cannot write in it: ") + std::strerror(err);
        return false;
    }
    return true;
}

int runStartupChecks(CommandLine& cl, bool gameFiles) {
    HostOptions& o = cl.options;
    if (o.assetsDir.empty()) o.assetsDir = PLONKO_DEFAULT_ASSETS_DIR;
    std::error_code cwd;
    if (fs::path abs = fs::absolute(o.assetsDir, cwd); !cwd) o.assetsDir = abs.lexically_normal().string();
    o.assetsDir = withoutTrailingSlash(o.assetsDir);

    config::ShippedFilesCheck files;
    if (gameFiles) {
        files = config::checkShippedFiles(o.assetsDir);
    } else {
        std::error_code ec;
        if (!fs::is_directory(o.assetsDir, ec))
            files.rootProblem = "the asset folder " + o.assetsDir + " does not exist";
    }
    if (!files.rootProblem.empty()) {
        showStartupError(
            cl, files.rootProblem + ".\nGive the game's asset folder with --assets DIR, or reinstall the game.");
        return kExitNoAssets;
    }
    if (!files.problems.empty()) {
        // Every problem goes to the log; the box shows the first few.
        std::string text = "the game's files are damaged:";
        for (const std::string& p : files.problems) engine::log("plonko: %s", p.c_str());
        size_t shown = 0;
        for (const std::string& p : files.problems) {
            if (++shown > 8) {
                text += "\n  ... and " + std::to_string(files.problems.size() - 8) + " more (see the log)";
                break;
            }
            text += "\n  " + p;
        }
        text += "\nReinstall the game, or rebuild its assets.";
        engine::log(
            "plonko: %zu damaged or missing file(s); the game does not start. Reinstall the game, or "
            "rebuild its assets.",
            files.problems.size());
        showBox(cl, text);
        return kExitBadData;
    }

    if (gameFiles) {
        auto level = o.extra.find("level");
        if (level != o.extra.end() && std::atol(level->second.c_str()) > files.levels) {
            std::string text =
                "--level " + level->second + ": the game has levels 1 to " + std::to_string(files.levels);
            std::fprintf(stderr, "plonko: %s\n\n%s", text.c_str(), usageText().c_str());
            return kExitUsage;
        }
    }

    if (!o.noSave) {
        std::string why;
        if (o.dataDir.empty() && (o.dataDir = defaultDataDirectory(&why)).empty()) {
            showStartupError(cl, "there is no data folder for your progress: " + why +
                                     ".\nChoose a folder with --data-dir DIR, or play without saving with --no-save.");
            return kExitCantCreate;
        }
        if (!prepareDataDirectory(o.dataDir, why)) {
            showStartupError(cl, "the data folder " + withoutTrailingSlash(o.dataDir) + " cannot be used: " + why +
                                     ".\nYour progress would not be kept. Choose another folder with --data-dir DIR, "
                                     "or play without saving with --no-save.");
            return kExitCantCreate;
        }
        // The framework rebuilds a damaged setting database from what it still holds when it
        // opens it (it holds version records, no progress), so the run goes on; the player
        // is told here, where the damage is first seen, instead of finding every setting gone.
        if (std::string bad = settingDatabaseProblem(o.dataDir); !bad.empty()) {
            std::fprintf(stderr,
                         "plonko: the setting database is damaged: %s; it is rebuilt from what it still holds.\n",
                         bad.c_str());
        }
    }
    return 0;
}

}  // namespace plonko
