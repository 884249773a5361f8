// AutoPlayer: a bot that plays the falling pieces for demos, soak runs and measurements.
//
// It only uses the player's input paths: key presses (up arrow to turn, down arrow to
// drop) and a drag across the play area to steer, queued on the director like a host's
// input. For each new piece it reads the stack as a grid of 8 columns, tries every turn and
// column, and keeps the placement with the best score (rows completed, low aggregate height,
// few holes, little bumpiness). Now and then it uses the items and the undo, through taps on
// their buttons: the undo when its last drop left new holes, the swap item when the falling
// piece fits much worse than an average other piece would, the trash can on the highest
// piece of a tall stack; items only when it owns one or has the coins. See docs/play.md.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "engine/core/Node.h"

class HelloWorld;
class Ball;

class AutoPlayer : public engine::Node {
public:
    // Adds a bot to the scene (as a child, so it leaves with it).
    static AutoPlayer* attach(HelloWorld* game);

    void update(float dt) override;

    // The stack as columns x rows of occupied cells (8 columns, row 0 on the floor).
    static constexpr int kColumns = 8;
    static constexpr int kRows = 20;
    using Grid = std::array<std::array<bool, kColumns>, kRows>;

    struct Choice {
        int turns = 0;         // quarter turns from the spawn direction
        float bodyX = 0;       // target x of the body origin, points
        float landingTop = 0;  // scene y of the highest cell under the piece, points
        double value = -1e18;
    };
    // The best placement of a piece of `type` on `grid`; `floorY` is the scene y of the
    // floor top, `left` the x of the container's inside left edge, `pitch` the width of a
    // column (the inside width over eight).
    static Choice choose(const Grid& grid, int type, float left, float floorY, float pitch);
    static float columnPitch(const HelloWorld* game);
    static double evaluate(const Grid& grid, int rowsCompleted);
    // Reads the stack of a scene into a grid (the falling piece is left out).
    static Grid readStack(const HelloWorld* game);
    static int holes(const Grid& grid);
    static int topRow(const Grid& grid);  // height of the highest column, in cells

    // Called every frame while the game is over, with the frames since it ended (the
    // launch installs one that presses retry on the results screen). Unset: the bot waits.
    static std::function<void(HelloWorld*, int)> resultsHook;

private:
    explicit AutoPlayer(HelloWorld* game) : game(game) {}
    void queueKey(int code, bool pressed);
    void touch(int phase, const engine::Vec2& scenePoint);

    void tap(const engine::Vec2& scenePoint);
    // Item and undo decisions for a new falling piece; true when a button was tapped.
    bool useItems(const Ball* falling);

    enum class Phase { Idle, Turn, TurnRelease, DragBegin, Drag, DragEnd, Drop, Fall, TrashPick };
    HelloWorld* game;
    const Ball* piece = nullptr;
    Phase phase = Phase::Idle;
    Choice plan;
    int turnsLeft = 0;
    int dragFrames = 0;
    engine::Vec2 dragPoint;
    bool dropHeld = false;
    int lastType = 0;
    int framesOver = 0;
    int holesBefore = -1;                              // holes of the stack when the previous piece came in
    int sinceUndo = 0, sinceSwap = 0, sinceTrash = 0;  // pieces since each was last used
    const Ball* trashTarget = nullptr;
    int pickFrames = 0;
};
