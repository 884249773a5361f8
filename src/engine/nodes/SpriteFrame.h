// SpriteFrame: a picture inside a texture (a sprite-sheet entry or a whole file), and the
// sprite-frame cache that loads TexturePacker plist sheets (formats 0-3).
//
// `rect` is in texture pixels, origin top-left, y down, with the size of the picture as it
// shows (for a rotated frame the texture holds it turned 90 degrees clockwise, occupying
// rect.h x rect.w). `offset` (points, y up) moves the trimmed picture's centre from the
// centre of `originalSize`, the untrimmed size that a sprite's content size takes.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/render/Texture2D.h"

namespace engine {

class SpriteFrame : public Ref {
public:
    static SpriteFrame* create(Texture2D* texture, const Rect& rect, bool rotated = false,
                               const Vec2& offset = Vec2::ZERO, const Size& originalSize = Size::ZERO);
    // The whole texture (or a rect of it) of a picture file; null when missing.
    static SpriteFrame* create(const std::string& file, const Rect& rect = Rect::ZERO);
    ~SpriteFrame() override;

    Texture2D* getTexture() const { return _texture; }
    const Rect& getRect() const { return _rect; }
    bool isRotated() const { return _rotated; }
    const Vec2& getOffset() const { return _offset; }
    const Size& getOriginalSize() const { return _originalSize; }
    const std::string& getName() const { return _name; }
    void setName(const std::string& n) { _name = n; }

    // Texture coordinates of the picture's four corners as it shows (tl, tr, bl, br).
    void cornerUVs(Vec2& tl, Vec2& tr, Vec2& bl, Vec2& br) const;

private:
    SpriteFrame() = default;
    Texture2D* _texture = nullptr;  // retained
    Rect _rect;
    bool _rotated = false;
    Vec2 _offset;
    Size _originalSize;
    std::string _name;
};

class SpriteFrameCache {
public:
    static SpriteFrameCache* getInstance();

    // Loads a sheet; the picture is the one the plist names (metadata textureFileName or
    // realTextureFileName), else the plist's name with .png, looked up next to the plist.
    // Returns false (logged) when the plist or its picture cannot be loaded.
    bool addSpriteFramesWithFile(const std::string& plist);
    bool addSpriteFramesWithFile(const std::string& plist, const std::string& textureFile);
    // From plist text already read (tests, generated sheets).
    bool addSpriteFramesWithText(const std::string& text, Texture2D* texture, const std::string& source);

    void addSpriteFrame(SpriteFrame* frame, const std::string& name);
    SpriteFrame* getSpriteFrameByName(const std::string& name) const;  // null when missing
    bool isSpriteFramesWithFileLoaded(const std::string& plist) const;
    void removeSpriteFrameByName(const std::string& name);
    void removeSpriteFrames();
    size_t count() const { return _frames.size(); }

private:
    SpriteFrameCache();
    // Gives the texture a frame's region (pixels of the sheet's picture) is drawn from, and
    // where the region is on it; null skips the frame.
    using FramePlacer = std::function<Texture2D*(const Rect& region, Rect& placed)>;
    bool addFrames(const std::string& text, const FramePlacer& place, const std::string& source);
    std::map<std::string, SpriteFrame*> _frames;  // retained
    // A sheet some of whose frames sit on atlas pages of one language is placed again when the
    // search paths change to another language (FileUtils listener): frames asked for after a
    // language switch then draw from that language's pages, as the pictures around them do.
    void followLanguage();
    struct LoadedSheet {
        std::string textureFile;  // as asked for
        std::string language;     // the atlas language its frames were placed in; empty: not on language pages
    };
    std::map<std::string, LoadedSheet> _loadedFiles;
};

}  // namespace engine
