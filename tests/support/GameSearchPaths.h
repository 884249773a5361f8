// The asset folders the game looks in, for tests and benchmarks that build scenes on a host
// without launching the application. The list is the application's own, plus the assets root
// ("") for the files the tests name by their path under it. Header only: the benchmarks use it
// without the test support library (which brings GoogleTest and SDL along).
#pragma once

#include <string>
#include <vector>

#include "engine/platform/FileUtils.h"

namespace testsupport {

inline const std::vector<std::string>& gameSearchPaths() {
    static const std::vector<std::string> paths = {"fonts", "particles", "audios",     "src",
                                                   "game",  "level",     "animations", ""};
    return paths;
}

inline void useGameSearchPaths() { engine::FileUtils::getInstance()->setSearchPaths(gameSearchPaths()); }

}  // namespace testsupport
