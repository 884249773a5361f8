/*
 * Plays the menu by itself: a repeating timer calls look, which checks the running scene and then
 * the menu's children in a fixed order and returns after the first thing it answers. Notices,
 * shop, sign-in calendar, dialogs and hints come before the level selection, so the bot starts a
 * game only when none of them waits. State is read afresh on each tick; only the sign-in wait is
 * carried over. The MenuScene functions at the end switch the bot on and wrap the play scene's
 * ready hook so that games get their own pilot.
 */
#include "panels/MenuPilot.h"

#include <functional>
#include <string>

#include "config/ConfigHelper.h"
#include "engine/base/Singleton.h"
#include "engine/core/Director.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Menu.h"
#include "engine/platform/Application.h"
#include "engine/ui/EditBox.h"
#include "panels/EndLayer.h"
#include "panels/LevelLayer.h"
#include "panels/MenuScene.h"
#include "panels/PopLayer.h"
#include "panels/ShopLayer.h"
#include "panels/SigninLayer.h"
#include "panels/TutorialHelper.h"
#include "persist/SaveHelper.h"
#include "play/HelloWorld.h"

using namespace engine;
using pilot::centreOf;
using pilot::queueTap;

namespace {

bool g_autoPilot = false;

SaveHelper* save() { return Singleton<SaveHelper>::GetInstance(); }

// Wraps the play scene's ready hook so games get the pilot too; recognisable by its type,
// so a launch that installs a new hook gets wrapped again and a wrapped one is not.
struct PilotHook {
    // The hook that was installed before this one; may be empty.
    std::function<void(HelloWorld*)> previous;
    void operator()(HelloWorld* game) const {
        // The earlier hook runs first and in any case. The switch is read for each game, so a
        // wrapped hook adds no pilot while the autopilot is off.
        if (previous) previous(game);
        if (MenuScene::isAutoPilot()) game->addChild(GamePilot::create(game, MenuPilot::gameScreens()));
    }
};

}  // namespace

MenuPilot* MenuPilot::create(MenuScene* menu) { return createAutoreleased(new MenuPilot(menu)); }

void MenuPilot::onEnter() {
    Node::onEnter();
    schedule([this](float) { look(); }, 0.5f, "pilot");
}

GamePilot::Screens MenuPilot::gameScreens() {
    GamePilot::Screens screens;
    screens.hint = []() -> Node* {
        Node* parent = Singleton<TutorialHelper>::GetInstance()->overlayParent();
        return parent ? parent->getChildByTag(TutorialHelper::kOverlayTag) : nullptr;
    };
    screens.isResults = [](Node* node) { return dynamic_cast<EndLayer*>(node) != nullptr; };
    // The cast is unchecked: the node has to be one that isResults accepted.
    screens.backToMenu = [](Node* results) -> Node* {
        Node* buttons = static_cast<EndLayer*>(results)->getButtonMenu();
        return buttons ? buttons->getChildByTag(EndLayer::kMenu) : nullptr;
    };
    return screens;
}

// Looks at the screen and answers whatever waits for the player.
void MenuPilot::look() {
    Scene* running = Director::getInstance()->getRunningScene();
    // Another scene may be on top while this menu still exists; its screen is not this pilot's to
    // answer.
    if (!running || menu->getScene() != running) return;
    const Size v = menu->getVisible();
    const float W = v.width, H = v.height;
    // Pop-ups of the running scene first: time-out notice, failure notice, rewards.
    for (Node* c : running->getChildren()) {
        if (c->getTag() == TutorialHelper::kWaitingTag) return;  // a request is under way
        if (!dynamic_cast<PopLayer*>(c) || c == menu) continue;
        // The z order tells the notices apart: those at 20 are tapped 100 below the centre, those
        // at 10 or 10000 80 below it.
        if (c->getLocalZOrder() == 20) return queueTap(Vec2(W / 2, H / 2 - 100));
        if (c->getLocalZOrder() == 10 || c->getLocalZOrder() == 10000) return queueTap(Vec2(W / 2, H / 2 - 80));
    }
    for (Node* c : menu->getChildren()) {
        if (auto* shop = dynamic_cast<ShopLayer*>(c)) {
            shop->close();
            return;
        }
    }
    // The daily sign-in calendar: take today's reward, give the answer a moment, close it.
    for (Node* c : menu->getChildren()) {
        auto* signin = dynamic_cast<SigninLayer*>(c);
        if (!signin || signin->getName() == "pilot-closed") continue;
        // The count of signed days doubles as the zero-based index of the next button: after 2
        // signed days, button 2 is the third day.
        const int day = signin->getSignedCount();
        if (signin->getCanSign() && !signin->getRequested() && day >= 0 && day < SigninLayer::kDays &&
            signin->getDayButton(day))
            return queueTap(centreOf(signin->getDayButton(day)));
        // Three ticks are waited out and the fourth closes the calendar, about two seconds after
        // the tap.
        if (signin->getRequested() && ++signinWait < 4) return;
        signinWait = 0;
        signin->setName("pilot-closed");  // closing animates; never close it twice
        signin->close();
        return;
    }
    if (Node* dialog = menu->getChildByTag(TutorialHelper::kDialogTag)) {
        Node* buttons = dialog->getChildByTag(1);
        Node* later = buttons ? buttons->getChildByTag(TutorialHelper::kLaterButtonTag) : nullptr;
        // Postponing wins over filling in the nickname when the dialog offers it.
        if (later && later->isVisible()) return queueTap(centreOf(later));
        auto* box = dynamic_cast<EditBox*>(dialog->getChildByTag(TutorialHelper::kEditBoxTag));
        // Takes three ticks: focus the box, type a name such as Pilot427, then tap the dialog's
        // button once the text is no longer empty.
        if (box && box->getText().empty()) {
            if (!box->isEditing()) return queueTap(centreOf(box));
            box->insertText("Pilot" + std::to_string(save()->getRandom(100, 999)));
            box->closeKeyboard();
            return;
        }
        return queueTap(Vec2(0.8f * W, H / 2 - 50));
    }
    for (Node* c : menu->getChildren()) {
        if (c->getLocalZOrder() != 100 || !dynamic_cast<PopLayer*>(c) || c->getName() == "leaving") continue;
        if (c->getName() == "step1") return queueTap(Vec2(W / 2, 560));
        if (c->getName() == "step2") return queueTap(Vec2(W / 2, 260));
    }
    LevelLayer* levels = menu->getLevelLayer();
    if (!levels) return queueTap(centreOf(menu->getButton(MenuScene::kPlay)));
    if (!levels->isPageReady()) return;
    // The page to play: level 2 once it can be unlocked, else the best unlocked level.
    int target = 1;
    // Searches downwards, so the highest unlocked level wins; level 1 is the fallback.
    for (int l = 3; l >= 1; --l)
        if (save()->loadInt(SaveId::kUnlockedBase + l) != 0) {
            target = l;
            break;
        }
    const auto& table = Singleton<ConfigHelper>::GetInstance()->levelTable;
    if (target == 1 && table.size() >= 2 && save()->loadInt(SaveId::kUnlockedBase + 2) == 0) {
        const bool rows = save()->loadInt(SaveId::kRowsClearedBase + 10) >= table[1].unlock_row;
        // Strictly more coins, as the level selection demands: at a price of 500, 500 coins are
        // too few and 501 will do. Index 1 of the table is level 2.
        const bool coins = save()->loadInt(SaveId::kCoins) > table[1].unlock_coin;
        if (rows || coins) target = 2;
    }
    const int page = levels->getCurrentPage();
    // One page per tick: going from page 3 to level 1 takes two taps.
    if (page != target)
        return queueTap(centreOf(levels->getMenuItem(page < target ? LevelLayer::kRight : LevelLayer::kLeft)));
    // On a locked level 2 this same button unlocks it, and a later tick presses it again to start.
    queueTap(centreOf(levels->getMenuItem(LevelLayer::kStart)));
}

// ---------------------------------------------------------------- MenuScene's switches

void MenuScene::setAutoPilot(bool on) { g_autoPilot = on; }

bool MenuScene::isAutoPilot() {
    if (g_autoPilot) return true;
    Application* app = Application::getInstance();
    return app && app->hasOption("autoplay");
}

void MenuScene::installGamePilot() {
    // Without this test each new menu scene would wrap the hook once more, and a game would get
    // several pilots.
    if (HelloWorld::sceneReadyHook.target<PilotHook>()) return;
    HelloWorld::sceneReadyHook = PilotHook{HelloWorld::sceneReadyHook};
}

void MenuScene::attachAutoPilot(MenuScene* scene) {
    scene->addChild(MenuPilot::create(scene));
    installGamePilot();
}
