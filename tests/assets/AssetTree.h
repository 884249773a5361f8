// Read-only view of the built asset tree, resolving names the way the game's start-up sets up the
// file search: the search paths "fonts", "particles", "audios", "src", "game", "level", "animations" in
// that order, then the tree's root; plus the frames of every sprite sheet in the tree.
#pragma once

#include <json/json.h>
#include <pugixml.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace assettest {

std::string assetsDir();  // the built tree (PLONKO_ASSETS_DIR)
std::string sourceDir();  // the source tree (PLONKO_SOURCE_DIR)
std::string dataDir();    // tests/data/assets

// Full path of `name` through the search paths, or empty.
std::string resolve(const std::string& name);
// Frame names of every TexturePacker sheet (a plist with "frames") in the tree.
const std::set<std::string>& sheetFrames();
// True when `name` is a file through the search paths or a frame of a sheet.
bool resolvesAsAsset(const std::string& name);

std::string readFile(const std::string& path);
// Parses JSON; nullopt (and the reader's message in `err`) on failure.
std::optional<Json::Value> parseJson(const std::string& text, std::string* err = nullptr);
// Width and height of a PNG from its header; nullopt when it is not a PNG.
std::optional<std::pair<int, int>> pngSize(const std::string& path);

// A plist dict as a map from key to the value node that follows it.
std::map<std::string, pugi::xml_node> plistDict(const pugi::xml_node& dict);
// "{a,b}" -> (a, b); "{{a,b},{c,d}}" -> a, b, c, d. Empty when malformed.
std::vector<double> plistNumbers(const std::string& text);

// Lines of a names file: blank lines and '#' comments skipped.
std::vector<std::string> readList(const std::string& path);

// Every regular file below `dir` whose name ends with one of `exts`, as paths relative to `dir`.
std::vector<std::string> filesBelow(const std::string& dir, const std::vector<std::string>& exts);

}  // namespace assettest
