// GLView: the window as the engine sees it — a frame size in pixels and the design
// resolution with its policy. The host creates it (or the game does, with a name) and
// hands it to the Director. The real window lives in the host; this class only holds sizes
// and turns host touches into engine touches.
//
// Fixed-width policy: the design width always fills the frame's width; the visible height
// follows the frame's aspect: visible = (W, W * frameHeight / frameWidth), origin (0, 0).
// Fixed-height is the same turned round; SHOW_ALL and EXACT_FIT keep the design size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

namespace engine {

class Touch;

enum class ResolutionPolicy { EXACT_FIT, NO_BORDER, SHOW_ALL, FIXED_HEIGHT, FIXED_WIDTH, UNKNOWN };

struct GLContextAttrs {
    int redBits = 8, greenBits = 8, blueBits = 8, alphaBits = 8;
    int depthBits = 24, stencilBits = 8;
};

class GLView : public Ref {
public:
    // A view with the default frame size (setDefaultFrameSize; 720 x 1280 unless a host set one).
    static GLView* create(const std::string& viewName);
    static GLView* createWithRect(const std::string& viewName, const Rect& rect);
    // Hosts set the frame size a game-created view starts with.
    static void setDefaultFrameSize(const Size& size);
    static Size getDefaultFrameSize();

    static void setGLContextAttrs(const GLContextAttrs& attrs);
    static GLContextAttrs getGLContextAttrs();

    const std::string& getViewName() const { return _name; }
    void setFrameSize(float width, float height);
    const Size& getFrameSize() const { return _frameSize; }
    void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    // The design size after the policy (for fixed width: width 720, height = visible height).
    const Size& getDesignResolutionSize() const { return _designSize; }
    ResolutionPolicy getResolutionPolicy() const { return _policy; }
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;
    float getScaleX() const { return _scaleX; }  // frame pixels per point
    float getScaleY() const { return _scaleY; }

    // View pixels (origin top left, y down) <-> world points (origin bottom left).
    Vec2 viewToWorld(const Vec2& view) const;
    Vec2 worldToView(const Vec2& world) const;

    // Host input: touches by id at view coordinates, dispatched at once to the Director's
    // event dispatcher. Unknown ids in move/end are ignored; a begin with an id already
    // down cancels the old touch first.
    void handleTouchesBegin(int num, const intptr_t ids[], const float xs[], const float ys[]);
    void handleTouchesMove(int num, const intptr_t ids[], const float xs[], const float ys[]);
    void handleTouchesEnd(int num, const intptr_t ids[], const float xs[], const float ys[]);
    void handleTouchesCancel(int num, const intptr_t ids[], const float xs[], const float ys[]);
    size_t activeTouchCount() const { return _touches.size(); }

    void setIMEKeyboardState(bool open) { _imeOpen = open; }
    bool isIMEKeyboardOpen() const { return _imeOpen; }
    bool isOpenGLReady() const { return true; }
    void end() {}
    void swapBuffers() {}

    ~GLView() override;

protected:
    GLView(const std::string& name, const Size& frame);

private:
    void updateDesign();
    void dispatchTouches(int code, int num, const intptr_t ids[], const float xs[], const float ys[]);
    std::string _name;
    Size _frameSize;
    Size _requestedDesign;
    Size _designSize;
    ResolutionPolicy _policy = ResolutionPolicy::UNKNOWN;
    float _scaleX = 1.0f, _scaleY = 1.0f;
    bool _imeOpen = false;
    struct ActiveTouch {
        intptr_t id;
        Touch* touch;
    };
    std::vector<ActiveTouch> _touches;
    int _nextTouchId = 0;
};

}  // namespace engine
