// b2Sprite: an engine sprite bound to one Box2D body, and the piece host it belongs to.
//
// The body belongs to the host's world; the sprite never destroys it by itself (a piece
// destroys its body in checkRemove, the host's world destroys the rest at teardown).
#pragma once

#include <box2d/box2d.h>

#include "engine/nodes/Sprite.h"

class HelloWorld;

// What a piece needs from the scene it lives in: the play scene and the main-menu toy both
// derive from the engine's layer and from Box2D's contact listener and implement this.
class PieceHost : public b2ContactListener {
public:
    void BeginContact(b2Contact* contact) override = 0;
    void PreSolve(b2Contact*, const b2Manifold*) override {}
    void PostSolve(b2Contact*, const b2ContactImpulse*) override {}
    virtual b2World* getWorld() = 0;
    virtual void setWorld(b2World* world) = 0;
    // A piece whose cubes are all gone leaves the host's piece list here (before its body is
    // destroyed and its node removed). Hosts without a list keep the default.
    virtual void erasePiece(class Ball* ball) { (void)ball; }
};

class b2Sprite : public engine::Sprite {
public:
    b2Sprite(PieceHost* game, int type);

    virtual b2Body* getBody() const { return body; }
    virtual void setBody(b2Body* b) { body = b; }
    virtual PieceHost* getGame() const { return game; }
    virtual void setGame(PieceHost* g) { game = g; }
    virtual int getType() const { return type; }
    virtual void setType(int t) { type = t; }
    virtual void setSpritePosition(const engine::Vec2& p);

protected:
    b2Body* body = nullptr;
    PieceHost* game = nullptr;
    int type = 0;
};
