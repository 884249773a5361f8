// Scene: the root of a node tree the Director runs. Its content size is the visible size
// and its anchor does not shift it (position = bottom-left corner).
#pragma once

#include "engine/core/Node.h"

namespace engine {

class Scene : public Node {
public:
    static Scene* create();
    bool init() override;

protected:
    Scene();
};

}  // namespace engine
