/*
 * Checks the sound helper by recording what it asks of the audio engine, with no sound played.
 * `SoundTest` points the file lookup at the test audio directory and installs a null backend that
 * lists each request. `makeAudio` stores the two switches and then creates a helper that starts
 * from them. Tests call the helper and compare the recorded calls, the engine's volumes and the
 * saved switches, often after `clearCalls` so that earlier requests don't count.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <json/json.h>

#include "bridge/AudioHelper.h"
#include "bridge/analytics/MobClickCpp.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/UserDefault.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"

namespace {

using engine::NullAudioBackend;
using engine::SimpleAudioEngine;

class SoundTest : public ::testing::Test {
protected:
    std::string dir;
    NullAudioBackend* backend = nullptr;

    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "plonko-sound-XXXXXX").string();
        dir = std::string(mkdtemp(tmpl.data())) + "/";
        engine::UserDefault::destroyInstance();
        auto* files = engine::FileUtils::getInstance();
        files->reset();
        files->setWritablePath(dir);
        const std::string audios = std::string(PLONKO_TEST_DATA) + "/bridge_sound/audios";
        files->setDefaultResourceRootPath(audios);
        files->setSearchPaths({audios});
        // The fixture borrows this pointer and never deletes it; it must not be used once
        // `TearDown` has ended the engine.
        backend = SimpleAudioEngine::getInstance()->useNullBackend();
    }
    void TearDown() override {
        SimpleAudioEngine::end();
        engine::UserDefault::destroyInstance();
        engine::FileUtils::getInstance()->reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    SaveHelper* save() { return Singleton<SaveHelper>::GetInstance(); }
    // A sound singleton as it starts with the given switches on record.
    AudioHelper makeAudio(int music, int effects) {
        // Slot 2 holds the music switch and slot 3 the effects switch. Both are saved before the
        // helper is created, because its creation reads them.
        save()->saveInt(2, music);
        save()->saveInt(3, effects);
        return AudioHelper();
    }
};

TEST_F(SoundTest, FileNamesById) {
    AudioHelper audio = makeAudio(1, 1);
    // 100 is the music and 1000 to 1025 are the effects. The ids just outside, 101, 999 and 1026,
    // give the text "null" and not a null pointer. The space after "pop" in some names is part of
    // the file name.
    const std::pair<int, const char*> cases[] = {
        {100, "scenes_00.mp3"},
        {1000, "button_00.mp3"},
        {1001, "cube_00.mp3"},
        {1003, "scenes_04.mp3"},
        {1011, "tool_02_01.mp3"},
        {1018, "pop _rank_open.mp3"},
        {1019, "pop _gift_open.mp3"},
        {1022, "pop_common_close.mp3"},
        {1025, "pop _activity_open.mp3"},
        {1026, "null"},
        {999, "null"},
        {101, "null"},
        {0, "null"},
        {-1, "null"},
    };
    for (const auto& [id, name] : cases) EXPECT_STREQ(audio.getFilename(id), name) << id;

    // One shared buffer: a kept pointer sees the next lookup.
    const char* kept = audio.getFilename(1000);
    // The result is not used, but the call overwrites the text behind `kept`. Code that needs a
    // name for longer must copy it before the next lookup.
    audio.getFilename(1001);
    EXPECT_STREQ(kept, "cube_00.mp3");
}

TEST_F(SoundTest, CreationReadsTheSwitchesAndSetsTheVolumes) {
    AudioHelper audio = makeAudio(1, 0);
    EXPECT_EQ(audio.getMusicSwitch(), 1);
    EXPECT_EQ(audio.getEffectSwitch(), 0);
    // Creation sets the effects volume to 1 even though the effects switch is off here.
    EXPECT_FLOAT_EQ(SimpleAudioEngine::getInstance()->getEffectsVolume(), 1.0f);
    EXPECT_FLOAT_EQ(SimpleAudioEngine::getInstance()->getBackgroundMusicVolume(), 0.5f);
}

TEST_F(SoundTest, PreloadsEveryEffectThenTheMusic) {
    AudioHelper audio = makeAudio(1, 1);
    // Drops anything recorded while the helper was created, so `front()` below is the first
    // preload.
    backend->clearCalls();
    audio.preload();
    // One for each id from 1000 to 1025; the next check shows that none of them lacks a file name.
    EXPECT_EQ(backend->count("preloadEffect"), 26u);
    EXPECT_EQ(backend->count("preloadEffect", "null"), 0u);
    EXPECT_EQ(backend->count("preloadBackgroundMusic"), 1u);
    EXPECT_EQ(backend->count("preloadBackgroundMusic", "scenes_00.mp3"), 1u);
    ASSERT_FALSE(backend->calls().empty());
    EXPECT_EQ(backend->calls().front().file, "button_00.mp3");
    EXPECT_EQ(backend->calls().back().op, "preloadBackgroundMusic");
}

TEST_F(SoundTest, BackgroundMusicFollowsTheSwitchAndKeepsARunningTrack) {
    AudioHelper audio = makeAudio(1, 1);
    backend->clearCalls();
    audio.playBGM(100);
    // An ASSERT, so that `play` is not used when no such call was recorded.
    ASSERT_EQ(backend->count("playBackgroundMusic"), 1u);
    const auto* play = backend->last("playBackgroundMusic");
    EXPECT_EQ(play->file, "scenes_00.mp3");
    EXPECT_TRUE(play->loop);
    EXPECT_FLOAT_EQ(SimpleAudioEngine::getInstance()->getBackgroundMusicVolume(), 0.5f);
    EXPECT_TRUE(SimpleAudioEngine::getInstance()->isBackgroundMusicPlaying());

    audio.playBGM(100);   // already playing: kept, not restarted
    audio.playBGM(1000);  // nor replaced
    EXPECT_EQ(backend->count("playBackgroundMusic"), 1u);
    EXPECT_EQ(backend->currentMusic(), "scenes_00.mp3");

    audio.stopBGM();
    EXPECT_FALSE(SimpleAudioEngine::getInstance()->isBackgroundMusicPlaying());
    // Stopping leaves the track's data loaded.
    EXPECT_FALSE(backend->last("stopBackgroundMusic")->releaseData);
}

TEST_F(SoundTest, MusicSwitchOffSilencesAndOnRestartsTheTheme) {
    AudioHelper audio = makeAudio(1, 1);
    audio.playBGM(100);
    // The argument picks the switch and is not the new state: true flips the music, false the
    // effects. The first call here turns the music off, and the same call below turns it on again.
    audio.changeMute(true);
    EXPECT_EQ(audio.getMusicSwitch(), 0);
    EXPECT_EQ(save()->loadInt(2), 0);
    EXPECT_FALSE(SimpleAudioEngine::getInstance()->isBackgroundMusicPlaying());
    EXPECT_FLOAT_EQ(SimpleAudioEngine::getInstance()->getBackgroundMusicVolume(), 0.0f);

    backend->clearCalls();
    audio.playBGM(100);
    // With the switch off, neither playing nor resuming reaches the backend.
    audio.resumeBGM();
    EXPECT_EQ(backend->count("playBackgroundMusic"), 0u);
    EXPECT_EQ(backend->count("resumeBackgroundMusic"), 0u);

    audio.changeMute(true);
    EXPECT_EQ(save()->loadInt(2), 1);
    // The flip starts the theme by itself; nothing called `playBGM` after the switch came on.
    EXPECT_EQ(backend->count("playBackgroundMusic", "scenes_00.mp3"), 1u);  // from the beginning
    EXPECT_FLOAT_EQ(SimpleAudioEngine::getInstance()->getBackgroundMusicVolume(), 0.5f);
    audio.resumeBGM();
    EXPECT_EQ(backend->count("resumeBackgroundMusic"), 1u);
}

TEST_F(SoundTest, EffectsSwitch) {
    AudioHelper audio = makeAudio(0, 1);
    backend->clearCalls();
    audio.playEffect(1000);
    ASSERT_EQ(backend->count("playEffect"), 1u);
    const auto* e = backend->last("playEffect");
    EXPECT_EQ(e->file, "button_00.mp3");
    EXPECT_FALSE(e->loop);
    EXPECT_FLOAT_EQ(e->pitch, 1.0f);
    EXPECT_FLOAT_EQ(e->pan, 0.0f);
    EXPECT_FLOAT_EQ(e->gain, 1.0f);

    audio.playEffect(4242);  // unknown id: the engine is asked for "null", which does not exist
    EXPECT_EQ(backend->last("playEffect")->file, "null");
    EXPECT_EQ(backend->last("playEffect")->path, "");

    audio.changeMute(false);
    EXPECT_EQ(save()->loadInt(3), 0);
    // Effects already sounding are stopped too, not just later ones held back.
    EXPECT_EQ(backend->count("stopAllEffects"), 1u);
    EXPECT_FLOAT_EQ(SimpleAudioEngine::getInstance()->getEffectsVolume(), 0.0f);
    EXPECT_EQ(backend->count("playBackgroundMusic"), 0u);  // music stays off
    // The count already includes the calls for 1000 and 4242, so the check below compares against
    // it and not against 0.
    size_t before = backend->count("playEffect");
    audio.playEffect(1000);
    EXPECT_EQ(backend->count("playEffect"), before);

    audio.changeMute(false);
    EXPECT_EQ(save()->loadInt(3), 1);
    EXPECT_FLOAT_EQ(SimpleAudioEngine::getInstance()->getEffectsVolume(), 1.0f);
}

TEST_F(SoundTest, SwitchValuesOtherThanOneCountAsOff) {
    // A hand-edited record (say 5) reads as off, and the next flip turns it on.
    AudioHelper audio = makeAudio(5, 1);
    backend->clearCalls();
    audio.playBGM(100);
    EXPECT_EQ(backend->count("playBackgroundMusic"), 0u);
    // The flip goes by on or off and not by arithmetic: 5 counts as off, so it becomes 1, where 1
    // - 5 would have stored -4. Turning on also starts the music that `playBGM` had just refused.
    audio.changeMute(true);
    EXPECT_EQ(save()->loadInt(2), 1);
    EXPECT_EQ(backend->count("playBackgroundMusic"), 1u);
}

}  // namespace
