// The script events a test fixture heard, oldest first, and waiting for the next one of a
// name while the fixture runs frames. Shared by the script tests and the online end-to-end
// tests, whose fixtures differ only in how they run a frame.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace scripttest {

// (event name, payload text) in arrival order.
using HeardEvents = std::vector<std::pair<std::string, std::string>>;

// Takes the oldest event named `name` off the list: its payload, or nullopt.
inline std::optional<std::string> takeEvent(HeardEvents& events, const std::string& name) {
    for (auto it = events.begin(); it != events.end(); ++it) {
        if (it->first == name) {
            std::string text = std::move(it->second);
            events.erase(it);
            return text;
        }
    }
    return std::nullopt;
}

// Runs step() until an event named `name` has been heard or `seconds` of wall time passed.
template <class Step>
std::optional<std::string> awaitEvent(HeardEvents& events, const std::string& name, double seconds, Step step) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (std::chrono::steady_clock::now() < until) {
        if (auto text = takeEvent(events, name)) return text;
        step();
    }
    return std::nullopt;
}

}  // namespace scripttest
