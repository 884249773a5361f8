// ParticleSystem: a particle emitter loaded from a Particle Designer plist.
//
// Read: maxParticles, duration (-1 = for ever), particleLifespan(+Variance), angle(+Variance),
// speed(+Variance), gravityx/y, radial and tangential acceleration (+Variance), start/finish
// colour (+Variance), start/finish particle size (+Variance; finish -1 = same as start),
// rotation start/end (+Variance), sourcePosition variance, emitterType (0 gravity,
// 1 radius: max/min radius, rotatePerSecond), blendFuncSource/Destination, and the picture
// as textureFileName (next to the plist, then the search paths) or embedded
// textureImageData (Base64 of a gzip/zlib-wrapped or plain PNG).
//
// Particles live in world space: once emitted they do not follow the emitter. Random
// numbers come from the system's own generator (seeded per system from a process-wide
// counter), so particles never disturb the game's random sequence. With auto-remove on,
// the system removes itself from its parent once its duration is over and the last
// particle has died.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Node.h"
#include "engine/render/Renderer.h"

namespace engine {

class Texture2D;
class PlistValue;

class ParticleSystem : public Node {
public:
    static constexpr float DURATION_INFINITY = -1.0f;
    enum class Mode { GRAVITY, RADIUS };

    // Null when the plist cannot be read (logged). A missing picture leaves white squares.
    static ParticleSystem* create(const std::string& plistFile);
    // From a parsed dictionary; `dir` is where relative picture names are looked up.
    static ParticleSystem* createWithDictionary(const PlistValue& dict, const std::string& dir,
                                                const std::string& name);

    void setAutoRemoveOnFinish(bool remove) { _autoRemove = remove; }
    bool isAutoRemoveOnFinish() const { return _autoRemove; }
    bool isActive() const { return _active; }
    void stopSystem();
    void resetSystem();
    bool isFull() const { return static_cast<int>(_particles.size()) >= _maxParticles; }
    int getParticleCount() const { return static_cast<int>(_particles.size()); }
    int getTotalParticles() const { return _maxParticles; }
    float getDuration() const { return _duration; }
    void setDuration(float d) { _duration = d; }
    float getLife() const { return _life; }
    float getEmissionRate() const { return _emissionRate; }
    void setEmissionRate(float r) { _emissionRate = r; }
    const Vec2& getGravity() const { return _gravity; }
    void setGravity(const Vec2& g) { _gravity = g; }
    float getSpeed() const { return _speed; }
    float getAngle() const { return _angle; }
    float getStartSize() const { return _startSize; }
    float getEndSize() const { return _endSize; }
    const Color4F& getStartColor() const { return _startColor; }
    const Color4F& getEndColor() const { return _endColor; }
    Mode getEmitterMode() const { return _mode; }
    Texture2D* getTexture() const { return _texture; }
    void setTexture(Texture2D* texture);
    const BlendFunc& getBlendFunc() const { return _blend; }
    void setBlendFunc(const BlendFunc& b) { _blend = b; }
    const std::string& getSourceFile() const { return _file; }

    void update(float dt) override;
    void draw(Renderer* renderer, const AffineTransform& transform, uint32_t flags) override;
    void onEnter() override;

protected:
    ParticleSystem();
    ~ParticleSystem() override;
    bool initWithDictionary(const PlistValue& dict, const std::string& dir, const std::string& name);
    void emit(const AffineTransform& toWorld);
    float rnd();  // uniform in [-1, 1]

    struct Particle {
        Vec2 pos;  // world
        Vec2 dir;  // gravity mode velocity (world points / s)
        float radialAccel = 0, tangentialAccel = 0;
        float angle = 0, degreesPerSecond = 0, radius = 0, deltaRadius = 0;  // radius mode
        Vec2 origin;                                                         // radius mode centre (world)
        Color4F color, deltaColor;
        float size = 0, deltaSize = 0;
        float rotation = 0, deltaRotation = 0;
        float timeToLive = 0;
    };

    std::vector<Particle> _particles;
    std::mt19937 _rng;
    bool _active = true;
    bool _autoRemove = false;
    float _elapsed = 0;
    float _emitCounter = 0;
    std::string _file;

    int _maxParticles = 0;
    float _duration = DURATION_INFINITY;
    float _life = 1, _lifeVar = 0;
    float _angle = 90, _angleVar = 0;
    float _speed = 0, _speedVar = 0;
    Vec2 _gravity;
    float _radialAccel = 0, _radialAccelVar = 0, _tangentialAccel = 0, _tangentialAccelVar = 0;
    Color4F _startColor, _startColorVar{0, 0, 0, 0}, _endColor, _endColorVar{0, 0, 0, 0};
    float _startSize = 0, _startSizeVar = 0, _endSize = -1, _endSizeVar = 0;
    float _startSpin = 0, _startSpinVar = 0, _endSpin = 0, _endSpinVar = 0;
    Vec2 _posVar;
    Mode _mode = Mode::GRAVITY;
    float _maxRadius = 0, _maxRadiusVar = 0, _minRadius = 0, _rotatePerSecond = 0, _rotatePerSecondVar = 0;
    float _emissionRate = 0;
    BlendFunc _blend = BlendFunc::ALPHA_PREMULTIPLIED;
    Texture2D* _texture = nullptr;  // retained
    Rect _uv{0, 0, 1, 1};           // the picture's part of the texture (texture coordinates, v down)
    std::string _textureName;
};

using ParticleSystemQuad = ParticleSystem;

}  // namespace engine
