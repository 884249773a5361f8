// PopLayer: the base of every modal panel of the game (shop, pause, results, reward pop-up,
// confirmation dialogs, ...).
//
// What a panel gets from it:
//   - a half-transparent black dimmer over the whole screen (z -2, tag 128);
//   - modal touches: a swallowing one-by-one listener with scene-graph priority that claims
//     every touch the panel's own children (its menus) did not take, so nothing below the
//     panel reacts while it is open; with setTouchTouClose(true) that touch also closes it;
//   - a springy pop-in when it enters the scene (scale to 1 in 0.2 s, back-out) and the
//     standard close: sound 1022, shrink to 0 in 0.2 s (back-in), removal when it ends;
//   - factories for the usual backgrounds (z -1) and helpers that add sprites, labels and
//     buttons. Buttons go into the button menu (z 5) or, with addButtonFore, into the fore
//     menu (z 9), above titles and banners that panels place at z 6 to 8.
//
// Layering inside a panel:  dimmer -2 (tag 128) | background -1 | content 0..4 |
//                           button menu 5 | titles 6..8 | fore menu 9
//
// Factories return an autoreleased panel (null when init fails); the caller adds it where it
// wants it, usually to the running scene. Panels built from a background start at scale 0,
// so the enter animation pops them up from nothing; create() and createWithTransparent()
// keep scale 1.
//
// Derived panels: construct, init() (PopLayer::init or an override), autorelease, then the
// panel's own build step. Main thread only.
#pragma once

#include <string>

#include "config/ConfigItems.h"
#include "engine/base/Color.h"
#include "engine/base/Geometry.h"
#include "engine/core/Layer.h"

namespace engine {
class EventListenerTouchOneByOne;
class Label;
class Menu;
class MenuItemSprite;
class Node;
class Sprite;
}  // namespace engine

class PopLayer : public engine::Layer {
public:
    // Tag of the dimmer child.
    static constexpr int kDimmerTag = 128;
    // Tag of the background made by createWithSingleImg.
    static constexpr int kSingleImageTag = 99;
    static constexpr int kButtonMenuZ = 5;
    static constexpr int kForeMenuZ = 9;

    // ---- factories ----
    static PopLayer* create();
    // Background from the sprite-frame cache, centred; none when the name is empty. Sound 1021.
    static PopLayer* create(const std::string& frameName);
    // Background from an image file, centred, tag 99, kept as the SpriteBackGround property.
    static PopLayer* createWithSingleImg(const std::string& imageFile);
    // A full-screen colour layer as background.
    static PopLayer* createWithColor(const engine::Color4B& color);
    // No background and no dimmer (still modal).
    static PopLayer* createWithTransparent();
    // Sprite-frame background at a given position and anchor. Sound 1021.
    static PopLayer* createWithCustomPos(const std::string& frameName, const engine::Vec2& position,
                                         const engine::Vec2& anchor);
    // Nine-slice background from an image file, centred, with the given content size. Sound 1021.
    static PopLayer* createWithScale9Sprite(const std::string& imageFile, const engine::Rect& rect,
                                            const engine::Rect& capInsets, const engine::Size& size);
    // The standard reward pop-up: one slot per reward (icon and amount), a title and an OK
    // button that closes it. It only shows the rewards; granting them is the caller's job.
    // Sound 1020.
    static PopLayer* createWithRewards(const std::string& imageFile, const RewardList& rewards);

    bool init() override;
    void onEnter() override;

    // ---- properties ----
    virtual engine::Sprite* getSpriteBackGround();
    // Retains the new sprite and releases the old one (the same sprite again: nothing).
    virtual void setSpriteBackGround(engine::Sprite* sprite);
    virtual bool getTouchTouClose();
    virtual void setTouchTouClose(bool close);
    virtual engine::EventListenerTouchOneByOne* getTouchListener();
    virtual void setTouchListener(engine::EventListenerTouchOneByOne* listener);

    engine::Menu* getButtonMenu() const { return _buttonMenu; }
    engine::Menu* getForeMenu() const { return _foreMenu; }

    // ---- content (positions in the panel's coordinates) ----
    engine::Sprite* addSprite(const std::string& frameName, const engine::Vec2& position, int tag, int z);
    engine::Sprite* addSpriteSingle(const std::string& imageFile, const engine::Vec2& position, int tag, int z);
    engine::Label* addBMFontLabel(const std::string& text, const std::string& fontFile, const engine::Vec2& position,
                                  int tag, int z);
    engine::Label* addTTFLabel(const std::string& text, const std::string& fontName, float fontSize,
                               const engine::Size& dimensions, const engine::Vec2& position,
                               const engine::Color3B& color, int tag, int z, int hAlignment);

    // Buttons. Images are files when a file named like the normal image exists, otherwise
    // sprite frames. The pressed image is drawn at 0.98 so a pressed button shrinks a little;
    // without a disabled image the normal one shows when disabled. `selector` is called on
    // `target` when the button is activated.
    engine::MenuItemSprite* addButton(const std::string& normal, const std::string& selected,
                                      const engine::Vec2& position, engine::SEL_MenuHandler selector, int tag,
                                      engine::Ref* target);
    engine::MenuItemSprite* addButton(const std::string& normal, const std::string& selected,
                                      const std::string& disabled, const engine::Vec2& position,
                                      engine::SEL_MenuHandler selector, int tag, engine::Ref* target);
    // As addButton, into the fore menu (z 9).
    engine::MenuItemSprite* addButtonFore(const std::string& normal, const std::string& selected,
                                          const engine::Vec2& position, engine::SEL_MenuHandler selector, int tag,
                                          engine::Ref* target);
    // A button that closes this panel; no tag.
    engine::MenuItemSprite* addExitButton(const std::string& normal, const std::string& selected,
                                          const engine::Vec2& position);

    // ---- life cycle ----
    // The standard close: sound 1022, shrink, removal from the parent after 0.2 s.
    virtual void close(engine::Ref* sender = nullptr);
    // Removes `node` from its parent, with cleanup.
    void closeCallBack(engine::Node* node);

    // A picture as a sprite: an image file when one of that name exists, else a sprite frame.
    // Null when neither loads.
    static engine::Sprite* makeSprite(const std::string& name);
    // The same, never null: an empty sprite (draws nothing) when the picture does not load,
    // so a missing picture leaves a gap in the layout instead of a null to check.
    static engine::Sprite* makePicture(const std::string& name);
    // A TrueType label in one colour; null when the font does not load.
    static engine::Label* makeText(const std::string& text, const char* font, float size,
                                   const engine::Color3B& colour);

    // Panels are laid out for a screen at least 1280 points high. On a shorter one (a 3:4
    // tablet shows 720 x 960) a panel that pops in settles at this scale instead of 1, about
    // the screen's centre, so all of it stays on screen. 1 on tall screens.
    static float fitScale();
    // Grows this panel's full-screen shades (colour layers the size of the screen) back by
    // 1 / panelScale, so a panel shown at `panelScale` still shades the whole screen.
    void fitShades(float panelScale);
    // Scales a label down (never up) so it is at most `width` points wide: for names and
    // numbers of any length in a slot of fixed width.
    static void fitWidth(engine::Label* label, float width);

protected:
    PopLayer();
    ~PopLayer() override;

    // Pieces of init, for panels that build their own equivalent instead of PopLayer::init.
    // A swallowing one-by-one listener on this panel whose began-callback closes the panel
    // when the touch-to-close flag is set and always claims the touch.
    void addModalTouchListener();
    void addButtonMenu();
    void addForeMenu();
    void addDimmer();

    engine::MenuItemSprite* makeButton(const std::string& normal, const std::string& selected,
                                       const std::string& disabled, const engine::Vec2& position,
                                       engine::SEL_MenuHandler selector, int tag, engine::Ref* target);

    engine::Sprite* _spriteBackGround = nullptr;
    bool _backgroundRetained = false;  // set through setSpriteBackGround (the factory only points)
    bool _touchTouClose = false;
    engine::EventListenerTouchOneByOne* _touchListener = nullptr;
    engine::Menu* _buttonMenu = nullptr;  // child, z 5
    engine::Menu* _foreMenu = nullptr;    // child, z 9
};
