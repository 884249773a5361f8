// The two ways a test starts the game on the headless host.
//
// GameWorld: the start every panel and menu test needs, without the application: a fresh data
// directory, a headless host, the game's search paths, the cube sheet, the container outlines
// and the loading animation, the framework's writable path in that directory, the null audio
// backend, first-run records and sound effects switched on. Fixtures call openGameWorld in
// SetUp and closeGameWorld in TearDown.
//
// LaunchedGame: the whole game as the headless program runs it: the application object, the
// headless host on the built assets and the null audio backend; launch() runs the
// application's launch (scripts included) and its first scene.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "hosts/headless/HeadlessHost.h"

namespace engine {
class NullAudioBackend;
}
class GameApplication;

namespace testsupport {

// Makes /tmp/plonko-<name>-XXXXXX and returns it with a trailing '/'; empty when it cannot.
std::string makeDataDir(const std::string& name);

struct GameWorld {
    std::string dataDir;  // ends in '/'
    std::unique_ptr<plonko::HeadlessHost> host;
    engine::NullAudioBackend* audio = nullptr;  // owned by the audio engine
    long seed = 1;
    int windowHeight = 1280;  // the frame is 720 wide
};

// `name` tags the temporary directory (/tmp/plonko-<name>-XXXXXX). False when it cannot be made.
bool openGameWorld(GameWorld& world, const std::string& name, long seed);
// Makes the host again on the world's data directory, as an app restart does: the old host goes
// first (a host going away after the next one came would take its input along), then the
// assets, the writable path, the audio backend and the first-run records are set up anew.
void restartGameHost(GameWorld& world);
// The host first, then the data directory.
void closeGameWorld(GameWorld& world);

// Host options for a launch on the built assets: the seed and the launch options as the
// command line gives them (`{{"scene", "play"}, {"skip-tutorial", ""}}`).
plonko::HostOptions launchOptions(long seed = 1, std::map<std::string, std::string> extra = {});

class LaunchedGame {
public:
    // Without a data directory in `options` the game gets a fresh one (/tmp/plonko-<name>-XXXXXX),
    // removed again at the end; a given one is left as it is.
    explicit LaunchedGame(plonko::HostOptions options, const std::string& name = "game");
    // close(), then the data directory it made goes.
    ~LaunchedGame();
    LaunchedGame(const LaunchedGame&) = delete;
    LaunchedGame& operator=(const LaunchedGame&) = delete;

    // The application's launch and its first scene. False (with the reason on standard error)
    // when the data directory could not be made or the launch failed.
    bool launch();
    // Ends the run: the host, then the application, then the scripts (their state and database
    // otherwise live for the whole process). The data directory stays until destruction, for
    // tests that read what the run left behind. Safe to call more than once.
    void close();

    plonko::HeadlessHost& host() { return *_host; }
    plonko::HeadlessHost* operator->() { return _host.get(); }
    const std::string& dataDir() const { return _dataDir; }  // ends in '/' when made here

private:
    std::string _dataDir;
    bool _ownsDataDir = false;
    std::unique_ptr<GameApplication> _app;
    std::unique_ptr<plonko::HeadlessHost> _host;
};

// The GL draw calls the last frame's command list takes: its batches as the GL backend
// plans them, plus the quad that ends each nested clip. Works on the headless host, since
// pictures and text draw from the same atlas and text pages there.
int plannedDrawCalls();
// The most draw calls a frame of the play scene or of a panel may take.
constexpr int kDrawCallBudget = 15;
// Success when the last frame took at least one and at most kDrawCallBudget draw calls;
// the failure names the count.
::testing::AssertionResult drawCallsWithinBudget();

}  // namespace testsupport
