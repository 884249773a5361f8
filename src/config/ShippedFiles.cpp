/*
 * Checks an asset folder before launch and collects every problem found, so one run can report
 * several faults. checkShippedFiles first probes the root and returns early if it cannot be
 * listed, then looks for the required files, checks each table in kTables against its rule, and
 * last walks the whole tree. The table pass stays silent about unreadable or unparsable files
 * because the walk opens them again and reports them once. Helpers append finished sentences to a
 * shared problems vector, and checkTable compares that vector's size before and after to decide
 * whether its level count can be used.
 */
#include "config/ShippedFiles.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <json/json.h>
#include <pugixml.hpp>

namespace fs = std::filesystem;

namespace config {

namespace {

// The JSON types a required field can be held to; kindName and isKind each switch over these
// values, so a new one needs a case in both.
enum class Kind { Number, Text, Array, Object };

// One required member of a record. Members that no Field names are ignored, so a table may carry
// extra data without being reported.
struct Field {
    const char* key;
    Kind kind;
};

// What one table under jsonconfig/ must look like. The top level is always an object of
// records; a record is an object holding `fields`, or (nested) an object whose every
// member is such an object.
struct TableRule {
    // File name relative to jsonconfig/; checkTable also compares it with "level.json" to decide
    // whether to run the level numbering test.
    const char* file;
    // When false, record keys are free text and are not checked.
    bool numberedKeys;  // record keys are decimal numbers ("1", "2", ...)
    bool needsRecords;  // an empty table is a broken install
    // With nested set, a record such as {"a": {...}, "b": {...}} has a and b checked one by one,
    // and the record itself only has to be an object.
    bool nested;        // fields apply to the members of each record
    // An empty list still requires each checked value to be an object, because checkFields tests
    // that before it looks at the fields.
    std::vector<Field> fields;
};

// The order here is the order in which table problems are reported. A table listed here is also
// required to exist, so it does not belong in kRequired as well.
const std::vector<TableRule> kTables = {
    {"level.json",
     true,
     true,
     false,
     {{"luckycoin_prob", Kind::Number},
      {"luckycoin_eachmax", Kind::Number},
      {"score_modulus", Kind::Number},
      {"regret", Kind::Number},
      {"unlock_row", Kind::Number},
      {"unlock_coin", Kind::Number},
      {"level_name", Kind::Text},
      {"level_desc", Kind::Text}}},
    {"translate.json", false, true, false, {{"zh_CN", Kind::Text}}},
    {"mall.json",
     true,
     true,
     false,
     {{"tag", Kind::Text}, {"price", Kind::Number}, {"num", Kind::Number}, {"name", Kind::Text}}},
    {"signin.json", true, true, false, {{"rewards", Kind::Array}}},
    {"dailytask.json", false, false, true, {{"count", Kind::Number}, {"rewards", Kind::Object}}},
    {"achievement.json",
     true,
     false,
     false,
     {{"achievement_id", Kind::Number}, {"name", Kind::Text}, {"content", Kind::Array}}},
    {"activities.json", false, false, false, {{"conditions", Kind::Array}}},
    {"rankingrewards.json", false, false, true, {}},
};

// Files the start-up reads by name, besides the tables.
const char* const kRequired[] = {"TumblewickStageInfo.json", "cubes.plist", "newboxes.plist", "src/main.lua"};

// The wording completes the sentence 'has "price" that is not ...' in checkFields, which is why
// each text carries its article.
const char* kindName(Kind k) {
    switch (k) {
        case Kind::Number: return "a number";
        case Kind::Text: return "a text";
        case Kind::Array: return "a list";
        case Kind::Object: return "an object";
    }
    return "?";
}

// Whole and fractional numbers both count as Number, while true and false are kept out explicitly.
// A quoted number such as "5" is a Text and fails a Number field.
bool isKind(const Json::Value& v, Kind k) {
    switch (k) {
        case Kind::Number: return v.isNumeric() && !v.isBool();
        case Kind::Text: return v.isString();
        case Kind::Array: return v.isArray();
        case Kind::Object: return v.isObject();
    }
    return false;
}

// Fewer than 10 digits keeps the value within a 32-bit int: the largest key accepted is 999999999.
// Signs, spaces and the empty string are refused, but leading zeros pass, so "01" is decimal here.
bool isDecimal(const std::string& s) {
    return !s.empty() && s.size() < 10 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads the whole file; false with the system's reason.
bool readFile(const fs::path& p, std::string& text, std::string& why) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        why = std::strerror(errno ? errno : EIO);
        return false;
    }
    std::ostringstream ss;
    // For an empty file this sets the fail state on ss and not on in, so the function still
    // returns true with empty text; the parsers' wrappers then report "empty file".
    ss << in.rdbuf();
    if (in.bad()) {
        why = "read error";
        return false;
    }
    text = ss.str();
    return true;
}

// "line L, column C" of a byte offset into text, both counted from 1.
std::string position(const std::string& text, size_t offset) {
    // A parser may report an offset at or past the end; clamping keeps the count and the search
    // below inside the text.
    offset = std::min(offset, text.size());
    size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n'));
    size_t lineStart = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    size_t column = (lineStart == std::string::npos || offset == 0) ? offset + 1 : offset - lineStart;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Returns an empty string when the text is a usable plist, otherwise the problem without the file
// name, which the caller puts in front. On success doc holds the parsed tree.
std::string xmlProblem(const std::string& text, pugi::xml_document& doc) {
    if (text.empty()) return "empty file";
    pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size());
    if (!r) return position(text, static_cast<size_t>(r.offset)) + ": " + r.description();
    // A missing <plist> yields a null node whose child() is null too, so the chained lookup needs
    // no check in between.
    if (!doc.child("plist").child("dict")) return "not a property list (no <plist><dict>)";
    return {};
}

// One record (or nested member) against its required fields.
void checkFields(const std::string& path, const std::string& where, const Json::Value& record,
                 const std::vector<Field>& fields, std::vector<std::string>& problems) {
    // Looking up a member by key is only valid on an object, so anything else is reported and left
    // before the loop.
    if (!record.isObject()) {
        problems.push_back(path + ": " + where + " should be an object");
        return;
    }
    for (const Field& f : fields) {
        // The const lookup returns a null value for an absent key and adds nothing to the record.
        // A key written with an explicit null is therefore reported as lacking too.
        const Json::Value& v = record[f.key];
        if (v.isNull())
            problems.push_back(path + ": " + where + " lacks \"" + f.key + "\"");
        else if (!isKind(v, f.kind))
            problems.push_back(path + ": " + where + " has \"" + f.key + "\" that is not " + kindName(f.kind));
    }
}

// Returns the number of levels for a level.json without problems, and 0 for every other table or
// outcome. All records are checked even after a failure, so each bad one gets its own message.
int checkTable(const std::string& path, const TableRule& rule, const Json::Value& root,
               std::vector<std::string>& problems) {
    // problems already holds entries from earlier checks, so only growth beyond this size counts
    // against the present table.
    size_t before = problems.size();
    if (!root.isObject()) {
        problems.push_back(path + ": the top level should be an object of records");
        return 0;
    }
    if (rule.needsRecords && root.empty()) problems.push_back(path + ": the table has no records");
    for (auto it = root.begin(); it != root.end(); ++it) {
        const std::string key = it.name();
        const std::string where = "record \"" + key + "\"";
        if (rule.numberedKeys && !isDecimal(key)) problems.push_back(path + ": " + where + " is not numbered");
        if (!rule.nested) {
            checkFields(path, where, *it, rule.fields, problems);
            continue;
        }
        if (!it->isObject()) {
            problems.push_back(path + ": " + where + " should be an object");
            continue;
        }
        for (auto m = it->begin(); m != it->end(); ++m)
            checkFields(path, where + " entry \"" + m.name() + "\"", *m, rule.fields, problems);
    }
    if (std::string(rule.file) != "level.json" || problems.size() != before) return 0;
    // Readers index the level table by level - 1 in the loader's (byte-wise) key order, so
    // the keys must run 1, 2, ... without gaps, and stay single digits ("10" sorts before "2").
    int n = static_cast<int>(root.size());
    if (n > 9) {
        problems.push_back(path + ": " + std::to_string(n) + " levels; at most 9 are supported");
        return 0;
    }
    // Keys are distinct, so finding all of 1 to n among n keys proves there are no others. With
    // "1", "2" and "4", n is 3 and level 3 is reported missing; "01" does not stand in for "1".
    for (int i = 1; i <= n; ++i) {
        if (!root.isMember(std::to_string(i))) {
            problems.push_back(path + ": levels should be numbered 1 to " + std::to_string(n) + "; level " +
                               std::to_string(i) + " is missing");
            return 0;
        }
    }
    return n;
}

// Unlike the tables, the stage file is an array and must hold at least one stage. Messages count
// stages from 1, so index 0 is called "stage 1".
void checkStageFile(const std::string& path, const Json::Value& root, std::vector<std::string>& problems) {
    if (!root.isArray() || root.empty()) {
        problems.push_back(path + ": the top level should be a list of stages");
        return;
    }
    for (Json::ArrayIndex i = 0; i < root.size(); ++i)
        checkFields(path, "stage " + std::to_string(i + 1), root[i],
                    {{"StageID", Kind::Number}, {"StageName", Kind::Text}}, problems);
}

// The comparison is case-sensitive and ext includes the dot: "a.JSON" does not match ".json" and
// is then only tested for being readable.
bool hasExtension(const fs::path& p, const char* ext) { return p.extension() == ext; }

}  // namespace

// On any failure out is left untouched; on success the parsed value is moved into it. The type of
// the top value is left to the callers.
std::string jsonProblem(const std::string& text, Json::Value* out) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return "empty file";
    Json::CharReaderBuilder builder;
    builder["failIfExtra"] = true;
    builder["rejectDupKeys"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    std::string errors;
    bool ok = false;
    try {
        ok = reader->parse(text.data(), text.data() + text.size(), &parsed, &errors);
    } catch (const std::exception& e) {
        return std::string("cannot be read: ") + e.what();  // absurd nesting depth
    }
    if (ok) {
        if (out) *out = std::move(parsed);
        return {};
    }
    // jsoncpp formats "* Line 3, Column 5\n  Missing ',' or '}' in object declaration\n...":
    // keep the first error, as "line 3, column 5: Missing ...".
    std::istringstream lines(errors);
    std::string where, what;
    std::getline(lines, where);
    std::getline(lines, what);
    // The leading set includes '*' to drop the bullet in front of the position line.
    auto trim = [](std::string s) {
        size_t a = s.find_first_not_of(" *\t");
        size_t b = s.find_last_not_of(" \t\r");
        return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    where = trim(where);
    what = trim(what);
    // Lowers the two capitals so the text matches what position() writes for plists. The index c
    // is at the comma, so c + 2 is the 'C' of "Column".
    if (where.rfind("Line ", 0) == 0) where[0] = 'l';
    if (size_t c = where.find(", Column "); c != std::string::npos) where[c + 2] = 'c';
    // Without a usable first line, the whole message is passed on so the failure is not returned
    // as an empty string, which would mean success.
    if (where.empty()) return trim(errors);
    return what.empty() ? where : where + ": " + what;
}

// Any problem, even in an unrelated file, leaves levels at 0. A rootProblem means problems is
// still empty because nothing further was examined.
ShippedFilesCheck checkShippedFiles(const std::string& assetRoot) {
    ShippedFilesCheck out;
    const fs::path root(assetRoot);
    // Passing an error code makes the filesystem calls report failure through their result and not
    // by throwing.
    std::error_code ec;
    if (!fs::exists(root, ec)) {
        out.rootProblem = "the asset folder " + root.string() + " does not exist";
        return out;
    }
    if (!fs::is_directory(root, ec)) {
        out.rootProblem = "the asset folder " + root.string() + " is not a folder";
        return out;
    }
    // A folder can exist and still refuse to be listed; opening it is the direct test, and the
    // handle is closed at once.
    if (DIR* d = opendir(root.c_str())) {
        closedir(d);
    } else {
        out.rootProblem = "the asset folder " + root.string() + " cannot be read: " + std::strerror(errno);
        return out;
    }

    auto full = [&](const std::string& rel) { return (root / rel).string(); };
    for (const char* name : kRequired)
        if (!fs::exists(root / name, ec)) out.problems.push_back(full(name) + ": missing");

    for (const TableRule& rule : kTables) {
        const std::string rel = std::string("jsonconfig/") + rule.file;
        std::string text, why;
        if (!fs::exists(root / rel, ec)) {
            out.problems.push_back(full(rel) + ": missing");
            continue;
        }
        if (!readFile(root / rel, text, why)) continue;  // reported by the walk below
        Json::Value value;
        std::string problem = jsonProblem(text, &value);
        if (!problem.empty()) continue;  // likewise
        int levels = checkTable(full(rel), rule, value, out.problems);
        if (std::string(rule.file) == "level.json") out.levels = levels;
    }

    // Every file of the tree: readable, and parsing when it is JSON or a plist.
    auto opts = fs::directory_options::follow_directory_symlink | fs::directory_options::skip_permission_denied;
    std::vector<fs::path> files;
    // An error ends the loop, so ec is tested again afterwards to tell a broken walk from a
    // finished one.
    for (fs::recursive_directory_iterator it(root, opts, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec so that one entry that cannot be examined does not stop the walk. A
        // dangling link, for instance, counts as a file and is reported when opening it fails.
        std::error_code fe;
        if (it->is_directory(fe)) {
            // The walk silently skips folders it has no permission to list, so each one is opened
            // here to get it reported.
            if (DIR* d = opendir(it->path().c_str()))
                closedir(d);
            else
                out.problems.push_back(it->path().string() + ": the folder cannot be read: " + std::strerror(errno));
            continue;
        }
        files.push_back(it->path());
    }
    if (ec) out.problems.push_back(root.string() + ": the folder cannot be listed: " + ec.message());
    // Directory order is unspecified; sorting gives the same message order on each run.
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
        const bool json = hasExtension(p, ".json") || hasExtension(p, ".ExportJson");
        const bool plist = hasExtension(p, ".plist");
        if (!json && !plist) {
            std::ifstream in(p, std::ios::binary);
            if (!in) out.problems.push_back(p.string() + ": cannot be read: " + std::strerror(errno ? errno : EIO));
            continue;
        }
        std::string text, why;
        if (!readFile(p, text, why)) {
            out.problems.push_back(p.string() + ": cannot be read: " + why);
            continue;
        }
        if (json) {
            Json::Value value;
            std::string problem = jsonProblem(text, &value);
            // Shape is checked only after a clean parse. The path comparison is textual and works
            // because both sides are built from root; a file of the same name in a subfolder is
            // not treated as the stage file.
            if (!problem.empty())
                out.problems.push_back(p.string() + ": " + problem);
            else if (p == root / "TumblewickStageInfo.json")
                checkStageFile(p.string(), value, out.problems);
        } else {
            pugi::xml_document doc;
            std::string problem = xmlProblem(text, doc);
            if (!problem.empty()) out.problems.push_back(p.string() + ": " + problem);
        }
    }
    // Clears a count taken from a good level table when something else failed.
    if (!out.problems.empty()) out.levels = 0;
    return out;
}

}  // namespace config
