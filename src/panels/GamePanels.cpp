/*
 * Fills the play scene's static factory slots with lambdas that build the panels. Each slot is
 * tested on its own, so replacing one factory still leaves the others to be filled here, and a
 * second call changes nothing.
 */
#include "panels/GamePanels.h"

#include "panels/EndLayer.h"
#include "panels/PauseLayer.h"
#include "panels/ShopLayer.h"
#include "play/HelloWorld.h"

#include "panels/MenuScene.h"

namespace plonko {

void installGamePanels() {
    if (!HelloWorld::endPanelFactory)
        HelloWorld::endPanelFactory = [](HelloWorld* game) -> engine::Node* { return EndLayer::create(game); };
    if (!HelloWorld::pausePanelFactory)
        HelloWorld::pausePanelFactory = [](HelloWorld* game) -> engine::Node* { return PauseLayer::create(game); };
    if (!HelloWorld::shopPanelFactory)
        HelloWorld::shopPanelFactory = [](HelloWorld*) -> engine::Node* { return ShopLayer::create(); };
    if (!HelloWorld::menuSceneFactory) HelloWorld::menuSceneFactory = [] { return MenuScene::createScene(); };
}

}  // namespace plonko
