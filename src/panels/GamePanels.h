// Hooks the in-game panels into the play scene: the results screen on game end, the pause
// panel, the shop, and (when the main menu is built in) the scene that "menu" leads to.
//
// Call once at start-up, before the first play scene is made (GameApplication's launch;
// tests call it in their fixture). Factories already set by someone else are kept.
#pragma once

namespace plonko {

void installGamePanels();

}  // namespace plonko
