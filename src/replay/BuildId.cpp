#include "replay/BuildId.h"

#if __has_include("replay/BuildCommit.h")
#include "replay/BuildCommit.h"
#endif
#ifndef PLONKO_BUILD_COMMIT
#define PLONKO_BUILD_COMMIT "unknown"
#endif

namespace plonko::replay {

std::string buildIdentity() { return std::string("plonko-423-") + PLONKO_BUILD_COMMIT; }

}  // namespace plonko::replay
