// Particle files, the bitmap font and the armatures.
#include "Data.h"

namespace assetgen {

bool writeParticles(const std::string&) { return true; }
bool writeBitmapFont(const std::string&) { return true; }
bool writeArmatures(const std::string&) { return true; }

}  // namespace assetgen
