/*
 * Exercises the audio engine over two backends: one that records its calls for inspection, and the
 * SDL mixer one with a dummy device or with none. The fixture writes short generated WAV files
 * into a temporary directory and puts it on the search path, so tests ask for sounds by bare name.
 * Each test installs its backend before playing anything. The engine owns that backend, and the
 * tests keep a plain pointer to look into it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TempDir.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/platform/FileUtils.h"

using engine::FileUtils;
using engine::NullAudioBackend;
using engine::SdlMixerAudioBackend;
using engine::SimpleAudioEngine;

namespace {

// A mono 8-bit PCM WAV of `ms` milliseconds (a square wave, so it is not silence).
std::vector<uint8_t> wav(int ms) {
    // One byte per sample, so n is both the sample count and the data size: 300 ms gives 2400. It
    // equals 8 * ms and is therefore even, which spares the pad byte that RIFF wants after an odd
    // chunk. The product overflows 32 bits above about 536,000 ms.
    const uint32_t rate = 8000, n = rate * ms / 1000;
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        // Lowest byte first, the order RIFF uses for its numbers.
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    // Copies four characters and leaves out the terminating zero, so it must be given at least
    // four.
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    tag("RIFF");
    // The size of all that follows this field: 4 for the WAVE tag, 8 + 16 for the format chunk and
    // 8 for the data header make 36, plus the samples.
    u32(36 + n);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    // Format 1 is plain PCM; the next value is the single channel.
    u16(1);
    u16(1);
    u32(rate);
    // Bytes per second, equal to the sample rate because a mono 8-bit frame is one byte.
    u32(rate);
    u16(1);
    u16(8);
    tag("data");
    u32(n);
    // 8-bit WAV samples are unsigned with silence at 128, so 56 and 200 swing 72 to either side.
    // The level flips every 20 samples, giving 8000 / 40 = 200 Hz.
    for (uint32_t i = 0; i < n; ++i) out.push_back((i / 20) % 2 ? 200 : 56);
    return out;
}

class AudioTest : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        FileUtils* fu = FileUtils::getInstance();
        // The instance is shared by the whole process, so settings left by an earlier test are
        // cleared before new ones are made.
        fu->reset();
        fu->setDefaultResourceRootPath(dir.path);
        fu->createDirectory(dir.path + "audios");
        fu->setSearchPaths({"audios"});
        // A fatal failure here keeps the test body from running without its files.
        ASSERT_TRUE(fu->writeDataToFile(wav(300), dir.path + "audios/button_00.wav"));
        ASSERT_TRUE(fu->writeDataToFile(wav(2000), dir.path + "audios/scenes_00.wav"));
        ASSERT_TRUE(fu->writeDataToFile(wav(2000), dir.path + "audios/scenes_04.wav"));
    }
    void TearDown() override {
        // Ends the engine while the file settings are still in place, then resets those.
        SimpleAudioEngine::end();
        FileUtils::getInstance()->reset();
    }
};

TEST_F(AudioTest, NullBackendRecordsEffectCallsWithResolvedPaths) {
    SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
    NullAudioBackend* rec = audio->useNullBackend();
    audio->preloadEffect("button_00.wav");
    unsigned a = audio->playEffect("button_00.wav", true, 1.5f, -0.25f, 0.5f);
    // The same file again, with defaults for the rest. Each play gets its own nonzero id, so the
    // two can be stopped separately.
    unsigned b = audio->playEffect("button_00.wav");
    unsigned missing = audio->playEffect("null");
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(missing, 0u);  // nothing is heard, but the request is on record
    audio->stopEffect(a);
    audio->stopAllEffects();

    // One preload, three plays and two stops. The indexes below rely on this order, with the plays
    // at 1 to 3.
    ASSERT_EQ(rec->calls().size(), 6u);
    const auto& first = rec->calls()[1];
    EXPECT_EQ(first.op, "playEffect");
    EXPECT_EQ(first.file, "button_00.wav");
    // The record keeps both the name as requested and the path it resolved to.
    EXPECT_EQ(first.path, dir.path + "audios/button_00.wav");
    EXPECT_TRUE(first.loop);
    EXPECT_FLOAT_EQ(first.pitch, 1.5f);
    EXPECT_FLOAT_EQ(first.pan, -0.25f);
    EXPECT_FLOAT_EQ(first.gain, 0.5f);
    const auto& defaults = rec->calls()[2];
    EXPECT_FALSE(defaults.loop);
    EXPECT_FLOAT_EQ(defaults.pitch, 1.0f);
    EXPECT_FLOAT_EQ(defaults.pan, 0.0f);
    EXPECT_FLOAT_EQ(defaults.gain, 1.0f);
    EXPECT_EQ(rec->calls()[3].file, "null");
    EXPECT_EQ(rec->calls()[3].path, "");
    EXPECT_EQ(rec->calls()[4].op, "stopEffect");
    EXPECT_EQ(rec->calls()[4].id, a);
    // Includes the play that found no file; the second argument narrows the count to one name.
    EXPECT_EQ(rec->count("playEffect"), 3u);
    EXPECT_EQ(rec->count("playEffect", "null"), 1u);
    EXPECT_EQ(rec->count("stopAllEffects"), 1u);
    EXPECT_EQ(rec->calls()[0].op, "preloadEffect");
}

TEST_F(AudioTest, NullBackendKeepsTheLatestCallsOfALongRun) {
    SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
    NullAudioBackend* rec = audio->useNullBackend();
    // Enough to force the record to drop old calls more than once.
    const size_t plays = 3 * NullAudioBackend::kKeptCalls;
    for (size_t i = 0; i < plays; ++i) audio->playEffect(i + 1 == plays ? "last.wav" : "button_00.wav");
    EXPECT_GE(rec->calls().size(), NullAudioBackend::kKeptCalls);
    // The record may grow to twice the kept number before it is cut, so the size is checked as a
    // range and not as an exact value.
    EXPECT_LE(rec->calls().size(), 2 * NullAudioBackend::kKeptCalls);
    ASSERT_NE(rec->last("playEffect"), nullptr);
    EXPECT_EQ(rec->last("playEffect")->file, "last.wav");
    // The last name is played once, at the very end, so finding it proves that trimming drops from
    // the old end.
    EXPECT_EQ(rec->count("playEffect", "last.wav"), 1u);
}

TEST_F(AudioTest, VolumesAreClampedAndApplyToLaterPlays) {
    SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
    NullAudioBackend* rec = audio->useNullBackend();
    struct Case {
        float in, out;
    } cases[] = {{0.5f, 0.5f}, {1.5f, 1.0f}, {-0.1f, 0.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        audio->setEffectsVolume(c.in);
        audio->setBackgroundMusicVolume(c.in);
        EXPECT_EQ(audio->getEffectsVolume(), c.out);
        EXPECT_EQ(audio->getBackgroundMusicVolume(), c.out);
        // The backend must be handed the clamped value, not the raw one.
        EXPECT_EQ(rec->last("setEffectsVolume")->volume, c.out);
        EXPECT_EQ(rec->last("setBackgroundMusicVolume")->volume, c.out);
    }
    audio->setEffectsVolume(0.25f);
    // Pan and gain are out of range as well, and both come down to 1. The volume is recorded
    // separately and is not multiplied into the gain.
    audio->playEffect("button_00.wav", false, 1.0f, 3.0f, 7.0f);
    EXPECT_FLOAT_EQ(rec->last("playEffect")->volume, 0.25f);
    EXPECT_FLOAT_EQ(rec->last("playEffect")->pan, 1.0f);
    EXPECT_FLOAT_EQ(rec->last("playEffect")->gain, 1.0f);
    audio->setBackgroundMusicVolume(0.5f);
    audio->playBackgroundMusic("scenes_00.wav", true);
    EXPECT_FLOAT_EQ(rec->last("playBackgroundMusic")->volume, 0.5f);
    EXPECT_TRUE(rec->last("playBackgroundMusic")->loop);
}

TEST_F(AudioTest, NullBackendMusicStateFollowsTheCalls) {
    SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
    NullAudioBackend* rec = audio->useNullBackend();
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    audio->playBackgroundMusic("scenes_00.wav", true);
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    audio->pauseBackgroundMusic();
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    audio->resumeBackgroundMusic();
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    // Starts without stopping the current track first; the new one simply takes its place.
    audio->playBackgroundMusic("scenes_04.wav");
    EXPECT_EQ(rec->currentMusic(), "scenes_04.wav");
    audio->stopBackgroundMusic();
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    // Called without an argument, stop leaves the track's data loaded.
    EXPECT_FALSE(rec->last("stopBackgroundMusic")->releaseData);
    audio->resumeBackgroundMusic();  // a stopped track does not come back on resume
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    audio->playBackgroundMusic("missing.mp3", true);
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    // The track that could not be found counts as a request too.
    EXPECT_EQ(rec->count("playBackgroundMusic"), 3u);
}

// SDL's dummy driver opens a device that plays into nothing: the real backend runs
// without sound hardware.
TEST_F(AudioTest, SdlMixerBackendPlaysOnTheDummyDevice) {
    // Must be set before the backend opens its device, as SDL reads the driver name when audio
    // starts.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto backend = std::make_unique<SdlMixerAudioBackend>();
    // Taken before the move, which leaves the unique_ptr empty. It is valid only as long as the
    // engine keeps this backend.
    SdlMixerAudioBackend* sdl = backend.get();
    SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
    audio->setBackend(std::move(backend));
    ASSERT_TRUE(sdl->ready());

    // Looped, so the 300 ms sound cannot end by itself before it is paused, resumed and stopped.
    unsigned id = audio->playEffect("button_00.wav", true, 1.0f, 0.5f, 0.8f);
    EXPECT_NE(id, 0u);
    unsigned other = audio->playEffect("button_00.wav");
    EXPECT_NE(other, id);
    EXPECT_EQ(audio->playEffect("null"), 0u);
    audio->setEffectsVolume(0.5f);
    audio->pauseEffect(id);
    audio->resumeEffect(id);
    audio->stopEffect(id);
    audio->stopEffect(id);       // already stopped: harmless
    audio->stopEffect(123456u);  // never issued: harmless
    // The second play was never stopped and may still be sounding when its data is unloaded.
    audio->unloadEffect("button_00.wav");

    audio->playBackgroundMusic("scenes_00.wav", true);
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    audio->pauseBackgroundMusic();
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    audio->resumeBackgroundMusic();
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    // Passing true also lets go of the track's data, which must leave the engine able to take
    // another play request.
    audio->stopBackgroundMusic(true);
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    audio->playBackgroundMusic("missing.mp3");
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    // The environment belongs to the whole process, so the setting is removed for the tests that
    // follow.
    unsetenv("SDL_AUDIODRIVER");
}

TEST_F(AudioTest, WithoutADeviceTheSdlMixerBackendIsSilent) {
    // SDL knows no driver by this name, so opening the device fails.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    auto backend = std::make_unique<SdlMixerAudioBackend>();
    SdlMixerAudioBackend* sdl = backend.get();
    SimpleAudioEngine* audio = SimpleAudioEngine::getInstance();
    audio->setBackend(std::move(backend));
    // The file exists, so the 0 comes from the missing device and not from the lookup.
    EXPECT_EQ(audio->playEffect("button_00.wav"), 0u);
    audio->playBackgroundMusic("scenes_00.wav", true);
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    audio->setEffectsVolume(0.3f);
    // With no sound playing and no device open, these calls must simply return.
    audio->pauseAllEffects();
    audio->resumeAllEffects();
    audio->stopAllEffects();
    audio->stopBackgroundMusic(true);
    // Asked at the end, so it also shows that none of the calls above brought a device up.
    EXPECT_FALSE(sdl->ready());
    // The volume is remembered even though nothing can play at it.
    EXPECT_FLOAT_EQ(audio->getEffectsVolume(), 0.3f);
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
