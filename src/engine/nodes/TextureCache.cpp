#include "engine/nodes/TextureCache.h"

#include <algorithm>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/Image.h"
#include "engine/platform/PngRows.h"

namespace engine {

bool decodeImage(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba, int& w, int& h, std::string* error) {
    w = h = 0;
    rgba.clear();
    if (!data || size == 0) {
        if (error) *error = "no image data";
        return false;
    }
    // The engine's Image decodes PNG and JPEG into RGBA8, top row first.
    Image img;
    if (!img.initWithImageData(data, size) || !img.isValid()) {
        if (error) *error = "cannot decode image";
        return false;
    }
    w = img.getWidth();
    h = img.getHeight();
    rgba = img.takeData();
    return true;
}

TextureCache* TextureCache::getInstance() {
    static TextureCache* cache = new TextureCache();
    return cache;
}

Texture2D* TextureCache::addImage(const std::string& file) {
    if (file.empty()) return nullptr;
    auto* fu = FileUtils::getInstance();
    std::string full = fu->fullPathForFilename(file);
    if (full.empty()) {
        auto it = _textures.find(file);  // pixels registered under that name
        if (it != _textures.end()) return it->second;
        log("texture: \"%s\" not found", file.c_str());
        return nullptr;
    }
    auto it = _textures.find(full);
    if (it != _textures.end()) return it->second;
    bool ok = false;
    std::vector<uint8_t> bytes = fu->getDataFromFile(full, &ok);
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    std::string err;
    if (!ok || !decodeImage(bytes.data(), bytes.size(), rgba, w, h, &err)) {
        log("texture: \"%s\": %s", file.c_str(), ok ? err.c_str() : "unreadable");
        return nullptr;
    }
    Texture2D* t = Texture2D::create(file, w, h, rgba.data());
    if (!t) return nullptr;
    // The texture keeps its size and name only: the pixels come back by decoding the file
    // again when a backend first uploads it (or a test reads a pixel), and go once it has.
    // A picture loaded but not drawn for a long while (a loading animation's sheet, an atlas
    // page of another screen) then holds no memory; the price is a second decode of each
    // picture that is drawn, on its first draw.
    t->setPixelSource([full, w, h](std::vector<uint8_t>& out) {
        bool read = false;
        std::vector<uint8_t> data = FileUtils::getInstance()->getDataFromFile(full, &read);
        int dw = 0, dh = 0;
        if (!read || !decodeImage(data.data(), data.size(), out, dw, dh) || dw != w || dh != h) return false;
        return true;
    });
    // A PNG of a kind read row by row also gives its rows band by band, so the GL upload of an
    // atlas page holds one band of it at a time instead of the whole picture (and the file's
    // bytes) beside the driver's copy. JPEG and the other files are decoded whole.
    if (PngRows probe; probe.openMemory(bytes.data(), bytes.size()) && probe.width() == w && probe.height() == h)
        t->setRowSource([full, w, h](int rows, const Texture2D::RowSink& sink) {
            constexpr int kBandRows = 64;
            PngRows png;
            if (!png.openFile(full) || png.width() != w || png.height() != h) return false;
            std::vector<uint8_t> band(static_cast<size_t>(w) * 4 * std::min(rows, kBandRows));
            for (int y = 0; y < rows; y += kBandRows) {
                const int n = std::min(kBandRows, rows - y);
                if (!png.readRows(band.data(), n) || !sink(y, n, band.data())) return false;
            }
            return true;
        });
    t->releasePixels();
    t->retain();
    _textures[full] = t;
    return t;
}

Texture2D* TextureCache::addImageData(const std::string& key, const uint8_t* data, size_t size) {
    auto it = _textures.find(key);
    if (it != _textures.end()) return it->second;
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    std::string err;
    if (!decodeImage(data, size, rgba, w, h, &err)) {
        log("texture: \"%s\": %s", key.c_str(), err.c_str());
        return nullptr;
    }
    return addPixels(key, w, h, rgba.data());
}

Texture2D* TextureCache::addPixels(const std::string& key, int w, int h, const uint8_t* rgba) {
    Texture2D* t = Texture2D::create(key, w, h, rgba);
    if (!t) return nullptr;
    t->retain();
    auto it = _textures.find(key);
    if (it != _textures.end()) it->second->release();
    _textures[key] = t;
    return t;
}

Texture2D* TextureCache::getTextureForKey(const std::string& keyOrFile) const {
    auto it = _textures.find(keyOrFile);
    if (it != _textures.end()) return it->second;
    std::string full = FileUtils::getInstance()->fullPathForFilename(keyOrFile);
    it = full.empty() ? _textures.end() : _textures.find(full);
    return it == _textures.end() ? nullptr : it->second;
}

void TextureCache::removeTextureForKey(const std::string& keyOrFile) {
    auto it = _textures.find(keyOrFile);
    if (it == _textures.end()) {
        std::string full = FileUtils::getInstance()->fullPathForFilename(keyOrFile);
        it = full.empty() ? _textures.end() : _textures.find(full);
    }
    if (it == _textures.end()) return;
    it->second->release();
    _textures.erase(it);
}

void TextureCache::removeAllTextures() {
    auto old = std::move(_textures);
    _textures.clear();
    for (auto& [k, t] : old) t->release();
}

}  // namespace engine
