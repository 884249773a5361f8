/*
 * Keeps a borrowed pointer to the one ProtocolAndroid instance, fetched by the first loadPlugin
 * call and returned unchanged afterwards.
 */
#include "framework/PluginManager.h"

#include "framework/ProtocolAndroid.h"

PluginManager* PluginManager::getInstance() {
    static PluginManager* manager = new PluginManager();  // process-wide, never destroyed
    return manager;
}

InterfaceProtocol* PluginManager::loadPlugin() {
    if (!_protocol) _protocol = ProtocolAndroid::shareProtocolAndroid();
    return _protocol;
}
