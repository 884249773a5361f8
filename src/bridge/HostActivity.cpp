#include "bridge/HostActivity.h"

#include "engine/host/HostCalls.h"

namespace HostActivity {
namespace {

engine::HostCallResult callHost(const char* method, const char* signature, const engine::HostArgs& args = {}) {
    return engine::HostCalls::getInstance()->call(kClass, method, signature, args);
}

}  // namespace

bool hasActivity() { return callHost("rtnActivity", kRtnActivitySig).found; }

bool showExit() {
    // An instance method: without a running activity there is nothing to call it on.
    if (!hasActivity()) return false;
    return callHost("showExit", kShowExitSig).found;
}

std::string getChannel() {
    engine::HostCallResult r = callHost("getChannel", kGetChannelSig);
    std::string channel = r.found ? r.asString() : std::string();
    return channel.empty() ? std::string("official") : channel;
}

bool isWebAddress(const std::string& url) {
    // The address comes from downloaded advertisement data. Only web addresses go to the
    // host's opener: another scheme (file:, a custom app handler, ...) could open local files
    // or start programs, and control characters could split what the opener receives.
    std::string lower;
    for (char c : url.substr(0, 8)) lower += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    bool web = lower.compare(0, 7, "http://") == 0 || lower.compare(0, 8, "https://") == 0;
    if (!web) return false;
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

bool openUrl(const std::string& url) {
    if (!isWebAddress(url)) return false;
    return callHost("openUrl", kOpenUrlSig, {engine::HostValue(url)}).found;
}

}  // namespace HostActivity
