// Analytics start-up: the per-frame pump and the library's start call.
#include "bridge/AudioHelper.h"
#include "bridge/HostActivity.h"
#include "bridge/analytics/MobClickCpp.h"
#include "engine/core/Director.h"
#include "engine/core/Scheduler.h"
#include "framework/AppInformation.h"
#include "engine/base/Singleton.h"

#ifndef PLONKO_ANALYTICS_APP_KEY
#define PLONKO_ANALYTICS_APP_KEY ""
#endif

namespace {

// The application key is a deployment setting: the value table wins, the build setting is
// the fallback.
std::string analyticsAppKey() {
    std::string key = AppInformation::getInstance()->getValue("analytics_app_key");
    return key.empty() ? std::string(PLONKO_ANALYTICS_APP_KEY) : key;
}

}  // namespace

void AudioHelper::initStat() {
    AudioHelper* audio = Singleton<AudioHelper>::GetInstance();
    engine::Scheduler* scheduler = engine::Director::getInstance()->getScheduler();
    if (scheduler) {
        scheduler->scheduleUpdate(audio, 0, false, [](float dt) { umeng::MobClickCpp::mainloop(dt); });
    }
    std::string key = analyticsAppKey();
    std::string channel = getChannel();
    umeng::MobClickCpp::doNotCallItFromYourCode(key.c_str(), channel.c_str());
}
