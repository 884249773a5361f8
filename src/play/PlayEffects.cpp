#include "play/PlayEffects.h"

#include "engine/nodes/Label.h"
#include "engine/nodes/Sprite.h"
#include "play/PlaySprites.h"

namespace plonko {

engine::Node* makeLabel(const std::string& text, const std::string& font, float size, int outline,
                        const engine::Color4B& outlineColour) {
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
    if (auto* l = dynamic_cast<engine::Label*>(label)) l->setString(text);
}

std::string getLabelText(engine::Node* label) {
    if (auto* l = dynamic_cast<engine::Label*>(label)) return l->getString();
    return {};
}

void setLabelColour(engine::Node* label, const engine::Color3B& c) {
    if (auto* l = dynamic_cast<engine::Label*>(label)) l->setTextColor(engine::Color4B(c.r, c.g, c.b, 255));
}

// The guide line stretches one picture to its size (the picture is a plain vertical strip,
// so stretching it is what a nine-slice with full-height centre does).
engine::Node* makeGuideLine() {
    engine::Sprite* s = makeSprite("pic_helpline.png");
    s->setAnchorPoint(engine::Vec2(0.5f, 0.0f));
    s->setScale(0.0f);
    return s;
}

void setGuideSize(engine::Node* line, float width, float height) {
    if (!line) return;
    const engine::Size cs = line->getContentSize();
    if (cs.width <= 0 || cs.height <= 0) {
        line->setContentSize(engine::Size(width, height));
        return;
    }
    line->setScale(width / cs.width, height / cs.height);
}

engine::Node* makeBarTimer(const std::string& picture) {
    return makeSprite(picture);
}

void progressTo(engine::Node*, float, float) {}

engine::Node* makeParticle(const std::string&) { return nullptr; }

engine::Node* makeCubeEffect(const std::string&) { return nullptr; }

void addArmatureFile(const std::string&, const std::string&, const std::string&) {}

}  // namespace plonko
