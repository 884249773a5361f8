// What of a screen still speaks Chinese in an English run: labels with Chinese characters,
// and pictures drawn from the Chinese file although an English one exists (a picture with a
// text, see config/Language.h). Player data (nicknames) may be in any script: pass those
// texts as `allowed`.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace engine {
class Node;
}

namespace testsupport {

struct EnglishScreen {
    int labels = 0;                    // visible labels with a text
    std::vector<std::string> chinese;  // "Label \"...\"" and "Sprite name (path)" faults
};

// Walks the visible tree under root; call it with the game in English.
EnglishScreen englishScreen(const engine::Node* root, const std::set<std::string>& allowed = {});

}  // namespace testsupport
