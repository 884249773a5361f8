#include "engine/base/Assert.h"

#include <cstdlib>

#include "engine/base/Log.h"

namespace engine {

void assertFailed(const char* file, int line, const char* condition, const char* message) {
    // The process is about to end: the reason must reach stderr even from a silenced test.
    setLogEnabled(true);
    log("%s:%d: assertion failed: %s (%s)", file, line, condition, message ? message : "");
    std::abort();
}

}  // namespace engine
