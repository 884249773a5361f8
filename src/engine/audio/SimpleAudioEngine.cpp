/*
 * Turns game requests by file name into backend calls. Each file request is resolved to a full
 * path first, and volumes, pan and gain are brought into range before they are passed on. The
 * engine holds the music and effects volumes itself and sends the current one with each play, so a
 * newly installed backend needs no separate setup. Forwarding goes through getBackend(), which
 * creates the SDL_mixer backend on demand if none was installed.
 */
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/base/Log.h"

#include <algorithm>
#include <cstdio>

#include "engine/platform/FileUtils.h"

namespace engine {

namespace {
// NaN is the only value unequal to itself. std::clamp would let it through, so it is turned into 0
// here.
float clamp01(float v) { return v != v ? 0.0f : std::clamp(v, 0.0f, 1.0f); }
}  // namespace

static SimpleAudioEngine* s_audio = nullptr;

SimpleAudioEngine* SimpleAudioEngine::getInstance() {
    if (!s_audio) s_audio = new SimpleAudioEngine();
    return s_audio;
}

// Does nothing when no instance exists. Pointers from getInstance() or getBackend() are dead
// afterwards, and the volumes return to 1 with the next instance.
void SimpleAudioEngine::end() {
    if (!s_audio) return;
    if (s_audio->_backend) {
        s_audio->_backend->stopAllEffects();
        s_audio->_backend->stopBackgroundMusic(true);
    }
    delete s_audio;
    s_audio = nullptr;
}

void SimpleAudioEngine::setBackend(std::unique_ptr<AudioBackend> backend) {
    if (_backend) {
        _backend->stopAllEffects();
        _backend->stopBackgroundMusic(true);
    }
    // A null backend simply leaves the slot empty, and getBackend() fills it with the default on
    // next use.
    _backend = std::move(backend);
}

AudioBackend* SimpleAudioEngine::getBackend() {
    if (!_backend) _backend = std::make_unique<SdlMixerAudioBackend>();
    return _backend.get();
}

NullAudioBackend* SimpleAudioEngine::useNullBackend() {
    auto backend = std::make_unique<NullAudioBackend>();
    // Taken before the move empties the unique_ptr. It stays valid until the backend is replaced
    // or end() runs.
    NullAudioBackend* raw = backend.get();
    setBackend(std::move(backend));
    return raw;
}

std::string SimpleAudioEngine::resolve(const std::string& file) {
    std::string path = FileUtils::getInstance()->fullPathForFilename(file);
    // insert() reports true only for a name not seen before, which limits the log to one line per
    // name.
    if (path.empty() && _reportedMissing.insert(file).second)
        log("SimpleAudioEngine: no sound file \"%s\"", file.c_str());
    return path;
}

void SimpleAudioEngine::preloadBackgroundMusic(const std::string& file) {
    getBackend()->preloadBackgroundMusic(file, resolve(file));
}

void SimpleAudioEngine::playBackgroundMusic(const std::string& file, bool loop) {
    // An unresolved file is still forwarded with an empty path, so the backend can stop the
    // previous track.
    getBackend()->playBackgroundMusic(file, resolve(file), loop, _musicVolume);
}

void SimpleAudioEngine::stopBackgroundMusic(bool releaseData) { getBackend()->stopBackgroundMusic(releaseData); }
void SimpleAudioEngine::pauseBackgroundMusic() { getBackend()->pauseBackgroundMusic(); }
void SimpleAudioEngine::resumeBackgroundMusic() { getBackend()->resumeBackgroundMusic(); }
void SimpleAudioEngine::rewindBackgroundMusic() { getBackend()->rewindBackgroundMusic(); }
bool SimpleAudioEngine::isBackgroundMusicPlaying() { return getBackend()->isBackgroundMusicPlaying(); }

void SimpleAudioEngine::setBackgroundMusicVolume(float volume) {
    _musicVolume = clamp01(volume);
    getBackend()->setBackgroundMusicVolume(_musicVolume);
}

void SimpleAudioEngine::setEffectsVolume(float volume) {
    _effectsVolume = clamp01(volume);
    getBackend()->setEffectsVolume(_effectsVolume);
}

unsigned int SimpleAudioEngine::playEffect(const std::string& file, bool loop, float pitch, float pan, float gain) {
    // NaN pan becomes centre. Pitch is passed on unchanged.
    pan = pan != pan ? 0.0f : std::clamp(pan, -1.0f, 1.0f);
    return getBackend()->playEffect(file, resolve(file), loop, pitch, pan, clamp01(gain), _effectsVolume);
}

void SimpleAudioEngine::pauseEffect(unsigned int id) { getBackend()->pauseEffect(id); }
void SimpleAudioEngine::pauseAllEffects() { getBackend()->pauseAllEffects(); }
void SimpleAudioEngine::resumeEffect(unsigned int id) { getBackend()->resumeEffect(id); }
void SimpleAudioEngine::resumeAllEffects() { getBackend()->resumeAllEffects(); }
void SimpleAudioEngine::stopEffect(unsigned int id) { getBackend()->stopEffect(id); }
void SimpleAudioEngine::stopAllEffects() { getBackend()->stopAllEffects(); }
void SimpleAudioEngine::preloadEffect(const std::string& file) { getBackend()->preloadEffect(file, resolve(file)); }
void SimpleAudioEngine::unloadEffect(const std::string& file) { getBackend()->unloadEffect(file, resolve(file)); }

}  // namespace engine
