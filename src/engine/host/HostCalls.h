// The host-call registry: how game code calls into the program that hosts it.
//
// Calls are addressed the way the game has always addressed its host: a class path, a
// method name and a JNI-style signature, e.g. ("com/corvane/plonko/AppActivity",
// "showExit", "()V"). A host (the desktop program, the headless host, a test, an Android
// build's JNI backend) registers a handler for each call it can really do. A call with no
// handler is skipped: `call` reports `found == false` and the caller takes its quiet path.
//
// Main thread only, like every other engine singleton. Handlers are owned by the registry.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace engine {

// One argument or result of a host call. monostate stands for "void" / no value.
using HostValue = std::variant<std::monostate, bool, int64_t, double, std::string>;
using HostArgs = std::vector<HostValue>;
using HostHandler = std::function<HostValue(const HostArgs&)>;

struct HostCallResult {
    bool found = false;  // a handler was registered and ran
    HostValue value;     // its answer (monostate for "V" methods or when not found)

    bool asBool(bool fallback = false) const;
    int64_t asInt(int64_t fallback = 0) const;  // doubles truncate and saturate; NaN gives fallback
    double asDouble(double fallback = 0.0) const;
    std::string asString(const std::string& fallback = {}) const;
};

class HostCalls {
public:
    static HostCalls* getInstance();

    // Registers (or replaces) the handler for one class/method/signature. Handlers may
    // register, replace or remove handlers (their own included) while they run. An empty
    // handler removes the registration.
    void registerHandler(const std::string& cls, const std::string& method, const std::string& signature,
                         HostHandler handler);
    void unregisterHandler(const std::string& cls, const std::string& method, const std::string& signature);
    bool hasHandler(const std::string& cls, const std::string& method, const std::string& signature) const;
    // Drops every handler (tests use it between cases).
    void clear();

    HostCallResult call(const std::string& cls, const std::string& method, const std::string& signature,
                        const HostArgs& args = {}) const;

private:
    HostCalls() = default;
    std::map<std::string, HostHandler> _handlers;  // key: cls + '\n' + method + '\n' + signature
};

}  // namespace engine
