// Which of the text table's languages a run shows: "zh_CN" (Chinese, the game's own) or
// "en_US" (English).
//
// Order of choice, first that names a language wins:
//   1. --lang on the command line (for that run only; nothing is saved),
//   2. the language the player picked in the settings panel (save record SaveId::kLanguage),
//   3. the desktop's locale: LC_ALL, else LC_MESSAGES, else LANG (the first one set and not
//      empty, as the C library reads them for messages); a name starting "zh" is Chinese, any
//      other (en_GB, de_DE, C, POSIX, ...) English,
//   4. Chinese, when the host reports no locale at all (the tests' hosts do not).
// See docs/language.md.
#pragma once

#include <functional>
#include <string>

namespace language {

constexpr const char* kChinese = "zh_CN";
constexpr const char* kEnglish = "en_US";

// True for "zh_CN" and "en_US" exactly: the codes --lang and the setting accept.
bool isSupported(const std::string& code);

// The table language of a locale name ("zh_TW.UTF-8" -> "zh_CN", "en_GB" -> "en_US", "C" ->
// "en_US"); "" for an empty name.
std::string fromLocale(const std::string& locale);

// The locale that names the messages' language: the first of LC_ALL, LC_MESSAGES and LANG
// that is set and not empty; "" when none is. getenv is replaceable for tests.
std::string localeFromEnvironment(const std::function<const char*(const char*)>& getenv = nullptr);

// The run's language from the three sources above (each "" when absent; an unsupported
// command-line or saved code counts as absent).
std::string choose(const std::string& commandLine, const std::string& saved, const std::string& locale);

// The other language: the settings panel's language button switches between the two.
std::string other(const std::string& code);

// The language's own name, as its button shows it ("中文", "English").
std::string displayName(const std::string& code);

}  // namespace language

namespace language {

// Makes code ("zh_CN" or "en_US"; anything else is ignored) the language of the text table's
// lookups, of the pictures that carry a text (the search paths get the language's picture
// folders "lang/<code>/..." in front) and of the engine's own messages (the application's
// language code "zh" or "en"). Call it after the search paths are set.
void apply(const std::string& code);

}  // namespace language
