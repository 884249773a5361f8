/*
 * Checks where a node's content box lands in its parent under anchor, position, scale, rotation
 * and skew, and then how a small tree behaves under lookup, changes made while entering, and view
 * conversion. The box cases form a table that one parameterised test walks, building the node and
 * comparing its bounding box with a rectangle worked out by hand. The tree tests build their
 * hierarchies themselves, and the director runs a scene only where entering it matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "EngineFixture.h"
#include "engine/core/Layer.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"

using namespace engine;

namespace {

struct BoxCase {
    const char* name;
    // A callable and not a ready node: googletest evaluates the table before any fixture exists,
    // so the node must be built inside the test body.
    std::function<Node*()> make;
    Rect expected;  // bounding box in the parent
};

class BoundingBoxTest : public EngineTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(BoundingBoxTest, TransformPlacesTheContentBox) {
    Node* n = GetParam().make();
    Rect r = n->getBoundingBox();
    EXPECT_TRUE(r.equals(GetParam().expected))
        << r.origin.x << "," << r.origin.y << " " << r.size.width << "x" << r.size.height;
}

// The anchor is a fraction of the size and lands on pos, so an unscaled, unrotated box starts at
// pos - anchor * size.
Node* node(Vec2 anchor, Size size, Vec2 pos) {
    Node* n = Node::create();
    n->setAnchorPoint(anchor);
    n->setContentSize(size);
    n->setPosition(pos);
    return n;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoundingBoxTest,
    ::testing::Values(BoxCase{"centred_anchor",
                              [] {
                                  // x = 100 - 0.5 * 50 = 75 and y = 100 - 0.5 * 20 = 90.
                                  return node({0.5f, 0.5f}, {50, 20}, {100, 100});
                              },
                              Rect(75, 90, 50, 20)},
                      BoxCase{"top_anchor",
                              [] {
                                  // An anchor of 1 in y hangs the box below its position: 1280 -
                                  // 300 = 980.
                                  return node({0.5f, 1}, {720, 300}, {360, 1280});
                              },
                              Rect(0, 980, 720, 300)},
                      BoxCase{"half_turn_keeps_a_centred_box",
                              [] {
                                  Node* n = node({0.5f, 0.5f}, {50, 20}, {100, 100});
                                  n->setRotation(180);
                                  return n;
                              },
                              Rect(75, 90, 50, 20)},
                      BoxCase{"mirrored_x",
                              [] {
                                  Node* n = node({0.5f, 0.5f}, {40, 40}, {50, 220});
                                  // Scaling by -1 about x = 50 sends the left edge to 70 and the
                                  // right edge to 30. The box must still come out with its smaller
                                  // x first and a positive width.
                                  n->setScaleX(-1);
                                  return n;
                              },
                              Rect(30, 200, 40, 40)},
                      BoxCase{"skew_x_leans_the_top",
                              [] {
                                  Node* n = node({0, 0}, {100, 50}, {0, 0});
                                  // tan 45 is 1, so the top edge at y = 50 moves right by 50 and
                                  // spans 50 to 150. Together with the bottom edge, 0 to 100, that
                                  // makes 150 wide.
                                  n->setSkewX(45);
                                  return n;
                              },
                              Rect(0, 0, 150, 50)},
                      // A layer scaled down shrinks about its centre (the 3:2 screen layout relies on it).
                      BoxCase{"layer_scales_about_its_centre",
                              [] {
                                  Layer* l = Layer::create();
                                  l->setScale(0.8f);
                                  // The expected box follows from a 720 x 1280 layer: 576 x 1024
                                  // after scaling, centred on (360, 640), starts at (72, 128), and
                                  // the offset lifts it to 228.
                                  l->setPositionY(100);
                                  return static_cast<Node*>(l);
                              },
                              Rect(72, 228, 576, 1024)}),
    [](const auto& info) { return std::string(info.param.name); });

class NodeTreeTest : public EngineTest {};

TEST_F(NodeTreeTest, LookupByTagAndNameFollowsChildOrder) {
    Node* p = Node::create();
    Node* a = Node::create();
    Node* b = Node::create();
    // Both children carry tag 7 and the one with the higher z is added first, so insertion order
    // and z order disagree.
    p->addChild(a, 2, 7);
    p->addChild(b, 1, 7);
    b->setName("b");
    EXPECT_EQ(p->getChildByTag(7), b);  // lower z comes first
    EXPECT_EQ(p->getChildByName("b"), b);
    EXPECT_EQ(p->getChildByName(""), nullptr);
    // Raising b above a must show in the very next lookup, without a frame in between.
    b->setLocalZOrder(3);
    EXPECT_EQ(p->getChildByTag(7), a);
    // Takes out just the first match, a; b has the same tag and stays.
    p->removeChildByTag(7);
    EXPECT_EQ(p->getChildrenCount(), 1u);
    EXPECT_EQ(p->getChildren()[0], b);
}

TEST_F(NodeTreeTest, ChildrenAddedOrRemovedDuringEnterAreHandled) {
    struct Spawner : public Node {
        void onEnter() override {
            Node::onEnter();
            // Adds a sibling and removes itself while the parent walks its children.
            getParent()->addChild(Node::create());
            removeFromParent();
        }
    };
    Scene* s = Scene::create();
    Node* first = Node::create();
    s->addChild(first);
    auto* spawner = new Spawner();
    // The pool takes over the reference from new, so the spawner outlives its own removal inside
    // onEnter.
    spawner->autorelease();
    s->addChild(spawner);
    Director::getInstance()->runWithScene(s);
    // The two are first and the node that the spawner added; the spawner itself is gone. The added
    // node must be running too, although it arrived during the walk.
    EXPECT_EQ(s->getChildrenCount(), 2u);
    for (Node* c : s->getChildren()) EXPECT_TRUE(c->isRunning());
    frames(1);
}

TEST_F(NodeTreeTest, ViewConversionsRoundTripThroughTheNode) {
    // 1080 / 720 gives a scale of 1.5, so 2340 pixels show 1560 units and the middle of the view
    // is (360, 780).
    setFrame(1080, 2340);
    Scene* s = Scene::create();
    Node* n = node({0.5f, 0.5f}, {100, 100}, {360, 780});
    n->setScale(2);
    s->addChild(n);
    // The centre of the frame is the node's centre.
    EXPECT_TRUE(n->convertViewToNodeSpace({540, 1170}).fuzzyEquals({50, 50}, 0.01f));
    // The node's lower left corner is 50 * 2 = 100 units from its centre, which is 150 pixels.
    // View y grows downwards, so the corner below the centre has the larger y.
    EXPECT_TRUE(n->convertNodeToViewSpace({0, 0}).fuzzyEquals({540 - 150, 1170 + 150}, 0.01f));
}

}  // namespace
