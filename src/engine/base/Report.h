// The run report: named figures that engine and game code set or add to while running,
// printed by the host as one JSON object at exit (`--report`).
//
// Names may contain dots to nest objects: set("physics.steps", Value(3)) gives
// {"physics": {"steps": 3}}. Values are engine Values (numbers, strings, null, arrays,
// nested maps). Main thread only.
//
// Figures that are costly to gather (the play totals) are not kept up to date every frame:
// their owner registers a provider, and refresh() runs the providers so the figures are
// current. writeTo() refreshes first; a test that reads figures mid-run calls refresh().
#pragma once

#include <functional>
#include <map>
#include <string>

#include "engine/base/Value.h"

namespace engine {

class Report {
public:
    static Report* getInstance();

    void set(const std::string& name, const Value& value);
    void setNumber(const std::string& name, double value) { set(name, Value(value)); }
    void setString(const std::string& name, const std::string& value) { set(name, Value(value)); }
    void setNull(const std::string& name) { set(name, Value()); }
    // Adds to a number (a missing or non-numeric figure counts as 0 first). Integers stay
    // integers while both sides are whole.
    void add(const std::string& name, double delta);
    // Appends to an array (a missing or non-array figure becomes an empty array first).
    void append(const std::string& name, const Value& value);

    bool has(const std::string& name) const;
    // The figure, or Value::Null when missing.
    Value get(const std::string& name) const;
    void remove(const std::string& name);
    // Clears the figures; the providers stay.
    void clear();

    // Registers (or replaces, by key; an empty function removes) a provider that refresh()
    // calls to put its figures in.
    void setProvider(const std::string& key, std::function<void()> provider);
    // Runs every provider, in key order.
    void refresh();

    const ValueMap& all() const { return _root; }
    // One JSON object, keys in ascending order.
    std::string toJson() const;
    // Refreshes, then writes toJson() plus a newline to `path` ("-" = stdout). False on failure.
    bool writeTo(const std::string& path);

private:
    Report() = default;
    ValueMap _root;
    std::map<std::string, std::function<void()>> _providers;
};

}  // namespace engine
