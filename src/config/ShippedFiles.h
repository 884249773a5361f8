// The start-up check of the files the game ships with: before anything is launched, the
// host asks whether the asset tree is there and whether its tables and data files are
// sound, so that a damaged install stops with a message naming the file instead of a game
// with blank labels and an empty level table.
//
// What counts as sound:
//   - the tree's root is a directory that can be listed;
//   - the files the start-up needs exist (the eight tables under jsonconfig/, the stage
//     file, the cube sheet, the container outlines, the entry script);
//   - every JSON file (.json, .ExportJson) and every plist parses, with nothing after the
//     top value and no key given twice in one object;
//   - every other file can be opened for reading;
//   - each table has the shape its loader expects and the fields nothing can do without
//     (a level's name and score factor, a text's zh_CN, a shop entry's item, price, count
//     and name, ...); the level table is numbered 1, 2, ... up to at most 9.
//
// The loaders themselves stay lenient (a missing field reads as 0); this is the shipped
// data's own test. Problems are complete sentences naming the file (as a full path) and,
// for a parse error, the parser's line and column.
#pragma once

#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace config {

struct ShippedFilesCheck {
    std::string rootProblem;            // the tree itself is missing or unreadable; nothing else was checked
    std::vector<std::string> problems;  // one line per bad or missing file
    int levels = 0;                     // records of the level table (0 when it is bad)
    bool ok() const { return rootProblem.empty() && problems.empty(); }
};

ShippedFilesCheck checkShippedFiles(const std::string& assetRoot);

// The first thing wrong with text as JSON, as "line L, column C: what" ("" when it
// parses). out receives the parsed value. Strict: no trailing content, no duplicate keys.
std::string jsonProblem(const std::string& text, Json::Value* out = nullptr);

}  // namespace config
