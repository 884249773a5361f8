#include "play/PlayEffects.h"

#include <map>

#include "engine/actions/Actions.h"
#include "engine/platform/FileUtils.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/ParticleSystem.h"
#include "engine/nodes/ProgressTimer.h"
#include "engine/nodes/Scale9Sprite.h"
#include "engine/nodes/Sprite.h"
#include "play/PlaySprites.h"

namespace plonko {

engine::Node* makeLabel(const std::string& text, const std::string& font, float size, int outline,
                        const engine::Color4B& outlineColour) {
    // Three attempts: the font file, a system font of that name, then a bare label that carries
    // only the text.
    engine::Label* label = engine::Label::createWithTTF(text, font, size);
    if (!label) label = engine::Label::createWithSystemFont(text, font, size);
    if (!label) {
        label = engine::Label::create();
        if (label) label->setString(text);
    }
    if (label && outline > 0) label->enableOutline(outlineColour, outline);
    return label;
}

void setLabelText(engine::Node* label, const std::string& text) {
    // The cast gives null for a null pointer as well as for another node type, so both are
    // ignored.
    if (auto* l = dynamic_cast<engine::Label*>(label)) l->setString(text);
}

std::string getLabelText(engine::Node* label) {
    if (auto* l = dynamic_cast<engine::Label*>(label)) return l->getString();
    return {};
}

void setLabelColour(engine::Node* label, const engine::Color3B& c) {
    // Color3B has no alpha, so the text is made fully opaque.
    if (auto* l = dynamic_cast<engine::Label*>(label)) l->setTextColor(engine::Color4B(c.r, c.g, c.b, 255));
}

engine::Node* makeGuideLine() {
    engine::Scale9Sprite* s = engine::Scale9Sprite::createWithSpriteFrameName("pic_helpline.png");
    if (!s) s = engine::Scale9Sprite::create("pic_helpline.png");
    if (!s) {
        // No picture: an empty node of the right size keeps the layout and the tests honest.
        engine::Node* n = engine::Node::create();
        n->setAnchorPoint(engine::Vec2(0.5f, 0.0f));
        return n;
    }
    s->setAnchorPoint(engine::Vec2(0.5f, 0.0f));
    // Starts with no extent; the line shows only after setGuideSize gives it one.
    s->setContentSize(engine::Size(0, 0));
    return s;
}

void setGuideSize(engine::Node* line, float width, float height) {
    if (line) line->setContentSize(engine::Size(width, height));
}

engine::Node* makeBarTimer(const std::string& picture) {
    engine::ProgressTimer* t = engine::ProgressTimer::create(makeSprite(picture));
    // Without a timer the plain picture is returned, and progressTo later leaves it alone.
    if (!t) return makeSprite(picture);
    t->setType(engine::ProgressTimer::Type::BAR);
    t->setMidpoint(engine::Vec2(0, 1));
    // Only the height changes with the percentage; the width stays full.
    t->setBarChangeRate(engine::Vec2(0, 1));
    t->setPercentage(0);
    return t;
}

void progressTo(engine::Node* timer, float seconds, float percent) {
    // ProgressTo needs a ProgressTimer target, so the node type is checked before the action is
    // made.
    if (dynamic_cast<engine::ProgressTimer*>(timer)) timer->runAction(engine::ProgressTo::create(seconds, percent));
}

engine::Node* makeParticle(const std::string& file) {
    // A clear pass makes one system per cube: resolve each file name once.
    static std::map<std::string, std::string> resolved;
    auto it = resolved.find(file);
    if (it == resolved.end()) {
        std::string full = engine::FileUtils::getInstance()->fullPathForFilename(file);
        // An unresolved name is stored as it is, so a failed search is not repeated either.
        // Entries stay for the whole run, and search paths changed later do not affect names
        // already seen.
        it = resolved.emplace(file, full.empty() ? file : full).first;
    }
    engine::ParticleSystem* p = engine::ParticleSystem::create(it->second);
    if (p) p->setAutoRemoveOnFinish(true);
    return p;
}

engine::Node* makeCubeEffect(const std::string& movement) {
    engine::Armature* a = engine::Armature::create("E_cube_effect");
    if (!a) return nullptr;
    // Set before play, so the node goes away by itself when the movement ends.
    a->setRemoveOnFinish(true);
    a->getAnimation()->play(movement);
    return a;
}

void addArmatureFile(const std::string& picture, const std::string& plist, const std::string& json) {
    engine::ArmatureDataManager::getInstance()->addArmatureFileInfo(picture, plist, json);
}

}  // namespace plonko
