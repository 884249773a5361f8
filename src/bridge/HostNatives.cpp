// Natives of the activity class: plain functions the host calls on the main thread.
#include "bridge/HostActivity.h"
#include "bridge/analytics/MobClickCpp.h"
#include "engine/core/Director.h"
#include "framework/AppInformation.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

namespace {

HostActivity::ExitHandler& exitHandler() {
    static HostActivity::ExitHandler handler;
    return handler;
}

}  // namespace

void HostActivity::setExitHandler(ExitHandler handler) { exitHandler() = std::move(handler); }

void exitApp() {
    umeng::MobClickCpp::end();
    if (exitHandler()) {
        exitHandler()();
    } else {
        engine::Director::getInstance()->end();
    }
}

void setNetWorkType(int code) {
    int type;
    switch (code) {
        case 0: type = AppInformation::APP_NETWORK_NO; break;
        case 1: type = AppInformation::APP_NETWORK_3G; break;
        case 2: type = AppInformation::APP_NETWORK_WIFI; break;
        default: return;  // unknown host codes leave the type as it is
    }
    AppInformation::getInstance()->setNetworkType(type);
}

void switchLoginNative(int state) { Singleton<SaveHelper>::GetInstance()->isGameServiceSignedIn = (state == 1); }
