/*
 * Turns a frame size and a requested design size into scales and a final design size, and turns
 * host touches into touch events. Each change of frame, design or policy runs updateDesign(),
 * whose results feed the visible area and both coordinate conversions. Host touch calls all funnel
 * into dispatchTouches(), which keeps one retained Touch per host id from begin until end or
 * cancel and sends events synchronously through the Director's dispatcher.
 */
#include "engine/core/GLView.h"

#include <algorithm>

#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/Touch.h"

namespace engine {

namespace {
// Read when create() runs, so a later change affects only views created after it.
Size g_defaultFrame(720, 1280);
GLContextAttrs g_attrs;
}  // namespace

void GLView::setDefaultFrameSize(const Size& s) { g_defaultFrame = s; }
Size GLView::getDefaultFrameSize() { return g_defaultFrame; }
void GLView::setGLContextAttrs(const GLContextAttrs& a) { g_attrs = a; }
GLContextAttrs GLView::getGLContextAttrs() { return g_attrs; }

GLView* GLView::create(const std::string& name) { return autoreleased(new GLView(name, g_defaultFrame)); }

// Only the size of the rectangle is used; its origin has no effect.
GLView* GLView::createWithRect(const std::string& name, const Rect& rect) {
    return autoreleased(new GLView(name, rect.size));
}

GLView::GLView(const std::string& name, const Size& frame) : _name(name), _frameSize(frame) {
    // With the initial UNKNOWN policy this gives scale 1 and a design size equal to the frame
    // until a design resolution is set.
    _requestedDesign = frame;
    updateDesign();
}

GLView::~GLView() {
    // Touches still down hold the reference taken when they began, so it is given back here.
    for (auto& t : _touches) t.touch->release();
}

void GLView::setFrameSize(float w, float h) {
    _frameSize = Size(w, h);
    updateDesign();
}

void GLView::setDesignResolutionSize(float w, float h, ResolutionPolicy policy) {
    if (w <= 0 || h <= 0) return;
    _requestedDesign = Size(w, h);
    _policy = policy;
    updateDesign();
}

// Always starts from _requestedDesign, not from the previous _designSize, so repeated frame
// changes do not build on each other's results.
void GLView::updateDesign() {
    Size d = _requestedDesign;
    Size f = _frameSize;
    // A zero or negative size would give a zero or infinite scale, which the conversions later
    // divide by, so scale 1 is used instead.
    if (f.width <= 0 || f.height <= 0 || d.width <= 0 || d.height <= 0) {
        _designSize = d;
        _scaleX = _scaleY = 1.0f;
        return;
    }
    switch (_policy) {
        // For a 720 x 1280 request in a 1080 x 2400 frame the scale is 1080 / 720 = 1.5 and the
        // design size becomes 720 x 1600.
        case ResolutionPolicy::FIXED_WIDTH:
            _scaleX = _scaleY = f.width / d.width;
            _designSize = Size(d.width, f.height / _scaleY);
            break;
        case ResolutionPolicy::FIXED_HEIGHT:
            _scaleX = _scaleY = f.height / d.height;
            _designSize = Size(f.width / _scaleX, d.height);
            break;
        case ResolutionPolicy::EXACT_FIT:
            _scaleX = f.width / d.width;
            _scaleY = f.height / d.height;
            _designSize = d;
            break;
        // The larger ratio covers the whole frame and crops the other axis. A 720 x 1280 design in
        // a 1080 x 2400 frame gets max(1.5, 1.875) = 1.875, so 576 x 1280 points are visible,
        // starting at x = (720 - 576) / 2 = 72.
        case ResolutionPolicy::NO_BORDER:
            _scaleX = _scaleY = std::max(f.width / d.width, f.height / d.height);
            _designSize = d;
            break;
        // The smaller ratio keeps the whole design in view and leaves bars. The same sizes give
        // 1.5, so the design takes 1080 x 1920 pixels with 240 pixels free above and below.
        case ResolutionPolicy::SHOW_ALL:
            _scaleX = _scaleY = std::min(f.width / d.width, f.height / d.height);
            _designSize = d;
            break;
        case ResolutionPolicy::UNKNOWN:
            _scaleX = _scaleY = 1.0f;
            _designSize = f;
            break;
    }
}

Size GLView::getVisibleSize() const {
    if (_policy == ResolutionPolicy::NO_BORDER) return Size(_frameSize.width / _scaleX, _frameSize.height / _scaleY);
    return _designSize;
}

Vec2 GLView::getVisibleOrigin() const {
    if (_policy == ResolutionPolicy::NO_BORDER) {
        Size v = getVisibleSize();
        return Vec2((_designSize.width - v.width) / 2, (_designSize.height - v.height) / 2);
    }
    return Vec2::ZERO;
}

// The frame shows the design area scaled by (scaleX, scaleY) and centred; for the fixed
// policies the design area fills the frame exactly.
Vec2 GLView::viewToWorld(const Vec2& v) const {
    // The offset is positive where there are bars and negative where the design is cropped. It
    // must match worldToView(), or the two stop being inverses.
    float offX = (_frameSize.width - _designSize.width * _scaleX) / 2;
    float offY = (_frameSize.height - _designSize.height * _scaleY) / 2;
    float x = (v.x - offX) / _scaleX;
    float yDown = (v.y - offY) / _scaleY;
    return Vec2(x, _designSize.height - yDown);
}

Vec2 GLView::worldToView(const Vec2& w) const {
    float offX = (_frameSize.width - _designSize.width * _scaleX) / 2;
    float offY = (_frameSize.height - _designSize.height * _scaleY) / 2;
    return Vec2(w.x * _scaleX + offX, (_designSize.height - w.y) * _scaleY + offY);
}

void GLView::dispatchTouches(int code, int num, const intptr_t ids[], const float xs[], const float ys[]) {
    auto evCode = static_cast<EventTouch::EventCode>(code);
    std::vector<Touch*> touches;
    std::vector<Touch*> ended;
    for (int i = 0; i < num; ++i) {
        auto it = std::find_if(_touches.begin(), _touches.end(), [&](const ActiveTouch& a) { return a.id == ids[i]; });
        if (evCode == EventTouch::EventCode::BEGAN) {
            if (it != _touches.end()) {
                // The host lost an end: cancel the old touch (so listeners drop their claim)
                // and start again.
                intptr_t id = ids[i];
                // The position is copied first because the nested call erases this entry, which
                // also makes the iterator invalid.
                float x = it->touch->getLocationInView().x, y = it->touch->getLocationInView().y;
                dispatchTouches(static_cast<int>(EventTouch::EventCode::CANCELLED), 1, &id, &x, &y);
            }
            // The reference from new belongs to _touches until the touch ends or is cancelled.
            auto* t = new Touch();
            t->setTouchInfo(_nextTouchId++, xs[i], ys[i]);
            _touches.push_back(ActiveTouch{ids[i], t});
            touches.push_back(t);
        } else {
            if (it == _touches.end()) continue;
            it->touch->moveTo(xs[i], ys[i]);
            touches.push_back(it->touch);
            if (evCode != EventTouch::EventCode::MOVED) {
                // The entry leaves _touches before the event goes out, so listeners already see a
                // lower active count. Its reference moves to the ended list and is dropped after
                // dispatch.
                ended.push_back(it->touch);
                _touches.erase(it);
            }
        }
    }
    if (touches.empty()) return;
    // Listeners may cause further touch calls that drop a touch, so these references keep the
    // batch alive until dispatch returns.
    for (Touch* t : touches) t->retain();
    EventTouch ev;
    ev.setEventCode(evCode);
    ev.setTouches(touches);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&ev);
    for (Touch* t : touches) t->release();
    for (Touch* t : ended) t->release();
}

void GLView::handleTouchesBegin(int n, const intptr_t ids[], const float xs[], const float ys[]) {
    dispatchTouches(static_cast<int>(EventTouch::EventCode::BEGAN), n, ids, xs, ys);
}
void GLView::handleTouchesMove(int n, const intptr_t ids[], const float xs[], const float ys[]) {
    dispatchTouches(static_cast<int>(EventTouch::EventCode::MOVED), n, ids, xs, ys);
}
void GLView::handleTouchesEnd(int n, const intptr_t ids[], const float xs[], const float ys[]) {
    dispatchTouches(static_cast<int>(EventTouch::EventCode::ENDED), n, ids, xs, ys);
}
void GLView::handleTouchesCancel(int n, const intptr_t ids[], const float xs[], const float ys[]) {
    dispatchTouches(static_cast<int>(EventTouch::EventCode::CANCELLED), n, ids, xs, ys);
}

}  // namespace engine
