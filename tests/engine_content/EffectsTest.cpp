// Particle systems and armature animations: loading, timing and removing themselves.
#include <zlib.h>

#include "ContentFixture.h"
#include "engine/core/Director.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/ParticleSystem.h"
#include "engine/nodes/Plist.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/nodes/TextureCache.h"
#include "engine/platform/FileUtils.h"

using namespace engine;
using namespace content_test;

namespace {

// Builds an emitter whose variances for lifespan, angle and speed are zero, so the tests can work
// out when particles die. The extra text goes in just before the closing tags and may add further
// keys.
std::string particlePlist(double duration, double life, int maxParticles, const std::string& extra) {
    char buf[2048];
    // snprintf stops at 2047 characters, so a long extra text would push the closing tags out of
    // the document.
    std::snprintf(buf, sizeof buf, R"(<plist version="1.0"><dict>
  <key>maxParticles</key><real>%d</real>
  <key>duration</key><real>%g</real>
  <key>particleLifespan</key><real>%g</real>
  <key>particleLifespanVariance</key><real>0</real>
  <key>angle</key><real>90</real><key>angleVariance</key><real>0</real>
  <key>speed</key><real>100</real><key>speedVariance</key><real>0</real>
  <key>gravityx</key><real>0</real><key>gravityy</key><real>-200</real>
  <key>startColorRed</key><real>1</real><key>startColorGreen</key><real>0.5</real>
  <key>startColorBlue</key><real>0</real><key>startColorAlpha</key><real>1</real>
  <key>finishColorRed</key><real>1</real><key>finishColorGreen</key><real>1</real>
  <key>finishColorBlue</key><real>1</real><key>finishColorAlpha</key><real>0</real>
  <key>startParticleSize</key><real>16</real><key>finishParticleSize</key><real>4</real>
  <key>emitterType</key><real>0</real>
  <key>blendFuncSource</key><integer>770</integer><key>blendFuncDestination</key><integer>1</integer>
  %s
</dict></plist>)",
                  maxParticles, duration, life, extra.c_str());
    return buf;
}

// Base64 of the zlib-compressed bytes of a file.
std::string embedded(const std::string& path) {
    bool ok = false;
    auto bytes = FileUtils::getInstance()->getDataFromFile(path, &ok);
    // compressBound gives the worst-case size to reserve. compress then stores the real length in
    // len, and the string is cut to it.
    uLongf len = compressBound(bytes.size());
    std::string packed(len, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &len, bytes.data(), bytes.size());
    packed.resize(len);
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    // Collects bytes at the low end of acc and takes six bits at a time from the top of the unread
    // ones. For example, a first byte of 0x78 gives 30, the letter e, and leaves two bits for the
    // next digit. Bits already used drop off the high end of acc without effect, because the mask
    // keeps six.
    for (unsigned char c : packed) {
        acc = (acc << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += abc[(acc >> bits) & 63];
        }
    }
    // Two or four bits may be left over; they are moved up and filled with zeros to make a last
    // digit. The padding then brings the length to a multiple of four.
    if (bits > 0) out += abc[(acc << (6 - bits)) & 63];
    while (out.size() % 4) out += '=';
    return out;
}

}  // namespace

class EffectsTest : public ContentTest {};

TEST_F(EffectsTest, ParticlesReadTheEmitterAndRemoveThemselvesWhenDone) {
    writePng(_dir + "/particles/star.png", 8, 8, Color4B::WHITE);
    // The plist names the picture without its folder, so the texture can be found only by looking
    // next to the plist.
    writeText(_dir + "/particles/smash01.plist",
              particlePlist(0.2, 0.5, 20, "<key>textureFileName</key><string>star.png</string>"));
    ParticleSystem* p = ParticleSystem::create("particles/smash01.plist");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getTotalParticles(), 20);
    EXPECT_FLOAT_EQ(p->getDuration(), 0.2f);
    EXPECT_EQ(p->getGravity(), Vec2(0, -200));
    EXPECT_FLOAT_EQ(p->getEndColor().a, 0);
    EXPECT_NE(p->getTexture(), nullptr) << "picture found beside the plist";
    EXPECT_EQ(p->getBlendFunc().dst, 1u);
    p->setAutoRemoveOnFinish(true);
    p->setPosition(300, 300);
    Scene* scene = runScene(p);
    // Six frames are 0.1 s, half of the 0.2 s emission time.
    frames(6);
    EXPECT_GT(p->getParticleCount(), 0);
    EXPECT_LE(p->getParticleCount(), 20);
    EXPECT_TRUE(_null.isDrawn("particles/smash01.plist"));
    // Emission stops after 0.2 s; the last particle dies 0.5 s after it was born.
    frames(12);
    EXPECT_FALSE(p->isActive());
    EXPECT_EQ(scene->getChildrenCount(), 1u) << "still showing its last particles";
    // Now at 54 frames, 0.9 s, which is past the death of the last particle, so the node must have
    // left the scene.
    frames(36);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
}

TEST_F(EffectsTest, ParticlesWithoutAutoRemoveStayAndInfiniteOnesKeepEmitting) {
    writeText(_dir + "/once.plist", particlePlist(0.1, 0.2, 5, ""));
    // A duration of -1 means emission without an end.
    writeText(_dir + "/forever.plist", particlePlist(-1, 0.2, 5, ""));
    ParticleSystem* once = ParticleSystem::create("once.plist");
    ParticleSystem* forever = ParticleSystem::create("forever.plist");
    ASSERT_NE(once, nullptr);
    ASSERT_NE(forever, nullptr);
    EXPECT_EQ(once->getTexture(), nullptr) << "no picture: plain squares";
    // Auto-removal is set on the endless system and left off the finite one, so neither may leave
    // the scene: the first never finishes and the second was not asked to go.
    forever->setAutoRemoveOnFinish(true);
    Scene* scene = runScene(once);
    scene->addChild(forever);
    // Two seconds, far beyond the 0.3 s that the finite system needs to emit and fade.
    frames(120);
    EXPECT_EQ(scene->getChildrenCount(), 2u);
    EXPECT_EQ(once->getParticleCount(), 0);
    EXPECT_TRUE(forever->isActive());
    EXPECT_GT(forever->getParticleCount(), 0);
    EXPECT_LE(forever->getParticleCount(), 5) << "never more than maxParticles";
    EXPECT_EQ(ParticleSystem::create("missing.plist"), nullptr);
}

TEST_F(EffectsTest, ParticlePictureMayBeEmbedded) {
    writePng(_dir + "/dot.png", 4, 4, Color4B::RED);
    std::string data = embedded("dot.png");
    // The named picture does not exist on disk, so a texture can come only from the embedded data.
    writeText(_dir + "/emb.plist", particlePlist(1, 1, 3,
                                                 "<key>textureFileName</key><string>not-on-disk.png</string>"
                                                 "<key>textureImageData</key><string>" +
                                                     data + "</string>"));
    ParticleSystem* p = ParticleSystem::create("emb.plist");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->getTexture(), nullptr);
    EXPECT_EQ(p->getTexture()->getPixelsWide(), 4);
    // Red and alpha are full, green and blue are zero; the value reads the same from either end,
    // so this does not pin down the byte order.
    EXPECT_EQ(p->getTexture()->pixelAt(1, 1), 0xFF0000FFu);
}

TEST_F(EffectsTest, HugeParticleCountsAreCapped) {
    // Two billion still fits a 32-bit int, so the test reaches the cap and not a number overflow.
    writeText(_dir + "/huge.plist", particlePlist(1, 1, 2000000000, ""));
    ParticleSystem* p = ParticleSystem::create("huge.plist");
    ASSERT_NE(p, nullptr);
    EXPECT_LE(p->getTotalParticles(), 10000);
}

// ----- armatures -----

class ArmatureTest : public ContentTest {
protected:
    void SetUp() override {
        // The base set-up must come first, since it creates the folder in _dir that the files
        // below are written to.
        ContentTest::SetUp();
        writePng(_dir + "/cube_effect/E_cube_effect0.png", 64, 16, Color4B::WHITE);
        std::string frames;
        // Cuts the 64 x 16 picture into four cells of 16 x 16: fx_0 starts at x 0, fx_1 at 16,
        // fx_2 at 32 and fx_3 at 48.
        for (int i = 0; i < 4; ++i)
            frames += "<key>fx_" + std::to_string(i) + ".png</key><dict><key>frame</key><string>{{" +
                      std::to_string(i * 16) +
                      ",0},{16,16}}</string><key>offset</key><string>{0,0}</string>"
                      "<key>rotated</key><false/><key>sourceSize</key><string>{16,16}</string></dict>";
        writeText(_dir + "/cube_effect/E_cube_effect0.plist",
                  "<plist><dict><key>frames</key><dict>" + frames +
                      "</dict><key>metadata</key><dict><key>format</key><integer>2</integer>"
                      "<key>textureFileName</key><string>E_cube_effect0.png</string></dict></dict></plist>");
        // The first movement has three frames of 0.1 s and plays once, 0.3 s in all. The second
        // has two frames of 0.05 s and loops every 0.1 s. The timings in the tests below rest on
        // these numbers.
        writeText(_dir + "/cube_effect/E_cube_effect.ExportJson", R"({
          "name": "E_cube_effect", "version": 1, "sheets": ["E_cube_effect0.plist"], "size": [32, 32],
          "movements": [
            {"name": "yingbi", "frameDuration": 0.1, "frames": ["fx_0.png", "fx_1.png", {"frame": "fx_2.png", "offset": [4, 0]}]},
            {"name": "feng", "frameDuration": 0.05, "loop": true, "frames": ["fx_3.png", "fx_0.png"]}
          ]})");
        // Registers the description, after which the tests create armatures by name alone.
        ASSERT_TRUE(ArmatureDataManager::getInstance()->addArmatureFileInfo("cube_effect/E_cube_effect0.png",
                                                                            "cube_effect/E_cube_effect0.plist",
                                                                            "cube_effect/E_cube_effect.ExportJson"));
    }
};

TEST_F(ArmatureTest, PlayOnceShowsEachFrameThenRemovesItself) {
    Armature* a = Armature::create("E_cube_effect");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getContentSize(), Size(32, 32));
    std::vector<std::string> events;
    // Turns each event into a short text, so that the order and the number of events can be
    // compared in one step at the end.
    a->getAnimation()->setMovementEventCallFunc([&](Armature*, MovementEventType t, const std::string& id) {
        events.push_back(std::string(t == MovementEventType::START      ? "start "
                                     : t == MovementEventType::COMPLETE ? "complete "
                                                                        : "loop ") +
                         id);
    });
    a->setRemoveOnFinish(true);
    a->setPosition(100, 100);
    Scene* scene = runScene(a);
    a->getAnimation()->play("yingbi");
    frames();
    EXPECT_TRUE(_null.isDrawn("fx_0.png"));
    frames(6);  // 0.117 s
    EXPECT_TRUE(_null.isDrawn("fx_1.png"));
    frames(6);  // 0.217 s
    auto d = drawsNamed("fx_2.png");
    ASSERT_EQ(d.size(), 1u);
    // A 16 x 16 picture centred on (100, 100) starts at (92, 92); the frame's offset of (4, 0)
    // moves it to (96, 92).
    EXPECT_TRUE(d[0].worldRect.equals(Rect(96, 92, 16, 16))) << "centred on the node, moved by the frame offset";
    EXPECT_EQ(scene->getChildrenCount(), 1u);
    frames(6);  // past 0.3 s
    EXPECT_EQ(scene->getChildrenCount(), 0u);
    // The exact list also shows that completion is reported once and that no loop event is sent.
    EXPECT_EQ(events, (std::vector<std::string>{"start yingbi", "complete yingbi"}));
}

TEST_F(ArmatureTest, LoopingMovementsWrapAndTheFirstMovementIsIndexZero) {
    Armature* a = Armature::create("E_cube_effect");
    int loops = 0;
    a->getAnimation()->setMovementEventCallFunc([&](Armature*, MovementEventType t, const std::string&) {
        if (t == MovementEventType::LOOP_COMPLETE) ++loops;
    });
    a->setRemoveOnFinish(true);
    Scene* scene = runScene(a);
    a->getAnimation()->play("feng");
    frames(60);  // 1 s of a 0.1 s loop
    // One second holds ten loops of 0.1 s; nine are accepted because rounding of the frame times
    // may leave the tenth just short.
    EXPECT_GE(loops, 9);
    EXPECT_EQ(scene->getChildrenCount(), 1u) << "a looping movement never finishes";
    // The last argument overrides the movement's own loop setting: 1 loops it and 0, used below,
    // plays it once. This movement would otherwise end after 0.3 s and take the node with it.
    a->getAnimation()->playWithIndex(0, -1, 1);  // the first movement, forced to loop
    EXPECT_EQ(a->getAnimation()->getCurrentMovementID(), "yingbi");
    frames(60);
    EXPECT_EQ(scene->getChildrenCount(), 1u);
    a->getAnimation()->play("feng", -1, 0);  // forced once
    // Ten frames are 0.167 s, more than one 0.1 s pass, and setRemoveOnFinish is still in force.
    frames(10);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
}

TEST_F(ArmatureTest, AnArmatureOutlivesItsDroppedDescription) {
    Armature* a = Armature::create("E_cube_effect");
    ASSERT_NE(a, nullptr);
    runScene(a);
    a->getAnimation()->play("feng");
    // Drops the shared description while the armature is playing, so the armature must keep what
    // it needs alive by itself.
    ArmatureDataManager::getInstance()->clear();
    // Half a second is about five passes of the loop, so playback has to go back to its first
    // frame several times after the drop.
    frames(30);
    EXPECT_TRUE(a->getAnimation()->isPlaying());
    EXPECT_EQ(Armature::create("E_cube_effect"), nullptr) << "no new ones, though";
}

TEST_F(ArmatureTest, UnknownNamesFailQuietly) {
    EXPECT_EQ(Armature::create("ef_loadingdata"), nullptr);
    Armature* a = Armature::create("E_cube_effect");
    a->getAnimation()->play("no-such-movement");
    EXPECT_FALSE(a->getAnimation()->isPlaying());
    // The file has two movements, so the valid indexes are 0 and 1.
    a->getAnimation()->playWithIndex(5);
    EXPECT_FALSE(a->getAnimation()->isPlaying());
    EXPECT_FALSE(ArmatureDataManager::getInstance()->addArmatureFileInfo("", "", "missing.ExportJson"));
}
