// Decoded pictures: PNG/JPEG files (through SDL2_image) or raw pixels, always held as
// RGBA8888, rows top first, 4 bytes per pixel, no padding, straight (not premultiplied)
// alpha. Textures upload from it; screenshots and the share picture save through it.
//
// A plain value type (not reference counted): own it directly or through unique_ptr.
// Failures are returned (false / an invalid image) with a line in the log, never thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class Image {
public:
    enum class Format { Unknown, PNG, JPG, RawData };

    Image() = default;

    // Reads the file through FileUtils' search paths and decodes it.
    bool initWithImageFile(const std::string& path);
    // Decodes an encoded picture held in memory (PNG, JPEG; other formats SDL2_image knows
    // are decoded too, with Format::Unknown).
    bool initWithImageData(const uint8_t* data, size_t size);
    // Takes tightly packed RGBA8888 pixels (rows top first). `size` must be at least
    // width * height * 4. hasAlpha says whether the alpha channel means anything.
    bool initWithRawData(const uint8_t* data, size_t size, int width, int height, bool hasAlpha = true);

    bool isValid() const { return _width > 0 && _height > 0; }
    int getWidth() const { return _width; }
    int getHeight() const { return _height; }
    const uint8_t* getData() const { return _data.data(); }
    size_t getDataLen() const { return _data.size(); }
    // Hands the pixels over without a copy; the image is empty afterwards.
    std::vector<uint8_t> takeData() {
        std::vector<uint8_t> out = std::move(_data);
        *this = Image();
        return out;
    }
    bool hasAlpha() const { return _hasAlpha; }
    Format getFileType() const { return _format; }
    const std::string& getFilePath() const { return _filePath; }  // full path after initWithImageFile
    // The RGBA bytes of pixel (x, y), y counted from the top. Tests and screenshots use it.
    const uint8_t* pixelAt(int x, int y) const { return _data.data() + (static_cast<size_t>(y) * _width + x) * 4; }

    // Saves by the file name's extension: ".png" (RGB when isToRGB, else RGBA) or ".jpg" /
    // ".jpeg" (always RGB, quality 90). Any other extension fails. The path is used as given.
    bool saveToFile(const std::string& path, bool isToRGB = true) const;

private:
    bool fromSurface(void* surface);

    std::vector<uint8_t> _data;
    int _width = 0;
    int _height = 0;
    bool _hasAlpha = false;
    Format _format = Format::Unknown;
    std::string _filePath;
};

}  // namespace engine
