#include "config/Language.h"

#include <cstdlib>

namespace language {

bool isSupported(const std::string& code) { return code == kChinese || code == kEnglish; }

std::string fromLocale(const std::string& locale) {
    if (locale.empty()) return std::string();
    return locale.rfind("zh", 0) == 0 ? kChinese : kEnglish;
}

std::string localeFromEnvironment(const std::function<const char*(const char*)>& getenv) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv ? getenv(name) : std::getenv(name);
        if (value && *value) return value;
    }
    return std::string();
}

std::string choose(const std::string& commandLine, const std::string& saved, const std::string& locale) {
    if (isSupported(commandLine)) return commandLine;
    if (isSupported(saved)) return saved;
    const std::string fromDesktop = fromLocale(locale);
    return fromDesktop.empty() ? std::string(kChinese) : fromDesktop;
}

std::string other(const std::string& code) { return code == kEnglish ? kChinese : kEnglish; }

std::string displayName(const std::string& code) { return code == kEnglish ? "English" : "中文"; }

}  // namespace language

#include "config/ConfigHelper.h"
#include "engine/platform/Application.h"
#include "persist/Singleton.h"

namespace language {

void apply(const std::string& code) {
    if (!Singleton<ConfigHelper>::GetInstance()->setLanguage(code)) return;
    if (engine::Application* app = engine::Application::getInstance())
        app->setCurrentLanguageCode(code == kEnglish ? "en" : "zh");
}

}  // namespace language
