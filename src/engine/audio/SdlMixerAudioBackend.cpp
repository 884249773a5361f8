/*
 * Plays effects and music through SDL_mixer, opening the device only when a sound is first loaded
 * or ready() is called. Loaded files are cached by path in Impl, which owns them until they are
 * unloaded, released or closed. An effect goes from path to cached chunk to a free mixer channel,
 * and the id handed out maps back to that channel. Since the mixer reuses channels, pause, resume
 * and stop first check through channelOf() that the id still owns its channel. Calls that reach
 * the mixer directly are guarded by the open state.
 */
#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "engine/audio/SimpleAudioEngine.h"
#include "engine/base/Log.h"

namespace engine {

namespace {
// Converts a 0..1 volume to the mixer's 0..128 scale, rounding to nearest: 0.25 gives 32.5, cut to
// 32. The clamp covers finite values slightly outside the range.
int mixVolume(float v) { return std::clamp(static_cast<int>(v * MIX_MAX_VOLUME + 0.5f), 0, MIX_MAX_VOLUME); }
}  // namespace

struct SdlMixerAudioBackend::Impl {
    enum class State { Closed, Open, Failed } state = State::Closed;

    // What an id needs to be checked and adjusted later: the chunk tells whether the channel still
    // plays this sound, and the gain lets a new effects volume be applied without losing the
    // effect's own level.
    struct Playing {
        int channel;
        Mix_Chunk* chunk;
        float gain;
    };
    std::map<std::string, Mix_Chunk*> chunks;  // by path
    std::map<unsigned int, Playing> effects;   // by id; entries go stale when a channel is reused
    unsigned int nextId = 1;
    float effectsVolume = 1.0f;

    std::map<std::string, Mix_Music*> music;  // by path
    // Borrowed from the music map. It survives a plain stop, so a later stop with releaseData can
    // still free the track.
    Mix_Music* current = nullptr;
    std::string currentPath;

    bool open() {
        if (state == State::Open) return true;
        if (state == State::Failed) return false;
        // Assume failure up front, so each early return below leaves the state at Failed. Later
        // calls then give up at once instead of retrying and logging again for each sound.
        state = State::Failed;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            log("SimpleAudioEngine: no audio (%s); sound is off", SDL_GetError());
            return false;
        }
        Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG);  // formats missing here fail per file, later
        if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
            log("SimpleAudioEngine: cannot open the audio device (%s); sound is off", Mix_GetError());
            Mix_Quit();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        Mix_AllocateChannels(32);
        state = State::Open;
        return true;
    }

    // Order matters: playback halts before the chunks and tracks it reads are freed, and those are
    // freed before the mixer closes. A Failed state has nothing to undo, as open() cleans up after
    // itself.
    void close() {
        if (state != State::Open) return;
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
        for (auto& [path, c] : chunks) Mix_FreeChunk(c);
        for (auto& [path, m] : music) Mix_FreeMusic(m);
        chunks.clear();
        music.clear();
        effects.clear();
        current = nullptr;
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        state = State::Closed;
    }

    // Returns the cached chunk for a path, loading it on first use. The cache keeps ownership, so
    // callers must not free the result. Null means an empty path, no device or a failed load;
    // failures are not cached, so the next request tries the file again.
    Mix_Chunk* chunk(const std::string& path) {
        if (path.empty() || !open()) return nullptr;
        auto it = chunks.find(path);
        if (it != chunks.end()) return it->second;
        Mix_Chunk* c = Mix_LoadWAV(path.c_str());
        if (!c) {
            log("SimpleAudioEngine: cannot load %s: %s", path.c_str(), Mix_GetError());
            return nullptr;
        }
        chunks[path] = c;
        return c;
    }

    // Same caching and ownership as chunk(), but for streamed music, which SDL_mixer keeps in a
    // separate type.
    Mix_Music* track(const std::string& path) {
        if (path.empty() || !open()) return nullptr;
        auto it = music.find(path);
        if (it != music.end()) return it->second;
        Mix_Music* m = Mix_LoadMUS(path.c_str());
        if (!m) {
            log("SimpleAudioEngine: cannot load %s: %s", path.c_str(), Mix_GetError());
            return nullptr;
        }
        music[path] = m;
        return m;
    }

    // The channel of a live effect id, or -1 once it has finished or its channel moved on.
    int channelOf(unsigned int id) {
        auto it = effects.find(id);
        if (it == effects.end() || state != State::Open) return -1;
        int ch = it->second.channel;
        // Mix_Playing also counts paused channels, so a paused effect keeps its id and can be
        // resumed. The chunk comparison catches a channel that has since been given another sound.
        if (Mix_Playing(ch) && Mix_GetChunk(ch) == it->second.chunk) return ch;
        effects.erase(it);
        return -1;
    }
};

SdlMixerAudioBackend::SdlMixerAudioBackend() : _impl(std::make_unique<Impl>()) {}
// Impl has no destructor of its own, so without this call the device and the cached sounds would
// stay open.
SdlMixerAudioBackend::~SdlMixerAudioBackend() { _impl->close(); }

bool SdlMixerAudioBackend::ready() { return _impl->open(); }

void SdlMixerAudioBackend::preloadEffect(const std::string&, const std::string& path) { _impl->chunk(path); }

void SdlMixerAudioBackend::unloadEffect(const std::string&, const std::string& path) {
    auto it = _impl->chunks.find(path);
    if (it == _impl->chunks.end()) return;
    // A chunk must not be freed while a channel still plays it.
    for (int ch = 0; ch < Mix_AllocateChannels(-1); ++ch)
        if (Mix_GetChunk(ch) == it->second && Mix_Playing(ch)) Mix_HaltChannel(ch);
    // The chunk must still be in the map here, as the iterator supplies the pointer; the entry
    // goes right after so that no later play finds freed memory.
    Mix_FreeChunk(it->second);
    _impl->chunks.erase(it);
}

unsigned int SdlMixerAudioBackend::playEffect(const std::string&, const std::string& path, bool loop, float, float pan,
                                              float gain, float volume) {
    Mix_Chunk* c = _impl->chunk(path);
    if (!c) return 0;
    // Channel -1 asks for the first free one. The loop argument counts repeats after the first
    // pass: 0 plays once, -1 repeats until halted.
    int ch = Mix_PlayChannel(-1, c, loop ? -1 : 0);
    if (ch < 0) return 0;  // every channel busy
    _impl->effectsVolume = volume;
    Mix_Volume(ch, mixVolume(gain * volume));
    // Pan -1..1: the far side fades out, the near side stays at full level.
    Uint8 left = static_cast<Uint8>(pan > 0 ? 255 * (1 - pan) : 255);
    // Pan 0.5 gives left 127 and right 255; pan -0.5 gives the reverse, and 0 leaves both at 255.
    Uint8 right = static_cast<Uint8>(pan < 0 ? 255 * (1 + pan) : 255);
    Mix_SetPanning(ch, left, right);
    for (auto it = _impl->effects.begin(); it != _impl->effects.end();)
        it = it->second.channel == ch ? _impl->effects.erase(it) : std::next(it);
    // Older ids on this channel were dropped above. Otherwise, replaying the same chunk there
    // would let an old id pass channelOf() and control the new sound.
    unsigned int id = _impl->nextId++;
    // After unsigned wraparound, skip 0, which callers read as "not played".
    if (_impl->nextId == 0) _impl->nextId = 1;
    _impl->effects[id] = {ch, c, gain};
    return id;
}

void SdlMixerAudioBackend::pauseEffect(unsigned int id) {
    int ch = _impl->channelOf(id);
    if (ch >= 0) Mix_Pause(ch);
}

void SdlMixerAudioBackend::resumeEffect(unsigned int id) {
    int ch = _impl->channelOf(id);
    if (ch >= 0) Mix_Resume(ch);
}

void SdlMixerAudioBackend::stopEffect(unsigned int id) {
    int ch = _impl->channelOf(id);
    if (ch >= 0) Mix_HaltChannel(ch);
    _impl->effects.erase(id);
}

void SdlMixerAudioBackend::pauseAllEffects() {
    if (_impl->state == Impl::State::Open) Mix_Pause(-1);
}

void SdlMixerAudioBackend::resumeAllEffects() {
    if (_impl->state == Impl::State::Open) Mix_Resume(-1);
}

void SdlMixerAudioBackend::stopAllEffects() {
    if (_impl->state == Impl::State::Open) Mix_HaltChannel(-1);
    _impl->effects.clear();
}

void SdlMixerAudioBackend::setEffectsVolume(float volume) {
    _impl->effectsVolume = volume;
    if (_impl->state != Impl::State::Open) return;
    // Scales from each effect's stored gain, so repeated changes do not build up: gain 0.5 at
    // volume 0.5 gives mixer level 32 whatever was set before.
    for (auto& [id, p] : _impl->effects) Mix_Volume(p.channel, mixVolume(p.gain * volume));
}

void SdlMixerAudioBackend::preloadBackgroundMusic(const std::string&, const std::string& path) { _impl->track(path); }

void SdlMixerAudioBackend::playBackgroundMusic(const std::string&, const std::string& path, bool loop, float volume) {
    Mix_Music* m = _impl->track(path);
    if (!m) {
        // A track that cannot be loaded also silences the one before it.
        if (_impl->state == Impl::State::Open) Mix_HaltMusic();
        _impl->current = nullptr;
        return;
    }
    Mix_VolumeMusic(mixVolume(volume));
    // Unlike the effect call, this count is of total plays, so once is 1 and not 0.
    if (Mix_PlayMusic(m, loop ? -1 : 1) != 0) {
        log("SimpleAudioEngine: cannot play %s: %s", path.c_str(), Mix_GetError());
        _impl->current = nullptr;
        return;
    }
    _impl->current = m;
    _impl->currentPath = path;
}

void SdlMixerAudioBackend::stopBackgroundMusic(bool releaseData) {
    if (_impl->state != Impl::State::Open) return;
    Mix_HaltMusic();
    // Needs both the pointer and currentPath, since the map entry must go with the freed track or
    // track() would hand out a dangling pointer.
    if (releaseData && _impl->current) {
        Mix_FreeMusic(_impl->current);
        _impl->music.erase(_impl->currentPath);
        _impl->current = nullptr;
    }
}

void SdlMixerAudioBackend::pauseBackgroundMusic() {
    if (_impl->state == Impl::State::Open) Mix_PauseMusic();
}

void SdlMixerAudioBackend::resumeBackgroundMusic() {
    if (_impl->state == Impl::State::Open) Mix_ResumeMusic();
}

void SdlMixerAudioBackend::rewindBackgroundMusic() {
    if (_impl->state == Impl::State::Open) Mix_RewindMusic();
}

bool SdlMixerAudioBackend::isBackgroundMusicPlaying() const {
    // The mixer reports paused music as playing, hence the second check.
    return _impl->state == Impl::State::Open && Mix_PlayingMusic() && !Mix_PausedMusic();
}

void SdlMixerAudioBackend::setBackgroundMusicVolume(float volume) {
    // Ignored while the device is closed; playBackgroundMusic() receives the volume again with
    // each track.
    if (_impl->state == Impl::State::Open) Mix_VolumeMusic(mixVolume(volume));
}

}  // namespace engine
