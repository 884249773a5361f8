// The fingerprint of a game's state that a replay must reach: every body of the physics
// world (position, angle, linear and angular velocity, in the world's own order) and the
// game's counters (score, rows cleared, pieces dropped, lucky coins, combo), hashed bit for
// bit with 64-bit FNV-1a. Two runs agree on it only when they computed exactly the same
// numbers; a single rounding apart anywhere shows.
#pragma once

#include <cstdint>
#include <string>

class HelloWorld;

namespace plonko::replay {

uint64_t stateHash(HelloWorld* game);
std::string stateHashText(HelloWorld* game);  // 16 lower-case hex digits
std::string hashText(uint64_t h);

}  // namespace plonko::replay
