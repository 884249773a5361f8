// MenuScene: the title screen and hub of the meta game, the first scene after start-up and
// the scene the play scene returns to.
//
// It shows the animated title (background, logo, a growing tree), six buttons (play,
// leaderboard, achievements, shop, settings, announcements) in one menu with tag 128, and
// under them a small physics toy: pieces of the game drop one by one onto a ground shape
// and pile up (at most 50 are ever made), and tilting or shaking the device throws the
// landed pieces around.
//
// The toy's frame update is started by init itself (scheduleUpdate after the toy is built),
// so the first frame of the running scene spawns the first piece. On a desktop the arrow
// keys stand in for the accelerometer (see docs/menu.md); the back key asks the host for
// its exit confirmation.
//
// Panels that are not part of this build (leaderboard, achievements, settings,
// announcements, sign-in) are reached through the factories below; unset, their buttons do
// nothing but the click sound.
//
// The scene registers itself as the save singleton's menu while it lives. Main thread only;
// contacts arrive inside the world step of update().
#pragma once

#include <box2d/box2d.h>

#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Layer.h"
#include "play/b2Sprite.h"

namespace engine {
class Acceleration;
class EventListenerCustom;
class Menu;
class MenuItemSprite;
class Node;
class Scene;
class Sprite;
}  // namespace engine

class Ball;
class LevelLayer;

class MenuScene : public engine::Layer, public PieceHost {
public:
    // Tags of the six buttons in the button menu (tag 128).
    enum ButtonTag { kPlay = 0, kTop = 2, kShop = 3, kSetting = 4, kAchievement = 6, kActive = 8 };
    static constexpr int kButtonMenuTag = 128;
    static constexpr int kLevelLayerTag = 129;
    static constexpr int kBadgeTag = 255;
    static constexpr int kMaxPieces = 50;

    static engine::Scene* createScene();
    static MenuScene* create();

    ~MenuScene() override;
    bool init() override;
    void onExit() override;

    void initNewScene();
    void initBackground();
    void getNewBall(float dt);
    void update(float dt) override;
    void onAcceleration(engine::Acceleration* acc, engine::Event* event);
    void btnClick(engine::Ref* sender);
    void showLevel();
    void btnBackClick(engine::Ref* sender);
    void checkSignin(float dt);
    void checkGonggao(float dt);
    void onKeyReleased(engine::EventKeyboard::KeyCode key, engine::Event* event);
    void onKeyPressed(engine::EventKeyboard::KeyCode key, engine::Event* event);
    // Removes this menu's listeners for "EVT_RESPONSE_ST_NOT_OK" and "ACHIEVEMENT_CLOSE"
    // (a game is starting); listeners of other nodes for those events stay.
    void removeMenuListeners();

    void BeginContact(b2Contact* contact) override;
    b2World* getWorld() override { return world.get(); }
    // Takes the world over (the one it held is destroyed).
    void setWorld(b2World* w) override { world.reset(w); }
    void erasePiece(Ball* ball) override;

    // ---- state, read by the tutorial, panels and tests ----
    engine::Menu* getButtonMenu() const { return buttonMenu; }
    engine::MenuItemSprite* getButton(int tag) const;
    LevelLayer* getLevelLayer() const { return levelLayer; }
    void setLevelLayer(LevelLayer* layer) { levelLayer = layer; }
    const std::vector<Ball*>& getPieces() const { return pieces; }
    // The piece that is falling or last fell; null before the first spawn or after it fell
    // off the screen.
    Ball* getNewestPiece() const { return newest; }
    int getSpawnedCount() const { return spawned; }
    bool isLanded() const { return landed; }
    int getNextType() const { return nextType; }
    float getLastImpulseX() const { return lastImpulseX; }
    float getLastImpulseY() const { return lastImpulseY; }
    const engine::Size& getVisible() const { return visibleSize; }

    // Panels that come from elsewhere. Each returns the panel node to add (null: nothing).
    using PanelFactory = std::function<engine::Node*()>;
    static PanelFactory leaderboardFactory;   // tag 2 (moved up 20 points)
    static PanelFactory achievementFactory;   // tag 6 (moved up 20 points)
    static PanelFactory settingFactory;       // tag 4
    static PanelFactory announcementFactory;  // tag 8
    static PanelFactory signinFactory;        // the sign-in calendar
    // The announcements check; unset, the sign-in check runs in its place.
    static std::function<void(MenuScene*)> gonggaoCheck;
    // Called at the end of init of every menu scene.
    static std::function<void(MenuScene*)> sceneReadyHook;

    // The menu side of --autoplay: a bot (MenuPilot) that answers the nickname dialog, the
    // tutorial's hints, the level selection (unlocking level 2 as soon as rows or coins
    // allow) and the results screen, only through queued touches and typed text, so
    // unattended runs go round the whole loop. On when the launch options hold "autoplay" or
    // after this call.
    static void setAutoPilot(bool on);
    static bool isAutoPilot();
    // The play-scene half of that bot (GamePilot: the tutorial's hints in a game, and the
    // results screen when no play-scene bot presses retry), for every play scene from now on.
    // A run that starts in the play scene needs it as much as one that comes from the menu.
    static void installGamePilot();

protected:
    MenuScene() = default;

private:
    engine::MenuItemSprite* makeButton(const char* image, int tag, const engine::Vec2& at);
    void introStep();
    void startPlayPulse();
    void refreshAchievementBadge();
    void showErrorPopup(engine::EventCustom* event);
    void showNoNetworkNotice();
    void tiltFromKey(engine::EventKeyboard::KeyCode key, bool pressed);
    static void attachAutoPilot(MenuScene* scene);

    engine::Size visibleSize;
    std::unique_ptr<b2World> world;
    Ball* ground = nullptr;
    std::vector<Ball*> pieces;
    Ball* newest = nullptr;
    int spawned = 0;
    int nextType = 1;
    bool landed = true;
    int contactCount = 0;
    b2Vec2 fallOffset{0, 0};
    double prevX = 0, prevY = 0, prevZ = 0;
    float lastImpulseX = 0, lastImpulseY = 0;
    // Desktop tilt: the sample the arrow keys currently hold.
    double keyTiltX = 0, keyTiltY = 0;

    engine::Menu* buttonMenu = nullptr;
    engine::MenuItemSprite* btnPlay = nullptr;
    engine::MenuItemSprite* btnTop = nullptr;
    engine::MenuItemSprite* btnAchievement = nullptr;
    engine::MenuItemSprite* btnShop = nullptr;
    engine::MenuItemSprite* btnSetting = nullptr;
    engine::MenuItemSprite* btnActive = nullptr;
    engine::Sprite* logo = nullptr;
    engine::Sprite* topBadge = nullptr;
    engine::Sprite* achievementBadge = nullptr;
    LevelLayer* levelLayer = nullptr;
    engine::EventListenerCustom* achievementListener = nullptr;
    engine::EventListenerCustom* errorListener = nullptr;
    bool registeredAsMenu = false;
};
