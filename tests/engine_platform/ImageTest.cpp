/*
 * Decodes, saves and rejects pictures through Image and compares the results pixel by pixel. The
 * fixture test reads known PNG files by way of the FileUtils singleton, so it resets that shared
 * state before and after. The round-trip test writes a generated two-colour picture under several
 * names and reads it back, and the failure test feeds in bad bytes, sizes and paths. Pixels are
 * handled as four bytes, red, green, blue, alpha, with row 0 at the top.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "TempDir.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/Image.h"

using engine::FileUtils;
using engine::Image;

namespace {

const std::string kData = std::string(PLONKO_TEST_DATA) + "/engine_platform/";

// Copies the four bytes into a vector so that EXPECT_EQ compares and prints a whole pixel at once.
// The pointer is read unchecked, so x and y must lie inside a decoded image.
std::vector<uint8_t> px(const Image& img, int x, int y) {
    const uint8_t* p = img.pixelAt(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// 32 x 16: left half opaque orange, right half translucent blue, so byte order, row order
// and alpha handling all show. Large flat blocks keep JPEG's error small.
Image pattern() {
    std::vector<uint8_t> rgba(32 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            // Rows are packed without padding: x=28, y=4 starts at byte (4 * 32 + 28) * 4 = 624.
            uint8_t* p = &rgba[(y * 32 + x) * 4];
            if (x < 16) {
                p[0] = 250;
                p[1] = 120;
                p[2] = 10;
                p[3] = 255;
            } else {
                p[0] = 20;
                p[1] = 60;
                p[2] = 230;
                // Colour does not change down the picture, so this step in alpha at row 8 is what
                // would reveal rows stored upside down.
                p[3] = y < 8 ? 100 : 255;
            }
        }
    Image img;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns an Image.
    EXPECT_TRUE(img.initWithRawData(rgba.data(), rgba.size(), 32, 16));
    return img;
}

TEST(ImageTest, DecodesPngFixturesToRgba) {
    FileUtils::getInstance()->reset();
    FileUtils::getInstance()->setDefaultResourceRootPath(kData);

    Image rgba;
    ASSERT_TRUE(rgba.initWithImageFile("rgba_2x2.png"));
    EXPECT_EQ(rgba.getFilePath(), kData + "rgba_2x2.png");
    EXPECT_EQ(rgba.getFileType(), Image::Format::PNG);
    EXPECT_EQ(rgba.getWidth(), 2);
    EXPECT_EQ(rgba.getHeight(), 2);
    EXPECT_EQ(rgba.getDataLen(), 16u);
    EXPECT_TRUE(rgba.hasAlpha());
    EXPECT_EQ(px(rgba, 0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));  // first row is the top
    EXPECT_EQ(px(rgba, 1, 0), (std::vector<uint8_t>{0, 255, 0, 128}));  // alpha straight, not premultiplied
    // Fully transparent, yet blue stays 255; premultiplying by alpha 0 would have turned it to 0.
    EXPECT_EQ(px(rgba, 0, 1), (std::vector<uint8_t>{0, 0, 255, 0}));
    EXPECT_EQ(px(rgba, 1, 1), (std::vector<uint8_t>{255, 255, 255, 255}));

    Image rgb;
    ASSERT_TRUE(rgb.initWithImageFile("rgb_3x1.png"));
    EXPECT_FALSE(rgb.hasAlpha());
    // A file without alpha still decodes to four bytes per pixel, the fourth filled with 255.
    EXPECT_EQ(px(rgb, 1, 0), (std::vector<uint8_t>{128, 128, 128, 255}));
    EXPECT_EQ(px(rgb, 2, 0), (std::vector<uint8_t>{255, 255, 0, 255}));
    FileUtils::getInstance()->reset();
}

TEST(ImageTest, SavedFilesDecodeBackToTheSamePixels) {
    TempDir dir;
    Image src = pattern();
    struct Case {
        const char* name;
        bool toRGB;
        Image::Format format;
        bool alpha;
        int tolerance;
    } cases[] = {
        {"rgba.png", false, Image::Format::PNG, true, 0},
        {"rgb.PNG", true, Image::Format::PNG, false, 0},
        {"photo.jpg", true, Image::Format::JPG, false, 12},
        {"photo_rgba_asked.jpeg", false, Image::Format::JPG, false, 12},  // JPEG has no alpha
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.path + c.name;
        ASSERT_TRUE(src.saveToFile(path, c.toRGB));
        Image back;
        ASSERT_TRUE(back.initWithImageFile(path));
        EXPECT_EQ(back.getFileType(), c.format);
        EXPECT_EQ(back.hasAlpha(), c.alpha);
        ASSERT_EQ(back.getWidth(), 32);
        ASSERT_EQ(back.getHeight(), 16);
        // One sample in each quadrant, several pixels away from the colour edge at x=16 and the
        // alpha edge at y=8, where JPEG error would be larger or the expected value ambiguous.
        for (auto [x, y] : {std::pair{4, 4}, std::pair{28, 4}, std::pair{28, 12}, std::pair{4, 12}}) {
            const uint8_t* want = src.pixelAt(x, y);
            const uint8_t* got = back.pixelAt(x, y);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_LE(std::abs(int(want[ch]) - int(got[ch])), c.tolerance)
                    << "x=" << x << " y=" << y << " ch=" << ch;
            // Alpha is compared exactly, outside the tolerance. At (28, 4) the source has 100: the
            // RGBA PNG must return 100, the other files 255.
            EXPECT_EQ(got[3], c.alpha ? want[3] : 255) << "x=" << x << " y=" << y;
        }
    }
}

TEST(ImageTest, BadInputFailsWithoutAnImage) {
    TempDir dir;
    Image img;
    // Begins like a PNG signature and then departs from it, so a check of the first four bytes
    // alone would not reject it.
    const uint8_t junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3, 4, 5};
    EXPECT_FALSE(img.initWithImageData(junk, sizeof junk));
    EXPECT_FALSE(img.isValid());
    EXPECT_FALSE(img.initWithImageData(nullptr, 0));
    EXPECT_FALSE(img.initWithImageFile(dir.path + "missing.png"));

    std::vector<uint8_t> rgba(2 * 2 * 4 - 1);
    EXPECT_FALSE(img.initWithRawData(rgba.data(), rgba.size(), 2, 2));  // one byte short
    EXPECT_FALSE(img.initWithRawData(rgba.data(), rgba.size(), 0, 2));
    // The product of the two sides is +1, which 15 bytes would cover, so the sign of the sides has
    // to be tested, not just the total size.
    EXPECT_FALSE(img.initWithRawData(rgba.data(), rgba.size(), -1, -1));
    EXPECT_FALSE(img.saveToFile(dir.path + "empty.png"));  // nothing to save

    Image good = pattern();
    EXPECT_FALSE(good.saveToFile(dir.path + "picture.bmp"));
    // Here "png" is the whole file name with no dot, so it does not count as an extension.
    EXPECT_FALSE(good.saveToFile(dir.path + "png"));
    EXPECT_FALSE(good.saveToFile(dir.path + "no/such/dir/x.png"));

    // A failed decode leaves no stale picture behind.
    ASSERT_TRUE(img.initWithRawData(good.getData(), good.getDataLen(), 32, 16));
    // Unlike the first junk decode above, img holds a valid 32 x 16 picture at this point, so the
    // checks below prove that it was cleared.
    EXPECT_FALSE(img.initWithImageData(junk, sizeof junk));
    EXPECT_FALSE(img.isValid());
    EXPECT_EQ(img.getDataLen(), 0u);
}

}  // namespace
