/*
 * Turns command-line words into a map of option values and a list of positional words, checked
 * against the declared table. parse has to run first; get and getInt then look only at the map,
 * and an option not given leaves the caller's default in force.
 */
#include "server/Options.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace plonko::server {

bool OptionReader::parse(int argc, char** argv, int first, std::string& error) {
    for (int i = first; i < argc; ++i) {
        std::string word = argv[i];
        // rfind from position 0 tests the prefix only. A bare "--" and words such as "-v" are
        // positional, and options after them are still read.
        if (word.rfind("--", 0) != 0 || word.size() == 2) {
            positional_.push_back(word);
            continue;
        }
        std::string name = word.substr(2), value;
        size_t eq = name.find('=');
        bool inlineValue = eq != std::string::npos;
        if (inlineValue) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const OptionDef* option = nullptr;
        for (const auto& s : options_) {
            if (name == s.name) option = &s;
        }
        if (!option) {
            error = "unknown option --" + name;
            return false;
        }
        if (option->arg && !inlineValue) {
            if (i + 1 >= argc) {
                error = "--" + name + " needs " + option->arg;
                return false;
            }
            // Takes the next word whatever it looks like, so "-5" can be a value.
            value = argv[++i];
        } else if (!option->arg && inlineValue) {
            error = "--" + name + " takes no value";
            return false;
        }
        // A flag is stored with an empty value, which is enough for has(). A repeated option keeps
        // its last value.
        values_[name] = value;
    }
    return true;
}

std::string OptionReader::get(const std::string& name, const std::string& fallback) const {
    auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second;
}

bool OptionReader::getInt(const std::string& name, long long lo, long long hi, long long& out,
                          std::string& error) const {
    auto it = values_.find(name);
    // Not given is no error: out keeps what the caller put in it.
    if (it == values_.end()) return true;
    const char* text = it->second.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    // An empty value leaves end at text, "12x" stops at the x, and an overflow sets errno;
    // strtoll's clamped result alone could pass the range test.
    if (end == text || *end != '\0' || errno != 0 || v < lo || v > hi) {
        error = "--" + name + " must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
        return false;
    }
    out = v;
    return true;
}

std::string OptionReader::usage() const {
    std::ostringstream out;
    for (const auto& s : options_) {
        std::string left = std::string("  --") + s.name + (s.arg ? std::string(" ") + s.arg : "");
        out << left;
        // Help texts start at column 34: "  --port N" has 10 characters and gets 24 spaces. A
        // longer left part puts its help on the next line.
        if (left.size() < 34)
            out << std::string(34 - left.size(), ' ');
        else
            out << "\n" << std::string(34, ' ');
        out << s.help << "\n";
    }
    return out.str();
}

}  // namespace plonko::server
