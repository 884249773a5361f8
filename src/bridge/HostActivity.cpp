#include "bridge/HostActivity.h"

#include "engine/host/HostCalls.h"

namespace HostActivity {
namespace {

engine::HostCallResult callHost(const char* method, const char* signature, const engine::HostArgs& args = {})
{
    return engine::HostCalls::getInstance()->call(kClass, method, signature, args);
}

}  // namespace

bool hasActivity()
{
    return callHost("rtnActivity", kRtnActivitySig).found;
}

bool showExit()
{
    // An instance method: without a running activity there is nothing to call it on.
    if (!hasActivity()) return false;
    return callHost("showExit", kShowExitSig).found;
}

std::string getChannel()
{
    engine::HostCallResult r = callHost("getChannel", kGetChannelSig);
    std::string channel = r.found ? r.asString() : std::string();
    return channel.empty() ? std::string("official") : channel;
}

bool openUrl(const std::string& url)
{
    if (url.empty()) return false;
    return callHost("openUrl", kOpenUrlSig, {engine::HostValue(url)}).found;
}

}  // namespace HostActivity
