// PNG pictures read a few rows at a time (libpng), for pictures that go to the GPU in bands:
// an atlas page never needs its whole decoded picture in memory on the way.
//
// The rows come out as Image gives them: RGBA8888, straight alpha, 4 bytes per pixel, no
// padding; palettes and grey expanded, 16-bit channels cut to their high byte, pictures
// without alpha made opaque. Only the kinds whose rows are known to come out byte for byte as
// Image decodes them are opened: an interlaced file (its rows come in passes) and grey or RGB
// pictures with a transparent colour (tRNS) are refused, and the caller decodes those whole
// through Image.
//
// A plain value type, one picture per reader; failures are returned (false, error()), never
// thrown, and a reader that failed stays failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace engine {

class PngRows {
public:
    PngRows();
    ~PngRows();
    PngRows(const PngRows&) = delete;
    PngRows& operator=(const PngRows&) = delete;

    // Opens a file (read as its rows are decoded; the path is used as given) or encoded bytes
    // in memory (which must outlive the reader), and reads the header. False when it is not a
    // PNG, is broken before its first row, or is of a kind not read in rows (see above).
    bool openFile(const std::string& path);
    bool openMemory(const uint8_t* data, size_t size);

    int width() const { return _width; }
    int height() const { return _height; }
    // Rows decoded so far, from the top.
    int rowsRead() const { return _rowsRead; }
    // Decodes the next `rows` rows into `rgba` (rows x width x 4 bytes). False when the data is
    // broken or truncated, or fewer rows are left; what was written to rgba is then meaningless.
    bool readRows(uint8_t* rgba, int rows);
    const std::string& error() const { return _error; }

private:
    struct Decoder;
    bool start();
    bool fail(const std::string& why);

    std::unique_ptr<Decoder> _d;
    int _width = 0;
    int _height = 0;
    int _rowsRead = 0;
    std::string _error;
};

}  // namespace engine
