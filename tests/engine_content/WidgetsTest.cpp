// Nine-slice sprites, bar progress timers, menus and clipping nodes.
#include "ContentFixture.h"
#include "engine/actions/ActionInterval.h"
#include "engine/core/Director.h"
#include "engine/core/Layer.h"
#include "engine/core/Scene.h"
#include "engine/nodes/ClippingNode.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/ProgressTimer.h"
#include "engine/nodes/Scale9Sprite.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/Renderer.h"

using namespace engine;
using namespace content_test;

class WidgetsTest : public ContentTest {};

TEST_F(WidgetsTest, NineSliceKeepsCapsAndStretchesTheMiddle) {
    // The results background: a 591 x 816 rect whose top 700 and bottom 56 rows stay as they
    // are while the 60-row band between them stretches to make 1000.
    writePng(_dir + "/bg_result.png", 600, 820, Color4B::WHITE);
    // The last rectangle is the stretching middle, measured from the picture's top: y = 700 and 60
    // high, which leaves 816 - 700 - 60 = 56 below it.
    Scale9Sprite* s = Scale9Sprite::create("bg_result.png", Rect(0, 0, 591, 816), Rect(0, 700, 591, 60));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getContentSize(), Size(591, 816));
    s->setContentSize(Size(591, 1000));
    // The anchor is the middle of the top edge, so the sprite hangs from y = 1000 down to 0, and
    // its left side is at 360 - 591 / 2 = 64.5.
    s->setAnchorPoint(Vec2(0.5f, 1));
    s->setPosition(360, 1000);
    runScene(s);
    frames();
    auto d = drawsNamed("bg_result.png");
    ASSERT_EQ(d.size(), 3u) << "zero-width side columns draw nothing";
    // Bottom to top: 56 fixed, 244 stretched, 700 fixed; the whole spans 1000 below y = 1000.
    EXPECT_TRUE(d[0].worldRect.equals(Rect(64.5f, 0, 591, 56)));
    // The caps take 700 + 56 = 756 of the 1000, which leaves 244 for the band that was 60 high.
    EXPECT_TRUE(d[1].worldRect.equals(Rect(64.5f, 56, 591, 244)));
    EXPECT_TRUE(d[2].worldRect.equals(Rect(64.5f, 300, 591, 700)));
}

TEST_F(WidgetsTest, NineSliceGridCases) {
    writePng(_dir + "/panel.png", 30, 30, Color4B::WHITE);
    // In the first case the 30 x 30 picture splits into tens, and 60 x 40 leaves 40 x 20 for the
    // centre. In the second, caps of 10 + 10 must share a width of 10, so each shrinks to 5 and
    // the middle column disappears. In the third, the middle is cut to x 25 to 30, so there is no
    // right cap and the centre takes 40 - 25 = 15.
    struct Case {
        const char* what;
        Rect insets;
        Size size;
        std::vector<Rect> cells;  // column by column from the left, each from the bottom
    } cases[] = {
        {"default insets are the middle third",
         Rect::ZERO,
         Size(60, 40),
         {Rect(0, 0, 10, 10), Rect(0, 10, 10, 20), Rect(0, 30, 10, 10), Rect(10, 0, 40, 10), Rect(10, 10, 40, 20),
          Rect(10, 30, 40, 10), Rect(50, 0, 10, 10), Rect(50, 10, 10, 20), Rect(50, 30, 10, 10)}},
        {"smaller than the caps: caps shrink in proportion, no centre",
         Rect(10, 10, 10, 10),
         Size(10, 30),
         {Rect(0, 0, 5, 10), Rect(0, 10, 5, 10), Rect(0, 20, 5, 10), Rect(5, 0, 5, 10), Rect(5, 10, 5, 10),
          Rect(5, 20, 5, 10)}},
        {"insets beyond the picture are clamped",
         Rect(25, 0, 50, 30),
         Size(40, 30),
         {Rect(0, 0, 25, 30), Rect(25, 0, 15, 30)}},
    };
    for (const auto& c : cases) {
        // A zero picture rectangle stands for the whole picture, and zero insets ask for the
        // default split into thirds.
        Scale9Sprite* s = Scale9Sprite::create("panel.png", Rect::ZERO, c.insets);
        ASSERT_NE(s, nullptr) << c.what;
        s->setContentSize(c.size);
        // The cells can be read without a scene or a drawn frame. Empty ones are left out of the
        // list, which is why the cases expect 9, 6 and 2.
        auto cells = s->cellRects();
        // Stops the test on a wrong count, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(cells.size(), c.cells.size()) << c.what;
        for (size_t i = 0; i < cells.size(); ++i) EXPECT_TRUE(cells[i].equals(c.cells[i])) << c.what << " cell " << i;
    }
}

TEST_F(WidgetsTest, BarProgressShowsTheRightPart) {
    writePng(_dir + "/bar.png", 100, 40, Color4B::WHITE);
    // The rate picks the axis that follows the percentage, while the other stays full. The
    // midpoint is the place the bar grows from. On the changing axis the shown part starts at
    // midpoint * (1 - shown): 1 * 0.7 = 0.7 for 30 percent from the top, and 0.5 * 0.5 = 0.25 for
    // 50 percent from the middle.
    struct Case {
        Vec2 midpoint, rate;
        float percent;
        Rect fraction;
    } cases[] = {
        {Vec2(0, 1), Vec2(0, 1), 0, Rect(0, 1, 1, 0)},  // item buttons: fills from the top down
        {Vec2(0, 1), Vec2(0, 1), 30, Rect(0, 0.7f, 1, 0.3f)},
        {Vec2(0, 1), Vec2(0, 1), 100, Rect(0, 0, 1, 1)},
        {Vec2(0, 0.5f), Vec2(1, 0), 25, Rect(0, 0, 0.25f, 1)},        // left to right
        {Vec2(0.5f, 0.5f), Vec2(1, 0), 50, Rect(0.25f, 0, 0.5f, 1)},  // from the middle out
        {Vec2(1, 0), Vec2(1, 0), 140, Rect(0, 0, 1, 1)},              // clamped to 100
    };
    for (const auto& c : cases) {
        ProgressTimer* p = ProgressTimer::create(Sprite::create("bar.png"));
        p->setType(ProgressTimer::Type::BAR);
        p->setMidpoint(c.midpoint);
        p->setBarChangeRate(c.rate);
        p->setPercentage(c.percent);
        Rect f = p->shownFraction();
        EXPECT_TRUE(f.equals(c.fraction))
            << c.percent << "%: " << f.origin.x << "," << f.origin.y << " " << f.size.width << "x" << f.size.height;
    }
}

TEST_F(WidgetsTest, ProgressToDrivesTheDrawnBar) {
    writePng(_dir + "/btn_delete_0.png", 100, 40, Color4B::WHITE);
    ProgressTimer* p = ProgressTimer::create(Sprite::create("btn_delete_0.png"));
    p->setType(ProgressTimer::Type::BAR);
    p->setMidpoint(Vec2(0, 1));
    p->setBarChangeRate(Vec2(0, 1));
    p->setAnchorPoint(Vec2::ZERO);
    runScene(p);
    frames();
    // The timer starts at 0 percent, and an empty bar must add no draw at all, not one of zero
    // size.
    EXPECT_TRUE(drawsNamed("btn_delete_0.png").empty()) << "0 % draws nothing";
    p->runAction(ProgressTo::create(0.2f, 10));
    // Enough frames to run the 0.2 second action to its end, so the percentage can be compared
    // with its target.
    frames(20);
    EXPECT_FLOAT_EQ(p->getPercentage(), 10);
    auto d = drawsNamed("btn_delete_0.png");
    ASSERT_EQ(d.size(), 1u);
    // Ten percent of the 40 high picture is 4, and the midpoint at the top puts that strip at y =
    // 36 to 40.
    EXPECT_TRUE(d[0].worldRect.equals(Rect(0, 36, 100, 4))) << "the top tenth";
}

// ----- menus -----

class MenuTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        // The three looks have different file names, so a test can tell from the recorded draws
        // which state an item is in.
        writePng(_dir + "/btn.png", 100, 50, Color4B::WHITE);
        writePng(_dir + "/btn_on.png", 100, 50, Color4B::GREEN);
        writePng(_dir + "/btn_off.png", 100, 50, Color4B::GRAY);
    }
    // Builds an item whose callback appends the tag of the sender. The tag is read when the
    // callback runs, so setting it after creation is early enough.
    MenuItemSprite* item(int tag) {
        auto* i = MenuItemSprite::create(
            Sprite::create("btn.png"), Sprite::create("btn_on.png"), Sprite::create("btn_off.png"),
            [this](Ref* sender) { activated.push_back(static_cast<Node*>(sender)->getTag()); });
        i->setTag(tag);
        return i;
    }
    // Tags in the order of activation. It grows through a whole test, so later checks compare the
    // full list or its size.
    std::vector<int> activated;
};

TEST_F(MenuTest, ItemActivatesWhenTheTouchEndsOnIt) {
    MenuItemSprite* a = item(1);
    MenuItemSprite* b = item(2);
    // The pictures are 100 x 50 and centred, so this item covers y 275 to 325 and the other 375 to
    // 425, with a gap between them.
    a->setPosition(200, 300);
    b->setPosition(200, 400);
    Menu* menu = Menu::create(a, b, nullptr);
    menu->setPosition(Vec2::ZERO);
    runScene(menu);
    frames();

    touchBegin(Vec2(210, 310));
    EXPECT_TRUE(a->isSelected());
    EXPECT_TRUE(_null.isDrawn("btn_on.png")) << "pressed look while the finger is down";
    EXPECT_TRUE(activated.empty()) << "nothing happens on touch down";
    touchEnd(Vec2(210, 310));
    EXPECT_EQ(activated, std::vector<int>{1});
    EXPECT_FALSE(a->isSelected());

    // Sliding from one item to the other activates the one under the finger at the end.
    touchBegin(Vec2(200, 300));
    // The selection moves along with the finger: the first item has to lose it as the second gains
    // it.
    touchMove(Vec2(200, 400));
    EXPECT_FALSE(a->isSelected());
    EXPECT_TRUE(b->isSelected());
    touchEnd(Vec2(200, 400));
    EXPECT_EQ(activated, (std::vector<int>{1, 2}));

    // Sliding off every item and letting go activates nothing.
    touchBegin(Vec2(200, 300));
    touchMove(Vec2(600, 900));
    // The count stays at two: the item where the touch began gets no activation when the finger is
    // lifted elsewhere.
    touchEnd(Vec2(600, 900));
    EXPECT_EQ(activated.size(), 2u);

    // A touch that begins outside every item is not the menu's.
    touchBegin(Vec2(600, 900));
    // Moving onto an item is not enough. The menu has to take the touch at its start to follow it
    // later.
    touchMove(Vec2(200, 300));
    touchEnd(Vec2(200, 300));
    EXPECT_EQ(activated.size(), 2u);
}

TEST_F(MenuTest, DisabledAndHiddenItemsDoNothing) {
    MenuItemSprite* a = item(7);
    a->setPosition(200, 300);
    Menu* menu = Menu::create(a, nullptr);
    menu->setPosition(Vec2::ZERO);
    runScene(menu);
    // From here each step turns off one switch after putting the previous one back, so every
    // ignored tap has a single cause.
    a->setEnabled(false);
    frames();
    EXPECT_TRUE(_null.isDrawn("btn_off.png"));
    EXPECT_FALSE(_null.isDrawn("btn.png"));
    tap(Vec2(200, 300));
    EXPECT_TRUE(activated.empty());
    a->setEnabled(true);
    a->setVisible(false);
    tap(Vec2(200, 300));
    EXPECT_TRUE(activated.empty());
    a->setVisible(true);
    // The item itself is enabled and visible again, so it is the menu's own switch that must block
    // the tap.
    menu->setEnabled(false);
    tap(Vec2(200, 300));
    EXPECT_TRUE(activated.empty());
    menu->setEnabled(true);
    // A button still at scale 0 (before its pop-in) can be touched nowhere, not even at the
    // corner where an unscaled box would sit.
    a->setScale(0);
    tap(Vec2(200, 300));
    tap(Vec2(20, 20));
    EXPECT_TRUE(activated.empty());
    a->setScale(1);
    // The same tap now works, which shows that the earlier ones were refused because of the item's
    // or the menu's state and not because they missed.
    tap(Vec2(200, 300));
    EXPECT_EQ(activated, std::vector<int>{7});
}

TEST_F(MenuTest, NewMenuIsCentredAndAnItemMayRemoveItsMenu) {
    Menu* menu = Menu::create();
    EXPECT_EQ(menu->getPosition(), Vec2(360, 640));
    MenuItemImage* close = MenuItemImage::create("btn.png", "btn_on.png", [&](Ref*) {
        activated.push_back(0);
        // The menu leaves the scene while it is still handling the touch that led here, so the
        // touch code must be able to finish after this callback returns.
        menu->removeFromParent();  // closing the panel from its own button
    });
    ASSERT_NE(close, nullptr);
    menu->addChild(close);  // at (0, 0): the centre of the screen
    runScene(menu);
    frames();
    tap(Vec2(360, 640));
    EXPECT_EQ(activated, std::vector<int>{0});
    frames();
    EXPECT_FALSE(_null.isDrawn("btn.png"));
    // The missing file is the one for the normal look; the pressed look exists, and that alone is
    // not enough to make an item.
    EXPECT_EQ(MenuItemImage::create("missing.png", "btn_on.png"), nullptr);
}

// ----- clipping -----

TEST_F(WidgetsTest, ClippingNodeBracketsItsChildrenWithTheStencil) {
    writePng(_dir + "/window.png", 50, 50, Color4B::WHITE);
    writePng(_dir + "/content.png", 10, 10, Color4B::RED);
    ClippingNode* clip = ClippingNode::create(Sprite::create("window.png"));
    clip->setInverted(true);
    clip->setAlphaThreshold(0);
    clip->addChild(LayerColor::create(Color4B(0, 0, 0, 128)));
    clip->addChild(Sprite::create("content.png"));
    clip->setPosition(100, 100);
    Scene* scene = runScene(clip);
    Sprite* after = Sprite::create("content.png");
    // The same picture is also used inside the clip. Its own name lets this sprite's draw be
    // picked out at the end.
    after->setName("after");
    scene->addChild(after);
    frames();

    const auto& cmds = Director::getInstance()->getRenderer()->getCommands();
    std::vector<RenderCommandKind> kinds;
    for (const auto& c : cmds) kinds.push_back(c.kind);
    using K = RenderCommandKind;
    // The order matters: the stencil sprite is drawn between begin and mask done, the two children
    // between mask done and end, and the sprite added to the scene later comes after the end,
    // unclipped.
    ASSERT_EQ(kinds, (std::vector<K>{K::StencilBegin, K::TexturedQuad, K::StencilMaskDone, K::ColorQuad,
                                     K::TexturedQuad, K::StencilEnd, K::TexturedQuad}));
    EXPECT_TRUE(cmds[0].stencilInverted);
    EXPECT_FLOAT_EQ(cmds[0].alphaThreshold, 0);
    // The 50 x 50 stencil sprite is centred on the clipping node at (100, 100), so it starts at
    // 100 - 25 = 75.
    EXPECT_TRUE(cmds[1].worldRect().equals(Rect(75, 75, 50, 50))) << "the stencil in the clip's space";

    auto d = drawsNamed("window.png");
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(d[0].stencilMask);
    EXPECT_FALSE(_null.isDrawn("window.png")) << "a mask is not visible itself";
    // Depth 0 shows that the clip was closed again and does not reach nodes drawn after it.
    EXPECT_EQ(drawsNamed("after")[0].stencilDepth, 0);
}

TEST_F(WidgetsTest, ClippingNodeWithoutStencil) {
    writePng(_dir + "/content.png", 10, 10, Color4B::RED);
    ClippingNode* normal = ClippingNode::create();
    normal->addChild(Sprite::create("content.png"));
    Scene* scene = runScene(normal);
    frames();
    // With no stencil the mask is empty. A normal clip shows what lies inside the mask, so its
    // child is hidden; the inverted one below shows what lies outside, so its child appears.
    EXPECT_FALSE(_null.isDrawn("content.png")) << "nothing passes an empty mask";
    // Clears out the first clip, so a visible content.png in the next frame can come from the
    // inverted one alone.
    scene->removeAllChildren();
    ClippingNode* inverted = ClippingNode::create();
    inverted->setInverted(true);
    inverted->addChild(Sprite::create("content.png"));
    scene->addChild(inverted);
    frames();
    EXPECT_TRUE(_null.isDrawn("content.png")) << "an empty inverted mask hides nothing";
}
