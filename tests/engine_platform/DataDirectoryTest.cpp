/*
 * Checks how the desktop data directory is chosen from XDG_DATA_HOME and HOME. A table feeds both
 * values straight into desktopDataDirectoryFor, so those cases do not touch the process
 * environment. A fixture then sets the real variables and expects desktopDataDirectory and
 * FileUtils' writable path to agree. Because the environment and the FileUtils instance are shared
 * by the whole process, the fixture saves both variables first and puts them back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "engine/platform/FileUtils.h"

namespace {

// XDG_DATA_HOME and HOME as a case gives them; nullopt is "unset".
struct DirCase {
    const char* what;
    std::optional<std::string> xdg, home;
    std::string dir;          // "" = no data directory
    // A part of the reason and not its whole text: a relative HOME must be quoted in it, for
    // example.
    std::string whyMentions;  // when there is none
};

// The last three rows have neither variable usable, so they expect an empty path and a reason.
const DirCase kCases[] = {
    {"absolute XDG_DATA_HOME wins", "/srv/xdg", "/home/ann", "/srv/xdg/plonko/", ""},
    {"its trailing slash is not doubled", "/srv/xdg/", "/home/ann", "/srv/xdg/plonko/", ""},
    {"unset XDG_DATA_HOME: HOME's", std::nullopt, "/home/ann", "/home/ann/.local/share/plonko/", ""},
    {"empty XDG_DATA_HOME is ignored", "", "/home/ann", "/home/ann/.local/share/plonko/", ""},
    {"relative XDG_DATA_HOME is ignored", "data", "/home/ann", "/home/ann/.local/share/plonko/", ""},
    {"dot XDG_DATA_HOME is ignored", "./xdg", "/home/ann/", "/home/ann/.local/share/plonko/", ""},
    {"root HOME", std::nullopt, "/", "/.local/share/plonko/", ""},
    {"absolute XDG_DATA_HOME needs no HOME", "/srv/xdg", std::nullopt, "/srv/xdg/plonko/", ""},
    {"no HOME at all", std::nullopt, std::nullopt, "", "HOME is not set"},
    {"empty HOME", "relative", "", "", "HOME is not set"},
    {"relative HOME", std::nullopt, "ann", "", "\"ann\""},
};

TEST(DesktopDataDirectory, FollowsXdgThenHomeAndNeverTheCurrentDirectory) {
    for (const DirCase& c : kCases) {
        // A marker value: on success the reason must be left as it was, and an empty string could
        // not show that it had been cleared.
        std::string why = "untouched";
        const std::string got =
            engine::desktopDataDirectoryFor(c.xdg ? c.xdg->c_str() : nullptr, c.home ? c.home->c_str() : nullptr, &why);
        EXPECT_EQ(got, c.dir) << c.what;
        if (c.dir.empty()) {
            EXPECT_NE(why.find(c.whyMentions), std::string::npos) << c.what << ": " << why;
        } else {
            EXPECT_EQ(why, "untouched") << c.what;
        }
    }
    // The reason pointer may be left out; a failure still returns an empty path.
    EXPECT_EQ(engine::desktopDataDirectoryFor(nullptr, nullptr), "") << "no reason asked for";
}

// The environment-reading form, and FileUtils' writable path before a host sets one.
class DataDirectoryEnvironment : public ::testing::Test {
protected:
    std::optional<std::string> savedXdg, savedHome;
    void SetUp() override {
        // Copied at once, since a later setenv may invalidate the pointer getenv returned. An
        // unset variable leaves the optional empty.
        if (const char* v = std::getenv("XDG_DATA_HOME")) savedXdg = v;
        if (const char* v = std::getenv("HOME")) savedHome = v;
        // A writable path set by an earlier test in this process would otherwise hide the one
        // derived from the environment.
        engine::FileUtils::getInstance()->reset();
    }
    void TearDown() override {
        restore("XDG_DATA_HOME", savedXdg);
        restore("HOME", savedHome);
        engine::FileUtils::getInstance()->reset();
    }
    // A variable that was unset before is removed again, because unset and empty are different
    // states.
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
};

TEST_F(DataDirectoryEnvironment, ReadsTheVariablesOfTheProcess) {
    // The relative value is passed over, so HOME decides.
    setenv("XDG_DATA_HOME", "relative/xdg", 1);
    setenv("HOME", "/home/bo", 1);
    EXPECT_EQ(engine::desktopDataDirectory(), "/home/bo/.local/share/plonko/");
    EXPECT_EQ(engine::FileUtils::getInstance()->getWritablePath(), "/home/bo/.local/share/plonko/");

    setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(engine::desktopDataDirectory(), "/srv/data/plonko/");

    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    std::string why;
    EXPECT_EQ(engine::desktopDataDirectory(&why), "");
    EXPECT_EQ(why, "HOME is not set");
}

}  // namespace
