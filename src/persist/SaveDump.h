// Every save record of the current data directory, decoded, as one JSON object. Used by the
// developer command `plonko --print-save --data-dir DIR` for support and bug reports.
//
//   {
//     "records":            {"<id>": value, ...},          "fs<id>"
//     "achievements":       {"<id>": value, ...},          "a<id>"
//     "achievement_tiers":  {"<id>": value, ...},          "al<id>"
//     "daily":              {"<level><slot>": value, ...}, "dt.."
//     "daily_tags":         {"<level><slot>": "tag", ...}, "dtt.."
//     "daily_collected":    {"<level><slot>": "yes"|"no"}, "dtc.."
//     "activities":         {"<category>_<sub>": value},   "a<c>_<s>"
//     "activity_rewards":   {"<activity>_<condition>": v}, "ar<a>_<c>"
//     "other":              {"<key>": raw stored value}    only when the store holds keys of no family
//   }
//
// A decoded value that is a whole decimal integer is written as a JSON number, anything else
// (texts, hand-edited values) as a JSON string. Keys within an object sort byte-wise.
//
// The dump only reads: it never opens the store for writing, repairs, moves or creates a
// file, so it can run beside a game and on a damaged store, where it lists every record that
// can still be read.
#pragma once

#include <string>

namespace SaveDump {

struct Dump {
    std::string json;      // the JSON text (ends in '\n')
    bool damaged = false;  // the store file is damaged: the game repairs it at its next start
    std::string problem;   // what is wrong with it, when damaged
};

// Every record of the store in `directory`.
Dump dumpDirectory(const std::string& directory);

// The same for the writable path (engine::FileUtils::setWritablePath).
std::string toJson();

}  // namespace SaveDump
