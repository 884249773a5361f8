// Getting the player's records out of a damaged SQLite database, and putting them in a new one.
//
// SQLite refuses a file whose header, index or tree pages are damaged, although most of its
// rows are usually intact. scanDatabase reads the file's pages itself (never through SQLite,
// never writing): the committed frames of the "-wal" log are laid over the main file, every
// table's tree is walked from its root, and leaf pages that no tree reaches any more (their
// parent page was damaged) are read too. A damaged page or cell is counted and skipped; the
// rest is kept.
//
// The other helpers are the steps every store takes with a damaged file: check it, build the
// new file beside it, keep the damaged files under a timestamped name (never replacing an
// earlier copy), and put the new file in place.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace engine::sqlitesalvage {

struct Value {
    enum class Kind { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    int64_t i = 0;
    double d = 0;
    std::string bytes;  // Text and Blob
};

struct Row {
    int64_t rowid = 0;
    std::vector<Value> values;
    bool live = false;  // reached from its table's root (false: found on a page no tree reaches)
};

struct SchemaEntry {
    std::string type, name, tableName, sql;
    uint32_t root = 0;
};

struct Scan {
    bool found = false;     // there was a main file or a log to read
    bool headerOk = false;  // the main header (after the log) is a database header
    uint32_t pageSize = 0;
    uint32_t pageCount = 0;
    int logFrames = 0;  // committed frames of the log laid over the file
    int badPages = 0;   // pages a tree points at (or that looked like rows) that do not parse
    int badCells = 0;   // cells that do not parse on pages that do
    std::vector<SchemaEntry> schema;
    // Rows by the root page of their table; rows of pages that no tree reaches are under 0.
    std::map<uint32_t, std::vector<Row>> rows;

    const SchemaEntry* table(const std::string& name) const;
};

// Reads `path` and `path + "-wal"`. Only reads.
Scan scanDatabase(const std::string& path);

enum class Health { Missing, Healthy, Damaged };

// SQLite's own verdict on the file: opens it for writing (a reader would miss a log that
// needs recovering), runs the integrity check, and closes without folding the log into the
// file, so a damaged file stays as it was. A zero-length file with a non-empty log beside
// it is damaged (SQLite would take it as new and drop the log).
Health checkDatabase(const std::string& path, std::string* problem);

// Keeps `path` and its "-wal" and "-shm" as "<path>.broken-<local time>[-n]" (+"-wal",
// "-shm"): the main file by a second link (or a copy), the log files moved. Returns the
// name given to the main file, or empty when it could not be kept (nothing is then moved).
std::string keepDamagedCopy(const std::string& path);

// Replaces `path` by `rebuilt` (a complete database file, log folded in): the damaged
// file's log files are removed first, so they can never be laid over the new file.
bool installRebuilt(const std::string& rebuilt, const std::string& path);

// Writes a new database at `newPath` with the tables and indexes of the scan's schema and
// every row recovered (rows no tree reaches go to the one table with their column count,
// newest first, never over a row already there). Returns the rows written, or -1.
int rebuildDatabase(const Scan& scan, const std::string& newPath, bool walMode, std::string* error);

// The whole repair for a database file whose layout this code does not know: check it, and
// when damaged rebuild it from what can be read, keep the damaged files and put the new file
// in place. Reports the incident (StoreNotice). The new file is in WAL mode when `walMode`
// says so or the damaged one was. Returns false when the file was damaged and could not be
// replaced (the caller then opens it as it is).
bool repairIfDamaged(const std::string& path, const std::string& storeLabel, bool walMode, bool aboutProgress);

}  // namespace engine::sqlitesalvage
