// Application: the base of the game's application object. There is one per process;
// constructing it registers it as Application::getInstance(). The host constructs the
// game's subclass, stores its launch options, sets up the view and then calls
// applicationDidFinishLaunching(); it calls the background/foreground operations as the
// window loses and regains focus.
//
// Launch options are the host's `--key value` pairs (and bare `--flag`s, stored with an
// empty value), e.g. getOption("scene"), hasOption("autoplay").
#pragma once

#include <map>
#include <string>

namespace engine {

class Application {
public:
    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The live application, or null when none was constructed.
    static Application* getInstance();

    // Asked before the window is made: fill GLView's context attributes here.
    virtual void initGLContextAttrs() {}
    // The game starts here; false means launching failed.
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}

    void setOption(const std::string& key, const std::string& value) { _options[key] = value; }
    bool hasOption(const std::string& key) const { return _options.count(key) != 0; }
    std::string getOption(const std::string& key, const std::string& fallback = {}) const;
    const std::map<std::string, std::string>& getOptions() const { return _options; }
    void clearOptions() { _options.clear(); }

    enum class Platform { LINUX, ANDROID, HEADLESS };
    Platform getTargetPlatform() const { return _platform; }
    void setTargetPlatform(Platform p) { _platform = p; }
    // Language code of the user interface (e.g. "zh"); hosts may override with setCurrentLanguageCode.
    std::string getCurrentLanguageCode() const { return _language; }
    void setCurrentLanguageCode(const std::string& code) { _language = code; }

private:
    std::map<std::string, std::string> _options;
    Platform _platform = Platform::LINUX;
    std::string _language = "zh";
};

}  // namespace engine
