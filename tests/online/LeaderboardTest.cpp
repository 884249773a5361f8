// The leaderboard panel: boards and tabs, the kept rank data, the own row, the reward of the
// last period (collect once, ask for fresh data in every case), the rules, the loading
// overlay and its time-out, and closing.
#include <string>

#include "OnlineFixture.h"
#include "config/ConfigHelper.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/Sprite.h"
#include "engine/ui/TableView.h"
#include "panels/LeaderboardLayer.h"
#include "panels/LevelLayer.h"
#include "panels/MenuScene.h"
#include "persist/SaveHelper.h"

namespace {

constexpr const char* kUid = R"({"s":"ok","d":12345678})";
// The answer for "no reward": items is null and the ranking is -1.
constexpr const char* kNothing = R"({"s":"ok","d":{"items":null,"ranking":-1}})";

// Builds a reward answer in which only the ranking varies. The 20 coins are the same for each
// ranking, while the panel's status text takes its count from the tier table: ranking 2 shows 60
// although the items say 20.
std::string collectable(int ranking) {
    return R"({"s":"ok","d":{"items":{"xingyunbi":20},"ranking":)" + std::to_string(ranking) + "}}";
}

class LeaderboardTest : public OnlineTest {
protected:
    // The reward answer is given without an argument, so it serves each board by fallback. A test
    // that needs a reward on one board adds an answer such as "logic.Level.checkRewards:week",
    // which takes precedence for that board alone.
    void SetUp() override {
        OnlineTest::SetUp();
        answer("logic.Player.getUID", kUid);
        answer("logic.Level.checkRewards", kNothing);
        runEmptyScene();
    }
    // Opens the panel the way the menu does: factory, add, then ask for the data.
    LeaderboardLayer* open(int board = -1) {
        // A negative board goes through the menu's factory, which takes no board, and other values
        // through the level selection's. Both factories are hooks that the fixture installs, so
        // opening a panel tests that wiring too.
        engine::Node* node = board < 0 ? MenuScene::leaderboardFactory() : LevelLayer::leaderboardFactory(board);
        // A factory result of another type gives null here, which callers must check before they
        // use the panel.
        auto* panel = dynamic_cast<LeaderboardLayer*>(node);
        if (!panel) return nullptr;
        scene()->addChild(panel, 10);
        seconds(0.3f);
        return panel;
    }
    // The event is dispatched even when opening failed. Callers therefore still check the returned
    // pointer themselves.
    LeaderboardLayer* openWithData(int board = -1) {
        LeaderboardLayer* panel = open(board);
        dispatch("EVT_GET_ALL_RANK_DATA_OK", fixture("rank_data.json"));
        frames(1);
        return panel;
    }
    // Gives null both when the table holds no cell for the row and when the cell has no part of
    // that name.
    static engine::Node* cellPart(LeaderboardLayer* panel, int row, const char* name) {
        engine::TableViewCell* cell = panel->getTableView()->cellAtIndex(row);
        return cell ? cell->getChildByName(name) : nullptr;
    }
    static std::string cellText(LeaderboardLayer* panel, int row, const char* name) {
        auto* l = dynamic_cast<engine::Label*>(cellPart(panel, row, name));
        return l ? l->getString() : "<none>";
    }
};

// Follows one panel from the waiting state to the filled one. The first half fixes what shows
// before any data has come: the overlay, a dash for the own rank and an empty list. The second
// half checks that the single event fills the shared list, the own row and the cells.
TEST_F(LeaderboardTest, OpensWaitingThenShowsTheWeeklyBoardWithTheOwnRow) {
    LeaderboardLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(effectCount(1018), 1);
    EXPECT_EQ(effectCount(1021), 1);
    EXPECT_NE(runningChild(LeaderboardLayer::kLoadingTag), nullptr);
    EXPECT_EQ(panel->getOwnId(), 12345678);
    EXPECT_EQ(panel->getCurrentBoard(), 0);
    EXPECT_FALSE(panel->getTab(0)->isEnabled());
    EXPECT_TRUE(panel->getTab(1)->isEnabled());
    EXPECT_EQ(panel->getOwnRankLabel()->getString(), "-");
    EXPECT_EQ(panel->getStatusLabel()->getString(), "");  // no reset time before any data
    EXPECT_TRUE(save->leaderBoard.empty());

    dispatch("EVT_GET_ALL_RANK_DATA_OK", fixture("rank_data.json"));
    frames(1);
    EXPECT_EQ(runningChild(LeaderboardLayer::kLoadingTag), nullptr);
    ASSERT_EQ(save->leaderBoard.size(), 4u);
    EXPECT_EQ(save->leaderBoard[1].name, "我自己");
    EXPECT_EQ(save->leaderBoard[1].playerId, 12345678);  // "_id" is text on the weekly board
    EXPECT_EQ(save->leaderBoard[3].rank, 4);
    EXPECT_EQ(panel->getOwnRankLabel()->getString(), "2");
    EXPECT_EQ(panel->getOwnScoreLabel()->getString(), "500");
    EXPECT_EQ(panel->getStatusLabel()->getString(), "每周一 00:00 刷新");

    // Cells: the own row is marked, the first three show medals, the rest their number.
    EXPECT_EQ(cellText(panel, 1, "name"), "我自己");
    EXPECT_EQ(cellText(panel, 1, "score"), "500");
    auto* ownName = dynamic_cast<engine::Label*>(cellPart(panel, 1, "name"));
    auto* otherName = dynamic_cast<engine::Label*>(cellPart(panel, 0, "name"));
    ASSERT_TRUE(ownName && otherName);
    EXPECT_EQ(ownName->getColor(), engine::Color3B::WHITE);
    EXPECT_EQ(otherName->getColor(), engine::Color3B(59, 74, 93));
    // The part named "place" changes its type with the rank: a sprite in the third row (index 2),
    // a label reading "4" in the row after it.
    EXPECT_NE(dynamic_cast<engine::Sprite*>(cellPart(panel, 2, "place")), nullptr);
    EXPECT_EQ(cellText(panel, 3, "place"), "4");
}

// Switching boards re-reads the kept rank data; nothing is asked again.
TEST_F(LeaderboardTest, TabsRereadTheKeptData) {
    LeaderboardLayer* panel = openWithData();
    ASSERT_NE(panel, nullptr);
    // The count is taken after opening, so the comparison at the end covers the tab changes only.
    const int asked = callCount("logic.Rank.getAllRank");
    struct Case {
        int board;
        size_t rows;
        std::string ownRank, ownScore, status;
    };
    const Case cases[] = {
        {1, 1, "1", "70", "每天 05:30 刷新"},
        {2, 2, "-", "-", "每天 05:30 刷新"},      // rank -1: not on the board
        {3, 0, "9999+", "3", "每天 05:30 刷新"},  // past 9999
        {0, 4, "2", "500", "每周一 00:00 刷新"},
    };
    // The panel opens on board 0 and the cases visit 1, 2, 3 and 0, so each tap lands on a tab
    // that is enabled at that moment. That gives the four click sounds counted at the end; a case
    // naming the board already shown would tap a disabled tab.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        tapNode(panel->getTab(c.board));
        frames(1);
        EXPECT_EQ(panel->getCurrentBoard(), c.board);
        // Exactly one tab is disabled at a time, the one of the board being shown.
        for (int b = 0; b < LeaderboardLayer::kBoards; ++b) EXPECT_EQ(panel->getTab(b)->isEnabled(), b != c.board);
        EXPECT_EQ(save->leaderBoard.size(), c.rows);
        // The boards are short enough for the table to hold a cell for each row, so the number of
        // cells must follow the list. Cells left over from a longer board would show up here.
        EXPECT_EQ(panel->getTableView()->getContainer()->getChildrenCount(), c.rows);
        EXPECT_EQ(panel->getOwnRankLabel()->getString(), c.ownRank);
        EXPECT_EQ(panel->getOwnScoreLabel()->getString(), c.ownScore);
        EXPECT_EQ(panel->getStatusLabel()->getString(), c.status);
        EXPECT_EQ(callCount("logic.Level.checkRewards:" + LeaderboardLayer::boardTag(c.board)) > 0, true);
    }
    EXPECT_EQ(callCount("logic.Rank.getAllRank"), asked);
    EXPECT_EQ(effectCount(1000), 4);
}

// A failed answer neither empties the list nor replaces the data the tabs read.
TEST_F(LeaderboardTest, FailedRankDataKeepsWhatWasShown) {
    LeaderboardLayer* panel = openWithData();
    ASSERT_NE(panel, nullptr);
    // The inputs cover a failed status, text that is not JSON, an empty text and JSON that is not
    // an object. The lower-case "ok" is refused as well: this event reports success as "OK", while
    // the script answers elsewhere use "ok".
    for (const char* bad : {R"({"s":"FAILED"})", "not json", R"({"s":"ok"})", "", "[1]"}) {
        SCOPED_TRACE(bad);
        dispatch("EVT_GET_ALL_RANK_DATA_OK", bad);
        frames(1);
        EXPECT_EQ(save->leaderBoard.size(), 4u);
        EXPECT_EQ(panel->getOwnRankLabel()->getString(), "2");
    }
    // An "OK" answer without boards empties the list: it is the whole, new data.
    dispatch("EVT_GET_ALL_RANK_DATA_OK", R"({"s":"OK"})");
    frames(1);
    EXPECT_TRUE(save->leaderBoard.empty());
    // The good data is loaded again and followed by a failure. Changing the tab afterwards reads
    // the kept data rather than the list on screen, so the two rows of board 2 prove that the
    // failure did not replace it.
    dispatch("EVT_GET_ALL_RANK_DATA_OK", fixture("rank_data.json"));
    dispatch("EVT_GET_ALL_RANK_DATA_OK", R"({"s":"FAILED"})");
    frames(1);
    tapNode(panel->getTab(2));
    frames(1);
    EXPECT_EQ(save->leaderBoard.size(), 2u);
    EXPECT_EQ(save->leaderBoard[0].name, "甲");
}

TEST_F(LeaderboardTest, CollectableRewardShowsTheLastRankAndItsCount) {
    struct Case {
        int ranking;
        std::string status;
    };
    // Weekly tiers of the shipped table: 1 -> 100, 3 -> 60, 10 -> 40, 50 -> 20, 100 -> 10.
    const Case cases[] = {
        {2, "上期排名2，可领取60金币"},
        {12, "上期排名12，可领取20金币"},
        {12345, "上期排名9999+，可领取0金币"},
    };
    // A tier is picked by the first upper limit that is not below the rank: 2 falls under 3 and
    // pays 60, 12 falls under 50 and pays 20. 12345 is past the last limit of 100, so it pays 0,
    // and as it is also past 9999 it is shown as "9999+".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ranking);
        answer("logic.Level.checkRewards:week", collectable(c.ranking));
        LeaderboardLayer* panel = openWithData();
        ASSERT_NE(panel, nullptr);
        EXPECT_TRUE(panel->isCollectable());
        EXPECT_TRUE(panel->getCollectButton()->isVisible());
        EXPECT_TRUE(panel->getCoinTip()->isVisible());
        EXPECT_TRUE(panel->getIndicator()->isVisible());
        EXPECT_EQ(panel->getStatusLabel()->getString(), c.status);
        // The status line sits at 0.32 of the width while the collect button is shown, and at 0.52
        // when there is nothing to collect. Both places are checked, so that changing the board is
        // seen to move it back.
        EXPECT_FLOAT_EQ(panel->getStatusLabel()->getPositionX(), W * 0.32f);
        // Another board has nothing to collect.
        tapNode(panel->getTab(1));
        frames(1);
        EXPECT_FALSE(panel->isCollectable());
        EXPECT_FALSE(panel->getCollectButton()->isVisible());
        EXPECT_FALSE(panel->getCoinTip()->isVisible());
        EXPECT_FLOAT_EQ(panel->getStatusLabel()->getPositionX(), W * 0.52f);
        // The next case opens its own panel, and this one would otherwise stay in the scene and
        // answer the same events.
        panel->removeFromParent();
    }
}

// The indicator and the collect button follow different rules. The indicator looks at all boards,
// the button only at the one on screen, so a reward on another board lights the first and leaves
// the second hidden.
TEST_F(LeaderboardTest, IndicatorShowsWhenAnyBoardHasAReward) {
    {
        LeaderboardLayer* panel = openWithData();
        ASSERT_NE(panel, nullptr);
        EXPECT_FALSE(panel->getIndicator()->isVisible());
        panel->removeFromParent();
    }
    answer("logic.Level.checkRewards:level3", collectable(5));
    LeaderboardLayer* panel = openWithData();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->getIndicator()->isVisible());
    EXPECT_FALSE(panel->getCollectButton()->isVisible());  // the weekly board has none
    // A failed check counts as nothing to collect.
    answer("logic.Level.checkRewards:level3", R"({"s":"error","d":{"items":{"xingyunbi":1}}})");
    // The panel looks up the rewards again when rank data arrives, which is how the changed answer
    // reaches it without reopening.
    dispatch("EVT_GET_ALL_RANK_DATA_OK", fixture("rank_data.json"));
    frames(1);
    EXPECT_FALSE(panel->getIndicator()->isVisible());
}

TEST_F(LeaderboardTest, CollectGrantsTheEventsItemsOnceAndAsksForFreshData) {
    answer("logic.Level.checkRewards:week", collectable(12));
    LeaderboardLayer* panel = openWithData();
    ASSERT_NE(panel, nullptr);
    // Both balances are read before collecting, because the checks are about the amounts added and
    // not about what a first run starts with.
    const int coins = save->loadInt(SaveId::kCoins), nets = save->loadInt(SaveId::kNetItems);
    const int asked = callCount("logic.Rank.getAllRank");

    // The tap only sends the request and puts the overlay up. Nothing is granted until the event
    // below brings the items.
    tapNode(panel->getCollectButton());
    frames(1);
    EXPECT_EQ(callCount("logic.Rank.getReward:week"), 1);
    ASSERT_NE(runningChild(LeaderboardLayer::kLoadingTag), nullptr);

    // The event names two kinds of item, and each must reach its own record: 20 more coins and one
    // more net. The net does not occur in the earlier reward check, so its arrival shows that the
    // event decides what is granted.
    dispatch("EVT_GET_RANK_REWARD_OK",
             R"({"s":"OK","d":{"ranking":12,"rewards":{"items":{"xingyunbi":20,"wangge":1}}}})");
    frames(1);
    EXPECT_EQ(save->loadInt(SaveId::kCoins), coins + 20);
    EXPECT_EQ(save->loadInt(SaveId::kNetItems), nets + 1);
    EXPECT_EQ(runningChild(LeaderboardLayer::kLoadingTag), nullptr);
    EXPECT_EQ(effectCount(1020), 1);  // the reward pop-up
    EXPECT_EQ(callCount("logic.Rank.getAllRank"), asked + 1);

    // Nothing to collect: nothing granted, no pop-up, fresh data asked for all the same.
    for (const char* failed : {R"({"s":"NO_REWARD"})", "garbage"}) {
        dispatch("EVT_GET_RANK_REWARD_OK", failed);
        frames(1);
    }
    EXPECT_EQ(save->loadInt(SaveId::kCoins), coins + 20);
    EXPECT_EQ(effectCount(1020), 1);
    // One request followed the successful collection and one each of the two failed answers, three
    // in all.
    EXPECT_EQ(callCount("logic.Rank.getAllRank"), asked + 3);
}

// With no answer the overlay would hold every touch for ever; it gives way to the
// no-data picture after 10 s and the panel can be closed.
TEST_F(LeaderboardTest, NoDataAfterTenSecondsThenTheCloseButtonWorks) {
    LeaderboardLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    // Closing takes the panel out of the scene, which could free it. The extra reference keeps the
    // pointer usable for the parent check at the end and is given back there.
    panel->retain();
    // Opening has already run 0.3 s, so this stops at about 9.3 s, still short of the limit. The
    // further second below takes it past 10 s.
    seconds(9.0f);
    EXPECT_NE(runningChild(LeaderboardLayer::kLoadingTag), nullptr);
    EXPECT_EQ(panel->getChildByTag(LeaderboardLayer::kNoDataTag), nullptr);
    tapNode(panel->getCloseButton());  // swallowed by the overlay
    seconds(1.0f);
    EXPECT_EQ(runningChild(LeaderboardLayer::kLoadingTag), nullptr);
    EXPECT_NE(panel->getChildByTag(LeaderboardLayer::kNoDataTag), nullptr);
    EXPECT_NE(panel->getParent(), nullptr);
    EXPECT_TRUE(save->leaderBoard.empty());

    // The same button that did nothing under the overlay must work now. The panel leaves the scene
    // with a short delay, hence the wait before its parent is checked.
    tapNode(panel->getCloseButton());
    seconds(0.4f);
    EXPECT_EQ(panel->getParent(), nullptr);
    panel->release();
}

// Data arriving late still fills the panel and takes the no-data picture away.
TEST_F(LeaderboardTest, LateDataReplacesTheNoDataPicture) {
    LeaderboardLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    seconds(10.5f);
    ASSERT_NE(panel->getChildByTag(LeaderboardLayer::kNoDataTag), nullptr);
    dispatch("EVT_GET_ALL_RANK_DATA_OK", fixture("rank_data.json"));
    frames(1);
    EXPECT_EQ(panel->getChildByTag(LeaderboardLayer::kNoDataTag), nullptr);
    EXPECT_EQ(save->leaderBoard.size(), 4u);
}

// The overlay is the panel's: it goes with the panel, and another node that happens to carry
// tag 299 stays.
TEST_F(LeaderboardTest, RemovedPanelTakesOnlyItsOwnOverlayAlong) {
    // This node carries the overlay's tag and is in the scene before the panel. Removing the
    // overlay by tag alone could hit it instead, and the checks below would then find it gone.
    engine::Node* other = engine::Node::create();
    scene()->addChild(other, 20, LeaderboardLayer::kLoadingTag);
    LeaderboardLayer* panel = open();
    ASSERT_NE(panel, nullptr);
    int overlays = 0;
    // The comparison counts as 1 or 0, so the sum is the number of children with the tag: the
    // stranger and the panel's overlay.
    for (engine::Node* c : scene()->getChildren()) overlays += c->getTag() == LeaderboardLayer::kLoadingTag;
    EXPECT_EQ(overlays, 2);
    dispatch("EVT_GET_ALL_RANK_DATA_OK", fixture("rank_data.json"));
    frames(1);
    // With the overlay gone, looking up the tag can only find the stranger.
    EXPECT_EQ(runningChild(LeaderboardLayer::kLoadingTag), other);

    tapNode(panel->getCollectButton());  // hidden: nothing to collect, so no overlay
    frames(1);
    EXPECT_EQ(callCount("logic.Rank.getReward:week"), 0);
    panel->removeFromParent();
    frames(1);
    EXPECT_EQ(runningChild(LeaderboardLayer::kLoadingTag), other);

    // This panel is removed while it still waits for data. Its overlay must leave with it, because
    // nothing would take it away later and it would go on swallowing touches.
    LeaderboardLayer* again = open();
    ASSERT_NE(again, nullptr);
    again->removeFromParent();
    frames(1);
    overlays = 0;
    for (engine::Node* c : scene()->getChildren()) overlays += c->getTag() == LeaderboardLayer::kLoadingTag;
    EXPECT_EQ(overlays, 1);
}

// The list is emptied at the tap itself, before the panel has left the scene. Events that arrive
// after the panel is gone must neither fill the list again nor pay out a reward.
TEST_F(LeaderboardTest, ClosingClearsTheListAndLateEventsFindNothing) {
    answer("logic.Level.checkRewards:week", collectable(1));
    LeaderboardLayer* panel = openWithData();
    ASSERT_NE(panel, nullptr);
    tapNode(panel->getCloseButton());
    EXPECT_TRUE(save->leaderBoard.empty());
    seconds(0.4f);
    EXPECT_EQ(scene()->getChildrenCount(), 0u);
    EXPECT_EQ(effectCount(1022), 1);

    const int coins = save->loadInt(SaveId::kCoins);
    dispatch("EVT_GET_ALL_RANK_DATA_OK", fixture("rank_data.json"));
    dispatch("EVT_GET_RANK_REWARD_OK", R"({"s":"OK","d":{"rewards":{"items":{"xingyunbi":100}}}})");
    frames(1);
    EXPECT_TRUE(save->leaderBoard.empty());
    EXPECT_EQ(save->loadInt(SaveId::kCoins), coins);
}

TEST_F(LeaderboardTest, LevelSelectionOpensItsOwnBoard) {
    LeaderboardLayer* panel = openWithData(2);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getCurrentBoard(), 2);
    EXPECT_FALSE(panel->getTab(2)->isEnabled());
    EXPECT_TRUE(panel->getTab(0)->isEnabled());
    EXPECT_EQ(save->leaderBoard.size(), 2u);
    panel->removeFromParent();
    // Anything out of range shows the weekly board.
    auto* odd = dynamic_cast<LeaderboardLayer*>(LevelLayer::leaderboardFactory(7));
    // This panel is never added to the scene, since the board is already settled when the factory
    // returns.
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->getCurrentBoard(), 0);
}

TEST_F(LeaderboardTest, RulesListTheTiersOfTheCurrentBoard) {
    LeaderboardLayer* panel = openWithData();
    ASSERT_NE(panel, nullptr);
    tapNode(panel->getRulesButton());
    frames(1);
    engine::Node* rules = runningChild(LeaderboardLayer::kRulesTag);
    ASSERT_NE(rules, nullptr);
    // The lambda holds the variable by reference, so after each new pop-up is assigned to it the
    // same helper reads the new one.
    auto line = [&rules](const std::string& name) {
        auto* l = dynamic_cast<engine::Label*>(rules->getChildByName(name));
        return l ? l->getString() : std::string("<none>");
    };
    const char* ranks[] = {"1", "2~3", "4~10", "11~50", "51~100"};
    // Each range starts one above the limit of the tier before it. The limits 1, 3, 10, 50 and 100
    // therefore give 1, 2~3, 4~10, 11~50 and 51~100, and there must be no sixth row.
    for (int n = 0; n < 5; ++n) EXPECT_EQ(line("rank" + std::to_string(n)), ranks[n]);
    EXPECT_EQ(line("items0"), "幸运币x100");
    EXPECT_EQ(line("rank5"), "<none>");
    // The old pop-up must go before the next is opened, as both are found by the same tag.
    rules->removeFromParent();

    // A tier paying two items joins them; a board without tiers says so.
    config->loadRankRewards(R"({"week":{"5":{"xingyunbi":3,"wangge":1}}})");
    tapNode(panel->getRulesButton());
    frames(1);
    rules = runningChild(LeaderboardLayer::kRulesTag);
    ASSERT_NE(rules, nullptr);
    // A single tier with limit 5 has none before it, so its range begins at 1. The replaced table
    // holds the weekly board only, which leaves board 3 without tiers for the last part; the
    // fixture restores the table afterwards.
    EXPECT_EQ(line("rank0"), "1~5");
    EXPECT_EQ(line("items0"), "辅助网格x1+幸运币x3");
    rules->removeFromParent();
    seconds(0.3f);
    tapNode(panel->getTab(3));
    tapNode(panel->getRulesButton());
    frames(1);
    rules = runningChild(LeaderboardLayer::kRulesTag);
    ASSERT_NE(rules, nullptr);
    bool saysNone = false;
    // The text for an empty table is looked for among all children by its wording, not by a node
    // name.
    for (engine::Node* c : rules->getChildren())
        if (auto* l = dynamic_cast<engine::Label*>(c)) saysNone |= l->getString() == "暂无奖励";
    EXPECT_TRUE(saysNone);
}

}  // namespace
