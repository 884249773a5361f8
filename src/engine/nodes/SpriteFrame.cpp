/*
 * Describes regions of textures as retained frames and keeps a cache of them by name, filled from
 * sprite sheet plists. Loading a sheet finds its picture, then addFrames reads each entry and asks
 * a placer callback which texture and position to use: an atlas page, or the sheet's own picture.
 * The cache holds one reference per name and remembers which plists were read, so a second load
 * returns at once. Sheets with language-specific placements are read again when the search paths
 * change and the running language differs.
 */
#include "engine/nodes/SpriteFrame.h"

#include "engine/base/Log.h"
#include "engine/nodes/PictureAtlas.h"
#include "engine/nodes/Plist.h"
#include "engine/nodes/TextureCache.h"
#include "engine/platform/FileUtils.h"

namespace engine {

SpriteFrame* SpriteFrame::create(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                 const Size& originalSize) {
    // The frame keeps its own reference to the texture. The frame itself is autoreleased, so
    // whoever stores it must retain it.
    if (!texture) return nullptr;
    auto* f = new SpriteFrame();
    f->_texture = texture;
    texture->retain();
    f->_rect = rect;
    f->_rotated = rotated;
    f->_offset = offset;
    // Without a usable original size the picture counts as untrimmed.
    f->_originalSize = (originalSize.width > 0 && originalSize.height > 0) ? originalSize : rect.size;
    f->_name = texture->getName();
    return autoreleased(f);
}

SpriteFrame* SpriteFrame::create(const std::string& file, const Rect& rect) {
    // A picture packed on an atlas page is drawn from the page.
    AtlasPlace place;
    std::string full = FileUtils::getInstance()->fullPathForFilename(file);
    // The atlas is asked before the texture cache, so a packed picture does not load its loose
    // file.
    if (!full.empty() && PictureAtlas::getInstance()->find(full, rect, place)) {
        SpriteFrame* f = create(place.page, place.rect);
        // Otherwise the frame would carry the page's name.
        if (f) f->_name = file;
        return f;
    }
    Texture2D* t = TextureCache::getInstance()->addImage(file);
    if (!t) return nullptr;
    // A rect without area means the whole texture.
    Rect r = rect.size.width > 0 && rect.size.height > 0 ? rect : Rect(Vec2::ZERO, t->getContentSize());
    SpriteFrame* f = create(t, r);
    if (f) f->_name = file;
    return f;
}

SpriteFrame::~SpriteFrame() { safeRelease(_texture); }

void SpriteFrame::cornerUVs(Vec2& tl, Vec2& tr, Vec2& bl, Vec2& br) const {
    float tw = _texture ? static_cast<float>(_texture->getPixelsWide()) : 1.f;
    float th = _texture ? static_cast<float>(_texture->getPixelsHigh()) : 1.f;
    if (tw <= 0) tw = 1;
    if (th <= 0) th = 1;
    float L = _rect.origin.x / tw, T = _rect.origin.y / th;
    if (!_rotated) {
        float R = (_rect.origin.x + _rect.size.width) / tw, B = (_rect.origin.y + _rect.size.height) / th;
        tl = {L, T};
        tr = {R, T};
        bl = {L, B};
        br = {R, B};
    } else {
        // Stored turned 90 degrees clockwise: the picture's left edge is the region's top.
        float R = (_rect.origin.x + _rect.size.height) / tw, B = (_rect.origin.y + _rect.size.width) / th;
        tl = {R, T};
        tr = {R, B};
        bl = {L, T};
        br = {L, B};
    }
}

SpriteFrameCache* SpriteFrameCache::getInstance() {
    // Never deleted, so the listener registered by the constructor can hold a plain pointer to it.
    static SpriteFrameCache* cache = new SpriteFrameCache();
    return cache;
}

SpriteFrameCache::SpriteFrameCache() {
    FileUtils::getInstance()->addSearchPathsListener([this] { followLanguage(); });
}

void SpriteFrameCache::followLanguage() {
    // Sheets are copied out first because reloading changes _loadedFiles, which must not happen
    // while looping over it.
    std::vector<std::pair<std::string, LoadedSheet>> again;
    std::string language;
    for (const auto& [plist, sheet] : _loadedFiles) {
        // An empty language marks a sheet that does not depend on one.
        if (sheet.language.empty()) continue;
        if (language.empty()) language = PictureAtlas::getInstance()->runningLanguage();
        if (sheet.language != language) again.emplace_back(plist, sheet);
    }
    for (const auto& [plist, sheet] : again) {
        // Needed before the reload, since a recorded plist makes addSpriteFramesWithFile return
        // early. On failure the old record goes back with its old language, so a later change
        // tries again.
        _loadedFiles.erase(plist);
        // Placed again, its frames replace the old ones by name; sprites showing the old ones
        // keep them. When it cannot be read now, the frames placed before stay.
        if (!addSpriteFramesWithFile(plist, sheet.textureFile)) _loadedFiles[plist] = sheet;
    }
}

namespace {

std::string dirOf(const std::string& path) {
    // Keeps the slash so a file name can be appended directly: "a/b.plist" gives "a/", and a bare
    // name gives an empty string.
    size_t p = path.find_last_of('/');
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string withExtension(const std::string& path, const std::string& ext) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "ui.v2/menu" becomes "ui.v2/menu.png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ext;
    return path.substr(0, dot) + ext;
}

}  // namespace

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist) { return addSpriteFramesWithFile(plist, ""); }

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, const std::string& textureFile) {
    auto* fu = FileUtils::getInstance();
    // Only the plist path is compared, so asking again with another texture file changes nothing.
    if (_loadedFiles.count(plist)) return true;
    bool ok = false;
    std::string text = fu->getStringFromFile(plist, &ok);
    if (!ok) {
        log("sprite sheet: \"%s\" not found", plist.c_str());
        return false;
    }
    PlistValue root;
    std::string err;
    if (!parsePlist(text, root, &err) || !root.isDict()) {
        log("sprite sheet: \"%s\": %s", plist.c_str(), err.empty() ? "not a dictionary" : err.c_str());
        return false;
    }
    std::string tex = textureFile;
    if (tex.empty()) {
        // Missing keys give None values, so a sheet without metadata ends up with an empty name
        // and falls through to the plist's own name with .png.
        const PlistValue& meta = root["metadata"];
        std::string named = meta["textureFileName"].asString();
        if (named.empty()) named = meta["realTextureFileName"].asString();
        if (!named.empty()) {
            // Relative to the plist's folder first, then through the search paths.
            std::string beside = dirOf(plist) + named;
            tex = fu->isFileExist(beside) ? beside : named;
        } else {
            tex = withExtension(plist, ".png");
        }
    }
    // A sheet packed on atlas pages: each frame is drawn from where it sits there; the
    // sheet's own picture is loaded only for a frame the pages lack.
    std::string full = fu->fullPathForFilename(tex);
    auto* atlas = PictureAtlas::getInstance();
    if (atlas->hasPicture(full)) {
        Texture2D* loose = nullptr;
        bool missing = false;
        bool oneLanguage = false;
        auto place = [&](const Rect& region, Rect& pageRect) -> Texture2D* {
            AtlasPlace p;
            // One frame placed for a single language is enough to tie the whole sheet to the
            // running language.
            if (atlas->find(full, region, p)) {
                pageRect = p.rect;
                oneLanguage = oneLanguage || p.oneLanguage;
                return p.page;
            }
            // Both flags make this a single attempt: a loaded picture is reused, and a failed load
            // is not repeated for every remaining frame.
            if (!loose && !missing) {
                loose = TextureCache::getInstance()->addImage(tex);
                missing = loose == nullptr;
            }
            // In the sheet's own picture the region is already where the plist says.
            pageRect = region;
            return loose;
        };
        if (!addFrames(text, place, plist)) return false;
        // Recorded only after the frames were read, so a failed sheet can be tried again. The
        // given textureFile is kept, even when empty, so that a reload resolves the picture the
        // same way.
        _loadedFiles[plist] = {textureFile, oneLanguage ? atlas->runningLanguage() : std::string()};
        return true;
    }
    Texture2D* texture = TextureCache::getInstance()->addImage(tex);
    if (!texture) {
        log("sprite sheet: \"%s\": picture \"%s\" missing", plist.c_str(), tex.c_str());
        return false;
    }
    if (!addSpriteFramesWithText(text, texture, plist)) return false;
    _loadedFiles[plist] = {textureFile, std::string()};
    return true;
}

bool SpriteFrameCache::addSpriteFramesWithText(const std::string& text, Texture2D* texture, const std::string& source) {
    if (!texture) {
        log("sprite sheet: \"%s\": unusable", source.c_str());
        return false;
    }
    return addFrames(
        text,
        [texture](const Rect& region, Rect& pageRect) {
            // With a known texture nothing moves, so the region passes through unchanged.
            pageRect = region;
            return texture;
        },
        source);
}

bool SpriteFrameCache::addFrames(const std::string& text, const FramePlacer& place, const std::string& source) {
    PlistValue root;
    std::string err;
    if (!parsePlist(text, root, &err) || !root.isDict()) {
        log("sprite sheet: \"%s\": %s", source.c_str(), err.empty() ? "unusable" : err.c_str());
        return false;
    }
    int format = static_cast<int>(root["metadata"]["format"].asInt(0));
    if (format < 0 || format > 3) {
        log("sprite sheet: \"%s\": unsupported format %d", source.c_str(), format);
        return false;
    }
    for (const auto& [name, fd] : root["frames"].dict()) {
        Rect rect;
        bool rotated = false;
        Vec2 offset;
        Size orig;
        float x, y, w, h;
        // The fields present help choose the layout: format 0 with separate numbers, then
        // textureRect strings, then frame strings.
        if (format == 0 && fd.has("x")) {
            rect = Rect(fd["x"].asDouble(), fd["y"].asDouble(), fd["width"].asDouble(), fd["height"].asDouble());
            offset = Vec2(fd["offsetX"].asDouble(), fd["offsetY"].asDouble());
            // Sizes can be negative in this layout, so the sign is dropped; a zero makes
            // SpriteFrame::create use the rect's size.
            orig = Size(std::abs(fd["originalWidth"].asDouble()), std::abs(fd["originalHeight"].asDouble()));
        } else if (format == 3 || fd.has("textureRect")) {
            parsePlistRect(fd["textureRect"].asString(), x, y, w, h);
            rect = Rect(x, y, w, h);
            parsePlistPoint(fd["spriteOffset"].asString(), x, y);
            offset = Vec2(x, y);
            parsePlistPoint(fd["spriteSourceSize"].asString(), x, y);
            orig = Size(x, y);
            rotated = fd["textureRotated"].asBool();
        } else {
            parsePlistRect(fd["frame"].asString(), x, y, w, h);
            rect = Rect(x, y, w, h);
            parsePlistPoint(fd["offset"].asString(), x, y);
            offset = Vec2(x, y);
            parsePlistPoint(fd["sourceSize"].asString(), x, y);
            orig = Size(x, y);
            // In this layout rotation is honoured for format 2 alone.
            rotated = format == 2 && fd["rotated"].asBool();
        }
        // An entry without area is skipped and the rest of the sheet still loads.
        if (rect.size.width <= 0 || rect.size.height <= 0) continue;
        // The region the frame occupies in its picture (a rotated one lies on its side).
        Rect region = rotated ? Rect(rect.origin.x, rect.origin.y, rect.size.height, rect.size.width) : rect;
        Rect placed;
        Texture2D* texture = place(region, placed);
        if (!texture) continue;
        // Only the origin is taken over. The size stays upright because cornerUVs does the swap
        // for rotated frames.
        rect.origin = placed.origin;
        SpriteFrame* f = SpriteFrame::create(texture, rect, rotated, offset, orig);
        if (!f) continue;
        addSpriteFrame(f, name);
        // Aliases share the same frame object, and the cache takes a reference for each name.
        for (const auto& alias : fd["aliases"].array()) addSpriteFrame(f, alias.asString());
    }
    // True means the text was read and its format accepted; it does not promise that frames were
    // added.
    return true;
}

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name) {
    if (!frame || name.empty()) return;
    // Comes before releasing the old entry, since the same frame may be added again under its name
    // and must survive.
    frame->retain();
    frame->setName(name);
    auto it = _frames.find(name);
    if (it != _frames.end()) it->second->release();
    _frames[name] = frame;
}

SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const {
    auto it = _frames.find(name);
    // The caller gets no reference of its own and must retain the frame to keep it past its
    // removal from the cache.
    return it == _frames.end() ? nullptr : it->second;
}

bool SpriteFrameCache::isSpriteFramesWithFileLoaded(const std::string& plist) const {
    return _loadedFiles.count(plist) != 0;
}

void SpriteFrameCache::removeSpriteFrameByName(const std::string& name) {
    auto it = _frames.find(name);
    if (it == _frames.end()) return;
    // Drops only the cache's reference, so a sprite showing the frame keeps it. The plist stays
    // recorded as loaded.
    it->second->release();
    _frames.erase(it);
}

void SpriteFrameCache::removeSpriteFrames() {
    // The entries are moved out and both maps emptied before any release, so whatever a release
    // sets off finds an empty cache. Forgetting the plists lets their sheets be loaded again.
    auto old = std::move(_frames);
    _frames.clear();
    _loadedFiles.clear();
    for (auto& [k, f] : old) f->release();
}

}  // namespace engine
