// Scene transitions. A transition is a scene that shows the outgoing scene and then the
// incoming one, and when it ends makes the incoming scene the running one.
//
// TransitionFade: over the first half the outgoing scene is covered by a colour (black by
// default) fading in; at the midpoint the incoming scene is shown under the colour, which
// fades out over the second half. The incoming scene enters (onEnter) when the transition
// starts and gets onEnterTransitionDidFinish when it ends; the outgoing one gets
// onExitTransitionDidStart at the start and onExit (plus cleanup) at the end.
#pragma once

#include "engine/base/Color.h"
#include "engine/core/Scene.h"

namespace engine {

class LayerColor;

class TransitionScene : public Scene {
public:
    Scene* getInScene() const { return _inScene; }
    Scene* getOutScene() const { return _outScene; }
    float getDuration() const { return _duration; }
    bool isFinished() const { return _finished; }

    void onEnter() override;
    void onExit() override;
    void cleanup() override;
    void visit(Renderer* renderer, const AffineTransform& parentTransform, uint32_t parentFlags) override;

    // Called by the Director when the transition becomes the running scene.
    void setOutScene(Scene* out);

protected:
    TransitionScene();
    ~TransitionScene() override;
    bool initWithDuration(float t, Scene* scene);
    // Hands over to the incoming scene (Director::replaceScene of the in-scene without a transition).
    void finish();

    Scene* _inScene = nullptr;
    Scene* _outScene = nullptr;
    float _duration = 0.0f;
    float _elapsed = 0.0f;
    bool _finished = false;
    bool _inSceneShown = false;
};

class TransitionFade : public TransitionScene {
public:
    static TransitionFade* create(float duration, Scene* scene);
    static TransitionFade* create(float duration, Scene* scene, const Color3B& color);

    void update(float dt) override;
    void visit(Renderer* renderer, const AffineTransform& parentTransform, uint32_t parentFlags) override;
    void onEnter() override;

protected:
    TransitionFade() = default;
    ~TransitionFade() override;
    Color3B _color = Color3B::BLACK;
    LayerColor* _overlay = nullptr;
};

}  // namespace engine
