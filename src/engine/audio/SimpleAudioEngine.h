// The simple audio engine: background music (one track at a time) plus short effects.
//
// Game code names sounds by file; the engine resolves them through FileUtils' search
// paths and hands them to a backend:
//   - SdlMixerAudioBackend (the default): SDL_mixer. It opens the audio device itself on
//     first use; when no device can be opened it logs once and then behaves like a
//     silent backend (effects get id 0, music never plays).
//   - NullAudioBackend: plays nothing and records every call (tests; the headless host).
// Volumes are 0..1 (values outside are clamped). Effect ids are never 0; 0 means "not
// played" (missing file, no device). Main thread only; process-wide singleton.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace engine {

// Everything a backend is asked to do. `file` is the name the game gave, `path` the
// resolved file ("" when it was not found).
class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    virtual void preloadEffect(const std::string& file, const std::string& path) = 0;
    virtual void unloadEffect(const std::string& file, const std::string& path) = 0;
    // Returns the effect's id, or 0 when it does not play. `volume` is the effects volume.
    virtual unsigned int playEffect(const std::string& file, const std::string& path, bool loop, float pitch, float pan,
                                    float gain, float volume) = 0;
    virtual void pauseEffect(unsigned int id) = 0;
    virtual void resumeEffect(unsigned int id) = 0;
    virtual void stopEffect(unsigned int id) = 0;
    virtual void pauseAllEffects() = 0;
    virtual void resumeAllEffects() = 0;
    virtual void stopAllEffects() = 0;
    virtual void setEffectsVolume(float volume) = 0;

    virtual void preloadBackgroundMusic(const std::string& file, const std::string& path) = 0;
    virtual void playBackgroundMusic(const std::string& file, const std::string& path, bool loop, float volume) = 0;
    virtual void stopBackgroundMusic(bool releaseData) = 0;
    virtual void pauseBackgroundMusic() = 0;
    virtual void resumeBackgroundMusic() = 0;
    virtual void rewindBackgroundMusic() = 0;
    virtual bool isBackgroundMusicPlaying() const = 0;
    virtual void setBackgroundMusicVolume(float volume) = 0;
};

// One recorded call of the null backend.
struct AudioCall {
    std::string op;       // the backend method's name, e.g. "playEffect", "stopAllEffects"
    std::string file;     // as the game named it ("" for calls without a file)
    std::string path;     // resolved ("" when not found)
    unsigned int id = 0;  // effect id given or addressed (0 when none)
    bool loop = false;
    float pitch = 1.0f, pan = 0.0f, gain = 1.0f;
    float volume = 0.0f;  // the volume that applied to / was set by the call
    bool releaseData = false;
};

// Plays nothing, records everything, and keeps just enough state to answer like a real
// backend: music plays from play to stop (not while paused) when its file exists; every
// effect whose file exists gets a fresh id.
//
// The record is bounded: past 2 x kKeptCalls calls the older ones are dropped down to the
// latest kKeptCalls, so a long run's memory does not grow with the sounds it played.
class NullAudioBackend : public AudioBackend {
public:
    static constexpr size_t kKeptCalls = 4096;
    const std::vector<AudioCall>& calls() const { return _calls; }
    void clearCalls() { _calls.clear(); }
    // How many recorded calls have this op (and, when given, this file).
    size_t count(const std::string& op, const std::string& file = {}) const;
    const AudioCall* last(const std::string& op) const;  // the latest call with this op, or null
    const std::string& currentMusic() const { return _music; }

    void preloadEffect(const std::string& file, const std::string& path) override;
    void unloadEffect(const std::string& file, const std::string& path) override;
    unsigned int playEffect(const std::string& file, const std::string& path, bool loop, float pitch, float pan,
                            float gain, float volume) override;
    void pauseEffect(unsigned int id) override;
    void resumeEffect(unsigned int id) override;
    void stopEffect(unsigned int id) override;
    void pauseAllEffects() override;
    void resumeAllEffects() override;
    void stopAllEffects() override;
    void setEffectsVolume(float volume) override;
    void preloadBackgroundMusic(const std::string& file, const std::string& path) override;
    void playBackgroundMusic(const std::string& file, const std::string& path, bool loop, float volume) override;
    void stopBackgroundMusic(bool releaseData) override;
    void pauseBackgroundMusic() override;
    void resumeBackgroundMusic() override;
    void rewindBackgroundMusic() override;
    bool isBackgroundMusicPlaying() const override { return _musicPlaying && !_musicPaused; }
    void setBackgroundMusicVolume(float volume) override;

private:
    AudioCall& record(const std::string& op, const std::string& file = {}, const std::string& path = {});
    std::vector<AudioCall> _calls;
    unsigned int _nextId = 1;
    std::string _music;
    bool _musicPlaying = false;
    bool _musicPaused = false;
};

class SdlMixerAudioBackend : public AudioBackend {
public:
    SdlMixerAudioBackend();
    ~SdlMixerAudioBackend() override;
    // True once the device is open; opens it on first call. False when it cannot be.
    bool ready();

    void preloadEffect(const std::string& file, const std::string& path) override;
    void unloadEffect(const std::string& file, const std::string& path) override;
    unsigned int playEffect(const std::string& file, const std::string& path, bool loop, float pitch, float pan,
                            float gain, float volume) override;
    void pauseEffect(unsigned int id) override;
    void resumeEffect(unsigned int id) override;
    void stopEffect(unsigned int id) override;
    void pauseAllEffects() override;
    void resumeAllEffects() override;
    void stopAllEffects() override;
    void setEffectsVolume(float volume) override;
    void preloadBackgroundMusic(const std::string& file, const std::string& path) override;
    void playBackgroundMusic(const std::string& file, const std::string& path, bool loop, float volume) override;
    void stopBackgroundMusic(bool releaseData) override;
    void pauseBackgroundMusic() override;
    void resumeBackgroundMusic() override;
    void rewindBackgroundMusic() override;
    bool isBackgroundMusicPlaying() const override;
    void setBackgroundMusicVolume(float volume) override;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

class SimpleAudioEngine {
public:
    static SimpleAudioEngine* getInstance();
    // Stops everything, closes the backend and forgets the instance (the next
    // getInstance starts afresh with the default backend).
    static void end();

    // Replaces the backend (the old one is stopped and destroyed). Null restores the default.
    void setBackend(std::unique_ptr<AudioBackend> backend);
    AudioBackend* getBackend();
    // Installs a fresh NullAudioBackend and returns it (owned by the engine).
    NullAudioBackend* useNullBackend();

    void preloadBackgroundMusic(const std::string& file);
    void playBackgroundMusic(const std::string& file, bool loop = false);
    void stopBackgroundMusic(bool releaseData = false);
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool willPlayBackgroundMusic() const { return true; }
    bool isBackgroundMusicPlaying();
    float getBackgroundMusicVolume() const { return _musicVolume; }
    void setBackgroundMusicVolume(float volume);

    float getEffectsVolume() const { return _effectsVolume; }
    void setEffectsVolume(float volume);
    // pitch: 1 is as recorded (the SDL_mixer backend cannot change it); pan: -1 left .. 1
    // right; gain: 0..1, multiplied by the effects volume.
    unsigned int playEffect(const std::string& file, bool loop = false, float pitch = 1.0f, float pan = 0.0f,
                            float gain = 1.0f);
    void pauseEffect(unsigned int id);
    void pauseAllEffects();
    void resumeEffect(unsigned int id);
    void resumeAllEffects();
    void stopEffect(unsigned int id);
    void stopAllEffects();
    void preloadEffect(const std::string& file);
    void unloadEffect(const std::string& file);

private:
    SimpleAudioEngine() = default;
    std::string resolve(const std::string& file);

    std::unique_ptr<AudioBackend> _backend;
    float _musicVolume = 1.0f;
    float _effectsVolume = 1.0f;
    std::set<std::string> _reportedMissing;  // each missing file is logged once
};

}  // namespace engine
