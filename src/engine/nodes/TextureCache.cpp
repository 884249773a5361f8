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

namespace {

// Rows a PNG is read in, at load and at upload.
constexpr int kBandRows = 64;

// Brings a file's pixels back by decoding it whole again; false when it no longer decodes to
// the size it was loaded with.
Texture2D::PixelSource wholeFileSource(const std::string& full, int w, int h) {
    return [full, w, h](std::vector<uint8_t>& out) {
        bool read = false;
        std::vector<uint8_t> data = FileUtils::getInstance()->getDataFromFile(full, &read);
        int dw = 0, dh = 0;
        return read && decodeImage(data.data(), data.size(), out, dw, dh) && dw == w && dh == h;
    };
}

// Decodes every row of an opened PNG, a band at a time into one band's buffer: the file is
// known to decode, without its picture ever being held whole.
bool readEveryRow(PngRows& png) {
    std::vector<uint8_t> band(static_cast<size_t>(png.width()) * 4 * std::min(png.height(), kBandRows));
    while (png.rowsRead() < png.height())
        if (!png.readRows(band.data(), std::min(kBandRows, png.height() - png.rowsRead()))) return false;
    return true;
}

}  // namespace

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
    if (!ok) {
        log("texture: \"%s\": unreadable", file.c_str());
        return nullptr;
    }
    // The texture keeps its size and name only: the pixels come back by decoding the file
    // again when a backend first uploads it (or a test reads a pixel), and go once it has.
    // A picture loaded but not drawn for a long while (a loading animation's sheet, an atlas
    // page of another screen) then holds no memory; the price is a second decode of each
    // picture that is drawn, on its first draw.
    int w = 0, h = 0;
    Texture2D* t = nullptr;
    if (PngRows png; png.openMemory(bytes.data(), bytes.size())) {
        // A PNG of a kind read row by row is checked here a band at a time, and gives its rows
        // band by band to the GL upload too: an atlas page is never held decoded in full, at
        // load or at upload, besides the driver's copy. JPEG and the other files are decoded
        // whole.
        w = png.width();
        h = png.height();
        if (!readEveryRow(png)) {
            log("texture: \"%s\": cannot decode image (%s)", file.c_str(), png.error().c_str());
            return nullptr;
        }
        t = Texture2D::createFromSource(file, w, h, wholeFileSource(full, w, h));
        if (!t) return nullptr;
        t->setRowSource([full, w, h](int rows, const Texture2D::RowSink& sink) {
            PngRows rowsOf;
            if (!rowsOf.openFile(full) || rowsOf.width() != w || rowsOf.height() != h) return false;
            std::vector<uint8_t> band(static_cast<size_t>(w) * 4 * std::min(rows, kBandRows));
            for (int y = 0; y < rows; y += kBandRows) {
                const int n = std::min(kBandRows, rows - y);
                if (!rowsOf.readRows(band.data(), n) || !sink(y, n, band.data())) return false;
            }
            return true;
        });
    } else {
        std::vector<uint8_t> rgba;
        std::string err;
        if (!decodeImage(bytes.data(), bytes.size(), rgba, w, h, &err)) {
            log("texture: \"%s\": %s", file.c_str(), err.c_str());
            return nullptr;
        }
        t = Texture2D::create(file, w, h, rgba.data());
        if (!t) return nullptr;
        t->setPixelSource(wholeFileSource(full, w, h));
    }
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
