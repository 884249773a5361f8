// The first-time guidance: the nickname dialog with its time-out, answers and hidden skip
// gesture, the overlays of the menu and the level selection, and the first game's steps.
#include "MenuFixture.h"
#include "engine/base/RefVector.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scene.h"
#include "config/ConfigHelper.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/base/Singleton.h"
#include "panels/LevelLayer.h"
#include "panels/MenuScene.h"
#include "panels/PopLayer.h"
#include "panels/ShopLayer.h"
#include "panels/TutorialHelper.h"
#include "persist/SaveHelper.h"
#include "play/HelloWorld.h"

using engine::Vec2;

namespace {

// Finds the guidance panels by tag, z-order and type instead of holding pointers to them, because
// they come and go during a test. The lookups return null when nothing matches, so a test can use
// them to prove that a panel is absent.
class Tutorial : public MenuTest {
protected:
    engine::Node* dialog() const { return menu ? menu->getChildByTag(TutorialHelper::kDialogTag) : nullptr; }
    // Compares "is this the later button" with the argument: true finds the button that puts the
    // name off, false finds the first other child, which is the submit button.
    engine::Node* dialogButton(bool later) const {
        engine::Node* d = dialog();
        engine::Node* m = d ? d->getChildByTag(1) : nullptr;
        if (!m) return nullptr;
        for (engine::Node* c : m->getChildren())
            if ((c->getTag() == TutorialHelper::kLaterButtonTag) == later) return c;
        return nullptr;
    }
    // The hint overlay on the menu (z 100), or null.
    PopLayer* menuOverlay() const {
        if (!menu) return nullptr;
        // An overlay named "leaving" is passed over, so the hint of the next step can be found
        // while the previous one is still a child of the menu.
        for (engine::Node* c : menu->getChildren())
            if (c->getLocalZOrder() == 100 && c->getName() != "leaving")
                if (auto* p = dynamic_cast<PopLayer*>(c)) return p;
        return nullptr;
    }
    // The first node of the running scene at z-order z that is a panel.
    PopLayer* scenePanel(int z) const {
        // The waiting indicator is excluded by its tag, so it is never taken for a message. The
        // tests look at z 10 for a refused name and at z 20 for the time-out notice.
        for (engine::Node* c : running()->getChildren())
            if (c->getLocalZOrder() == z && c->getTag() != TutorialHelper::kWaitingTag)
                if (auto* p = dynamic_cast<PopLayer*>(c)) return p;
        return nullptr;
    }
    void answerName(const std::string& json) {
        // Plays the part of the server's answer. The dispatch is synchronous, so the tests check
        // its effects on the very next line without running a frame.
        engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent("EVT_PLAYER_SET_NAME_OK", json);
    }
    // A view-space touch in a zone of the screen: 't' top, 'b' bottom, 'm' middle.
    void zoneTap(char zone) {
        // View space counts y downwards from the top edge, unlike the world points given to
        // tapWorld. With H = 1280 the zones are touched at 128, 1152 and 640.
        const float y = zone == 't' ? 0.1f * H : zone == 'b' ? 0.9f * H : 0.5f * H;
        host->tap(60, y);
    }
    int stepsDone() const {
        int n = 0;
        // The comparison adds 0 or 1 per step, so the result runs from 0 to 10 whatever non-zero
        // value a record holds.
        for (int s = 0; s <= 9; ++s) n += save->loadInt(SaveId::kTutorialBase + s) != 0;
        return n;
    }
};

TEST_F(Tutorial, SkipSwitchMarksEveryStepAndShowsNothing) {
    tutorial->setSkipTutorial(true);
    for (int n = 0; n <= 9; ++n) EXPECT_FALSE(tutorial->checkTutorial(n)) << n;
    EXPECT_EQ(stepsDone(), 10);
    // With the switch off again, only the ten saved records can keep the dialog and the hints away
    // from the menu started next.
    tutorial->setSkipTutorial(false);
    startMenu();
    seconds(1);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(menuOverlay(), nullptr);
}

TEST_F(Tutorial, StepsOutsideZeroToNineShowNothing) {
    startMenu();
    // The count is taken after the menu has started and no frame runs before the comparisons, so a
    // change could only come from the calls below. Both neighbours of the valid range, 10 and -1,
    // are tried.
    const size_t before = menu->getChildrenCount();
    tutorial->showTutorial(10);
    tutorial->showTutorial(-1);
    EXPECT_EQ(menu->getChildrenCount(), before);
    EXPECT_FALSE(tutorial->checkTutorial(10));
    EXPECT_EQ(menu->getChildrenCount(), before);
}

TEST_F(Tutorial, LaterStaysHiddenUntilARequestTimedOutAndItsNoticeWasConfirmed) {
    startMenu();
    seconds(0.6f);
    ASSERT_NE(dialog(), nullptr);
    engine::Node* later = dialogButton(true);
    ASSERT_NE(later, nullptr);
    EXPECT_FALSE(later->isVisible());

    tapNode(dialogButton(false));  // submit; the fake scripts never answer
    EXPECT_NE(running()->getChildByTag(TutorialHelper::kWaitingTag), nullptr);
    // The two waits bracket the time-out: the indicator must still be there after 4.5 s and be
    // gone after a further 0.7 s, at about 5.2 s.
    seconds(4.5f);
    EXPECT_NE(running()->getChildByTag(TutorialHelper::kWaitingTag), nullptr);
    EXPECT_FALSE(later->isVisible());
    seconds(0.7f);
    EXPECT_EQ(running()->getChildByTag(TutorialHelper::kWaitingTag), nullptr);
    PopLayer* notice = scenePanel(20);
    ASSERT_NE(notice, nullptr);
    // The time-out alone does not reveal the button; it appears only once the notice has been
    // confirmed with OK.
    EXPECT_FALSE(later->isVisible());
    seconds(0.3f);
    engine::Node* ok = nullptr;
    // The OK button carries no tag of its own here, so it is reached as the first child of the
    // menu at z 10 inside the notice.
    for (engine::Node* c : notice->getChildren())
        if (c->getLocalZOrder() == 10 && dynamic_cast<engine::Menu*>(c)) ok = c->getChildren().front();
    ASSERT_NE(ok, nullptr);
    tapNode(ok);
    EXPECT_TRUE(later->isVisible());
    seconds(0.5f);

    tapNode(later);
    EXPECT_EQ(save->loadInt(SaveId::kTutorialBase + 0), 1);
    // The hint must exist right after the tap, while the dialog gets another half second to
    // disappear, so for a moment both may be children of the menu.
    EXPECT_NE(menuOverlay(), nullptr) << "step 1 follows";
    seconds(0.5f);
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(Tutorial, AFailedNameAnswerKeepsTheDialogAndASuccessClosesIt) {
    startMenu();
    seconds(0.6f);
    // Another panel waiting for the same answer keeps its listener throughout.
    engine::Director::getInstance()->getEventDispatcher()->addCustomEventListener("EVT_PLAYER_SET_NAME_OK",
                                                                                  [](engine::EventCustom*) {});
    tapNode(dialogButton(false));
    answerName("{\"s\":\"tip_name_exists\"}");
    EXPECT_EQ(running()->getChildByTag(TutorialHelper::kWaitingTag), nullptr);
    EXPECT_NE(scenePanel(10), nullptr) << "the failure is shown";
    EXPECT_NE(dialog(), nullptr);
    EXPECT_EQ(save->loadInt(SaveId::kTutorialBase + 0), 0);
    seconds(6);  // the removed indicator's time-out never fires
    EXPECT_EQ(scenePanel(20), nullptr);
    // A refused name is an answer, not a time-out, so the button for putting the name off stays
    // hidden.
    EXPECT_FALSE(dialogButton(true)->isVisible());

    answerName("not json");
    EXPECT_NE(dialog(), nullptr);
    EXPECT_EQ(save->loadInt(SaveId::kTutorialBase + 0), 0);

    // Closes the dialog although no new request was submitted after the failure: the dialog goes
    // by the answer, not by a waiting indicator.
    answerName("{\"s\":\"OK\",\"d\":{\"name\":\"Ada\"}}");
    EXPECT_EQ(save->loadInt(SaveId::kTutorialBase + 0), 1);
    // The one listener left is the one this test added. Removing all listeners of the event by
    // name would give 0 here and cut off other panels.
    EXPECT_EQ(engine::Director::getInstance()->getEventDispatcher()->getCustomListenerCount("EVT_PLAYER_SET_NAME_OK"),
              1u);
    EXPECT_NE(menuOverlay(), nullptr);
    seconds(0.5f);
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(Tutorial, ARefusedNameOnTheFailureEventShowsItsTextAndKeepsTheDialog) {
    startMenu();
    seconds(0.6f);
    engine::EventDispatcher* events = engine::Director::getInstance()->getEventDispatcher();
    // Each key serves twice: as the "s" value of the event and as the translation key of the text
    // that must appear. The first pass sends {"s":"nickname_empty"}.
    for (const char* key : {"nickname_empty", "nickname_too_long", "nickname_invalid", "network_error"}) {
        SCOPED_TRACE(key);
        tapNode(dialogButton(false));
        ASSERT_NE(running()->getChildByTag(TutorialHelper::kWaitingTag), nullptr);
        events->dispatchCustomEvent("EVT_PLAYER_SET_NAME_FAILED", std::string(R"({"s":")") + key + "\"}");
        EXPECT_EQ(running()->getChildByTag(TutorialHelper::kWaitingTag), nullptr);
        PopLayer* shown = nullptr;
        for (engine::Node* c : running()->getChildren())
            if (c->getTag() != TutorialHelper::kDialogTag && c->getTag() != TutorialHelper::kWaitingTag)
                if (auto* p = dynamic_cast<PopLayer*>(c)) shown = p;
        ASSERT_NE(shown, nullptr) << "the failure is shown";
        const std::string text = Singleton<ConfigHelper>::GetInstance()->getTranslation(key);
        EXPECT_FALSE(text.empty());
        bool found = false;
        for (engine::Node* c : shown->getChildren())
            if (auto* l = dynamic_cast<engine::Label*>(c)) found = found || l->getString() == text;
        EXPECT_TRUE(found) << text;
        EXPECT_NE(dialog(), nullptr);
        EXPECT_EQ(save->loadInt(SaveId::kTutorialBase + 0), 0);
        // Taken away by hand so that the next pass neither finds this old message nor has its tap
        // on the submit button blocked by it.
        shown->removeFromParent();
    }
    answerName("{\"s\":\"OK\",\"d\":{\"name\":\"Ada\"}}");
    EXPECT_EQ(save->loadInt(SaveId::kTutorialBase + 0), 1);
    // Unlike the test before, nothing else listens to this event, so the count must fall to zero.
    EXPECT_EQ(events->getCustomListenerCount("EVT_PLAYER_SET_NAME_FAILED"), 0u) << "the dialog stops listening";
}

// One touch pattern for the hidden skip gesture, with one letter in zones per touch. A top touch
// stands for 0 and a bottom touch for 1, so the default sequence 010011 is tbttbb; a middle touch
// counts as neither.
struct GestureCase {
    const char* name;
    const char* zones;  // t top, b bottom, m middle
    bool skips;
};

class SkipGesture : public Tutorial, public ::testing::WithParamInterface<GestureCase> {};

TEST_P(SkipGesture, SixMarksInSequenceSkipTheWholeTutorial) {
    const GestureCase& c = GetParam();
    ASSERT_EQ(std::string(TutorialHelper::kDefaultSkipSequence), "010011");
    startMenu();
    seconds(0.6f);
    ASSERT_NE(dialog(), nullptr);
    // A wrong touch throws away the marks made so far. In tbbtbttbb the third touch should have
    // been a top one, so the marks are dropped, and the remaining tbttbb is a complete sequence.
    // In tbtbttbb the fourth touch is wrong and the remaining ttbb cannot complete one.
    for (const char* z = c.zones; *z; ++z) zoneTap(*z);
    EXPECT_EQ(dialog() == nullptr, c.skips);
    // An unfinished gesture must leave no step recorded; a finished one records all ten at once,
    // not just the name step.
    EXPECT_EQ(stepsDone(), c.skips ? 10 : 0);
    if (c.skips) {
        // Skipping must also hand the menu back: the buttons work again and no marks are left over
        // for a later gesture.
        EXPECT_TRUE(menu->getButtonMenu()->isEnabled());
        EXPECT_TRUE(tutorial->getGestureMarks().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, SkipGesture,
                         ::testing::Values(GestureCase{"Right", "tbttbb", true},
                                           GestureCase{"MiddleTouchesIgnored", "tmbmttmbb", true},
                                           GestureCase{"FiveOfSix", "tbttb", false},
                                           GestureCase{"WrongZoneResets", "tbtbttbb", false},
                                           GestureCase{"WrongZoneThenAFreshSequence", "tbbtbttbb", true},
                                           GestureCase{"AWrongFirstTouchStartsNothing", "btbttb", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Tutorial, TheSkipSequenceIsASetting) {
    // Read as touches, 111000 is bbbttt. The setting lives in a singleton, so the fixture's SetUp
    // puts the default back for the next test.
    tutorial->setSkipSequence("111000");
    startMenu();
    seconds(0.6f);
    for (char z : std::string("bbbttt")) zoneTap(z);
    EXPECT_EQ(dialog(), nullptr);
    tutorial->setSkipSequence("11x000");  // ignored: not six marks
    EXPECT_EQ(tutorial->getSkipSequence(), (std::vector<int>{1, 1, 1, 0, 0, 0}));
}

TEST_F(Tutorial, MenuHintsSwallowStraysAndAreNotShownAgainAfterARestart) {
    // Marking step 0 alone keeps the nickname dialog away and makes the play-button hint the first
    // thing shown.
    markSteps(0, 0);
    startMenu();
    seconds(1);
    PopLayer* hint = menuOverlay();
    ASSERT_NE(hint, nullptr) << "step 1 on the play button";

    // Outside the window: swallowed; neither the shop nor the level selection opens.
    tapNode(menu->getButton(MenuScene::kShop));
    tapWorld(Vec2(W / 2, 900));
    seconds(0.3f);
    for (engine::Node* c : menu->getChildren()) EXPECT_EQ(dynamic_cast<ShopLayer*>(c), nullptr);
    EXPECT_EQ(menu->getLevelLayer(), nullptr);
    // A swallowed touch must not count as having followed the hint; otherwise a stray tap would
    // use the step up for good.
    EXPECT_EQ(save->loadInt(SaveId::kTutorialBase + 1), 0);

    // Inside the window: the play button's action, then step 2 over the start button.
    tapWorld(Vec2(W / 2, 560));
    EXPECT_EQ(save->loadInt(SaveId::kTutorialBase + 1), 1);
    ASSERT_NE(menu->getLevelLayer(), nullptr);
    seconds(1.5f);
    EXPECT_FALSE(menu->getLevelLayer()->getMenu()->isEnabled()) << "the hint drives the start button";
    PopLayer* second = menuOverlay();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, hint);

    // Restart before touching step 2: no dialog, no step 1, step 2 comes again.
    makeHost();
    startMenu();
    seconds(1.5f);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(menuOverlay(), nullptr);
    // Step 2 belongs to the level selection, so its hint returns only after the play button has
    // opened that panel again.
    tapNode(menu->getButton(MenuScene::kPlay));
    seconds(1.5f);
    ASSERT_NE(menuOverlay(), nullptr);
    tapWorld(Vec2(W / 2, 260));  // the start button under the window
    EXPECT_EQ(save->loadInt(SaveId::kTutorialBase + 2), 1);
    EXPECT_EQ(save->currentLevel, 1);
    seconds(0.5f);
    EXPECT_NE(save->getGame(), nullptr) << "the first game starts";

    makeHost();
    startMenu();
    seconds(1.5f);
    tapNode(menu->getButton(MenuScene::kPlay));
    seconds(1.5f);
    // Steps 0 to 2 are now on record, so the level selection opens without a hint and its own menu
    // takes touches directly, where the hint had disabled it before.
    EXPECT_EQ(menuOverlay(), nullptr);
    EXPECT_TRUE(menu->getLevelLayer()->getMenu()->isEnabled());
}

// ---- the first game ----

class FirstGame : public Tutorial {
protected:
    void TearDown() override {
        seen.clear();  // before the host goes
        Tutorial::TearDown();
    }
    // Brings up level 1 with steps 0 to 2 done, so step 3 is the first one due. The play hooks and
    // the level are set before the scene is created.
    void startGame() {
        markSteps(0, 2);
        TutorialHelper::installPlayHooks();
        save->currentLevel = 1;
        engine::Scene* scene = HelloWorld::createScene();
        ASSERT_NE(scene, nullptr);
        host->runScene(scene);
        game = save->getGame();
        ASSERT_NE(game, nullptr);
    }
    // The current overlay. Every overlay seen is kept alive until the test ends: steps are told
    // apart by node identity, and a freed overlay's address may be reused by the next one.
    engine::Node* overlay() {
        engine::Node* n = game->getChildByTag(TutorialHelper::kOverlayTag);
        if (n && !seen.contains(n)) seen.pushBack(n);
        return n;
    }
    // Runs until an overlay other than `previous` is current.
    engine::Node* waitForOverlay(engine::Node* previous, float limit) {
        // The limit is in seconds at 60 frames each, so 5 allows 300 frames. Calling overlay()
        // after every frame also puts each overlay that appears into seen. A null previous accepts
        // the first overlay of any kind.
        for (int i = 0; i < static_cast<int>(limit * 60); ++i) {
            host->step(1);
            if (overlay() && overlay() != previous) return overlay();
        }
        return nullptr;
    }
    HelloWorld* game = nullptr;
    engine::Vector<engine::Node*> seen;
};

TEST_F(FirstGame, WalksThroughStepsThreeToNineAndEndsWithControlsEnabled) {
    startGame();
    engine::Node* three = waitForOverlay(nullptr, 5);
    ASSERT_NE(three, nullptr) << "step 3";
    EXPECT_FALSE(game->controlsEnabled);
    Ball* piece = game->getFallingPiece();
    ASSERT_NE(piece, nullptr);
    // The height is compared after a full second of frames, long enough for a piece that was still
    // falling to have moved.
    const float heldY = piece->getPositionY();
    seconds(1);
    EXPECT_FLOAT_EQ(piece->getPositionY(), heldY) << "the piece waits under the hint";
    EXPECT_TRUE(tutorial->getInTutorial());

    tapWorld(Vec2(W / 2 - 300, 200));  // outside the window: nothing
    EXPECT_EQ(overlay(), three);
    const int before = piece->getDirection();
    tapWorld(Vec2(W / 2, H - 660));
    // A turn adds one to a direction that runs from 0 to 3, so a piece at 3 comes back to 0.
    EXPECT_EQ(piece->getDirection(), (before + 1) % 4);
    engine::Node* four = overlay();
    ASSERT_NE(four, nullptr) << "step 4 follows the turn";
    ASSERT_NE(four, three);

    // Step 4: steer left from inside the window until the piece meets the top-left block.
    const Vec2 from = view(Vec2(W / 2, H - 660));
    host->touchBegin(from.x, from.y);
    host->step(1);
    engine::Node* five = nullptr;
    for (int i = 0; i < 60 * 8 && !five; ++i) {
        // The finger moves 8 units per frame and stops 400 to the left, reached at frame 50. It
        // then stays down there, giving the piece up to 8 seconds in all to reach the block.
        host->touchMove(from.x - std::min(400.0f, 8.0f * i), from.y);
        host->step(1);
        if (overlay() && overlay() != four) five = overlay();
    }
    // Lifted before the assertion, so the tap for step 5 starts as a fresh touch.
    host->touchEnd(from.x - 400, from.y);
    host->step(1);
    ASSERT_NE(five, nullptr) << "step 5 after touching the top-left block";

    // Step 5: the piece drops and lands; step 6 stops the game.
    tapWorld(Vec2(W / 2, H - 660));
    engine::Node* six = waitForOverlay(five, 30);
    ASSERT_NE(six, nullptr) << "step 6 on landing";

    engine::Node* current = six;
    // Each tap confirms one step and must bring a different overlay at once: step 6 leads to 7, 7
    // to 8 and 8 to 9. After the loop, current is the overlay of step 9.
    for (int step = 6; step <= 8; ++step) {
        seconds(0.5f);
        tapWorld(Vec2(W / 2, H / 2));
        engine::Node* next = overlay();
        ASSERT_NE(next, nullptr);
        ASSERT_NE(next, current) << "step " << step + 1;
        current = next;
    }
    // Steps 3 to 9 are recorded together, and only by the last tap. Up to that point none of them
    // counts as done, although six have been played through.
    for (int s = 3; s <= 9; ++s) EXPECT_EQ(save->loadInt(SaveId::kTutorialBase + s), 0) << s;
    seconds(0.5f);
    tapWorld(Vec2(W / 2, H / 2));
    for (int s = 3; s <= 9; ++s) EXPECT_EQ(save->loadInt(SaveId::kTutorialBase + s), 1) << s;
    EXPECT_TRUE(game->controlsEnabled);
    EXPECT_TRUE(game->leftMoveAllowed && game->rightMoveAllowed && game->dropAllowed);
    // Counted straight after the last tap, so the piece that appears during the next 1.5 s shows
    // up as exactly one more.
    const size_t pieces = game->getBalls().size();
    seconds(1.5f);
    EXPECT_FALSE(tutorial->getInTutorial());
    EXPECT_EQ(game->getBalls().size(), pieces + 1) << "play goes on with a new piece";
}

}  // namespace
