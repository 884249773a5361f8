// Shared set-up for the content tests: a fresh temporary asset folder with small generated
// pictures and sheets, a 720 x 1280 fixed-width view, the null renderer as backend, and
// helpers to run frames and feed touches.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/Color.h"
#include "engine/base/Geometry.h"
#include "engine/render/NullRenderer.h"

namespace engine {
class Scene;
class Node;
}  // namespace engine

namespace content_test {

// Writes a w x h PNG filled with `fill`; when `border` is given, a 1-pixel frame in it.
void writePng(const std::string& path, int w, int h, engine::Color4B fill);
void writePngPixels(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba);
void writeText(const std::string& path, const std::string& text);

class ContentTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A scene running on the director, with `node` added (when given).
    engine::Scene* runScene(engine::Node* node = nullptr);
    void frames(int n = 1, float dt = 1.0f / 60);
    // Touches in world points (converted to view coordinates for the host queue).
    void touchBegin(const engine::Vec2& world);
    void touchMove(const engine::Vec2& world);
    void touchEnd(const engine::Vec2& world);
    void tap(const engine::Vec2& world);

    const std::vector<engine::DrawRecord>& draws() const { return _null.draws(); }
    std::vector<engine::DrawRecord> drawsNamed(const std::string& name) const;

    std::string _dir;  // the asset folder (also the writable path)
    engine::NullRenderer _null;
};

}  // namespace content_test
