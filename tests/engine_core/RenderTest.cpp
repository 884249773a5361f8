/*
 * Runs whole frames and reads back what reached the renderer as draw records: world rectangle,
 * order, opacity, texture and frame name. A small quad node stands in for a sprite, and the
 * fixture has a scene running and a texture made before each test body. Records exist only once a
 * frame has been stepped, so each scene is built first, then drawn, then examined. The scissor and
 * texture lifetime tests also call the director's renderer directly.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "engine/core/Director.h"
#include "engine/core/Layer.h"
#include "engine/core/Scene.h"
#include "engine/render/NullRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"

using namespace engine;

namespace {

// A node that draws one textured quad over its content box, as a sprite would.
class Quad : public Node {
public:
    // Needs a texture, since it is retained without a null check. The frame name serves as the key
    // by which the tests find the quad's record.
    static Quad* create(Texture2D* tex, const std::string& frame, Size size) {
        auto* q = new Quad();
        q->init();
        q->_tex = tex;
        tex->retain();
        q->_frame = frame;
        q->setContentSize(size);
        q->setAnchorPoint(Vec2::ANCHOR_MIDDLE);
        q->autorelease();
        return q;
    }
    // Gives back the reference taken in create.
    ~Quad() override { _tex->release(); }
    // The transform already holds the whole chain of parents, so the local box is enough here.
    // Colour and opacity are the displayed ones, which include what a cascading parent
    // contributes.
    void draw(Renderer* r, const AffineTransform& t, uint32_t) override {
        auto quad = Renderer::makeQuad(Rect(0, 0, _contentSize.width, _contentSize.height), t,
                                       Color4B(_displayedColor, _displayedOpacity));
        r->drawTexturedQuad(_tex, quad, BlendFunc::ALPHA_PREMULTIPLIED, _globalZOrder, _localZOrder, _displayedOpacity,
                            _displayedColor, _frame, _name, _tag);
    }

private:
    Texture2D* _tex = nullptr;
    std::string _frame;
};

class RenderTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
        tex = Texture2D::create("cubes.png", 4, 4);
    }
    Scene* scene = nullptr;
    // Not retained here; a quad takes its own reference when it is created.
    Texture2D* tex = nullptr;
};

TEST_F(RenderTest, RecordsWorldRectsThroughNestedTransforms) {
    Node* parent = Node::create();
    parent->setPosition(100, 200);
    parent->setScale(2.0f);
    scene->addChild(parent);
    auto* q = Quad::create(tex, "cube_red.png", Size(10, 20));
    // Through the parent this point is (100 + 2 * 5, 200 + 2 * 5) = (110, 210), the centre of the
    // drawn box.
    q->setPosition(5, 5);
    q->setRotation(90);  // clockwise: the 10 x 20 box becomes 20 wide, 10 high
    parent->addChild(q);
    frames(1);
    const DrawRecord* d = renderer.find("cube_red.png");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->textureName, "cubes.png");
    // The turned box is 20 x 10 and doubles to 40 x 20, so its lower left corner lies 20 left of
    // and 10 below the centre.
    EXPECT_TRUE(d->worldRect.equals(Rect(110 - 20, 210 - 10, 40, 20)))
        << d->worldRect.origin.x << "," << d->worldRect.origin.y << " " << d->worldRect.size.width << "x"
        << d->worldRect.size.height;
    // The node's own conversions agree with what was drawn.
    EXPECT_TRUE(q->convertToWorldSpaceAR(Vec2::ZERO).fuzzyEquals({110, 210}, 1e-3f));
    // The way back: (110 - 100) / 2 = 5 and (210 - 200) / 2 = 5.
    EXPECT_TRUE(parent->convertToNodeSpace({110, 210}).fuzzyEquals({5, 5}, 1e-3f));
}

TEST_F(RenderTest, DrawOrderFollowsZThenArrivalAndNegativeZGoesUnderTheParent) {
    Node* parent = Quad::create(tex, "parent", Size(10, 10));
    scene->addChild(parent);
    parent->addChild(Quad::create(tex, "a", Size(1, 1)), 1);
    // Added between a and b, yet drawn before everything else because of its negative z. The two
    // children with z 1 must keep the order they were added in.
    parent->addChild(Quad::create(tex, "under", Size(1, 1)), -1);
    parent->addChild(Quad::create(tex, "b", Size(1, 1)), 1);
    parent->addChild(Quad::create(tex, "top", Size(1, 1)), 3);
    frames(1);
    std::vector<std::string> order;
    for (const DrawRecord& d : renderer.draws()) order.push_back(d.frameName);
    EXPECT_EQ(order, (std::vector<std::string>{"under", "parent", "a", "b", "top"}));
}

TEST_F(RenderTest, InvisibleSubtreesAreNotDrawnAndOpacityCascades) {
    Node* group = Node::create();
    group->setCascadeOpacityEnabled(true);
    scene->addChild(group);
    auto* q = Quad::create(tex, "q", Size(1, 1));
    q->setOpacity(128);
    group->addChild(q);
    // Set after the child has joined, so the change has to travel down to it: 128 * 128 / 255 is
    // about 64.25, recorded as 64.
    group->setOpacity(128);
    auto* hidden = Quad::create(tex, "hidden", Size(1, 1));
    hidden->setVisible(false);
    // The child is itself visible and is left out only because its parent is hidden.
    hidden->addChild(Quad::create(tex, "hidden-child", Size(1, 1)));
    scene->addChild(hidden);
    frames(1);
    ASSERT_NE(renderer.find("q"), nullptr);
    EXPECT_EQ(renderer.find("q")->opacity, 64);
    EXPECT_EQ(renderer.find("hidden"), nullptr);
    EXPECT_EQ(renderer.find("hidden-child"), nullptr);
}

TEST_F(RenderTest, LayerColorCoversTheVisibleAreaAndScissorClips) {
    // At this frame size one unit is one pixel and 1560 units of height are visible, so a layer
    // only 1280 high would fall short of the expected rectangle.
    setFrame(720, 1560);
    auto* dim = LayerColor::create(Color4B(0, 0, 0, 128));
    dim->setName("dimmer");
    scene->addChild(dim);
    frames(1);
    const DrawRecord* d = renderer.find("dimmer");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->kind, DrawRecord::Kind::Color);
    EXPECT_TRUE(d->worldRect.equals(Rect(0, 0, 720, 1560)));
    EXPECT_EQ(d->opacity, 128);

    // Brackets a node left open are closed by the renderer; clipped-away draws are not visible.
    Renderer* r = Director::getInstance()->getRenderer();
    r->beginFrame(Size(720, 1280));
    // No pop follows, so endFrame has to bring the scissor depth back to 0.
    r->pushScissor(Rect(0, 0, 100, 100));
    // Spans 200 to 210 on both axes, entirely outside the 0 to 100 scissor.
    r->drawColorQuad(Renderer::makeQuad(Rect(200, 200, 10, 10), AffineTransform::IDENTITY, Color4B::WHITE),
                     BlendFunc::ALPHA_NON_PREMULTIPLIED, 0, 0, 255, Color3B::WHITE, "outside");
    r->drawColorQuad(Renderer::makeQuad(Rect(50, 50, 10, 10), AffineTransform::IDENTITY, Color4B::WHITE),
                     BlendFunc::ALPHA_NON_PREMULTIPLIED, 0, 0, 255, Color3B::WHITE, "inside");
    r->endFrame();
    EXPECT_EQ(r->getScissorDepth(), 0);
    EXPECT_FALSE(renderer.isDrawn("outside"));
    EXPECT_TRUE(renderer.isDrawn("inside"));
    // A clipped draw stays on record and merely fails isDrawn. The dimmer from the earlier frame
    // is gone, because beginFrame starts a new list.
    EXPECT_EQ(renderer.draws().size(), 2u);
}

TEST_F(RenderTest, RendererKeepsTexturesAliveWhileListed) {
    int destroyed = 0;
    // The comparison adds 1 for the named texture and 0 for others, so the fixture's own texture
    // cannot disturb the count.
    Texture2D::setDestroyHook([&](Texture2D* t) { destroyed += t->getName() == "temp.png"; });
    {
        auto* q = Quad::create(Texture2D::create("temp.png", 2, 2), "temp", Size(1, 1));
        scene->addChild(q);
        // Draws the quad and drains the pool, leaving the scene as the quad's holder.
        frames(1);
        q->removeFromParent();  // the quad and its texture go, but the last frame's list holds it
        EXPECT_EQ(destroyed, 0);
    }
    // Dropping the list gives up the last reference to the texture.
    Director::getInstance()->getRenderer()->clear();
    EXPECT_EQ(destroyed, 1);
    // The hook is static and refers to the local counter, so it must be removed before the counter
    // goes out of scope.
    Texture2D::setDestroyHook(nullptr);
}

}  // namespace
