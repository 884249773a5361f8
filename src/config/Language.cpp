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

#include <sys/stat.h>

#include <vector>

#include "config/ConfigHelper.h"
#include "engine/platform/Application.h"
#include "engine/platform/FileUtils.h"
#include "engine/base/Singleton.h"

namespace language {

namespace {

constexpr const char* kPictureFolder = "lang/";

bool isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Pictures that carry a text exist once per language: the Chinese ones where the game's
// search paths point ("<root>/game/"), the others under "<root>/lang/<code>/game/"; texts
// kept as files ("privacy.txt" at the root) likewise under "<root>/lang/<code>/". For a
// language other than Chinese its folders go in front of the search paths, so its files are
// found first and the rest still come from the usual folders.
void usePictureFolders(const std::string& code) {
    engine::FileUtils* files = engine::FileUtils::getInstance();
    const std::string root = files->getDefaultResourceRootPath();
    std::vector<std::string> paths;
    for (const std::string& p : files->getSearchPaths())
        if (p.rfind(root + kPictureFolder, 0) != 0) paths.push_back(p);
    std::vector<std::string> own;
    // The language's own texts that are whole files ("privacy.txt") sit in its folder itself.
    if (code != kChinese && isDirectory(root + kPictureFolder + code))
        own.push_back(root + kPictureFolder + code + "/");
    if (code != kChinese)
        for (const std::string& p : paths) {
            if (p.rfind(root, 0) != 0) continue;
            const std::string localized = root + kPictureFolder + code + "/" + p.substr(root.size());
            if (isDirectory(localized)) own.push_back(localized);
        }
    own.insert(own.end(), paths.begin(), paths.end());
    files->setSearchPaths(own);
}

}  // namespace

void apply(const std::string& code) {
    if (!Singleton<ConfigHelper>::GetInstance()->setLanguage(code)) return;
    usePictureFolders(code);
    if (engine::Application* app = engine::Application::getInstance())
        app->setCurrentLanguageCode(code == kEnglish ? "en" : "zh");
}

}  // namespace language
