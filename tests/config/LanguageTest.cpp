// Which language a run shows: the desktop's locale variables, the command line and the
// setting, in their order of precedence.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "config/ConfigHelper.h"
#include "config/Language.h"
#include "engine/base/Singleton.h"

namespace {

TEST(Language, LocaleNamesMapToTheTablesLanguages) {
    const std::pair<const char*, const char*> cases[] = {
        {"zh_CN.UTF-8", "zh_CN"},
        {"zh_TW.Big5", "zh_CN"},
        {"zh_HK", "zh_CN"},
        {"zh", "zh_CN"},
        {"en_US.UTF-8", "en_US"},
        {"en_GB", "en_US"},
        {"de_DE.UTF-8", "en_US"},
        {"C", "en_US"},
        {"C.UTF-8", "en_US"},
        {"POSIX", "en_US"},
        {"ZH_CN", "en_US"},  // language parts of locale names are lower case; this is none
        {"", ""},
    };
    for (const auto& [locale, expected] : cases) EXPECT_EQ(language::fromLocale(locale), expected) << locale;
}

TEST(Language, LcAllBeatsLcMessagesBeatsLangAndEmptyMeansUnset) {
    // nullptr: the variable is not set at all.
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    };
    const Case cases[] = {
        {"zh_CN.UTF-8", "en_US.UTF-8", "de_DE", "zh_CN.UTF-8"},
        {nullptr, "en_GB", "zh_CN.UTF-8", "en_GB"},
        {nullptr, nullptr, "zh_TW", "zh_TW"},
        {"", "", "zh_CN", "zh_CN"},  // set but empty counts as unset
        {"", "zh_CN", "", "zh_CN"},
        {nullptr, nullptr, nullptr, ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const std::map<std::string, const char*> env = {
            {"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}};
        auto getenv = [&env](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second;
        };
        EXPECT_EQ(language::localeFromEnvironment(getenv), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

TEST(Language, CommandLineBeatsTheSettingWhichBeatsTheLocale) {
    struct Case {
        const char* commandLine;
        const char* saved;
        const char* locale;
        const char* expected;
    };
    const Case cases[] = {
        {"en_US", "zh_CN", "zh_CN.UTF-8", "en_US"},
        {"zh_CN", "en_US", "en_US.UTF-8", "zh_CN"},
        {"", "en_US", "zh_CN.UTF-8", "en_US"},
        {"", "zh_CN", "C.UTF-8", "zh_CN"},
        {"", "", "zh_TW.UTF-8", "zh_CN"},
        {"", "", "C.UTF-8", "en_US"},
        {"", "", "", "zh_CN"},              // no locale reported (a test host): the game's own language
        {"fr_FR", "", "en_GB", "en_US"},    // codes the table lacks are passed over
        {"", "garbage", "zh_CN", "zh_CN"},  // a damaged setting too
    };
    for (const Case& c : cases)
        EXPECT_EQ(language::choose(c.commandLine, c.saved, c.locale), c.expected)
            << c.commandLine << "|" << c.saved << "|" << c.locale;
}

TEST(Language, ApplySwitchesTheTextLookupsAndIgnoresUnknownCodes) {
    ConfigHelper* config = Singleton<ConfigHelper>::GetInstance();
    config->loadTranslations(R"({"btn_ok": {"zh_CN": "确定", "en_US": "OK"}})");
    language::apply("en_US");
    EXPECT_EQ(config->getTranslation("btn_ok"), "OK");
    language::apply("de_DE");
    EXPECT_EQ(config->getTranslation("btn_ok"), "OK");
    language::apply(language::other("en_US"));
    EXPECT_EQ(config->getTranslation("btn_ok"), "确定");
    EXPECT_EQ(language::other("zh_CN"), "en_US");
}

}  // namespace
