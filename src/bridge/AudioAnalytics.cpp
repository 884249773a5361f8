// The analytics report routine and host-activity wrappers of AudioHelper. Kept apart from
// the sound code so that code which only reports (the inventory, the save records) does
// not pull in the audio engine.
#include <cstdio>

#include "bridge/AudioHelper.h"
#include "bridge/HostActivity.h"
#include "bridge/analytics/MobClickCpp.h"

std::string AudioHelper::scoreAttributes(int score, int rows) {
    // Entries in key order: "line" sorts before "score".
    char text[64];
    std::snprintf(text, sizeof text, "line,%d|score,%d", rows, score);
    return text;
}

void AudioHelper::talkingdata(int kind, int a, int b, int c, const std::string& name) {
    using umeng::MobClickCpp;
    switch (kind) {
        case 1:
            MobClickCpp::startLevel(name.c_str());
            MobClickCpp::setLogEnabled(true);
            break;
        case 2: MobClickCpp::finishLevel(name.c_str()); break;
        case 3: MobClickCpp::failLevel(name.c_str()); break;
        case 4: MobClickCpp::eventWithAttributesString("game_score_line", scoreAttributes(a, b).c_str(), 0); break;
        case 5: MobClickCpp::use(name.c_str(), a, b); break;
        case 6: MobClickCpp::bonus(double(a), b); break;
        case 7: MobClickCpp::bonus(name.c_str(), a, double(b), c); break;
        case 11: MobClickCpp::profileSignIn(name.c_str(), nullptr); break;
        default: break;
    }
}

void AudioHelper::showExit() { HostActivity::showExit(); }

std::string AudioHelper::getChannel() { return HostActivity::getChannel(); }

void AudioHelper::openUrl(const std::string& url) { HostActivity::openUrl(url); }
