/*
 * Moves a sprite and its body together, converting points to metres.
 */
#include "play/b2Sprite.h"

#include "play/PieceRules.h"

b2Sprite::b2Sprite(PieceHost* g, int t) : game(g), type(t) {}

void b2Sprite::setSpritePosition(const engine::Vec2& p) {
    setPosition(p);
    // The body keeps its angle.
    if (body) body->SetTransform(b2Vec2(p.x / plonko::kPtm, p.y / plonko::kPtm), body->GetAngle());
}
