// The run report: named figures that engine and game code set or add to while running,
// printed by the host as one JSON object at exit (`--report`).
//
// Names may contain dots to nest objects: set("physics.steps", Value(3)) gives
// {"physics": {"steps": 3}}. Values are engine Values (numbers, strings, null, arrays,
// nested maps). Main thread only.
#pragma once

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
    void clear();

    const ValueMap& all() const { return _root; }
    // One JSON object, keys in ascending order.
    std::string toJson() const;
    // Writes toJson() plus a newline to `path` ("-" = stdout). False on failure.
    bool writeTo(const std::string& path) const;

private:
    Report() = default;
    ValueMap _root;
};

}  // namespace engine
