#include "panels/PauseLayer.h"

#include "engine/core/Director.h"
#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListener.h"
#include "engine/nodes/Menu.h"
#include "engine/nodes/Sprite.h"
#include "play/HelloWorld.h"

using namespace engine;

PauseLayer* PauseLayer::create(HelloWorld* game) { return createAutoreleased(new PauseLayer(game)); }

bool PauseLayer::init() {
    if (!Layer::init()) return false;
    _visibleSize = Director::getInstance()->getVisibleSize();
    const float w = _visibleSize.width, h = _visibleSize.height;

    // The play field must not be touched while the game is paused.
    addModalTouchListener();
    addButtonMenu();
    if (Sprite* bg = Sprite::create("bg_paused.png")) {
        bg->setPosition(Vec2(w / 2, h / 2));
        addChild(bg, 0);
    }
    const float y = h / 2 - 134;
    addButton("btn_retry_paused.png", "btn_retry_paused.png", Vec2(w * 0.82f, y),
              menu_selector(PauseLayer::btnListener), kRetry, this);
    addButton("btn_back_paused.png", "btn_back_paused.png", Vec2(w * 0.5f, y), menu_selector(PauseLayer::btnListener),
              kResume, this);
    addButton("btn_bmenu_paused.png", "btn_bmenu_paused.png", Vec2(w * 0.18f, y),
              menu_selector(PauseLayer::btnListener), kMenu, this);
    addChild(LayerColor::create(Color4B(77, 77, 77, 150)), -1);
    setScale(fitScale());
    fitShades(fitScale());

    // The menu key (a gamepad's Start) resumes, as the resume button does. The panel is above
    // the play scene, so it hears the key first and keeps it from pausing the game again.
    auto* keys = EventListenerKeyboard::create();
    keys->onKeyPressed = [this](EventKeyboard::KeyCode key, Event* event) {
        if (key != EventKeyboard::KeyCode::KEY_MENU) return;
        event->stopPropagation();
        if (_resuming) return;  // closing already
        _resuming = true;
        if (_game) _game->btnResumeClick(this);
        close(this);
    };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);
    return true;
}

// A plain layer: no pop-in.
void PauseLayer::onEnter() { Layer::onEnter(); }

void PauseLayer::btnListener(Ref* sender) {
    auto* item = dynamic_cast<Node*>(sender);
    const int tag = item ? item->getTag() : 0;
    if (_game) {
        switch (tag) {
            case kResume: _game->btnResumeClick(sender); break;
            case kMenu: _game->btnMenuClick(sender); break;
            case kRetry: _game->btnRetryClick(sender); break;
            default: break;
        }
    }
    close(sender);
}
