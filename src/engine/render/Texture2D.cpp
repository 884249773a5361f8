#include "engine/render/Texture2D.h"

#include <cstring>

namespace engine {

namespace {
std::function<void(Texture2D*)>& destroyHook() {
    static std::function<void(Texture2D*)> hook;
    return hook;
}
}  // namespace

void Texture2D::setDestroyHook(std::function<void(Texture2D*)> hook) { destroyHook() = std::move(hook); }

Texture2D* Texture2D::create(const std::string& name, int width, int height, const uint8_t* rgba) {
    auto* t = new Texture2D();
    if (!t->initWithData(name, width, height, rgba)) {
        delete t;
        return nullptr;
    }
    t->autorelease();
    return t;
}

Texture2D::Texture2D() = default;

Texture2D::~Texture2D() {
    if (destroyHook()) destroyHook()(this);
}

bool Texture2D::initWithData(const std::string& name, int width, int height, const uint8_t* rgba) {
    if (width <= 0 || height <= 0) return false;
    _name = name;
    _width = width;
    _height = height;
    size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    _pixels.assign(bytes, 0);
    if (rgba) std::memcpy(_pixels.data(), rgba, bytes);
    return true;
}

void Texture2D::releasePixels() {
    std::vector<uint8_t>().swap(_pixels);
}

uint32_t Texture2D::pixelAt(int x, int y) const {
    if (_pixels.empty() || x < 0 || y < 0 || x >= _width || y >= _height) return 0;
    size_t i = (static_cast<size_t>(y) * static_cast<size_t>(_width) + static_cast<size_t>(x)) * 4;
    return (uint32_t(_pixels[i]) << 24) | (uint32_t(_pixels[i + 1]) << 16) | (uint32_t(_pixels[i + 2]) << 8) |
           uint32_t(_pixels[i + 3]);
}

}  // namespace engine
