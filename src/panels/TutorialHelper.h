// TutorialHelper: the first-time guidance, ten numbered steps.
//
//   step 0     the nickname dialog on the main menu (tag 137 of the menu scene)
//   steps 1-2  overlays on the main menu (play button, then the level selection's start)
//   steps 3-9  overlays on the play scene (tag 599): rotate, steer left, drop, then four
//              "touch to continue" pictures; touching step 9 hands control to the player
//
// Each step is shown at most once per installation: step n is remembered in save record
// 22000 + n. Steps 1 to 5 dim the screen except for a window over the control to touch;
// touches outside the window are swallowed. The nickname dialog also listens for a hidden
// skip gesture: six touches in the top (mark 0) or bottom (mark 1) zone of the screen that
// follow the skip sequence mark every step done. The sequence is the app setting
// "tutorial_skip_sequence" (six characters '0'/'1'), kDefaultSkipSequence when unset.
//
// Reached through Singleton<TutorialHelper>::GetInstance(); never destroyed. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/base/Geometry.h"

namespace engine {
class Event;
class EventCustom;
class EventListenerCustom;
class Node;
class Touch;
}  // namespace engine

class HelloWorld;
class PopLayer;

class TutorialHelper {
public:
    static constexpr int kDialogTag = 137;      // nickname dialog, child of the menu scene
    static constexpr int kOverlayTag = 599;     // overlay of steps 3 to 9
    static constexpr int kWaitingTag = 299;     // waiting indicator, child of the running scene
    static constexpr int kLaterButtonTag = 11;  // "btn_renamelater.png" in the dialog's menu
    static constexpr int kEditBoxTag = 12;
    static constexpr const char* kDefaultSkipSequence = "010011";
    static constexpr float kNameTimeout = 5.0f;

    TutorialHelper();

    // False when skipping, when the step is outside 0..9 or when its record is set; else
    // shows the step and returns true (callers hold their own flow while it is up).
    bool checkTutorial(int n);
    // 0: the nickname dialog; 1..9: an overlay; anything else shows nothing.
    void showTutorial(int n);
    // true also marks all ten steps done for good.
    void setSkipTutorial(bool skip);
    bool getSkipTutorial() const { return _skip; }
    // Whether an overlay of steps 3 to 9 is up.
    bool getInTutorial();
    void removeTutorial();

    // The skip sequence: six marks, 0 top, 1 bottom. Read from the app setting at
    // construction; tests set it directly. Anything but six 0/1 characters is ignored.
    void setSkipSequence(const std::string& marks);
    const std::vector<int>& getSkipSequence() const { return _sequence; }
    const std::vector<int>& getGestureMarks() const { return _marks; }

    // Installs the play scene's tutorial hooks (checkTutorial / removeTutorial, and the
    // frame update held while step 3 waits for its touch).
    static void installPlayHooks();

    // The node overlays of steps 3 to 9 go to (the running scene when H/W is exactly 1.5,
    // else the play scene); null when there is none.
    engine::Node* overlayParent() const;
    const engine::Size& getWindowSize() const { return _win; }

private:
    void showNameDialog();
    void showOverlay(int n);
    void submitName();
    void nameTimeout();
    void onNameAnswer(engine::EventCustom* event);
    void feedGesture(engine::Touch* touch);
    bool overlayTouchBegan(PopLayer* overlay, int n, engine::Touch* touch, engine::Event* event);
    void overlayLeave(PopLayer* overlay, engine::Node* bubble, engine::Node* stand);
    void removeNameListeners();
    engine::Node* dialog() const;

    engine::Size _win;
    bool _skip = false;
    std::vector<int> _marks;
    std::vector<int> _sequence;
    engine::EventListenerCustom* _nameListener = nullptr;        // retained while set
    engine::EventListenerCustom* _nameFailedListener = nullptr;  // retained while set
};
