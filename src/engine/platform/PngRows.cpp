#include "engine/platform/PngRows.h"

#include <png.h>

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace engine {

// libpng reports errors by a long jump back to the setjmp of the call that failed. The
// functions below that set one hold no objects with destructors while libpng runs, and keep
// what they need after the jump in the decoder (on the heap), never in their own locals.
struct PngRows::Decoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    const uint8_t* data = nullptr;  // or the bytes in memory
    size_t size = 0, at = 0;
    char message[200] = {0};
    bool broken = false;

    ~Decoder() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file) std::fclose(file);
    }
};

namespace {

[[noreturn]] void onError(png_structp png, png_const_charp message) {
    auto* d = static_cast<char*>(png_get_error_ptr(png));
    std::snprintf(d, 200, "%s", message ? message : "broken PNG");
    png_longjmp(png, 1);
}

// Warnings (a wrong CRC in an ancillary chunk, an odd colour profile) do not stop the picture.
void onWarning(png_structp, png_const_charp) {}

}  // namespace

PngRows::PngRows() = default;
PngRows::~PngRows() = default;

bool PngRows::fail(const std::string& why) {
    _error = why;
    if (_d) _d->broken = true;
    return false;
}

bool PngRows::openFile(const std::string& path) {
    _d = std::make_unique<Decoder>();
    _width = _height = _rowsRead = 0;
    _error.clear();
    _d->file = std::fopen(path.c_str(), "rb");
    if (!_d->file) return fail("cannot open " + path);
    return start();
}

bool PngRows::openMemory(const uint8_t* data, size_t size) {
    _d = std::make_unique<Decoder>();
    _width = _height = _rowsRead = 0;
    _error.clear();
    if (!data || size == 0) return fail("no image data");
    _d->data = data;
    _d->size = size;
    return start();
}

bool PngRows::start() {
    Decoder* d = _d.get();
    uint8_t signature[8] = {0};
    if (d->file) {
        if (std::fread(signature, 1, 8, d->file) != 8) return fail("not a PNG");
    } else {
        if (d->size < 8) return fail("not a PNG");
        std::memcpy(signature, d->data, 8);
        d->at = 8;
    }
    if (png_sig_cmp(signature, 0, 8) != 0) return fail("not a PNG");
    d->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, d->message, onError, onWarning);
    if (!d->png) return fail("out of memory");
    d->info = png_create_info_struct(d->png);
    if (!d->info) return fail("out of memory");
    png_set_read_fn(d->png, d, [](png_structp png, png_bytep out, size_t n) {
        auto* dec = static_cast<Decoder*>(png_get_io_ptr(png));
        if (dec->file) {
            if (std::fread(out, 1, n, dec->file) != n) png_error(png, "truncated file");
        } else {
            if (dec->size - dec->at < n) png_error(png, "truncated data");
            std::memcpy(out, dec->data + dec->at, n);
            dec->at += n;
        }
    });
    png_set_sig_bytes(d->png, 8);

    if (setjmp(png_jmpbuf(d->png))) return fail(d->message);
    png_read_info(d->png, d->info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, color = 0, interlace = 0;
    png_get_IHDR(d->png, d->info, &w, &h, &depth, &color, &interlace, nullptr, nullptr);
    const bool trns = png_get_valid(d->png, d->info, PNG_INFO_tRNS) != 0;
    if (interlace != PNG_INTERLACE_NONE) return fail("interlaced");
    // Image turns a grey or RGB transparent colour into a colour key of the 8-bit picture,
    // which differs from libpng's alpha for 16-bit files: those are decoded whole.
    if (trns && color != PNG_COLOR_TYPE_PALETTE) return fail("transparent colour");
    if (w == 0 || h == 0 || w > INT_MAX / 4 || h > INT_MAX) return fail("unsupported size");

    if (depth == 16) png_set_strip_16(d->png);
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d->png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(d->png);
    if (trns) png_set_tRNS_to_alpha(d->png);
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(d->png);
    if ((color & PNG_COLOR_MASK_ALPHA) == 0 && !trns) png_set_filler(d->png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(d->png, d->info);
    if (png_get_channels(d->png, d->info) != 4 || png_get_bit_depth(d->png, d->info) != 8 ||
        png_get_rowbytes(d->png, d->info) != static_cast<size_t>(w) * 4)
        return fail("unsupported pixel layout");
    _width = static_cast<int>(w);
    _height = static_cast<int>(h);
    return true;
}

bool PngRows::readRows(uint8_t* rgba, int rows) {
    if (!_d || _d->broken || !_d->png || _width == 0) return fail(_error.empty() ? "not open" : _error);
    if (!rgba || rows <= 0 || rows > _height - _rowsRead) return fail("no such rows");
    Decoder* d = _d.get();
    const size_t rowBytes = static_cast<size_t>(_width) * 4;
    if (setjmp(png_jmpbuf(d->png))) return fail(d->message);
    for (int i = 0; i < rows; ++i) png_read_row(d->png, rgba + rowBytes * static_cast<size_t>(i), nullptr);
    _rowsRead += rows;
    return true;
}

}  // namespace engine
