#include "play/PlaySprites.h"

#include <map>
#include <set>

#include "engine/base/Log.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/platform/FileUtils.h"

namespace plonko {

namespace {

engine::SpriteFrame* findPicture(const std::string& name) {
    if (name.empty()) return nullptr;
    if (engine::SpriteFrame* f = engine::SpriteFrameCache::getInstance()->getSpriteFrameByName(name)) return f;
    // Effects create the same few pictures many times a second; resolve each name through the
    // search paths once.
    static std::map<std::string, std::string> resolved;
    auto it = resolved.find(name);
    if (it == resolved.end()) {
        std::string full = engine::FileUtils::getInstance()->fullPathForFilename(name);
        it = resolved.emplace(name, full.empty() ? name : full).first;
    }
    if (engine::SpriteFrame* f = engine::SpriteFrame::create(it->second)) return f;
    static std::set<std::string> reported;  // say it once per picture, not once per cube
    if (reported.insert(name).second) engine::log("play: missing picture \"%s\"", name.c_str());
    return nullptr;
}

}  // namespace

engine::Sprite* makeSprite(const std::string& name) {
    engine::Sprite* s = nullptr;
    if (engine::SpriteFrame* f = findPicture(name)) s = engine::Sprite::createWithSpriteFrame(f);
    if (!s) s = engine::Sprite::create();  // empty: draws nothing
    return s;
}

bool initSprite(engine::Sprite* sprite, const std::string& name) {
    if (engine::SpriteFrame* f = findPicture(name)) {
        if (sprite->initWithSpriteFrame(f)) return true;
    }
    if (!sprite->init()) return false;
    sprite->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
    return true;
}

void setSpritePicture(engine::Sprite* sprite, const std::string& name) {
    if (engine::SpriteFrame* f = findPicture(name)) sprite->setSpriteFrame(f);
}

}  // namespace plonko
