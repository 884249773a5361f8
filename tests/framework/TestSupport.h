// Shared helpers of the framework tests: a fresh temporary directory per test, the app
// information reset to its defaults inside it, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fwtest {

namespace fs = std::filesystem;

// Creates a unique empty directory under the system's temporary directory.
fs::path makeTempDir(const std::string& tag);

std::string readFile(const fs::path& path);
void writeFile(const fs::path& path, const std::string& content);

// 64 hex digits of the request key the tests configure.
extern const char* const kTestKeyHex;

// Resets AppInformation and points its writable root at a fresh directory (removed at
// the end of the test).
class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    fs::path dir;
};

}  // namespace fwtest
