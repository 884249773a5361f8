/*
 * Turns SDL controller events into key presses and releases in two stages. GamepadHost::handle()
 * filters events by the pads it has opened and translates them for the mapper, which records what
 * each pad holds and counts the holders of each key across all pads. A change is emitted only when
 * that count leaves or returns to zero. Both classes index pads by SDL's joystick instance id, so
 * closing a pad can release exactly what it held. routePadKeys() is a separate, stateless step
 * that decides which of the resulting changes the game receives.
 */
#include "hosts/desktop/Gamepad.h"

#include <SDL.h>

#include <algorithm>

#include "engine/base/Log.h"

namespace plonko {

using K = engine::EventKeyboard::KeyCode;

// ---------------------------------------------------------------- mapping

K GamepadMapper::keyOf(Control c) {
    // Controls that share a key here also share one holder count in set(), so pressing A while
    // d-pad up is down does not produce a second up-arrow press.
    switch (c) {
        case kDpadLeft:
        case kStickLeft: return K::KEY_LEFT_ARROW;
        case kDpadRight:
        case kStickRight: return K::KEY_RIGHT_ARROW;
        case kDpadDown:
        case kStickDown: return K::KEY_DOWN_ARROW;
        case kDpadUp:
        case kA: return K::KEY_UP_ARROW;
        case kB:
        case kBack: return K::KEY_BACK;
        case kStart: return K::KEY_MENU;
        case kControlCount: break;
    }
    return K::KEY_NONE;
}

void GamepadMapper::set(Pad& pad, Control c, bool on, std::vector<PadKeyChange>& out) {
    // Ignoring repeats keeps each count equal to the number of held flags for that key. D-pad left
    // then stick left counts 1, 2 and emits one press; letting go of both counts 1, 0 and emits
    // one release at the end.
    if (pad.held[c] == on) return;
    pad.held[c] = on;
    const K key = keyOf(c);
    int& n = _holders[key];
    if (on) {
        if (n++ == 0) out.push_back({key, true});
    } else if (n > 0 && --n == 0) {
        out.push_back({key, false});
    }
}

void GamepadMapper::button(int pad, Button b, bool down, std::vector<PadKeyChange>& out) {
    // The starting value is only a placeholder: every Button enumerator assigns its own control
    // below.
    Control c = kA;
    switch (b) {
        case Button::A: c = kA; break;
        case Button::B: c = kB; break;
        case Button::Back: c = kBack; break;
        case Button::Start: c = kStart; break;
        case Button::DpadUp: c = kDpadUp; break;
        case Button::DpadDown: c = kDpadDown; break;
        case Button::DpadLeft: c = kDpadLeft; break;
        case Button::DpadRight: c = kDpadRight; break;
    }
    set(_pads[pad], c, down, out);
}

// A stick direction with hysteresis: on past kStickPress, off again only below kStickRelease.
// `twoWay` false: only the positive direction counts.
int GamepadMapper::stickState(int state, float value, bool twoWay) {
    // With a one-way axis a negative value becomes 0, so pushing the stick up also ends a held
    // down.
    if (!twoWay) value = std::max(value, 0.0f);
    // The previous state picks the threshold. From rest 0.4 gives 0, but after 0.6 it still gives
    // 1; exactly 0.3 lets go. A jump from 1 straight to -0.8 falls through to the press tests and
    // returns -1 in one step.
    if (state > 0 && value > kStickRelease) return 1;
    if (state < 0 && value < -kStickRelease) return -1;
    if (value >= kStickPress) return 1;
    if (value <= -kStickPress) return -1;
    return 0;
}

void GamepadMapper::axis(int padId, Axis a, float value, std::vector<PadKeyChange>& out) {
    Pad& pad = _pads[padId];
    value = std::clamp(value, -1.0f, 1.0f);
    if (a == Axis::LeftX) {
        pad.stickX = stickState(pad.stickX, value, true);
        // Let go of the old side before taking the new one: the game zeroes its sideways
        // speed on any arrow release, so the other order would stop a piece that should move.
        if (pad.stickX != -1) set(pad, kStickLeft, false, out);
        if (pad.stickX != 1) set(pad, kStickRight, false, out);
        if (pad.stickX == -1) set(pad, kStickLeft, true, out);
        if (pad.stickX == 1) set(pad, kStickRight, true, out);
    } else {
        pad.stickY = stickState(pad.stickY, value, false);
        set(pad, kStickDown, pad.stickY == 1, out);
    }
}

void GamepadMapper::removed(int padId, std::vector<PadKeyChange>& out) {
    auto it = _pads.find(padId);
    if (it == _pads.end()) return;
    // Releasing through set() before the erase lowers the shared counts. Erasing first would leave
    // them raised, and the key would never be reported as released.
    for (int c = 0; c < kControlCount; ++c) set(it->second, static_cast<Control>(c), false, out);
    _pads.erase(it);
}

void GamepadMapper::releaseAll(std::vector<PadKeyChange>& out) {
    for (auto& [id, pad] : _pads) {
        for (int c = 0; c < kControlCount; ++c) set(pad, static_cast<Control>(c), false, out);
        // With the state back at 0, a stick still held must reach kStickPress again to press. A
        // state kept at 1 would press again at 0.4.
        pad.stickX = pad.stickY = 0;
    }
}

bool GamepadMapper::holds(K key) const {
    // find() rather than [] keeps this const; an entry may remain with a count of 0, hence the
    // second test.
    auto it = _holders.find(key);
    return it != _holders.end() && it->second > 0;
}

PadKeyRouting routePadKeys(const std::vector<PadKeyChange>& changes, bool editBoxFocused, bool replaying) {
    PadKeyRouting r;
    // During a replay both results stay empty, so back does not close a keyboard either.
    if (replaying) return r;
    for (const PadKeyChange& k : changes) {
        // Only presses are held back. Given a left release and a back press, toGame gets the
        // release and closeKeyboard becomes true; the later back release goes to the game without
        // its press.
        if (editBoxFocused && k.pressed) {
            if (k.key == K::KEY_BACK) r.closeKeyboard = true;
            continue;
        }
        r.toGame.push_back(k);
    }
    return r;
}

// ---------------------------------------------------------------- SDL

bool GamepadHost::start(std::string* error) {
    // SDL counts subsystem starts, so returning early keeps one init matched to the one quit in
    // stop().
    if (_started) return true;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        if (error) *error = SDL_GetError();
        return false;
    }
    _started = true;
    return true;
}

void GamepadHost::stop() {
    if (!_started) return;
    // Controllers are closed while their subsystem is still running, so this loop comes before the
    // quit.
    for (auto& [id, pad] : _pads) SDL_GameControllerClose(pad);
    _pads.clear();
    // Resets held state without emitting releases; a caller that needs them calls releaseAll()
    // first.
    _mapper = GamepadMapper();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    _started = false;
}

void GamepadHost::open(int deviceIndex) {
    // Joysticks for which SDL has no controller mapping are skipped.
    if (!SDL_IsGameController(deviceIndex)) return;
    SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
    if (!pad) {
        engine::log("plonko: cannot open gamepad %d: %s", deviceIndex, SDL_GetError());
        return;
    }
    // The device index is valid only for opening. Later events carry the instance id, so that is
    // the map key; a negative one means SDL failed to supply it.
    const int32_t id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    if (id < 0 || _pads.count(id)) {
        // Already open (SDL also announces the pads present at start-up): drop the extra reference.
        SDL_GameControllerClose(pad);
        return;
    }
    _pads[id] = pad;
    const char* name = SDL_GameControllerName(pad);
    engine::log("plonko: gamepad connected: %s", name ? name : "(unnamed)");
}

void GamepadHost::close(int32_t instance, std::vector<PadKeyChange>& out) {
    auto it = _pads.find(instance);
    if (it == _pads.end()) return;
    // Appends the pad's releases under the same id that handle() passed to the mapper.
    _mapper.removed(instance, out);
    SDL_GameControllerClose(it->second);
    _pads.erase(it);
    engine::log("plonko: gamepad disconnected");
}

bool GamepadHost::handle(const SDL_Event& e, std::vector<PadKeyChange>& out) {
    using B = GamepadMapper::Button;
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED:
            open(e.cdevice.which);  // a device index here
            return true;
        case SDL_CONTROLLERDEVICEREMOVED:
            close(e.cdevice.which, out);  // an instance id here
            return true;
        case SDL_CONTROLLERDEVICEREMAPPED: return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            // The mapper creates a record for any id it is given, and close() ignores ids not in
            // _pads, so input from an unopened pad could leave a key held. The event still counts
            // as handled.
            if (!_pads.count(e.cbutton.which)) return true;
            const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
            B b;
            switch (e.cbutton.button) {
                case SDL_CONTROLLER_BUTTON_A: b = B::A; break;
                case SDL_CONTROLLER_BUTTON_B: b = B::B; break;
                case SDL_CONTROLLER_BUTTON_BACK: b = B::Back; break;
                case SDL_CONTROLLER_BUTTON_START: b = B::Start; break;
                case SDL_CONTROLLER_BUTTON_DPAD_UP: b = B::DpadUp; break;
                case SDL_CONTROLLER_BUTTON_DPAD_DOWN: b = B::DpadDown; break;
                case SDL_CONTROLLER_BUTTON_DPAD_LEFT: b = B::DpadLeft; break;
                case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: b = B::DpadRight; break;
                // Buttons without a mapping are consumed here, so b is set whenever the mapper is
                // called.
                default: return true;
            }
            _mapper.button(e.cbutton.which, b, down, out);
            return true;
        }
        case SDL_CONTROLLERAXISMOTION: {
            if (!_pads.count(e.caxis.which)) return true;
            // A raw 16384 is just over 0.5 and presses, 16383 does not. The lowest raw value,
            // -32768, lands slightly below -1, which axis() clamps.
            const float v = e.caxis.value / 32767.0f;
            if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX)
                _mapper.axis(e.caxis.which, GamepadMapper::Axis::LeftX, v, out);
            else if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
                _mapper.axis(e.caxis.which, GamepadMapper::Axis::LeftY, v, out);
            return true;
        }
        default: return false;
    }
}

}  // namespace plonko
