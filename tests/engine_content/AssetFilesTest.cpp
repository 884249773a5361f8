// The game's generated asset files load with the content readers: every armature
// description, particle emitter, sprite sheet and bitmap font in the build's asset tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/core/Director.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/ParticleSystem.h"
#include "engine/nodes/PictureAtlas.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/nodes/TextureCache.h"
#include "engine/render/Texture2D.h"
#include "engine/platform/FileUtils.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// The managers used here are process-wide singletons. SetUp points file lookup at the built asset
// tree, and TearDown empties the caches so that one test's frames and textures cannot satisfy the
// next test's lookups.
class AssetFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(PLONKO_BINARY_DIR) / "assets";
        // A fatal failure in SetUp skips the test body, so no test walks a missing directory.
        ASSERT_TRUE(fs::is_directory(root)) << "the asset tree is built before the tests";
        auto* fu = FileUtils::getInstance();
        fu->reset();
        fu->setDefaultResourceRootPath(root.string() + "/");
        fu->setSearchPaths({root.string() + "/"});
    }
    void TearDown() override {
        Director::getInstance()->reset();
        ArmatureDataManager::getInstance()->clear();
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        TextureCache::getInstance()->removeAllTextures();
        FileUtils::getInstance()->reset();
    }
    // Paths come back relative to the root, the form the loaders resolve through the search path.
    // The extension includes its dot. Sorting is needed because directory iteration has no fixed
    // order.
    std::vector<std::string> filesWith(const std::string& ext) const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file() && e.path().extension() == ext)
                out.push_back(fs::relative(e.path(), root).string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path root;
};

// Width and height from a PNG's header; {0, 0} when the file is not a PNG.
std::array<int, 2> pngSize(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A PNG starts with an 8-byte signature, then the header chunk's 4-byte length and 4-byte
    // type. Width therefore lies at byte 16 and height at 20, and 24 bytes are enough.
    unsigned char h[24] = {};
    if (!in.read(reinterpret_cast<char*>(h), sizeof h) || h[1] != 'P' || h[2] != 'N' || h[3] != 'G') return {0, 0};
    // PNG stores integers with the highest byte first: 00 00 08 00 is 2048.
    auto be = [&](int at) { return int(h[at]) << 24 | int(h[at + 1]) << 16 | int(h[at + 2]) << 8 | int(h[at + 3]); };
    return {be(16), be(20)};
}

// The atlas index of the built tree: pages and, per page, its pieces.
struct IndexedPiece {
    std::string source;
    // sx, sy is the corner in the source picture and px, py the corner on the page. w and h serve
    // for both, as a piece is neither scaled nor turned.
    int sx, sy, w, h, px, py;
};
struct IndexedPage {
    std::string file;
    int w, h, whiteX, whiteY, whiteW, whiteH;
    std::vector<IndexedPiece> pieces;
    std::string language;  // empty: for every language
};
// Fields are separated by tabs, and a piece belongs to the last page line above it. A file that
// cannot be opened gives an empty list, which callers must check for.
std::vector<IndexedPage> readAtlasIndex(const fs::path& tsv) {
    std::vector<IndexedPage> pages;
    std::ifstream in(tsv);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string kind, name;
        // Reading up to the tab, not the next blank, keeps names with spaces whole.
        std::getline(f, kind, '\t');
        std::getline(f, name, '\t');
        // Both kinds of line carry six numbers: size and white block for a page; source corner,
        // size and page corner for a piece.
        int v[6] = {};
        for (int& n : v) f >> n;
        // Stays empty when the line ends after the numbers, which marks a page for every language.
        std::string language;
        f >> language;
        // Other lines, such as the "#" heading, match neither kind and are passed over.
        if (kind == "page")
            pages.push_back({name, v[0], v[1], v[2], v[3], v[4], v[5], {}, language});
        else if (kind == "piece" && !pages.empty())
            pages.back().pieces.push_back({name, v[0], v[1], v[2], v[3], v[4], v[5]});
    }
    return pages;
}

}  // namespace

TEST_F(AssetFilesTest, AtlasPagesHoldEachPieceWithItsBorderApartFromTheOthers) {
    const std::vector<IndexedPage> pages = readAtlasIndex(root / "atlas" / "atlas.tsv");
    ASSERT_FALSE(pages.empty());
    constexpr int kBorder = 2;  // the edge pixels repeated around a piece, and around the white block
    for (const IndexedPage& page : pages) {
        SCOPED_TRACE(page.file);
        EXPECT_EQ(pngSize(root / page.file), (std::array<int, 2>{page.w, page.h}))
            << "the page file has the listed size";
        EXPECT_LE(page.w, 2048);
        EXPECT_LE(page.h, 2048);
        // Every rectangle a page holds, border included: the white block first, then the pieces.
        std::vector<std::array<int, 4>> taken = {
            {page.whiteX - kBorder, page.whiteY - kBorder, page.whiteW + 2 * kBorder, page.whiteH + 2 * kBorder}};
        for (const IndexedPiece& p : page.pieces) {
            SCOPED_TRACE(p.source);
            const std::array<int, 2> src = pngSize(root / p.source);
            // A source that is missing or no PNG has size {0, 0}, so a piece with any area fails
            // here too.
            EXPECT_TRUE(p.sx >= 0 && p.sy >= 0 && p.sx + p.w <= src[0] && p.sy + p.h <= src[1])
                << "the rect lies inside its picture";
            // A 10 by 10 piece at (20, 30) takes up {18, 28, 14, 14}: the border is added on both
            // sides.
            taken.push_back({p.px - kBorder, p.py - kBorder, p.w + 2 * kBorder, p.h + 2 * kBorder});
        }
        for (size_t i = 0; i < taken.size(); ++i) {
            const auto& a = taken[i];
            EXPECT_TRUE(a[0] >= 0 && a[1] >= 0 && a[0] + a[2] <= page.w && a[1] + a[3] <= page.h)
                << "rectangle " << i << " with its border lies on the page";
            // Starting at i + 1 compares each pair once and never a rectangle with itself.
            for (size_t j = i + 1; j < taken.size(); ++j) {
                const auto& b = taken[j];
                // Two rectangles are apart when one ends at or before the other's start on either
                // axis. Touching edges are allowed: x 0 to 14 and x 14 to 28 do not overlap.
                const bool apart =
                    a[0] + a[2] <= b[0] || b[0] + b[2] <= a[0] || a[1] + a[3] <= b[1] || b[1] + b[3] <= a[1];
                EXPECT_TRUE(apart) << "rectangles " << i << " and " << j << " overlap";
            }
        }
    }
}

TEST_F(AssetFilesTest, FramesOfOneSheetOnDifferentPagesEachDrawFromTheirOwnPage) {
    // The cube-effect sheet is split: what plays all game long stays on the effects page, the
    // frames of a row clear go with the other clear pictures. Each frame is still found by its
    // rect in the sheet, on its own page.
    const std::string sheet = "animations/cube_effect/E_cube_effect0.png";
    std::map<std::string, std::vector<IndexedPiece>> frames;  // by page file
    // Pages of other languages are left out: they may hold the same frames at other places, while
    // the search path set in SetUp has no language folder and so selects the base pages.
    for (const IndexedPage& page : readAtlasIndex(root / "atlas" / "atlas.tsv"))
        for (const IndexedPiece& p : page.pieces)
            if (p.source == sheet && (page.language.empty() || page.language == "base")) frames[page.file].push_back(p);
    ASSERT_GE(frames.size(), 2u) << "the sheet's frames are on more than one page";
    for (const auto& [pageFile, pieces] : frames) {
        for (const IndexedPiece& p : pieces) {
            AtlasPlace place;
            ASSERT_TRUE(PictureAtlas::getInstance()->find((root / sheet).string(), Rect(p.sx, p.sy, p.w, p.h), place));
            // Just the file names are compared, so the folder part of the texture's name does not
            // matter.
            EXPECT_EQ(fs::path(place.page->getName()).filename(), fs::path(pageFile).filename());
            EXPECT_EQ(place.rect.origin.x, p.px);
            EXPECT_EQ(place.rect.origin.y, p.py);
        }
    }
    // TearDown does not reset this singleton, so its pages are dropped here.
    PictureAtlas::getInstance()->reset();
}

TEST_F(AssetFilesTest, ArmaturesRegisterAndEveryMovementHasFrames) {
    auto files = filesWith(".ExportJson");
    ASSERT_FALSE(files.empty());
    for (const auto& f : files) {
        SCOPED_TRACE(f);
        // Must come first: the armature data, the frame lookups and Armature::create below all
        // depend on this registration. The test loads no sprite sheet itself, so the frames have
        // to be registered by this call.
        ASSERT_TRUE(ArmatureDataManager::getInstance()->addArmatureFileInfo(f));
        std::string name = fs::path(f).stem().string();
        const ArmatureData* d = ArmatureDataManager::getInstance()->getArmatureData(name);
        ASSERT_NE(d, nullptr) << "the armature is named after its file";
        for (const auto& m : d->movements) {
            EXPECT_FALSE(m.frames.empty()) << m.name;
            for (const auto& fr : m.frames)
                EXPECT_NE(SpriteFrameCache::getInstance()->getSpriteFrameByName(fr.frame), nullptr) << fr.frame;
        }
        Armature* a = Armature::create(name);
        ASSERT_NE(a, nullptr);
        a->getAnimation()->playWithIndex(0);
        EXPECT_TRUE(a->getAnimation()->isPlaying());
    }
}

TEST_F(AssetFilesTest, ParticleFilesLoadWithTheirPictures) {
    for (const auto& f : filesWith(".plist")) {
        // Sprite sheets share the extension. rfind with position 0 can match just at the start, so
        // this is a prefix test.
        if (f.rfind("particles/", 0) != 0) continue;
        SCOPED_TRACE(f);
        ParticleSystem* p = ParticleSystem::create(f);
        ASSERT_NE(p, nullptr);
        EXPECT_GT(p->getTotalParticles(), 0);
        EXPECT_NE(p->getTexture(), nullptr);
        EXPECT_NE(p->getDuration(), ParticleSystem::DURATION_INFINITY)
            << "one-shot effects must end to remove themselves";
    }
}

TEST_F(AssetFilesTest, SheetsAndBitmapFontsLoad) {
    for (const auto& f : filesWith(".plist")) {
        // The reverse of the filter in the particle test: emitter files hold no frames to
        // register.
        if (f.rfind("particles/", 0) == 0 || f == "newboxes.plist") continue;  // not sprite sheets
        SCOPED_TRACE(f);
        EXPECT_TRUE(SpriteFrameCache::getInstance()->addSpriteFramesWithFile(f));
    }
    // Shows that the sheets really added frames, and fails if the loop above found no file.
    EXPECT_GT(SpriteFrameCache::getInstance()->count(), 0u);
    for (const auto& f : filesWith(".fnt")) {
        SCOPED_TRACE(f);
        Label* l = Label::createWithBMFont(f, "0123456789");
        ASSERT_NE(l, nullptr);
        // A width above 0 shows that digits were laid out, not just that a label object was made.
        EXPECT_GT(l->getContentSize().width, 0);
    }
}
