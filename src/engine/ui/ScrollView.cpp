/*
 * Scrolls a container node behind a fixed-size view; the container's position is the scroll
 * offset. A drag moves it directly and records a velocity, and after release update() plays that
 * velocity out, slows it and pulls the content back into range. Timed moves also run in update()
 * and take precedence over coasting. All of these go through applyOffset(), which tells the
 * delegate. The size calls are split: the view size belongs to this node, while the content size
 * is the container's.
 */
#include "engine/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListener.h"
#include "engine/core/Touch.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/Renderer.h"

namespace engine {

namespace {
constexpr float kMoveThreshold = 7.0f;  // points before a touch counts as a drag
constexpr float kDecelerate = 0.95f;    // speed kept per 1/60 s after release
constexpr float kStopSpeed = 5.0f;      // points per second
constexpr float kBounceBack = 0.25f;    // share of the overshoot recovered per 1/60 s
}  // namespace

ScrollView::ScrollView() = default;
ScrollView::~ScrollView() { safeRelease(_listener); }

ScrollView* ScrollView::create() { return create(Size(200, 200), nullptr); }

ScrollView* ScrollView::create(const Size& viewSize, Node* container) {
    return createAutoreleased(new ScrollView(), &ScrollView::initWithViewSize, viewSize, container);
}

bool ScrollView::initWithViewSize(const Size& viewSize, Node* container) {
    if (!Layer::init()) return false;
    setIgnoreAnchorPointForPosition(false);
    setAnchorPoint(Vec2::ZERO);
    if (!container) {
        container = Layer::create();
        container->setIgnoreAnchorPointForPosition(false);
        container->setAnchorPoint(Vec2::ZERO);
    }
    setContainer(container);
    setViewSize(viewSize);
    _listener = EventListenerTouchOneByOne::create();
    _listener->retain();
    _listener->setSwallowTouches(true);
    _listener->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
    _listener->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
    _listener->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
    _listener->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(_listener, this);
    scheduleUpdate();
    return true;
}

// Null or the current container is ignored. The old container is removed with its children, and
// the offset starts again at (0, 0) without a delegate call.
void ScrollView::setContainer(Node* container) {
    if (!container || container == _container) return;
    if (_container) Layer::removeChild(_container, true);
    _container = container;
    _container->setPosition(0, 0);
    // Node::addChild forwards to the virtual overloads below, which send children into the
    // container; the container itself must land on the scroll view.
    _addingContainer = true;
    Layer::addChild(_container);
    _addingContainer = false;
}

void ScrollView::setViewSize(const Size& size) {
    _viewSize = size;
    // Called on Node by name, because the override below would resize the container instead.
    Node::setContentSize(size);
}

// Leaves the offset alone. If smaller content puts it out of range, update() brings it back once
// no drag or animation is running.
void ScrollView::setContentSize(const Size& size) {
    if (!_container) {
        Node::setContentSize(size);
        return;
    }
    _container->setContentSize(size);
}

const Size& ScrollView::getContentSize() const { return _container ? _container->getContentSize() : _contentSize; }

void ScrollView::setTouchEnabled(bool enabled) {
    _touchEnabled = enabled;
    if (_listener) _listener->setEnabled(enabled);
    // Forgets the drag in progress, so later moves of that touch are ignored and a new one can
    // begin after enabling again.
    if (!enabled) _dragging = false;
}

// The lowest offset is the view size minus the scaled content size. A view 200 high with content
// 500 high gives -300, or -800 at scale 2; content 150 high gives 0, so it cannot scroll.
Vec2 ScrollView::minContainerOffset() const {
    const Size& c = getContentSize();
    float sx = _container ? _container->getScaleX() : 1, sy = _container ? _container->getScaleY() : 1;
    return Vec2(std::min(0.f, _viewSize.width - c.width * sx), std::min(0.f, _viewSize.height - c.height * sy));
}

Vec2 ScrollView::maxContainerOffset() const { return Vec2(0, 0); }

Vec2 ScrollView::clamped(const Vec2& o) const {
    Vec2 lo = minContainerOffset(), hi = maxContainerOffset();
    return Vec2(clampf(o.x, lo.x, hi.x), clampf(o.y, lo.y, hi.y));
}

Vec2 ScrollView::getContentOffset() const { return _container ? _container->getPosition() : Vec2::ZERO; }

void ScrollView::applyOffset(const Vec2& o) {
    if (!_container) return;
    // Moved before the delegate is told, so getContentOffset() gives the new value inside the
    // callback.
    _container->setPosition(o);
    offsetChanged();
}

void ScrollView::offsetChanged() {
    if (_delegate) _delegate->scrollViewDidScroll(this);
}

void ScrollView::setContentOffset(const Vec2& offset, bool animated) {
    // With bouncing on, a target out of range is accepted, and update() springs the content back
    // afterwards.
    Vec2 target = _bounceable ? offset : clamped(offset);
    if (animated) {
        setContentOffsetInDuration(target, 0.15f);
        return;
    }
    // An immediate jump cancels both a running animation and any coasting, which would otherwise
    // move the content away again.
    _animLeft = 0;
    _velocity = Vec2::ZERO;
    applyOffset(target);
}

void ScrollView::setContentOffsetInDuration(const Vec2& offset, float duration) {
    // Keeps a zero duration away from the division in update(). The call passes false, so the two
    // methods cannot call each other endlessly.
    if (duration <= 0) {
        setContentOffset(offset, false);
        return;
    }
    // Starts from where the content is now, so a call made during another animation takes over
    // without a jump.
    _animFrom = getContentOffset();
    _animTo = offset;
    _animTotal = duration;
    _animLeft = duration;
    _velocity = Vec2::ZERO;
}

bool ScrollView::isInView(const Vec2& world) const {
    // The view's own content size is the view size.
    return worldPointInNode(this, world);
}

void ScrollView::addChild(Node* child) { intoContainer() ? _container->addChild(child) : Layer::addChild(child); }
void ScrollView::addChild(Node* child, int z) {
    intoContainer() ? _container->addChild(child, z) : Layer::addChild(child, z);
}
void ScrollView::addChild(Node* child, int z, int tag) {
    intoContainer() ? _container->addChild(child, z, tag) : Layer::addChild(child, z, tag);
}
void ScrollView::addChild(Node* child, int z, const std::string& name) {
    intoContainer() ? _container->addChild(child, z, name) : Layer::addChild(child, z, name);
}

void ScrollView::visit(Renderer* renderer, const AffineTransform& parentTransform, uint32_t parentFlags) {
    if (!_visible) return;
    if (!_clipping) {
        Layer::visit(renderer, parentTransform, parentFlags);
        return;
    }
    AffineTransform world = getNodeToParentTransform().concat(parentTransform);
    // Limits drawing to the view's rectangle in world space. The pop after the visit must match
    // this push, or nodes drawn later would be clipped too.
    renderer->pushScissor(world.applyToRect(Rect(Vec2::ZERO, _viewSize)));
    Layer::visit(renderer, parentTransform, parentFlags);
    renderer->popScissor();
}

bool ScrollView::onTouchBegan(Touch* touch, Event*) {
    // Refusing while _dragging is set lets one finger at a time control the view.
    if (!_touchEnabled || !isVisibleInHierarchy() || _dragging) return false;
    if (!isInView(touch->getLocation())) return false;
    _dragging = true;
    _touchMoved = false;
    // Measured in the view's space, not the container's, which moves with the drag and would
    // distort the distances.
    _touchPoint = convertToNodeSpace(touch->getLocation());
    _velocity = Vec2::ZERO;
    // Touching the content stops it at once, whether it was coasting or animated.
    _animLeft = 0;
    return true;
}

void ScrollView::onTouchMoved(Touch* touch, Event*) {
    if (!_dragging) return;
    Vec2 p = convertToNodeSpace(touch->getLocation());
    Vec2 d = p - _touchPoint;
    if (!_touchMoved) {
        Vec2 start = convertToNodeSpace(touch->getStartLocation());
        // Until the threshold is passed, _touchPoint stays at the start, so the first real step
        // covers the whole distance: moves to 5 and then 9 points give one step of 9. Distance
        // along a locked axis counts here too.
        if ((p - start).length() < kMoveThreshold) return;
        _touchMoved = true;
    }
    _touchPoint = p;
    if (_direction == Direction::VERTICAL)
        d.x = 0;
    else if (_direction == Direction::HORIZONTAL)
        d.y = 0;
    else if (_direction == Direction::NONE)
        d = Vec2::ZERO;
    Vec2 o = getContentOffset();
    Vec2 next = o + d;
    if (_bounceable) {
        // Past an end the drag only moves half as far: the content resists.
        Vec2 c = clamped(next);
        // The whole step is halved on an axis that would end out of range: from -4, a drag of 10
        // would reach 6, so it lands on 1 instead.
        if (c.x != next.x) next.x = o.x + d.x * 0.5f;
        if (c.y != next.y) next.y = o.y + d.y * 0.5f;
    } else {
        next = clamped(next);
    }
    float dt = 1.0f / 60;
    // Treats each move event as 1/60 s, so a step of 5 points means 300 points per second. The
    // last move decides the speed at release.
    _velocity = (next - o) / dt;
    applyOffset(next);
}

void ScrollView::onTouchEnded(Touch*, Event*) {
    if (!_dragging) return;
    _dragging = false;
    // A tap that never became a drag must not set the content coasting.
    if (!_touchMoved) _velocity = Vec2::ZERO;
}

void ScrollView::onTouchCancelled(Touch* t, Event* e) { onTouchEnded(t, e); }

void ScrollView::update(float dt) {
    if (dt <= 0 || !_container) return;
    if (_animLeft > 0) {
        // Stopping at 0 makes the last t exactly 1, so the move ends on its target. With a total
        // of 0.15 s and 0.1 s left, t is one third.
        _animLeft = std::max(0.f, _animLeft - dt);
        float t = 1 - _animLeft / _animTotal;
        applyOffset(_animFrom.lerp(_animTo, t));
        return;
    }
    if (_dragging) return;
    Vec2 o = getContentOffset();
    Vec2 c = clamped(o);
    bool outside = !(c == o);
    // Content out of range goes on even at zero speed, because it still has to return. At rest the
    // method leaves here, so the delegate is not called every frame.
    if (_velocity.length() < kStopSpeed && !outside) {
        _velocity = Vec2::ZERO;
        return;
    }
    // Time in 60ths of a second, used as an exponent so that the slowdown does not depend on the
    // frame rate: at 30 frames per second the factor is 0.95 squared, 0.9025.
    float frames = dt * 60;
    Vec2 next = o + _velocity * dt;
    _velocity *= std::pow(kDecelerate, frames);
    if (_bounceable) {
        Vec2 cn = clamped(next);
        if (!(cn == next)) {
            // Overshooting: lose speed fast and spring back.
            _velocity *= std::pow(0.5f, frames);
            // An overshoot of 40 shrinks to 30 in one 60th, as k is 0.25. Over two 60ths k is
            // 0.4375 and leaves 22.5, the same as two single steps.
            float k = 1 - std::pow(1 - kBounceBack, frames);
            next = next + (cn - next) * k;
            // The pull only ever takes a share of the distance, so without this snap the content
            // would creep towards the edge for a long time.
            if ((cn - next).length() < 0.5f) next = cn;
        }
    } else {
        Vec2 cn = clamped(next);
        // Each axis stops by itself, so content that reaches a side edge can go on coasting up or
        // down.
        if (cn.x != next.x) _velocity.x = 0;
        if (cn.y != next.y) _velocity.y = 0;
        next = cn;
    }
    applyOffset(next);
}

}  // namespace engine
