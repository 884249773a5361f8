/*
 * Stands in for an audio device by writing each request into a list of calls and making no sound.
 * Commands go through record(), which appends an entry that the caller then completes with the
 * fields its operation uses. Alongside the list, a few music flags and an id counter let playback
 * queries and returned ids follow from what was asked. count() and last() read the list back.
 */
#include "engine/audio/SimpleAudioEngine.h"

namespace engine {

// The returned reference points into _calls, so fill it in before the next record(), which may
// move or drop entries. With 8192 calls held, the oldest 4096 go first and the new one makes 4097.
AudioCall& NullAudioBackend::record(const std::string& op, const std::string& file, const std::string& path) {
    AudioCall call;
    call.op = op;
    call.file = file;
    call.path = path;
    // A long headless run plays thousands of sounds an hour: keep the latest calls only,
    // dropping the older half at a time so recording stays cheap.
    if (_calls.size() >= 2 * kKeptCalls) _calls.erase(_calls.begin(), _calls.end() - kKeptCalls);
    _calls.push_back(std::move(call));
    return _calls.back();
}

// Sees only calls still kept, so a total can fall after older ones are dropped.
size_t NullAudioBackend::count(const std::string& op, const std::string& file) const {
    size_t n = 0;
    for (const auto& c : _calls)
        if (c.op == op && (file.empty() || c.file == file)) ++n;
    return n;
}

// Searches from the newest end. The pointer is good only until the next recorded call or
// clearCalls().
const AudioCall* NullAudioBackend::last(const std::string& op) const {
    for (auto it = _calls.rbegin(); it != _calls.rend(); ++it)
        if (it->op == op) return &*it;
    return nullptr;
}

void NullAudioBackend::preloadEffect(const std::string& file, const std::string& path) {
    record("preloadEffect", file, path);
}

void NullAudioBackend::unloadEffect(const std::string& file, const std::string& path) {
    record("unloadEffect", file, path);
}

unsigned int NullAudioBackend::playEffect(const std::string& file, const std::string& path, bool loop, float pitch,
                                          float pan, float gain, float volume) {
    AudioCall& c = record("playEffect", file, path);
    c.loop = loop;
    c.pitch = pitch;
    c.pan = pan;
    c.gain = gain;
    c.volume = volume;
    // A missing file uses up no id: found, missing, found gives 1, 0, 2 on a fresh backend.
    c.id = path.empty() ? 0 : _nextId++;
    return c.id;
}

void NullAudioBackend::pauseEffect(unsigned int id) { record("pauseEffect").id = id; }
void NullAudioBackend::resumeEffect(unsigned int id) { record("resumeEffect").id = id; }
void NullAudioBackend::stopEffect(unsigned int id) { record("stopEffect").id = id; }
void NullAudioBackend::pauseAllEffects() { record("pauseAllEffects"); }
void NullAudioBackend::resumeAllEffects() { record("resumeAllEffects"); }
void NullAudioBackend::stopAllEffects() { record("stopAllEffects"); }
void NullAudioBackend::setEffectsVolume(float volume) { record("setEffectsVolume").volume = volume; }

void NullAudioBackend::preloadBackgroundMusic(const std::string& file, const std::string& path) {
    record("preloadBackgroundMusic", file, path);
}

void NullAudioBackend::playBackgroundMusic(const std::string& file, const std::string& path, bool loop, float volume) {
    AudioCall& c = record("playBackgroundMusic", file, path);
    c.loop = loop;
    c.volume = volume;
    // Like the real thing: a new track replaces the old one; a missing file stops it.
    _music = path.empty() ? std::string() : file;
    _musicPlaying = !path.empty();
    // Without this, a track started after a pause would be reported as not playing.
    _musicPaused = false;
}

void NullAudioBackend::stopBackgroundMusic(bool releaseData) {
    record("stopBackgroundMusic").releaseData = releaseData;
    _musicPlaying = false;
    _musicPaused = false;
}

void NullAudioBackend::pauseBackgroundMusic() {
    record("pauseBackgroundMusic");
    // A pause with no music playing is recorded but changes no state.
    if (_musicPlaying) _musicPaused = true;
}

void NullAudioBackend::resumeBackgroundMusic() {
    record("resumeBackgroundMusic");
    _musicPaused = false;
}

void NullAudioBackend::rewindBackgroundMusic() { record("rewindBackgroundMusic"); }

void NullAudioBackend::setBackgroundMusicVolume(float volume) { record("setBackgroundMusicVolume").volume = volume; }

}  // namespace engine
