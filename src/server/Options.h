// A small command-line reader shared by plonko-server and plonko-admin: "--name value"
// and "--flag" options from a declared table; anything else is an error.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plonko::server {

struct OptionDef {
    const char* name;  // without the dashes
    const char* arg;   // nullptr for a flag
    const char* help;
};

class OptionReader {
public:
    explicit OptionReader(std::vector<OptionDef> options) : options_(std::move(options)) {}
    // Reads argv[first..]; words that are not options go to positional(). False + error
    // on an unknown option or a missing value.
    bool parse(int argc, char** argv, int first, std::string& error);
    bool has(const std::string& name) const { return values_.count(name) > 0; }
    std::string get(const std::string& name, const std::string& fallback = {}) const;
    // An integer option in [lo, hi]; false + error when it is not one.
    bool getInt(const std::string& name, long long lo, long long hi, long long& out, std::string& error) const;
    const std::vector<std::string>& positional() const { return positional_; }
    std::string usage() const;

private:
    std::vector<OptionDef> options_;
    std::map<std::string, std::string> values_;
    std::vector<std::string> positional_;
};

}  // namespace plonko::server
