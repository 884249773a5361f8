// The layout check: the real game, headless on the null renderer, walked through every
// tutorial step and every panel in one launch per window shape and language. At each stop
// the node tree is judged by the rules of LayoutRules.h; every fault is printed with the
// stop, the shape and the language.
//
// Where the issue a layout shows only with long data (a 16-letter nickname, a five-digit
// rank, four-digit coin and row counts), the stop puts that data in before the panel opens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "config/ConfigHelper.h"
#include "engine/core/Director.h"
#include "engine/core/Scene.h"
#include "engine/nodes/ClippingNode.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/NodeTree.h"
#include "engine/nodes/Sprite.h"
#include "engine/ui/EditBox.h"
#include "hosts/headless/HeadlessHost.h"
#include "panels/AchievementLayer.h"
#include "panels/AnnouncementsLayer.h"
#include "panels/EndLayer.h"
#include "panels/LevelLayer.h"
#include "panels/MenuScene.h"
#include "panels/PauseLayer.h"
#include "panels/SettingLayer.h"
#include "panels/ShopLayer.h"
#include "panels/SigninLayer.h"
#include "panels/TutorialHelper.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/HelloWorld.h"
#include "tests/layout/LayoutRules.h"
#include "GameWorld.h"
#include "GlShotSession.h"

using engine::Node;
using engine::Vec2;

namespace {

// The cases: every window shape in every language the game has texts for.
struct Shape {
    const char* name;
    int width, height;
};
const Shape kShapes[] = {{"9x16", 720, 1280}, {"3x4", 960, 1280}, {"19.5x9", 720, 1560}};
const char* const kLanguages[] = {"zh_CN", "en_US"};

engine::Scene* running() { return engine::Director::getInstance()->getRunningScene(); }
SaveHelper* save() { return Singleton<SaveHelper>::GetInstance(); }

template <class T>
T* find(Node* root) {
    if (!root) return nullptr;
    if (auto* t = dynamic_cast<T*>(root)) return t;
    for (Node* c : root->getChildren())
        if (T* t = find<T>(c)) return t;
    return nullptr;
}

class LayoutCheck : public ::testing::TestWithParam<std::tuple<Shape, const char*>> {
protected:
    void SetUp() override {
        const auto& [shape, lang] = GetParam();
        plonko::HostOptions o = testsupport::launchOptions(5, {{"scene", "menu"}, {"lang", lang}});
        o.windowWidth = shape.width;
        o.windowHeight = shape.height;
        label = std::string(shape.name) + " " + lang;
        game = std::make_unique<testsupport::LaunchedGame>(o, "layout");
        ASSERT_TRUE(game->launch());
        host = &game->host();
        // PLONKO_LAYOUT_SHOTS=DIR (under a display): a picture of every stop in the 9:16 window.
        if (const char* shotDir = std::getenv("PLONKO_LAYOUT_SHOTS");
            shotDir && *shotDir && shape.width * 16 == shape.height * 9) {
            std::string why;
            if (shots.open("plonko layout", &why))
                this->shotDir = shotDir;
            else
                std::fprintf(stderr, "no pictures: %s\n", why.c_str());
        }
    }
    void TearDown() override {
        shots.detach();
        host = nullptr;
        game.reset();
        shots.close();
    }

    void seconds(float s) { host->stepSeconds(s); }
    engine::Size visible() const { return engine::Director::getInstance()->getVisibleSize(); }
    void tapWorld(const Vec2& p) { host->tapWorld(p); }
    void tapNode(Node* n) {
        const engine::Size s = n->getContentSize();
        tapWorld(n->convertToWorldSpace(Vec2(s.width / 2, s.height / 2)));
    }
    MenuScene* menu() { return save()->getMenu(); }

    // Judges the panel `root`; `target` and `window` for a tutorial step.
    void check(const std::string& stop, Node* root, Node* target = nullptr, Node* window = nullptr) {
        ASSERT_NE(root, nullptr) << label << ": " << stop << " is not on screen";
        // Pop-ups that open by themselves over whatever is open (the day's announcements once
        // the guidance is done): each is judged once, then closed.
        std::vector<PopLayer*> others;
        for (Node* parent : {static_cast<Node*>(menu()), static_cast<Node*>(running())})
            if (parent)
                for (Node* c : parent->getChildren())
                    if (auto* p = dynamic_cast<PopLayer*>(c);
                        p && p != root && p->isVisible() && p->getScale() > 0 && p->getName().rfind("step", 0) != 0 &&
                        p->getName() != "judged" && p->getName() != "leaving" && !isAncestorOf(p, root))
                        others.push_back(p);
        for (PopLayer* p : others) {
            p->setName("judged");
            check("pop-up over " + stop, p);
            p->close();
            seconds(0.5f);
        }
        const std::vector<engine::NodeRecord> nodes = engine::collectNodeTree(running());
        layout::CheckScope scope;
        scope.screen = visible();
        scope.root = -1;
        for (const auto& r : nodes) {
            if (r.node == root) scope.root = r.index;
            if (target && r.node == target) scope.target = r.index;
            if (window && r.node == window) scope.window = r.index;
        }
        ASSERT_GE(scope.root, 0) << label << ": " << stop;
        std::ostringstream out;
        const auto faults = layout::checkLayout(nodes, scope);
        for (const auto& f : faults) out << "\n  " << f.text;
        EXPECT_TRUE(faults.empty()) << "[" << label << "] " << stop << ":" << out.str();
        if (!shotDir.empty()) {
            host->step(1);
            std::string file = std::get<1>(GetParam()) + std::string("-") + stop + ".png", why;
            for (char& c : file)
                if (c == ' ' || c == ',') c = '-';
            if (!shots.shoot(shotDir + "/" + file, &why)) std::fprintf(stderr, "%s: %s\n", file.c_str(), why.c_str());
        }
    }

    static bool isAncestorOf(const Node* a, const Node* n) {
        for (const Node* p = n; p; p = p->getParent())
            if (p == a) return true;
        return false;
    }

    // A hint's speech bubble has its tail at its lower left, or lower right when mirrored:
    // the character it speaks for stands on that side of it.
    void checkTail(const std::string& stop, Node* overlay) {
        engine::Sprite* bubble = nullptr;
        engine::Sprite* character = nullptr;
        for (Node* c : overlay->getChildren()) {
            auto* sp = dynamic_cast<engine::Sprite*>(c);
            if (sp && sp->getDisplayName().find("pop_jc") != std::string::npos) bubble = sp;
            if (sp && sp->getDisplayName().find("pic_ground_jc") != std::string::npos && !c->getChildren().empty())
                character = dynamic_cast<engine::Sprite*>(c->getChildren().front());
        }
        ASSERT_TRUE(bubble && character) << label << ": " << stop;
        const float bubbleX = bubble->getParent()->convertToWorldSpace(bubble->getPosition()).x;
        const engine::Size cs = character->getContentSize();
        const float characterX = character->convertToWorldSpace(Vec2(cs.width / 2, 0)).x;
        const bool tailRight = bubble->getScaleX() < 0;
        EXPECT_EQ(characterX > bubbleX, tailRight)
            << "[" << label << "] " << stop << ": the bubble's tail points " << (tailRight ? "right" : "left")
            << " but the character stands at x " << characterX << " beside a bubble at x " << bubbleX;
    }

    // The current overlay of the play scene's tutorial, and its window picture.
    Node* playOverlay() {
        HelloWorld* g = save()->getGame();
        Node* parent = g ? static_cast<Node*>(g) : running();
        Node* o = parent ? parent->getChildByTag(TutorialHelper::kOverlayTag) : nullptr;
        if (!o && running()) o = running()->getChildByTag(TutorialHelper::kOverlayTag);
        return o;
    }
    static Node* windowOf(Node* overlay) {
        auto* clip = overlay ? find<engine::ClippingNode>(overlay) : nullptr;
        return clip ? clip->getStencil() : nullptr;
    }
    Node* waitFor(const std::function<Node*()>& what, float limit, Node* notThis = nullptr) {
        for (int i = 0; i < static_cast<int>(limit * 60); ++i) {
            if (Node* n = what(); n && n != notThis) return n;
            host->step(1);
        }
        return nullptr;
    }

    std::string label, shotDir;
    testsupport::GlShotSession shots;
    std::unique_ptr<testsupport::LaunchedGame> game;
    plonko::HeadlessHost* host = nullptr;  // the game's
};

Node* menuOverlay(MenuScene* m) {
    if (!m) return nullptr;
    Node* found = nullptr;
    for (Node* c : m->getChildren())
        if (c->getName().rfind("step", 0) == 0 && c->getName() != "leaving") found = c;
    return found;
}

TEST_P(LayoutCheck, EveryTutorialStepAndPanel) {
    seconds(1.5f);
    ASSERT_NE(menu(), nullptr);
    const float W = visible().width;

    // Step 0, the nickname dialog; a 16-letter name is the longest the box takes.
    Node* dialog = menu()->getChildByTag(TutorialHelper::kDialogTag);
    check("tutorial step 0", dialog);
    const std::string longName = "宇宙无敌超级方块大师天下第一高手";
    if (dialog)
        if (auto* box = dynamic_cast<engine::EditBox*>(dialog->getChildByTag(TutorialHelper::kEditBoxTag))) {
            box->setText(longName);
            if (Node* buttons = dialog->getChildByTag(1))
                for (Node* b : buttons->getChildren())
                    if (b->isVisible()) static_cast<engine::MenuItem*>(b)->activate();
        }
    Node* one = waitFor([&] { return menuOverlay(menu()); }, 3);
    ASSERT_NE(one, nullptr) << "step 1 after the name";
    seconds(1.5f);
    check("tutorial step 1", one, menu()->getButton(MenuScene::kPlay), windowOf(one));

    tapNode(windowOf(one));
    Node* two = waitFor([&] { return menuOverlay(menu()); }, 3, one);
    ASSERT_NE(two, nullptr) << "step 2 on the level selection";
    seconds(1.5f);
    LevelLayer* levels = menu()->getLevelLayer();
    ASSERT_NE(levels, nullptr);
    check("tutorial step 2", two, levels->getMenuItem(LevelLayer::kStart), windowOf(two));

    // The first game: steps 3 to 9. Overlays are told apart by their names ("step4"): a
    // freed overlay's address may come back for the next one.
    tapNode(windowOf(two));
    auto step = [&](int n) {
        return [this, n]() -> Node* {
            Node* o = playOverlay();
            return o && o->getName() == "step" + std::to_string(n) ? o : nullptr;
        };
    };
    Node* three = waitFor(step(3), 6);
    ASSERT_NE(three, nullptr) << "step 3";
    seconds(1.5f);
    check("tutorial step 3", three, windowOf(three), windowOf(three));
    tapNode(windowOf(three));
    Node* four = waitFor(step(4), 2);
    ASSERT_NE(four, nullptr) << "step 4";
    seconds(1.5f);
    check("tutorial step 4", four, windowOf(four), windowOf(four));
    const Vec2 from = engine::Director::getInstance()->convertToUI(windowOf(four)->getPosition());
    host->touchBegin(from.x, from.y);
    host->step(1);
    Node* five = nullptr;
    for (int i = 0; i < 60 * 8 && !five; ++i) {
        host->touchMove(from.x - std::min(400.0f, 8.0f * i), from.y);
        host->step(1);
        five = step(5)();
    }
    host->touchEnd(from.x - 400, from.y);
    host->step(1);
    ASSERT_NE(five, nullptr) << "step 5";
    seconds(1.5f);
    check("tutorial step 5", five, windowOf(five), windowOf(five));
    host->drag(from.x, from.y, from.x, from.y + 300, 10);  // swipe down: the piece drops
    for (int n = 6; n <= 9; ++n) {
        Node* current = waitFor(step(n), n == 6 ? 30 : 2);
        ASSERT_NE(current, nullptr) << "step " << n;
        seconds(1.5f);
        check("tutorial step " + std::to_string(n), current);
        checkTail("tutorial step " + std::to_string(n), current);
        tapWorld(Vec2(W / 2, visible().height / 2));
    }
    seconds(1.5f);
    HelloWorld* game = save()->getGame();
    ASSERT_NE(game, nullptr);

    game->pauseGame();
    seconds(1.0f);
    auto* pause = dynamic_cast<PauseLayer*>(running()->getChildByTag(PauseLayer::kTag));
    check("pause panel", pause);
    if (pause) pause->btnListener(pause->getButtonMenu()->getChildByTag(PauseLayer::kResume));
    seconds(0.5f);

    // Results: four-digit coins, a five-digit own rank under a long name, long names on the board.
    game->luckyCoins.setInt(8888);
    game->showEnd();
    seconds(2.0f);
    EndLayer* end = find<EndLayer>(running());
    ASSERT_NE(end, nullptr);
    std::string rows;
    for (int i = 0; i < 5; ++i)
        rows +=
            std::string(i ? "," : "") + "{\"name\":\"" + longName + "\",\"score\":" + std::to_string(9876543 - i) + "}";
    end->getLeaderBoard("{\"s\":\"OK\",\"d\":{\"rank_info\":{\"level_rank\":{\"level1\":[" + rows +
                        "]}},\"myrank\":{\"level1\":{\"rank\":12345,\"score\":9876543}}}}");
    seconds(0.5f);
    check("results", end);

    // Retry, then leave the new game from the pause panel: the menu opens on the level
    // selection at once, with its other buttons folded away behind it. Long records first.
    for (int level = 1; level <= 3; ++level) {
        save()->saveInt(SaveId::kBestScoreBase + level, 9876543);
        save()->saveInt(SaveId::kRowsClearedBase + 10 * level, 1234);
    }
    save()->saveInt(SaveId::kCoins, 88888);
    end->btnListener(end->getButtonMenu()->getChildByTag(EndLayer::kRetry));
    seconds(1.5f);
    ASSERT_NE(save()->getGame(), nullptr);
    save()->getGame()->pauseGame();
    seconds(0.5f);
    pause = dynamic_cast<PauseLayer*>(running()->getChildByTag(PauseLayer::kTag));
    ASSERT_NE(pause, nullptr);
    pause->btnListener(pause->getButtonMenu()->getChildByTag(PauseLayer::kMenu));
    seconds(2.5f);
    ASSERT_NE(menu(), nullptr);
    LevelLayer* levels2 = menu()->getLevelLayer();
    check("level selection, page 1", levels2);
    if (!levels2) return;
    for (int tag :
         {MenuScene::kTop, MenuScene::kShop, MenuScene::kSetting, MenuScene::kAchievement, MenuScene::kActive}) {
        engine::MenuItemSprite* b = menu()->getButton(tag);
        EXPECT_TRUE(!b->isVisibleInHierarchy() || b->getScale() == 0)
            << "[" << label << "] menu button " << tag << " shows around the level selection (scale " << b->getScale()
            << ")";
    }
    for (int page = 2; page <= 3; ++page) {
        levels2->menuListener(levels2->getMenuItem(LevelLayer::kRight));
        seconds(1.5f);
        check("level selection, page " + std::to_string(page), levels2);
    }
    levels2->menuListener(levels2->getMenuItem(LevelLayer::kClose));
    seconds(1.0f);

    // The sign-in calendar opens by itself on a new day once the guidance is done.
    SigninLayer* signin = find<SigninLayer>(running());
    if (!signin) {
        signin = SigninLayer::create();
        ASSERT_NE(signin, nullptr);
        menu()->addChild(signin, 10);
    }
    seconds(2.0f);
    check("sign-in calendar", signin);
    signin->btnListener(signin->getButtonMenu()->getChildByTag(SigninLayer::kClose));
    seconds(1.0f);

    menu()->getButton(MenuScene::kShop)->activate();
    seconds(2.0f);
    ShopLayer* shop = find<ShopLayer>(running());
    check("shop", shop);
    if (shop) shop->btnListener(shop->getButtonMenu()->getChildByTag(ShopLayer::kClose));
    seconds(1.0f);

    // Achievements with a tier to collect, so the collect-all button comes in.
    ConfigHelper* config = Singleton<ConfigHelper>::GetInstance();
    if (!config->achievementTable.empty()) {
        const _JsonAchievementItem& a = config->achievementTable.front();
        if (!a.content.empty()) save()->saveAchi(a.achievement_id, a.content.front().target + 1);
    }
    menu()->getButton(MenuScene::kAchievement)->activate();
    seconds(2.5f);
    AchievementLayer* achievements = find<AchievementLayer>(running());
    check("achievements", achievements);
    if (achievements) achievements->btnListener(achievements->getForeMenu()->getChildByTag(AchievementLayer::kClose));
    seconds(1.0f);

    menu()->getButton(MenuScene::kSetting)->activate();
    seconds(1.5f);
    SettingLayer* settings = find<SettingLayer>(running());
    check("settings", settings);
    if (!settings) return;
    for (int tag : {SettingLayer::kPrivacy, SettingLayer::kService}) {
        settings->btnListener(settings->getButtonMenu()->getChildByTag(tag));
        seconds(1.0f);
        PopLayer* page = nullptr;
        for (Node* c : settings->getChildren())
            if (auto* p = dynamic_cast<PopLayer*>(c)) page = p;
        check(tag == SettingLayer::kPrivacy ? "settings, privacy text" : "settings, service text", page);
        if (page) page->close();
        seconds(0.5f);
    }
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Shape, const char*>>& info) {
    std::string n = std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Shapes, LayoutCheck,
                         ::testing::Combine(::testing::ValuesIn(kShapes), ::testing::ValuesIn(kLanguages)), caseName);

}  // namespace

// The hints of the first game say what their step waits for: step 3 turns the falling piece
// with a tap in the window, step 4 passes drags to the game to move the piece left, step 5
// waits for the swipe down that drops it.
namespace {
#include "tools/assetgen/TutorialTexts.h"

TEST(TutorialHints, NameTheGestureTheirStepWaitsFor) {
    struct Case {
        int step;
        std::vector<const char*> says, never;
    };
    const Case cases[] = {
        {3, {"轻点", "旋转"}, {"拖"}},
        {4, {"拖", "左"}, {"旋转", "轻点"}},
        {5, {"向下"}, {"旋转"}},
    };
    for (const Case& c : cases) {
        const std::string hint = std::string(kTutorialTexts[c.step - 1][0]) + kTutorialTexts[c.step - 1][1];
        for (const char* w : c.says) EXPECT_NE(hint.find(w), std::string::npos) << "step " << c.step << ": " << hint;
        for (const char* w : c.never) EXPECT_EQ(hint.find(w), std::string::npos) << "step " << c.step << ": " << hint;
    }
}
}  // namespace
