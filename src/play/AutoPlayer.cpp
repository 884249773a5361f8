/*
 * Steers each falling piece frame by frame with queued keys and touches. When update meets a new
 * piece, useItems may first tap undo, trash or swap; otherwise readStack turns the physics bodies
 * into a grid, choose scores placements on it, and a phase machine carries the plan out: turns,
 * then the drag, then the drop. The plan is made once per piece and followed until the
 * falling-piece pointer changes. The dropHeld flag remembers a pressed down key, so that game over
 * or a vanished piece also releases it.
 */
#include "play/AutoPlayer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Director.h"
#include "engine/core/Event.h"
#include "play/Ball.h"
#include "play/HelloWorld.h"
#include "play/PieceRules.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

using namespace engine;
using K = EventKeyboard::KeyCode;

namespace {

constexpr float kCell = 60.0f;

struct Cell {
    int x, y;
};

// Cube centres of a type after `turns` counter-clockwise quarter turns (the body angle grows
// by pi/2 per turn), in cube units.
std::array<std::pair<float, float>, 4> turned(int type, int turns) {
    std::array<std::pair<float, float>, 4> out;
    const auto& layout = plonko::cubeLayout(type);
    for (int i = 0; i < 4; ++i) {
        float x = layout[i].x, y = layout[i].y;
        for (int t = 0; t < turns; ++t) {
            // A quarter turn sends (x, y) to (-y, x), so a cube at (1, 0) goes to (0, 1).
            const float nx = -y, ny = x;
            x = nx;
            y = ny;
        }
        out[i] = {x, y};
    }
    return out;
}

int columnHeight(const AutoPlayer::Grid& g, int c) {
    // The scan runs from the top down, so covered gaps count towards the height: taken cells in
    // rows 0 and 3 give 4, and an empty column gives 0.
    for (int r = AutoPlayer::kRows - 1; r >= 0; --r)
        if (g[r][c]) return r + 1;
    return 0;
}

// Pieces here are rigid bodies, not grid cells: a piece whose weight is not over what
// holds it up tips over, and a standing bar beside a low neighbour topples. Both leave the
// stack crooked, so they cost more than the grid alone would say.
double stabilityPenalty(const AutoPlayer::Grid& grid, const Cell* rel, int c0, int base) {
    // The grid must be the stack before this piece is added, otherwise its own lower cubes would
    // count as support for the upper ones. The placement must also already be known to fit, since
    // rows are not checked here.
    double comX = 0;
    int minSupported = 100, maxSupported = -1, height = 0, width = 0;
    for (int i = 0; i < 4; ++i) {
        comX += c0 + rel[i].x;
        height = std::max(height, rel[i].y + 1);
        width = std::max(width, rel[i].x + 1);
        const int col = c0 + rel[i].x, row = base + rel[i].y;
        const bool onFloor = row == 0;
        const bool onCube = row > 0 && grid[row - 1][col];
        if (onFloor || onCube) {
            minSupported = std::min(minSupported, col);
            maxSupported = std::max(maxSupported, col);
        }
    }
    comX /= 4.0;
    double penalty = 0;
    // The centre of mass has to lie between the outermost supported columns, give or take 0.05. A
    // flat bar over columns 0 to 3 that is held up only in column 0 has its centre at 1.5 and
    // costs 6.
    if (maxSupported < 0 || comX < minSupported - 0.05 || comX > maxSupported + 0.05) penalty += 6.0;
    // Among four-cube shapes only the bar on end passes this test (4 > 2); a shape three high and
    // two wide does not (3 > 3).
    if (height > width + 1) {
        // Standing tall: wants a wall or neighbours at least two cells up on both sides.
        const int top = base + height;
        // A container wall counts as a neighbour of full height. For a bar standing on the floor,
        // top is 4, so a neighbour of height 1 costs 3 and one of height 2 costs nothing.
        const int left = c0 > 0 ? columnHeight(grid, c0 - 1) : AutoPlayer::kRows;
        const int right = c0 + width < AutoPlayer::kColumns ? columnHeight(grid, c0 + width) : AutoPlayer::kRows;
        if (left < top - 2 || right < top - 2) penalty += 3.0;
    }
    return penalty;
}

}  // namespace

std::function<void(HelloWorld*, int)> AutoPlayer::resultsHook;

// Counts empty cells that have a taken cell somewhere above them in the same column.
int AutoPlayer::holes(const Grid& g) {
    int n = 0;
    for (int c = 0; c < kColumns; ++c)
        for (int r = columnHeight(g, c) - 1; r >= 0; --r)
            if (!g[r][c]) ++n;
    return n;
}

int AutoPlayer::topRow(const Grid& g) {
    int top = 0;
    for (int c = 0; c < kColumns; ++c) top = std::max(top, columnHeight(g, c));
    return top;
}

AutoPlayer* AutoPlayer::attach(HelloWorld* game) {
    AutoPlayer* bot = createAutoreleased(new AutoPlayer(game));
    if (bot) {
        game->addChild(bot);
        bot->scheduleUpdate();
    }
    return bot;
}

double AutoPlayer::evaluate(const Grid& g, int rowsCompleted) {
    int heights[kColumns];
    int agg = 0, holes = 0, bump = 0, top = 0;
    for (int c = 0; c < kColumns; ++c) {
        heights[c] = columnHeight(g, c);
        agg += heights[c];
        top = std::max(top, heights[c]);
        for (int r = 0; r < heights[c]; ++r)
            if (!g[r][c]) ++holes;
    }
    for (int c = 0; c + 1 < kColumns; ++c) bump += std::abs(heights[c] - heights[c + 1]);
    // A two by two block in the corner of an empty grid has total height 4 and one step of 2,
    // which scores -1.2 - 2.0 = -3.2. One hole costs more than completing two rows earns (2.0
    // against 1.52).
    double v = -0.3 * agg + 0.76 * rowsCompleted - 2.0 * holes - 1.0 * bump;
    if (top > 10) v -= 2.0 * (top - 10);  // keep well away from the spawn height
    return v;
}

AutoPlayer::Choice AutoPlayer::choose(const Grid& grid, int type, float left, float floorY, float pitch) {
    // If no placement fits, this default comes back with its value of -1e18, which ranks below the
    // score of any real placement.
    Choice best;
    for (int turns = 0; turns < 4; ++turns) {
        const auto cubes = turned(type, turns);
        float minX = 1e9f, minY = 1e9f;
        for (auto& c : cubes) {
            minX = std::min(minX, c.first);
            minY = std::min(minY, c.second);
        }
        Cell rel[4];
        int width = 0;
        for (int i = 0; i < 4; ++i) {
            rel[i] = {static_cast<int>(std::lround(cubes[i].first - minX)),
                      static_cast<int>(std::lround(cubes[i].second - minY))};
            width = std::max(width, rel[i].x + 1);
        }
        for (int c0 = 0; c0 + width <= kColumns; ++c0) {
            int base = 0;
            // The piece comes to rest at the lowest row where none of its cubes sinks into its
            // column. A cube one row up in the piece over a column of height 3 asks for base 2,
            // and the largest demand wins.
            for (auto& r : rel) base = std::max(base, columnHeight(grid, c0 + r.x) - r.y);
            Grid g = grid;
            bool fits = true;
            for (auto& r : rel) {
                const int row = base + r.y;
                if (row >= kRows) {
                    fits = false;
                    break;
                }
                g[row][c0 + r.x] = true;
            }
            if (!fits) continue;
            // Clear full rows.
            int done = 0;
            Grid cleared{};
            int out = 0;
            for (int r = 0; r < kRows; ++r) {
                bool full = true;
                for (int c = 0; c < kColumns; ++c) full = full && g[r][c];
                if (full) {
                    ++done;
                    continue;
                }
                // Rows that are kept move down over the completed ones, and the rows left at the
                // top stay empty from the initialisation.
                cleared[out++] = g[r];
            }
            // The score looks at the stack after completed rows are gone, while the stability
            // check needs the stack the piece actually lands on.
            const double v = evaluate(cleared, done) - stabilityPenalty(grid, rel, c0, base);
            // The strict comparison keeps the first of equal placements, which is the one with the
            // fewest turns and then the leftmost. A shape that looks the same after turning is
            // therefore not turned for nothing.
            if (v > best.value) {
                best.value = v;
                best.turns = turns;
                // Columns are a little wider than a cube (the container has a few points to
                // spare), so aim the middle of the piece at the middle of its columns.
                best.bodyX = left + pitch * (c0 + width / 2.0f) - (minX + (width - 1) / 2.0f) * kCell;
                // This is where the lowest row of the piece comes to rest; base 2 means 120 points
                // above the floor.
                best.landingTop = floorY + kCell * base;
            }
        }
    }
    return best;
}

float AutoPlayer::columnPitch(const HelloWorld* game) {
    // An inside width of 486 points gives columns of 60.75; the result never drops below one cube.
    return std::max(kCell, (game->getInnerRight() - game->getInnerLeft()) / kColumns);
}

AutoPlayer::Grid AutoPlayer::readStack(const HelloWorld* game) {
    // A cell counts as taken when any cube reaches into it by more than a sliver: cubes
    // rest a little off the grid and tilted, and the container is exactly eight cubes
    // wide, so a gap narrower than a cube cannot be filled by one.
    Grid g{};
    const Ball* falling = game->getFallingPiece();
    const float left = game->getInnerLeft(), floorY = game->getFloorTop(), pitch = columnPitch(game);
    for (const Ball* b : game->getBalls()) {
        if (b == falling || !b->getBody()) continue;
        const float a = b->getBody()->GetAngle();
        // Half the width of the upright box around a tilted cube: 30 points when it is straight,
        // about 42 at 45 degrees.
        const float half = 30.0f * (std::fabs(std::cos(a)) + std::fabs(std::sin(a)));
        for (int i = 0; i < 4; ++i) {
            if (!b->isCubePresent(i)) continue;
            const Vec2 p = b->cubeWorldPosition(i);
            // The margins of 2 points sideways and 8 points vertically absorb small offsets. With
            // a pitch of 60.75, a straight cube centred 30 points from the left edge covers column
            // 0 only, while one centred at 33 reaches 61 and also takes column 1.
            const int c0 = static_cast<int>(std::floor((p.x - half + 2.0f - left) / pitch));
            const int c1 = static_cast<int>(std::floor((p.x + half - 2.0f - left) / pitch));
            const int r0 = static_cast<int>(std::floor((p.y - half + 8.0f - floorY) / kCell));
            const int r1 = static_cast<int>(std::floor((p.y + half - 8.0f - floorY) / kCell));
            // Cubes outside the container or above the top row are clipped, so the writes stay
            // inside the grid.
            for (int r = std::max(r0, 0); r <= std::min(r1, kRows - 1); ++r)
                for (int c = std::max(c0, 0); c <= std::min(c1, kColumns - 1); ++c) g[r][c] = true;
        }
    }
    return g;
}

void AutoPlayer::queueKey(int code, bool pressed) { Director::getInstance()->queueKey(static_cast<K>(code), pressed); }

void AutoPlayer::touch(int phase, const Vec2& scenePoint) {
    Director* d = Director::getInstance();
    // The drag uses touch id 7 and taps use id 8, which keeps the two gestures apart.
    const Vec2 view = d->convertToUI(game->convertToWorldSpace(scenePoint));
    d->queueTouch(static_cast<EventTouch::EventCode>(phase), 7, view);
}

void AutoPlayer::tap(const Vec2& scenePoint) {
    Director* d = Director::getInstance();
    const Vec2 view = d->convertToUI(game->convertToWorldSpace(scenePoint));
    d->queueTouch(EventTouch::EventCode::BEGAN, 8, view);
    d->queueTouch(EventTouch::EventCode::ENDED, 8, view);
}

bool AutoPlayer::useItems(const Ball* f) {
    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    const int coins = save->loadInt(SaveId::kCoins);
    const Grid g = readStack(game);
    const int h = holes(g);
    // The counters advance once per call. They start at 0, so no undo or swap is tried in the
    // first three calls and no trash in the first four, and resetting one starts the same wait
    // again.
    ++sinceUndo;
    ++sinceSwap;
    ++sinceTrash;
    // A value of -1 means there is no earlier stack to compare with, which rules out an undo on
    // the first call.
    const int before = holesBefore;
    holesBefore = h;

    // The last drop left two new holes or more: take it back.
    if (before >= 0 && h >= before + 2 && game->canUndo() && game->isUndoReachable() && sinceUndo >= 4) {
        sinceUndo = 0;
        holesBefore = before;  // the stack goes back to how it was
        tap(game->getUndoButton()->getPosition());
        return true;
    }
    // A tall stack: throw away the piece that reaches highest.
    const bool trashPaid = save->loadInt(SaveId::kTrashItems) > 0 || coins >= 2;
    if (topRow(g) >= 7 && game->trashLeft.getInt() > 0 && trashPaid && sinceTrash >= 5) {
        const Ball* highest = nullptr;
        float top = -1e9f;
        for (const Ball* b : game->getBalls()) {
            if (b == f) continue;
            for (int i = 0; i < 4; ++i)
                if (b->isCubePresent(i) && b->cubeWorldPosition(i).y > top) {
                    top = b->cubeWorldPosition(i).y;
                    highest = b;
                }
        }
        if (highest) {
            sinceTrash = 0;
            // Only the pointer is kept for later frames, so update looks it up in the list of
            // pieces before using it.
            trashTarget = highest;
            pickFrames = 0;
            tap(game->getTrashButton()->getPosition());
            phase = Phase::TrashPick;
            return true;
        }
    }
    // The falling piece fits much worse than another piece would on average: swap it.
    // Coins for a swap only with some to spare for the trash can.
    const bool swapPaid = save->loadInt(SaveId::kSwapItems) > 0 || coins >= 4;
    if (game->swapLeft.getInt() > 0 && swapPaid && sinceSwap >= 4) {
        const float left = game->getInnerLeft(), floorY = game->getFloorTop(), pitch = columnPitch(game);
        const double mine = choose(g, f->getType(), left, floorY, pitch).value;
        double others = 0;
        // The mean covers the six other types. If they average -6, the swap happens when this
        // piece scores below -8.
        for (int t = 1; t <= 7; ++t)
            if (t != f->getType()) others += choose(g, t, left, floorY, pitch).value / 6.0;
        if (mine < others - 2.0) {
            sinceSwap = 0;
            tap(game->getSwapButton()->getPosition());
            return true;
        }
    }
    return false;
}

void AutoPlayer::update(float) {
    if (game->isGameOver()) {
        if (dropHeld) queueKey(static_cast<int>(K::KEY_DOWN_ARROW), false);
        dropHeld = false;
        // The hook receives 0 on the first frame, because the counter goes up afterwards.
        if (resultsHook) resultsHook(game, framesOver);
        ++framesOver;
        return;
    }
    if (phase == Phase::TrashPick) {
        // The trash can is armed: touch a cube of the chosen piece.
        const auto& balls = game->getBalls();
        // The chosen piece may have left the game since it was picked, so it must be found in the
        // list before it is dereferenced below.
        const bool alive = std::find(balls.begin(), balls.end(), trashTarget) != balls.end();
        // Arming has to be visible by the first update after the tap, or the attempt ends here.
        // The frame count advances only while the can is armed and the piece exists, and it gives
        // up on frame 31. Clearing the piece pointer forces a new plan for the changed stack.
        if (!game->trashArmed || !alive || ++pickFrames > 30) {
            if (game->trashArmed) tap(game->getTrashButton()->getPosition());  // cancel
            phase = Phase::Idle;
            piece = nullptr;
            trashTarget = nullptr;
            return;
        }
        // The first tap goes out on the third frame and is repeated each frame until the can is no
        // longer armed.
        if (pickFrames < 3) return;  // let the hint come in
        for (int i = 0; i < 4; ++i)
            if (trashTarget->isCubePresent(i)) {
                tap(trashTarget->cubeWorldPosition(i));
                break;
            }
        return;
    }
    const Ball* f = game->getFallingPiece();
    if (!f) {
        if (dropHeld) queueKey(static_cast<int>(K::KEY_DOWN_ARROW), false);
        dropHeld = false;
        piece = nullptr;
        phase = Phase::Idle;
        return;
    }
    if (f != piece) {
        if (useItems(f)) {
            piece = nullptr;  // plan again for whatever piece comes out of it
            if (phase != Phase::TrashPick) phase = Phase::Idle;
            return;
        }
        piece = f;
        lastType = f->getType();
        plan = choose(readStack(game), f->getType(), game->getInnerLeft(), game->getFloorTop(), columnPitch(game));
        turnsLeft = plan.turns;
        phase = Phase::Turn;
    }
    switch (phase) {
        case Phase::Idle: break;
        // Press and release fall in separate frames, so every quarter turn takes two updates.
        case Phase::Turn:
            if (turnsLeft > 0) {
                queueKey(static_cast<int>(K::KEY_UP_ARROW), true);
                phase = Phase::TurnRelease;
            } else {
                phase = Phase::DragBegin;
            }
            break;
        case Phase::TurnRelease:
            queueKey(static_cast<int>(K::KEY_UP_ARROW), false);
            --turnsLeft;
            phase = Phase::Turn;
            break;
        case Phase::DragBegin: {
            // A piece already within half a point of its target skips the drag altogether.
            if (std::fabs(plan.bodyX - f->getPositionX()) < 0.5f) {
                phase = Phase::Drop;
                break;
            }
            // Without a play area the empty rectangle has its middle at 0, and the lower limit
            // from getOy decides the height of the touch.
            const Rect area = game->getPlayArea() ? game->getPlayArea()->getBoundingBox() : Rect();
            const float y = std::max(area.getMidY(), game->getOy() + 400);
            dragPoint = Vec2(game->getVisible().width / 2, y);
            touch(static_cast<int>(EventTouch::EventCode::BEGAN), dragPoint);
            dragFrames = 0;
            phase = Phase::Drag;
            break;
        }
        case Phase::Drag: {
            const float dx = plan.bodyX - f->getPositionX();
            // The remaining distance shrinks as the piece follows, so adding it again on later
            // frames would count part of the way twice. Those frames repeat the same point.
            if (dragFrames == 0) dragPoint.x += dx;  // the finger moves by the whole distance once
            touch(static_cast<int>(EventTouch::EventCode::MOVED), dragPoint);
            ++dragFrames;
            // At least four moves are sent before the drag can end, and a piece that is blocked on
            // its way is let go after 61.
            if ((dragFrames > 3 && std::fabs(dx) < 0.3f) || dragFrames > 60) phase = Phase::DragEnd;
            break;
        }
        case Phase::DragEnd:
            touch(static_cast<int>(EventTouch::EventCode::ENDED), dragPoint);
            phase = Phase::Drop;
            break;
        case Phase::Drop: {
            float bottom = 1e9f;
            for (int i = 0; i < 4; ++i) bottom = std::min(bottom, f->cubeWorldPosition(i).y - 30);
            // The down key goes down once and stays held until the lowest cube edge is within 200
            // points of the landing height.
            if (bottom - plan.landingTop > 200) {
                if (!dropHeld) queueKey(static_cast<int>(K::KEY_DOWN_ARROW), true);
                dropHeld = true;
            } else {
                if (dropHeld) queueKey(static_cast<int>(K::KEY_DOWN_ARROW), false);
                dropHeld = false;
                phase = Phase::Fall;
            }
            break;
        }
        // Nothing is left to do until the falling piece changes. Trash picking is handled before
        // the switch is reached.
        case Phase::Fall:
        case Phase::TrashPick: break;
    }
}
