/*
 * Turns sound ids into file names and passes play, stop and volume requests to the engine, subject
 * to two saved switches. The constructor loads the switches, changeMute flips and saves one, and
 * mute brings the engine into line with both. A switch counts as on only when it equals 1.
 * getFilename writes into the member buffer _name, which the play and preload methods share.
 */
#include "bridge/AudioHelper.h"

#include <cstdio>

#include "engine/audio/SimpleAudioEngine.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

namespace {

constexpr float kMusicVolume = 0.5f;
constexpr float kEffectsVolume = 1.0f;

// Base names by id; the blanks in three of them are part of the shipped file names.
const char* baseName(int id) {
    // Position decides the id: entry 0 is 1000 and the last, entry 25, is 1025. Inserting a name
    // in the middle would shift the ids after it.
    static const char* const kEffects[] = {
        "button_00",        "cube_00",
        "cube_02",          "scenes_04",
        "cube_06",          "start",
        "achievement_00",   "coin_00",
        "praise_00",        "button_01",
        "tool_01",          "tool_02_01",
        "tool_02_02",       "tool_03",
        "tool_04",          "tree",
        "pop_level_open",   "pop_level_change",
        "pop _rank_open",   "pop _gift_open",
        "pop_reward_open",  "pop_common_open",
        "pop_common_close", "pop_spring",
        "pop_brand",        "pop _activity_open",
    };
    if (id == AudioHelper::kMusicId) return "scenes_00";
    int i = id - AudioHelper::kFirstEffectId;
    if (i >= 0 && i < int(sizeof kEffects / sizeof kEffects[0])) return kEffects[i];
    return nullptr;
}

engine::SimpleAudioEngine* audio() { return engine::SimpleAudioEngine::getInstance(); }

}  // namespace

AudioHelper::AudioHelper() {
    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    _music = save->loadInt(SaveId::kMusic);
    _effect = save->loadInt(SaveId::kEffects);
    _name[0] = '\0';
    audio()->setEffectsVolume(kEffectsVolume);
    audio()->setBackgroundMusicVolume(kMusicVolume);
}

const char* AudioHelper::getFilename(int id) {
    const char* base = baseName(id);
    if (base) {
        std::snprintf(_name, sizeof _name, "%s.mp3", base);
    } else {
        std::snprintf(_name, sizeof _name, "null");
    }
    return _name;
}

void AudioHelper::preload() {
    // The loop has no fixed end; it stops at the first id without a name, here 1026. A gap in the
    // ids would cut the preload short.
    for (int id = kFirstEffectId;; ++id) {
        std::string file = getFilename(id);
        if (file == "null") break;
        audio()->preloadEffect(file);
    }
    for (int id = kMusicId;; ++id) {
        std::string file = getFilename(id);
        if (file == "null") break;
        audio()->preloadBackgroundMusic(file);
    }
}

void AudioHelper::playBGM(int id) {
    // A track already playing is kept: screens that ask for the music again do not restart it.
    if (_music != 1 || audio()->isBackgroundMusicPlaying()) return;
    audio()->stopBackgroundMusic(false);
    audio()->playBackgroundMusic(getFilename(id), true);
    // Set again at each start because mute() leaves the music volume at 0 when the switch is off.
    audio()->setBackgroundMusicVolume(kMusicVolume);
}

void AudioHelper::stopBGM() { audio()->stopBackgroundMusic(false); }

void AudioHelper::resumeBGM() {
    if (_music == 1) audio()->resumeBackgroundMusic();
}

void AudioHelper::playEffect(int id) {
    if (_effect != 1) return;
    audio()->playEffect(getFilename(id), false, 1.0f, 0.0f, 1.0f);
}

void AudioHelper::changeMute(bool music) {
    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    if (music) {
        // Any stored value other than 1 counts as off, so flipping it gives 1.
        _music = _music == 1 ? 0 : 1;
        save->saveInt(SaveId::kMusic, _music);
    } else {
        _effect = _effect == 1 ? 0 : 1;
        save->saveInt(SaveId::kEffects, _effect);
    }
    mute();
}

void AudioHelper::mute() {
    if (_effect == 1) {
        audio()->setEffectsVolume(kEffectsVolume);
    } else {
        // Effects already sounding are stopped first; the zero volume then covers later ones.
        audio()->stopAllEffects();
        audio()->setEffectsVolume(0.0f);
    }
    if (_music == 1) {
        audio()->setBackgroundMusicVolume(kMusicVolume);
        // playBGM tests _music itself, so changeMute has to update the switch before it calls
        // mute().
        if (!audio()->isBackgroundMusicPlaying()) playBGM(kMusicId);
    } else {
        audio()->stopBackgroundMusic(false);
        audio()->setBackgroundMusicVolume(0.0f);
    }
}
