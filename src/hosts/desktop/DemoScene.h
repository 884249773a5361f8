// The engine demo scene (`--scene demo`): sprites from a generated sprite sheet, an
// outlined TrueType label, a nine-slice panel, a bar progress timer and a clipping node.
// Everything it shows is drawn in memory, so it runs without the game's assets.
#pragma once

namespace engine {
class Scene;
}

namespace plonko {
engine::Scene* createDemoScene();
}
