/*
 * Gives each content test a folder of its own and an engine in a known state, then undoes both.
 * SetUp points file lookup and the writable path at the new folder and hands the director a view
 * and the fixture's null renderer. A test then writes its assets, starts a scene with runScene and
 * steps time with frames, after which the recorded draws can be checked. The director, caches and
 * file utilities are singletons that outlive a test, so TearDown has to empty them.
 */
#include "ContentFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/core/Director.h"
#include "engine/core/GLView.h"
#include "engine/core/Scene.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/nodes/TextureCache.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/Renderer.h"
#include "engine/render/gl/GLRenderer.h"

using namespace engine;

namespace content_test {

void writePngPixels(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string err;
    ASSERT_TRUE(gl::savePNG(path, rgba, w, h, &err)) << err;
}

void writePng(const std::string& path, int w, int h, Color4B fill) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = fill.r;
        px[i + 1] = fill.g;
        px[i + 2] = fill.b;
        px[i + 3] = fill.a;
    }
    writePngPixels(path, w, h, px);
}

void writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

void ContentTest::SetUp() {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/plonko-content-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    _dir = tmpl;
    auto* fu = FileUtils::getInstance();
    fu->reset();
    fu->setDefaultResourceRootPath(_dir + "/");
    fu->setSearchPaths({_dir + "/"});
    fu->setWritablePath(_dir + "/");
    Director* d = Director::getInstance();
    d->reset();
    GLView* view = GLView::createWithRect("content-test", Rect(0, 0, 720, 1280));
    d->setOpenGLView(view);
    view->setDesignResolutionSize(720, 1280, ResolutionPolicy::FIXED_WIDTH);
    d->getRenderer()->setBackend(&_null);
}

void ContentTest::TearDown() {
    Director* d = Director::getInstance();
    d->reset();
    // The backend is a member of this fixture, so the shared renderer must drop its pointer before
    // the fixture is destroyed.
    d->getRenderer()->setBackend(nullptr);
    d->getRenderer()->clear();
    ArmatureDataManager::getInstance()->clear();
    SpriteFrameCache::getInstance()->removeSpriteFrames();
    TextureCache::getInstance()->removeAllTextures();
    FileUtils::getInstance()->reset();
    std::error_code ec;
    // The error_code overload reports a failed delete without throwing out of TearDown.
    std::filesystem::remove_all(_dir, ec);
}

Scene* ContentTest::runScene(Node* node) {
    Scene* s = Scene::create();
    if (node) s->addChild(node);
    Director::getInstance()->runWithScene(s);
    return s;
}

void ContentTest::frames(int n, float dt) {
    for (int i = 0; i < n; ++i) Director::getInstance()->mainLoopIteration(dt);
}

// The three touch helpers share touch id 0, so begin, move and end form one gesture; each runs one
// frame, so a tap takes two.
void ContentTest::touchBegin(const Vec2& w) {
    Director::getInstance()->queueTouch(EventTouch::EventCode::BEGAN, 0, Director::getInstance()->convertToUI(w));
    frames();
}
void ContentTest::touchMove(const Vec2& w) {
    Director::getInstance()->queueTouch(EventTouch::EventCode::MOVED, 0, Director::getInstance()->convertToUI(w));
    frames();
}
void ContentTest::touchEnd(const Vec2& w) {
    Director::getInstance()->queueTouch(EventTouch::EventCode::ENDED, 0, Director::getInstance()->convertToUI(w));
    frames();
}
void ContentTest::tap(const Vec2& w) {
    touchBegin(w);
    touchEnd(w);
}

// A record that matches in several fields is still returned once.
std::vector<DrawRecord> ContentTest::drawsNamed(const std::string& name) const {
    std::vector<DrawRecord> out;
    for (const auto& d : _null.draws())
        if (d.frameName == name || d.textureName == name || d.text == name || d.nodeName == name) out.push_back(d);
    return out;
}

}  // namespace content_test
