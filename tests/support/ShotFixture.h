// The picture-taking suites on top of a headless fixture: the fixture's own set-up, then a GL
// window the Director draws into. They run only when asked: the directory for the pictures
// comes from an environment variable (PLONKO_MENU_SHOTS, ...), and without it, or without a
// display, every test skips. Such suites carry the ctest label `shots` (docs/testing.md).
//
//   class MenuShots : public testsupport::ShotFixture<MenuTest> {
//       void SetUp() override { setUpShots("PLONKO_MENU_SHOTS", "plonko menu", "PLONKO_MENU_SHOTS_LANG"); }
//   };
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "GlShotSession.h"
#include "config/Language.h"

namespace testsupport {

template <class Fixture>
class ShotFixture : public Fixture {
protected:
    // Skips unless `dirVariable` names a directory and a GL window opens; a caller's own set-up
    // stops when IsSkipped(). `langVariable`, when given and set (en_US), is the language of the
    // pictures.
    void setUpShots(const char* dirVariable, const char* title, const char* langVariable = nullptr) {
        const char* dir = std::getenv(dirVariable);
        if (!dir) GTEST_SKIP() << "set " << dirVariable << "=<directory> to take the pictures";
        out = dir;
        Fixture::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure()) return;
        std::string why;
        if (!shots.open(title, &why)) GTEST_SKIP() << why;
        if (const char* lang = langVariable ? std::getenv(langVariable) : nullptr) language::apply(lang);
    }
    // The language goes back to the default, the Director stops drawing into the window before
    // the fixture's tear-down, and the window goes after it.
    void TearDown() override {
        language::apply(language::kChinese);
        shots.detach();
        Fixture::TearDown();
        shots.close();
    }
    void shoot(const std::string& name) {
        std::string why;
        ASSERT_TRUE(shots.shoot(out + "/" + name, &why)) << why;
    }

    std::string out;
    GlShotSession shots;
};

}  // namespace testsupport
