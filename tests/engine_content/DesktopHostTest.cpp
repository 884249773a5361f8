// The desktop program's pieces that run without a window: the command line, the host
// calls it registers, and the demo scene on the null renderer.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ContentFixture.h"
#include "engine/core/Director.h"
#include "engine/core/Scene.h"
#include "engine/host/HostCalls.h"
#include "engine/render/Renderer.h"
#include "hosts/desktop/CommandLine.h"
#include "hosts/desktop/DemoScene.h"
#include "hosts/desktop/HostServices.h"

using namespace engine;
using namespace plonko;

namespace {
// Puts a program name in front as argv[0], so that the tests list only what a user would type. The
// vector is taken by value, so the insertion does not touch the caller's list.
bool parse(std::vector<const char*> args, CommandLine& cl, std::string& err) {
    args.insert(args.begin(), "plonko");
    return parseCommandLine(static_cast<int>(args.size()), args.data(), cl, err);
}
}  // namespace

TEST(DesktopCommandLine, KnownOptionsAndGameOptions) {
    CommandLine cl;
    std::string err;
    ASSERT_TRUE(parse({"--headless",
                       "--data-dir",
                       "/tmp/d",
                       "--assets",
                       "/a",
                       "--seed",
                       "-7",
                       "--frames",
                       "120",
                       "--screenshot",
                       "s.png",
                       "--window",
                       "540x960",
                       "--report",
                       "-",
                       "--scene",
                       "play",
                       "--level",
                       "2",
                       "--autoplay",
                       "--skip-tutorial",
                       "--start-time=100"},
                      cl, err))
        << err;
    const HostOptions& o = cl.options;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.dataDir, "/tmp/d");
    EXPECT_EQ(o.assetsDir, "/a");
    EXPECT_EQ(o.seed, -7);
    EXPECT_EQ(o.frames, 120);
    EXPECT_EQ(o.screenshot, "s.png");
    EXPECT_EQ(o.windowWidth, 540);
    EXPECT_EQ(o.windowHeight, 960);
    EXPECT_TRUE(cl.windowGiven);
    EXPECT_EQ(o.reportPath, "-");
    // Options the host does not know are kept for the game. A following word becomes the value, as
    // with "level" and "2"; when another option follows, as after --autoplay, the value is empty.
    // The form with an equals sign is split, so --start-time=100 gives "start-time" and "100".
    EXPECT_EQ(o.extra,
              (std::map<std::string, std::string>{
                  {"scene", "play"}, {"level", "2"}, {"autoplay", ""}, {"skip-tutorial", ""}, {"start-time", "100"}}));
    CommandLine plain;
    ASSERT_TRUE(parse({}, plain, err));
    EXPECT_FALSE(plain.options.headless);
    EXPECT_FALSE(plain.windowGiven);
    ASSERT_TRUE(parse({"--help"}, plain, err));
    EXPECT_TRUE(plain.help);
    EXPECT_NE(usageText().find("--screenshot"), std::string::npos);
}

TEST(DesktopCommandLine, RejectsMalformedValues) {
    // Each case pairs a bad command line with the text its error must contain, so the user can see
    // which argument was refused. The values cover text for a number, a negative count, trailing
    // letters, a missing height, a zero width, a missing value, another option where a value
    // belongs, and a bare word.
    struct Case {
        std::vector<const char*> args;
        const char* mentions;
    } cases[] = {
        {{"--seed", "abc"}, "--seed"},
        {{"--frames", "-1"}, "--frames"},
        {{"--frames", "12x"}, "--frames"},
        {{"--window", "720"}, "--window"},
        {{"--window", "0x100"}, "--window"},
        {{"--data-dir"}, "--data-dir"},
        {{"--report", "--headless"}, "--report"},
        {{"stray"}, "stray"},
    };
    for (const auto& c : cases) {
        CommandLine cl;
        std::string err;
        EXPECT_FALSE(parse(c.args, cl, err)) << c.mentions;
        EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
    }
}

TEST(DesktopCommandLine, DefaultDataDirectoryFollowsXdg) {
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    // The value is copied because the later setenv and unsetenv calls may invalidate the pointer
    // getenv returned.
    std::string keep = oldXdg ? oldXdg : "";
    setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(defaultDataDirectory(), "/tmp/xdg/plonko/");
    unsetenv("XDG_DATA_HOME");
    // Keeps HOME as it is, or gives it a value when the environment has none, so the fallback path
    // below can be built.
    setenv("HOME", getenv("HOME") ? getenv("HOME") : "/root", 1);
    EXPECT_EQ(defaultDataDirectory(), std::string(getenv("HOME")) + "/.local/share/plonko/");
    // When the variable was not set before the test, the unsetenv above has already restored that
    // state.
    if (oldXdg) setenv("XDG_DATA_HOME", keep.c_str(), 1);
}

class DesktopHostCalls : public ::testing::Test {
protected:
    // The registry is a singleton and the registered services hold lambdas that capture locals of
    // a test body by reference, so they must not stay for the next test.
    void TearDown() override { HostCalls::getInstance()->clear(); }
    static constexpr const char* kA = "com/corvane/plonko/AppActivity";
};

TEST_F(DesktopHostCalls, OpenUrlHandsTheAddressToTheOpenerAsOneArgument) {
    std::vector<std::vector<std::string>> spawned;
    DesktopServices s;
    // Stands in for starting a process: it records the argument list and reports success.
    s.spawn = [&](const std::vector<std::string>& argv) {
        spawned.push_back(argv);
        return true;
    };
    registerDesktopHostCalls(s);
    auto* h = HostCalls::getInstance();
    const char* sig = "(Ljava/lang/String;)V";
    // Full of characters a shell would act on. It must arrive as one unchanged list element, which
    // shows that no command line is built from it.
    std::string tricky = "https://example.com/a?b=1;touch$(id)|x&y=`z`";
    EXPECT_TRUE(h->call(kA, "openUrl", sig, {HostValue(tricky)}).found);
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0], (std::vector<std::string>{"xdg-open", tricky}));
    // Not web or mail addresses: local files, option-like text, whitespace, nothing at all.
    for (const char* bad : {"file:///etc/passwd", "--help", "https://a b", "javascript:alert(1)", ""})
        h->call(kA, "openUrl", sig, {HostValue(std::string(bad))});
    h->call(kA, "openUrl", sig, {});
    // Still only the first address: none of the refused ones, nor the call without arguments,
    // reached spawn.
    EXPECT_EQ(spawned.size(), 1u);
    // The scheme is matched without regard to case.
    EXPECT_TRUE(isOpenableAddress("HTTP://EXAMPLE.COM"));
    EXPECT_TRUE(isOpenableAddress("mailto:help@example.com"));
}

TEST_F(DesktopHostCalls, ShowExitQuitsOnlyWhenConfirmed) {
    // Captured by reference, so changing it later alters the reply without registering the calls
    // again.
    bool answer = false;
    int exits = 0;
    DesktopServices s;
    s.confirmExit = [&] { return answer; };
    s.onExit = [&] { ++exits; };
    registerDesktopHostCalls(s);
    auto* h = HostCalls::getInstance();
    EXPECT_TRUE(h->call(kA, "rtnActivity", "()Ljava/lang/Object;").found);
    h->call(kA, "showExit", "()V");
    EXPECT_EQ(exits, 0);
    answer = true;
    h->call(kA, "showExit", "()V");
    EXPECT_EQ(exits, 1);
}

TEST_F(DesktopHostCalls, ChannelComesFromTheSettingOrIsLeftToTheGame) {
    DesktopServices none;
    registerDesktopHostCalls(none);
    // Without a channel the call is not found at all, which differs from finding it with an empty
    // answer.
    EXPECT_FALSE(HostCalls::getInstance()->call(kA, "getChannel", "()Ljava/lang/String;").found);
    // Empties the registry so that the next result can come only from the second registration.
    HostCalls::getInstance()->clear();
    DesktopServices s;
    s.channel = "huawei";
    registerDesktopHostCalls(s);
    EXPECT_EQ(HostCalls::getInstance()->call(kA, "getChannel", "()Ljava/lang/String;").asString(), "huawei");
}

TEST(DesktopSpawn, ArgumentsArriveUntouchedWithoutAShell) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time from sharing a file.
    fs::path out = fs::temp_directory_path() / ("plonko-spawn-" + std::to_string(getpid()));
    // A file left from an earlier run would satisfy the polling loop before the child has written
    // anything.
    fs::remove(out);
    std::string weird = "https://x/?a=1;echo pwned>&2 $(id) `id` | cat";
    // The test's own shell only writes its first argument to the file, byte for byte.
    ASSERT_TRUE(spawnDetached({"/bin/sh", "-c", "printf %s \"$1\" > \"$2\"", "sh", weird, out.string()}));
    std::string got;
    // The child is detached and gives no sign when it ends, so the file is polled: up to 200 waits
    // of 10 ms, about 2 s, ending at the first text read.
    for (int i = 0; i < 200 && got.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(out);
        std::getline(in, got);
    }
    EXPECT_EQ(got, weird);
    fs::remove(out);
    // An empty list names no program to start.
    EXPECT_FALSE(spawnDetached({}));
}

class DemoSceneTest : public content_test::ContentTest {};

TEST_F(DemoSceneTest, ShowsSpritesOutlinedTextPanelAndClip) {
    Director::getInstance()->runWithScene(createDemoScene());
    frames(3);
    EXPECT_GE(_null.count("demo_cube_0.png"), 4);
    const DrawRecord* title = _null.find("Plonko 方块消除");
    ASSERT_NE(title, nullptr);
    EXPECT_GT(title->worldRect.size.width, 300);
    EXPECT_EQ(_null.count("demo/panel.png"), 9) << "nine slices";
    // The clip is looked for in the renderer's command list, where it shows as the start of a
    // stencil section.
    bool stencil = false;
    for (const auto& c : Director::getInstance()->getRenderer()->getCommands())
        stencil = stencil || c.kind == RenderCommandKind::StencilBegin;
    EXPECT_TRUE(stencil);
}
