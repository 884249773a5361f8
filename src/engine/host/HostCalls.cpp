/*
 * Maps a class, method and signature to a handler and runs that handler on request. The three
 * strings are joined into one key used alike for registering, looking up and removing. A handler's
 * answer comes back in a HostCallResult, whose as... readers convert between some of the value
 * types and otherwise return the caller's fallback.
 */
#include "engine/host/HostCalls.h"

#include <cmath>
#include <limits>

namespace engine {

namespace {
// The newlines keep the parts apart: ("ab", "c") and ("a", "bc") would otherwise give the same
// key.
std::string keyOf(const std::string& cls, const std::string& method, const std::string& signature) {
    return cls + '\n' + method + '\n' + signature;
}
}  // namespace

bool HostCallResult::asBool(bool fallback) const {
    if (auto b = std::get_if<bool>(&value)) return *b;
    // Numbers count as true when non-zero, but only integers: a handler that answers 1.0 or "true"
    // gives the fallback.
    if (auto i = std::get_if<int64_t>(&value)) return *i != 0;
    return fallback;
}

int64_t HostCallResult::asInt(int64_t fallback) const {
    if (auto i = std::get_if<int64_t>(&value)) return *i;
    if (auto b = std::get_if<bool>(&value)) return *b ? 1 : 0;
    if (auto d = std::get_if<double>(&value)) {
        // Converting NaN or an out-of-range double is undefined: saturate instead.
        if (std::isnan(*d)) return fallback;
        // As a double this literal rounds up to 2^63, one past the largest int64_t, so the test
        // must be >= and not >.
        if (*d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
        if (*d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(*d);
    }
    return fallback;
}

double HostCallResult::asDouble(double fallback) const {
    if (auto d = std::get_if<double>(&value)) return *d;
    // Integers beyond 2^53 may be rounded here. A bool is not converted and gives the fallback.
    if (auto i = std::get_if<int64_t>(&value)) return static_cast<double>(*i);
    return fallback;
}

std::string HostCallResult::asString(const std::string& fallback) const {
    if (auto s = std::get_if<std::string>(&value)) return *s;
    return fallback;
}

HostCalls* HostCalls::getInstance() {
    static HostCalls* instance = new HostCalls();  // process-wide, never destroyed
    return instance;
}

void HostCalls::registerHandler(const std::string& cls, const std::string& method, const std::string& signature,
                                HostHandler handler) {
    // An empty handler could never run: registering one removes the call, so hasHandler
    // and call agree.
    if (!handler) {
        unregisterHandler(cls, method, signature);
        return;
    }
    _handlers[keyOf(cls, method, signature)] = std::move(handler);
}

void HostCalls::unregisterHandler(const std::string& cls, const std::string& method, const std::string& signature) {
    _handlers.erase(keyOf(cls, method, signature));
}

bool HostCalls::hasHandler(const std::string& cls, const std::string& method, const std::string& signature) const {
    return _handlers.count(keyOf(cls, method, signature)) != 0;
}

void HostCalls::clear() { _handlers.clear(); }

HostCallResult HostCalls::call(const std::string& cls, const std::string& method, const std::string& signature,
                               const HostArgs& args) const {
    HostCallResult result;
    auto it = _handlers.find(keyOf(cls, method, signature));
    if (it == _handlers.end() || !it->second) return result;
    // Copy the handler first: it may re-register itself while it runs.
    HostHandler handler = it->second;
    // A handler that returns no value still sets found, so callers can tell "ran without an
    // answer" from "not registered" even though the readers give the fallback in both cases.
    result.found = true;
    result.value = handler(args);
    return result;
}

}  // namespace engine
