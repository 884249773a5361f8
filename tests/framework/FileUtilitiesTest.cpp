// File utilities, digests and the texture information library.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.h"
#include "framework/PCFileUtils.h"
#include "framework/PCTextureInfoLib.h"
#include "framework/PlatformTool.h"

using namespace fwtest;
using norvik::PCFileUtils;

namespace {
class FileUtilitiesTest : public FrameworkTest {};

// Keeps just the permission bits, dropping the file type, so the result compares directly with
// values such as 0755. The struct starts zeroed, so a failing stat gives 0 and the check fails
// instead of reading garbage.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 07777;
}
}  // namespace

TEST(Digest, Md5sumMatchesKnownDigests) {
    struct Case {
        std::string text, md5;
    };
    // The third text is built with an explicit length of 3, since a plain literal would end at the
    // NUL and hash just "a". The last row covers bytes above 0x7f.
    for (const Case& c : {Case{"", "d41d8cd98f00b204e9800998ecf8427e"}, Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                          Case{std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
                          Case{"\xe4\xbd\xa0\xe5\xa5\xbd", "7eca689f0d3389d9dea66ae112e5cfd7"}}) {
        EXPECT_EQ(PlatformTool::md5sum(c.text), c.md5);
        EXPECT_EQ(SDKUtil::md5sum(c.text), c.md5);
    }
}

TEST_F(FileUtilitiesTest, FileExistsChecksSizeThenDigest) {
    writeFile(dir / "f.bin", "abc");
    writeFile(dir / "empty", "");
    fs::create_directories(dir / "sub");
    const std::string abcMd5 = "900150983cd24fb0d6963f7d28e17f72";
    struct Case {
        fs::path path;
        long long size;
        std::string md5;
        int expected;
    };
    // Size -1 switches both checks off, which is why the second row passes with nonsense as its
    // digest. Size 4 with the correct digest still expects -2, so the size is judged first; size 3
    // with a wrong digest gets as far as -3. An empty digest skips only the digest comparison. A
    // directory counts as missing and gives -1.
    const Case cases[] = {
        {dir / "f.bin", -1, "", 1},
        {dir / "f.bin", -1, "wrong digest is ignored without a size", 1},
        {dir / "f.bin", 3, "", 1},
        {dir / "f.bin", 3, abcMd5, 1},
        {dir / "f.bin", 4, abcMd5, -2},
        {dir / "f.bin", 3, "00000000000000000000000000000000", -3},
        {dir / "empty", 0, "d41d8cd98f00b204e9800998ecf8427e", 1},
        {dir / "missing", -1, "", -1},
        {dir / "sub", -1, "", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PCFileUtils::fileExists(c.path.string(), c.size, c.md5), c.expected)
            << c.path << " " << c.size << " " << c.md5;
}

TEST_F(FileUtilitiesTest, CreateDirectoryMakesEveryComponent) {
    const fs::path target = dir / "a" / "b" / "c";
    // Doubled and trailing separators.
    const std::string messy = (dir / "a").string() + "//b///c/";
    EXPECT_EQ(PCFileUtils::createDirectoryIfNotExits(messy), 0);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(modeOf(target), 0755u);
    // Existing: still 0, permissions put back to 0755.
    chmod(target.c_str(), 0700);
    EXPECT_EQ(PCFileUtils::createDirectoryIfNotExits(target.string()), 0);
    EXPECT_EQ(modeOf(target), 0755u);
    // A component that is a file.
    writeFile(dir / "file", "x");
    EXPECT_EQ(PCFileUtils::createDirectoryIfNotExits((dir / "file" / "below").string()), 1);
    EXPECT_EQ(PCFileUtils::createDirectoryIfNotExits((dir / "file").string()), 1);
}

TEST_F(FileUtilitiesTest, RemoveDirectoryDeletesTreesAndFiles) {
    // Files sit at two depths beside an empty directory, so the removal has to empty each level
    // before the directory holding it can go.
    fs::create_directories(dir / "t" / "x" / "y");
    writeFile(dir / "t" / "top.txt", "1");
    writeFile(dir / "t" / "x" / "y" / "deep.txt", "2");
    fs::create_directories(dir / "t" / "empty");
    EXPECT_EQ(PCFileUtils::removeDirectory((dir / "t").string()), 0);
    EXPECT_FALSE(fs::exists(dir / "t"));

    writeFile(dir / "plain.txt", "x");
    EXPECT_EQ(PCFileUtils::removeDirectory((dir / "plain.txt").string()), 0);
    EXPECT_FALSE(fs::exists(dir / "plain.txt"));

    EXPECT_EQ(PCFileUtils::removeDirectory((dir / "missing").string()), -1);
    EXPECT_EQ(PCFileUtils::removeDirectory(""), -1);
}

TEST_F(FileUtilitiesTest, RemoveDirectoryNeverFollowsALinkOutOfTheTree) {
    // Precious data outside the tree, reached through links inside it.
    fs::create_directories(dir / "outside" / "keep");
    writeFile(dir / "outside" / "keep" / "save.db", "precious");
    writeFile(dir / "outside" / "note.txt", "also precious");
    fs::create_directories(dir / "cache" / "inner");
    fs::create_directory_symlink(dir / "outside", dir / "cache" / "dirlink");
    fs::create_symlink(dir / "outside" / "note.txt", dir / "cache" / "inner" / "filelink");
    // The target does not exist, so a check that follows links would take this entry for absent,
    // leave it behind and then fail to remove its parent.
    fs::create_symlink(dir / "nowhere", dir / "cache" / "dangling");

    EXPECT_EQ(PCFileUtils::removeDirectory((dir / "cache").string()), 0);
    // symlink_status looks at the entry itself. For a leftover link whose target is gone, a plain
    // exists would answer false and hide it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "cache")));
    EXPECT_EQ(readFile(dir / "outside" / "keep" / "save.db"), "precious");
    EXPECT_EQ(readFile(dir / "outside" / "note.txt"), "also precious");

    // A link given as the path itself is removed as a link.
    fs::create_directory_symlink(dir / "outside", dir / "top-link");
    EXPECT_EQ(PCFileUtils::removeDirectory((dir / "top-link").string()), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "top-link")));
    EXPECT_TRUE(fs::exists(dir / "outside" / "keep" / "save.db"));
}

namespace {
// Builds dir/<top>/n/n/... deeper than the longest path the system accepts, one level
// at a time relative to the previous one.
void makeTooDeepTree(const fs::path& top) {
    fs::create_directories(top);
    // At 200 characters a name stays under the usual limit of 255 for one component, while 25
    // levels with separators come to 25 * 201 = 5025 characters, past Linux's 4096 for a whole
    // path.
    const std::string name(200, 'n');
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 25 && fd >= 0; ++i) {
        mkdirat(fd, name.c_str(), 0755);
        // The child is opened before its parent is closed, because the open is relative to the
        // parent. A failure leaves -1 in fd, which ends the loop and skips the leaf.
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    if (fd >= 0) {
        int f = openat(fd, "leaf.txt", O_WRONLY | O_CREAT, 0644);
        if (f >= 0) close(f);
        close(fd);
    }
}

// Deletes a tree whatever its depth (std::filesystem works with whole paths).
void removeDeep(int parent, const char* name) {
    // O_NOFOLLOW makes a symbolic link fail to open, as O_DIRECTORY does for a regular file, so
    // both are unlinked by name and a link's target is not entered.
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
        unlinkat(parent, name, 0);
        return;
    }
    DIR* d = fdopendir(fd);
    // Names are gathered first so that nothing is deleted while the directory is being read. The
    // stream, which now owns fd, stays open through the recursion because the children are
    // addressed relative to it.
    std::vector<std::string> entries;
    while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") entries.push_back(e->d_name);
    for (const auto& e : entries) removeDeep(dirfd(d), e.c_str());
    closedir(d);
    // Works only on an empty directory, so it has to follow the loop over the entries.
    unlinkat(parent, name, AT_REMOVEDIR);
}
}  // namespace

TEST_F(FileUtilitiesTest, RemoveDirectoryStopsAtTheFirstFailure) {
    // Deep inside, a path grows past the system's limit: that entry cannot be removed,
    // the walk stops there and reports it, and the directories above it stay.
    makeTooDeepTree(dir / "deep");
    EXPECT_EQ(PCFileUtils::removeDirectory((dir / "deep").string()), -1);
    EXPECT_TRUE(fs::is_directory(dir / "deep"));
    removeDeep(AT_FDCWD, (dir / "deep").c_str());
    EXPECT_FALSE(fs::exists(dir / "deep"));
}

TEST_F(FileUtilitiesTest, CopyFile) {
    // The 12 counts the NUL and the final 0xff byte: 6 + 1 + 4 + 1. Without it the string would
    // stop after "binary".
    const std::string content("binary\0data\xff", 12);
    writeFile(dir / "src.bin", content);
    EXPECT_EQ(PCFileUtils::copyFile((dir / "src.bin").string(), (dir / "dst.bin").string(), 123), 0);
    EXPECT_EQ(readFile(dir / "dst.bin"), content);

    writeFile(dir / "empty", "");
    // dst.bin still holds the 12 bytes from above, so the copy has to truncate it even though
    // there is nothing to write.
    EXPECT_EQ(PCFileUtils::copyFile((dir / "empty").string(), (dir / "dst.bin").string()), 0);
    EXPECT_EQ(readFile(dir / "dst.bin"), "");

    // An unreadable source leaves the destination as it was and is reported.
    writeFile(dir / "dst.bin", "untouched");
    // Opening the destination for writing before the source is known to open would already have
    // emptied it.
    EXPECT_EQ(PCFileUtils::copyFile((dir / "missing").string(), (dir / "dst.bin").string()), -1);
    EXPECT_EQ(readFile(dir / "dst.bin"), "untouched");
    // A destination that cannot be opened receives nothing.
    EXPECT_EQ(PCFileUtils::copyFile((dir / "src.bin").string(), (dir / "no" / "dir" / "x").string()), -1);
    EXPECT_FALSE(fs::exists(dir / "no"));
    // Missing paths.
    EXPECT_EQ(PCFileUtils::copyFile("", (dir / "x").string()), -1);
    EXPECT_EQ(PCFileUtils::copyFile((dir / "src.bin").string(), ""), -1);
}

TEST(TextureInfo, FramesMapToTheirSheetAndTheLastKeyWins) {
    auto* lib = norvik::PCTextureInfoLib::instance();
    // The library is one shared instance, so it is cleared of whatever was loaded into it earlier.
    lib->clear();
    ASSERT_TRUE(lib->loadFile(std::string(PLONKO_TEST_DATA) + "/framework/textureinfo.plist"));
    struct Case {
        const char* frame;
        const char* sheet;  // null: not mapped
    };
    for (const Case& c :
         {Case{"btn_ok.png", "asset/anim/ui_common.plist"}, Case{"banner.png", "asset/anim/activity.plist"},
          Case{"shared_star.png", "asset/anim/activity.plist"},  // listed under both keys
          Case{"unknown.png", nullptr}}) {
        // A marker value shows that a failed lookup leaves the output parameter alone.
        std::string out = "unchanged";
        EXPECT_EQ(lib->getTextureListNameByFrameName(c.frame, out), c.sheet != nullptr) << c.frame;
        EXPECT_EQ(lib->haveFrame(c.frame), c.sheet != nullptr);
        EXPECT_EQ(out, c.sheet ? c.sheet : "unchanged");
    }
    // The comparison covers order as well, and includes a sheet that none of the frames above map
    // to.
    EXPECT_EQ(lib->getSheetNames(), (std::vector<std::string>{"asset/anim/ui_common.plist", "asset/anim/activity.plist",
                                                              "asset/anim/no_frames.plist"}));
    // A broken file changes nothing; clearing empties both.
    EXPECT_FALSE(lib->loadText("<plist><dict><key>x</key>"));
    EXPECT_FALSE(lib->loadText("<plist><array/></plist>"));
    EXPECT_TRUE(lib->haveFrame("btn_ok.png"));
    norvik::LoadInfoLib::clearInfoLib();
    EXPECT_FALSE(lib->haveFrame("btn_ok.png"));
    EXPECT_TRUE(lib->getSheetNames().empty());
}
