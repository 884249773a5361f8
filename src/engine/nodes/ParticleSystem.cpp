/*
 * Reads an emitter's settings from a property list, then spawns, moves and draws short-lived
 * textured squares. initWithDictionary stores each setting as a base value with a variance, emit
 * rolls one particle from them, and update first emits what is due, then ages and moves the live
 * particles that draw turns into quads. Particles are kept in world coordinates, so moving the
 * node shifts only where new ones appear. Stopping ends emission but lets live particles run out,
 * after which a system set to auto-remove leaves its parent.
 */
#include "engine/nodes/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Base64.h"
#include "engine/base/Log.h"
#include "engine/nodes/Plist.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/PictureAtlas.h"
#include "engine/nodes/TextureCache.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/Texture2D.h"

namespace engine {

namespace {
// Gives each system its own seed, so two effects started together do not look alike, while the
// same order of creation repeats the same sequences in the next run.
unsigned g_seedCounter = 0;
constexpr int kMaxParticlesCap = 10000;  // a hostile file must not allocate without bound

// Keeps the slash so a file name can be appended directly: "fx/fire.plist" gives "fx/", and a bare
// name gives an empty string.
std::string dirOf(const std::string& path) {
    size_t p = path.find_last_of('/');
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

// draw scales these channels to bytes, and converting a float outside the byte's range would be
// undefined.
Color4F clamp01(const Color4F& c) {
    return Color4F(clampf(c.r, 0, 1), clampf(c.g, 0, 1), clampf(c.b, 0, 1), clampf(c.a, 0, 1));
}
}  // namespace

ParticleSystem::ParticleSystem() : _rng(0x5EED0000u + (g_seedCounter++)) { _anchorPoint = Vec2(0.5f, 0.5f); }

ParticleSystem::~ParticleSystem() { safeRelease(_texture); }

ParticleSystem* ParticleSystem::create(const std::string& plistFile) {
    auto* fu = FileUtils::getInstance();
    bool ok = false;
    std::string text = fu->getStringFromFile(plistFile, &ok);
    if (!ok) {
        log("particles: \"%s\" not found", plistFile.c_str());
        return nullptr;
    }
    PlistValue root;
    std::string err;
    if (!parsePlist(text, root, &err) || !root.isDict()) {
        log("particles: \"%s\": %s", plistFile.c_str(), err.empty() ? "not a dictionary" : err.c_str());
        return nullptr;
    }
    // The resolved path is used only to find the folder for the picture; the name as given goes on
    // to the log messages and the cache key.
    std::string full = fu->fullPathForFilename(plistFile);
    return createWithDictionary(root, dirOf(full), plistFile);
}

ParticleSystem* ParticleSystem::createWithDictionary(const PlistValue& dict, const std::string& dir,
                                                     const std::string& name) {
    return createAutoreleased(new ParticleSystem(), &ParticleSystem::initWithDictionary, dict, dir, name);
}

bool ParticleSystem::initWithDictionary(const PlistValue& d, const std::string& dir, const std::string& name) {
    if (!Node::init()) return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _file = name;
    // A missing number reads as 0 unless a fallback is passed.
    auto f = [&](const char* key, double fallback = 0) { return static_cast<float>(d[key].asDouble(fallback)); };
    // Limits both the reserve below and the live particles: -5 becomes 0 and 50000 becomes 10000.
    _maxParticles = std::clamp(static_cast<int>(f("maxParticles")), 0, kMaxParticlesCap);
    _duration = f("duration", -1);
    if (_duration < 0) _duration = DURATION_INFINITY;
    _life = std::max(0.f, f("particleLifespan"));
    _lifeVar = f("particleLifespanVariance");
    _angle = f("angle");
    _angleVar = f("angleVariance");
    _speed = f("speed");
    _speedVar = f("speedVariance");
    _gravity = Vec2(f("gravityx"), f("gravityy"));
    _radialAccel = f("radialAcceleration");
    _radialAccelVar = f("radialAccelVariance");
    _tangentialAccel = f("tangentialAcceleration");
    _tangentialAccelVar = f("tangentialAccelVariance");
    _startColor = Color4F(f("startColorRed"), f("startColorGreen"), f("startColorBlue"), f("startColorAlpha"));
    _startColorVar = Color4F(f("startColorVarianceRed"), f("startColorVarianceGreen"), f("startColorVarianceBlue"),
                             f("startColorVarianceAlpha"));
    _endColor = Color4F(f("finishColorRed"), f("finishColorGreen"), f("finishColorBlue"), f("finishColorAlpha"));
    _endColorVar = Color4F(f("finishColorVarianceRed"), f("finishColorVarianceGreen"), f("finishColorVarianceBlue"),
                           f("finishColorVarianceAlpha"));
    _startSize = f("startParticleSize");
    _startSizeVar = f("startParticleSizeVariance");
    // A negative end size, which is also the value for a missing key, tells emit to keep the start
    // size for the whole life.
    _endSize = f("finishParticleSize", -1);
    _endSizeVar = f("finishParticleSizeVariance");
    _startSpin = f("rotationStart");
    _startSpinVar = f("rotationStartVariance");
    _endSpin = f("rotationEnd");
    _endSpinVar = f("rotationEndVariance");
    _posVar = Vec2(f("sourcePositionVariancex"), f("sourcePositionVariancey"));
    // Only type 1 selects the orbiting mode; other values fall back to gravity.
    _mode = static_cast<int>(f("emitterType")) == 1 ? Mode::RADIUS : Mode::GRAVITY;
    _maxRadius = f("maxRadius");
    _maxRadiusVar = f("maxRadiusVariance");
    _minRadius = f("minRadius");
    _rotatePerSecond = f("rotatePerSecond");
    _rotatePerSecondVar = f("rotatePerSecondVariance");
    // Tested with has so that a missing key keeps the default blend factor instead of becoming 0.
    if (d.has("blendFuncSource")) _blend.src = static_cast<uint32_t>(d["blendFuncSource"].asInt());
    if (d.has("blendFuncDestination")) _blend.dst = static_cast<uint32_t>(d["blendFuncDestination"].asInt());
    // Without a positive rate, one is derived that keeps the pool about full: 100 particles living
    // 2 seconds give 50 per second. A life of 0 uses the maximum itself to avoid dividing by zero.
    float rate = f("emissionRate");
    _emissionRate = rate > 0 ? rate : (_life > 0 ? _maxParticles / _life : static_cast<float>(_maxParticles));
    _particles.reserve(static_cast<size_t>(_maxParticles));

    // Picture: beside the plist, through the search paths, then the embedded copy.
    _textureName = d["textureFileName"].asString();
    auto* cache = TextureCache::getInstance();
    auto* fu = FileUtils::getInstance();
    Texture2D* tex = nullptr;
    Rect uv(0, 0, 1, 1);
    if (!_textureName.empty()) {
        std::string file = !dir.empty() && fu->isFileExist(dir + _textureName) ? dir + _textureName
                           : fu->isFileExist(_textureName)                     ? _textureName
                                                                               : std::string();
        AtlasPlace place;
        if (!file.empty() && PictureAtlas::getInstance()->find(fu->fullPathForFilename(file), Rect::ZERO, place)) {
            // Packed on an atlas page: draw from its rect there.
            tex = place.page;
            // Turns the pixel rectangle into fractions of the page: x 256 and width 64 on a page
            // 1024 wide give 0.25 and 0.0625.
            float tw = static_cast<float>(tex->getPixelsWide()), th = static_cast<float>(tex->getPixelsHigh());
            uv = Rect(place.rect.origin.x / tw, place.rect.origin.y / th, place.rect.size.width / tw,
                      place.rect.size.height / th);
        } else if (!file.empty()) {
            tex = cache->addImage(file);
        }
    }
    // Also reached when a picture file was found but gave no texture. A data value already holds
    // bytes, while other kinds are decoded as Base64 text.
    if (!tex && d.has("textureImageData")) {
        std::string raw = d["textureImageData"].kind() == PlistValue::Kind::Data
                              ? d["textureImageData"].asString()
                              : decodeBase64(d["textureImageData"].asString(), Base64Spaces::Skip);
        std::string png;
        if (!inflateBytes(raw, png)) png = raw;  // some tools embed the PNG uncompressed
        // The plist's name is part of the key so that embedded pictures of different effects do
        // not share a cache entry, as in "fire.plist#embedded".
        std::string key = name + "#" + (_textureName.empty() ? "embedded" : _textureName);
        tex = cache->addImageData(key, reinterpret_cast<const uint8_t*>(png.data()), png.size());
    }
    // A missing picture is only logged; init still succeeds and the simulation runs.
    if (!tex) log("particles: \"%s\": no picture \"%s\"", name.c_str(), _textureName.c_str());
    setTexture(tex);
    if (tex) {
        // Must come after setTexture, which resets the rectangle and size to the whole texture;
        // otherwise a packed picture would show its entire atlas page.
        _uv = uv;
        setContentSize(Size(uv.size.width * tex->getPixelsWide(), uv.size.height * tex->getPixelsHigh()));
    }
    scheduleUpdate();
    return true;
}

void ParticleSystem::setTexture(Texture2D* texture) {
    // Retained before the old one is released, so setting the same texture again cannot free it in
    // between.
    safeRetain(texture);
    safeRelease(_texture);
    _texture = texture;
    _uv = Rect(0, 0, 1, 1);
    if (_texture) setContentSize(_texture->getContentSize());
}

void ParticleSystem::onEnter() {
    Node::onEnter();
    // update may have unscheduled itself on auto-removal, so entering a tree again schedules it
    // anew. Such a system still needs resetSystem first, or it removes itself at the next update.
    scheduleUpdate();
}

// Used as base + variance * rnd(), so a speed of 100 with variance 20 falls between 80 and 120.
float ParticleSystem::rnd() { return std::uniform_real_distribution<float>(-1.f, 1.f)(_rng); }

// Leaves the particle list alone; emission resumes only after resetSystem, which also clears the
// list.
void ParticleSystem::stopSystem() {
    _active = false;
    _elapsed = _duration;
    _emitCounter = 0;
}

void ParticleSystem::resetSystem() {
    _active = true;
    _elapsed = 0;
    _emitCounter = 0;
    _particles.clear();
}

void ParticleSystem::emit(const AffineTransform& toWorld) {
    Particle p;
    p.timeToLive = std::max(0.f, _life + _lifeVar * rnd());
    // Leaves before the divisions by timeToLive below. The caller still takes the interval off its
    // counter, so its loop ends even when no particle is born.
    if (p.timeToLive <= 0) return;
    Vec2 local = Vec2(_posVar.x * rnd(), _posVar.y * rnd());
    // The emitter's source sits at the node's anchor point.
    p.pos = toWorld.apply(getAnchorPointInPoints() + local);
    // The origin leaves out the random offset, so radial pull and orbits centre on the emitter's
    // source and not on the spot where the particle appeared.
    p.origin = toWorld.apply(getAnchorPointInPoints());
    Color4F s = clamp01(Color4F(_startColor.r + _startColorVar.r * rnd(), _startColor.g + _startColorVar.g * rnd(),
                                _startColor.b + _startColorVar.b * rnd(), _startColor.a + _startColorVar.a * rnd()));
    Color4F e = clamp01(Color4F(_endColor.r + _endColorVar.r * rnd(), _endColor.g + _endColorVar.g * rnd(),
                                _endColor.b + _endColorVar.b * rnd(), _endColor.a + _endColorVar.a * rnd()));
    p.color = s;
    // Rates of change per second: alpha going from 1 to 0 over 2 seconds gives -0.5.
    p.deltaColor = Color4F((e.r - s.r) / p.timeToLive, (e.g - s.g) / p.timeToLive, (e.b - s.b) / p.timeToLive,
                           (e.a - s.a) / p.timeToLive);
    float startSize = std::max(0.f, _startSize + _startSizeVar * rnd());
    p.size = startSize;
    float endSize = _endSize < 0 ? startSize : std::max(0.f, _endSize + _endSizeVar * rnd());
    p.deltaSize = (endSize - startSize) / p.timeToLive;
    float startSpin = _startSpin + _startSpinVar * rnd();
    float endSpin = _endSpin + _endSpinVar * rnd();
    p.rotation = startSpin;
    p.deltaRotation = (endSpin - startSpin) / p.timeToLive;
    float a = degreesToRadians(_angle + _angleVar * rnd());
    if (_mode == Mode::GRAVITY) {
        float speed = _speed + _speedVar * rnd();
        // dir is a velocity along world axes. It is not passed through toWorld, so rotating or
        // scaling the node does not alter the flight.
        p.dir = Vec2(std::cos(a), std::sin(a)) * speed;
        p.radialAccel = _radialAccel + _radialAccelVar * rnd();
        p.tangentialAccel = _tangentialAccel + _tangentialAccelVar * rnd();
    } else {
        float startR = _maxRadius + _maxRadiusVar * rnd();
        p.radius = startR;
        // The radius runs from its rolled start to _minRadius exactly over the particle's life.
        p.deltaRadius = (_minRadius - startR) / p.timeToLive;
        p.angle = a;
        // Holds radians per second in spite of its name, since update adds it straight to the
        // angle in radians.
        p.degreesPerSecond = degreesToRadians(_rotatePerSecond + _rotatePerSecondVar * rnd());
    }
    _particles.push_back(p);
}

void ParticleSystem::update(float dt) {
    if (dt <= 0) return;
    AffineTransform toWorld = getNodeToWorldTransform();
    if (_active && _emissionRate > 0) {
        // Here rate is the number of seconds between particles. At 50 per second it is 0.02, so a
        // step of 0.05 emits two and carries 0.01 over.
        float rate = 1.0f / _emissionRate;
        _emitCounter += dt;
        while (static_cast<int>(_particles.size()) < _maxParticles && _emitCounter > rate) {
            emit(toWorld);
            _emitCounter -= rate;
        }
        // When the pool is full the counter would keep growing and cause a burst once room
        // appears, so only the remainder is kept.
        if (_emitCounter > rate) _emitCounter = std::fmod(_emitCounter, rate);
    }
    // Checked after emission, so even a duration of 0 gets one update's worth of particles.
    if (_active) {
        _elapsed += dt;
        if (_duration != DURATION_INFINITY && _elapsed >= _duration) stopSystem();
    }
    for (size_t i = 0; i < _particles.size();) {
        Particle& p = _particles[i];
        p.timeToLive -= dt;
        if (p.timeToLive <= 0) {
            // The last particle fills the gap and i stays put, so the moved one is still processed
            // in this pass. Removal is cheap but changes the drawing order.
            _particles[i] = _particles.back();
            _particles.pop_back();
            continue;
        }
        if (_mode == Mode::GRAVITY) {
            Vec2 radial = (p.pos - p.origin).getNormalized();
            // The outward direction turned a quarter counterclockwise: (1, 0) becomes (0, 1).
            Vec2 tangential(-radial.y, radial.x);
            Vec2 acc = _gravity + radial * p.radialAccel + tangential * p.tangentialAccel;
            // Velocity changes before position, so this step's acceleration already counts in the
            // move.
            p.dir += acc * dt;
            p.pos += p.dir * dt;
        } else {
            p.angle += p.degreesPerSecond * dt;
            p.radius += p.deltaRadius * dt;
            // Computed afresh from the origin each time. Both parts are negated, so angle 0 with
            // radius 50 lies 50 to the left of the origin.
            p.pos = p.origin + Vec2(-std::cos(p.angle) * p.radius, -std::sin(p.angle) * p.radius);
        }
        p.color = clamp01(Color4F(p.color.r + p.deltaColor.r * dt, p.color.g + p.deltaColor.g * dt,
                                  p.color.b + p.deltaColor.b * dt, p.color.a + p.deltaColor.a * dt));
        p.size = std::max(0.f, p.size + p.deltaSize * dt);
        p.rotation += p.deltaRotation * dt;
        ++i;
    }
    // Stays the last step because removal may destroy this object, after which no member may be
    // used.
    if (_autoRemove && !_active && _particles.empty() && getParent()) {
        unscheduleUpdate();
        removeFromParentAndCleanup(true);
    }
}

void ParticleSystem::draw(Renderer* renderer, const AffineTransform& transform, uint32_t) {
    if (!renderer || _particles.empty()) return;
    // Particles are in world space; only the emitter's scale applies to their size.
    float scale = std::sqrt(std::fabs(transform.a * transform.d - transform.b * transform.c));
    for (const Particle& p : _particles) {
        // The scale is the square root of the transform's area factor, so a node scaled 2 by 8
        // draws its particles 4 times as large and still square.
        float half = p.size * scale / 2;
        if (half <= 0) continue;
        // The node's displayed tint and opacity are applied here at draw time, so fading the node
        // also fades particles already in flight.
        Color4B c(
            static_cast<uint8_t>(p.color.r * _displayedColor.r), static_cast<uint8_t>(p.color.g * _displayedColor.g),
            static_cast<uint8_t>(p.color.b * _displayedColor.b), static_cast<uint8_t>(p.color.a * _displayedOpacity));
        // The quad is built around (0, 0), so it turns about its own centre and is then placed at
        // the particle's world position.
        AffineTransform m = AffineTransform::IDENTITY.translate(p.pos.x, p.pos.y).rotate(-degreesToRadians(p.rotation));
        const float L = _uv.getMinX(), R = _uv.getMaxX(), T = _uv.getMinY(), B = _uv.getMaxY();
        auto q = makeNodeQuad(Rect(-half, -half, half * 2, half * 2), m, c, {L, T}, {R, T}, {L, B}, {R, B});
        renderer->drawTexturedQuad(_texture, q, _blend, _globalZOrder, _localZOrder, c.a, Color3B(c.r, c.g, c.b), _file,
                                   _name, _tag);
    }
}

}  // namespace engine
