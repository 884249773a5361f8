#include "EnglishScreen.h"

#include "engine/nodes/NodeTree.h"
#include "engine/nodes/Sprite.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/platform/FileUtils.h"

namespace testsupport {

namespace {

// CJK ideographs and their punctuation, UTF-8 lead bytes E3..E9 (U+3000..U+9FFF) and the
// full-width forms (U+FF00..U+FFEF, lead EF BC..BF).
bool hasChinese(const std::string& s) {
    for (size_t i = 0; i + 2 < s.size(); ++i) {
        const unsigned char a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
        if (a >= 0xE3 && a <= 0xE9) return true;
        if (a == 0xEF && b >= 0xBC && b <= 0xBF) return true;
    }
    return false;
}

// The English file of a picture: <root>/lang/en_US/<folder>/<name> for the first search path
// <root>/<folder>/ that has it; "" when the picture has no English version.
std::string englishFile(const std::string& picture) {
    engine::FileUtils* files = engine::FileUtils::getInstance();
    const std::string root = files->getDefaultResourceRootPath();
    for (const std::string& p : files->getSearchPaths()) {
        if (p.rfind(root, 0) != 0 || p.rfind(root + "lang/", 0) == 0) continue;
        const std::string candidate = root + "lang/en_US/" + p.substr(root.size()) + picture;
        if (files->isFileExist(candidate)) return candidate;
    }
    return std::string();
}

}  // namespace

EnglishScreen englishScreen(const engine::Node* root, const std::set<std::string>& allowed) {
    EnglishScreen out;
    for (const engine::NodeRecord& r : engine::collectNodeTree(root)) {
        if (!r.visible) continue;
        if (r.type == "Label" && !r.text.empty()) {
            ++out.labels;
            if (hasChinese(r.text) && !allowed.count(r.text)) out.chinese.push_back("Label \"" + r.text + "\"");
        }
        auto* sprite = dynamic_cast<const engine::Sprite*>(r.node);
        if (!sprite || r.picture.empty()) continue;
        const std::string english = englishFile(r.picture);
        if (english.empty()) continue;
        // What a sprite of the English file shows (texture and place on it, also when
        // pictures are packed on shared pages) is what this one must show.
        const engine::SpriteFrame* shown = sprite->getSpriteFrame();
        const engine::SpriteFrame* wanted = engine::SpriteFrame::create(english);
        const bool same = shown && wanted && shown->getTexture() == wanted->getTexture() &&
                          shown->getRect().origin == wanted->getRect().origin &&
                          shown->getRect().size.width == wanted->getRect().size.width;
        if (!same) out.chinese.push_back("Sprite " + r.picture + " (the Chinese picture)");
    }
    return out;
}

}  // namespace testsupport
