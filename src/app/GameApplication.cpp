#include "app/GameApplication.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "app/OnlineStartup.h"
#include "bridge/AudioHelper.h"
#include "bridge/BridgeHooks.h"
#include "bridge/ScriptStartup.h"
#include "bridge/luaLoader_Corvane.h"
#include "bridge/analytics/MobClickCpp.h"
#include "config/Language.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/core/GLView.h"
#include "engine/core/Scene.h"
#include "engine/core/Scheduler.h"
#include "engine/nodes/Menu.h"
#include "engine/core/Touch.h"
#include "engine/nodes/Armature.h"
#include "engine/nodes/SpriteFrame.h"
#include "engine/physics/PhysicsShapeCache.h"
#include "engine/platform/FileUtils.h"
#include "engine/script/ScriptEngine.h"
#include "framework/AppInformation.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/AutoPlayer.h"
#include "play/HelloWorld.h"
#include "play/PlayReport.h"

#include "panels/MenuScene.h"
#include "panels/GamePanels.h"
#include "panels/EndLayer.h"
#include "panels/MetaPanels.h"
#include "panels/OnlinePanels.h"
#include "panels/TutorialHelper.h"

using namespace engine;

namespace {

EndLayer* findResults(HelloWorld* game) {
    Scene* running = Director::getInstance()->getRunningScene();
    for (Node* parent : {static_cast<Node*>(running), static_cast<Node*>(game)}) {
        if (!parent) continue;
        for (Node* c : parent->getChildren())
            if (auto* end = dynamic_cast<EndLayer*>(c)) return end;
    }
    return nullptr;
}

// The bot arms the net for its next game when it owns a net or has the coins, as the level
// selection would: for the first game and then before every third.
void armNetIfAffordable() {
    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    if (save->loadInt(SaveId::kNetItems) > 0 || save->loadInt(SaveId::kCoins) >= 5) save->useNet = true;
}

// How long the bot looks at the results screen before it taps retry: two seconds, or the
// frames given by PLONKO_BOT_RESULTS_FRAMES (for pictures of the results screen: a large
// value keeps the bot on it).
int resultsFrames() {
    static const int frames = [] {
        const char* text = std::getenv("PLONKO_BOT_RESULTS_FRAMES");
        char* end = nullptr;
        long n = text ? std::strtol(text, &end, 10) : 0;
        return (text && *text && end && *end == '\0' && n > 0 && n < 100000000) ? static_cast<int>(n) : 120;
    }();
    return frames;
}

// The bot's answer to the results screen: after two seconds of looking at it, a tap on
// retry (again each second while the screen stays).
void pressRetry(HelloWorld* game, int framesOver) {
    const int wait = resultsFrames();
    if (framesOver < wait || (framesOver - wait) % 60 != 0) return;
    EndLayer* end = findResults(game);
    Menu* buttons = end ? end->getButtonMenu() : nullptr;
    Node* retry = buttons ? buttons->getChildByTag(EndLayer::kRetry) : nullptr;
    if (!retry) return;
    static int games = 0;
    if (framesOver == wait && ++games % 3 == 0) armNetIfAffordable();
    const Size s = retry->getContentSize();
    const Vec2 view = Director::getInstance()->convertToUI(retry->convertToWorldSpace(Vec2(s.width / 2, s.height / 2)));
    Director::getInstance()->queueTouch(EventTouch::EventCode::BEGAN, 9, view);
    Director::getInstance()->queueTouch(EventTouch::EventCode::ENDED, 9, view);
}

}  // namespace

GameApplication::GameApplication() { bridgehooks::install(); }

GameApplication::~GameApplication() {
    Director::getInstance()->getScheduler()->unscheduleAllForTarget(this);
    // Close the scripts' state at exit, so their database is closed (and its journal folded
    // back) rather than left to the process's end.
    scriptstartup::shutdownScriptEngine();
}

void GameApplication::initGLContextAttrs() {
    GLContextAttrs attrs;
    attrs.redBits = attrs.greenBits = attrs.blueBits = attrs.alphaBits = 8;
    attrs.depthBits = 24;
    attrs.stencilBits = 8;
    GLView::setGLContextAttrs(attrs);
}

void GameApplication::initAppSetting() {
    AppInformation* info = AppInformation::getInstance();
    info->app_platform = "pubtest";
    info->app_channel_id = "1";
    info->app_channel_name = "qihoo";
    info->os_platform = "android";
    info->is_distribution = true;
    info->setValue("APP_VERSION_TEXT", "1");
    info->setValue("APP_BUILD_NUM", "423");
    info->setValue("LUA_INTERFACE_VERSION", "1.0.1");
    info->setValue("packaged_bundle_version", "423");
    info->setValue("packaged_app_version", "423");
    // The framework writes where the engine writes (the data directory of this run).
    info->setWriteablePath(FileUtils::getInstance()->getWritablePath());
    ScriptEngine::getInstance()->addSearchPath(info->scriptPath);
    info->log(1, "Resource path:%s", info->scriptPath.c_str());
    mkdir(info->writeablePath.c_str(), 0755);
    info->init(3);
}

bool GameApplication::initOnlineSetting() {
    // Crash reporting first, so a fault from here on leaves a note for the next start.
    onlinestartup::installCrashReporting();
    std::string error;
    if (!onlinestartup::loadDeploymentValues(getOption("values"), getOption("server"), &error)) {
        std::fprintf(stderr, "plonko: %s\n", error.c_str());
        AppInformation::getInstance()->log(AppInformation::PC_LOG_ERROR, "%s", error.c_str());
        return false;
    }
    // Verified script updates load ahead of the packaged scripts (see luaLoader_Corvane).
    const std::string updates = AppInformation::getInstance()->writeablePath + "scripts/";
    mkdir(updates.c_str(), 0755);
    scriptloader::setUpdateDirectory(updates);
    return true;
}

Scene* GameApplication::createFirstScene() {
    SaveHelper* save = Singleton<SaveHelper>::GetInstance();
    // A replay brings its own games: it starts from an empty scene.
    if (hasOption("replay")) return Scene::create();
    // The bot plays the play scene: --autoplay without a --scene starts there.
    bool play = getOption("scene") == "play" || (hasOption("autoplay") && !hasOption("scene"));
    if (play) {
        int level = std::atoi(getOption("level", "1").c_str());
        if (level < 1 || level > 3) level = 1;
        save->currentLevel = level;
        return HelloWorld::createScene();
    }
    return MenuScene::createScene();
}

bool GameApplication::applicationDidFinishLaunching() {
    Director* director = Director::getInstance();
    GLView* view = director->getOpenGLView();
    if (!view) {
        view = GLView::create("PlonkoNew");
        director->setOpenGLView(view);
    }
    director->setDisplayStats(false);
    director->setAnimationInterval(1.0 / 60.0);
    view->setDesignResolutionSize(720, 1280, ResolutionPolicy::FIXED_WIDTH);

    FileUtils::getInstance()->setSearchPaths({"fonts", "particles", "audios", "src", "game", "level", "animations"});
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile("cubes.plist");
    ArmatureDataManager::getInstance()->addArmatureFileInfo("ef_loadingdata/ef_loadingdata0.png",
                                                            "ef_loadingdata/ef_loadingdata0.plist",
                                                            "ef_loadingdata/ef_loadingdata.ExportJson");

    initAppSetting();
    if (!initOnlineSetting()) return false;
    // The language: --lang, else the one picked in the settings, else the desktop's locale
    // (which the host hands over as the launch option "locale"). The store may speak to the
    // player while it opens, so the command line and the locale apply before it is read.
    language::apply(language::choose(getOption("lang"), std::string(), getOption("locale")));
    SaveHelper::firstRun();
    language::apply(language::choose(
        getOption("lang"), Singleton<SaveHelper>::GetInstance()->loadString(SaveId::kLanguage), getOption("locale")));
    AudioHelper::initStat();

    // Developer switches.
    if (hasOption("skip-tutorial")) HelloWorld::setTutorialSkipped(true);
    // Headless runs repeat exactly from the host's seed; only a real device reseeds from the clock.
    if (getTargetPlatform() == Platform::HEADLESS) HelloWorld::setClockReseeding(false);
    const bool autoplay = hasOption("autoplay");
    HelloWorld::sceneReadyHook = [autoplay](HelloWorld* scene) {
        if (autoplay) AutoPlayer::attach(scene);
    };
    // The tutorial's hints wait for the player in whichever scene the run starts.
    if (autoplay) MenuScene::installGamePilot();
    plonko::resetPlayReport();  // the run's play figures, built when the report is written
    // The panels and the tutorial hook into every play scene.
    plonko::installGamePanels();
    // The menu's own panels: achievements, settings and the sign-in calendar; the
    // leaderboards, announcements and the daily notice.
    plonko::installMetaPanels_meta();
    plonko::installMetaPanels_online();
    TutorialHelper::installPlayHooks();
    // The container outlines: the menu loads them for its toy; a run that starts in the play
    // scene needs them too.
    PhysicsShapeCache::getInstance()->addShapesWithFile("newboxes.plist");

    Scene* first = createFirstScene();
    // A run that starts in the play scene goes from game to game through the results
    // screen's retry; one that starts in the menu leaves the results to the menu's bot.
    AutoPlayer::resultsHook = nullptr;
    if (autoplay && first && Singleton<SaveHelper>::GetInstance()->getGame()) {
        AutoPlayer::resultsHook = pressRetry;
        armNetIfAffordable();
    }
    if (first) director->runWithScene(first);

    const bool scriptsRunning = scriptstartup::startScriptEngine();
    // What the last run left to tell: a crash note, script updates that were refused. The
    // scripts load most modules on their first call, so a refused update can also turn up
    // later: it is reported within a second.
    if (scriptsRunning) {
        onlinestartup::sendStartupReports();
        director->getScheduler()->schedule([](float) { onlinestartup::sendStartupReports(); }, this, 1.0f, false,
                                           "startup_reports");
    }
    return scriptsRunning;
}

void GameApplication::applicationDidEnterBackground() {
    if (HelloWorld::playObserver) HelloWorld::playObserver->hostBackground(true);
    Director::getInstance()->stopAnimation();
    SimpleAudioEngine::getInstance()->pauseBackgroundMusic();
    if (HelloWorld* game = Singleton<SaveHelper>::GetInstance()->getGame()) game->pauseGame();
    umeng::MobClickCpp::applicationDidEnterBackground();
}

void GameApplication::applicationWillEnterForeground() {
    if (HelloWorld::playObserver) HelloWorld::playObserver->hostBackground(false);
    Director::getInstance()->startAnimation();
    Singleton<AudioHelper>::GetInstance()->resumeBGM();
    umeng::MobClickCpp::applicationWillEnterForeground();
}
