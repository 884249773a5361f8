// The node-tree walk behind --dump-nodes and the layout check, and the rule that no wrapped
// line begins with closing punctuation.
#include <json/json.h>

#include <fstream>
#include <sstream>

#include "ContentFixture.h"
#include "engine/core/Layer.h"
#include "engine/core/Scene.h"
#include "engine/nodes/BMFont.h"
#include "engine/nodes/ClippingNode.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/LineBreak.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/NodeTree.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/TextRaster.h"
#include "engine/ui/ScrollView.h"

using namespace engine;
using content_test::ContentTest;

namespace {

// The labels and the line-break probe below share this font, so widths measured by the probe hold
// for the wrapped request as well.
const char* kCjkFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// Gives the first record with the name, or null when there is none. The pointer refers into the
// caller's vector, so that vector must outlive it and stay unchanged.
const NodeRecord* byName(const std::vector<NodeRecord>& nodes, const std::string& name) {
    for (const NodeRecord& r : nodes)
        if (r.name == name) return &r;
    return nullptr;
}

class NodeTreeTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        // The expected numbers below rest on this 100 x 40 size: doubled it is 200 x 80, and its
        // centre is (50, 20).
        content_test::writePng(_dir + "/card.png", 100, 40, Color4B(200, 200, 200, 255));
    }
};

// A small panel: a scaled card with a label on it, a button in a disabled and an enabled
// menu, a hidden node with a child, a scroll view whose content is clipped, and a cut-out.
TEST_F(NodeTreeTest, RecordsWorldRectanglesDrawingOrderVisibilityTouchesAndClips) {
    Layer* panel = Layer::create();
    panel->setName("panel");
    Sprite* card = Sprite::create(_dir + "/card.png");
    // Stops the test here if the picture did not load, since the lines below dereference the
    // sprite.
    ASSERT_NE(card, nullptr);
    card->setName("card");
    card->setPosition(200, 300);
    card->setScale(2);
    panel->addChild(card, 1);
    Label* text = Label::createWithTTF("+5", kCjkFont, 20);
    text->setName("text");
    // Given in the card's own unscaled units. Half of 100 x 40 is (50, 20), so the label should
    // land on the card's world position (200, 300) in spite of the scale.
    text->setPosition(50, 20);
    card->addChild(text);
    Sprite* under = Sprite::create(_dir + "/card.png");
    under->setName("under");
    // The negative z places this sprite before its own parent in drawing order, not merely before
    // its siblings.
    panel->addChild(under, -1);

    auto* on = MenuItemSprite::create(Sprite::create(_dir + "/card.png"), Sprite::create(_dir + "/card.png"), nullptr);
    on->setName("on");
    auto* off = MenuItemSprite::create(Sprite::create(_dir + "/card.png"), Sprite::create(_dir + "/card.png"), nullptr);
    off->setName("off");
    // Here the item is disabled and its menu is not; the frozen item below is the reverse. The two
    // cases show that both flags count towards touchable.
    off->setEnabled(false);
    Menu* menu = Menu::create({on, off});
    menu->setPosition(Vec2::ZERO);
    panel->addChild(menu, 2);
    auto* frozen =
        MenuItemSprite::create(Sprite::create(_dir + "/card.png"), Sprite::create(_dir + "/card.png"), nullptr);
    frozen->setName("frozen");
    Menu* frozenMenu = Menu::create({frozen});
    frozenMenu->setEnabled(false);
    panel->addChild(frozenMenu, 2);

    Node* hidden = Node::create();
    hidden->setName("hidden");
    // The flag is cleared on the parent alone. The child's own flag is left as it was, so a false
    // in the child's record has to come from its ancestor.
    hidden->setVisible(false);
    Sprite* inHidden = Sprite::create(_dir + "/card.png");
    inHidden->setName("inHidden");
    hidden->addChild(inHidden);
    panel->addChild(hidden);

    // The view is 50 high and the sprite in it 40, so the clip height of 50 checked below can come
    // from the view but not from the content.
    ScrollView* scroll = ScrollView::create(Size(100, 50));
    scroll->setPosition(Vec2(400, 100));
    Sprite* long_ = Sprite::create(_dir + "/card.png");
    long_->setName("scrolled");
    long_->setAnchorPoint(Vec2::ZERO);
    scroll->getContainer()->addChild(long_);
    panel->addChild(scroll);

    Sprite* stencil = Sprite::create(_dir + "/card.png");
    stencil->setName("stencil");
    stencil->setPosition(500, 500);
    // The stencil is handed to the clipping node and not passed to addChild here, so finding its
    // record shows that the walk looks beyond the children added above.
    ClippingNode* clip = ClippingNode::create(stencil);
    panel->addChild(clip);
    runScene(panel);
    frames(1);

    // Collected after the scene has run for a frame. The vector is kept for the rest of the test
    // because the record pointers taken below point into it.
    const std::vector<NodeRecord> nodes = collectNodeTree(panel->getScene());
    const NodeRecord* c = byName(nodes, "card");
    const NodeRecord* t = byName(nodes, "text");
    ASSERT_TRUE(c && t);
    EXPECT_EQ(c->type, "Sprite");
    EXPECT_TRUE(c->isSprite && c->draws);
    // Scale 2 about the centre: 200 x 80 around (200, 300).
    EXPECT_NEAR(c->world.getMinX(), 100, 0.01);
    // Half of the doubled height is 40, so the lower edge is 300 - 40 = 260.
    EXPECT_NEAR(c->world.getMinY(), 260, 0.01);
    EXPECT_NEAR(c->world.size.width, 200, 0.01);
    EXPECT_EQ(t->type, "Label");
    EXPECT_EQ(t->text, "+5");
    // A record names its parent by index, not by pointer.
    EXPECT_EQ(t->parent, c->index);
    EXPECT_NEAR(t->world.getMidX(), 200, 0.5);  // (50, 20) of the card is its centre
    EXPECT_NEAR(t->world.getMidY(), 300, 0.5);
    EXPECT_EQ(t->lines, 1);

    // Drawing order: z -1 under the panel, then the card, then the text on it.
    const NodeRecord* u = byName(nodes, "under");
    const NodeRecord* p = byName(nodes, "panel");
    // Only the relative order is compared, so the numbers themselves may change when other nodes
    // are added to the panel.
    EXPECT_LT(u->drawOrder, p->drawOrder);
    EXPECT_LT(p->drawOrder, c->drawOrder);
    EXPECT_LT(c->drawOrder, t->drawOrder);

    EXPECT_TRUE(byName(nodes, "on")->touchable);
    EXPECT_FALSE(byName(nodes, "off")->touchable) << "a disabled item";
    EXPECT_FALSE(byName(nodes, "frozen")->touchable) << "an item of a disabled menu";
    EXPECT_FALSE(c->touchable);

    EXPECT_FALSE(byName(nodes, "hidden")->visible);
    ASSERT_NE(byName(nodes, "inHidden"), nullptr) << "hidden subtrees are listed";
    EXPECT_FALSE(byName(nodes, "inHidden")->visible);

    const NodeRecord* s = byName(nodes, "scrolled");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->clipped);
    EXPECT_NEAR(s->clip.getMinX(), 400, 0.01);
    EXPECT_NEAR(s->clip.size.height, 50, 0.01);
    EXPECT_FALSE(c->clipped);

    const NodeRecord* st = byName(nodes, "stencil");
    ASSERT_NE(st, nullptr) << "a clipping node's stencil is recorded";
    EXPECT_TRUE(st->stencil);
    // The stencil shapes the clip and is not drawn as a picture, yet its world rectangle is still
    // worked out.
    EXPECT_FALSE(st->draws);
    EXPECT_NEAR(st->world.getMidX(), 500, 0.01);
}

TEST_F(NodeTreeTest, JsonHoldsTheFieldsOfEveryNode) {
    Layer* panel = Layer::create();
    Label* text = Label::createWithTTF("消除行数", kCjkFont, 24);
    text->setTag(7);
    text->setPosition(100, 100);
    panel->addChild(text);
    runScene(panel);
    const std::string path = _dir + "/dump.json";
    std::string error;
    // With a null second argument the dump starts at the running scene, which is why the first
    // record below is the Scene with parent -1.
    ASSERT_TRUE(writeNodeTreeJson(path, nullptr, &error)) << error;
    std::ifstream in(path);
    Json::Value doc;
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &doc, nullptr));
    EXPECT_EQ(doc["window"]["width"].asFloat(), 720);
    const Json::Value& nodes = doc["nodes"];
    ASSERT_EQ(nodes.size(), 3u);  // scene, layer, label
    EXPECT_EQ(nodes[0]["type"].asString(), "Scene");
    EXPECT_EQ(nodes[0]["parent"].asInt(), -1);
    const Json::Value& l = nodes[2];
    EXPECT_EQ(l["type"].asString(), "Label");
    EXPECT_EQ(l["text"].asString(), "消除行数");
    EXPECT_EQ(l["tag"].asInt(), 7);
    // Parents come before their children: scene 0, layer 1, label 2. The label's parent is
    // therefore 1.
    EXPECT_EQ(l["parent"].asInt(), 1);
    ASSERT_EQ(l["rect"].size(), 4u);
    // The rectangle is x, y, width, height. Left edge plus half the width gives the centre, 100,
    // however wide the font makes the text.
    EXPECT_NEAR(l["rect"][0].asFloat() + l["rect"][2].asFloat() / 2, 100, 0.1);
    for (const char* key : {"z", "order", "visible", "opacity", "touch", "font_size", "lines"})
        EXPECT_TRUE(l.isMember(key)) << key;
    EXPECT_FALSE(writeNodeTreeJson(_dir + "/no/such/dir/dump.json", nullptr, &error));
    EXPECT_FALSE(error.empty());
}

// Wrapped Chinese text whose break would fall just before a closing mark: the mark stays off
// the start of the next line (the character before it goes down with it).
TEST_F(NodeTreeTest, NoWrappedLineBeginsWithClosingPunctuation) {
    struct Case {
        const char* mark;
    };
    const Case cases[] = {{"。"}, {"，"}, {"、"}, {"！"}, {"？"}, {"）"}, {"」"}, {"”"}, {"…"}};
    for (const Case& c : cases) {
        // Eight characters fill the line exactly; the mark comes ninth.
        TextRequest probe;
        probe.text = "方块稳稳落下适合";
        probe.fontFile = kCjkFont;
        probe.fontSize = 24;
        // Pixels are not asked for, as the test reads only line widths and line text.
        probe.pixels = false;
        TextImage eight;
        ASSERT_TRUE(layoutText(probe, eight));
        TextRequest req = probe;
        req.text = std::string("方块稳稳落下适合") + c.mark + "热身吧";
        // Half a pixel of slack lets the eight characters fit despite rounding but leaves no room
        // for a ninth. If each took 24, the limit would be 192.5 and nine would need 216.
        req.maxWidth = eight.lineWidths.at(0) + 0.5f;
        TextImage out;
        ASSERT_TRUE(layoutText(req, out));
        // With a single line the loop below would check nothing and the case would pass without a
        // test.
        ASSERT_GE(out.lines.size(), 2u) << c.mark;
        for (size_t i = 1; i < out.lines.size(); ++i) {
            // The marks take several bytes in UTF-8, so the line is decoded before its first
            // character is looked at.
            const std::vector<uint32_t> cps = utf8ToCodepoints(out.lines[i]);
            ASSERT_FALSE(cps.empty());
            EXPECT_FALSE(isClosingPunctuation(cps.front())) << "line " << i << " \"" << out.lines[i] << "\"";
        }
        // A character moved down with its mark must leave the line above; joining the lines shows
        // a copy left behind or a character dropped.
        std::string joined;
        for (const std::string& line : out.lines) joined += line;
        EXPECT_EQ(joined, req.text) << "nothing lost or repeated";
    }
    // A line of nothing but marks cannot move its break back: it is kept as it is.
    const std::vector<uint32_t> marks = utf8ToCodepoints("。。。。");
    // The line starts at 0 and the proposed break is 2. Stepping back past marks would end at 0
    // and leave an empty line, so the answer stays 2.
    EXPECT_EQ(avoidLeadingClosingPunctuation(marks, 0, 2), 2u);
}

}  // namespace
