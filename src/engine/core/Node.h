// Node: the element of the scene graph.
//
// A node has a transform (position of its anchor point in the parent, anchor point in
// its own content box, content size, scale x/y, rotation and skew in degrees, clockwise),
// an opacity and colour (optionally cascading to children), visibility, a z-order, a tag
// and a name, and children sorted by z-order then by the order they were added.
//
// Ownership: a parent retains its children; removing a child releases it. `create()`
// returns an autoreleased node. A node is "running" while it is in the running scene:
// onEnter/onExit are called as it joins and leaves, and its scheduled callbacks, actions
// and event listeners are paused while it is not running. `cleanup` (removal with
// cleanup, the default) stops its actions and callbacks and removes its listeners for good.
//
// The child list is never changed while the node iterates it (visit, onEnter/onExit):
// additions and removals made during such an iteration take effect on the list at once
// but the iteration works on a snapshot of retained children.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/base/Color.h"
#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

namespace engine {

class Action;
class ActionManager;
class EventDispatcher;
class Renderer;
class Scene;
class Scheduler;
class Touch;

// Flags passed down the visit.
enum : uint32_t {
    FLAGS_TRANSFORM_DIRTY = 1u << 0,
    FLAGS_CONTENT_SIZE_DIRTY = 1u << 1,
};

class Node : public Ref {
public:
    static constexpr int INVALID_TAG = -1;

    static Node* create();
    virtual bool init();

    // ----- transform -----
    virtual void setPosition(const Vec2& position);
    void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
    const Vec2& getPosition() const { return _position; }
    void getPosition(float* x, float* y) const;
    void setPositionX(float x) { setPosition(Vec2(x, _position.y)); }
    void setPositionY(float y) { setPosition(Vec2(_position.x, y)); }
    float getPositionX() const { return _position.x; }
    float getPositionY() const { return _position.y; }
    // Position as a fraction of the parent's content size (applied at visit).
    void setNormalizedPosition(const Vec2& p);

    virtual void setAnchorPoint(const Vec2& anchor);
    const Vec2& getAnchorPoint() const { return _anchorPoint; }
    Vec2 getAnchorPointInPoints() const;
    // When true the anchor point does not shift the content (Layer and Scene use this):
    // the position is that of the bottom-left corner, rotation/scale still pivot on the anchor.
    void setIgnoreAnchorPointForPosition(bool ignore);
    bool isIgnoreAnchorPointForPosition() const { return _ignoreAnchor; }

    virtual void setContentSize(const Size& size);
    const Size& getContentSize() const { return _contentSize; }

    virtual void setScale(float scale);
    void setScale(float sx, float sy);
    virtual void setScaleX(float sx);
    virtual void setScaleY(float sy);
    float getScale() const;  // scale x (assumes x == y, as the usual uniform case)
    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }

    // Degrees, clockwise positive.
    virtual void setRotation(float degrees);
    float getRotation() const { return _rotation; }
    virtual void setSkewX(float degrees);
    virtual void setSkewY(float degrees);
    float getSkewX() const { return _skewX; }
    float getSkewY() const { return _skewY; }

    // Extra horizontal factor used by the flip actions (a 2D stand-in for turning the node
    // about its vertical axis). Multiplies scale x in the transform; default 1.
    void setFlipScaleX(float f);
    float getFlipScaleX() const { return _flipScaleX; }

    // ----- appearance -----
    virtual void setVisible(bool visible);
    bool isVisible() const { return _visible; }

    virtual void setOpacity(uint8_t opacity);
    uint8_t getOpacity() const { return _realOpacity; }
    uint8_t getDisplayedOpacity() const { return _displayedOpacity; }
    virtual void updateDisplayedOpacity(uint8_t parentOpacity);
    void setCascadeOpacityEnabled(bool enabled);
    bool isCascadeOpacityEnabled() const { return _cascadeOpacity; }

    virtual void setColor(const Color3B& color);
    const Color3B& getColor() const { return _realColor; }
    const Color3B& getDisplayedColor() const { return _displayedColor; }
    virtual void updateDisplayedColor(const Color3B& parentColor);
    void setCascadeColorEnabled(bool enabled);
    bool isCascadeColorEnabled() const { return _cascadeColor; }

    // ----- identity and order -----
    void setTag(int tag) { _tag = tag; }
    int getTag() const { return _tag; }
    void setName(const std::string& name) { _name = name; }
    const std::string& getName() const { return _name; }

    virtual void setLocalZOrder(int z);
    int getLocalZOrder() const { return _localZOrder; }
    // Recorded with each draw; the command list keeps visit order.
    void setGlobalZOrder(float z) { _globalZOrder = z; }
    float getGlobalZOrder() const { return _globalZOrder; }

    void setUserData(void* data) { _userData = data; }
    void* getUserData() const { return _userData; }
    // Retained while set.
    void setUserObject(Ref* object);
    Ref* getUserObject() const { return _userObject; }

    // ----- children -----
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int localZOrder);
    virtual void addChild(Node* child, int localZOrder, int tag);
    virtual void addChild(Node* child, int localZOrder, const std::string& name);
    // Children sorted by z-order, then by arrival.
    const std::vector<Node*>& getChildren() const;
    size_t getChildrenCount() const { return _children.size(); }
    Node* getChildByTag(int tag) const;  // first match in child order; null when none
    Node* getChildByName(const std::string& name) const;
    template <class T>
    T getChildByTag(int tag) const {
        return dynamic_cast<T>(getChildByTag(tag));
    }
    template <class T>
    T getChildByName(const std::string& name) const {
        return dynamic_cast<T>(getChildByName(name));
    }
    Node* getParent() const { return _parent; }

    virtual void removeChild(Node* child, bool cleanup = true);
    void removeChildByTag(int tag, bool cleanup = true);
    void removeChildByName(const std::string& name, bool cleanup = true);
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    void removeAllChildren() { removeAllChildrenWithCleanup(true); }
    void removeFromParent() { removeFromParentAndCleanup(true); }
    void removeFromParentAndCleanup(bool cleanup);
    virtual void reorderChild(Node* child, int localZOrder);
    void sortAllChildren();

    // The scene this node is in (walking up), or null.
    Scene* getScene() const;

    // ----- geometry -----
    // The content box in the parent's coordinates (axis-aligned bounds of the transformed box).
    Rect getBoundingBox() const;
    AffineTransform getNodeToParentTransform() const;
    AffineTransform getParentToNodeTransform() const;
    AffineTransform getNodeToWorldTransform() const;
    AffineTransform getWorldToNodeTransform() const;
    Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpace(const Vec2& nodePoint) const;
    // The same relative to the anchor point.
    Vec2 convertToNodeSpaceAR(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpaceAR(const Vec2& nodePoint) const;
    Vec2 convertTouchToNodeSpace(const Touch* touch) const;
    Vec2 convertTouchToNodeSpaceAR(const Touch* touch) const;
    // View coordinates: window pixels, origin top left, y down (through the Director).
    Vec2 convertViewToNodeSpace(const Vec2& viewPoint) const;
    Vec2 convertNodeToViewSpace(const Vec2& nodePoint) const;
    // True when this node and every ancestor are visible.
    bool isVisibleInHierarchy() const;

    // ----- actions -----
    Action* runAction(Action* action);  // returns the action
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    void stopAllActionsByTag(int tag);
    void stopAllActions();
    Action* getActionByTag(int tag) const;
    size_t getNumberOfRunningActions() const;

    // ----- scheduling -----
    // Calls update(dt) every frame; lower priority values run first.
    void scheduleUpdate() { scheduleUpdateWithPriority(0); }
    void scheduleUpdateWithPriority(int priority);
    void unscheduleUpdate();
    virtual void update(float dt);

    // Member-function form. interval 0 = every frame; `repeat` extra runs after the
    // first (REPEAT_FOREVER for no end); `delay` before the first run.
    void schedule(SEL_SCHEDULE selector);
    void schedule(SEL_SCHEDULE selector, float interval);
    void schedule(SEL_SCHEDULE selector, float interval, unsigned int repeat, float delay);
    void scheduleOnce(SEL_SCHEDULE selector, float delay);
    void unschedule(SEL_SCHEDULE selector);
    bool isScheduled(SEL_SCHEDULE selector) const;

    // Lambda form, identified by `key` per node.
    void schedule(const std::function<void(float)>& callback, const std::string& key);
    void schedule(const std::function<void(float)>& callback, float interval, const std::string& key);
    void schedule(const std::function<void(float)>& callback, float interval, unsigned int repeat, float delay,
                  const std::string& key);
    void scheduleOnce(const std::function<void(float)>& callback, float delay, const std::string& key);
    void unschedule(const std::string& key);
    bool isScheduled(const std::string& key) const;

    void unscheduleAllCallbacks();  // every callback and the update of this node

    // Pauses / resumes this node's callbacks, actions and event listeners.
    virtual void pause();
    virtual void resume();

    // ----- life cycle -----
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExitTransitionDidStart();
    virtual void onExit();
    // Stops actions and callbacks and removes listeners, recursively.
    virtual void cleanup();
    bool isRunning() const { return _running; }

    // ----- drawing -----
    // Sorts children, computes the world transform and draws: children with z < 0, self,
    // the other children. Invisible nodes draw nothing (children included).
    virtual void visit(Renderer* renderer, const AffineTransform& parentTransform, uint32_t parentFlags);
    // Draws this node only. `transform` is node-to-world.
    virtual void draw(Renderer* renderer, const AffineTransform& transform, uint32_t flags);

    Scheduler* getScheduler() const;
    ActionManager* getActionManager() const;
    EventDispatcher* getEventDispatcher() const;

    // Order in which this node was last visited (larger = drawn later = on top). The event
    // dispatcher uses it for scene-graph priority.
    unsigned int getVisitOrder() const { return _visitOrder; }

protected:
    Node();
    ~Node() override;

    void insertChild(Node* child, int z);
    void childrenChanged();

    Vec2 _position;
    Vec2 _normalizedPosition;
    bool _usingNormalizedPosition = false;
    Vec2 _anchorPoint;
    bool _ignoreAnchor = false;
    Size _contentSize;
    float _scaleX = 1.0f, _scaleY = 1.0f;
    float _rotation = 0.0f;
    float _skewX = 0.0f, _skewY = 0.0f;
    float _flipScaleX = 1.0f;

    bool _visible = true;
    uint8_t _realOpacity = 255, _displayedOpacity = 255;
    Color3B _realColor, _displayedColor;
    bool _cascadeOpacity = false, _cascadeColor = false;

    int _tag = INVALID_TAG;
    std::string _name;
    int _localZOrder = 0;
    float _globalZOrder = 0.0f;
    unsigned long long _orderOfArrival = 0;
    unsigned int _visitOrder = 0;

    void* _userData = nullptr;
    Ref* _userObject = nullptr;

    Node* _parent = nullptr;
    std::vector<Node*> _children;
    bool _reorderDirty = false;
    bool _running = false;
    bool _paused = false;
    bool _inIteration = false;

    friend class Director;
};

}  // namespace engine
