/*
 * Implements the scene graph: a tree of retained children with transforms, inherited colour and
 * opacity, ordering, life cycle and drawing. Adding a child to a running node enters it at once;
 * removing it runs the exit callbacks before it is detached. Actions, timers and event listeners
 * live in managers reached through the Director, keyed by node, and are paused or resumed as the
 * node exits or enters. Walks that call into children go over a retained snapshot, because
 * callbacks may change the tree. Sorting is put off until the order is needed.
 */
#include "engine/core/Node.h"

#include <algorithm>
#include <cmath>

#include "engine/actions/Action.h"
#include "engine/base/Assert.h"
#include "engine/core/ActionManager.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Scene.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Touch.h"
#include "engine/render/Renderer.h"

namespace engine {

namespace {
// Shared by all nodes and only ever increased. It settles the order of siblings with equal z: the
// one added or reordered last comes last.
unsigned long long g_arrival = 0;
unsigned int g_visitCounter = 0;

// A retained copy of a child list, so the list may change while we walk the copy.
struct ChildSnapshot {
    std::vector<Node*> nodes;
    explicit ChildSnapshot(const std::vector<Node*>& src) : nodes(src) {
        // Without this reference, a child removed by a callback during the walk could be destroyed
        // while its pointer is still in the copy. Most walkers also check _parent, so that such a
        // child is skipped.
        for (Node* n : nodes) n->retain();
    }
    ~ChildSnapshot() {
        for (Node* n : nodes) n->release();
    }
};
}  // namespace

// Called by the Director at the start of each visit.
void resetNodeVisitOrder() { g_visitCounter = 0; }

Node* Node::create() { return createAutoreleased(new Node()); }

Node::Node() { _orderOfArrival = ++g_arrival; }

Node::~Node() {
    Director* d = Director::getInstance();
    d->getScheduler()->unscheduleAllForTarget(this);
    d->getActionManager()->removeAllActionsFromTarget(this);
    d->getActionManager()->resumeTarget(this);
    d->getEventDispatcher()->removeEventListenersForTarget(this);
    for (Node* c : _children) {
        // A child may outlive this node if someone else retains it, so its parent pointer must not
        // be left dangling. No exit or cleanup callbacks are sent from here.
        c->_parent = nullptr;
        c->release();
    }
    _children.clear();
    safeRelease(_userObject);
}

bool Node::init() { return true; }

// ----- transform -----

void Node::setPosition(const Vec2& p) {
    _position = p;
    // Otherwise getNodeToParentTransform() would go on using the normalized position and ignore
    // the one just set.
    _usingNormalizedPosition = false;
}

void Node::getPosition(float* x, float* y) const {
    if (x) *x = _position.x;
    if (y) *y = _position.y;
}

void Node::setNormalizedPosition(const Vec2& p) {
    _normalizedPosition = p;
    _usingNormalizedPosition = true;
    // Without a parent only the fraction is stored; insertChild() calls this again once there is
    // one. For example, (0.5, 0.25) in a 720 x 1280 parent gives (360, 320).
    if (_parent) {
        const Size& s = _parent->getContentSize();
        _position = Vec2(p.x * s.width, p.y * s.height);
    }
}

void Node::setAnchorPoint(const Vec2& a) { _anchorPoint = a; }
Vec2 Node::getAnchorPointInPoints() const {
    return Vec2(_anchorPoint.x * _contentSize.width, _anchorPoint.y * _contentSize.height);
}
void Node::setIgnoreAnchorPointForPosition(bool ignore) { _ignoreAnchor = ignore; }
void Node::setContentSize(const Size& s) { _contentSize = s; }

void Node::setScale(float s) { _scaleX = _scaleY = s; }
void Node::setScale(float sx, float sy) {
    setScaleX(sx);
    setScaleY(sy);
}
void Node::setScaleX(float sx) { _scaleX = sx; }
void Node::setScaleY(float sy) { _scaleY = sy; }
float Node::getScale() const { return _scaleX; }
void Node::setRotation(float deg) { _rotation = deg; }
void Node::setSkewX(float deg) { _skewX = deg; }
void Node::setSkewY(float deg) { _skewY = deg; }
void Node::setFlipScaleX(float f) { _flipScaleX = f; }

AffineTransform Node::getNodeToParentTransform() const {
    Vec2 pos = _position;
    // Worked out again from the parent's present size, since a resized parent does not tell its
    // children. The stored _position is not updated here.
    if (_usingNormalizedPosition && _parent) {
        const Size& s = _parent->getContentSize();
        pos = Vec2(_normalizedPosition.x * s.width, _normalizedPosition.y * s.height);
    }
    Vec2 a = getAnchorPointInPoints();
    // Cancels the anchor offset taken off below, so with no scale or rotation the bottom left
    // corner sits at the position.
    if (_ignoreAnchor) pos += a;
    float sx = _scaleX * _flipScaleX, sy = _scaleY;
    // Clockwise rotation in a y-up space.
    float r = degreesToRadians(_rotation);
    // At 90 degrees cs = 0 and sn = 1, so the point (1, 0) maps to (0, -1): the x axis turns to
    // point down, which is clockwise.
    float cs = std::cos(r), sn = std::sin(r);
    float tkx = std::tan(degreesToRadians(_skewX));
    float tky = std::tan(degreesToRadians(_skewY));
    // M = T(pos) * R * K * S * T(-a), with
    //   R = [cs sn; -sn cs], K = [1 tkx; tky 1] (columns: x' = x + tkx*y, y' = tky*x + y), S = diag(sx, sy).
    // R*K:
    float rk00 = cs + sn * tky, rk01 = cs * tkx + sn;
    float rk10 = -sn + cs * tky, rk11 = -sn * tkx + cs;
    // (R*K)*S:
    float m00 = rk00 * sx, m01 = rk01 * sy, m10 = rk10 * sx, m11 = rk11 * sy;
    AffineTransform t;
    t.a = m00;
    t.c = m01;
    t.b = m10;
    t.d = m11;
    // Picks the translation that puts the anchor point exactly at pos. A 100 x 50 node with anchor
    // (0.5, 0.5), scale 2 and position (200, 100) has a = (50, 25), so the translation is (100,
    // 50) and the box spans 100 to 300 by 50 to 150.
    t.tx = pos.x - (m00 * a.x + m01 * a.y);
    t.ty = pos.y - (m10 * a.x + m11 * a.y);
    return t;
}

AffineTransform Node::getParentToNodeTransform() const { return getNodeToParentTransform().invert(); }

AffineTransform Node::getNodeToWorldTransform() const {
    AffineTransform t = getNodeToParentTransform();
    // The node's own transform applies first, then each ancestor's from the nearest up to the
    // root. The result is computed on every call, not cached.
    for (Node* p = _parent; p; p = p->_parent) t = t.concat(p->getNodeToParentTransform());
    return t;
}

AffineTransform Node::getWorldToNodeTransform() const { return getNodeToWorldTransform().invert(); }

Vec2 Node::convertToNodeSpace(const Vec2& w) const { return getWorldToNodeTransform().apply(w); }
Vec2 Node::convertToWorldSpace(const Vec2& n) const { return getNodeToWorldTransform().apply(n); }
// The AR variants measure from the anchor point instead of the bottom left corner of the content
// box.
Vec2 Node::convertToNodeSpaceAR(const Vec2& w) const { return convertToNodeSpace(w) - getAnchorPointInPoints(); }
Vec2 Node::convertToWorldSpaceAR(const Vec2& n) const { return convertToWorldSpace(n + getAnchorPointInPoints()); }
Vec2 Node::convertTouchToNodeSpace(const Touch* t) const { return t ? convertToNodeSpace(t->getLocation()) : Vec2(); }
Vec2 Node::convertTouchToNodeSpaceAR(const Touch* t) const {
    return t ? convertToNodeSpaceAR(t->getLocation()) : Vec2();
}
Vec2 Node::convertViewToNodeSpace(const Vec2& v) const {
    return convertToNodeSpace(Director::getInstance()->convertToGL(v));
}
Vec2 Node::convertNodeToViewSpace(const Vec2& n) const {
    return Director::getInstance()->convertToUI(convertToWorldSpace(n));
}

Rect Node::getBoundingBox() const {
    // Covers this node's own content box in its parent's space; children that reach beyond it are
    // not counted.
    return getNodeToParentTransform().applyToRect(Rect(0, 0, _contentSize.width, _contentSize.height));
}

bool Node::isVisibleInHierarchy() const {
    for (const Node* n = this; n; n = n->_parent)
        if (!n->_visible) return false;
    return true;
}

// ----- appearance -----

void Node::setVisible(bool v) { _visible = v; }

void Node::setOpacity(uint8_t o) {
    _realOpacity = o;
    // A parent that does not cascade counts as fully opaque, which leaves the node's own value
    // unchanged.
    uint8_t parentOpacity = (_parent && _parent->_cascadeOpacity) ? _parent->_displayedOpacity : 255;
    updateDisplayedOpacity(parentOpacity);
}

void Node::updateDisplayedOpacity(uint8_t parentOpacity) {
    // Integer division rounds down: 128 under a parent at 128 gives 16384 / 255 = 64. The real
    // value is kept apart, so nothing is lost when the parent returns to 255.
    _displayedOpacity = static_cast<uint8_t>(_realOpacity * parentOpacity / 255);
    if (_cascadeOpacity)
        for (Node* c : _children) c->updateDisplayedOpacity(_displayedOpacity);
}

void Node::setCascadeOpacityEnabled(bool e) {
    _cascadeOpacity = e;
    // Turning it off passes 255 down, so that the children go back to their own opacity instead of
    // keeping the last inherited value.
    for (Node* c : _children) c->updateDisplayedOpacity(e ? _displayedOpacity : 255);
}

void Node::setColor(const Color3B& c) {
    _realColor = c;
    // White is the neutral factor here, as 255 is for opacity.
    Color3B parent = (_parent && _parent->_cascadeColor) ? _parent->_displayedColor : Color3B::WHITE;
    updateDisplayedColor(parent);
}

void Node::updateDisplayedColor(const Color3B& p) {
    _displayedColor =
        Color3B(static_cast<uint8_t>(_realColor.r * p.r / 255), static_cast<uint8_t>(_realColor.g * p.g / 255),
                static_cast<uint8_t>(_realColor.b * p.b / 255));
    if (_cascadeColor)
        for (Node* c : _children) c->updateDisplayedColor(_displayedColor);
}

void Node::setCascadeColorEnabled(bool e) {
    _cascadeColor = e;
    for (Node* c : _children) c->updateDisplayedColor(e ? _displayedColor : Color3B::WHITE);
}

void Node::setLocalZOrder(int z) {
    if (_parent) {
        // Goes through the parent so that its list is marked for sorting; setting the field alone
        // would leave the old draw order in place.
        _parent->reorderChild(this, z);
    } else {
        _localZOrder = z;
    }
}

void Node::setUserObject(Ref* o) {
    if (o == _userObject) return;
    // Retain comes before release, since the old object may hold the last reference to the new
    // one.
    safeRetain(o);
    safeRelease(_userObject);
    _userObject = o;
}

// ----- children -----

void Node::addChild(Node* child) { addChild(child, child ? child->_localZOrder : 0); }
void Node::addChild(Node* child, int z) { addChild(child, z, child ? child->_tag : INVALID_TAG); }

void Node::addChild(Node* child, int z, int tag) {
    if (!child) return;
    // A node has one parent: adding it to a second would leave it in two child lists.
    ENGINE_ASSERT(!child->_parent, "child already has a parent");
    // Still refuses the child if execution carries on past the assertion, and also keeps a node
    // from becoming its own child.
    if (child->_parent || child == this) return;
    child->_tag = tag;
    insertChild(child, z);
}

void Node::addChild(Node* child, int z, const std::string& name) {
    if (!child) return;
    // As above: one parent per node.
    ENGINE_ASSERT(!child->_parent, "child already has a parent");
    if (child->_parent || child == this) return;
    child->_name = name;
    insertChild(child, z);
}

// Both tag and name forms of addChild() end here after their checks. Parent, order, position and
// inherited colour are all in place before the enter callbacks run, so those callbacks see a
// finished node.
void Node::insertChild(Node* child, int z) {
    child->retain();
    child->_parent = this;
    child->_localZOrder = z;
    child->_orderOfArrival = ++g_arrival;
    _children.push_back(child);
    _reorderDirty = true;
    if (child->_usingNormalizedPosition) child->setNormalizedPosition(child->_normalizedPosition);
    child->updateDisplayedOpacity(_cascadeOpacity ? _displayedOpacity : 255);
    child->updateDisplayedColor(_cascadeColor ? _displayedColor : Color3B::WHITE);
    // The parent's own enter walk has passed or will not include this child, so both callbacks are
    // sent here. If the parent is not running, they come later with its own.
    if (_running) {
        child->onEnter();
        child->onEnterTransitionDidFinish();
    }
}

const std::vector<Node*>& Node::getChildren() const {
    // Changes only the order, not the contents. The returned reference is the live list, so a
    // caller that adds or removes children while looping needs its own copy.
    const_cast<Node*>(this)->sortAllChildren();
    return _children;
}

Node* Node::getChildByTag(int tag) const {
    // If several children share the tag, the first in draw order wins.
    for (Node* c : getChildren())
        if (c->_tag == tag) return c;
    return nullptr;
}

Node* Node::getChildByName(const std::string& name) const {
    if (name.empty()) return nullptr;
    for (Node* c : getChildren())
        if (c->_name == name) return c;
    return nullptr;
}

void Node::removeChild(Node* child, bool cleanup) {
    if (!child || child->_parent != this) return;
    auto it = std::find(_children.begin(), _children.end(), child);
    if (it == _children.end()) return;
    // Exit callbacks run while the child is still attached, so they can reach the parent and the
    // scene.
    if (_running) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    // Without cleanup the child keeps its actions, timers and listeners. They were paused by
    // onExit() if it was running, and resume when it enters again.
    if (cleanup) child->cleanup();
    // The child may have been removed by its own onExit; look again.
    it = std::find(_children.begin(), _children.end(), child);
    if (it == _children.end()) return;
    child->_parent = nullptr;
    _children.erase(it);
    // Gives up the reference taken in insertChild(). It comes last because it may destroy the
    // child.
    child->release();
}

void Node::removeChildByTag(int tag, bool cleanup) {
    if (Node* c = getChildByTag(tag)) removeChild(c, cleanup);
}

void Node::removeChildByName(const std::string& name, bool cleanup) {
    if (Node* c = getChildByName(name)) removeChild(c, cleanup);
}

void Node::removeAllChildrenWithCleanup(bool cleanup) {
    // removeChild() erases from _children, which would upset a loop over the list itself.
    ChildSnapshot snap(_children);
    for (Node* c : snap.nodes) removeChild(c, cleanup);
}

void Node::removeFromParentAndCleanup(bool cleanup) {
    if (_parent) _parent->removeChild(this, cleanup);
}

void Node::reorderChild(Node* child, int z) {
    if (!child || child->_parent != this) return;
    child->_localZOrder = z;
    // A fresh number moves the child behind its siblings of equal z, even if z itself has not
    // changed.
    child->_orderOfArrival = ++g_arrival;
    _reorderDirty = true;
}

void Node::sortAllChildren() {
    if (!_reorderDirty) return;
    // Lowest z first, then earliest arrival. visit() relies on this order to find where the
    // negative ones stop.
    std::stable_sort(_children.begin(), _children.end(), [](const Node* a, const Node* b) {
        if (a->_localZOrder != b->_localZOrder) return a->_localZOrder < b->_localZOrder;
        return a->_orderOfArrival < b->_orderOfArrival;
    });
    _reorderDirty = false;
}

Scene* Node::getScene() const {
    const Node* n = this;
    while (n->_parent) n = n->_parent;
    // Gives null when the topmost ancestor is not a Scene, as in a tree that has not been attached
    // to one.
    return dynamic_cast<Scene*>(const_cast<Node*>(n));
}

// ----- actions -----

Action* Node::runAction(Action* action) {
    if (!action) return nullptr;
    // An action started before the node enters is added paused, and resume() in onEnter() sets it
    // going. The schedule calls below pass !_running for the same reason.
    getActionManager()->addAction(action, this, !_running);
    return action;
}
void Node::stopAction(Action* action) { getActionManager()->removeAction(action); }
void Node::stopActionByTag(int tag) { getActionManager()->removeActionByTag(tag, this); }
void Node::stopAllActionsByTag(int tag) { getActionManager()->removeAllActionsByTag(tag, this); }
void Node::stopAllActions() { getActionManager()->removeAllActionsFromTarget(this); }
Action* Node::getActionByTag(int tag) const { return getActionManager()->getActionByTag(tag, this); }
size_t Node::getNumberOfRunningActions() const { return getActionManager()->getNumberOfRunningActionsInTarget(this); }

// ----- scheduling -----

void Node::scheduleUpdateWithPriority(int priority) {
    getScheduler()->scheduleUpdate(this, priority, !_running, [this](float dt) { update(dt); });
}
void Node::unscheduleUpdate() { getScheduler()->unscheduleUpdate(this); }
void Node::update(float) {}

void Node::schedule(SEL_SCHEDULE s) { schedule(s, 0.0f, REPEAT_FOREVER, 0.0f); }
void Node::schedule(SEL_SCHEDULE s, float interval) { schedule(s, interval, REPEAT_FOREVER, 0.0f); }
void Node::schedule(SEL_SCHEDULE s, float interval, unsigned int repeat, float delay) {
    getScheduler()->schedule(s, this, interval, repeat, delay, !_running);
}
// A repeat count of 0 means a single call once the delay has passed.
void Node::scheduleOnce(SEL_SCHEDULE s, float delay) { schedule(s, 0.0f, 0, delay); }
void Node::unschedule(SEL_SCHEDULE s) { getScheduler()->unschedule(s, this); }
bool Node::isScheduled(SEL_SCHEDULE s) const { return getScheduler()->isScheduled(s, this); }

void Node::schedule(const std::function<void(float)>& cb, const std::string& key) {
    schedule(cb, 0.0f, REPEAT_FOREVER, 0.0f, key);
}
void Node::schedule(const std::function<void(float)>& cb, float interval, const std::string& key) {
    schedule(cb, interval, REPEAT_FOREVER, 0.0f, key);
}
void Node::schedule(const std::function<void(float)>& cb, float interval, unsigned int repeat, float delay,
                    const std::string& key) {
    getScheduler()->schedule(cb, this, interval, repeat, delay, !_running, key);
}
void Node::scheduleOnce(const std::function<void(float)>& cb, float delay, const std::string& key) {
    schedule(cb, 0.0f, 0, delay, key);
}
void Node::unschedule(const std::string& key) { getScheduler()->unschedule(key, this); }
bool Node::isScheduled(const std::string& key) const { return getScheduler()->isScheduled(key, this); }
void Node::unscheduleAllCallbacks() { getScheduler()->unscheduleAllForTarget(this); }

// Affects this node alone; children keep running unless they are paused themselves.
void Node::pause() {
    _paused = true;
    getScheduler()->pauseTarget(this);
    getActionManager()->pauseTarget(this);
    getEventDispatcher()->pauseEventListenersForTarget(this);
}

void Node::resume() {
    _paused = false;
    getScheduler()->resumeTarget(this);
    getActionManager()->resumeTarget(this);
    getEventDispatcher()->resumeEventListenersForTarget(this);
}

// ----- life cycle -----

void Node::onEnter() {
    // Set before the snapshot: a child added by a callback during the walk is entered by
    // insertChild(), and as it is not in the copy it is not entered twice.
    _running = true;
    ChildSnapshot snap(_children);
    for (Node* c : snap.nodes)
        if (c->_parent == this) c->onEnter();
    // Resumes this node's timers, actions and listeners only after the children have entered. An
    // override that does not call the base version leaves them paused.
    resume();
}

void Node::onEnterTransitionDidFinish() {
    ChildSnapshot snap(_children);
    for (Node* c : snap.nodes)
        if (c->_parent == this) c->onEnterTransitionDidFinish();
}

void Node::onExitTransitionDidStart() {
    ChildSnapshot snap(_children);
    for (Node* c : snap.nodes)
        if (c->_parent == this) c->onExitTransitionDidStart();
}

void Node::onExit() {
    pause();
    // Cleared before the children are told, so a child added from one of their callbacks is not
    // entered into a node that is leaving.
    _running = false;
    ChildSnapshot snap(_children);
    for (Node* c : snap.nodes)
        if (c->_parent == this) c->onExit();
}

// Drops actions, timers and listeners for the whole subtree, but leaves the nodes attached to each
// other.
void Node::cleanup() {
    stopAllActions();
    unscheduleAllCallbacks();
    getEventDispatcher()->removeEventListenersForTarget(this);
    ChildSnapshot snap(_children);
    for (Node* c : snap.nodes) c->cleanup();
}

// ----- drawing -----

void Node::visit(Renderer* renderer, const AffineTransform& parentTransform, uint32_t parentFlags) {
    // A hidden node hides its whole subtree, whatever the children's own flags, and keeps its old
    // _visitOrder.
    if (!_visible) return;
    AffineTransform world = getNodeToParentTransform().concat(parentTransform);
    sortAllChildren();
    ChildSnapshot snap(_children);
    size_t i = 0;
    // Children with negative z are drawn behind this node and the rest in front. With z values -1,
    // 0 and 2 the order is -1, the node itself, 0, 2.
    for (; i < snap.nodes.size(); ++i) {
        Node* c = snap.nodes[i];
        if (c->_localZOrder >= 0) break;
        if (c->_parent == this) c->visit(renderer, world, parentFlags);
    }
    // Numbers follow draw order, so of two nodes drawn in the same pass the higher one was drawn
    // later.
    _visitOrder = ++g_visitCounter;
    draw(renderer, world, parentFlags);
    for (; i < snap.nodes.size(); ++i) {
        Node* c = snap.nodes[i];
        if (c->_parent == this) c->visit(renderer, world, parentFlags);
    }
}

void Node::draw(Renderer*, const AffineTransform&, uint32_t) {}

Scheduler* Node::getScheduler() const { return Director::getInstance()->getScheduler(); }
ActionManager* Node::getActionManager() const { return Director::getInstance()->getActionManager(); }
EventDispatcher* Node::getEventDispatcher() const { return Director::getInstance()->getEventDispatcher(); }

void Node::childrenChanged() { _reorderDirty = true; }

}  // namespace engine
