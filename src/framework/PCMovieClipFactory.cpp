/*
 * Finds pictures by name on demand. A frame missing from the engine's cache is traced to its sheet
 * through PCTextureInfoLib, the sheet is loaded into the cache, and the cache is asked again. The
 * texture information must therefore be loaded before a frame of an unloaded sheet can be found.
 */
#include "framework/PCMovieClipFactory.h"

#include "engine/nodes/Sprite.h"
#include "engine/nodes/SpriteFrame.h"
#include "framework/AppInformation.h"
#include "framework/PCTextureInfoLib.h"

namespace norvik {

std::string PCMovieClipFactory::getSingleImageNameByShortName(const std::string& shortName) {
    return AppInformation::getInstance()->getRealFileName("asset/anim/singleimage_" + shortName, "asset");
}

engine::Sprite* PCMovieClipFactory::getBimapDisplayByName(const std::string& frameName) {
    engine::SpriteFrameCache* cache = engine::SpriteFrameCache::getInstance();
    if (engine::SpriteFrame* frame = cache->getSpriteFrameByName(frameName))
        return engine::Sprite::createWithSpriteFrame(frame);
    std::string sheet;
    if (!PCTextureInfoLib::instance()->getTextureListNameByFrameName(frameName, sheet)) return nullptr;
    std::string picture = sheet;
    const std::string ext = PCTextureInfoLib::kSheetExtension;
    // "asset/anim/hero.plist" becomes "asset/anim/hero.png". The size test comes first because the
    // subtraction would wrap on a shorter name.
    if (picture.size() >= ext.size() && picture.compare(picture.size() - ext.size(), ext.size(), ext) == 0)
        picture.replace(picture.size() - ext.size(), ext.size(), ".png");
    AppInformation* info = AppInformation::getInstance();
    const std::string plistPath = info->getRealFileName(sheet, "asset");
    const std::string picturePath = info->getRealFileName(picture, "asset");
    if (plistPath.empty() || picturePath.empty()) return nullptr;
    cache->addSpriteFramesWithFile(plistPath, picturePath);
    // Looked up again because the loaded sheet may still lack this frame.
    engine::SpriteFrame* frame = cache->getSpriteFrameByName(frameName);
    return frame ? engine::Sprite::createWithSpriteFrame(frame) : nullptr;
}

}  // namespace norvik
