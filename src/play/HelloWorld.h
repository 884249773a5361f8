// HelloWorld: the play scene. One layer that owns the physics world, the container, the
// list of pieces, the heads-up display and every counter of the game in progress.
//
// The last element of `balls` is the piece under the player's control (the falling piece)
// until it lands; after landing it stays last for the 0.3 s until the next piece spawns,
// but it is no longer steered or driven (see docs/play.md).
//
// Work is split over several sources: HelloWorld.cpp (construction, display, decorations),
// HelloWorldControl.cpp (touches and keys), HelloWorldUpdate.cpp (frame update, contacts,
// spawning, game end) and HelloWorldClear.cpp (rows, clearing, points, splitting).
// Main thread only; physics callbacks arrive inside the world step of update().
#pragma once

#include <box2d/box2d.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/Layer.h"
#include "engine/nodes/Sprite.h"
#include "persist/FakeInt.h"
#include "play/Ball.h"
#include "play/PlayObserver.h"

namespace engine {
class Scene;
class Touch;
class Event;
class EventListenerCustom;
class Label;
}  // namespace engine

// One cube of a candidate row.
struct _removeObj {
    Ball* ball = nullptr;
    int index = 0;
};

// One candidate row: the scene y of the cube that opened it and its cubes.
struct _removeList {
    float height = 0.0f;
    std::vector<_removeObj> objs;
};

// One piece in the undo snapshot.
struct _BallStatus {
    engine::Vec2 position;
    float angle = 0.0f;
    int direction = 0;
    int colour = 0;
    int type = 0;
    bool present[4] = {true, true, true, true};
    bool coin[4] = {false, false, false, false};
};

class HelloWorld : public engine::Layer, public PieceHost {
public:
    static engine::Scene* createScene();
    static HelloWorld* create();

    ~HelloWorld() override;
    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;
    void update(float dt) override;
    bool init() override;
    virtual void onKeyPressed(engine::EventKeyboard::KeyCode key, engine::Event* event);
    virtual void onKeyReleased(engine::EventKeyboard::KeyCode key, engine::Event* event);

    void BeginContact(b2Contact* contact) override;
    b2World* getWorld() override { return world.get(); }
    // Takes the world over (the one it held is destroyed).
    void setWorld(b2World* w) override { world.reset(w); }
    void erasePiece(Ball* ball) override;

    void initNewScene();
    int getRandom(int a, int b);
    void playParticle(const std::string& name, const engine::Vec2& position, bool flag);
    static engine::Rect atlasRect(engine::Sprite* sprite);

    // ---- control ----
    bool TouchBegan(engine::Touch* touch, engine::Event* event);
    void TouchMoved(engine::Touch* touch, engine::Event* event);
    void TouchEnded(engine::Touch* touch, engine::Event* event);
    engine::Node* selectSpriteFromTouch(engine::Touch* touch);
    engine::Node* selectSpriteAt(const engine::Vec2& scenePoint);
    void rotateBlock();
    void sideBoost(float dt);
    void touchTimer(float dt);

    // ---- lifecycle ----
    void delayNewBall(float dt);
    void getNewBall();
    void cloudUpdate(float dt);
    void showEnd();
    void pauseGame();
    void btnResumeClick(engine::Ref* sender);
    void btnRetryClick(engine::Ref* sender);
    void btnMenuClick(engine::Ref* sender);
    void startPlay(float dt);  // the frame update begins (1 s after start)
    // Starts the frame update again unless something still holds it: the start delay, the
    // game end, an armed trash can, an open shop or an open pause panel.
    void resumeUpdate();
    bool isShopOpen() const { return shopOpen; }
    bool isPausePanelOpen() const { return pausePanelOpen; }

    // ---- rows and points ----
    void checkClear();
    void getScoreByBall();
    void clearPass();
    void checkBlank();
    void checkRemove(Ball* ball);
    void showPa(const engine::Vec2& position, float delay);
    void showCenterTips(const std::string& picture);

    // ---- items and undo (HelloWorldItems.cpp) ----
    void refreshItemLabels();
    void showShop();
    // The trash button: arms the trash can, or cancels it when armed.
    void trashButtonTapped();
    void cancelTrash();
    // While armed: throws away the landed piece with a cube under the world point. False
    // (and still armed) when no such cube is there.
    bool pickTrashAt(const engine::Vec2& worldPoint);
    void swapButtonTapped();
    void applyNet();
    void savePreviousStatus();
    void loadPreviousStatus();

    // ---- progress hooks ----
    void saveAchi(int level, int kind, int value);
    void saveDailyTask(int kind, int amount);
    void checkAchievement(int index);

    // ---- state, read by panels, the bot, tests and the report ----
    const std::vector<Ball*>& getBalls() const { return balls; }
    // The piece under control: the last piece while it has not landed; null otherwise.
    Ball* getFallingPiece() const;
    Ball* getLastPiece() const { return balls.empty() ? nullptr : balls.back(); }
    bool isLanded() const { return landed; }
    bool isClearing() const { return clearing; }
    bool isGameOver() const { return gameOver; }
    bool isStackAtRest() const;
    int getNextType() const { return nextType; }
    void setNextType(int t) { nextType = t; }
    float getSideSpeed() const { return sideSpeed; }
    float getDropBoost() const { return dropBoost; }
    bool isDropMode() const { return dropMode; }
    const engine::Size& getVisible() const { return visibleSize; }
    float getOy() const { return oy; }
    float getPlayAreaWidth() const;
    // The inside of the container, read from the container's outlines at start.
    float getInnerLeft() const { return innerLeft; }
    float getInnerRight() const { return innerRight; }
    float getFloorTop() const { return floorTop; }
    const std::vector<_removeList>& getRemoveLists() const { return removeLists; }
    // Node positions of the display, for input (tests, the bot).
    engine::Node* getPlayArea() const { return playArea; }
    engine::Sprite* getTrashButton() const { return trashButton; }
    engine::Sprite* getSwapButton() const { return swapButton; }
    engine::Sprite* getUndoButton() const { return undoButton; }
    engine::Sprite* getPauseButton() const { return pauseButton; }
    engine::Node* getTrashProgress() const { return trashProgress; }
    engine::Node* getSwapProgress() const { return swapProgress; }
    engine::Node* getCoinsLabel() const { return coinsLabel; }
    engine::Sprite* getGrid() const { return grid; }
    // True while the undo button can still be touched (it vanishes with the last undo).
    bool isUndoReachable() const;
    // True when a tap on the undo button would take a drop back: an undo is left and a
    // landing has been recorded since the last undo. The button is dimmed otherwise.
    bool canUndo() const;
    engine::Sprite* getLeftArrow() const { return leftArrow; }
    engine::Sprite* getRightArrow() const { return rightArrow; }

    FakeInt score, best, rowsCleared, combo, luckyCoins, piecesDropped, trashLeft, swapLeft, regretLeft;
    bool controlsEnabled = false;
    bool leftMoveAllowed = true, rightMoveAllowed = true, dropAllowed = true;
    bool rotated = false;
    bool trashArmed = false;
    int bannerCount = 0;
    std::vector<int> levelAchievements;
    std::vector<_BallStatus> snapshot;

    // Places a piece directly into the stack (tests, tools): type, colour, node position,
    // body angle in degrees; it counts as landed (free rotation, frozen). Returns it.
    Ball* placePiece(int type, int colour, const engine::Vec2& position, float degrees);
    // Counters of the run, for the report.
    struct Stats {
        int landings = 0;
        std::vector<int> restFrames;  // per landing: frames until the stack was at rest
        int piecesOutside = 0;
        float maxStackHeight = 0.0f;  // points above the floor top
        long gameOverFrame = -1;
        long frames = 0;
        int trashUsed = 0, swapUsed = 0, netUsed = 0, undos = 0;
        bool folded = false;  // already added to the run's totals (PlayReport)
    };
    Stats& statsForReport() { return stats; }
    const Stats& getStats() const { return stats; }

    // Seams the panels fill: the results screen, the pause panel, the shop, and the scenes
    // left to. Unset, the game end stays on the finished field, pause only stops the frame
    // update, and leaving restarts the play scene.
    using PanelFactory = std::function<engine::Node*(HelloWorld*)>;
    using SceneFactory = std::function<engine::Scene*()>;
    static PanelFactory endPanelFactory;
    static PanelFactory pausePanelFactory;
    static PanelFactory shopPanelFactory;
    static SceneFactory menuSceneFactory;
    // Tutorial hooks (checkTutorial(n) answers true when the tutorial took that step;
    // removeTutorial removes its current hint). Unset: no tutorial.
    static std::function<bool(HelloWorld*, int)> checkTutorialHook;
    static std::function<void(HelloWorld*)> removeTutorialHook;
    // Called at the end of init of every play scene (the bot attaches here).
    static std::function<void(HelloWorld*)> sceneReadyHook;
    // Called on every game end after the records are written (the report, the bot).
    static std::function<void(HelloWorld*)> gameEndHook;
    // The recorder or player of games (see PlayObserver.h); none by default. Not owned.
    static PlayObserver* playObserver;
    // Whether the game has ended for the observer (over, left or gone); see endForObserver.
    bool hasEndedForObserver() const { return observerEnded; }

    // Random reseeding with the clock, as the scene does on start and spawn. A run with a
    // fixed seed (tests, --seed) switches it off so runs repeat exactly.
    static void setClockReseeding(bool on);
    static bool isClockReseeding() { return clockReseeding; }
    // `scene` is the play scene that reseeds (none: outside a game, e.g. the results screen).
    static void reseedWithClock(HelloWorld* scene = nullptr);
    // The tutorial's skip switch: games start as if the tutorial were finished.
    static void setTutorialSkipped(bool skip) { tutorialSkipped = skip; }
    static bool isTutorialSkipped() { return tutorialSkipped; }
    // The level being played: the save's current level, at least 1.
    static int currentLevel();

protected:
    HelloWorld();

private:
    // The scene's pictures and texts, built by the parts below in this order.
    void layoutDisplay();
    void addField();
    void addItemButtons();
    void addTopBar();
    void addScenery();
    void addScoreTexts();
    void addSideButtons();
    void fitShortScreen();
    void measureContainer();
    void startSequence();
    void levelDecorations();
    void updateLabels();
    void floatLabel(const std::string& text, float size, int outline, const engine::Color3B& colour,
                    const engine::Vec2& at, int z);
    void trackStats();
    bool checkTutorial(int step);
    void leaveTo(engine::Scene* scene);
    void shake(engine::Node* button, float dx, int times, float each);
    void stopPulse(engine::Node* button);
    void rebuildFromSnapshot(const std::vector<_BallStatus>& records, const engine::Vec2& spawn);
    void refreshUndoButton();
    // Tells the observer once that the game ended.
    void endForObserver(PlayObserver::End how);
    void noteItem(PlayObserver::Item item) {
        if (playObserver) playObserver->itemUsed(this, item);
    }

    std::unique_ptr<b2World> world;
    Ball* floorBody = nullptr;
    Ball* lidBody = nullptr;
    Ball* topLeftBlock = nullptr;
    Ball* topRightBlock = nullptr;
    std::vector<Ball*> balls;
    engine::Size visibleSize;
    float oy = 0.0f;
    float innerLeft = 120.0f, innerRight = 600.0f, floorTop = 120.0f;
    float sideSpeed = 0.0f;
    float dropBoost = 0.0f;
    bool landed = true;
    bool clearing = false;
    int contactCount = 0;
    std::vector<_removeList> removeLists;
    int nextType = 2;
    engine::Sprite* nextPreview = nullptr;
    bool gameOver = false;
    std::vector<engine::Node*> clouds, birds;

    // touch state (view coordinates unless said)
    engine::Vec2 touchStart, lastTouch, dragTarget;
    float touchTime = 0.0f;
    bool dropMode = false;
    bool startedInArea = false;

    engine::Node* helpLine = nullptr;

    // display
    engine::Sprite* background = nullptr;
    engine::Sprite* playArea = nullptr;
    engine::Sprite* trashButton = nullptr;
    engine::Sprite* swapButton = nullptr;
    engine::Node* trashProgress = nullptr;
    engine::Node* swapProgress = nullptr;
    engine::Sprite* pauseButton = nullptr;
    engine::Sprite* coinIcon = nullptr;
    engine::Node* coinsLabel = nullptr;
    engine::Sprite* mountain = nullptr;
    engine::Sprite* deadline = nullptr;
    engine::Sprite* decoration = nullptr;
    engine::Sprite* grid = nullptr;
    engine::Node* rowsLabel = nullptr;
    engine::Node* scoreLabel = nullptr;
    engine::Node* bestLabel = nullptr;
    engine::Sprite* leftArrow = nullptr;
    engine::Sprite* rightArrow = nullptr;
    engine::Sprite* undoButton = nullptr;
    engine::Sprite* giveUpButton = nullptr;
    engine::Sprite* topLeftPicture = nullptr;
    engine::Sprite* topRightPicture = nullptr;
    std::vector<engine::Node*> touchables;
    char textBuffer[128] = {};

    engine::EventListenerCustom* shopListener = nullptr;  // bound to the game; null once stopped on leaving
    bool registeredAsGame = false;
    bool playStarted = false;     // the frame update has begun (startPlay)
    bool shopOpen = false;        // the shop panel is over the field
    bool pausePanelOpen = false;  // the pause panel is over the field

    // Rest tracking for the report and for skipping repeated searches of an unchanged stack.
    bool awaitingRest = false;
    int framesSinceLanding = 0;
    Stats stats;
    // The row search is skipped while the stack sleeps unchanged since the last search.
    bool rowsDirty = true;
    bool observerEnded = false;

    static bool clockReseeding;
    static bool tutorialSkipped;
};
