// ClippingNode: draws its children only where its stencil node draws (or, inverted, only
// where it does not). The stencil is any node (a sprite, a coloured layer); with an alpha
// threshold below 1, stencil pixels whose alpha is at or below the threshold do not count,
// so a sprite's transparent parts cut no window.
//
// The stencil node is not a child: it is drawn (into the stencil only) in the clipping
// node's coordinate space, and it runs (actions, schedules) while the clipping node runs.
#pragma once

#include "engine/core/Node.h"

namespace engine {

class ClippingNode : public Node {
public:
    static ClippingNode* create();
    static ClippingNode* create(Node* stencil);

    void setStencil(Node* stencil);
    Node* getStencil() const { return _stencil; }
    void setInverted(bool inverted) { _inverted = inverted; }
    bool isInverted() const { return _inverted; }
    void setAlphaThreshold(float threshold) { _alphaThreshold = threshold; }
    float getAlphaThreshold() const { return _alphaThreshold; }

    void visit(Renderer* renderer, const AffineTransform& parentTransform, uint32_t parentFlags) override;
    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExitTransitionDidStart() override;
    void onExit() override;

protected:
    ClippingNode() = default;
    ~ClippingNode() override;

    Node* _stencil = nullptr;  // retained
    bool _inverted = false;
    float _alphaThreshold = 1.0f;
};

}  // namespace engine
