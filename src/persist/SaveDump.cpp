#include "persist/SaveDump.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <json/json.h>

#include "engine/platform/FileUtils.h"
#include "engine/platform/UserDefault.h"
#include "persist/ZRUserDefault.h"

namespace SaveDump {
namespace {

// A whole decimal integer within int range becomes a number, anything else stays text.
Json::Value decodedValue(const std::string& text) {
    if (!text.empty() && text.size() <= 11) {
        char* end = nullptr;
        errno = 0;
        long v = std::strtol(text.c_str(), &end, 10);
        bool digitsOnly = text.find_first_not_of("-0123456789") == std::string::npos;
        if (digitsOnly && errno == 0 && end && *end == '\0' && v >= INT32_MIN && v <= INT32_MAX)
            return Json::Value(int(v));
    }
    return Json::Value(text);
}

// An optional minus sign and at least one digit, taking the whole text.
bool isNumber(const std::string& s) {
    size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
    if (i >= s.size()) return false;
    return s.find_first_not_of("0123456789", i) == std::string::npos;
}

// Two numbers joined by '_' ("a%d_%d", "ar%d_%d").
bool isPair(const std::string& s) {
    size_t u = s.find('_');
    return u != std::string::npos && isNumber(s.substr(0, u)) && isNumber(s.substr(u + 1));
}

// Two numbers written one after the other ("dt%d%d"): digits with at most two minus signs,
// neither at the end.
bool isJoinedPair(const std::string& s) {
    if (s.empty() || s.back() == '-' || s.find_first_not_of("-0123456789") != std::string::npos) return false;
    size_t minus = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '-') continue;
        if (++minus > 2 || (i > 0 && s[i - 1] == '-')) return false;
    }
    return true;
}

struct Family {
    const char* section;
    const char* prefix;
    bool (*matches)(const std::string& rest);
    bool numeric;  // values are integers (else shown as stored text)
};

}  // namespace

Dump dumpDirectory(const std::string& directory) {
    // Order matters: longer prefixes first ("dtt" before "dt", "al"/"ar" before "a",
    // "a<c>_<s>" before "a<id>").
    static const Family kFamilies[] = {
        {"records", "fs", isNumber, true},
        {"daily_tags", "dtt", isJoinedPair, false},
        {"daily_collected", "dtc", isJoinedPair, false},
        {"daily", "dt", isJoinedPair, true},
        {"achievement_tiers", "al", isNumber, true},
        {"activity_rewards", "ar", isPair, true},
        {"activities", "a", isPair, true},
        {"achievements", "a", isNumber, true},
    };

    Json::Value root(Json::objectValue);
    for (const char* section : {"records", "achievements", "achievement_tiers", "daily", "daily_tags",
                                "daily_collected", "activities", "activity_rewards"})
        root[section] = Json::Value(Json::objectValue);

    // Read straight from the file (the engine store has no key listing, and opening it would
    // write: it repairs a damaged file and creates a missing one).
    const engine::UserDefault::FileContents contents = engine::UserDefault::readStoreFile(directory);
    ZRUserDefault disguise;
    for (const auto& [key, stored] : contents.values) {
        const Family* family = nullptr;
        std::string name;
        for (const Family& f : kFamilies) {
            size_t n = std::char_traits<char>::length(f.prefix);
            if (key.compare(0, n, f.prefix) == 0 && f.matches(key.substr(n))) {
                family = &f;
                name = key.substr(n);
                break;
            }
        }
        if (!family) {
            root["other"][key] = stored;
            continue;
        }
        std::string value = stored.empty() ? stored : zuriParseData(disguise.decryp(stored));
        root[family->section][name] = family->numeric ? decodedValue(value) : Json::Value(value);
    }

    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    builder["emitUTF8"] = true;
    Dump dump;
    dump.json = Json::writeString(builder, root) + "\n";
    dump.damaged = contents.damaged;
    dump.problem = contents.problem;
    return dump;
}

std::string toJson() { return dumpDirectory(engine::FileUtils::getInstance()->getWritablePath()).json; }

}  // namespace SaveDump
