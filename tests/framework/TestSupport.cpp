/*
 * Gives each framework test a clean start and removes its traces afterwards. SetUp makes a
 * directory named after the running test, empties the host call registry, and resets the app
 * information before pointing it at a data folder inside. TearDown resets both shared objects
 * again and then deletes the directory.
 */
#include "TestSupport.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "engine/host/HostCalls.h"
#include "framework/AppInformation.h"

namespace fwtest {

const char* const kTestKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

fs::path makeTempDir(const std::string& tag) {
    static std::atomic<int> counter{0};
    // The process id keeps parallel test processes apart, the counter repeated calls within one.
    fs::path p = fs::temp_directory_path() /
                 ("plonko-fw-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

void FrameworkTest::SetUp() {
    std::string tag = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Parameterized tests have names like Name/0, and the slash would create nested directories.
    for (char& c : tag)
        if (c == '/') c = '_';
    dir = makeTempDir(tag);
    engine::HostCalls::getInstance()->clear();
    AppInformation* info = AppInformation::getInstance();
    info->resetForTests();
    info->setWriteablePath((dir / "data").string());
    fs::create_directories(dir / "data");
}

void FrameworkTest::TearDown() {
    AppInformation::getInstance()->resetForTests();
    engine::HostCalls::getInstance()->clear();
    // With an error code remove_all reports failure without throwing, so leftover files do not
    // fail a test.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace fwtest
