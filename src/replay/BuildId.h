// The identity of this build, as replays record it: the game's build number and the commit
// its sources were built from. Replays of another build still play, with a warning, since
// most commits do not touch play; the state check at the end tells whether this one did.
#pragma once

#include <string>

namespace plonko::replay {

std::string buildIdentity();

}  // namespace plonko::replay
