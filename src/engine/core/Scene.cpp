/*
 * Sets up a scene-tree root sized to the window, pivoting on its centre.
 */
#include "engine/core/Scene.h"

#include "engine/core/Director.h"

namespace engine {

Scene::Scene() {
    _ignoreAnchor = true;
    _anchorPoint = Vec2(0.5f, 0.5f);
}

Scene* Scene::create() { return createAutoreleased(new Scene()); }

bool Scene::init() {
    // Read once per init, so the Director needs its window size first.
    setContentSize(Director::getInstance()->getWinSize());
    return true;
}

}  // namespace engine
