// Stand-ins for the tables' links to the app information and the script bridge.
#include "config/ConfigHelper.h"

void ConfigHelper::loadIsOfficial() { isOfficial = false; }

std::string ConfigHelper::callScriptBridge(const std::string&, const std::string&, const std::vector<std::string>&)
{
    return "error: script handler not set";
}
