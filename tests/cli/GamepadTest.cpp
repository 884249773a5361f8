// Gamepads on the desktop: the mapping from pad controls to the game's keys on its own, then
// SDL's virtual joystick as a real pad (hot-plug, several pads), and last the pad driving
// the play scene headless: steering, turning, dropping, back, pause and resume.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "GameWorld.h"
#include "config/ConfigHelper.h"
#include "engine/core/Director.h"
#include "engine/core/Scene.h"
#include "engine/host/HostCalls.h"
#include "engine/physics/PhysicsShapeCache.h"
#include "hosts/desktop/Gamepad.h"
#include "hosts/headless/HeadlessHost.h"
#include "panels/GamePanels.h"
#include "persist/SaveHelper.h"
#include "engine/base/Singleton.h"
#include "play/Ball.h"
#include "play/HelloWorld.h"
#include "play/PlayReport.h"

namespace plonko {
// Failures show "+key" for a press and "-key" for a release.
void PrintTo(const PadKeyChange& c, std::ostream* os) { *os << (c.pressed ? "+" : "-") << static_cast<int>(c.key); }
}  // namespace plonko

using plonko::GamepadHost;
using plonko::GamepadMapper;
using plonko::PadKeyChange;
using K = engine::EventKeyboard::KeyCode;
using Button = GamepadMapper::Button;
using Axis = GamepadMapper::Axis;

namespace {

PadKeyChange press(K k) { return {k, true}; }
PadKeyChange release(K k) { return {k, false}; }

std::string describe(const std::vector<PadKeyChange>& v) {
    std::string s;
    for (const PadKeyChange& c : v) s += (c.pressed ? "+" : "-") + std::to_string(static_cast<int>(c.key)) + " ";
    return s;
}

// Changes of different keys in one batch, in a fixed order (their order carries no meaning).
std::vector<PadKeyChange> sorted(std::vector<PadKeyChange> v) {
    std::sort(v.begin(), v.end(), [](const PadKeyChange& a, const PadKeyChange& b) {
        return a.pressed != b.pressed ? !a.pressed : a.key < b.key;
    });
    return v;
}

// ---------------------------------------------------------------- the mapping alone

TEST(GamepadMapping, EachButtonPressesAndReleasesItsKey) {
    struct Case {
        Button button;
        K key;
    } cases[] = {
        {Button::DpadLeft, K::KEY_LEFT_ARROW}, {Button::DpadRight, K::KEY_RIGHT_ARROW},
        {Button::DpadDown, K::KEY_DOWN_ARROW}, {Button::DpadUp, K::KEY_UP_ARROW},
        {Button::A, K::KEY_UP_ARROW},          {Button::B, K::KEY_BACK},
        {Button::Back, K::KEY_BACK},           {Button::Start, K::KEY_MENU},
    };
    for (const Case& c : cases) {
        GamepadMapper m;
        std::vector<PadKeyChange> out;
        m.button(0, c.button, true, out);
        m.button(0, c.button, true, out);  // a repeated down changes nothing
        m.button(0, c.button, false, out);
        m.button(0, c.button, false, out);
        EXPECT_EQ(out, (std::vector<PadKeyChange>{press(c.key), release(c.key)}))
            << static_cast<int>(c.button) << ": " << describe(out);
    }
}

// The stick as held arrows: a dead zone, hysteresis, and a flip that releases before it presses.
TEST(GamepadMapping, TheStickActsAsHeldArrowsWithHysteresis) {
    struct Step {
        Axis axis;
        float value;
        std::vector<PadKeyChange> expected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"wobble inside the dead zone",
         {{Axis::LeftX, 0.2f, {}}, {Axis::LeftX, -0.45f, {}}, {Axis::LeftX, 0.49f, {}}, {Axis::LeftY, 0.4f, {}}}},
        {"pressed past the press point, held until below the release point",
         {{Axis::LeftX, 0.6f, {press(K::KEY_RIGHT_ARROW)}},
          {Axis::LeftX, 0.35f, {}},
          {Axis::LeftX, 0.55f, {}},
          {Axis::LeftX, 0.25f, {release(K::KEY_RIGHT_ARROW)}},
          {Axis::LeftX, 0.45f, {}}}},
        {"a flip either way lets go of the old side first",
         {{Axis::LeftX, -0.9f, {press(K::KEY_LEFT_ARROW)}},
          {Axis::LeftX, 0.9f, {release(K::KEY_LEFT_ARROW), press(K::KEY_RIGHT_ARROW)}},
          {Axis::LeftX, -0.9f, {release(K::KEY_RIGHT_ARROW), press(K::KEY_LEFT_ARROW)}},
          {Axis::LeftX, 0.0f, {release(K::KEY_LEFT_ARROW)}}}},
        {"down drops, up does nothing and ends a drop",
         {{Axis::LeftY, 0.7f, {press(K::KEY_DOWN_ARROW)}},
          {Axis::LeftY, 0.31f, {}},
          {Axis::LeftY, -1.0f, {release(K::KEY_DOWN_ARROW)}},
          {Axis::LeftY, -0.8f, {}}}},
        {"a diagonal holds both arrows; out-of-range values are clamped",
         {{Axis::LeftX, -2.0f, {press(K::KEY_LEFT_ARROW)}},
          {Axis::LeftY, 5.0f, {press(K::KEY_DOWN_ARROW)}},
          {Axis::LeftX, 0.0f, {release(K::KEY_LEFT_ARROW)}}}},
    };
    for (const Case& c : cases) {
        GamepadMapper m;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            std::vector<PadKeyChange> out;
            m.axis(0, c.steps[i].axis, c.steps[i].value, out);
            EXPECT_EQ(out, c.steps[i].expected) << c.name << ", step " << i << ": " << describe(out);
        }
    }
}

// One key, many holders: the d-pad and the stick of one pad, or two pads, never release a key
// another still holds, and an unplugged pad lets go only of what it alone held.
TEST(GamepadMapping, AKeyHeldTwiceIsReleasedByTheLastHolderAndByUnplugging) {
    GamepadMapper m;
    std::vector<PadKeyChange> out;
    m.button(1, Button::DpadLeft, true, out);
    m.axis(1, Axis::LeftX, -1.0f, out);
    m.button(2, Button::DpadLeft, true, out);
    m.button(2, Button::DpadDown, true, out);
    m.button(1, Button::A, true, out);
    m.button(1, Button::DpadUp, true, out);
    EXPECT_EQ(out,
              (std::vector<PadKeyChange>{press(K::KEY_LEFT_ARROW), press(K::KEY_DOWN_ARROW), press(K::KEY_UP_ARROW)}))
        << describe(out);

    out.clear();
    m.button(1, Button::DpadLeft, false, out);
    m.button(1, Button::A, false, out);
    EXPECT_TRUE(out.empty()) << describe(out);  // the stick of pad 1, pad 2, the d-pad up still hold

    out.clear();
    m.removed(2, out);
    EXPECT_EQ(out, (std::vector<PadKeyChange>{release(K::KEY_DOWN_ARROW)})) << describe(out);
    EXPECT_TRUE(m.holds(K::KEY_LEFT_ARROW));

    out.clear();
    m.removed(1, out);
    EXPECT_EQ(sorted(out), sorted({release(K::KEY_LEFT_ARROW), release(K::KEY_UP_ARROW)})) << describe(out);

    // Focus loss: every pad lets go, and the stick has to cross the press point again.
    out.clear();
    m.axis(3, Axis::LeftX, 0.8f, out);
    m.button(4, Button::Start, true, out);
    m.releaseAll(out);
    m.axis(3, Axis::LeftX, 0.4f, out);
    EXPECT_EQ(sorted(out), sorted({press(K::KEY_RIGHT_ARROW), press(K::KEY_MENU), release(K::KEY_RIGHT_ARROW),
                                   release(K::KEY_MENU)}))
        << describe(out);
    m.removed(99, out);  // never seen: nothing happens
}

TEST(GamepadMapping, AFocusedEditBoxTakesOnlyBAndAReplayTakesNothing) {
    const std::vector<PadKeyChange> batch = {press(K::KEY_LEFT_ARROW), release(K::KEY_DOWN_ARROW), press(K::KEY_BACK),
                                             press(K::KEY_MENU)};
    struct Case {
        const char* name;
        bool editBox, replaying;
        std::vector<PadKeyChange> toGame;
        bool closeKeyboard;
    } cases[] = {
        {"playing", false, false, batch, false},
        // Releases still reach the game: a key held before the box took focus must not stick.
        {"edit box focused", true, false, {release(K::KEY_DOWN_ARROW)}, true},
        {"replay", false, true, {}, false},
        {"replay with an edit box", true, true, {}, false},
    };
    for (const Case& c : cases) {
        plonko::PadKeyRouting r = plonko::routePadKeys(batch, c.editBox, c.replaying);
        EXPECT_EQ(r.toGame, c.toGame) << c.name << ": " << describe(r.toGame);
        EXPECT_EQ(r.closeKeyboard, c.closeKeyboard) << c.name;
    }
}

// ---------------------------------------------------------------- SDL's virtual joystick

// A virtual game controller: SDL maps its buttons and axes in SDL's own order.
class VirtualPad {
public:
    VirtualPad() {
        _index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
        if (_index >= 0) _joy = SDL_JoystickOpen(_index);
    }
    ~VirtualPad() { detach(); }
    bool ok() const { return _joy != nullptr; }
    SDL_JoystickID id() const { return SDL_JoystickInstanceID(_joy); }
    void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(_joy, b, down ? 1 : 0); }
    void axis(SDL_GameControllerAxis a, Sint16 v) { SDL_JoystickSetVirtualAxis(_joy, a, v); }
    void detach() {
        if (!_joy) return;
        const int index = deviceIndex();
        SDL_JoystickClose(_joy);
        _joy = nullptr;
        if (index >= 0) SDL_JoystickDetachVirtual(index);
    }

private:
    int deviceIndex() const {
        const SDL_JoystickID id = SDL_JoystickInstanceID(_joy);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
        return -1;
    }
    int _index = -1;
    SDL_Joystick* _joy = nullptr;
};

class GamepadSdl : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        std::string why;
        ASSERT_TRUE(pads.start(&why)) << why;
    }
    void TearDown() override { pads.stop(); }
    // Lets SDL read the virtual devices and hands every event to the pads.
    std::vector<PadKeyChange> pump() {
        std::vector<PadKeyChange> out;
        SDL_JoystickUpdate();
        SDL_Event e;
        while (SDL_PollEvent(&e)) pads.handle(e, out);
        return out;
    }
    GamepadHost pads;
};

TEST_F(GamepadSdl, PadsComeAndGoWhileRunningAndTheirButtonsBecomeKeys) {
    auto first = std::make_unique<VirtualPad>();
    ASSERT_TRUE(first->ok()) << SDL_GetError();
    pump();
    EXPECT_EQ(pads.connected(), 1);

    first->button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(pump(), (std::vector<PadKeyChange>{press(K::KEY_UP_ARROW)}));
    first->button(SDL_CONTROLLER_BUTTON_A, false);
    first->button(SDL_CONTROLLER_BUTTON_START, true);
    first->button(SDL_CONTROLLER_BUTTON_X, true);  // not used by the game
    EXPECT_EQ(sorted(pump()), sorted({release(K::KEY_UP_ARROW), press(K::KEY_MENU)}));
    first->button(SDL_CONTROLLER_BUTTON_START, false);
    first->axis(SDL_CONTROLLER_AXIS_LEFTX, -30000);
    EXPECT_EQ(sorted(pump()), sorted({release(K::KEY_MENU), press(K::KEY_LEFT_ARROW)}));

    // A second pad holds the same key; unplugging the first keeps it held, then lets go of
    // the rest with the second.
    auto second = std::make_unique<VirtualPad>();
    ASSERT_TRUE(second->ok()) << SDL_GetError();
    pump();
    EXPECT_EQ(pads.connected(), 2);
    const SDL_JoystickID firstId = first->id(), secondId = second->id();
    EXPECT_NE(SDL_GameControllerFromInstanceID(firstId), nullptr);
    second->button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    second->axis(SDL_CONTROLLER_AXIS_LEFTY, 32767);
    EXPECT_EQ(pump(), (std::vector<PadKeyChange>{press(K::KEY_DOWN_ARROW)}));
    first.reset();
    EXPECT_TRUE(pump().empty());
    EXPECT_EQ(pads.connected(), 1);
    EXPECT_TRUE(pads.mapper().holds(K::KEY_LEFT_ARROW));
    second.reset();
    std::vector<PadKeyChange> gone = pump();
    EXPECT_EQ(pads.connected(), 0);
    EXPECT_EQ(sorted(gone), sorted({release(K::KEY_LEFT_ARROW), release(K::KEY_DOWN_ARROW)}));
    // Closed when unplugged, not kept until the game quits.
    EXPECT_EQ(SDL_GameControllerFromInstanceID(firstId), nullptr);
    EXPECT_EQ(SDL_GameControllerFromInstanceID(secondId), nullptr);

    // Plugged in again, it works again.
    VirtualPad again;
    ASSERT_TRUE(again.ok()) << SDL_GetError();
    pump();
    EXPECT_EQ(pads.connected(), 1);
    again.button(SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_EQ(pump(), (std::vector<PadKeyChange>{press(K::KEY_BACK)}));
}

// The game started with a pad already plugged in finds it.
TEST(GamepadSdlStart, APadPluggedInBeforeTheStartIsFound) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    {
        VirtualPad pad;
        ASSERT_TRUE(pad.ok()) << SDL_GetError();
        GamepadHost pads;
        ASSERT_TRUE(pads.start());
        std::vector<PadKeyChange> out;
        SDL_Event e;
        while (SDL_PollEvent(&e)) pads.handle(e, out);
        EXPECT_EQ(pads.connected(), 1);
        pad.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
        SDL_JoystickUpdate();
        while (SDL_PollEvent(&e)) pads.handle(e, out);
        EXPECT_EQ(out, (std::vector<PadKeyChange>{press(K::KEY_RIGHT_ARROW)}));
    }
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// ---------------------------------------------------------------- a pad playing the game

class GamepadPlay : public GamepadSdl {
protected:
    void SetUp() override {
        GamepadSdl::SetUp();
        ASSERT_TRUE(testsupport::openGameWorld(world, "pad", 7));
        engine::PhysicsShapeCache::getInstance()->addShapesWithFile("newboxes.plist");
        Singleton<SaveHelper>::GetInstance()->currentLevel = 1;
        plonko::resetPlayReport();
        plonko::installGamePanels();
        HelloWorld::setTutorialSkipped(true);
        HelloWorld::setClockReseeding(false);
        engine::Scene* scene = HelloWorld::createScene();
        ASSERT_NE(scene, nullptr);
        world.host->runScene(scene);
        game = dynamic_cast<HelloWorld*>(scene->getChildren().front());
        ASSERT_NE(game, nullptr);
        pad = std::make_unique<VirtualPad>();
        ASSERT_TRUE(pad->ok()) << SDL_GetError();
        frame();
    }
    void TearDown() override {
        pad.reset();
        testsupport::closeGameWorld(world);
        HelloWorld::setTutorialSkipped(false);
        GamepadSdl::TearDown();
    }
    // One frame as the desktop runs it: pad events become queued keys, then the game steps.
    void frame(int n = 1) {
        for (int i = 0; i < n; ++i) {
            for (const PadKeyChange& k : pump()) engine::Director::getInstance()->queueKey(k.key, k.pressed);
            world.host->step(1);
        }
    }
    bool paused() const {
        engine::Scene* running = engine::Director::getInstance()->getRunningScene();
        return running && running->getChildByTag(699) && Singleton<SaveHelper>::GetInstance()->isPaused;
    }

    testsupport::GameWorld world;
    HelloWorld* game = nullptr;
    std::unique_ptr<VirtualPad> pad;
};

TEST_F(GamepadPlay, ThePadSteersTurnsAndDropsTheFallingPiece) {
    frame(60 + 25);
    Ball* piece = game->getFallingPiece();
    ASSERT_NE(piece, nullptr);
    const int direction = piece->getDirection();

    pad->button(SDL_CONTROLLER_BUTTON_A, true);
    frame();
    EXPECT_EQ(piece->getDirection(), (direction + 1) % 4);
    pad->button(SDL_CONTROLLER_BUTTON_A, false);
    frame();

    pad->axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    frame();
    EXPECT_FLOAT_EQ(game->getSideSpeed(), 5);
    pad->axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);  // straight across: still moving, now left
    frame();
    EXPECT_FLOAT_EQ(game->getSideSpeed(), -5);
    const float x = piece->getPositionX();
    frame(20);
    EXPECT_LT(piece->getPositionX(), x - 5);
    pad->axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    frame();
    EXPECT_FLOAT_EQ(game->getSideSpeed(), 0);

    pad->button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    frame();
    EXPECT_FLOAT_EQ(game->getDropBoost(), -8);
    pad->button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    frame();
    EXPECT_FLOAT_EQ(game->getDropBoost(), 0);

    // Unplugged while steering: the piece stops being pushed.
    pad->button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    pad->axis(SDL_CONTROLLER_AXIS_LEFTY, 32767);
    frame();
    EXPECT_FLOAT_EQ(game->getSideSpeed(), 5);
    EXPECT_FLOAT_EQ(game->getDropBoost(), -8);
    pad.reset();
    frame();
    EXPECT_FLOAT_EQ(game->getSideSpeed(), 0);
    EXPECT_FLOAT_EQ(game->getDropBoost(), 0);
    EXPECT_EQ(pads.connected(), 0);
}

TEST_F(GamepadPlay, StartPausesAndResumesAndBIsTheBackKey) {
    int exits = 0;
    auto* calls = engine::HostCalls::getInstance();
    calls->registerHandler("com/corvane/plonko/AppActivity", "rtnActivity", "()Ljava/lang/Object;",
                           [](const engine::HostArgs&) { return engine::HostValue(int64_t(1)); });
    calls->registerHandler("com/corvane/plonko/AppActivity", "showExit", "()V", [&exits](const engine::HostArgs&) {
        ++exits;
        return engine::HostValue();
    });

    // Before the game has started, Start does nothing.
    pad->button(SDL_CONTROLLER_BUTTON_START, true);
    frame();
    pad->button(SDL_CONTROLLER_BUTTON_START, false);
    frame();
    EXPECT_FALSE(paused());

    frame(60 + 25);
    ASSERT_NE(game->getFallingPiece(), nullptr);
    pad->button(SDL_CONTROLLER_BUTTON_START, true);
    frame();
    EXPECT_TRUE(paused());
    pad->button(SDL_CONTROLLER_BUTTON_START, false);
    frame(30);
    EXPECT_TRUE(paused());  // the same press did not resume it at once
    const float y = game->getFallingPiece()->getPositionY();
    frame(30);
    EXPECT_FLOAT_EQ(game->getFallingPiece()->getPositionY(), y);  // the game stands still

    // B asks for the exit prompt, as Escape does, paused or not.
    pad->button(SDL_CONTROLLER_BUTTON_B, true);
    frame();
    pad->button(SDL_CONTROLLER_BUTTON_B, false);
    frame();
    EXPECT_EQ(exits, 1);

    pad->button(SDL_CONTROLLER_BUTTON_START, true);
    frame();
    EXPECT_FALSE(Singleton<SaveHelper>::GetInstance()->isPaused);
    pad->button(SDL_CONTROLLER_BUTTON_START, false);
    frame(30);  // the panel has shrunk away
    EXPECT_FALSE(paused());
    EXPECT_EQ(engine::Director::getInstance()->getRunningScene()->getChildByTag(699), nullptr);
    frame(10);
    EXPECT_LT(game->getFallingPiece()->getPositionY(), y);  // falling again

    // Pausing again works, and unplugging the pad while paused leaves the game paused.
    pad->button(SDL_CONTROLLER_BUTTON_START, true);
    frame();
    EXPECT_TRUE(paused());
    pad.reset();
    frame(5);
    EXPECT_TRUE(paused());

    calls->unregisterHandler("com/corvane/plonko/AppActivity", "showExit", "()V");
    calls->unregisterHandler("com/corvane/plonko/AppActivity", "rtnActivity", "()Ljava/lang/Object;");
}

}  // namespace
