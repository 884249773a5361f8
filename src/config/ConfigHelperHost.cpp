// The two places where the tables reach outside the game: the app's channel and the
// scripts. Kept apart from the table code so that the tables build and test on their own.
#include "bridge/LuaBridge.h"
#include "config/ConfigHelper.h"
#include "engine/base/Value.h"
#include "framework/AppInformation.h"

void ConfigHelper::loadIsOfficial()
{
    isOfficial = AppInformation::getInstance()->app_channel_name == "official";
}

std::string ConfigHelper::callScriptBridge(const std::string& module, const std::string& function,
                                           const std::vector<std::string>& args)
{
    std::vector<engine::Value> values;
    values.reserve(args.size());
    for (const std::string& a : args) values.emplace_back(a);
    return LuaBridge::getInstance()->callFunc(module, function, values);
}
