/*
 * Builds and maintains the physical objects of the scene, each pairing a sprite with a Box2D body.
 * Static types get a picture and an outline, while pieces get four cubes whose sprites, fixtures
 * and coin flags share the index 0 to 3. The body leads: update copies its position and angle to
 * the node. Cubes disappear one at a time through removeCube, and checkRemove takes the whole
 * piece apart once none is left.
 */
#include "play/Ball.h"

#include <cstdio>
#include <cstdlib>

#include "config/ConfigHelper.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/PieceRules.h"
#include "play/PlaySprites.h"

#include "engine/base/StringFormat.h"
#include "engine/physics/PhysicsShapeCache.h"

using engine::Vec2;
using namespace plonko;

namespace {

int levelNow() {
    int level = Singleton<SaveHelper>::GetInstance()->currentLevel;
    return level < 1 ? 1 : level;
}

std::string levelPicture(const char* format) { return engine::formatString(format, levelNow()); }

// Outline names per static type.
std::string outlineOf(int type) {
    switch (type) {
        case -1: return "ground_01";
        case 0: return levelPicture("ground_0%d");
        case 9: return "bg_firstpagepng";
        case 15: return "map_01_top_left";
        case 16: return "map_01_top_right";
        default: return {};
    }
}

std::string pictureOf(int type) {
    switch (type) {
        case 0: return levelPicture("ground_0%d.png");
        case 9: return "pic_ground_main.png";
        case 15: return levelPicture("map_0%d_top_left.png");
        case 16: return levelPicture("map_0%d_top_right.png");
        default: return {};
    }
}

void addBox(b2Body* body, float x0, float y0, float x1, float y1) {
    b2PolygonShape box;
    // SetAsBox takes half the width and height plus a centre, so corners 0 and 720 become a half
    // width of 360 around 360, before kPtm converts points to physics units.
    box.SetAsBox((x1 - x0) / 2 / kPtm, (y1 - y0) / 2 / kPtm, b2Vec2((x0 + x1) / 2 / kPtm, (y0 + y1) / 2 / kPtm), 0);
    b2FixtureDef fd;
    // Box2D copies the shape when the fixture is created, so a local one is enough.
    fd.shape = &box;
    fd.friction = 0.5f;
    body->CreateFixture(&fd);
}

// Container outlines used when the shape file does not provide them: the same 8-cube
// container, so the scene stays playable. Points relative to the body origin, which is the
// picture's bottom left. The inside is 486 points wide, not 480: Box2D keeps a skin of
// 0.32 points around every polygon, so eight 60-point cubes side by side take about 485
// points and would not fit into exactly 480 (the last cube of a row would rest on top).
bool addFallbackOutline(b2Body* body, int type) {
    switch (type) {
        case -1:
        case 0: addBox(body, -40, 0, 760, kFloorTop); return true;
        case 15: addBox(body, -41, 0, kInnerLeft - 4, 1100); return true;         // body at x = 1: wall to 117
        case 16: addBox(body, kInnerRight + 3 - 614, 0, 146, 1100); return true;  // body at x = w - 106: from 603
        case 9: addBox(body, 0, 0, 720, 60); return true;
        default: return false;
    }
}

}  // namespace

Ball::Ball(PieceHost* g, int t, const Vec2& b) : b2Sprite(g, t), birth(b) {}

Ball* Ball::create(PieceHost* game, int type, const Vec2& position, int colorIndex) {
    return createAutoreleased(new Ball(game, type, position), [type, colorIndex](Ball* ball) {
        return isStaticType(type) ? ball->initBottle() : ball->initBallWithType(type, colorIndex);
    });
}

bool Ball::initBottle() {
    if (!initSprite(this, pictureOf(type))) return false;
    b2World* world = game ? game->getWorld() : nullptr;
    if (!world) return false;
    b2BodyDef bd;
    bd.type = b2_staticBody;
    // Lets code that holds only the Box2D body find its way back to this object.
    bd.userData.pointer = reinterpret_cast<uintptr_t>(this);
    body = world->CreateBody(&bd);
    const std::string outline = outlineOf(type);
    bool added = false;
    // The anchor stays at the bottom left for the fallback boxes, whose coordinates are measured
    // from there; a cached outline brings its own.
    Vec2 anchor(0, 0);
    auto* cache = engine::PhysicsShapeCache::getInstance();
    added = cache->addFixturesToBody(body, outline);
    if (added) anchor = cache->anchorPointForShape(outline);
    if (!added) addFallbackOutline(body, type);
    setAnchorPoint(anchor);
    setSpritePosition(birth);
    return true;
}

bool Ball::initBallWithType(int t, int color) {
    if (!isPieceType(t)) return false;
    if (!initSprite(this, "transparent.png")) return false;
    // Gives the node a usable size when the picture has none, since the centred anchor depends on
    // it.
    if (getContentSize().width <= 0) setContentSize(engine::Size(60, 60));
    setAnchorPoint(Vec2(0.5f, 0.5f));
    type = t;
    colorIndex = color;
    b2World* world = game ? game->getWorld() : nullptr;
    if (!world) return false;

    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    const bool inPlay = save->isInPlay;
    cubeSize = inPlay ? kPlayCubeSize : kMenuCubeSize;

    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    bd.userData.pointer = reinterpret_cast<uintptr_t>(this);
    body = world->CreateBody(&bd);
    // One fixture per cube is remembered, so that removeCube can later destroy exactly that one.
    addCubeFixtures(body, type, cubeSize, pieceDensity(save->loadInt(SaveId::kPieceDensity)), fixtures);

    int coinProb = 0, coinMax = 0;
    if (inPlay) {
        const auto& levels = Singleton<ConfigHelper>::GetInstance()->levelTable;
        const int level = save->currentLevel;
        // Levels count from 1 and the table from 0. A level outside the table leaves both values
        // at 0, and the piece carries no coins.
        if (level >= 1 && level <= static_cast<int>(levels.size())) {
            coinProb = levels[level - 1].luckycoin_prob;
            coinMax = levels[level - 1].luckycoin_eachmax;
        }
    }
    for (int i = 0; i < 4; ++i) {
        bool coin = false;
        // Once the piece holds coinMax coins, no more random numbers are drawn for its remaining
        // cubes.
        if (inPlay && moneyCount < coinMax) {
            const int r = save->getRandom(1, 1000);
            // A probability of 5 becomes a threshold of 50 for the draw between 1 and 1000.
            if (r < coinProb * 10) {
                coin = true;
                ++moneyCount;
            }
        }
        coins[i] = coin;
        engine::Sprite* cube = makeSprite(cubeFrame(colorIndex, coin, !inPlay));
        float px, py;
        cubeSpriteOffset(type, i, cubeSize, &px, &py);
        cube->setPosition(px, py);
        cube->setTag(10 + i);
        addChild(cube);
        cubes[i] = cube;
    }
    setSpritePosition(birth);
    // While this is set, contacts can push the piece but not turn it.
    body->SetFixedRotation(true);
    return true;
}

std::string Ball::cubeFrame(int colorIndex, bool coin, bool menu) {
    // Indices outside 0 to 4 are clamped, so -1 uses picture 1 and 9 uses picture 5. A coin takes
    // precedence over the menu picture.
    const int n = (colorIndex < 0 ? 0 : colorIndex > 4 ? 4 : colorIndex) + 1;
    return engine::formatString(coin ? "cube_0%d_m.png" : menu ? "cube_0%d_mini.png" : "cube_0%d.png", n);
}

std::string Ball::previewFrame(int type) {
    // Type 3 gives tip_02.png; a type outside 1 to 7 falls back to tip_00.png, the picture of type
    // 1.
    return engine::formatString("tip_0%d.png", (type < 1 || type > 7) ? 0 : type - 1);
}

void Ball::hide() {
    if (!body) return;
    body->SetLinearVelocity(b2Vec2(0, 0));
    body->SetAngularVelocity(0);
    // Parks the body at the world origin, asleep, without changing the node's visibility.
    body->SetTransform(b2Vec2(0, 0), 0);
    body->SetAwake(false);
}

void Ball::reset() {
    if (body) {
        body->SetLinearVelocity(b2Vec2(0, 0));
        body->SetAngularVelocity(0);
        // Gravity does not move a sleeping body, so a piece put to sleep by hide has to be woken
        // here.
        body->SetAwake(true);
    }
    setSpritePosition(birth);
    setVisible(true);
}

float Ball::mag() const {
    if (!body) return 0.0f;
    const b2Vec2 v = body->GetLinearVelocity();
    // This is the squared speed, so a velocity of (3, 4) gives 25; thresholds must be squared too.
    return v.x * v.x + v.y * v.y;
}

bool Ball::isCubePresent(int i) const {
    // The sprite's visibility is the record of whether a cube exists, so hiding a cube sprite for
    // another reason would make it count as removed. The mask wraps the index into 0 to 3.
    const engine::Sprite* c = cubes[i & 3];
    return c && c->isVisible();
}

int Ball::presentCount() const {
    int n = 0;
    for (int i = 0; i < 4; ++i) n += isCubePresent(i);
    return n;
}

bool Ball::removeCube(int i) {
    i &= 3;
    if (!isCubePresent(i)) return false;
    // Box2D forbids destroying fixtures during a world step, so this must not run from a contact
    // callback. The pointer is cleared afterwards because the fixture is gone.
    if (fixtures[i] && body) body->DestroyFixture(fixtures[i]);
    fixtures[i] = nullptr;
    cubes[i]->setVisible(false);
    return true;
}

void Ball::setCoin(int i, bool coin) {
    i &= 3;
    coins[i] = coin;
    // A cube size below the play size identifies a menu piece.
    if (cubes[i]) setSpritePicture(cubes[i], cubeFrame(colorIndex, coin, cubeSize < kPlayCubeSize));
}

Vec2 Ball::cubeWorldPosition(int i) const {
    if (!body) return getPosition();
    float mx, my;
    // The position comes from the body's current transform, so it includes rotation and still
    // works for a cube that has been removed.
    fixtureCentre(type, i & 3, cubeSize, &mx, &my);
    const b2Vec2 p = body->GetWorldPoint(b2Vec2(mx, my));
    return Vec2(p.x * kPtm, p.y * kPtm);
}

void Ball::checkRemove() {
    if (!isPieceType(type)) return;
    for (int i = 0; i < 4; ++i)
        if (isCubePresent(i)) return;
    retain();  // keep this alive while it leaves the list and its parent
    if (game) game->erasePiece(this);
    if (body && game && game->getWorld()) game->getWorld()->DestroyBody(body);
    body = nullptr;
    // Destroying the body also frees its fixtures, so the remembered pointers must go with it.
    // Like removeCube, this has to happen outside a world step.
    fixtures = {};
    removeFromParentAndCleanup(true);
    // Balances the retain above but delays the release, so callers still on the stack can finish
    // using the object.
    autorelease();
}

void Ball::update(float) {
    if (!body || !isVisible()) return;
    const b2Vec2 p = body->GetPosition();
    setPosition(p.x * kPtm, p.y * kPtm);
    // Box2D angles are counter-clockwise radians and node rotation is clockwise degrees, so a
    // quarter turn of the body becomes -90.
    setRotation(-body->GetAngle() * 57.29578f);
}
