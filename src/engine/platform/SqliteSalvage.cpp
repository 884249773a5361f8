/*
 * Checks a SQLite store and, when it is damaged, rebuilds it from the rows its raw bytes still
 * hold. repairIfDamaged drives the path: checkDatabase decides, scanDatabase parses the file and
 * its write-ahead log by hand into a Scan, rebuildDatabase inserts those rows into a new file,
 * then keepDamagedCopy and installRebuilt swap the two. The new file is finished before the
 * damaged ones are moved. A Scan keys its rows by the root page of their table, with key 0 for
 * rows from leaf pages that no tree reaches.
 */
#include "engine/platform/SqliteSalvage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <unordered_set>

#include "engine/base/Log.h"
#include "engine/platform/StoreNotice.h"

namespace engine::sqlitesalvage {

namespace {

// Salvage reads whole files; a store of ours is kilobytes, so anything past this is not one.
constexpr size_t kMaxFileBytes = size_t(512) << 20;

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
// The top byte is widened before the shift; as a plain int, a byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// exists tells whether the file could be opened and is set before the size test, so a file over
// the limit is reported as present although the read fails.
bool readFile(const std::string& path, std::string& out, bool* exists) {
    std::ifstream in(path, std::ios::binary);
    if (exists) *exists = bool(in);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    std::streamoff n = in.tellg();
    if (n < 0 || size_t(n) > kMaxFileBytes) return false;
    in.seekg(0);
    out.resize(size_t(n));
    if (n > 0) in.read(out.data(), n);
    return bool(in) || n == 0;
}

// -1 stands for any failure of stat, and 0 for an empty file that is there, which is why exists
// below tests for >= 0.
off_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

bool exists(const std::string& path) { return fileSize(path) >= 0; }

// ---- the log ----

// Committed frames of a WAL file, latest image of each page, and the database size in pages
// after the last commit (0: no commit).
struct LogPages {
    uint32_t pageSize = 0;
    uint32_t dbPages = 0;
    int frames = 0;
    std::map<uint32_t, std::string> pages;
};

// A running sum: s0 and s1 come in from the previous call and go on to the next, and the unsigned
// wrap-around is part of the algorithm. From 0, 0 the words 1, 2 give s0 = 1, s1 = 3; the next
// words 3, 4 give s0 = 1 + 3 + 3 = 7 and s1 = 3 + 4 + 7 = 14.
void walChecksum(bool bigEndian, const uint8_t* p, size_t n, uint32_t& s0, uint32_t& s1) {
    for (size_t i = 0; i + 8 <= n; i += 8) {
        uint32_t a, b;
        if (bigEndian) {
            a = be32(p + i);
            b = be32(p + i + 4);
        } else {
            a = uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16 | uint32_t(p[i + 3]) << 24;
            b = uint32_t(p[i + 4]) | uint32_t(p[i + 5]) << 8 | uint32_t(p[i + 6]) << 16 | uint32_t(p[i + 7]) << 24;
        }
        s0 += a + s1;
        s1 += b + s0;
    }
}

// Reads frames from the start of the log and stops at the first one that does not verify. A page
// image waits in pending until a commit frame arrives, so pages of an unfinished transaction are
// left out. A log without any commit gives an empty result.
LogPages readLog(const std::string& data) {
    LogPages log;
    if (data.size() < 32) return log;
    const uint8_t* h = reinterpret_cast<const uint8_t*>(data.data());
    uint32_t magic = be32(h);
    if (magic != 0x377f0682 && magic != 0x377f0683) return log;
    // The lowest bit of the magic number chooses the byte order of the words being summed; the
    // header fields themselves are big-endian either way.
    bool bigEndian = magic & 1;
    uint32_t pageSize = be32(h + 8);
    // A power of two has no bit in common with the number below it: 4096 & 4095 is 0.
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1))) return log;
    uint32_t s0 = 0, s1 = 0;
    // The sum over the first 24 header bytes is also the starting value for the frames, so s0 and
    // s1 are not reset after this check.
    walChecksum(bigEndian, h, 24, s0, s1);
    if (s0 != be32(h + 24) || s1 != be32(h + 28)) return log;
    const uint32_t salt1 = be32(h + 16), salt2 = be32(h + 20);
    std::map<uint32_t, std::string> pending;  // frames since the last commit
    size_t frameBytes = 24 + size_t(pageSize);
    // Each frame is a 24-byte header and one page. With 4096-byte pages the frames start at 32,
    // 4152, 8272 and so on; an incomplete last frame is not read.
    for (size_t off = 32; off + frameBytes <= data.size(); off += frameBytes) {
        const uint8_t* f = h + off;
        // SQLite changes the salts when it starts the log over from the beginning, so a frame with
        // other salts is left from an earlier round.
        if (be32(f + 8) != salt1 || be32(f + 12) != salt2) break;
        // The sum covers the page number, the commit size and the page image, but not the salts or
        // the stored sum.
        walChecksum(bigEndian, f, 8, s0, s1);
        walChecksum(bigEndian, f + 24, pageSize, s0, s1);
        // Every sum builds on the ones before it, so after one mismatch no later frame can be
        // verified.
        if (s0 != be32(f + 16) || s1 != be32(f + 20)) break;
        uint32_t pgno = be32(f);
        if (pgno == 0) break;
        pending[pgno] = data.substr(off + 24, pageSize);
        ++log.frames;
        // This field is nonzero only in the last frame of a transaction, where it holds the
        // database size in pages. Moving pending over here lets a newer image replace an older one
        // of the same page.
        if (uint32_t commitSize = be32(f + 4)) {
            for (auto& [n, img] : pending) log.pages[n] = std::move(img);
            pending.clear();
            log.dbPages = commitSize;
            log.pageSize = pageSize;
        }
    }
    if (!log.dbPages) log = LogPages();
    return log;
}

// ---- pages and records ----

bool plausibleTreePage(const uint8_t* p, size_t size) {
    uint8_t t = p[0];
    // The b-tree page types of the SQLite format: 2 and 5 are interior pages of an index and a
    // table, 10 and 13 their leaves.
    if (t != 2 && t != 5 && t != 10 && t != 13) return false;
    uint32_t cells = be16(p + 3);
    uint32_t content = be16(p + 5);
    // The field has two bytes, so SQLite writes a content start of 65536 as 0.
    if (content == 0) content = 65536;
    // Interior pages have four more header bytes, for the right-most child.
    uint32_t hdr = (t == 2 || t == 5) ? 12 : 8;
    // The header and the two-byte cell pointers must fit: a leaf with 10 cells needs 8 + 20 = 28
    // bytes.
    return hdr + 2 * cells <= size && content <= size;
}

// Chooses the page size of a file whose header cannot be trusted: the size at which the
// pages that look like tree pages cover the most bytes. A multiple of the real size sees
// only every other page; a fraction of it mostly sees the middles of pages.
uint32_t guessPageSize(const std::string& main) {
    // Stays at 4096 when no size finds a plausible page.
    uint32_t best = 4096;
    double bestBytes = 0;
    for (uint32_t size = 512; size <= 65536; size *= 2) {
        size_t score = 0;
        // Starts at the second page, because the tree header of page 1 sits behind the 100-byte
        // file header and would not be recognised at offset 0.
        for (size_t off = size; off + size <= main.size(); off += size)
            if (plausibleTreePage(reinterpret_cast<const uint8_t*>(main.data()) + off, size)) ++score;
        double bytes = double(score) * size;
        // A larger size has to win by more than a tenth, so near ties go to the smaller one: after
        // 40960 bytes at one size, the next must cover over 45056.
        if (bytes > bestBytes * 1.1) {
            best = size;
            bestBytes = bytes;
        }
    }
    return best;
}

// Walks the b-trees over a map of page images and adds the rows to the Scan. The walks share the
// visited set, which ends cycles, keeps a page from being read twice and tells readOrphans what is
// left. Freelist and trees therefore have to be done before the orphans.
class Reader {
public:
    // Keeps references to the scan and the page map, so both must outlive the reader. usable is
    // the page size less the reserved bytes at the end of each page.
    Reader(Scan& scan, std::map<uint32_t, std::string>& pages, uint32_t usable, int encoding)
        : _scan(scan), _pages(pages), _usable(usable), _encoding(encoding) {}

    void walkTable(uint32_t root, uint32_t owner);
    void walkIndex(uint32_t root);
    void markFreelist(uint32_t trunk, uint32_t count);
    void readOrphans();

    // Pages claimed so far by a tree, an overflow chain or the freelist.
    std::unordered_set<uint32_t> visited;

private:
    // Null for a page that is not in the map; numbers taken from damaged pages can point anywhere.
    const uint8_t* page(uint32_t n) {
        auto it = _pages.find(n);
        return it == _pages.end() ? nullptr : reinterpret_cast<const uint8_t*>(it->second.data());
    }
    // Shifts only the tree header of page 1. Cell offsets count from the start of the page there
    // too, so it must not be added to them.
    size_t headerOffset(uint32_t n) const { return n == 1 ? 100 : 0; }
    bool leafCells(uint32_t n, uint32_t owner, bool live);
    bool readPayload(const uint8_t* p, size_t cellOff, uint64_t payload, std::string& out);
    bool decodeRecord(const std::string& payload, std::vector<Value>& out);

    Scan& _scan;
    std::map<uint32_t, std::string>& _pages;
    uint32_t _usable;
    int _encoding;
};

// SQLite's variable-length integers: up to 9 bytes, big-endian groups of 7 bits.
bool varint(const uint8_t* p, size_t avail, uint64_t& v, size_t& len) {
    // Builds the number seven bits at a time while the top bit says that more follows: 0x81 0x00
    // gives 1, then 1 << 7 | 0 = 128 with len 2. Running out of bytes gives false.
    v = 0;
    for (size_t i = 0; i < 9; ++i) {
        if (i >= avail) return false;
        // The ninth byte counts with all its eight bits, which makes 8 * 7 + 8 = 64.
        if (i == 8) {
            v = (v << 8) | p[i];
            len = 9;
            return true;
        }
        v = (v << 7) | (p[i] & 0x7f);
        if (!(p[i] & 0x80)) {
            len = i + 1;
            return true;
        }
    }
    return false;
}

// Collects the record of a table leaf cell, following its overflow pages. The subtractions need a
// usable size well above 35; scanDatabase lets none below 480 through. False means the record is
// cut off or its chain is broken.
bool Reader::readPayload(const uint8_t* p, size_t cellOff, uint64_t payload, std::string& out) {
    const uint64_t U = _usable;
    const uint64_t X = U - 35;
    uint64_t local = payload;
    // SQLite's rule for how much stays on the leaf, for U = 4096: X is 4061 and M is 489. A
    // payload of 5000 gives K = 489 + 4511 % 4092 = 908, which is not above X, so 908 bytes are
    // local and the other 4092 fill one overflow page exactly.
    if (payload > X) {
        uint64_t M = ((U - 12) * 32 / 255) - 23;
        uint64_t K = M + ((payload - M) % (U - 4));
        local = K <= X ? K : M;
    }
    if (cellOff + local > U) return false;
    out.assign(reinterpret_cast<const char*>(p + cellOff), size_t(local));
    if (local == payload) return true;
    // The number of the first overflow page takes the four bytes after the local part.
    if (cellOff + local + 4 > U) return false;
    uint32_t next = be32(p + cellOff + local);
    std::set<uint32_t> seen;
    while (out.size() < payload) {
        // Page 0 ends the chain, so meeting it before the payload is complete means lost data. A
        // page met twice would loop forever.
        if (next == 0 || !seen.insert(next).second) return false;
        const uint8_t* o = page(next);
        if (!o) return false;
        // Marked so that readOrphans does not take overflow content for a lost leaf page.
        visited.insert(next);
        // An overflow page begins with the four-byte number of the next one, which leaves U - 4
        // bytes of content.
        size_t take = size_t(std::min<uint64_t>(payload - out.size(), U - 4));
        out.append(reinterpret_cast<const char*>(o + 4), take);
        next = be32(o);
    }
    return true;
}

// A record is a header of type codes followed by the values in the same order. The bytes 02 11 68
// 69 say: header of 2 bytes, type 17, so odd and (17 - 12) / 2 = 2 bytes of text, "hi"; 2 + 2
// equals the payload size, so it is accepted. On failure out may already hold some values.
bool Reader::decodeRecord(const std::string& payload, std::vector<Value>& out) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(payload.data());
    size_t n = payload.size();
    uint64_t hdrSize;
    size_t len;
    // The header size counts its own bytes, so a value below len cannot be right.
    if (!varint(p, n, hdrSize, len) || hdrSize < len || hdrSize > n) return false;
    std::vector<uint64_t> types;
    for (size_t off = len; off < hdrSize;) {
        uint64_t t;
        size_t l;
        if (!varint(p + off, size_t(hdrSize) - off, t, l)) return false;
        // These two codes are reserved by SQLite and do not occur in a stored database.
        if (t == 10 || t == 11) return false;
        types.push_back(t);
        off += l;
    }
    size_t body = size_t(hdrSize);
    for (uint64_t t : types) {
        Value v;
        size_t size = 0;
        if (t == 0) {
        } else if (t <= 6) {
            // Widths do not simply count up: code 5 is a 6-byte integer and code 6 an 8-byte one.
            static const size_t kBytes[] = {0, 1, 2, 3, 4, 6, 8};
            size = kBytes[t];
            if (body + size > n) return false;
            // Starting from all ones keeps short negative numbers negative: the single byte 0xFE
            // becomes -2, not 254.
            int64_t x = (p[body] & 0x80) ? -1 : 0;  // sign-extend
            for (size_t i = 0; i < size; ++i) x = int64_t(uint64_t(x) << 8 | p[body + i]);
            v.kind = Value::Kind::Integer;
            v.i = x;
        } else if (t == 7) {
            size = 8;
            if (body + size > n) return false;
            uint64_t bits = 0;
            // Doubles are stored big-endian; the bits are assembled as an integer first, so the
            // result does not depend on the machine's byte order.
            for (size_t i = 0; i < 8; ++i) bits = bits << 8 | p[body + i];
            std::memcpy(&v.d, &bits, sizeof bits);
            v.kind = Value::Kind::Real;
        } else if (t == 8 || t == 9) {
            // Codes 8 and 9 are the constants 0 and 1 and take no bytes in the body.
            v.kind = Value::Kind::Integer;
            v.i = t == 9 ? 1 : 0;
        } else {
            // From 12 up, even codes are blobs and odd ones text, both of (t - 12) / 2 bytes; 12
            // and 13 are the empty ones.
            size = size_t((t - 12) / 2);
            if (body + size > n) return false;
            v.kind = (t & 1) ? Value::Kind::Text : Value::Kind::Blob;
            v.bytes.assign(reinterpret_cast<const char*>(p + body), size);
            if (v.kind == Value::Kind::Text && _encoding != 1) v.kind = Value::Kind::Blob;  // not ours to convert
        }
        body += size;
        out.push_back(std::move(v));
    }
    return body == n;  // a record fills its payload exactly
}

// Reads the rows of one table leaf into the list of owner. The page must exist. A bad cell is
// counted and skipped so its neighbours still come through; false means only that the pointer
// array cannot fit, and then no row was taken.
bool Reader::leafCells(uint32_t n, uint32_t owner, bool live) {
    const uint8_t* p = page(n);
    size_t h = headerOffset(n);
    uint32_t cells = be16(p + h + 3);
    size_t ptrs = h + 8;
    if (ptrs + 2 * size_t(cells) > _usable) return false;
    for (uint32_t c = 0; c < cells; ++c) {
        size_t off = be16(p + ptrs + 2 * c);
        uint64_t payload, rowid;
        size_t l1, l2;
        std::string bytes;
        Row row;
        // The order of these tests matters: the offset has to lie behind the pointers and inside
        // the page before the payload length is read, that gives l1 for finding the rowid, and
        // both lengths give the start of the record. The size limit comes before readPayload,
        // which would otherwise try to collect any length a damaged cell claims.
        if (off < ptrs + 2 * size_t(cells) || off >= _usable || !varint(p + off, _usable - off, payload, l1) ||
            !varint(p + off + l1, _usable - off - l1, rowid, l2) || payload > kMaxFileBytes ||
            !readPayload(p, off + l1 + l2, payload, bytes) || !decodeRecord(bytes, row.values)) {
            ++_scan.badCells;
            continue;
        }
        // The rowid is stored as an unsigned 64-bit number; the cast brings negative ids back.
        row.rowid = int64_t(rowid);
        row.live = live;
        _scan.rows[owner].push_back(std::move(row));
    }
    return true;
}

// Walks a table's tree with its own stack instead of recursion, so a damaged tree cannot exhaust
// the call stack. The rows go under owner, which is the root page.
void Reader::walkTable(uint32_t root, uint32_t owner) {
    std::vector<std::pair<uint32_t, int>> stack{{root, 0}};
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        // A child seen before is skipped, which ends cycles; the depth limit also cuts chains of
        // damaged pages that only look like a tree.
        if (n == 0 || depth > 32 || !visited.insert(n).second) continue;
        const uint8_t* p = page(n);
        size_t h = headerOffset(n);
        // A lost page of the schema costs no records (the tables' pages are still read, as
        // pages no tree reaches); only the tables' own pages count as bad.
        const bool rows = owner != 1;
        if (!p || (p[h] != 5 && p[h] != 13)) {
            if (rows) ++_scan.badPages;
            continue;
        }
        if (p[h] == 13) {
            if (!leafCells(n, owner, true) && rows) ++_scan.badPages;
            continue;
        }
        uint32_t cells = be16(p + h + 3);
        size_t ptrs = h + 12;
        if (ptrs + 2 * size_t(cells) > _usable) {
            ++_scan.badPages;
            continue;
        }
        // The right-most child is pushed first and the others from last to first, so they pop in
        // key order: with children 5, 6 and right-most 7 the stack gets 7, 6, 5 and page 5 is read
        // first.
        stack.push_back({be32(p + h + 8), depth + 1});
        for (uint32_t c = cells; c-- > 0;) {
            size_t off = be16(p + ptrs + 2 * c);
            // One bad pointer costs only the subtree below it; the other children are still
            // walked.
            if (off < ptrs || off + 4 > _usable) {
                ++_scan.badCells;
                continue;
            }
            stack.push_back({be32(p + off), depth + 1});
        }
    }
}

// Index pages hold no rows of their own (they repeat a table's columns); they are only
// marked, so that they are not read as lost table pages.
void Reader::walkIndex(uint32_t root) {
    std::vector<std::pair<uint32_t, int>> stack{{root, 0}};
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        // Unlike in walkTable, a page that is not in the map is passed over without being counted,
        // since losing an index page loses no row.
        if (n == 0 || depth > 32 || !_pages.count(n) || !visited.insert(n).second) continue;
        const uint8_t* p = page(n);
        size_t h = headerOffset(n);
        // A leaf has been marked by now and has nothing below it; any other type gives no children
        // to follow.
        if (p[h] != 2) continue;
        uint32_t cells = be16(p + h + 3);
        size_t ptrs = h + 12;
        if (ptrs + 2 * size_t(cells) > _usable) continue;
        stack.push_back({be32(p + h + 8), depth + 1});
        for (uint32_t c = 0; c < cells; ++c) {
            size_t off = be16(p + ptrs + 2 * c);
            if (off >= ptrs && off + 4 <= _usable) stack.push_back({be32(p + off), depth + 1});
        }
    }
}

// Marks free pages as visited. They can still hold rows deleted long ago, which readOrphans would
// otherwise bring back. A trunk page holds the next trunk, a leaf count and then the leaf page
// numbers.
void Reader::markFreelist(uint32_t trunk, uint32_t count) {
    uint32_t marked = 0;
    std::set<uint32_t> seen;
    // The page count from the header and the seen set both bound the walk, so a damaged chain
    // comes to an end.
    while (trunk && marked <= count && seen.insert(trunk).second) {
        const uint8_t* p = page(trunk);
        if (!p) return;
        visited.insert(trunk);
        ++marked;
        uint32_t leaves = be32(p + 4);
        // The list has to fit the page: at 4096 usable bytes at most (4096 - 8) / 4 = 1022 leaves.
        if (8 + size_t(leaves) * 4 > _usable) return;
        for (uint32_t i = 0; i < leaves; ++i) {
            visited.insert(be32(p + 8 + 4 * i));
            ++marked;
        }
        trunk = be32(p);
    }
}

// Must run after every tree walk, because whatever is not visited by then counts as lost. The rows
// go under key 0 with live false, as nothing tells which table they belonged to.
void Reader::readOrphans() {
    for (const auto& [n, img] : _pages) {
        if (visited.count(n)) continue;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(img.data());
        size_t h = headerOffset(n);
        // Only table leaves carry complete rows. The header checks keep out pages that merely
        // start with the byte 13.
        if (p[h] != 13 || !plausibleTreePage(p + h, _usable - h)) continue;
        visited.insert(n);
        if (!leafCells(n, 0, false)) ++_scan.badPages;
    }
}

// ---- files ----

std::string timestamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
    return buf;
}

// Copies through memory, so the size limit of readFile applies here too.
bool copyFile(const std::string& from, const std::string& to) {
    std::string data;
    if (!readFile(from, data, nullptr)) return false;
    // O_EXCL makes the call fail when the target exists, so an earlier kept copy is never
    // overwritten.
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // A short write counts as a failure, and the fsync puts the copy on disk before the original
    // is replaced.
    bool ok = ::write(fd, data.data(), data.size()) == ssize_t(data.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) ::unlink(to.c_str());
    return ok;
}

// A rename or a new link survives a power cut only once its directory is synced too. A path
// without a slash means the current directory. A failure is ignored, since the change itself has
// already been made.
void syncDirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Doubles quotes inside the name, so a"b becomes "a""b" and a name from the damaged file stays one
// identifier.
std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Parameters count from 1. SQLITE_TRANSIENT makes SQLite take its own copy of the bytes.
void bindValue(sqlite3_stmt* st, int i, const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null: sqlite3_bind_null(st, i); break;
        case Value::Kind::Integer: sqlite3_bind_int64(st, i, v.i); break;
        case Value::Kind::Real: sqlite3_bind_double(st, i, v.d); break;
        case Value::Kind::Text: sqlite3_bind_text(st, i, v.bytes.data(), int(v.bytes.size()), SQLITE_TRANSIENT); break;
        case Value::Kind::Blob: sqlite3_bind_blob(st, i, v.bytes.data(), int(v.bytes.size()), SQLITE_TRANSIENT); break;
    }
}

// Only definitions of tables and indexes are run from a damaged file, one statement each.
bool safeDefinition(sqlite3* db, const SchemaEntry& e) {
    // Names starting with sqlite_ are reserved: SQLite makes those objects itself, and automatic
    // indexes have no SQL text at all.
    if (e.sql.empty() || e.name.rfind("sqlite_", 0) == 0) return false;
    if (e.type != "table" && e.type != "index") return false;
    // 24 characters are enough for the longest prefix tested, "CREATE UNIQUE INDEX" with 19.
    std::string head = e.sql.substr(0, 24);
    for (char& c : head) c = char(std::toupper(static_cast<unsigned char>(c)));
    bool create = head.rfind("CREATE TABLE", 0) == 0 || head.rfind("CREATE INDEX", 0) == 0 ||
                  head.rfind("CREATE UNIQUE INDEX", 0) == 0;
    if (!create) return false;
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, e.sql.c_str(), int(e.sql.size()), &st, &tail) != SQLITE_OK) return false;
    // prepare compiles only the first statement and leaves tail behind it. Anything but white
    // space there means a second statement, and then nothing is run.
    bool one = !tail || std::all_of(tail, e.sql.c_str() + e.sql.size(),
                                    [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
    bool ok = one && sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    return ok;
}

struct Columns {
    std::vector<std::string> names;
    int rowidAlias = -1;  // the INTEGER PRIMARY KEY column, which is the rowid itself
};

// Asks the new database, so the table must have been created there first; a table whose definition
// failed gives no names.
Columns columnsOf(sqlite3* db, const std::string& table) {
    Columns c;
    sqlite3_stmt* st = nullptr;
    std::string sql = "PRAGMA table_info(" + quoted(table) + ")";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return c;
    int pkColumns = 0, pkIndex = -1;
    bool pkInteger = false;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        const char* type = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        // Column 5 of table_info is the position in the primary key, 0 for columns outside it.
        if (sqlite3_column_int(st, 5) > 0) {
            ++pkColumns;
            pkIndex = int(c.names.size());
            std::string t = type ? type : "";
            for (char& ch : t) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            pkInteger = t == "INTEGER";
        }
        c.names.push_back(name ? name : "");
    }
    sqlite3_finalize(st);
    // A key of two columns, or one declared as anything but INTEGER, is an ordinary column and has
    // to be inserted like the others.
    if (pkColumns == 1 && pkInteger) c.rowidAlias = pkIndex;
    return c;
}

}  // namespace

// Returns a pointer into schema, valid until that vector changes; null when there is no such
// table. Names are compared case-sensitively.
const SchemaEntry* Scan::table(const std::string& name) const {
    for (const SchemaEntry& e : schema)
        if (e.type == "table" && e.name == name) return &e;
    return nullptr;
}

// Builds the newest committed state of the pages, file first and log over it, then reads the trees
// from it. Works without a usable header: the page size then comes from the log or a guess. An
// empty schema or no rows is a valid result.
Scan scanDatabase(const std::string& path) {
    Scan scan;
    std::string main, walData;
    bool mainThere = false, walThere = false;
    readFile(path, main, &mainThere);
    readFile(path + "-wal", walData, &walThere);
    LogPages log = readLog(walData);
    scan.found = mainThere || walThere;
    scan.logFrames = log.frames;

    static const char kMagic[] = "SQLite format 3";
    auto headerOf = [](const std::string& img) {
        // 16 bytes are compared: the 15 characters and the terminating zero, which is part of the
        // file's signature.
        return img.size() >= 100 && std::memcmp(img.data(), kMagic, 16) == 0;
    };
    // Page 1 as the log has it, when it does: its header is newer than the file's.
    std::string first = log.pages.count(1) ? log.pages[1] : main.substr(0, std::min<size_t>(main.size(), 65536));
    const uint8_t* h = reinterpret_cast<const uint8_t*>(first.data());
    uint32_t pageSize = 0, reserved = 0;
    int encoding = 1;
    uint32_t freeTrunk = 0, freeCount = 0, headerPages = 0;
    if (headerOf(first)) {
        uint32_t ps = be16(h + 16);
        // The two-byte field cannot hold 65536, so SQLite stores 1 for it.
        if (ps == 1) ps = 65536;
        // At least 480 usable bytes per page keeps the subtractions in readPayload from wrapping;
        // a 512-byte page may therefore reserve 32 at most.
        if (ps >= 512 && ps <= 65536 && !(ps & (ps - 1)) && h[20] < 255 && ps - h[20] >= 480) {
            scan.headerOk = true;
            pageSize = ps;
            reserved = h[20];
            uint32_t enc = be32(h + 56);
            encoding = enc == 0 ? 1 : int(enc);
            freeTrunk = be32(h + 32);
            freeCount = be32(h + 36);
            if (be32(h + 24) == be32(h + 92)) headerPages = be32(h + 28);  // valid only with a matching counter
        }
    }
    // The header's page size comes first, then the one of a verified log, and the guess last.
    if (!pageSize) pageSize = log.pageSize ? log.pageSize : guessPageSize(main);
    scan.pageSize = pageSize;

    std::map<uint32_t, std::string> pages;
    // Rounds down, so a cut-off last page is left out: 10000 bytes at 4096 are two pages.
    uint32_t filePages = uint32_t(main.size() / pageSize);
    for (uint32_t n = 1; n <= filePages; ++n) pages[n] = main.substr(size_t(n - 1) * pageSize, pageSize);
    // Log images replace the file's because they are newer. An image of another size would not fit
    // the reader's bounds and is skipped.
    for (auto& [n, img] : log.pages)
        if (img.size() == pageSize) pages[n] = img;
    // The log's last commit knows the size best. The header's count is taken only if the file
    // really has that many pages; otherwise the file's own length decides.
    uint32_t count = log.dbPages ? log.dbPages : (headerPages && headerPages <= filePages ? headerPages : filePages);
    // Pages past the end are left from before the database shrank; kept, they would come back as
    // orphans.
    for (auto it = pages.begin(); it != pages.end();) it = it->first > count ? pages.erase(it) : std::next(it);
    scan.pageCount = count;
    if (pages.empty()) return scan;

    Reader reader(scan, pages, pageSize - reserved, encoding);
    if (scan.headerOk) reader.markFreelist(freeTrunk, freeCount);
    // The schema table (rooted at page 1, its tree header after the 100-byte file header).
    // Read even when the file header is damaged: the tree on the page is often intact.
    reader.walkTable(1, 1);
    for (const Row& r : scan.rows[1]) {
        if (r.values.size() < 5) continue;
        auto text = [&](size_t i) { return r.values[i].kind == Value::Kind::Text ? r.values[i].bytes : std::string(); };
        // The schema columns are type, name, table name, root page and SQL; the root is filled in
        // below.
        SchemaEntry e{text(0), text(1), text(2), text(4), 0};
        // A root outside the file becomes 0 but the entry stays, so the table is still created and
        // can take orphan rows.
        if (r.values[3].kind == Value::Kind::Integer && r.values[3].i > 1 && r.values[3].i <= int64_t(count))
            e.root = uint32_t(r.values[3].i);
        if (!e.type.empty() && !e.name.empty()) scan.schema.push_back(std::move(e));
    }
    // The schema's own rows have been turned into entries and are not rows to restore.
    scan.rows.erase(1);
    for (const SchemaEntry& e : scan.schema) {
        if (!e.root) continue;
        if (e.type == "table")
            reader.walkTable(e.root, e.root);
        else if (e.type == "index")
            reader.walkIndex(e.root);
    }
    // Comes last, when freelist, schema, tables and indexes have all marked their pages.
    reader.readOrphans();
    return scan;
}

// Decides whether salvage is called for. Damaged is returned only for signs of corruption; a store
// that is locked or cannot be opened counts as Healthy, with the reason in problem, so that a
// passing trouble does not start a rebuild.
Health checkDatabase(const std::string& path, std::string* problem) {
    off_t size = fileSize(path);
    if (size <= 0) {
        // SQLite makes a new database of a missing or empty file and drops the log beside
        // it, which can hold the newest commits.
        if (fileSize(path + "-wal") > 0) {
            if (problem)
                *problem = size < 0 ? "the file is missing but its log is not" : "the file is empty but its log is not";
            return Health::Damaged;
        }
        return size < 0 ? Health::Missing : Health::Healthy;
    }
    sqlite3* db = nullptr;
    // Without the create flag, a file that vanished since the size test is not made anew.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        // Locked, no access, out of memory: not something salvage can mend.
        if (problem) *problem = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        // SQLite can hand out a handle even when opening fails, and it has to be closed all the
        // same.
        sqlite3_close(db);
        return Health::Healthy;
    }
    // Closing the last connection would normally write the log into the file and delete it.
    // Salvage needs both as they were found.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(db, 1000);
    sqlite3_stmt* st = nullptr;
    Health health = Health::Healthy;
    std::string what;
    // Stops after five findings: one is enough to decide, the rest is for the log.
    rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(5)", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            std::string text = t ? t : "";
            if (text == "ok") continue;
            health = Health::Damaged;
            // The first few findings, one line each, for the log.
            size_t start = 0;
            // The length is tested before a line is added, so the line that crosses 240 characters
            // is still taken whole.
            while (start < text.size() && what.size() < 240) {
                size_t end = text.find('\n', start);
                std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
                // Lines beginning with "*** " are headings of the check, not findings.
                if (!line.empty() && line.rfind("*** ", 0) != 0) what += (what.empty() ? "" : "; ") + line;
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
    }
    // Reached when prepare failed or the rows ended in an error. The error is read before finalize
    // and close, which could replace it.
    if (rc != SQLITE_DONE) {
        // The low byte is the primary code: the extended read error 266 & 0xff is 10,
        // SQLITE_IOERR. A busy database matches none of the four and keeps its state.
        int code = sqlite3_errcode(db) & 0xff;
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_IOERR || code == SQLITE_FORMAT) {
            health = Health::Damaged;
            what = sqlite3_errmsg(db);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (problem) *problem = what;
    return health;
}

// Sets the damaged store aside and returns its new name, or "" when the main file could not be
// kept, in which case the caller must not replace it.
std::string keepDamagedCopy(const std::string& path) {
    const std::string stem = path + ".broken-" + timestamp();
    std::string aside = stem;
    // All three names have to be free, so that a kept file never meets the log of another; the
    // tries are stem, stem-2, stem-3.
    for (int n = 2; exists(aside) || exists(aside + "-wal") || exists(aside + "-shm"); ++n)
        aside = stem + "-" + std::to_string(n);
    // A hard link needs no extra space and leaves the store under its own name until the rename
    // replaces it. The copy serves file systems without links. A missing main file is passed over,
    // as its log may still be worth keeping.
    if (exists(path) && ::link(path.c_str(), aside.c_str()) != 0 && !copyFile(path, aside)) {
        log("store repair: cannot keep %s as %s: %s", path.c_str(), aside.c_str(), std::strerror(errno));
        return {};
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        std::string from = path + suffix, to = aside + suffix;
        if (exists(from) && std::rename(from.c_str(), to.c_str()) != 0 && !copyFile(from, to))
            log("store repair: cannot keep %s as %s", from.c_str(), to.c_str());
    }
    syncDirectoryOf(path);
    return aside;
}

// Call only after keepDamagedCopy has succeeded. The old log goes before the rename, since SQLite
// would look for changes to the new file in it. The rename then replaces the store in one step.
bool installRebuilt(const std::string& rebuilt, const std::string& path) {
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    if (std::rename(rebuilt.c_str(), path.c_str()) != 0) {
        log("store repair: cannot put %s in place of %s: %s", rebuilt.c_str(), path.c_str(), std::strerror(errno));
        return false;
    }
    syncDirectoryOf(path);
    return true;
}

// Writes the scanned rows into a new database and returns how many went in, or -1 after deleting
// the unfinished file. The order is tables, live rows, orphans, counters, indexes. Files left by
// an interrupted attempt are removed first.
int rebuildDatabase(const Scan& scan, const std::string& newPath, bool walMode, std::string* error) {
    ::unlink(newPath.c_str());
    ::unlink((newPath + "-wal").c_str());
    ::unlink((newPath + "-shm").c_str());
    sqlite3* db = nullptr;
    // The message is read before the handle is closed; closing a null handle does nothing.
    auto fail = [&](const std::string& why) {
        if (error) *error = why + (db ? std::string(": ") + sqlite3_errmsg(db) : std::string());
        sqlite3_close(db);
        ::unlink(newPath.c_str());
        return -1;
    };
    if (sqlite3_open_v2(newPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        return fail("cannot create " + newPath);
    // Has to come before BEGIN: SQLite does not switch to WAL inside a transaction.
    if (walMode && sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("cannot set the journal mode");
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("cannot begin");
    // A definition that fails is passed over; its table then has no columns below and drops out,
    // while the others go on.
    for (const SchemaEntry& e : scan.schema)
        if (e.type == "table") safeDefinition(db, e);
    int written = 0;
    // Table names by their number of columns, used to find a home for orphan rows.
    std::map<size_t, std::vector<std::string>> tablesByWidth;
    std::vector<std::pair<std::string, Columns>> tables;
    for (const SchemaEntry& e : scan.schema) {
        if (e.type != "table" || e.name.rfind("sqlite_", 0) == 0) continue;
        Columns cols = columnsOf(db, e.name);
        if (cols.names.empty()) continue;
        tablesByWidth[cols.names.size()].push_back(e.name);
        tables.push_back({e.name, cols});
    }
    // Inserts one row under its old rowid. For a table (id INTEGER PRIMARY KEY, name, score) and
    // the record (null, "a", 5) with rowid 7, the columns are rowid, "name" and "score", and id
    // becomes 7 through the rowid. A record shorter than the table, as stored before a column was
    // added, leaves the rest to their defaults.
    auto insert = [&](const std::string& table, const Columns& cols, const Row& row) {
        std::string names = "rowid", marks = "?";
        std::vector<const Value*> values;
        for (size_t i = 0; i < row.values.size() && i < cols.names.size(); ++i) {
            if (int(i) == cols.rowidAlias) continue;  // the rowid itself
            names += "," + quoted(cols.names[i]);
            marks += ",?";
            values.push_back(&row.values[i]);
        }
        // OR IGNORE skips a row that clashes with one already there, so whichever is inserted
        // first stays.
        std::string sql = "INSERT OR IGNORE INTO " + quoted(table) + "(" + names + ") VALUES(" + marks + ")";
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return;
        sqlite3_bind_int64(st, 1, row.rowid);
        // Parameter 1 is the rowid, so the values start at 2.
        for (size_t i = 0; i < values.size(); ++i) bindValue(st, int(i + 2), *values[i]);
        if (sqlite3_step(st) == SQLITE_DONE && sqlite3_changes(db) > 0) ++written;
        sqlite3_finalize(st);
    };
    // Rows found through their tree go in first and so win over orphans with the same id.
    for (const auto& [name, cols] : tables) {
        const SchemaEntry* e = scan.table(name);
        auto it = e && e->root ? scan.rows.find(e->root) : scan.rows.end();
        if (it == scan.rows.end()) continue;
        for (const Row& r : it->second) insert(name, cols, r);
    }
    // Rows of pages no tree reaches: to the one table of their width, newest first, never
    // over a row that is already there.
    auto orphans = scan.rows.find(0);
    if (orphans != scan.rows.end()) {
        std::vector<const Row*> sorted;
        for (const Row& r : orphans->second) sorted.push_back(&r);
        // Rowids 3, 9, 5 are tried as 9, 5, 3. For equal ids the stable sort keeps the order in
        // which the pages were read.
        std::stable_sort(sorted.begin(), sorted.end(), [](const Row* a, const Row* b) { return a->rowid > b->rowid; });
        for (const Row* r : sorted) {
            auto w = tablesByWidth.find(r->values.size());
            // With two tables of the same width the row could belong to either, so it is left out.
            if (w == tablesByWidth.end() || w->second.size() != 1) continue;
            for (const auto& [name, cols] : tables)
                if (name == w->second.front()) insert(name, cols, *r);
        }
    }
    // AUTOINCREMENT counters: a new id must stay above every id ever given, also of rows
    // since deleted.
    if (const SchemaEntry* seq = scan.table("sqlite_sequence"); seq && seq->root && scan.rows.count(seq->root)) {
        for (const Row& r : scan.rows.at(seq->root)) {
            if (r.values.size() < 2 || r.values[0].kind != Value::Kind::Text ||
                r.values[1].kind != Value::Kind::Integer)
                continue;
            sqlite3_stmt* st = nullptr;
            // The inserts above have already raised the counter to the largest rescued id. With 40
            // there and 57 in the damaged file, max keeps 57 and the next id is 58.
            if (sqlite3_prepare_v2(db, "UPDATE sqlite_sequence SET seq = max(seq, ?2) WHERE name = ?1", -1, &st,
                                   nullptr) == SQLITE_OK) {
                bindValue(st, 1, r.values[0]);
                bindValue(st, 2, r.values[1]);
                bool updated = sqlite3_step(st) == SQLITE_DONE && sqlite3_changes(db) > 0;
                sqlite3_finalize(st);
                // A table that got no rows has no counter row to update yet, so one is added;
                // otherwise its ids would start again from 1.
                if (!updated && sqlite3_prepare_v2(db, "INSERT INTO sqlite_sequence(name, seq) VALUES(?1, ?2)", -1, &st,
                                                   nullptr) == SQLITE_OK) {
                    bindValue(st, 1, r.values[0]);
                    bindValue(st, 2, r.values[1]);
                    sqlite3_step(st);
                    sqlite3_finalize(st);
                }
            }
        }
    }
    // Built last, from the finished tables. A unique index that the rescued rows violate fails
    // here and is left out; created earlier, it would have made the inserts drop rows.
    for (const SchemaEntry& e : scan.schema)
        if (e.type == "index") safeDefinition(db, e);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("cannot commit");
    // Fold the log into the file: the file is moved into place on its own.
    if (walMode) sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    // Closing fails while a statement is still open, so this also catches one that was not
    // finalized.
    if (sqlite3_close(db) != SQLITE_OK) return fail("cannot close");
    db = nullptr;
    // Puts the content on disk before installRebuilt gives the file the store's name.
    int fd = ::open(newPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return written;
}

// Call before the store is opened, because the file is replaced under its name. True means it may
// be opened: it was not found damaged, or a rebuilt one is now in place. False means that no
// rebuilt file was installed.
bool repairIfDamaged(const std::string& path, const std::string& storeLabel, bool walMode, bool aboutProgress) {
    std::string problem;
    if (checkDatabase(path, &problem) != Health::Damaged) return true;
    // Has to read the log while it still lies beside the store; keepDamagedCopy moves it away.
    Scan scan = scanDatabase(path);
    // The new file keeps the damaged one's journal mode: its header says so, or its log does.
    if (!walMode) {
        std::string head;
        readFile(path, head, nullptr);
        // Header bytes 18 and 19 are the write and read versions, and 2 in both means WAL. A log
        // with content says the same when the header is lost.
        walMode = (head.size() >= 20 && head[18] == 2 && head[19] == 2) || fileSize(path + "-wal") > 0;
    }
    std::string error;
    // Lies beside the store, so the later rename stays within one file system.
    const std::string rebuilt = path + ".rebuilding";
    int written = rebuildDatabase(scan, rebuilt, walMode, &error);
    if (written < 0) {
        log("store repair: %s (%s) is damaged (%s) and could not be rebuilt: %s", storeLabel.c_str(), path.c_str(),
            problem.c_str(), error.c_str());
        return false;
    }
    std::string kept = keepDamagedCopy(path);
    // The new file takes the store's place only once the damaged one is kept; if either step
    // fails, the new file is deleted.
    if (kept.empty() || !installRebuilt(rebuilt, path)) {
        ::unlink(rebuilt.c_str());
        return false;
    }
    StoreIncident incident;
    incident.store = storeLabel;
    incident.file = path;
    incident.keptAs = kept;
    incident.what = problem;
    incident.recovered = written;
    incident.aboutProgress = aboutProgress;
    // No row at all counts as NotRecovered. With 120 rows written, one bad cell makes it
    // PartlyRecovered and none makes it Recovered.
    incident.outcome = written == 0                       ? StoreIncident::Outcome::NotRecovered
                       : (scan.badPages || scan.badCells) ? StoreIncident::Outcome::PartlyRecovered
                                                          : StoreIncident::Outcome::Recovered;
    reportStoreIncident(incident);
    return true;
}

}  // namespace engine::sqlitesalvage
