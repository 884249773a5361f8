// Shared set-up of the script tests: a fresh writable directory, the package's assets as
// the resource root, a clean app information, script engine and director.
#pragma once

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bridge/LuaBridge.h"
#include "bridge/ScriptStartup.h"
#include "engine/base/Clock.h"
#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/platform/FileUtils.h"
#include "engine/script/ScriptEngine.h"
#include "framework/AppInformation.h"

namespace scripttest {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "plonko-script-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        char* p = mkdtemp(buf.data());
        _path = p ? std::string(p) + "/" : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        if (!_path.empty()) std::filesystem::remove_all(_path, ec);
    }
    const std::string& path() const { return _path; }

private:
    std::string _path;
};

inline void writeFile(const std::string& path, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// Logs captured from the script engine (and through it the framework log is bypassed).
struct LogCapture {
    std::vector<std::pair<int, std::string>> lines;
    bool contains(const std::string& text) const {
        for (const auto& l : lines)
            if (l.second.find(text) != std::string::npos) return true;
        return false;
    }
};

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Director::getInstance()->reset();
        AppInformation::getInstance()->resetForTests();
        engine::FileUtils* fu = engine::FileUtils::getInstance();
        fu->reset();
        fu->setDefaultResourceRootPath(std::string(PLONKO_SOURCE_DIR) + "/assets");
        std::filesystem::create_directories(dataDir());
        fu->setWritablePath(dataDir());
        AppInformation::getInstance()->setWriteablePath(dataDir());
        scriptstartup::shutdownScriptEngine();
    }
    void TearDown() override {
        scriptstartup::shutdownScriptEngine();
        engine::ScriptEngine::setLogFunction({});
        engine::Clock::set(nullptr);
        engine::Director::getInstance()->reset();
        AppInformation::getInstance()->resetForTests();
        engine::FileUtils::getInstance()->reset();
    }
    // Routes script-engine logs into `logs` (after bindings replaced the sink).
    void captureLogs() {
        engine::ScriptEngine::setLogFunction(
            [this](int level, const std::string& t) { logs.lines.emplace_back(level, t); });
    }
    lua_State* L() { return engine::ScriptEngine::getInstance()->getLuaState(); }
    // Runs code; returns the first result as text ("" for none).
    std::string eval(const std::string& code) {
        lua_State* s = L();
        int top = lua_gettop(s);
        std::string out;
        if (luaL_loadbuffer(s, code.data(), code.size(), "=test") != 0 || lua_pcall(s, 0, 1, 0) != 0) {
            out = std::string("ERROR: ") + (lua_tostring(s, -1) ? lua_tostring(s, -1) : "?");
        } else if (lua_isstring(s, -1)) {
            out = lua_tostring(s, -1);
        } else if (lua_isboolean(s, -1)) {
            out = lua_toboolean(s, -1) ? "true" : "false";
        }
        lua_settop(s, top);
        return out;
    }
    // A scratch directory; dataDir() inside it is the writable directory.
    const std::string& dir() const { return _dir.path(); }
    std::string dataDir() const { return _dir.path() + "data/"; }

    LogCapture logs;

private:
    TempDir _dir;
};

}  // namespace scripttest
