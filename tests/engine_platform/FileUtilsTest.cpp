/*
 * Checks how FileUtils finds, reads and writes files, using a small asset tree built anew for each
 * test. Names are looked up in the search paths in order and then in the resource root, while
 * absolute paths skip that lookup. The same file name exists in several directories with different
 * content, so the text read back tells which copy was found. FileUtils is one shared instance, so
 * it is reset before and after each test to keep paths from leaking into the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "engine/platform/FileUtils.h"

using engine::FileUtils;

namespace {

// Creates the parent directories first, since an ofstream does not; an existing file is replaced.
void put(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A small asset tree: root/a.txt, root/first/a.txt, root/first/only1.txt,
// root/second/a.txt, root/second/only2.txt, root/second/sub/deep.txt.
class FileUtilsTest : public ::testing::Test {
protected:
    TempDir dir;
    FileUtils* fu = FileUtils::getInstance();
    std::string root;

    void SetUp() override {
        fu->reset();
        // Ends in a slash, so the tests can append names directly and compare with resolved paths.
        root = dir.path + "assets/";
        put(root + "a.txt", "root");
        put(root + "first/a.txt", "first");
        put(root + "first/only1.txt", "one");
        put(root + "second/a.txt", "second");
        put(root + "second/only2.txt", "two");
        put(root + "second/sub/deep.txt", "deep");
        fu->setDefaultResourceRootPath(root);
    }
    void TearDown() override { fu->reset(); }
};

TEST_F(FileUtilsTest, SearchPathsResolveInOrderThenTheRoot) {
    // Given with and without a trailing slash: both are taken relative to the root and end in
    // exactly one slash.
    fu->setSearchPaths({"first", "second/"});
    ASSERT_EQ(fu->getSearchPaths().size(), 2u);
    EXPECT_EQ(fu->getSearchPaths()[0], root + "first/");
    EXPECT_EQ(fu->getSearchPaths()[1], root + "second/");

    struct Case {
        const char* name;
        std::string expected;
    } cases[] = {
        {"a.txt", "first"},          // first search path wins over later ones and the root
        {"only2.txt", "two"},        // found in a later path
        {"sub/deep.txt", "deep"},    // names may carry directories
        {"first/only1.txt", "one"},  // and the root itself is searched last
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        EXPECT_EQ(fu->getStringFromFile(c.name, &ok), c.expected);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(fu->isFileExist(c.name));
    }

    // The path is already in the list, and adding it with true must still move it ahead of first.
    fu->addSearchPath("second", true);  // in front now
    EXPECT_EQ(fu->getStringFromFile("a.txt"), "second");
    EXPECT_EQ(fu->fullPathForFilename("a.txt"), root + "second/a.txt");

    // With no search paths left, the root alone is searched.
    fu->setSearchPaths({});
    EXPECT_EQ(fu->getStringFromFile("a.txt"), "root");
}

TEST_F(FileUtilsTest, AbsolutePathsBypassTheSearchPaths) {
    fu->setSearchPaths({"first"});
    std::string abs = root + "second/a.txt";
    EXPECT_TRUE(fu->isAbsolutePath(abs));
    EXPECT_FALSE(fu->isAbsolutePath("second/a.txt"));
    EXPECT_FALSE(fu->isAbsolutePath(""));
    EXPECT_EQ(fu->fullPathForFilename(abs), abs);
    EXPECT_EQ(fu->getStringFromFile(abs), "second");
    // A missing absolute file gives an empty result and not the path that was passed in.
    EXPECT_EQ(fu->fullPathForFilename(root + "nope.txt"), "");

    fu->addSearchPath(root + "second/sub");  // absolute search path taken as it is
    EXPECT_EQ(fu->getStringFromFile("deep.txt"), "deep");
}

TEST_F(FileUtilsTest, MissingFilesFailQuietly) {
    fu->setSearchPaths({"first", "second"});
    // The directory first is found under the root and sub under second, so these names do exist
    // but must not pass for files.
    for (const char* name : {"missing.txt", "", "first", "sub"}) {  // "first"/"sub" are directories
        SCOPED_TRACE(name);
        // Starts as true, so the false expected below must have been written by the call.
        bool ok = true;
        EXPECT_TRUE(fu->getDataFromFile(name, &ok).empty());
        EXPECT_FALSE(ok);
        EXPECT_FALSE(fu->isFileExist(name));
        // -1 marks a missing file, as 0 is the size of an empty one.
        EXPECT_EQ(fu->getFileSize(name), -1);
    }
    EXPECT_EQ(fu->fullPathForFilename("missing.txt"), "");
    // Directories go through the search paths too: sub lies in second and not in the root.
    EXPECT_TRUE(fu->isDirectoryExist("sub"));
    EXPECT_TRUE(fu->isDirectoryExist("sub/"));
    EXPECT_FALSE(fu->isDirectoryExist("only2.txt"));
}

TEST_F(FileUtilsTest, ReadsAreBinaryAndEmptyFilesAreNotFailures) {
    // The length is given because the text holds a NUL, at which the constructor would otherwise
    // stop. The line ending and the 0xff byte would show any text conversion.
    std::string bytes("a\0b\r\n\xff", 6);
    put(root + "bin.dat", bytes);
    put(root + "empty.txt", "");
    bool ok = false;
    auto data = fu->getDataFromFile("bin.dat", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::string(data.begin(), data.end()), bytes);
    EXPECT_EQ(fu->getFileSize("bin.dat"), 6);
    ok = false;
    // An empty file and a missing one both return an empty string; the flag is what tells them
    // apart.
    EXPECT_EQ(fu->getStringFromFile("empty.txt", &ok), "");
    EXPECT_TRUE(ok);
}

TEST_F(FileUtilsTest, WritablePathIsCreatedAndWritesReplaceFiles) {
    std::string w = dir.path + "data/nested";  // no trailing slash, does not exist yet
    fu->setWritablePath(w);
    EXPECT_EQ(fu->getWritablePath(), w + "/");
    EXPECT_TRUE(std::filesystem::is_directory(w));

    std::string file = fu->getWritablePath() + "save.txt";
    ASSERT_TRUE(fu->writeStringToFile("old and long", file));
    // Shorter than the first text on purpose: writing over the old bytes without replacing the
    // file would leave "new and long".
    ASSERT_TRUE(fu->writeStringToFile("new", file));
    EXPECT_EQ(fu->getStringFromFile(file), "new");
    // No temporary file may stay behind after a successful write.
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
    ASSERT_TRUE(fu->writeDataToFile({1, 0, 2}, file));
    EXPECT_EQ(fu->getFileSize(file), 3);

    // A write does not create missing directories, unlike setWritablePath and createDirectory.
    EXPECT_FALSE(fu->writeStringToFile("x", dir.path + "no/such/dir/f.txt"));
    EXPECT_TRUE(fu->removeFile(file));
    // Removing a file that is already gone counts as a failure.
    EXPECT_FALSE(fu->removeFile(file));
    EXPECT_TRUE(fu->createDirectory(dir.path + "p/q/r"));
    EXPECT_TRUE(fu->isDirectoryExist(dir.path + "p/q/r"));
}

TEST_F(FileUtilsTest, ResetForgetsEverything) {
    fu->setSearchPaths({"first"});
    fu->setWritablePath(dir.path + "w");
    fu->reset();
    EXPECT_TRUE(fu->getSearchPaths().empty());
    // Compared by difference alone, because the values after a reset depend on the process and its
    // environment.
    EXPECT_NE(fu->getDefaultResourceRootPath(), root);
    EXPECT_NE(fu->getWritablePath(), dir.path + "w/");
    EXPECT_EQ(fu->getWritablePath().back(), '/');
}

}  // namespace
