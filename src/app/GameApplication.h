// GameApplication: the application object of the game. The host constructs it and calls
// applicationDidFinishLaunching once; it configures the director and the view, the search
// paths and the shared sheets, the framework settings, the save records' first run and
// analytics, runs the first scene and then starts the scripts.
//
// Launch options (from the host's command line):
//   --scene play --level L   start in the play scene on level L (1-3) instead of the menu
//   --skip-tutorial          play as if the tutorial had been finished
//   --autoplay               a bot plays the falling pieces through the normal input paths
//                            (without --scene it starts in the play scene)
//   --values FILE            deployment values (default <data dir>/values.conf, if present)
//   --server URL             server_url = URL and the network script backend for this run
#pragma once

#include "engine/platform/Application.h"

namespace engine {
class Scene;
}

class GameApplication : public engine::Application {
public:
    // Connects the bridge's hooks (analytics reports, the tables' script calls).
    GameApplication();
    ~GameApplication() override;

    void initGLContextAttrs() override;
    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;

    void initAppSetting();
    // Crash reporting, the deployment values (--values, --server) and the script update
    // folder. False (with a message on standard error) when --values cannot be read or
    // --server is not an http(s) address: the launch then fails.
    bool initOnlineSetting();

    // The scene the launch runs first, from the options (the play scene with --scene play
    // or while no main menu exists, else the menu). Also used by tests.
    engine::Scene* createFirstScene();
};
