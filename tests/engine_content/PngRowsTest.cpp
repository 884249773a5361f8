// The PNG row reader: for every kind of PNG it opens, its rows are byte for byte what the
// whole-file decoder (Image) gives; the kinds it refuses are still decoded whole; broken and
// cut-off files fail without a crash.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ContentFixture.h"
#include "engine/nodes/TextureCache.h"
#include "engine/platform/Image.h"
#include "engine/platform/PngRows.h"

using namespace engine;

namespace {

// Translucent and OneClearIndex take effect only for palette kinds in writePng, while ColourKey
// writes a single key colour instead of a list of alphas.
enum class Trns { None, Translucent, OneClearIndex, ColourKey };

// One row of the table below: it tells the encoder what to write and the tests what the row reader
// should answer.
struct Kind {
    const char* name;
    int color;  // PNG_COLOR_TYPE_*
    // Bits per channel, or per index for a palette.
    int depth;
    bool interlaced;
    Trns trns;
    bool rows;  // read row by row (else refused, and decoded whole)
};

// Bytes a row of `w` pixels takes in the file before filtering.
size_t fileRowBytes(const Kind& k, int w) {
    // Grey and palette pixels both fall through to one channel, as a palette pixel is stored as a
    // single index.
    const int channels = k.color == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                         : k.color == PNG_COLOR_TYPE_RGB        ? 3
                         : k.color == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                : 1;
    // Adding 7 rounds up to whole bytes. A 37-pixel row at 1 bit gives (37 + 7) / 8 = 5 bytes, the
    // last one partly used.
    return (static_cast<size_t>(w) * channels * k.depth + 7) / 8;
}

struct Sink {
    std::vector<uint8_t> bytes;
};

// libpng calls this with each piece of output, so the bytes are appended. The Sink is the pointer
// given to png_set_write_fn.
void appendTo(png_structp png, png_bytep data, size_t n) {
    auto* s = static_cast<Sink*>(png_get_io_ptr(png));
    s->bytes.insert(s->bytes.end(), data, data + n);
}

// Writes the rows (already in the file's layout) as a PNG of the kind; empty on failure.
// The PNG calls run with only plain locals, as libpng's long jump on an error requires.
bool writePng(const Kind& k, int w, int h, std::vector<png_bytep>& rows, Sink& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // An error in a later libpng call jumps back here with a non-zero value, so it shares the
    // clean-up with a failed info allocation. In that second case info is null and is not passed
    // on.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, &out, appendTo, nullptr);
    png_set_IHDR(png, info, w, h, k.depth, k.color, k.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    png_byte alphas[256];
    // Used only for palettes, whose depth is at most 8, so there are at most 256 entries and both
    // arrays are large enough.
    const int entries = 1 << k.depth;
    if (k.color == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < entries; ++i) {
            // The casts wrap on purpose-made values: entry 37 gives 262, stored as 6. Green
            // differs for each entry, so a wrongly read index shows up as a wrong colour.
            palette[i].red = static_cast<png_byte>(i * 7 + 3);
            palette[i].green = static_cast<png_byte>(255 - i);
            palette[i].blue = static_cast<png_byte>(i * 31);
            alphas[i] = static_cast<png_byte>(i * 37 + 11);
        }
        png_set_PLTE(png, info, palette, entries);
        // The list stops short of the palette; entries beyond it are opaque by the PNG rules. At
        // depth 2 there are 3 alphas for 4 entries, leaving index 3 opaque.
        if (k.trns == Trns::Translucent) png_set_tRNS(png, info, alphas, entries / 2 + 1, nullptr);
        if (k.trns == Trns::OneClearIndex) {
            // Replaces the first six alphas so that index 5 is fully clear and 0 to 4 are opaque;
            // later entries have no alpha and count as opaque.
            for (int i = 0; i < 6; ++i) alphas[i] = i == 5 ? 0 : 255;
            png_set_tRNS(png, info, alphas, 6, nullptr);
        }
    }
    png_color_16 key{};
    key.red = key.green = key.blue = key.gray = 0x80;
    if (k.trns == Trns::ColourKey) png_set_tRNS(png, info, nullptr, 0, &key);
    png_write_info(png, info);
    // This call also makes the Adam7 passes for interlaced kinds, so the rows are passed in plain
    // top-to-bottom order either way.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// A w x h picture of the kind with every bit pattern in play (and, for a colour key, pixels
// of the key colour).
std::vector<uint8_t> encode(const Kind& k, int w, int h) {
    const size_t rowBytes = fileRowBytes(k, w);
    std::vector<uint8_t> pixels(rowBytes * h);
    // The fixed seed gives the same picture on each run, so a failure can be repeated. The byte
    // comes from bits 16 to 23 because the low bits of such a generator repeat quickly.
    uint32_t seed = 12345;
    for (uint8_t& b : pixels) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    // Sets the first RGB pixel of every second row to the key colour, which noise would seldom
    // hit. At width 37 a row is 111 bytes, so the writes start at 0, 222, 444 and so on.
    if (k.trns == Trns::ColourKey && k.depth == 8)
        for (size_t i = 0; i + rowBytes <= pixels.size(); i += rowBytes * 2)
            pixels[i] = pixels[i + 1] = pixels[i + 2] = 0x80;
    std::vector<png_bytep> rows(h);
    // These pointers lead into pixels, which must not be resized before the write is done.
    for (int y = 0; y < h; ++y) rows[y] = pixels.data() + rowBytes * y;
    Sink out;
    if (!writePng(k, w, h, rows, out)) return {};
    return out.bytes;
}

// Reads every row through PngRows in bands of the given sizes (the last repeated).
bool readInBands(PngRows& png, std::vector<uint8_t>& rgba, std::initializer_list<int> bands) {
    // The reader must already be open, as its size sets the buffer's. The 0xEE filling makes a row
    // that was counted but not written stand out in the comparison.
    rgba.assign(static_cast<size_t>(png.width()) * png.height() * 4, 0xEE);
    int band = 0;
    for (auto it = bands.begin(); png.rowsRead() < png.height();) {
        // Takes the next band size, or keeps the last one when the list has run out, and cuts it
        // to the rows left. For 23 rows, {1, 5, 64} reads 1, 5 and 17.
        band = std::min(it == bands.end() ? band : *it++, png.height() - png.rowsRead());
        // The reader's own count gives both the place to write and the end of the loop, so a
        // successful call has to advance it.
        if (!png.readRows(rgba.data() + static_cast<size_t>(png.rowsRead()) * png.width() * 4, band)) return false;
    }
    return true;
}

// Tests below pick entries by position (0, 8 and 15), so add new kinds at the end or adjust those
// indices.
const Kind kKinds[] = {
    {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, Trns::None, true},
    {"rgb8", PNG_COLOR_TYPE_RGB, 8, false, Trns::None, true},
    {"gray8", PNG_COLOR_TYPE_GRAY, 8, false, Trns::None, true},
    {"gray1", PNG_COLOR_TYPE_GRAY, 1, false, Trns::None, true},
    {"gray4", PNG_COLOR_TYPE_GRAY, 4, false, Trns::None, true},
    {"gray_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, Trns::None, true},
    {"palette8", PNG_COLOR_TYPE_PALETTE, 8, false, Trns::None, true},
    {"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, Trns::None, true},
    {"palette8_translucent", PNG_COLOR_TYPE_PALETTE, 8, false, Trns::Translucent, true},
    {"palette2_translucent", PNG_COLOR_TYPE_PALETTE, 2, false, Trns::Translucent, true},
    {"palette8_one_clear_index", PNG_COLOR_TYPE_PALETTE, 8, false, Trns::OneClearIndex, true},
    {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, Trns::None, true},
    {"rgb16", PNG_COLOR_TYPE_RGB, 16, false, Trns::None, true},
    {"gray16", PNG_COLOR_TYPE_GRAY, 16, false, Trns::None, true},
    {"gray_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, Trns::None, true},
    {"rgba8_interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, Trns::None, false},
    {"palette8_interlaced", PNG_COLOR_TYPE_PALETTE, 8, true, Trns::None, false},
    {"rgb8_colour_key", PNG_COLOR_TYPE_RGB, 8, false, Trns::ColourKey, false},
    {"gray16_colour_key", PNG_COLOR_TYPE_GRAY, 16, false, Trns::ColourKey, false},
};

}  // namespace

TEST(PngRows, RowsAreTheBytesTheWholeFileDecoderGivesForEveryKindItOpens) {
    const int w = 37, h = 23;  // odd sizes: rows of packed pixels end mid-byte
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const std::vector<uint8_t> file = encode(k, w, h);
        ASSERT_FALSE(file.empty());
        Image whole;
        ASSERT_TRUE(whole.initWithImageData(file.data(), file.size()));
        ASSERT_EQ(whole.getWidth(), w);
        ASSERT_EQ(whole.getHeight(), h);
        // Copied out as the reference for the rows, before the same bytes go to the row reader.
        const std::vector<uint8_t> expected(whole.getData(), whole.getData() + whole.getDataLen());

        PngRows png;
        // A refusal is not a sign of a broken file here: the whole-file decoder has just read the
        // same bytes.
        ASSERT_EQ(png.openMemory(file.data(), file.size()), k.rows) << png.error();
        if (!k.rows) {
            EXPECT_FALSE(png.error().empty());
            EXPECT_FALSE(png.readRows(std::vector<uint8_t>(w * 4).data(), 1)) << "a refused file gives no rows";
            continue;
        }
        EXPECT_EQ(png.width(), w);
        EXPECT_EQ(png.height(), h);
        std::vector<uint8_t> rows;
        // The uneven bands make the reader stop and resume at rows 1 and 6, then finish with a
        // request cut to what is left.
        ASSERT_TRUE(readInBands(png, rows, {1, 5, 64})) << png.error();
        EXPECT_EQ(rows, expected);
        EXPECT_FALSE(png.readRows(rows.data(), 1)) << "no rows past the last";
    }
}

TEST(PngRows, AFileIsReadAsItsRowsAreDecodedAndGivesTheSameRowsAsTheBytes) {
    const Kind& k = kKinds[0];
    // Noise hardly compresses, so the file stays near the 300 x 130 x 4 = 156,000 bytes of its
    // pixels.
    const std::vector<uint8_t> file = encode(k, 300, 130);
    // A writable array, because mkstemp replaces the X characters in place with the name it chose.
    char name[] = "/tmp/plonko-pngrows-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    std::FILE* f = fdopen(fd, "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
    // Closing flushes the buffered bytes, which must reach the file before it is opened for
    // reading; it also closes fd.
    std::fclose(f);
    PngRows fromFile, fromBytes;
    ASSERT_TRUE(fromFile.openFile(name)) << fromFile.error();
    ASSERT_TRUE(fromBytes.openMemory(file.data(), file.size()));
    std::vector<uint8_t> a, b;
    // The file is read as 64, 64 and 2 rows and the bytes in one call of 130, so equal results
    // also show that band size does not matter.
    EXPECT_TRUE(readInBands(fromFile, a, {64}));
    EXPECT_TRUE(readInBands(fromBytes, b, {130}));
    EXPECT_EQ(a, b);
    std::remove(name);
    PngRows missing;
    EXPECT_FALSE(missing.openFile(std::string(name) + "-gone"));
    EXPECT_FALSE(missing.error().empty());
}

TEST(PngRows, BrokenAndCutOffFilesFailWithoutACrash) {
    const std::vector<uint8_t> good = encode(kKinds[0], 64, 64);
    ASSERT_GT(good.size(), 200u);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool opens;  // the header is whole: the failure comes with the rows
    };
    std::vector<uint8_t> badCrc = good;
    // An XOR with a non-zero value is sure to change the byte, so the chunk's checksum no longer
    // matches.
    badCrc[good.size() / 2] ^= 0x5A;  // inside the picture data
    std::vector<uint8_t> notPng = good;
    notPng[1] = 'X';
    // The 20-byte cut falls inside the header chunk: 8 bytes of signature, 4 of length, 4 of type,
    // then the width alone.
    const std::vector<Case> cases = {
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 20), false},
        {"only the signature", std::vector<uint8_t>(good.begin(), good.begin() + 8), false},
        {"not a PNG", notPng, false},
        {"cut in the picture data", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), true},
        {"picture data damaged", badCrc, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PngRows png;
        ASSERT_EQ(png.openMemory(c.bytes.data(), c.bytes.size()), c.opens) << png.error();
        if (!c.opens) {
            EXPECT_FALSE(png.error().empty());
            continue;
        }
        std::vector<uint8_t> rows;
        // Opening succeeded, so the damage has to surface in one of the bands; rows before it may
        // already have been delivered.
        EXPECT_FALSE(readInBands(png, rows, {16}));
        EXPECT_FALSE(png.error().empty());
        EXPECT_FALSE(png.readRows(rows.data(), 1)) << "a failed reader stays failed";
        Image whole;
        EXPECT_FALSE(whole.initWithImageData(c.bytes.data(), c.bytes.size()))
            << "nor does the whole-file decoder read it";
    }
}

// A suite of its own, since GoogleTest does not let plain TEST cases and fixture cases share a
// suite name.
class TextureCacheRows : public content_test::ContentTest {};

TEST_F(TextureCacheRows, OnlyPngFilesReadInRowsGiveTheirTexturesARowSource) {
    // What the GL upload streams: a cache picture from a PNG of a kind read in rows. An
    // interlaced PNG and a JPEG go up whole. Either way the rows are the file's pixels.
    struct Case {
        const char* file;
        std::vector<uint8_t> bytes;  // empty: written as JPEG through Image
        bool rows;
    };
    const int w = 40, h = 70;
    std::vector<Case> cases = {
        {"plain.png", encode(kKinds[0], w, h), true},
        {"palette.png", encode(kKinds[8], w, h), true},
        {"interlaced.png", encode(kKinds[15], w, h), false},
        {"photo.jpg", {}, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = _dir + "/" + c.file;
        if (c.bytes.empty()) {
            std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 200);
            Image img;
            ASSERT_TRUE(img.initWithRawData(px.data(), px.size(), w, h, false));
            ASSERT_TRUE(img.saveToFile(path));
        } else {
            // Built from a pair of iterators so that zero bytes inside the PNG do not end the
            // string early.
            content_test::writeText(path, std::string(c.bytes.begin(), c.bytes.end()));
        }
        Texture2D* tex = TextureCache::getInstance()->addImage(c.file);
        ASSERT_NE(tex, nullptr);
        EXPECT_EQ(tex->canStreamRows(), c.rows);
        EXPECT_FALSE(tex->holdsPixels()) << "loaded, the picture is not held";
        Image whole;
        ASSERT_TRUE(whole.initWithImageFile(path));
        // The reference is decoded from the saved file rather than taken from px, because JPEG is
        // lossy and may not return the value 200.
        const std::vector<uint8_t> expected(whole.getData(), whole.getData() + whole.getDataLen());
        if (c.rows) {
            std::vector<uint8_t> streamed;
            // Blocks are appended as they arrive, without using their position, so a match also
            // proves they come from top to bottom with no gap or repeat.
            EXPECT_TRUE(tex->streamRows(h, [&](int, int n, uint8_t* rgba) {
                streamed.insert(streamed.end(), rgba, rgba + static_cast<size_t>(n) * w * 4);
                return true;
            }));
            EXPECT_EQ(streamed, expected);
            EXPECT_FALSE(tex->holdsPixels());
        }
        // Read last, after the holdsPixels checks, so that whatever it loads cannot influence
        // them.
        EXPECT_EQ(tex->getPixels(), expected) << "the whole picture is still there to read";
    }
}

TEST_F(TextureCacheRows, APngThatDoesNotDecodeToTheEndIsNotLoaded) {
    // The file is checked row by row when it is loaded, as the whole-file decode checked it:
    // no texture for a picture that could never be drawn.
    const std::vector<uint8_t> good = encode(kKinds[0], 50, 200);
    std::vector<uint8_t> damaged = good;
    // Three quarters of the way in, the header and many rows are still good, so a check of the
    // header or the first rows alone would miss this damage.
    damaged[good.size() * 3 / 4] ^= 0x33;
    // The cases run from a file that starts well and stops halfway to one with no bytes and one
    // that is plain text.
    const struct {
        const char* file;
        std::string bytes;
    } cases[] = {
        {"cut.png", std::string(good.begin(), good.begin() + good.size() / 2)},
        {"damaged.png", std::string(damaged.begin(), damaged.end())},
        {"empty.png", ""},
        {"words.png", "not a picture at all"},
    };
    for (const auto& c : cases) {
        content_test::writeText(_dir + "/" + c.file, c.bytes);
        EXPECT_EQ(TextureCache::getInstance()->addImage(c.file), nullptr) << c.file;
    }
}
