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
#pragma once

#include <string>

namespace SaveDump {

// Call after the host has set the writable path (engine::FileUtils::setWritablePath).
// Reads the store's keys, decodes every value and returns the JSON text (ends in '\n').
std::string toJson();

}  // namespace SaveDump
