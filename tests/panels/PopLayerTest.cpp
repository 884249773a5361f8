// The popup toolkit: factories, modal touches, closing, layering and the reward pop-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "PanelFixture.h"
#include "engine/actions/Actions.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListener.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/Scale9Sprite.h"
#include "engine/nodes/Sprite.h"
#include "panels/ActionHelper.h"
#include "config/ConfigHelper.h"
#include "panels/PopLayer.h"
#include "engine/base/Singleton.h"

using engine::Vec2;

namespace {

// The background a factory added (the child at z -1), or null.
engine::Node* backgroundOf(PopLayer* p) {
    // The first child at z -1 in child order wins. Null is a valid answer here: the factory table
    // expects it for create(), for the empty frame name and for the transparent panel.
    for (engine::Node* c : p->getChildren())
        if (c->getLocalZOrder() == -1) return c;
    return nullptr;
}

// A touch target under the panels: counts the touches that reach it.
struct TouchProbe {
    engine::Node* node = nullptr;
    int began = 0;
    void attach(engine::Scene* scene) {
        node = engine::Layer::create();
        // The probe sits at z 0 and the panel is later added at 10, so with scene-graph priority
        // the panel's own listener is offered a touch before this one.
        scene->addChild(node, 0);
        auto* l = engine::EventListenerTouchOneByOne::create();
        l->setSwallowTouches(true);
        // The lambda keeps a pointer to this probe, so the probe must not be moved or destroyed
        // while touches can still be dispatched to the node. Returning true claims the touch.
        l->onTouchBegan = [this](engine::Touch*, engine::Event*) {
            ++began;
            return true;
        };
        node->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, node);
    }
};

}  // namespace

// Each row is built, checked while still outside any scene, then added to one. The order matters:
// scale is read before entering, because every panel reaches 1 afterwards and the starting value
// of 0 or 1 would be lost.
TEST_F(PanelTest, FactoriesSetScaleSoundDimmerAndBackground) {
    struct Case {
        const char* name;
        std::function<PopLayer*()> make;
        float scale;
        int openSound;  // 0: none
        bool dimmer;
        bool background;
    };
    // The nine-slice factory captures both by reference, so they must outlive the calls through
    // the table.
    const engine::Rect rect(0, 0, 704, 350), insets(0, 240, 660, 20);
    const std::vector<Case> cases = {
        {"create()", [] { return PopLayer::create(); }, 1, 0, true, false},
        {"create(frame)", [] { return PopLayer::create("cube_01.png"); }, 0, 1021, true, true},
        {"create(empty frame)", [] { return PopLayer::create(std::string()); }, 0, 1021, true, false},
        {"single image", [] { return PopLayer::createWithSingleImg("bg_pop.png"); }, 0, 0, true, true},
        {"colour", [] { return PopLayer::createWithColor(engine::Color4B(10, 20, 30, 40)); }, 0, 0, true, true},
        {"transparent", [] { return PopLayer::createWithTransparent(); }, 1, 0, false, false},
        {"custom pos", [] { return PopLayer::createWithCustomPos("cube_01.png", Vec2(100, 200), Vec2(0, 1)); }, 0, 1021,
         true, true},
        {"nine-slice",
         [&] {
             return PopLayer::createWithScale9Sprite("bg_pop.png", rect, insets, {600, 500});
         },
         0, 1021, true, true},
        {"rewards",
         [] {
             return PopLayer::createWithRewards("bg_pop.png", {{"xingyunbi", 3}});
         },
         0, 1020, true, true},
    };
    engine::Scene* scene = runEmptyScene();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts add up across effects, so without this the second panel that plays 1021 would be
        // seen with a count of 2.
        clearSounds();
        // The factory runs here and not when the table is built, so its opening sound falls after
        // the clearing above.
        PopLayer* p = c.make();
        ASSERT_NE(p, nullptr);
        EXPECT_FLOAT_EQ(p->getScale(), c.scale);
        // Both ids are checked for every row. A row with 0 must therefore play neither, and the
        // rewards row must play 1020 once and leave 1021 silent.
        for (int id : {1020, 1021}) EXPECT_EQ(effectCount(id), id == c.openSound ? 1 : 0) << id;
        engine::Node* dim = p->getChildByTag(PopLayer::kDimmerTag);
        EXPECT_EQ(dim != nullptr, c.dimmer);
        if (dim) {
            EXPECT_EQ(dim->getLocalZOrder(), -2);
            // Opacity runs from 0 to 255, so 128 is about half.
            EXPECT_EQ(dim->getOpacity(), 128);
        }
        EXPECT_EQ(backgroundOf(p) != nullptr, c.background);
        EXPECT_EQ(p->getButtonMenu()->getLocalZOrder(), 5);
        EXPECT_EQ(p->getForeMenu()->getLocalZOrder(), 9);
        // Entering pops every panel up to full size.
        scene->addChild(p, 10);
        // By 0.3 seconds the pop-in must be over, whether the panel started at scale 0 or at 1.
        seconds(0.3f);
        EXPECT_FLOAT_EQ(p->getScale(), 1.0f);
        p->removeFromParent();
    }
}

TEST_F(PanelTest, SingleImageAndCustomPosPlaceTheirBackground) {
    runEmptyScene();
    const engine::Size v = engine::Director::getInstance()->getVisibleSize();
    PopLayer* single = PopLayer::createWithSingleImg("bg_pop.png");
    // The tag and the property must lead to the same node; the position check below then holds for
    // both ways of reaching it.
    engine::Node* bg = single->getChildByTag(PopLayer::kSingleImageTag);
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg, single->getSpriteBackGround());
    EXPECT_EQ(bg->getPosition(), Vec2(v.width / 2, v.height / 2));

    // The given point and anchor are used as they are, in contrast to the single image, which is
    // put in the middle of the visible area.
    PopLayer* custom = PopLayer::createWithCustomPos("cube_01.png", Vec2(100, 200), Vec2(0, 1));
    engine::Node* cbg = backgroundOf(custom);
    ASSERT_NE(cbg, nullptr);
    EXPECT_EQ(cbg->getPosition(), Vec2(100, 200));
    EXPECT_EQ(cbg->getAnchorPoint(), Vec2(0, 1));

    // The property retains what it is given and lets go of what it held; the factory's own
    // sprite belongs to the node tree (ASan watches the counts).
    engine::Sprite* other = engine::Sprite::create("bg_pop.png");
    single->setSpriteBackGround(other);
    // Passing the sprite already held is the delicate case for a retaining setter: releasing the
    // old value before retaining the new one could drop the last reference to the same object.
    single->setSpriteBackGround(other);
    EXPECT_EQ(single->getSpriteBackGround(), other);
    single->setSpriteBackGround(nullptr);
    EXPECT_EQ(single->getSpriteBackGround(), nullptr);
}

TEST_F(PanelTest, TouchOnEmptyAreaReachesNothingBelowAndClosesOnlyWhenAsked) {
    for (bool closes : {false, true}) {
        SCOPED_TRACE(closes ? "touch-to-close on" : "touch-to-close off");
        // A new scene for each pass keeps the panel and listeners of the previous pass out of this
        // one.
        engine::Scene* scene = runEmptyScene();
        TouchProbe below;
        below.attach(scene);
        PopLayer* p = PopLayer::createWithSingleImg("bg_pop.png");
        p->setTouchTouClose(closes);
        // Closing takes the panel out of its parent, which may hold the last reference. The test
        // reads the parent and the scale afterwards, so it holds its own reference until the
        // release at the end of the pass.
        p->retain();
        scene->addChild(p, 10);
        seconds(0.3f);
        clearSounds();
        tapWorld(Vec2(40, 40));  // far from the background
        // The touch is swallowed in both modes; touch-to-close decides only whether the panel also
        // goes away.
        EXPECT_EQ(below.began, 0);
        EXPECT_EQ(effectCount(1022), closes ? 1 : 0);
        // The close is checked at two moments. After 0.1 seconds the panel still has its parent in
        // both modes, and after 0.3 in total it is detached only if closing was asked for.
        seconds(0.1f);
        EXPECT_EQ(p->getParent() != nullptr, true) << "still shrinking";
        seconds(0.2f);
        EXPECT_EQ(p->getParent() == nullptr, closes);
        if (closes) {
            EXPECT_FLOAT_EQ(p->getScale(), 0.0f);
        }
        // Once the panel is gone, touches reach the scene again.
        if (closes) {
            // Exactly 1 also confirms that the first tap never arrived, since the counter is not
            // reset in between.
            tapWorld(Vec2(40, 40));
            EXPECT_EQ(below.began, 1);
        }
        p->release();
    }
}

TEST_F(PanelTest, ButtonsResolveFilesOrFramesAndActOnTheirTarget) {
    engine::Scene* scene = runEmptyScene();
    PopLayer* p = PopLayer::create();
    // The button's close detaches the panel, and its parent is read after that.
    p->retain();
    scene->addChild(p, 10);
    seconds(0.3f);

    // A file button and a sprite-frame button (the cube sheet), handled by the panel's
    // close through a selector.
    auto* fileItem =
        p->addButton("btn_getjl_ok.png", "btn_getjl_ok.png", Vec2(200, 300), menu_selector(PopLayer::close), 7, p);
    ASSERT_NE(fileItem, nullptr);
    // This overload names the disabled picture separately. The shorter one above takes two names,
    // and its disabled image reuses the picture given there.
    auto* frameItem = p->addButton("cube_01.png", "cube_01.png", "cube_02.png", Vec2(500, 300), nullptr, 8, p);
    ASSERT_NE(frameItem, nullptr);
    EXPECT_EQ(fileItem->getTag(), 7);
    EXPECT_EQ(fileItem->getParent(), p->getButtonMenu());
    // The cast is unchecked, so it holds only while the button's images are sprites.
    auto name = [](engine::Node* n) { return static_cast<engine::Sprite*>(n)->getDisplayName(); };
    EXPECT_EQ(name(fileItem->getNormalImage()), "btn_getjl_ok.png");
    EXPECT_EQ(name(fileItem->getDisabledImage()), "btn_getjl_ok.png");
    EXPECT_EQ(name(frameItem->getDisabledImage()), "cube_02.png");
    // Only the selected image is shrunk, to 98 percent, so a press is visible even though both
    // states use the same picture.
    EXPECT_FLOAT_EQ(fileItem->getSelectedImage()->getScale(), 0.98f);
    EXPECT_FLOAT_EQ(fileItem->getNormalImage()->getScale(), 1.0f);

    clearSounds();
    // The tap goes through the selector to the panel's close, so the sound is due at once and the
    // detaching only after the shrink.
    tapNode(fileItem);
    EXPECT_EQ(effectCount(1022), 1);
    seconds(0.3f);
    EXPECT_EQ(p->getParent(), nullptr);
    p->release();
}

TEST_F(PanelTest, ForeButtonIsDrawnAndTouchedAboveATitle) {
    engine::Scene* scene = runEmptyScene();
    PopLayer* p = PopLayer::createWithSingleImg("bg_pop.png");
    scene->addChild(p, 10);
    seconds(0.3f);
    int pressed = 0;
    // All three nodes share this point, so they overlap fully and only their layers can decide
    // what is drawn on top and what gets the tap.
    const Vec2 at(360, 700);
    auto* fore = p->addButtonFore("btn_getjl_ok.png", "btn_getjl_ok.png", at, nullptr, 3, p);
    ASSERT_NE(fore, nullptr);
    // Replaces the null selector given at creation. The lower button gets no callback, so the
    // counter can rise only through this one.
    fore->setCallback([&](engine::Ref*) { ++pressed; });
    // Order 6 puts the title between the button menu at 5 and the fore menu at 9.
    engine::Sprite* title = p->addSpriteSingle("pic_ugetbouns.png", at, 21, 6);
    ASSERT_NE(title, nullptr);
    auto* under = p->addButton("btn_close.png", "btn_close.png", at, nullptr, 4, p);
    // The draw order can be read only after a frame has been drawn with all three nodes in place.
    host->step(1);
    EXPECT_EQ(fore->getParent(), p->getForeMenu());
    EXPECT_GT(drawIndexOf("btn_getjl_ok.png"), drawIndexOf("pic_ugetbouns.png"));
    EXPECT_LT(drawIndexOf("btn_close.png"), drawIndexOf("pic_ugetbouns.png"));
    (void)under;
    tapWorld(at);
    EXPECT_EQ(pressed, 1);
}

TEST_F(PanelTest, RewardSlotsAreCentred120Apart) {
    struct Case {
        RewardList rewards;
        // Expected x distance of each slot from the middle of the background. Slot i of n lies at
        // (i - (n - 1) / 2) * 120: two rewards give -60 and 60, three give -120, 0 and 120, and an
        // empty list gives no slots.
        std::vector<float> offsets;
    };
    const std::vector<Case> cases = {
        {{{"xingyunbi", 3}}, {0}},
        {{{"wangge", 1}, {"lajitong", 2}}, {-60, 60}},
        {{{"jiaohuanqiu", 4}, {"xingyunbi", 15}, {"wangge", 2}}, {-120, 0, 120}},
        {{}, {}},
    };
    engine::Scene* scene = runEmptyScene();
    const engine::Size v = engine::Director::getInstance()->getVisibleSize();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rewards.size());
        PopLayer* p = PopLayer::createWithRewards("bg_pop.png", c.rewards);
        ASSERT_NE(p, nullptr);
        auto* bg = dynamic_cast<engine::Scale9Sprite*>(backgroundOf(p));
        ASSERT_NE(bg, nullptr);
        EXPECT_EQ(bg->getContentSize(), engine::Size(704, 450));
        EXPECT_EQ(bg->getPosition(), Vec2(v.width / 2, v.height / 2 + 160));
        std::vector<engine::Sprite*> slots;
        bool title = false;
        // Slots are recognised by their picture and collected in child order. That order must
        // follow the reward list, because slot i is compared with offset i and reward i below.
        for (engine::Node* n : bg->getChildren()) {
            auto* s = dynamic_cast<engine::Sprite*>(n);
            if (s && s->getDisplayName() == "pic_block_libao.png") slots.push_back(s);
            if (s && s->getDisplayName() == "pic_ugetbouns.png") title = true;
        }
        EXPECT_TRUE(title);
        // Must stop the test on a mismatch, as the loop indexes the offsets and rewards by slot
        // number.
        ASSERT_EQ(slots.size(), c.offsets.size());
        for (size_t i = 0; i < slots.size(); ++i) {
            // 352 is half of the background's width of 704, so two rewards put their slots at x
            // 292 and 412. The height is 450 * 0.44 = 198 for each slot.
            EXPECT_FLOAT_EQ(slots[i]->getPositionX() - 352.0f, c.offsets[i]);
            EXPECT_FLOAT_EQ(slots[i]->getPositionY(), 450 * 0.44f);
            // icon and amount of that reward
            bool icon = false;
            std::string amount;
            for (engine::Node* n : slots[i]->getChildren()) {
                if (auto* s = dynamic_cast<engine::Sprite*>(n))
                    icon |=
                        s->getDisplayName() == Singleton<ConfigHelper>::GetInstance()->getItemIcon(c.rewards[i].first);
                if (auto* l = dynamic_cast<engine::Label*>(n)) amount = l->getString();
            }
            EXPECT_TRUE(icon);
            EXPECT_EQ(amount, std::to_string(c.rewards[i].second));
        }
        // The OK button closes the pop-up.
        ASSERT_EQ(p->getButtonMenu()->getChildrenCount(), 1u);
        p->retain();
        scene->addChild(p, 10);
        seconds(0.3f);
        tapNode(p->getButtonMenu()->getChildren().front());
        seconds(0.3f);
        EXPECT_EQ(p->getParent(), nullptr);
        p->release();
    }
}

TEST_F(PanelTest, FogDisappearDriftsHalfAWidthByModeAndIndex) {
    struct Case {
        int index, mode;
        float dx, dy;
    };
    ActionHelper* helper = Singleton<ActionHelper>::GetInstance();
    // Half the visible width is the distance on both axes, the vertical one included. With a width
    // of 640, index 1 and mode 3 would take a node from (100, 100) to (100, -220).
    const float half = helper->getVisibleSize().width / 2;
    // With a distance of 0 every row would pass without any movement.
    ASSERT_GT(half, 0);
    const std::vector<Case> cases = {
        {1, 3, 0, -half}, {3, 4, half, -half}, {4, 2, -half, half}, {9, 3, 0, half}, {0, 7, half, -half},
    };
    engine::Scene* scene = runEmptyScene();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " mode " << c.mode);
        engine::Node* n = engine::Node::create();
        n->setPosition(100, 100);
        scene->addChild(n);
        // The last argument is a far-off point that must not influence the result: the node ends
        // relative to its start and not near (999, 999).
        n->runAction(helper->fogDisappear(0.5f, c.index, c.mode, Vec2(999, 999)));
        seconds(0.6f);
        EXPECT_NEAR(n->getPositionX(), 100 + c.dx, 0.01);
        EXPECT_NEAR(n->getPositionY(), 100 + c.dy, 0.01);
        n->removeFromParent();
    }
}

TEST_F(PanelTest, PresetsEndWhereTheySay) {
    ActionHelper* helper = Singleton<ActionHelper>::GetInstance();
    engine::Scene* scene = runEmptyScene();
    engine::Node* n = engine::Node::create();
    scene->addChild(n);

    // A scale that is neither 0 nor 1 shows that the preset leaves the node alone during its delay
    // instead of setting a starting value at once.
    n->setScale(0.3f);
    n->runAction(helper->delayedPopup(0.5f));
    seconds(0.4f);
    EXPECT_FLOAT_EQ(n->getScale(), 0.3f) << "still waiting";
    seconds(0.6f);
    EXPECT_FLOAT_EQ(n->getScale(), 1.0f);

    n->runAction(helper->delayedColloect(0.1f));
    seconds(0.6f);
    EXPECT_FLOAT_EQ(n->getScale(), 0.0f);

    // The collect preset left the scale at 0, so it is restored before the vertical flash is
    // measured.
    n->setScale(1);
    n->runAction(helper->Flashdown(0.3f));
    // One frame is enough because the flash flattens the node at its start; only the height
    // changes, the width stays at 1.
    host->step(1);
    EXPECT_FLOAT_EQ(n->getScaleY(), 0.0f);
    EXPECT_FLOAT_EQ(n->getScaleX(), 1.0f);
    seconds(0.5f);
    EXPECT_FLOAT_EQ(n->getScaleY(), 1.0f);

    // Delay and move add up to 0.4 seconds, which the following half second covers.
    n->runAction(helper->delayedEaseIn(0.1f, 0.3f, Vec2(50, 60)));
    seconds(0.5f);
    EXPECT_EQ(n->getPosition(), Vec2(50, 60));

    // The grid switch: turned away edge-on, then back face-on.
    n->runAction(helper->flipOut(0.3f));
    seconds(0.4f);
    EXPECT_NEAR(n->getFlipScaleX(), 0.0f, 1e-3);
    n->runAction(helper->flipIn(0.3f));
    seconds(0.4f);
    EXPECT_NEAR(n->getFlipScaleX(), 1.0f, 1e-3);

    // Both bounds belong to the range. The draws are random, so only the limits are checked, not
    // that each value turns up.
    for (int i = 0; i < 200; ++i) {
        const int r = helper->getRandom(3, 6);
        EXPECT_GE(r, 3);
        EXPECT_LE(r, 6);
    }
    EXPECT_EQ(helper->getRandom(5, 5), 5);
    // From 5 to 4 there are 4 - 5 + 1 = 0 values to choose from, and the lower bound comes back.
    EXPECT_EQ(helper->getRandom(5, 4), 5) << "an empty range must not divide by zero";
}

TEST_F(PanelTest, ContentHelpersPlaceTagAndLayerTheirNodes) {
    runEmptyScene();
    PopLayer* p = PopLayer::create();
    engine::Sprite* frame = p->addSprite("cube_01.png", Vec2(10, 20), 31, 3);
    engine::Sprite* file = p->addSpriteSingle("bg_pop.png", Vec2(30, 40), 32, 4);
    engine::Label* bm = p->addBMFontLabel("123", "font_shop_gold_num.fnt", Vec2(50, 60), 33, 6);
    engine::Label* ttf =
        p->addTTFLabel("你好", "changcheng.ttf", 30, engine::Size(200, 50), Vec2(70, 80), engine::Color3B(1, 2, 3), 34,
                       7, static_cast<int>(engine::TextHAlignment::CENTER));
    // The order of this list carries meaning: entry i must have tag 31 + i and position (10 + 20i,
    // 20 + 20i), so the bitmap label at index 2 is expected with tag 33 at (50, 60).
    const std::vector<std::pair<engine::Node*, int>> made = {{frame, 3}, {file, 4}, {bm, 6}, {ttf, 7}};
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(made[i].first, nullptr);
        EXPECT_EQ(made[i].first->getParent(), p);
        EXPECT_EQ(made[i].first->getTag(), 31 + static_cast<int>(i));
        EXPECT_EQ(made[i].first->getLocalZOrder(), made[i].second);
        EXPECT_EQ(made[i].first->getPosition(), Vec2(10 + 20.0f * i, 20 + 20.0f * i));
    }
    EXPECT_TRUE(bm->isBMFont());
    EXPECT_EQ(ttf->getHorizontalAlignment(), engine::TextHAlignment::CENTER);
    // The vertical alignment is not among the arguments above, so top is the helper's own choice.
    EXPECT_EQ(ttf->getVerticalAlignment(), engine::TextVAlignment::TOP);
    EXPECT_EQ(ttf->getDimensions(), engine::Size(200, 50));
    EXPECT_EQ(ttf->getColor(), engine::Color3B(1, 2, 3));
    // Missing pictures give nothing rather than an empty node.
    EXPECT_EQ(p->addSprite("no_such_frame.png", Vec2(), 1, 1), nullptr);
    EXPECT_EQ(p->addSpriteSingle("no_such_file.png", Vec2(), 1, 1), nullptr);
    EXPECT_EQ(p->addButton("no_such.png", "no_such.png", Vec2(), nullptr, 1, p), nullptr);
}
