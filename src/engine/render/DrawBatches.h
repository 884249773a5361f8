// Turning a frame's command list into draw batches.
//
// A batch is what one GL draw call draws: quads from one texture. The planner keeps the
// picture the list describes and changes only the order of quads that cannot be told apart:
//
// - a quad joins the earliest batch of its texture that it overlaps none of the quads drawn
//   after (their world bounding boxes; touching edges do not overlap), so it is drawn
//   earlier only past quads it never covers;
// - a coloured quad joins any batch whose texture has a white texel (atlas pages do), drawn
//   from that texel; without one it goes to a batch of the device's white texture;
// - additive and normal quads share batches (the backend blends both in one mode);
// - stencil and scissor brackets are barriers: nothing moves across them.
//
// Both the GL backend and the tests use it, so the number of draw calls a test counts on a
// headless frame is the number the GL backend issues for the same list.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/render/Renderer.h"

namespace engine {

struct PlannedQuad {
    const RenderCommand* command = nullptr;
    V2F_C4B_T2F_Quad quad;  // the command's quad; UVs moved to the white texel for coloured quads
    bool additive = false;  // the command's blend adds onto the destination
};

struct BatchStep {
    enum class Kind { Draw, State };
    Kind kind = Kind::Draw;
    // Draw: quads [first, first + count) of BatchPlan::quads, all from `texture` (null: white).
    Texture2D* texture = nullptr;
    size_t first = 0, count = 0;
    // State: the stencil or scissor command, in its original place.
    const RenderCommand* command = nullptr;
};

struct BatchPlan {
    std::vector<PlannedQuad> quads;
    std::vector<BatchStep> steps;
    int drawSteps() const;
};

// How far back a quad may look for a batch of its texture (bounds the planner's work).
constexpr int kBatchLookBack = 24;

// True when a blend adds the source onto the destination (destination factor ONE).
bool isAdditiveBlend(const BlendFunc& blend);

void planBatches(const std::vector<RenderCommand>& commands, BatchPlan& plan);

}  // namespace engine
