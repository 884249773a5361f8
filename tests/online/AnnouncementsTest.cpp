// The announcements panel (rows, what a tapped row opens, reading the notices again) and the
// main menu's once-a-day notice.
#include <string>

#include "OnlineFixture.h"
#include "bridge/LuaBridge.h"
#include "bridge/ScriptStartup.h"
#include "config/ConfigHelper.h"
#include "config/Language.h"
#include "engine/core/Director.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Label.h"
#include "engine/script/ScriptEngine.h"
#include "engine/ui/TableView.h"
#include "panels/ActivityLayer.h"
#include "panels/AnnouncementsLayer.h"
#include "panels/MenuScene.h"
#include "panels/OnlinePanels.h"
#include "persist/SaveHelper.h"

namespace {

// Checks the announcements list, and the notice the main menu shows at most once a day, against
// prepared script answers and a set clock. Tests choose the answers and the time, open the panel
// through the menu's factory, and compare its rows, cells and notices with what should be listed.
// The second fixture builds on the first: it runs a real menu and calls its notice check, whose
// outcome also depends on the saved time of the last notice. Answers and time must be set before
// the panel opens or the check runs, because they are read then.
constexpr double kNow = 1800000000;
using Rows = std::vector<std::pair<int, std::string>>;

class AnnouncementsTest : public OnlineTest {
protected:
    // The notices answer set here is only a default. A test that needs another one calls answer()
    // again for the same script function, and the later answer replaces this one.
    void SetUp() override {
        OnlineTest::SetUp();
        useActivities("activities.json");
        setNow(kNow);
        answer("logic.Gonggao.getGonggao", fixture("notices.json"));
    }
    // Returns null when the factory makes anything but an AnnouncementsLayer, so callers assert
    // the result before using it. The 0.3 seconds give the panel time to finish opening.
    AnnouncementsLayer* open() {
        auto* panel = dynamic_cast<AnnouncementsLayer*>(MenuScene::announcementFactory());
        if (!panel) return nullptr;
        scene()->addChild(panel, 10);
        seconds(0.3f);
        return panel;
    }
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on and fails
    // at its own checks.
    void tapRow(AnnouncementsLayer* panel, int row) {
        engine::TableViewCell* cell = panel->getTableView()->cellAtIndex(row);
        ASSERT_NE(cell, nullptr);
        tapNode(cell->getChildByName("body"));
        frames(1);
    }
    static std::string text(engine::Node* parent, const char* name) {
        auto* l = parent ? dynamic_cast<engine::Label*>(parent->getChildByName(name)) : nullptr;
        return l ? l->getString() : "<none>";
    }
};

// In a row, the first number is the kind: 1 for sign-in, 3 for an activity with its tag, 4 for a
// notice with its key. Notices come in the order of their keys as text, so "12" stands before "7".
TEST_F(AnnouncementsTest, RowsAreSigninThenRunningActivitiesThenNotices) {
    runEmptyScene();
    struct Case {
        double now;
        Rows rows;
    };
    // The times pick out different sets of running activities: at 1855000000 "later" has started
    // while "fest" still runs, at 1620000000 only "over" runs. 1.0e10 is beyond a 32-bit int,
    // which is why the time is a double.
    const Case cases[] = {
        // "forever" has no end: listed at any time after its start.
        {kNow, {{1, ""}, {3, "fest"}, {3, "forever"}, {4, "12"}, {4, "7"}}},
        {1855000000, {{1, ""}, {3, "fest"}, {3, "forever"}, {3, "later"}, {4, "12"}, {4, "7"}}},
        {1.0e10, {{1, ""}, {3, "forever"}, {4, "12"}, {4, "7"}}},
        {1620000000, {{1, ""}, {3, "over"}, {4, "12"}, {4, "7"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        setNow(c.now);
        AnnouncementsLayer* panel = open();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->getRows(), c.rows);
        EXPECT_EQ(panel->getTableView()->getContainer()->getChildrenCount(), c.rows.size());
        // Taken off so that each case starts with no panel from the case before it.
        panel->removeFromParent();
    }
}

TEST_F(AnnouncementsTest, OnlineActivitiesAreAppliedEachTimeThePanelOpens) {
    runEmptyScene();
    // No online activities yet: the table's own rows.
    AnnouncementsLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(callCount("logic.OnlineConfig.getOnlineActivities"), 1);
    EXPECT_EQ(panel->getRows(), (Rows{{1, ""}, {3, "fest"}, {3, "forever"}, {4, "12"}, {4, "7"}}));
    panel->removeFromParent();

    // The server's activities arrived meanwhile: "over" runs again, "gala" is new.
    answer("logic.OnlineConfig.getOnlineActivities", R"({"s":"ok","d":{
        "over": {"conditions": [{"action": "use_wangge", "count": 1, "rewards": {"wangge": 1}}],
                 "start_t": 1700000000, "end_t": 1900000000},
        "gala": {"conditions": [{"action": "use_lajitong", "count": 2, "rewards": {"xingyunbi": 4}}],
                 "start_t": 1790000000, "end_t": -1}}})");
    // "over" is in the table already, but its new window, 1700000000 to 1900000000, now takes in
    // kNow. "gala" started at 1790000000 and its end of -1 means no end. So both join the rows,
    // with the new tag last among the activities.
    panel = open();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(callCount("logic.OnlineConfig.getOnlineActivities"), 2);
    EXPECT_EQ(panel->getRows(),
              (Rows{{1, ""}, {3, "fest"}, {3, "forever"}, {3, "over"}, {3, "gala"}, {4, "12"}, {4, "7"}}));
    EXPECT_EQ(config->getActivityByTag("gala").conditions.size(), 1u);
    panel->removeFromParent();

    // An unusable answer changes nothing and opening again never adds rows twice.
    answer("logic.OnlineConfig.getOnlineActivities", "error: script handler not set");
    // The activities merged at the second opening stay in the configuration: one sign-in row, four
    // activities and two notices make 7.
    panel = open();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getRows().size(), 7u);
}

TEST_F(AnnouncementsTest, CellsAndNoticeLookup) {
    runEmptyScene();
    AnnouncementsLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(effectCount(1018), 1);
    EXPECT_EQ(effectCount(1021), 1);
    // Rows here are 0 sign-in, 1 "fest", 2 "forever", 3 and 4 the notices. The lambda doesn't
    // check for a missing cell, so it may be used only with these indexes.
    auto body = [panel](int row) { return panel->getTableView()->cellAtIndex(row)->getChildByName("body"); };
    EXPECT_EQ(text(body(0), "title"), "每日签到");
    EXPECT_EQ(text(body(0), "subtitle"), "连续签到七天，好礼送不停");
    EXPECT_EQ(text(body(1), "title"), "精彩活动");
    // An activity's subtitle is the translation of its tag followed by "_subtitle". A notice row
    // shows fixed words instead, and the notice's own title appears only once it is opened.
    EXPECT_EQ(text(body(1), "subtitle"), config->getTranslation("fest_subtitle"));
    EXPECT_EQ(text(body(3), "title"), "游戏公告");
    EXPECT_EQ(text(body(3), "subtitle"), "最新消息都在这里");
    ASSERT_NE(panel->getNoticeByID(12), nullptr);
    EXPECT_EQ(panel->getNoticeByID(12)->title, "新活动");
    EXPECT_EQ(panel->getNoticeByID(12)->finishTime, 1900000000);
    EXPECT_EQ(panel->getNoticeByID(12)->activityTag, "fest");
    // An unknown id gives null, not an empty notice.
    EXPECT_EQ(panel->getNoticeByID(99), nullptr);
}

// Each opening, and each reload, reads the notices again; rows never pile up.
// A notice's English words ("title_en_US", "content_en_US") show in an English run; a
// notice without them shows its own words in either language.
TEST_F(AnnouncementsTest, NoticesShowTheirEnglishWordsInAnEnglishRun) {
    // Notice 2 covers both ways of having no English words: its English title is empty and its
    // English content is not there at all.
    answer("logic.Gonggao.getGonggao",
           R"({"s":"ok","d":{
             "1":{"_id":1,"title":"欢迎","title_en_US":"Welcome","content":"内容","content_en_US":"Words",
                  "type":"notice","start_t":0,"finish_t":-1,"sort":"1"},
             "2":{"_id":2,"title":"只有中文","content":"中文内容","title_en_US":"","type":"notice",
                  "start_t":0,"finish_t":-1,"sort":"2"}}})");
    struct Case {
        const char* language;
        const char* title1;
        const char* content1;
    };
    const Case cases[] = {{"en_US", "Welcome", "Words"}, {"zh_CN", "欢迎", "内容"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // The language has to be set before the panel opens, since the notices are read at opening
        // and their title and content already hold the chosen words.
        language::apply(c.language);
        runEmptyScene();
        AnnouncementsLayer* panel = open();
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(panel->getNoticeByID(1), nullptr);
        EXPECT_EQ(panel->getNoticeByID(1)->title, c.title1);
        EXPECT_EQ(panel->getNoticeByID(1)->content, c.content1);
        ASSERT_NE(panel->getNoticeByID(2), nullptr);
        EXPECT_EQ(panel->getNoticeByID(2)->title, "只有中文");  // an empty English title counts as none
        EXPECT_EQ(panel->getNoticeByID(2)->content, "中文内容");
        panel->removeFromParent();
    }
}

TEST_F(AnnouncementsTest, ReadingAgainReplacesTheRows) {
    runEmptyScene();
    AnnouncementsLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    panel->reloadData();
    panel->reloadData();
    EXPECT_EQ(panel->getRows().size(), 5u);
    EXPECT_EQ(panel->getNotices().size(), 2u);
    // One read at opening and one for each of the two reloads.
    EXPECT_EQ(callCount("logic.Gonggao.getGonggao"), 3);

    // The scripts fail: only the sign-in row and the running activities are left.
    for (const char* failed :
         {R"({"s":"error","d":{"1":{"_id":1}}})", "error: script handler not set", R"({"s":"ok","d":[1,2]})"}) {
        // The three answers fail in different ways: a status other than "ok" although an entry is
        // present, text that is not JSON, and a list where an object is expected. Each must also
        // clear the notices read earlier, not keep them.
        SCOPED_TRACE(failed);
        answer("logic.Gonggao.getGonggao", failed);
        panel->reloadData();
        EXPECT_EQ(panel->getRows(), (Rows{{1, ""}, {3, "fest"}, {3, "forever"}}));
        EXPECT_TRUE(panel->getNotices().empty());
        EXPECT_EQ(panel->getNoticeByID(7), nullptr);
    }
}

TEST_F(AnnouncementsTest, TappedRowsOpenTheirPanels) {
    runEmptyScene();
    int signins = 0;
    // The factory holds the local counter by reference, so it must not be called after this test
    // has returned.
    MenuScene::signinFactory = [&signins]() -> engine::Node* {
        ++signins;
        engine::Node* n = engine::Node::create();
        n->setName("signin");
        return n;
    };
    AnnouncementsLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    // Forgets the sounds of the opening, so the counts below come from the taps alone.
    clearSounds();

    tapRow(panel, 0);
    EXPECT_EQ(signins, 1);
    EXPECT_NE(scene()->getChildByName("signin"), nullptr);
    EXPECT_EQ(effectCount(1000), 1);

    tapRow(panel, 2);
    ActivityLayer* activity = nullptr;
    for (engine::Node* c : scene()->getChildren())
        if (auto* a = dynamic_cast<ActivityLayer*>(c)) activity = a;
    ASSERT_NE(activity, nullptr);
    EXPECT_EQ(activity->getActivityTag(), "forever");
    // With this panel gone, nothing of it lies over the list when the next row is tapped.
    activity->removeFromParent();

    tapRow(panel, 4);
    seconds(0.7f);
    // Row 4 is the notice with key "7". From the list, the pop-up is attached to the running
    // scene; the menu's daily notice is looked up on the menu itself.
    engine::Node* notice = runningChild(AnnouncementsLayer::kNoticePopupTag);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(text(notice, "title"), "第二条");
    EXPECT_EQ(text(notice, "content"), "第二条的内容");
    // Any touch closes the notice; the list stays.
    tapWorldAt(engine::Vec2(10, 10));
    seconds(0.4f);
    EXPECT_EQ(runningChild(AnnouncementsLayer::kNoticePopupTag), nullptr);
    EXPECT_NE(panel->getParent(), nullptr);
    EXPECT_EQ(effectCount(1000), 3);
}

// ---------------------------------------------------------------- the menu's daily notice

class MenuNoticeTest : public AnnouncementsTest {
protected:
    // Two sources of answers are at work: answer() serves the notices, while the sign-in data goes
    // through the Lua handler registered here. That handler looks up "module.function" in ANSWERS
    // and returns an empty string for a missing entry. The bindings must be registered first,
    // because the script uses LuaBridge.
    void SetUp() override {
        AnnouncementsTest::SetUp();
        // checkSignin asks the real bridge; a handler answering from a table.
        scriptstartup::registerBindings();
        engine::ScriptEngine::getInstance()->executeString(
            "ANSWERS = {} "
            "LuaBridge:getInstance():registerLuaHandler(function(m, f) return ANSWERS[m .. '.' .. f] or '' end)");
        engine::ScriptEngine::getInstance()->executeString(
            R"(ANSWERS['logic.Player.getSignData'] = '{"s":"ok","d":{"count":2,"last_time":0}}')");
        save->saveInt(SaveId::kTutorialBase + 3, 1);  // the tutorial is past its sign-in step
        MenuScene::signinFactory = [this]() -> engine::Node* {
            ++signins;
            return engine::Node::create();
        };
    }
    // The bridge is shared by the whole process, so the handler is removed here and doesn't answer
    // for a later test.
    void TearDown() override {
        LuaBridge::getInstance()->unregisterLuaHandler();
        AnnouncementsTest::TearDown();
    }
    // The menu is taken from the save helper after one frame has run with the new scene. It can be
    // null, so callers assert it.
    MenuScene* startMenu() {
        host->runScene(MenuScene::createScene());
        frames(1);
        return save->getMenu();
    }
    // Starts at 0 in each test, because the framework builds a new fixture object for every one.
    int signins = 0;
};

// Each check has one of three outcomes: no usable answer leaves everything as it was, a notice is
// shown and its time saved, or the sign-in check runs. A notice and the sign-in check never come
// from the same call here.
TEST_F(MenuNoticeTest, OneNoticeADayOtherwiseTheSigninCheck) {
    MenuScene* menu = startMenu();
    ASSERT_NE(menu, nullptr);

    // The scripts are not ready: nothing happens, the check stays scheduled.
    answer("logic.Gonggao.getGonggao", "error: script handler not set");
    plonko::checkGonggaoOnce(menu);
    EXPECT_EQ(menu->getChildByTag(AnnouncementsLayer::kNoticePopupTag), nullptr);
    EXPECT_EQ(save->loadInt(SaveId::kLastAnnouncement), 0);
    EXPECT_EQ(signins, 0);

    // First answer of the day: the first notice in key order, and the time noted.
    answer("logic.Gonggao.getGonggao", fixture("notices.json"));
    plonko::checkGonggaoOnce(menu);
    engine::Node* popup = menu->getChildByTag(AnnouncementsLayer::kNoticePopupTag);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(text(popup, "title"), "新活动");
    EXPECT_EQ(save->loadInt(SaveId::kLastAnnouncement), static_cast<int>(kNow));
    EXPECT_EQ(signins, 0);
    tapWorldAt(engine::Vec2(W / 2, H / 2));
    seconds(0.4f);
    EXPECT_EQ(menu->getChildByTag(AnnouncementsLayer::kNoticePopupTag), nullptr);

    // Later the same day: no notice, the sign-in check once.
    setNow(kNow + 3600);
    // kNow is 08:00 UTC, so an hour later is still the same day, and adding 86400 below gives
    // 08:00 on the next.
    plonko::checkGonggaoOnce(menu);
    EXPECT_EQ(menu->getChildByTag(AnnouncementsLayer::kNoticePopupTag), nullptr);
    EXPECT_EQ(signins, 1);

    // The next day: a notice again.
    setNow(kNow + 86400);
    plonko::checkGonggaoOnce(menu);
    EXPECT_NE(menu->getChildByTag(AnnouncementsLayer::kNoticePopupTag), nullptr);
    EXPECT_EQ(signins, 1);
}

// An "ok" answer with no entries counts as an answer, unlike an error, so the sign-in check runs
// at once. The saved time stays 0: a day without a notice isn't marked as one that had it.
TEST_F(MenuNoticeTest, NoNoticesRunsTheSigninCheck) {
    MenuScene* menu = startMenu();
    ASSERT_NE(menu, nullptr);
    answer("logic.Gonggao.getGonggao", R"({"s":"ok","d":{}})");
    plonko::checkGonggaoOnce(menu);
    EXPECT_EQ(menu->getChildByTag(AnnouncementsLayer::kNoticePopupTag), nullptr);
    EXPECT_EQ(signins, 1);
    EXPECT_EQ(save->loadInt(SaveId::kLastAnnouncement), 0);
}

// Through the menu's own schedule: it polls every frame until the answer comes, then stops.
TEST_F(MenuNoticeTest, TheMenuPollsUntilTheScriptsAnswer) {
    answer("logic.Gonggao.getGonggao", "error: script handler not set");
    MenuScene* menu = startMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(MenuScene::gonggaoCheck);
    menu->schedule(schedule_selector(MenuScene::checkGonggao));
    frames(5);
    const int polled = callCount("logic.Gonggao.getGonggao");
    // Five frames must bring at least 4 polls, which leaves room for one frame without any.
    EXPECT_GE(polled, 4);
    answer("logic.Gonggao.getGonggao", fixture("notices.json"));
    frames(5);
    // The first good answer ends the polling: five more frames add a single call.
    EXPECT_EQ(callCount("logic.Gonggao.getGonggao"), polled + 1);
    EXPECT_NE(menu->getChildByTag(AnnouncementsLayer::kNoticePopupTag), nullptr);
}

// 1 January: a record never written (0, 1 January 1970) does not count as "shown today".
TEST_F(MenuNoticeTest, NewYearsDayStillShowsTheFirstNotice) {
    // Noon UTC keeps the date at 1 January in time zones less than 12 hours away. Comparing only
    // the day of the year would take the unwritten record for today's and hide the notice.
    setNow(1798761600 + 12 * 3600);  // 2027-01-01 12:00 UTC
    MenuScene* menu = startMenu();
    ASSERT_NE(menu, nullptr);
    plonko::checkGonggaoOnce(menu);
    EXPECT_NE(menu->getChildByTag(AnnouncementsLayer::kNoticePopupTag), nullptr);
}

}  // namespace
