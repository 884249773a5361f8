/*
 * Limits what a subtree draws to the area its stencil node covers, or to everything outside it
 * when inverted. The stencil is retained but is not a child, so enter, exit and transition calls
 * are passed on to it by hand. visit() draws the stencil first, then the children, then pops the
 * mask.
 */
#include "engine/nodes/ClippingNode.h"

#include "engine/render/Renderer.h"

namespace engine {

ClippingNode* ClippingNode::create() { return create(nullptr); }

ClippingNode* ClippingNode::create(Node* stencil) {
    ClippingNode* c = createAutoreleased(new ClippingNode());
    if (c) c->setStencil(stencil);
    return c;
}

ClippingNode::~ClippingNode() {
    if (_stencil && _stencil->isRunning()) _stencil->onExit();
    safeRelease(_stencil);
}

void ClippingNode::setStencil(Node* stencil) {
    if (stencil == _stencil) return;
    if (_stencil && _stencil->isRunning()) _stencil->onExit();
    // Retaining before releasing keeps the new node alive if the old stencil held its last
    // reference.
    safeRetain(stencil);
    safeRelease(_stencil);
    _stencil = stencil;
    if (_stencil && isRunning()) _stencil->onEnter();
}

void ClippingNode::onEnter() {
    Node::onEnter();
    if (_stencil && !_stencil->isRunning()) _stencil->onEnter();
}

void ClippingNode::onEnterTransitionDidFinish() {
    Node::onEnterTransitionDidFinish();
    if (_stencil) _stencil->onEnterTransitionDidFinish();
}

void ClippingNode::onExitTransitionDidStart() {
    if (_stencil) _stencil->onExitTransitionDidStart();
    Node::onExitTransitionDidStart();
}

void ClippingNode::onExit() {
    if (_stencil && _stencil->isRunning()) _stencil->onExit();
    Node::onExit();
}

void ClippingNode::visit(Renderer* renderer, const AffineTransform& parentTransform, uint32_t parentFlags) {
    if (!_visible) return;
    if (!_stencil || !_stencil->isVisible()) {
        // No mask: an inverted clip hides nothing, a normal one shows nothing.
        if (_inverted) Node::visit(renderer, parentTransform, parentFlags);
        return;
    }
    // The stencil is visited directly, so it needs this node's own transform included; Node::visit
    // below is handed the parent's.
    AffineTransform world = getNodeToParentTransform().concat(parentTransform);
    renderer->pushStencil(_inverted, _alphaThreshold);
    _stencil->visit(renderer, world, parentFlags);
    renderer->stencilMaskDone();
    Node::visit(renderer, parentTransform, parentFlags);
    renderer->popStencil();
}

}  // namespace engine
