/*
 * Registers a plain function and a captureless lambda as callbacks, so LuaBridge is looked up at
 * each script call and not during install.
 */
#include "bridge/BridgeHooks.h"

#include <string>
#include <vector>

#include "bridge/AudioHelper.h"
#include "bridge/LuaBridge.h"
#include "config/ConfigHelper.h"
#include "engine/base/Value.h"
#include "persist/AnalyticsReport.h"

namespace bridgehooks {

void install() {
    persist::setAnalyticsReporter(&AudioHelper::talkingdata);
    ConfigHelper::setScriptBridge(
        [](const std::string& module, const std::string& function, const std::vector<std::string>& args) {
            // callFunc takes engine::Value arguments, so each string is wrapped in its original
            // order.
            std::vector<engine::Value> values;
            values.reserve(args.size());
            for (const std::string& a : args) values.emplace_back(a);
            return LuaBridge::getInstance()->callFunc(module, function, values);
        });
}

}  // namespace bridgehooks
