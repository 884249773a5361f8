// Hands out the platform protocol object the scripts use.
#pragma once

#include "framework/InterfaceProtocol.h"

class PluginManager {
public:
    static PluginManager* getInstance();
    // The protocol object, fetched on first use.
    InterfaceProtocol* loadPlugin();

private:
    PluginManager() = default;
    InterfaceProtocol* _protocol = nullptr;
};
