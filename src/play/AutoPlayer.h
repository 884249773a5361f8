// AutoPlayer: a bot that plays the falling pieces for demos, soak runs and measurements.
//
// It only uses the player's input paths: key presses (up arrow to turn, down arrow to
// drop) and a drag across the play area to steer, queued on the director like a host's
// input. For each new piece it reads the stack as a grid of 8 columns, tries every turn and
// column, and keeps the placement with the best score (rows completed, low aggregate height,
// few holes, little bumpiness). See docs/play.md.
#pragma once

#include <array>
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
        int turns = 0;          // quarter turns from the spawn direction
        float bodyX = 0;        // target x of the body origin, points
        float landingTop = 0;   // scene y of the highest cell under the piece, points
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

private:
    explicit AutoPlayer(HelloWorld* game) : game(game) {}
    void queueKey(int code, bool pressed);
    void touch(int phase, const engine::Vec2& scenePoint);

    enum class Phase { Idle, Turn, TurnRelease, DragBegin, Drag, DragEnd, Drop, Fall };
    HelloWorld* game;
    const Ball* piece = nullptr;
    Phase phase = Phase::Idle;
    Choice plan;
    int turnsLeft = 0;
    int dragFrames = 0;
    engine::Vec2 dragPoint;
    bool dropHeld = false;
    int lastType = 0;
};
