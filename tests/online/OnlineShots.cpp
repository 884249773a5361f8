// Pictures of the online panels through the GL backend, for looking at: the leaderboard
// (weekly board with the own row, a level board with a reward to collect, the rules), the
// activities panel, the announcements list and the notice popup. A tool rather than a test:
// it runs only with PLONKO_ONLINE_SHOTS=<directory> and a display (xvfb-run works), e.g.
//   PLONKO_ONLINE_SHOTS=/tmp/shots xvfb-run -a -s "-screen 0 800x1400x24"
//     ./test_online --gtest_filter='OnlineShots*'
#include <memory>
#include <string>
#include <vector>

#include "OnlineFixture.h"
#include "ShotFixture.h"
#include "config/ConfigHelper.h"
#include "engine/core/Director.h"
#include "engine/core/GLView.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/nodes/TextureCache.h"
#include "engine/render/Renderer.h"
#include "panels/ActivityLayer.h"
#include "panels/AnnouncementsLayer.h"
#include "panels/LeaderboardLayer.h"
#include "panels/MenuScene.h"
#include "persist/SaveHelper.h"

namespace {

class OnlineShots : public testsupport::ShotFixture<OnlineTest> {
protected:
    void SetUp() override {
        setUpShots("PLONKO_ONLINE_SHOTS", "plonko online");
        if (IsSkipped()) return;
        prepareForEveryPanel();
    }
};

TEST_F(OnlineShots, Leaderboard) {
    auto* panel = LeaderboardLayer::create();
    ASSERT_NE(panel, nullptr);
    scene()->addChild(panel, 10);
    seconds(0.5f);
    shoot("leaderboard-loading.png");
    dispatch("EVT_GET_ALL_RANK_DATA_OK", fixture("rank_data.json"));
    seconds(1.0f);
    shoot("leaderboard-week.png");
    answer("logic.Level.checkRewards:level1", R"({"s":"ok","d":{"items":{"xingyunbi":30},"ranking":1}})");
    dispatch("EVT_GET_ALL_RANK_DATA_OK", fixture("rank_data.json"));
    tapNode(panel->getTab(1));
    seconds(0.5f);
    shoot("leaderboard-level1-collect.png");
    tapNode(panel->getRulesButton());
    seconds(0.5f);
    shoot("leaderboard-rules.png");
}

TEST_F(OnlineShots, LeaderboardNoData) {
    auto* panel = LeaderboardLayer::createWithBoard(2);
    ASSERT_NE(panel, nullptr);
    scene()->addChild(panel, 10);
    seconds(10.5f);
    shoot("leaderboard-nodata.png");
}

TEST_F(OnlineShots, Activity) {
    save->saveActivity(1, 0, 5);
    save->saveActivity(4, 2, 1);
    save->saveActivityReward(0, 3, 1);
    auto* panel = ActivityLayer::create("fest");
    ASSERT_NE(panel, nullptr);
    scene()->addChild(panel, 10);
    seconds(0.5f);
    shoot("activity.png");
}

TEST_F(OnlineShots, Announcements) {
    auto* panel = AnnouncementsLayer::create();
    ASSERT_NE(panel, nullptr);
    scene()->addChild(panel, 10);
    seconds(0.5f);
    shoot("announcements.png");
    AnnouncementsLayer::showNotice(scene(), panel->getNotices().front(), true);
    seconds(1.0f);
    shoot("notice.png");
}

}  // namespace
