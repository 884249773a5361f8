#include "engine/platform/UserDefault.h"

#include <sqlite3.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_map>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/SqliteSalvage.h"
#include "engine/platform/StoreNotice.h"

namespace engine {

namespace {

void logLine(const char* what, const std::string& detail) { log("UserDefault: %s: %s", what, detail.c_str()); }

// What a key holds. The numbers are stored in the database's `type` column, so they are
// part of the file format: never renumber them.
enum class Type : int { Bool = 1, Integer = 2, Real = 3, String = 4 };

struct Stored {
    Type type = Type::Integer;
    int64_t i = 0;  // Bool and Integer
    double d = 0;   // Real
    std::string s;  // String
};

bool parseWholeInt(const std::string& s, int64_t* out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno != 0 || end != s.c_str() + s.size()) return false;
    *out = v;
    return true;
}

bool parseWholeReal(const std::string& s, double* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size()) return false;
    *out = v;
    return true;
}

// Reals converted to integers saturate instead of overflowing; NaN has no integer value.
bool realToInt(double d, int64_t* out) {
    if (std::isnan(d)) return false;
    if (d >= 9223372036854775807.0)
        *out = std::numeric_limits<int64_t>::max();
    else if (d <= -9223372036854775808.0)
        *out = std::numeric_limits<int64_t>::min();
    else
        *out = static_cast<int64_t>(d);
    return true;
}

bool asInt64(const Stored& v, int64_t* out) {
    switch (v.type) {
        case Type::Bool:
        case Type::Integer: *out = v.i; return true;
        case Type::Real: return realToInt(v.d, out);
        case Type::String: {
            if (parseWholeInt(v.s, out)) return true;
            double d;
            return parseWholeReal(v.s, &d) && realToInt(d, out);
        }
    }
    return false;
}

bool asReal(const Stored& v, double* out) {
    switch (v.type) {
        case Type::Bool:
        case Type::Integer: *out = static_cast<double>(v.i); return true;
        case Type::Real: *out = v.d; return true;
        case Type::String: return parseWholeReal(v.s, out);
    }
    return false;
}

std::string realText(double d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

std::string asText(const Stored& v) {
    switch (v.type) {
        case Type::String: return v.s;
        case Type::Bool: return v.i ? "true" : "false";
        case Type::Integer: return std::to_string(v.i);
        case Type::Real: return realText(v.d);
    }
    return {};
}

constexpr const char* kFileName = "UserDefault.sqlite";

long long sizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The records a damaged file still holds. A key can turn up more than once (an old copy of
// its row on a page no tree reaches any more): an INSERT OR REPLACE gives the new row a
// rowid above every other, so the highest rowid is the newest write.
struct Salvaged {
    std::unordered_map<std::string, Stored> values;
    int badPages = 0, badCells = 0;
    bool found = false;
};

bool storedFrom(const sqlitesalvage::Row& row, std::string* key, Stored* out) {
    using K = sqlitesalvage::Value::Kind;
    if (row.values.size() != 3 || row.values[0].kind != K::Text || row.values[1].kind != K::Integer) return false;
    const sqlitesalvage::Value& v = row.values[2];
    Stored s;
    switch (row.values[1].i) {
        case int(Type::Bool):
        case int(Type::Integer):
            if (v.kind != K::Integer) return false;
            s.i = v.i;
            break;
        case int(Type::Real):
            if (v.kind == K::Real)
                s.d = v.d;
            else if (v.kind == K::Integer)
                s.d = static_cast<double>(v.i);
            else
                return false;
            break;
        case int(Type::String):
            if (v.kind != K::Text && v.kind != K::Blob) return false;
            s.s = v.bytes;
            break;
        default: return false;
    }
    s.type = static_cast<Type>(row.values[1].i);
    *key = row.values[0].bytes;
    *out = std::move(s);
    return true;
}

Salvaged salvageStore(const std::string& path) {
    sqlitesalvage::Scan scan = sqlitesalvage::scanDatabase(path);
    Salvaged out;
    out.found = scan.found;
    out.badPages = scan.badPages;
    out.badCells = scan.badCells;
    struct Best {
        int64_t rowid;
        bool live;
    };
    std::unordered_map<std::string, Best> best;
    const sqlitesalvage::SchemaEntry* table = scan.table("data");
    for (const auto& [root, rows] : scan.rows) {
        // The table's own tree and pages no tree reaches; other tables are not ours.
        if (root != 0 && (!table || root != table->root)) continue;
        for (const sqlitesalvage::Row& r : rows) {
            std::string key;
            Stored v;
            if (!storedFrom(r, &key, &v)) continue;
            auto it = best.find(key);
            if (it != best.end() &&
                (r.rowid < it->second.rowid || (r.rowid == it->second.rowid && (it->second.live || !r.live))))
                continue;
            best[key] = {r.rowid, r.live};
            out.values[key] = std::move(v);
        }
    }
    return out;
}

const char* kSchema = "CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value);";

bool bindStored(sqlite3_stmt* put, const std::string& key, const Stored& v) {
    sqlite3_reset(put);
    sqlite3_bind_text(put, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_int(put, 2, static_cast<int>(v.type));
    switch (v.type) {
        case Type::Bool:
        case Type::Integer: sqlite3_bind_int64(put, 3, v.i); break;
        case Type::Real: sqlite3_bind_double(put, 3, v.d); break;
        case Type::String: sqlite3_bind_text(put, 3, v.s.data(), static_cast<int>(v.s.size()), SQLITE_STATIC); break;
    }
    int rc = sqlite3_step(put);
    sqlite3_reset(put);
    sqlite3_clear_bindings(put);
    return rc == SQLITE_DONE;
}

// A complete store file with these values at `file` (its log folded in), made aside and
// moved into place by the caller, so a half-made store is never the player's store.
bool writeStoreFile(const std::string& file, const std::unordered_map<std::string, Stored>& values) {
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((file + suffix).c_str());
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr) ==
                   SQLITE_OK;
    ok = ok && sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* put = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO data(key, type, value) VALUES(?1, ?2, ?3)", -1, &put,
                                  nullptr) == SQLITE_OK;
    for (auto it = values.begin(); ok && it != values.end(); ++it) ok = bindStored(put, it->first, it->second);
    sqlite3_finalize(put);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok && db) logLine("cannot write a new store", file + ": " + sqlite3_errmsg(db));
    if (sqlite3_close(db) != SQLITE_OK) ok = false;
    if (ok) {
        FILE* f = std::fopen(file.c_str(), "rb");
        if (f) {
            ::fsync(fileno(f));
            std::fclose(f);
        }
    }
    for (const char* suffix : {"-wal", "-shm"}) ::unlink((file + suffix).c_str());
    if (!ok) ::unlink(file.c_str());
    return ok;
}

}  // namespace

struct UserDefault::Impl {
    std::string path;
    sqlite3* db = nullptr;
    sqlite3_stmt* put = nullptr;
    sqlite3_stmt* del = nullptr;
    sqlite3_stmt* begin = nullptr;
    sqlite3_stmt* commit = nullptr;
    bool inTransaction = false;
    // Set when a statement failed: the cache then holds writes the file lacks, and the
    // next transaction (or flush) writes the cache out whole.
    bool needRewrite = false;
    int ioErrors = 0;  // failed statements in a row that were I/O errors
    int repairs = 0;   // new files written this run after damage while running
    std::unordered_map<std::string, Stored> cache;

    void open();
    bool createNew();
    bool recoverAtOpen(const std::string& problem);
    void repairFromCache(const std::string& problem);
    bool openFile();
    void close();
    bool ensureTransaction();
    bool bindAndStep(const std::string& key, const Stored& v);
    void write(const std::string& key, const Stored& v);
    void erase(const std::string& key);
    void commitNow();
    void stepFailed(const char* what);
    bool rewriteAll();
};

bool UserDefault::Impl::openFile() {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        logLine("cannot open", path + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
        return false;
    }
    sqlite3_busy_timeout(db, 1000);  // another process (a tool) holding the lock
    // WAL: a commit is one append to the log, and a process killed at any moment leaves
    // the last committed state. synchronous=NORMAL keeps every commit across a process
    // kill (the log is in the OS's hands at commit); only a power cut can roll back the
    // newest commits, and it still cannot corrupt the file.
    const char* setup =
        "PRAGMA journal_mode=WAL;"
        "PRAGMA synchronous=NORMAL;"
        "CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value);";
    char* err = nullptr;
    if (sqlite3_exec(db, setup, nullptr, nullptr, &err) != SQLITE_OK) {
        logLine("cannot set up", path + ": " + (err ? err : sqlite3_errmsg(db)));
        sqlite3_free(err);
        return false;
    }
    sqlite3_stmt* sel = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT key, type, value FROM data", -1, &sel, nullptr) != SQLITE_OK) return false;
    int rc;
    while ((rc = sqlite3_step(sel)) == SQLITE_ROW) {
        const char* k = reinterpret_cast<const char*>(sqlite3_column_text(sel, 0));
        std::string key(k ? k : "", static_cast<size_t>(sqlite3_column_bytes(sel, 0)));
        Stored v;
        int type = sqlite3_column_int(sel, 1);
        switch (type) {
            case int(Type::Bool):
            case int(Type::Integer): v.i = sqlite3_column_int64(sel, 2); break;
            case int(Type::Real): v.d = sqlite3_column_double(sel, 2); break;
            case int(Type::String): {
                const char* t = reinterpret_cast<const char*>(sqlite3_column_text(sel, 2));
                v.s.assign(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(sel, 2)));
                break;
            }
            default: logLine("skipping a value of unknown type", key); continue;
        }
        v.type = static_cast<Type>(type);
        cache[key] = std::move(v);
    }
    sqlite3_finalize(sel);
    if (rc != SQLITE_DONE) {
        logLine("cannot read", path + ": " + sqlite3_errmsg(db));
        cache.clear();
        return false;
    }
    return sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO data(key, type, value) VALUES(?1, ?2, ?3)", -1, &put,
                              nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(db, "DELETE FROM data WHERE key = ?1", -1, &del, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(db, "BEGIN", -1, &begin, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr) == SQLITE_OK;
}

void UserDefault::Impl::open() {
    FileUtils* fu = FileUtils::getInstance();
    std::string dir = fu->getWritablePath();
    fu->createDirectory(dir);
    path = dir + kFileName;
    std::string problem;
    bool damaged = false;
    const long long size = sizeOf(path);
    if (size == 0) {
        // A store file is made whole before it gets its name, so an empty one is a damaged
        // one (truncated by something else), whether or not its log still holds the data.
        damaged = true;
        problem = sizeOf(path + "-wal") > 0 ? "the file is empty but its log is not" : "the file is empty";
    } else if (size < 0 && sizeOf(path + "-wal") > 0) {
        damaged = true;  // a new file would have the old log laid over it
        problem = "the file is missing but its log is not";
    } else if (size < 0) {
        if (!createNew()) {
            logLine("running without a file; nothing will be kept", path);
            return;
        }
    } else {
        damaged = sqlitesalvage::checkDatabase(path, &problem) == sqlitesalvage::Health::Damaged;
    }
    if (!damaged) {
        if (openFile()) return;
        int code = db ? sqlite3_errcode(db) & 0xff : SQLITE_CANTOPEN;
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
            damaged = true;
            problem = db ? sqlite3_errmsg(db) : "unreadable";
        }
        if (db) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);  // leave it as it is
        close();
    }
    if (damaged && recoverAtOpen(problem)) return;
    // Without a file the game still runs: values live in the cache until the process ends.
    logLine("running without a file; nothing will be kept", path);
}

bool UserDefault::Impl::createNew() {
    const std::string made = path + ".new";
    if (!writeStoreFile(made, {})) return false;
    if (std::rename(made.c_str(), path.c_str()) != 0) {
        ::unlink(made.c_str());
        return false;
    }
    return true;
}

// Every record that can still be read goes into a new file; the damaged files are kept
// under a name of their own. The cache starts from what was read, even when no file can
// be written, so the run goes on with the player's values.
bool UserDefault::Impl::recoverAtOpen(const std::string& problem) {
    Salvaged salvaged = salvageStore(path);
    cache = salvaged.values;
    StoreIncident incident;
    incident.store = "save";
    incident.file = path;
    incident.what = problem;
    incident.recovered = static_cast<int>(cache.size());
    incident.outcome = cache.empty()                              ? StoreIncident::Outcome::NotRecovered
                       : (salvaged.badPages || salvaged.badCells) ? StoreIncident::Outcome::PartlyRecovered
                                                                  : StoreIncident::Outcome::Recovered;
    const std::string made = path + ".rebuilding";
    bool ok = writeStoreFile(made, cache);
    if (ok) {
        incident.keptAs = sqlitesalvage::keepDamagedCopy(path);
        ok = !incident.keptAs.empty() && sqlitesalvage::installRebuilt(made, path);
    }
    if (!ok) {
        ::unlink(made.c_str());
        logLine("the store is damaged and no new file could be made; values stay in memory", path + ": " + problem);
        return false;
    }
    reportStoreIncident(incident);
    std::unordered_map<std::string, Stored> recovered = cache;
    if (openFile()) return true;
    close();
    cache = std::move(recovered);
    return false;
}

// Damage found while running: the cache holds every value the player has, so a new file is
// written from it at once and saving goes on there.
void UserDefault::Impl::repairFromCache(const std::string& problem) {
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction = false;
    ++repairs;
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);  // leave the damaged file as it is
    close();
    StoreIncident incident;
    incident.store = "save";
    incident.file = path;
    incident.what = problem + " (while saving)";
    incident.recovered = static_cast<int>(cache.size());
    const std::string made = path + ".rebuilding";
    bool ok = writeStoreFile(made, cache);
    if (ok) {
        incident.keptAs = sqlitesalvage::keepDamagedCopy(path);
        ok = !incident.keptAs.empty() && sqlitesalvage::installRebuilt(made, path);
    }
    if (!ok) ::unlink(made.c_str());
    std::unordered_map<std::string, Stored> values = cache;
    bool opened = openFile();
    cache = std::move(values);  // the file read back is the cache written, or behind it
    if (!opened) {
        close();
        logLine("running without a file; nothing more will be kept", path);
        return;
    }
    if (ok) {
        needRewrite = false;
        ioErrors = 0;
        reportStoreIncident(incident);
    } else {
        needRewrite = true;  // back on the old file: the next flush tries again from the cache
        logLine("the store is damaged and no new file could be made", path + ": " + problem);
    }
}

void UserDefault::Impl::close() {
    if (db && inTransaction) commitNow();
    for (sqlite3_stmt** s : {&put, &del, &begin, &commit}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    if (db) sqlite3_close(db);
    db = nullptr;
    inTransaction = false;
}

void UserDefault::Impl::stepFailed(const char* what) {
    const std::string message = sqlite3_errmsg(db);
    const int code = sqlite3_errcode(db) & 0xff;
    logLine(what, message);
    // The file now lacks at least this write (busy, disk full, I/O error): the cache is
    // ahead of the file.
    // Roll back what is left of the transaction (a stale snapshot would keep failing) and
    // let the next flush start afresh from the cache.
    needRewrite = true;
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction = false;
    // A damaged file fails every later write too; an I/O error may pass, so it counts as
    // damage only when the retry fails the same way. A few new files per run at most: a
    // disk that damages every file it gets is not helped by more.
    ioErrors = code == SQLITE_IOERR ? ioErrors + 1 : 0;
    const bool damaged = code == SQLITE_CORRUPT || code == SQLITE_NOTADB || ioErrors >= 2;
    if (damaged && repairs < 3) repairFromCache(message);
}

bool UserDefault::Impl::rewriteAll() {
    bool ok = sqlite3_exec(db, "DELETE FROM data", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (auto it = cache.begin(); ok && it != cache.end(); ++it) ok = bindAndStep(it->first, it->second);
    if (!ok) {
        stepFailed("cannot rewrite the store");
        return false;
    }
    needRewrite = false;
    return true;
}

bool UserDefault::Impl::bindAndStep(const std::string& key, const Stored& v) { return bindStored(put, key, v); }

bool UserDefault::Impl::ensureTransaction() {
    if (!db) return false;
    if (inTransaction) return true;
    sqlite3_reset(begin);
    if (sqlite3_step(begin) != SQLITE_DONE) {
        sqlite3_reset(begin);
        logLine("cannot begin a transaction", sqlite3_errmsg(db));
        return false;
    }
    sqlite3_reset(begin);
    inTransaction = true;
    if (needRewrite) rewriteAll();
    return inTransaction;
}

void UserDefault::Impl::write(const std::string& key, const Stored& v) {
    cache[key] = v;
    if (!ensureTransaction()) {
        if (db) needRewrite = true;  // the cache is ahead of the file; catch up next time
        return;
    }
    if (!bindAndStep(key, v)) stepFailed("cannot write");
}

void UserDefault::Impl::erase(const std::string& key) {
    cache.erase(key);
    if (!ensureTransaction()) {
        if (db) needRewrite = true;
        return;
    }
    sqlite3_reset(del);
    sqlite3_bind_text(del, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    int rc = sqlite3_step(del);
    sqlite3_reset(del);
    sqlite3_clear_bindings(del);
    if (rc != SQLITE_DONE) stepFailed("cannot delete");
}

void UserDefault::Impl::commitNow() {
    if (!db || (!inTransaction && !needRewrite)) return;  // nothing pending
    if (!ensureTransaction()) return;
    if (needRewrite && !rewriteAll()) return;
    sqlite3_reset(commit);
    int rc = sqlite3_step(commit);
    sqlite3_reset(commit);
    if (rc == SQLITE_DONE) {
        inTransaction = false;
        ioErrors = 0;
        return;
    }
    stepFailed("cannot commit");
}

static UserDefault* s_instance = nullptr;

UserDefault* UserDefault::getInstance() {
    if (!s_instance) s_instance = new UserDefault();
    return s_instance;
}

void UserDefault::destroyInstance() {
    delete s_instance;
    s_instance = nullptr;
}

UserDefault::UserDefault() : _impl(new Impl) { _impl->open(); }

UserDefault::~UserDefault() {
    _impl->close();
    delete _impl;
}

std::string UserDefault::getFilePath() const { return _impl->path; }

UserDefault::FileContents UserDefault::readStoreFile(const std::string& directory) {
    FileContents out;
    std::string dir = directory;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    const std::string path = dir + kFileName;
    const long long size = sizeOf(path), logSize = sizeOf(path + "-wal");
    if (size < 0 && logSize <= 0) return out;
    out.exists = true;
    Salvaged salvaged = salvageStore(path);
    for (const auto& [key, v] : salvaged.values) out.values[key] = asText(v);
    if (size <= 0) {
        out.damaged = true;
        out.problem = size == 0 ? "the file is empty" : "the file is missing but its log is not";
        return out;
    }
    // SQLite's integrity check on a private copy: checking the file itself would write its
    // shared-memory index, and a reader could not recover a log that needs it.
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    std::string work = (ec ? std::filesystem::path("/tmp") : tmp).string() + "/plonko-savecheck-XXXXXX";
    if (!mkdtemp(work.data())) {
        out.damaged = true;
        out.problem = std::string("cannot make a directory to check the file in: ") + std::strerror(errno);
        return out;
    }
    const std::string copy = work + "/" + kFileName;
    bool copied = std::filesystem::copy_file(path, copy, ec);
    if (copied && logSize > 0) copied = std::filesystem::copy_file(path + "-wal", copy + "-wal", ec);
    std::string problem;
    if (!copied) {
        out.damaged = true;
        out.problem = "cannot read the file: " + ec.message();
    } else if (sqlitesalvage::checkDatabase(copy, &problem) == sqlitesalvage::Health::Damaged) {
        out.damaged = true;
        out.problem = problem;
    } else if (salvaged.badPages || salvaged.badCells) {
        out.damaged = true;
        out.problem = "some pages do not read";
    }
    std::filesystem::remove_all(work, ec);
    return out;
}

UserDefault::ValueType UserDefault::getValueTypeForKey(const std::string& key) {
    auto it = _impl->cache.find(key);
    if (it == _impl->cache.end()) return ValueType::None;
    switch (it->second.type) {
        case Type::Bool: return ValueType::Bool;
        case Type::Integer: return ValueType::Integer;
        case Type::Real: return ValueType::Real;
        case Type::String: return ValueType::String;
    }
    return ValueType::None;
}

bool UserDefault::hasKey(const std::string& key) { return _impl->cache.count(key) != 0; }

void UserDefault::deleteValueForKey(const std::string& key) {
    if (_impl->cache.count(key)) _impl->erase(key);
}

void UserDefault::flush() { _impl->commitNow(); }

bool UserDefault::getBoolForKey(const std::string& key, bool defaultValue) {
    auto it = _impl->cache.find(key);
    if (it == _impl->cache.end()) return defaultValue;
    const Stored& v = it->second;
    if (v.type == Type::String) {
        if (v.s == "true") return true;
        if (v.s == "false") return false;
    }
    double d;
    return asReal(v, &d) ? d != 0 : defaultValue;
}

int64_t UserDefault::getInt64ForKey(const std::string& key, int64_t defaultValue) {
    auto it = _impl->cache.find(key);
    int64_t out;
    return it != _impl->cache.end() && asInt64(it->second, &out) ? out : defaultValue;
}

int UserDefault::getIntegerForKey(const std::string& key, int defaultValue) {
    auto it = _impl->cache.find(key);
    int64_t out;
    if (it == _impl->cache.end() || !asInt64(it->second, &out)) return defaultValue;
    if (out > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (out < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(out);
}

double UserDefault::getDoubleForKey(const std::string& key, double defaultValue) {
    auto it = _impl->cache.find(key);
    double out;
    return it != _impl->cache.end() && asReal(it->second, &out) ? out : defaultValue;
}

float UserDefault::getFloatForKey(const std::string& key, float defaultValue) {
    return static_cast<float>(getDoubleForKey(key, defaultValue));
}

std::string UserDefault::getStringForKey(const std::string& key, const std::string& defaultValue) {
    auto it = _impl->cache.find(key);
    if (it == _impl->cache.end()) return defaultValue;
    return asText(it->second);
}

void UserDefault::setBoolForKey(const std::string& key, bool value) {
    Stored v;
    v.type = Type::Bool;
    v.i = value ? 1 : 0;
    _impl->write(key, v);
}

void UserDefault::setInt64ForKey(const std::string& key, int64_t value) {
    Stored v;
    v.type = Type::Integer;
    v.i = value;
    _impl->write(key, v);
}

void UserDefault::setIntegerForKey(const std::string& key, int value) { setInt64ForKey(key, value); }

void UserDefault::setDoubleForKey(const std::string& key, double value) {
    Stored v;
    v.type = Type::Real;
    v.d = value;
    _impl->write(key, v);
}

void UserDefault::setFloatForKey(const std::string& key, float value) { setDoubleForKey(key, value); }

void UserDefault::setStringForKey(const std::string& key, const std::string& value) {
    Stored v;
    v.type = Type::String;
    v.s = value;
    _impl->write(key, v);
}

}  // namespace engine
