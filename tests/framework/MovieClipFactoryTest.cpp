// Picture lookup: single downloaded pictures and frames of sheets loaded on demand.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/SpriteFrame.h"
#include "framework/AppInformation.h"
#include "framework/PCMovieClipFactory.h"
#include "framework/PCTextureInfoLib.h"

using namespace fwtest;
using norvik::PCMovieClipFactory;
using norvik::PCTextureInfoLib;

namespace {

const char* const kInfo = R"(<plist version="1.0"><dict>
  <key>ui_sheet</key><dict><key>frames</key><array><string>btn_star.png</string><string>btn_gone.png</string></array></dict>
  <key>missing_sheet</key><dict><key>frames</key><array><string>orphan.png</string></array></dict>
</dict></plist>)";

class MovieClipFactoryTest : public FrameworkTest {
protected:
    // The base SetUp must run first, because it resets AppInformation and would wipe the path and
    // setting written here. The frame cache and the info library are shared objects that outlive a
    // test, so both are emptied before kInfo is loaded.
    void SetUp() override {
        FrameworkTest::SetUp();
        AppInformation* info = AppInformation::getInstance();
        info->readonlyPath = std::string(PLONKO_TEST_DATA) + "/framework/package";
        info->setValue("disable_asset_alert", "true");
        engine::SpriteFrameCache::getInstance()->removeSpriteFrames();
        PCTextureInfoLib::instance()->clear();
        ASSERT_TRUE(PCTextureInfoLib::instance()->loadText(kInfo));
    }
    void TearDown() override {
        engine::AutoreleasePool::getInstance()->clear();
        engine::SpriteFrameCache::getInstance()->removeSpriteFrames();
        PCTextureInfoLib::instance()->clear();
        FrameworkTest::TearDown();
    }
};

}  // namespace

TEST_F(MovieClipFactoryTest, FrameOfAnUnloadedSheetIsLoadedOnDemand) {
    auto* cache = engine::SpriteFrameCache::getInstance();
    // Without this check a frame left in the cache could pass for one loaded by the factory call
    // below.
    ASSERT_EQ(cache->getSpriteFrameByName("btn_star.png"), nullptr);
    engine::Sprite* sprite = PCMovieClipFactory::getBimapDisplayByName("btn_star.png");
    ASSERT_NE(sprite, nullptr);
    engine::SpriteFrame* frame = cache->getSpriteFrameByName("btn_star.png");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(sprite->getSpriteFrame(), frame);
    // Now served from the cache.
    EXPECT_NE(PCMovieClipFactory::getBimapDisplayByName("btn_star.png"), nullptr);
}

TEST_F(MovieClipFactoryTest, UnknownOrUnloadableFramesGiveNull) {
    EXPECT_EQ(PCMovieClipFactory::getBimapDisplayByName("never_listed.png"), nullptr);
    EXPECT_EQ(PCMovieClipFactory::getBimapDisplayByName("orphan.png"), nullptr);    // its sheet is missing
    EXPECT_EQ(PCMovieClipFactory::getBimapDisplayByName("btn_gone.png"), nullptr);  // listed, not in the sheet
    // Being listed is not enough to exist: btn_star.png is in kInfo, yet the check still answers
    // false.
    EXPECT_FALSE(PCMovieClipFactory::checkExistByName("btn_star.png"));
}

TEST_F(MovieClipFactoryTest, SingleImageGoesThroughTheResourceLookup) {
    AppInformation* info = AppInformation::getInstance();
    // This has to come before init() and setCurrentMode(), which change the answer for the same
    // short name to an empty string.
    EXPECT_EQ(PCMovieClipFactory::getSingleImageNameByShortName("share"),
              info->readonlyPath + "/asset/anim/singleimage_share");
    // With the resource library on and no row, nothing is found.
    ASSERT_EQ(info->init(3), 0);
    info->setCurrentMode(3, "423");
    EXPECT_EQ(PCMovieClipFactory::getSingleImageNameByShortName("share"), "");
}
