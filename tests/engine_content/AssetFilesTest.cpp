// The game's generated asset files load with the content readers: every armature
// description, particle emitter, sprite sheet and bitmap font in the build's asset tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/core/Director.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/ParticleSystem.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/nodes/TextureCache.h"
#include "engine/platform/FileUtils.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

class AssetFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(PLONKO_BINARY_DIR) / "assets";
        ASSERT_TRUE(fs::is_directory(root)) << "the asset tree is built before the tests";
        auto* fu = FileUtils::getInstance();
        fu->reset();
        fu->setDefaultResourceRootPath(root.string() + "/");
        fu->setSearchPaths({root.string() + "/"});
    }
    void TearDown() override {
        Director::getInstance()->reset();
        ArmatureDataManager::getInstance()->clear();
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        TextureCache::getInstance()->removeAllTextures();
        FileUtils::getInstance()->reset();
    }
    std::vector<std::string> filesWith(const std::string& ext) const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file() && e.path().extension() == ext) out.push_back(fs::relative(e.path(), root).string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path root;
};

}  // namespace

TEST_F(AssetFilesTest, ArmaturesRegisterAndEveryMovementHasFrames) {
    auto files = filesWith(".ExportJson");
    ASSERT_FALSE(files.empty());
    for (const auto& f : files) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(ArmatureDataManager::getInstance()->addArmatureFileInfo(f));
        std::string name = fs::path(f).stem().string();
        const ArmatureData* d = ArmatureDataManager::getInstance()->getArmatureData(name);
        ASSERT_NE(d, nullptr) << "the armature is named after its file";
        for (const auto& m : d->movements) {
            EXPECT_FALSE(m.frames.empty()) << m.name;
            for (const auto& fr : m.frames)
                EXPECT_NE(SpriteFrameCache::getInstance()->getSpriteFrameByName(fr.frame), nullptr) << fr.frame;
        }
        Armature* a = Armature::create(name);
        ASSERT_NE(a, nullptr);
        a->getAnimation()->playWithIndex(0);
        EXPECT_TRUE(a->getAnimation()->isPlaying());
    }
}

TEST_F(AssetFilesTest, ParticleFilesLoadWithTheirPictures) {
    for (const auto& f : filesWith(".plist")) {
        if (f.rfind("particles/", 0) != 0) continue;
        SCOPED_TRACE(f);
        ParticleSystem* p = ParticleSystem::create(f);
        ASSERT_NE(p, nullptr);
        EXPECT_GT(p->getTotalParticles(), 0);
        EXPECT_NE(p->getTexture(), nullptr);
        EXPECT_NE(p->getDuration(), ParticleSystem::DURATION_INFINITY) << "one-shot effects must end to remove themselves";
    }
}

TEST_F(AssetFilesTest, SheetsAndBitmapFontsLoad) {
    for (const auto& f : filesWith(".plist")) {
        if (f.rfind("particles/", 0) == 0 || f == "newboxes.plist") continue;  // not sprite sheets
        SCOPED_TRACE(f);
        EXPECT_TRUE(SpriteFrameCache::getInstance()->addSpriteFramesWithFile(f));
    }
    EXPECT_GT(SpriteFrameCache::getInstance()->count(), 0u);
    for (const auto& f : filesWith(".fnt")) {
        SCOPED_TRACE(f);
        Label* l = Label::createWithBMFont(f, "0123456789");
        ASSERT_NE(l, nullptr);
        EXPECT_GT(l->getContentSize().width, 0);
    }
}
