// Sprite helpers of the play scene: a picture is looked up in the sprite-frame cache first
// (the cube sheet and other sheets), then as a file. A missing picture gives an empty
// sprite of the right name instead of no node, so a scene with an incomplete asset tree
// still builds and plays (the log says what is missing).
#pragma once

#include <string>

#include "engine/nodes/Sprite.h"

namespace plonko {

// An autoreleased sprite showing `name`; never null.
engine::Sprite* makeSprite(const std::string& name);
// Initialises an already constructed sprite with `name`; false only when even an empty
// sprite cannot be initialised.
bool initSprite(engine::Sprite* sprite, const std::string& name);
// Changes the picture of a sprite (frame first, then file); unchanged when missing.
void setSpritePicture(engine::Sprite* sprite, const std::string& name);

}  // namespace plonko
