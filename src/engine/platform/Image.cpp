/*
 * Decodes pictures with SDL2_image into one tightly packed RGBA buffer and saves that buffer as
 * PNG or JPEG. A file is read to bytes and passed to initWithImageData, which decodes to an SDL
 * surface and lets fromSurface copy the pixels out; raw pixels skip SDL. The in-memory loaders
 * first reset the image, so a failed decode leaves it invalid instead of holding the previous
 * picture.
 */
#include "engine/platform/Image.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

namespace engine {

namespace {

void logLine(const char* what, const std::string& detail) { log("Image: %s: %s", what, detail.c_str()); }

// Alpha can come from the pixel format, from a colour key, or from a single palette entry that is
// not fully opaque.
bool surfaceHasAlpha(SDL_Surface* s) {
    if (SDL_ISPIXELFORMAT_ALPHA(s->format->format) || SDL_HasColorKey(s)) return true;
    if (SDL_Palette* pal = s->format->palette) {
        for (int i = 0; i < pal->ncolors; ++i)
            if (pal->colors[i].a != 255) return true;
    }
    return false;
}

std::string lowerExtension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "a.b/shot" has no extension, while
    // "a.b/shot.PNG" gives ".png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    // tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

}  // namespace

// The caller keeps ownership of the surface passed in; only a converted copy made here is freed
// here.
bool Image::fromSurface(void* raw) {
    SDL_Surface* src = static_cast<SDL_Surface*>(raw);
    // Asked of the source before conversion, since the converted surface has an alpha channel in
    // every case.
    bool alpha = surfaceHasAlpha(src);
    // A picture decoded as RGBA already (most PNG files) is copied as it is: converting it too
    // would hold a third copy of a page of pixels for a moment.
    SDL_Surface* rgba =
        src->format->format == SDL_PIXELFORMAT_RGBA32 ? src : SDL_ConvertSurfaceFormat(src, SDL_PIXELFORMAT_RGBA32, 0);
    if (!rgba) {
        logLine("cannot convert to RGBA", SDL_GetError());
        return false;
    }
    _width = rgba->w;
    _height = rgba->h;
    _hasAlpha = alpha;
    // Copied row by row because a surface may pad its rows: at width 5 a row holds 20 bytes of
    // pixels, but pitch may be larger.
    const size_t row = static_cast<size_t>(_width) * 4;
    _data.resize(row * _height);
    SDL_LockSurface(rgba);
    for (int y = 0; y < _height; ++y)
        std::memcpy(_data.data() + row * y,
                    static_cast<const uint8_t*>(rgba->pixels) + static_cast<size_t>(rgba->pitch) * y, row);
    SDL_UnlockSurface(rgba);
    if (rgba != src) SDL_FreeSurface(rgba);
    return true;
}

bool Image::initWithImageFile(const std::string& path) {
    FileUtils* fu = FileUtils::getInstance();
    std::string full = fu->fullPathForFilename(path);
    bool ok = false;
    std::vector<uint8_t> bytes = full.empty() ? std::vector<uint8_t>() : fu->getDataFromFile(full, &ok);
    if (!ok) {
        logLine("cannot read", path);
        return false;
    }
    if (!initWithImageData(bytes.data(), bytes.size())) return false;
    // Set after decoding, because initWithImageData begins by clearing the whole image, path
    // included.
    _filePath = full;
    return true;
}

bool Image::initWithImageData(const uint8_t* data, size_t size) {
    *this = Image();
    // SDL takes the length as an int, so larger buffers are refused before the cast.
    if (!data || size == 0 || size > static_cast<size_t>(INT32_MAX)) return false;
    SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
    if (!rw) return false;
    // The type has to be probed before loading: the 1 passed to IMG_Load_RW makes it close the
    // stream, also on failure.
    Format format = IMG_isPNG(rw) ? Format::PNG : IMG_isJPG(rw) ? Format::JPG : Format::Unknown;
    SDL_Surface* surface = IMG_Load_RW(rw, 1);
    if (!surface) {
        logLine("cannot decode", IMG_GetError());
        return false;
    }
    bool ok = fromSurface(surface);
    SDL_FreeSurface(surface);
    if (!ok) {
        *this = Image();
        return false;
    }
    _format = format;
    return true;
}

bool Image::initWithRawData(const uint8_t* data, size_t size, int width, int height, bool hasAlpha) {
    *this = Image();
    if (!data || width <= 0 || height <= 0) return false;
    const size_t need = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    // Dividing back detects a product that wrapped around. For 2 x 3 pixels need is 24, and 24 / 4
    // / 2 gives 3 again; a buffer of 23 bytes is then refused as too short.
    if (need / 4 / static_cast<size_t>(width) != static_cast<size_t>(height) || size < need) {
        logLine("raw data too short", std::to_string(size) + " bytes");
        return false;
    }
    // Bytes beyond the needed size are ignored.
    _data.assign(data, data + need);
    _width = width;
    _height = height;
    _hasAlpha = hasAlpha;
    _format = Format::RawData;
    return true;
}

bool Image::saveToFile(const std::string& path, bool isToRGB) const {
    if (!isValid()) return false;
    std::string ext = lowerExtension(path);
    bool png = ext == ".png";
    bool jpg = ext == ".jpg" || ext == ".jpeg";
    if (!png && !jpg) {
        logLine("unsupported file type to save", path);
        return false;
    }
    // The surface borrows the pixels of _data without copying, so _data must stay put until the
    // surface is freed. The const_cast only satisfies SDL's signature; the pixels are just read.
    SDL_Surface* rgba = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(_data.data()), _width, _height, 32,
                                                           _width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!rgba) {
        logLine("cannot wrap pixels", SDL_GetError());
        return false;
    }
    SDL_Surface* out = rgba;
    if (jpg || isToRGB) {
        // Dropping alpha keeps the colour as stored (no blending against a background).
        SDL_SetSurfaceBlendMode(rgba, SDL_BLENDMODE_NONE);
        out = SDL_ConvertSurfaceFormat(rgba, SDL_PIXELFORMAT_RGB24, 0);
        if (!out) {
            SDL_FreeSurface(rgba);
            logLine("cannot convert to RGB", SDL_GetError());
            return false;
        }
    }
    int rc = png ? IMG_SavePNG(out, path.c_str()) : IMG_SaveJPG(out, path.c_str(), 90);
    // out is either a converted copy or rgba itself; the test keeps the same surface from being
    // freed twice.
    if (out != rgba) SDL_FreeSurface(out);
    SDL_FreeSurface(rgba);
    if (rc != 0) {
        logLine("cannot save", path + ": " + IMG_GetError());
        return false;
    }
    return true;
}

}  // namespace engine
