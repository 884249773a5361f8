// Texture2D: a picture the renderer can draw from.
//
// The texture owns a copy of its pixels (RGBA8888, rows bottom-up as loaded; the content
// engineer's image loader decides and documents the row order it hands in) until a
// backend uploads them and calls releasePixels(). `getName()` is the file or cache key it
// was made from, which the null renderer records so tests can ask what was drawn.
// `getBackendId()` is a slot a backend (the GL one) uses for its own handle; the engine
// never reads it. When a texture dies the destroy hook runs first, so a backend can free
// its handle.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

namespace engine {

class Texture2D : public Ref {
public:
    // A texture of w x h RGBA8888 pixels (rgba may be null: a blank, transparent texture).
    // Returns an autoreleased texture, or null for a non-positive size.
    static Texture2D* create(const std::string& name, int width, int height, const uint8_t* rgba = nullptr);

    Texture2D();
    ~Texture2D() override;

    bool initWithData(const std::string& name, int width, int height, const uint8_t* rgba);

    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    int getPixelsWide() const { return _width; }
    int getPixelsHigh() const { return _height; }
    Size getContentSize() const { return Size(static_cast<float>(_width), static_cast<float>(_height)); }

    const std::vector<uint8_t>& getPixels() const { return _pixels; }
    bool hasPixels() const { return !_pixels.empty(); }
    void releasePixels();
    // RGBA of one pixel (x from the left, y from row 0); transparent black outside or
    // after releasePixels(). Clipping nodes use it for alpha tests.
    uint32_t pixelAt(int x, int y) const;

    bool hasPremultipliedAlpha() const { return _premultiplied; }
    void setPremultipliedAlpha(bool p) { _premultiplied = p; }
    void setAntiAliasTexParameters() { _antiAlias = true; }
    void setAliasTexParameters() { _antiAlias = false; }
    bool isAntiAlias() const { return _antiAlias; }

    uintptr_t getBackendId() const { return _backendId; }
    void setBackendId(uintptr_t id) { _backendId = id; }

    // Called with every texture about to be destroyed (one hook; a backend installs it).
    static void setDestroyHook(std::function<void(Texture2D*)> hook);

private:
    std::string _name;
    int _width = 0;
    int _height = 0;
    std::vector<uint8_t> _pixels;
    bool _premultiplied = false;
    bool _antiAlias = true;
    uintptr_t _backendId = 0;
};

}  // namespace engine
