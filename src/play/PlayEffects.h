// The play scene's uses of the content nodes that are optional for the rules: labels,
// nine-slice guide line, progress timers, particles and the effect armature. Each helper
// returns a node that is safe to use when the picture, font or file is missing.
#pragma once

#include <string>

#include "engine/base/Color.h"
#include "engine/core/Node.h"

namespace plonko {

// A TrueType label; outline > 0 adds an outline of `outlineColour`.
engine::Node* makeLabel(const std::string& text, const std::string& font, float size, int outline = 0,
                        const engine::Color4B& outlineColour = engine::Color4B(0, 0, 0, 255));
void setLabelText(engine::Node* label, const std::string& text);
void setLabelColour(engine::Node* label, const engine::Color3B& colour);
std::string getLabelText(engine::Node* label);

// The vertical guide line ("pic_helpline.png", nine-slice), anchor (0.5, 0).
engine::Node* makeGuideLine();
void setGuideSize(engine::Node* line, float width, float height);

// A bar progress timer over `picture` filling bottom to top (midpoint (0, 1), rate (0, 1)).
engine::Node* makeBarTimer(const std::string& picture);
// Moves a progress timer to percent in `seconds`.
void progressTo(engine::Node* timer, float seconds, float percent);

// A one-shot particle system from a particle file that removes itself; null when missing.
engine::Node* makeParticle(const std::string& file);
// An "E_cube_effect" armature playing one movement; null when the armature is unknown.
engine::Node* makeCubeEffect(const std::string& movement);
// Registers an armature description (picture, frame list, description file).
void addArmatureFile(const std::string& picture, const std::string& plist, const std::string& json);

}  // namespace plonko
