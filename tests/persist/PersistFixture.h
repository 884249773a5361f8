// Fresh writable directory per test, the engine store reopened in it, and the analytics
// session started so that reports can be read back from analytics.log.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "bridge/BridgeHooks.h"
#include "bridge/analytics/MobClickCpp.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/UserDefault.h"
#include "persist/SaveHelper.h"

struct TempDataDir {
    std::string path;  // ends in '/'
    TempDataDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "plonko-persist-XXXXXX").string();
        char* made = mkdtemp(tmpl.data());
        path = made ? std::string(made) + "/" : std::string();
    }
    ~TempDataDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

class PersistTest : public ::testing::Test {
protected:
    TempDataDir dir;

    void SetUp() override {
        engine::UserDefault::destroyInstance();
        engine::FileUtils::getInstance()->reset();
        engine::FileUtils::getInstance()->setWritablePath(dir.path);
        umeng::MobClickCpp::resetSession();
        umeng::MobClickCpp::doNotCallItFromYourCode("test-key", "test");
        SaveHelper::setTimeSource(nullptr);
        // The save records report to analytics through the bridge's hook, as in the game.
        bridgehooks::install();
    }
    void TearDown() override {
        umeng::MobClickCpp::end();
        SaveHelper::setTimeSource(nullptr);
        engine::UserDefault::destroyInstance();
        engine::FileUtils::getInstance()->reset();
    }

    static engine::UserDefault* engineStore() { return engine::UserDefault::getInstance(); }

    // Closes and reopens the engine store, as a new run of the game would.
    static void restart() { engine::UserDefault::destroyInstance(); }

    // Analytics lines written so far, parsed, without the session start line.
    std::vector<Json::Value> reports() const {
        std::vector<Json::Value> out;
        std::ifstream in(dir.path + "analytics.log");
        std::string line;
        Json::CharReaderBuilder b;
        while (std::getline(in, line)) {
            Json::Value v;
            std::string err;
            std::unique_ptr<Json::CharReader> r(b.newCharReader());
            if (!r->parse(line.data(), line.data() + line.size(), &v, &err)) {
                ADD_FAILURE() << "analytics line is not JSON: " << line;
                continue;
            }
            if (v["call"].asString() != "start") out.push_back(v);
        }
        return out;
    }
};
