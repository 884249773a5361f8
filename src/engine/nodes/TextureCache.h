// Loading pictures into textures, and the process-wide texture cache.
//
// Pixels are kept top row first (row 0 is the top of the picture), straight alpha, RGBA8;
// texture coordinate v = 0 is the top edge. Pictures are decoded by the engine's Image (PNG,
// JPEG), looked up through FileUtils' search paths and cached by their full path, so two
// names for one file share a texture. A texture's name is the file name as the game gave it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/render/Texture2D.h"

namespace engine {

// Decodes PNG/JPEG bytes into RGBA8, top row first. False with a message on failure.
bool decodeImage(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba, int& w, int& h,
                 std::string* error = nullptr);

class TextureCache {
public:
    static TextureCache* getInstance();

    // The texture of a picture file (resolved through the search paths), or null when the
    // file is missing or cannot be decoded (logged).
    Texture2D* addImage(const std::string& file);
    // A texture decoded from bytes and cached under `key` (embedded particle pictures).
    Texture2D* addImageData(const std::string& key, const uint8_t* data, size_t size);
    // A texture made from pixels and cached under `key` (replacing an older one).
    Texture2D* addPixels(const std::string& key, int w, int h, const uint8_t* rgba);
    Texture2D* getTextureForKey(const std::string& keyOrFile) const;
    void removeTextureForKey(const std::string& keyOrFile);
    void removeAllTextures();
    size_t count() const { return _textures.size(); }

private:
    TextureCache() = default;
    std::map<std::string, Texture2D*> _textures;  // retained
};

}  // namespace engine
