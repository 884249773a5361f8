#include "replay/BuildId.h"

#include "replay/BuildCommit.h"  // generated at build time: PLONKO_BUILD_COMMIT

namespace plonko::replay {

std::string buildIdentity() { return std::string("plonko-423-") + PLONKO_BUILD_COMMIT; }

}  // namespace plonko::replay
