// Gamepads on the desktop: SDL's game-controller API turned into the key events the game
// already understands, so play, the menus and the panels need no gamepad code of their own
// and replays record a pad like a keyboard.
//
//   d-pad left/right, left stick left/right   left / right arrow   (steer; tilt in the menu)
//   d-pad down, left stick down               down arrow           (drop)
//   A, d-pad up                               up arrow             (turn)
//   B, Back/Select                            back key             (as Escape)
//   Start                                     menu key             (pause / resume in a game)
//
// The stick behaves like held arrow keys: it presses a direction past kStickPress and lets
// go only below kStickRelease, so a thumb resting near the edge of the dead zone does not
// chatter. Stick up does nothing (a turn from a slightly high steering thumb would surprise).
//
// Several pads and several controls may hold the same key: the key is pressed when the first
// one takes it and released when the last one lets go. A pad that is unplugged lets go of
// everything it held, so a piece never keeps sliding after its pad is gone.
//
// GamepadMapper is the mapping alone (no SDL, testable without a device); GamepadHost owns
// the SDL side: the subsystem, the open controllers and hot-plug.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/Event.h"

union SDL_Event;
typedef struct _SDL_GameController SDL_GameController;

namespace plonko {

struct PadKeyChange {
    engine::EventKeyboard::KeyCode key;
    bool pressed;
    bool operator==(const PadKeyChange& o) const { return key == o.key && pressed == o.pressed; }
};

class GamepadMapper {
public:
    // Stick thresholds as a fraction of full travel.
    static constexpr float kStickPress = 0.5f;
    static constexpr float kStickRelease = 0.3f;

    enum class Button { A, B, Back, Start, DpadUp, DpadDown, DpadLeft, DpadRight };
    enum class Axis { LeftX, LeftY };  // y grows downwards, as SDL reports it

    // Each call appends the key presses and releases it causes to `out`, releases first.
    void button(int pad, Button b, bool down, std::vector<PadKeyChange>& out);
    // value in [-1, 1].
    void axis(int pad, Axis a, float value, std::vector<PadKeyChange>& out);
    // The pad is gone: everything it held is let go.
    void removed(int pad, std::vector<PadKeyChange>& out);
    // Every pad lets go (the window lost focus: releases would not reach us).
    void releaseAll(std::vector<PadKeyChange>& out);

    bool holds(engine::EventKeyboard::KeyCode key) const;

private:
    enum Control {
        kDpadLeft,
        kDpadRight,
        kDpadUp,
        kDpadDown,
        kStickLeft,
        kStickRight,
        kStickDown,
        kA,
        kB,
        kBack,
        kStart,
        kControlCount
    };
    struct Pad {
        std::array<bool, kControlCount> held{};
        int stickX = 0;  // -1, 0, +1
        int stickY = 0;  // 0 or +1 (down)
    };
    static engine::EventKeyboard::KeyCode keyOf(Control c);
    void set(Pad& pad, Control c, bool on, std::vector<PadKeyChange>& out);
    static int stickState(int state, float value, bool twoWay);

    std::map<int, Pad> _pads;
    std::map<engine::EventKeyboard::KeyCode, int> _holders;
};

// Where pad keys go. A focused edit box takes none of them except B/back, which closes its
// keyboard as Escape does; releases still reach the game, so nothing held before the box took
// focus stays held. A replay drops the player's own input.
struct PadKeyRouting {
    std::vector<PadKeyChange> toGame;
    bool closeKeyboard = false;
};
PadKeyRouting routePadKeys(const std::vector<PadKeyChange>& changes, bool editBoxFocused, bool replaying);

class GamepadHost {
public:
    GamepadHost() = default;
    ~GamepadHost() { stop(); }
    GamepadHost(const GamepadHost&) = delete;
    GamepadHost& operator=(const GamepadHost&) = delete;

    // Starts SDL's game-controller subsystem. False (with SDL's reason) when it cannot be
    // started; the game then simply runs without pads. Pads already plugged in arrive as
    // device-added events, like pads plugged in later.
    bool start(std::string* error = nullptr);
    // Closes every pad and stops the subsystem; call before SDL_Quit. Safe to call twice.
    void stop();

    // Handles e when it is a controller event (true), appending the key changes it causes.
    bool handle(const SDL_Event& e, std::vector<PadKeyChange>& out);
    // The window lost focus: every held key is let go.
    void releaseAll(std::vector<PadKeyChange>& out) { _mapper.releaseAll(out); }

    int connected() const { return static_cast<int>(_pads.size()); }
    const GamepadMapper& mapper() const { return _mapper; }

private:
    void open(int deviceIndex);
    void close(int32_t instance, std::vector<PadKeyChange>& out);

    bool _started = false;
    std::map<int32_t, SDL_GameController*> _pads;  // by joystick instance id; owned
    GamepadMapper _mapper;
};

}  // namespace plonko
