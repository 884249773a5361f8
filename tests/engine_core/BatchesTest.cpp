// The batch planner: how a frame's command list becomes draw calls, and that moving quads
// between batches never changes which of two overlapping quads is on top.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/render/DrawBatches.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"

using namespace engine;

namespace {

// Textures of the fixture: owned by the test, never drawn by a backend.
struct Textures {
    // The commands built from these hold plain pointers, so a test declares its Textures before
    // its lists and the textures outlive them.
    Texture2D* a = make("a", false);
    Texture2D* b = make("b", false);
    Texture2D* page = make("page", true);  // has a white texel, as atlas pages do
    ~Textures() {
        for (Texture2D* t : {a, b, page}) t->release();
    }
    static Texture2D* make(const char* name, bool white) {
        Texture2D* t = Texture2D::create(name, 64, 64);
        // Keeps the texture alive if the autorelease pool drains during a test; the destructor
        // above gives this reference back.
        t->retain();
        // The centre of this patch is (62, 62), the point whose coordinates a coloured quad is
        // later expected to carry.
        if (white) t->setWhiteRect(Rect(60, 60, 4, 4));
        return t;
    }
};

// A null texture makes a plain coloured quad. With the identity transform the given rectangle is
// also the world rectangle, so overlaps can be read straight from the numbers in a case.
RenderCommand quad(Texture2D* tex, float x, float y, float w = 10, float h = 10,
                   const BlendFunc& blend = BlendFunc::ALPHA_PREMULTIPLIED) {
    RenderCommand c;
    c.kind = tex ? RenderCommandKind::TexturedQuad : RenderCommandKind::ColorQuad;
    c.texture = tex;
    c.quad = Renderer::makeQuad(Rect(x, y, w, h), AffineTransform::IDENTITY, Color4B::WHITE);
    c.blend = blend;
    return c;
}

RenderCommand state(RenderCommandKind kind) {
    RenderCommand c;
    c.kind = kind;
    c.rect = Rect(0, 0, 100, 100);
    return c;
}

// The textures of the draw steps in order ("a", "b", "page", "white"), states as "|".
std::string shape(const BatchPlan& plan) {
    // Turns a plan into a string such as "a | b", so a failed case shows the draw order at a
    // glance. Steps that were merged appear once.
    std::string s;
    for (const BatchStep& st : plan.steps) {
        if (!s.empty()) s += " ";
        s += st.kind == BatchStep::Kind::State ? std::string("|") : st.texture ? st.texture->getName() : "white";
    }
    return s;
}

}  // namespace

TEST(DrawBatches, JoinsBatchesOnlyPastQuadsItDoesNotCover) {
    Textures t;
    struct Case {
        const char* what;
        // In drawing order: a later entry lies on top of an earlier one where they overlap.
        std::vector<RenderCommand> list;
        const char* expected;
    } cases[] = {
        {"side by side, alternating", {quad(t.a, 0, 0), quad(t.b, 20, 0), quad(t.a, 40, 0), quad(t.b, 60, 0)}, "a b"},
        {"stacked, alternating", {quad(t.a, 0, 0), quad(t.b, 5, 5), quad(t.a, 0, 0), quad(t.b, 5, 5)}, "a b a b"},
        {"touching edges do not overlap", {quad(t.a, 0, 0), quad(t.b, 10, 0), quad(t.a, 20, 0)}, "a b"},
        // The second a covers b (drawn between): it may not go back to the first a.
        {"blocked by a quad in between", {quad(t.a, 0, 0), quad(t.b, 50, 0), quad(t.a, 55, 0)}, "a b a"},
        {"coloured quad joins a page", {quad(t.page, 0, 0), quad(nullptr, 0, 0, 50, 50), quad(t.page, 5, 5)}, "page"},
        {"coloured quad cannot join a plain texture",
         {quad(t.a, 0, 0), quad(nullptr, 0, 0, 50, 50), quad(t.a, 5, 5)},
         "a white a"},
        {"a page takes over a batch of coloured quads", {quad(nullptr, 0, 0, 50, 50), quad(t.page, 5, 5)}, "page"},
        {"additive and normal share a batch",
         {quad(t.a, 0, 0), quad(t.a, 0, 0, 10, 10, BlendFunc::ADDITIVE), quad(t.a, 0, 0)},
         "a"},
        {"scissor brackets are barriers",
         {quad(t.a, 0, 0), state(RenderCommandKind::ScissorPush), quad(t.a, 20, 0),
          state(RenderCommandKind::ScissorPop), quad(t.a, 40, 0)},
         "a | a | a"},
        {"stencil brackets are barriers",
         {quad(t.a, 0, 0), state(RenderCommandKind::StencilBegin), quad(t.b, 0, 0),
          state(RenderCommandKind::StencilMaskDone), quad(t.a, 50, 50), state(RenderCommandKind::StencilEnd)},
         "a | b | a |"},
    };
    for (const Case& c : cases) {
        BatchPlan plan;
        planBatches(c.list, plan);
        EXPECT_EQ(shape(plan), c.expected) << c.what;
        // Merging may reorder quads but must not lose or repeat them, so the plan holds as many as
        // the list. State commands become steps and are not counted as quads.
        EXPECT_EQ(plan.quads.size(),
                  static_cast<size_t>(std::count_if(c.list.begin(), c.list.end(),
                                                    [](auto& r) {
                                                        return r.kind == RenderCommandKind::TexturedQuad ||
                                                               r.kind == RenderCommandKind::ColorQuad;
                                                    })))
            << c.what;
    }
}

TEST(DrawBatches, ColouredQuadsOnAPageDrawFromItsWhiteTexelAndAdditiveIsKept) {
    Textures t;
    // The plan refers to commands by address, so the list must outlive it and must not grow after
    // planning.
    std::vector<RenderCommand> list = {quad(nullptr, 0, 0, 720, 1280), quad(t.page, 100, 100),
                                       quad(t.page, 300, 300, 10, 10, BlendFunc::ADDITIVE)};
    BatchPlan plan;
    planBatches(list, plan);
    // The coloured quad comes first and has no texture; the page quad that follows brings a white
    // texel, so the two can share one draw. The checks below index into the plan, hence the
    // ASSERT.
    ASSERT_EQ(plan.drawSteps(), 1);
    const PlannedQuad& dim = plan.quads[0];
    EXPECT_EQ(dim.command, &list[0]);
    for (const Tex2F& uv :
         {dim.quad.bl.texCoords, dim.quad.br.texCoords, dim.quad.tl.texCoords, dim.quad.tr.texCoords}) {
        // The white patch runs from 60 to 64 in a texture 64 wide, so its middle is 62/64. With
        // the four corners on that one point, the quad samples plain white across its area.
        EXPECT_FLOAT_EQ(uv.u, 62.f / 64.f);
        EXPECT_FLOAT_EQ(uv.v, 62.f / 64.f);
    }
    // Additive blending is recorded per quad, which lets both blend modes stay in one step.
    EXPECT_FALSE(plan.quads[1].additive);
    EXPECT_TRUE(plan.quads[2].additive);
}

TEST(DrawBatches, OverlappingQuadsKeepTheirOrderInAnyList) {
    Textures t;
    Texture2D* textures[] = {t.a, t.b, t.page, nullptr};
    // The fixed seed lets a failing round repeat on the next run of the same build.
    std::mt19937 rng(19);
    for (int round = 0; round < 20; ++round) {
        std::vector<RenderCommand> list;
        std::uniform_real_distribution<float> pos(0, 700), size(5, 200);
        for (int i = 0; i < 150; ++i) {
            // About one time in forty an empty scissor bracket goes in, a barrier that quads may
            // not be moved across.
            if (rng() % 40 == 0) {
                list.push_back(state(RenderCommandKind::ScissorPush));
                list.push_back(state(RenderCommandKind::ScissorPop));
            }
            // Index 3 is the null texture, so about a quarter of the quads are plain coloured
            // ones.
            list.push_back(quad(textures[rng() % 4], pos(rng), pos(rng), size(rng), size(rng)));
        }
        BatchPlan plan;
        planBatches(list, plan);
        std::map<const RenderCommand*, size_t> at;  // where each command is drawn
        for (size_t i = 0; i < plan.quads.size(); ++i) at[plan.quads[i].command] = i;
        // The map has one entry per distinct command, so a lost quad makes it smaller than the
        // number of quads in the list.
        ASSERT_EQ(at.size(), list.size() - static_cast<size_t>(std::count_if(list.begin(), list.end(), [](auto& c) {
                                 return c.kind == RenderCommandKind::ScissorPush ||
                                        c.kind == RenderCommandKind::ScissorPop;
                             })));
        for (size_t i = 0; i < list.size(); ++i) {
            // Skips the state commands, which have no place in the map. Without this check, at[]
            // below would insert them at position 0 and compare a made-up order.
            if (!at.count(&list[i])) continue;
            for (size_t j = i + 1; j < list.size(); ++j) {
                if (!at.count(&list[j])) continue;
                // Since i comes before j in the list, i must be drawn first wherever the two
                // overlap. A swapped pair is acceptable if they lie apart.
                if (list[i].worldRect().intersectsRect(list[j].worldRect()) && at[&list[i]] > at[&list[j]]) {
                    Rect a = list[i].worldRect(), b = list[j].worldRect();
                    // Touching edges count as apart for the planner.
                    bool apart = a.getMaxX() <= b.getMinX() || b.getMaxX() <= a.getMinX() ||
                                 a.getMaxY() <= b.getMinY() || b.getMaxY() <= a.getMinY();
                    EXPECT_TRUE(apart) << "round " << round << ": command " << j << " moved under " << i;
                }
            }
        }
        // A step's quads all come from its texture (coloured ones from anything with white).
        for (const BatchStep& s : plan.steps) {
            if (s.kind != BatchStep::Kind::Draw) continue;
            // A draw step covers the run of plan.quads from first up to, but not including, first
            // + count. State steps are skipped because they draw nothing.
            for (size_t i = s.first; i < s.first + s.count; ++i) {
                const RenderCommand* c = plan.quads[i].command;
                if (c->texture)
                    EXPECT_EQ(c->texture, s.texture);
                else
                    EXPECT_TRUE(s.texture == nullptr || s.texture->hasWhiteTexel());
            }
        }
    }
}
