/*
 * Runs a scene change as a scene of its own that holds a reference to both the outgoing and the
 * incoming scene. onEnter() starts the incoming scene and the per-frame update, update() moves the
 * fade along, and finish() lets the outgoing scene go and asks the Director to switch.
 * _inSceneShown decides which scene visit() draws, and _finished makes the ending run once.
 * setOutScene() has to come before onEnter() for the outgoing scene to hear that it is leaving.
 */
#include "engine/core/Transition.h"

#include "engine/core/Director.h"
#include "engine/core/Layer.h"

namespace engine {

TransitionScene::TransitionScene() = default;

TransitionScene::~TransitionScene() {
    safeRelease(_inScene);
    safeRelease(_outScene);
}

bool TransitionScene::initWithDuration(float t, Scene* scene) {
    if (!scene || !Scene::init()) return false;
    // A negative duration becomes 0, which TransitionFade treats as an immediate switch.
    _duration = t > 0 ? t : 0;
    scene->retain();
    _inScene = scene;
    return true;
}

void TransitionScene::setOutScene(Scene* out) {
    if (out == _outScene) return;
    safeRetain(out);
    safeRelease(_outScene);
    _outScene = out;
}

void TransitionScene::onEnter() {
    Scene::onEnter();
    if (_outScene) _outScene->onExitTransitionDidStart();
    _inScene->onEnter();
    _elapsed = 0;
    scheduleUpdate();
}

void TransitionScene::finish() {
    if (_finished) return;
    _finished = true;
    _inSceneShown = true;
    unscheduleUpdate();
    if (_outScene) {
        _outScene->onExit();
        _outScene->cleanup();
        safeRelease(_outScene);
    }
    // Put the incoming scene in the transition's place (applied at the next frame boundary).
    Director::getInstance()->replaceScene(_inScene);
}

// After finish() the incoming scene must stay running, since it is taking over, so the shutdown
// below is limited to an early replacement.
void TransitionScene::onExit() {
    Scene::onExit();
    if (!_finished) {
        // Replaced before the end: both scenes leave with it.
        if (_outScene) {
            _outScene->onExit();
            _outScene->cleanup();
            safeRelease(_outScene);
        }
        if (_inScene && _inScene->isRunning()) {
            _inScene->onExit();
            _inScene->cleanup();
        }
    }
}

void TransitionScene::cleanup() { Scene::cleanup(); }

void TransitionScene::visit(Renderer* renderer, const AffineTransform& parentTransform, uint32_t flags) {
    Scene* shown = _inSceneShown ? _inScene : (_outScene ? _outScene : _inScene);
    if (shown) shown->visit(renderer, parentTransform, flags);
}

TransitionFade* TransitionFade::create(float duration, Scene* scene) { return create(duration, scene, Color3B::BLACK); }

TransitionFade* TransitionFade::create(float duration, Scene* scene, const Color3B& color) {
    return createAutoreleased(new TransitionFade(), [&](TransitionFade* t) {
        if (!t->initWithDuration(duration, scene)) return false;
        t->_color = color;
        t->_overlay = LayerColor::create(Color4B(color, 0));
        // The overlay is not added as a child, so it needs this reference, and visit() draws it
        // explicitly over the scene.
        t->_overlay->retain();
        return true;
    });
}

TransitionFade::~TransitionFade() { safeRelease(_overlay); }

void TransitionFade::onEnter() {
    TransitionScene::onEnter();
    _overlay->setOpacity(0);
    if (_duration <= 0) finish();
}

void TransitionFade::update(float dt) {
    if (_finished) return;
    _elapsed += dt;
    float t = _duration > 0 ? _elapsed / _duration : 1.0f;
    if (t >= 0.5f) _inSceneShown = true;
    // Rises to 1 at the midpoint, then falls: in a 2 s fade, 0.5 s gives t = 0.25 and a = 0.5
    // (opacity 128), and 1.5 s gives the same.
    float a = t < 0.5f ? t / 0.5f : 1.0f - (t - 0.5f) / 0.5f;
    if (a < 0) a = 0;
    if (a > 1) a = 1;
    _overlay->setOpacity(static_cast<uint8_t>(a * 255.0f + 0.5f));
    if (t >= 1.0f - 1e-6f) {
        _overlay->setOpacity(0);
        finish();
    }
}

void TransitionFade::visit(Renderer* renderer, const AffineTransform& parentTransform, uint32_t flags) {
    TransitionScene::visit(renderer, parentTransform, flags);
    if (!_finished && _overlay) _overlay->visit(renderer, parentTransform, flags);
}

}  // namespace engine
