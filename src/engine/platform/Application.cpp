/*
 * Keeps the process-wide pointer to the application object and looks up launch options with a
 * fallback.
 */
#include "engine/platform/Application.h"

namespace engine {

namespace {
Application* g_app = nullptr;
}

Application::Application() { g_app = this; }

Application::~Application() {
    // A later instance may have replaced this one; its registration must stay.
    if (g_app == this) g_app = nullptr;
}

Application* Application::getInstance() { return g_app; }

std::string Application::getOption(const std::string& key, const std::string& fallback) const {
    auto it = _options.find(key);
    return it == _options.end() ? fallback : it->second;
}

}  // namespace engine
