/*
 * Feeds the bodies and then the counters into one running hash, so the order of the calls is part
 * of the result. Adding, dropping or reordering a value changes the hashes, and those stored
 * earlier no longer match.
 */
#include "replay/StateHash.h"

#include <box2d/box2d.h>

#include <cstdio>
#include <cstring>

#include "play/HelloWorld.h"

namespace plonko::replay {

namespace {

struct Fnv {
    uint64_t h = 1469598103934665603ULL;
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) {
            h ^= b[i];
            h *= 1099511628211ULL;
        }
    }
    // Hashes the bits, not the value: 0.0 and -0.0 compare equal yet hash differently.
    void f(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        bytes(&bits, sizeof bits);
    }
    void i(int64_t v) { bytes(&v, sizeof v); }
};

}  // namespace

uint64_t stateHash(HelloWorld* game) {
    Fnv fnv;
    // No game gives the bare starting value.
    if (!game) return fnv.h;
    if (b2World* world = game->getWorld()) {
        int64_t bodies = 0;
        for (b2Body* b = world->GetBodyList(); b; b = b->GetNext()) {
            const b2Vec2 p = b->GetPosition();
            const b2Vec2 v = b->GetLinearVelocity();
            fnv.f(p.x);
            fnv.f(p.y);
            fnv.f(b->GetAngle());
            fnv.f(v.x);
            fnv.f(v.y);
            fnv.f(b->GetAngularVelocity());
            ++bodies;
        }
        // An empty world still adds its zero count, so it feeds different bytes than a missing
        // world.
        fnv.i(bodies);
    }
    fnv.i(game->score.getInt());
    fnv.i(game->rowsCleared.getInt());
    fnv.i(game->piecesDropped.getInt());
    fnv.i(game->luckyCoins.getInt());
    fnv.i(game->combo.getInt());
    return fnv.h;
}

std::string hashText(uint64_t h) {
    // Sixteen digits and the terminator take 17 of the 20 bytes.
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

std::string stateHashText(HelloWorld* game) { return hashText(stateHash(game)); }

}  // namespace plonko::replay
