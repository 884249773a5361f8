// ScrollView: a clipped window (the view size) onto a larger container (the content size)
// that the player drags. Children added to the scroll view go into the container.
//
// The content offset is the container's position inside the view: (0, 0) shows the
// container's bottom-left corner at the view's bottom-left; scrolling towards the end of a
// tall container makes the offset's y rise towards 0 from minContainerOffset().y. With
// bounce on, a drag may pull past the ends (with resistance) and springs back when let go;
// without it the offset stays within the limits. Released drags keep their speed and slow
// down. Drawing is clipped to the view by a scissor box.
#pragma once

#include "engine/core/Layer.h"

namespace engine {

class ScrollView;
class EventListenerTouchOneByOne;
class Touch;
class Event;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView*) {}
    virtual void scrollViewDidZoom(ScrollView*) {}
};

class ScrollView : public Layer {
public:
    enum class Direction { NONE = -1, HORIZONTAL = 0, VERTICAL, BOTH };

    static ScrollView* create();
    static ScrollView* create(const Size& viewSize, Node* container = nullptr);
    bool initWithViewSize(const Size& viewSize, Node* container = nullptr);

    void setViewSize(const Size& size);
    const Size& getViewSize() const { return _viewSize; }
    // The scrolled area's size (the container's content size).
    void setContentSize(const Size& size) override;
    const Size& getContentSize() const;
    Node* getContainer() const { return _container; }
    void setContainer(Node* container);

    void setDirection(Direction d) { _direction = d; }
    Direction getDirection() const { return _direction; }
    void setBounceable(bool b) { _bounceable = b; }
    bool isBounceable() const { return _bounceable; }
    void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return _touchEnabled; }
    void setClippingToBounds(bool clip) { _clipping = clip; }
    bool isClippingToBounds() const { return _clipping; }
    void setDelegate(ScrollViewDelegate* d) { _delegate = d; }
    ScrollViewDelegate* getDelegate() const { return _delegate; }

    // Animated: moves there over 0.15 s. Without bounce the offset is clamped.
    void setContentOffset(const Vec2& offset, bool animated = false);
    Vec2 getContentOffset() const;
    void setContentOffsetInDuration(const Vec2& offset, float duration);
    Vec2 minContainerOffset() const;
    Vec2 maxContainerOffset() const;
    bool isDragging() const { return _dragging; }
    bool isTouchMoved() const { return _touchMoved; }
    // True when a world point is inside the view's rectangle.
    bool isInView(const Vec2& world) const;

    void addChild(Node* child) override;
    void addChild(Node* child, int localZOrder) override;
    void addChild(Node* child, int localZOrder, int tag) override;
    void addChild(Node* child, int localZOrder, const std::string& name) override;

    void visit(Renderer* renderer, const AffineTransform& parentTransform, uint32_t parentFlags) override;
    void update(float dt) override;

    virtual bool onTouchBegan(Touch* touch, Event* event);
    virtual void onTouchMoved(Touch* touch, Event* event);
    virtual void onTouchEnded(Touch* touch, Event* event);
    virtual void onTouchCancelled(Touch* touch, Event* event);

protected:
    ScrollView();
    ~ScrollView() override;
    virtual void offsetChanged();
    Vec2 clamped(const Vec2& offset) const;
    void applyOffset(const Vec2& offset);
    bool intoContainer() const { return _container && !_addingContainer; }

    Size _viewSize;
    Node* _container = nullptr;  // child
    bool _addingContainer = false;
    Direction _direction = Direction::BOTH;
    bool _bounceable = true;
    bool _touchEnabled = true;
    bool _clipping = true;
    bool _dragging = false;
    bool _touchMoved = false;
    Vec2 _touchPoint;     // last touch, in this node's space
    Vec2 _velocity;       // points per second, of the last drag
    float _animLeft = 0;  // animated offset change
    Vec2 _animFrom, _animTo;
    float _animTotal = 0;
    ScrollViewDelegate* _delegate = nullptr;
    EventListenerTouchOneByOne* _listener = nullptr;  // retained
};

}  // namespace engine
