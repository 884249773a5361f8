// Pictures of the play scene through the GL backend, for looking at: a trash pick in
// progress, the undo button dimmed after an undo and lit again after the next landing (the
// side arrows hidden in both), and the results screen after a game of the bot. A tool rather than a test: it
// runs only with PLONKO_PLAY_SHOTS=<directory> and a display (xvfb-run works), e.g.
//   PLONKO_PLAY_SHOTS=/tmp/shots xvfb-run -a ./test_play_shots
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/GameApplication.h"
#include "bridge/ScriptStartup.h"
#include "engine/base/Report.h"
#include "engine/core/Director.h"
#include "engine/core/GLView.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/nodes/TextureCache.h"
#include "engine/render/Renderer.h"
#include "engine/render/gl/GLDevice.h"
#include "engine/render/gl/GLRenderer.h"
#include "hosts/headless/HeadlessHost.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/AutoPlayer.h"
#include "play/HelloWorld.h"

namespace {

class PlayShots : public ::testing::Test {
protected:
    // Launches the game with `extra` options, then draws through GL.
    void launch(const std::map<std::string, std::string>& extra) {
        const char* dir = std::getenv("PLONKO_PLAY_SHOTS");
        if (!dir) GTEST_SKIP() << "set PLONKO_PLAY_SHOTS=<directory> to take the pictures";
        out = dir;
        char tmpl[] = "/tmp/plonko-shots-XXXXXX";
        plonko::HostOptions o;
        o.dataDir = mkdtemp(tmpl);
        o.assetsDir = PLONKO_BINARY_DIR "/assets";
        o.seed = 5;
        o.extra = extra;
        app = std::make_unique<GameApplication>();
        host = std::make_unique<plonko::HeadlessHost>(o);
        host->launch();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        engine::gl::GLDevice::setWindowAttributes();
        window = SDL_CreateWindow("plonko play", 0, 0, 720, 1280, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) GTEST_SKIP() << "no window: " << SDL_GetError();
        device = std::make_unique<engine::gl::GLDevice>();
        std::string err;
        if (!device->init(window, &err)) GTEST_SKIP() << "no GL context: " << err;
        gl = std::make_unique<engine::gl::GLRenderer>(device.get());
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        gl->setViewport(w, h, engine::gl::GLRenderer::letterbox(w, h, 720.f / 1280.f));
        engine::Director::getInstance()->getRenderer()->setBackend(gl.get());
        engine::Label::setRasterizeEnabled(true);
    }
    void TearDown() override {
        if (gl) engine::Director::getInstance()->getRenderer()->setBackend(nullptr);
        host.reset();
        app.reset();
        scriptstartup::shutdownScriptEngine();
        HelloWorld::setTutorialSkipped(false);
        engine::ArmatureDataManager::getInstance()->clear();
        engine::SpriteFrameCache::getInstance()->removeSpriteFrames();
        engine::TextureCache::getInstance()->removeAllTextures();
        gl.reset();
        device.reset();
        if (window) SDL_DestroyWindow(window);
    }
    void shoot(const std::string& name) {
        std::vector<uint8_t> px;
        int w = 0, h = 0;
        ASSERT_TRUE(gl->readPixels(px, w, h));
        std::string err;
        ASSERT_TRUE(engine::gl::savePNG(out + "/" + name, px, w, h, &err)) << err;
    }
    HelloWorld* game() { return Singleton<SaveHelper>::GetInstance()->getGame(); }

    std::string out;
    std::unique_ptr<GameApplication> app;
    std::unique_ptr<plonko::HeadlessHost> host;
    SDL_Window* window = nullptr;
    std::unique_ptr<engine::gl::GLDevice> device;
    std::unique_ptr<engine::gl::GLRenderer> gl;
};

TEST_F(PlayShots, TrashPickInProgress) {
    launch({{"scene", "play"}, {"level", "1"}, {"skip-tutorial", ""}, {"autoplay", ""}});
    if (IsSkipped()) return;
    // The bot plays until it arms the trash can; the picture is taken while the hint shows.
    for (int i = 0; i < 36000 && !(game() && game()->trashArmed); ++i) host->step(1);
    ASSERT_TRUE(game() && game()->trashArmed);
    // Hold the bot (it picks within a few frames) so the hint can scale in.
    for (engine::Node* c : game()->getChildren())
        if (dynamic_cast<AutoPlayer*>(c)) c->unscheduleUpdate();
    host->step(15);
    ASSERT_TRUE(game()->trashArmed);
    shoot("trash-pick.png");
}

TEST_F(PlayShots, UndoSpentThenReadyAgain) {
    launch({{"scene", "play"}, {"level", "1"}, {"skip-tutorial", ""}, {"autoplay", ""}});
    if (IsSkipped()) return;
    // The bot plays until its first undo has rebuilt the stack and the piece falls again.
    auto rebuilt = [this] {
        HelloWorld* g = game();
        return g && g->getStats().undos >= 1 && g->getFallingPiece() && !g->canUndo();
    };
    for (int i = 0; i < 36000 && !rebuilt(); ++i) host->step(1);
    ASSERT_TRUE(rebuilt());
    host->step(10);
    shoot("undo-spent.png");
    for (int i = 0; i < 2000 && !game()->canUndo(); ++i) host->step(1);
    ASSERT_TRUE(game()->canUndo());
    host->step(10);
    shoot("undo-ready.png");
}

TEST_F(PlayShots, ResultsScreenAfterABotGame) {
    launch({{"scene", "play"}, {"level", "1"}, {"skip-tutorial", ""}, {"autoplay", ""}});
    if (IsSkipped()) return;
    engine::Report* r = engine::Report::getInstance();
    for (int i = 0; i < 36000 && !(r->has("games_over") && r->get("games_over").asInt() >= 1); ++i) host->step(1);
    ASSERT_GE(r->get("games_over").asInt(), 1);
    host->step(100);   // the screen is in; the bot retries at 120 frames
    shoot("results.png");
}

}  // namespace
