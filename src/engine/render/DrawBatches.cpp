#include "engine/render/DrawBatches.h"

#include <algorithm>

#include "engine/render/Texture2D.h"

namespace engine {

namespace {

struct Box {
    float x0, y0, x1, y1;
};

Box boxOf(const V2F_C4B_T2F_Quad& q) {
    const Vec2 p[4] = {q.bl.vertices, q.br.vertices, q.tl.vertices, q.tr.vertices};
    Box b{p[0].x, p[0].y, p[0].x, p[0].y};
    for (const Vec2& v : p) {
        b.x0 = std::min(b.x0, v.x);
        b.y0 = std::min(b.y0, v.y);
        b.x1 = std::max(b.x1, v.x);
        b.y1 = std::max(b.y1, v.y);
    }
    return b;
}

bool overlaps(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

struct OpenBatch {
    Texture2D* texture = nullptr;  // null: the device's white texture
    std::vector<PlannedQuad> quads;
    std::vector<Box> boxes;
    Box bounds{0, 0, 0, 0};
};

bool accepts(const OpenBatch& b, Texture2D* texture, bool coloured) {
    if (coloured) return b.texture == nullptr || b.texture->hasWhiteTexel();
    // A batch of coloured quads only can take on a texture that has a white texel.
    return b.texture == texture || (b.texture == nullptr && texture->hasWhiteTexel());
}

bool coversAny(const OpenBatch& b, const Box& box) {
    if (!overlaps(b.bounds, box)) return false;
    return std::any_of(b.boxes.begin(), b.boxes.end(), [&](const Box& o) { return overlaps(o, box); });
}

void whiteUVs(V2F_C4B_T2F_Quad& q, const Texture2D* texture) {
    Tex2F uv;
    if (texture && texture->hasWhiteTexel()) {
        Tex2UV w = texture->whiteTexelUV();
        uv = {w.u, w.v};
    } else {
        uv = {0.5f, 0.5f};
    }
    q.bl.texCoords = q.br.texCoords = q.tl.texCoords = q.tr.texCoords = uv;
}

}  // namespace

int BatchPlan::drawSteps() const {
    return static_cast<int>(
        std::count_if(steps.begin(), steps.end(), [](const BatchStep& s) { return s.kind == BatchStep::Kind::Draw; }));
}

bool isAdditiveBlend(const BlendFunc& blend) { return blend.dst == 1; }

void planBatches(const std::vector<RenderCommand>& commands, BatchPlan& plan) {
    plan.quads.clear();
    plan.steps.clear();
    std::vector<OpenBatch> open;

    auto close = [&]() {
        for (OpenBatch& b : open) {
            BatchStep s;
            s.kind = BatchStep::Kind::Draw;
            s.texture = b.texture;
            s.first = plan.quads.size();
            s.count = b.quads.size();
            plan.quads.insert(plan.quads.end(), b.quads.begin(), b.quads.end());
            plan.steps.push_back(s);
        }
        open.clear();
    };

    for (const RenderCommand& c : commands) {
        if (c.kind != RenderCommandKind::TexturedQuad && c.kind != RenderCommandKind::ColorQuad) {
            close();
            BatchStep s;
            s.kind = BatchStep::Kind::State;
            s.command = &c;
            plan.steps.push_back(s);
            continue;
        }
        // A textured quad without a texture draws from white, as a coloured one does.
        bool coloured = c.kind == RenderCommandKind::ColorQuad || c.texture == nullptr;
        Texture2D* texture = coloured ? nullptr : c.texture;
        PlannedQuad pq;
        pq.command = &c;
        pq.quad = c.quad;
        pq.additive = isAdditiveBlend(c.blend);
        Box box = boxOf(c.quad);

        // The earliest batch that can take it: every batch after that one must hold no quad
        // it overlaps. Joining early leaves later batches to the quads that must follow them
        // (a list of rows, each a card, an icon and a caption, then costs one batch per kind).
        OpenBatch* target = nullptr;
        int looked = 0;
        for (size_t i = open.size(); i-- > 0 && looked < kBatchLookBack; ++looked) {
            if (accepts(open[i], texture, coloured)) target = &open[i];
            if (coversAny(open[i], box)) break;  // drawn before it, this quad must stay after it
        }
        if (!target) {
            open.emplace_back();
            target = &open.back();
            target->texture = texture;
            target->bounds = box;
        } else if (!coloured && target->texture == nullptr) {
            target->texture = texture;
            for (PlannedQuad& q : target->quads) whiteUVs(q.quad, texture);
        }
        if (coloured) whiteUVs(pq.quad, target->texture);
        target->quads.push_back(pq);
        target->boxes.push_back(box);
        target->bounds = {std::min(target->bounds.x0, box.x0), std::min(target->bounds.y0, box.y0),
                          std::max(target->bounds.x1, box.x1), std::max(target->bounds.y1, box.y1)};
    }
    close();
}

}  // namespace engine
