/*
 * Holds the text of a one-line field, shows it through a child label and manages keyboard focus,
 * which a file-wide pointer gives to one box at a time. Touches open and close editing, and only
 * an editing box accepts insertText(), deleteBackward() and pressReturn(). A change updates _text
 * first, then refresh() rebuilds the label, and the delegate hears of it last. Changes made by
 * program code through setText() or setMaxLength() do not reach the delegate.
 */
#include "engine/ui/EditBox.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/EventListener.h"
#include "engine/core/Touch.h"
#include "engine/nodes/BMFont.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Scale9Sprite.h"
#include "engine/nodes/Sprite.h"

namespace engine {

namespace {
// Not retained, so closeKeyboard() and the destructor clear it before the box is gone.
EditBox* g_focused = nullptr;
std::function<void(bool)> g_hook;
constexpr float kPadding = 8;

// Counts and cuts whole code points so that a multi-byte character is never split: "añb!" with a
// limit of 3 gives "añb".
std::string clipToLength(const std::string& s, int maxLength) {
    if (maxLength <= 0) return s;
    auto cps = utf8ToCodepoints(s);
    if (static_cast<int>(cps.size()) <= maxLength) return s;
    std::string out;
    for (int i = 0; i < maxLength; ++i) out += codepointToUtf8(cps[static_cast<size_t>(i)]);
    return out;
}
}  // namespace

void EditBox::setTextInputHook(const std::function<void(bool)>& hook) { g_hook = hook; }
EditBox* EditBox::getFocused() { return g_focused; }

EditBox::EditBox() { _anchorPoint = Vec2(0.5f, 0.5f); }

EditBox::~EditBox() {
    // The host still has to stop text input, but the delegate is not told about a box that is
    // being destroyed.
    if (g_focused == this) {
        g_focused = nullptr;
        if (g_hook) g_hook(false);
    }
    safeRelease(_listener);
}

EditBox* EditBox::create(const Size& size, Scale9Sprite* normal, Scale9Sprite*, Scale9Sprite*) {
    return createAutoreleased(new EditBox(), &EditBox::initWithSize, size, normal);
}

EditBox* EditBox::create(const Size& size, const std::string& backgroundFile) {
    return create(size, backgroundFile.empty() ? nullptr : Scale9Sprite::create(backgroundFile));
}

bool EditBox::initWithSize(const Size& size, Scale9Sprite* normal) {
    if (!Node::init()) return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    setContentSize(size);
    if (normal) {
        _background = normal;
        _background->setAnchorPoint(Vec2::ZERO);
        _background->setPosition(0, 0);
        _background->setContentSize(size);
        addChild(_background, -1);
    }
    _label = Label::create();
    _label->setAnchorPoint(Vec2(0, 0.5f));
    _label->setPosition(kPadding, size.height / 2);
    addChild(_label, 1);

    _listener = EventListenerTouchOneByOne::create();
    // The member pointer holds its own reference, which the destructor releases.
    _listener->retain();
    // A touch that begins inside is only claimed here; focus waits for its release. A disabled or
    // hidden box refuses the touch and gives up any editing still going on.
    _listener->onTouchBegan = [this](Touch* t, Event*) {
        if (!_enabled || !isVisibleInHierarchy()) {
            if (_editing) closeKeyboard();
            return false;
        }
        bool inside = worldPointInNode(this, t->getLocation());
        if (!inside && _editing) closeKeyboard();  // a touch elsewhere ends editing
        return inside;
    };
    _listener->onTouchEnded = [this](Touch* t, Event*) {
        // Sliding off the box before lifting the finger leaves it unfocused.
        if (worldPointInNode(this, t->getLocation())) openKeyboard();
    };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(_listener, this);
    refresh();
    return true;
}

void EditBox::refresh() {
    if (!_label) return;
    bool showPlaceholder = _text.empty();
    std::string shown = _text;
    // One asterisk per code point, not per byte: "añb" shows three.
    if (_password && !shown.empty()) shown = std::string(utf8ToCodepoints(_text).size(), '*');
    const std::string& font = showPlaceholder && !_placeholderFontName.empty() ? _placeholderFontName : _fontName;
    int size = showPlaceholder ? _placeholderFontSize : _fontSize;
    TTFConfig cfg(font.empty() ? std::string("DejaVuSans.ttf") : font, static_cast<float>(size));
    _label->setTTFConfig(cfg);
    _label->setString(showPlaceholder ? _placeholder : shown);
    // Text wider than the box shows its end, where typing happens.
    float room = _contentSize.width - 2 * kPadding;
    if (!showPlaceholder && room > 0 && _label->getContentSize().width > room) {
        auto cps = utf8ToCodepoints(shown);
        size_t first = 0;
        std::string tail = shown;
        // Drops one leading character at a time and measures again. The condition on first keeps
        // at least one character, even when that one alone is wider than the box.
        while (first + 1 < cps.size() && _label->getContentSize().width > room) {
            ++first;
            tail.clear();
            for (size_t i = first; i < cps.size(); ++i) tail += codepointToUtf8(cps[i]);
            _label->setString(tail);
        }
    }
    const Color4B& c = showPlaceholder ? _placeholderColor : _fontColor;
    _label->setTextColor(c);
}

void EditBox::setTextInternal(const std::string& text, bool notify) {
    std::string t = clipToLength(text, _maxLength);
    // Unchanged text stops here without a redraw or callback. With a limit of 5, typing "x" after
    // "hello" clips back to "hello" and ends at this line.
    if (t == _text) return;
    _text = t;
    refresh();
    if (notify && _delegate) _delegate->editBoxTextChanged(this, _text);
}

void EditBox::setText(const std::string& text) { setTextInternal(text, false); }

void EditBox::setPlaceHolder(const std::string& text) {
    _placeholder = text;
    refresh();
}

void EditBox::setFont(const std::string& fontName, int fontSize) {
    _fontName = fontName;
    _fontSize = fontSize > 0 ? fontSize : _fontSize;
    // Until the placeholder has a font name of its own, its size follows the main font, replacing
    // a size set earlier.
    if (_placeholderFontName.empty()) _placeholderFontSize = _fontSize;
    refresh();
}

void EditBox::setFontColor(const Color3B& c) { setFontColor(Color4B(c, 255)); }
void EditBox::setFontColor(const Color4B& c) {
    _fontColor = c;
    refresh();
}

void EditBox::setPlaceholderFont(const std::string& fontName, int fontSize) {
    _placeholderFontName = fontName;
    _placeholderFontSize = fontSize > 0 ? fontSize : _placeholderFontSize;
    refresh();
}

void EditBox::setPlaceholderFontColor(const Color3B& c) { setPlaceholderFontColor(Color4B(c, 255)); }
void EditBox::setPlaceholderFontColor(const Color4B& c) {
    _placeholderColor = c;
    refresh();
}

void EditBox::setMaxLength(int maxLength) {
    _maxLength = maxLength;
    // Clips the present text to the new limit. Raising the limit later does not bring back what
    // was cut.
    setTextInternal(_text, false);
}

void EditBox::setEnabled(bool e) {
    _enabled = e;
    if (!e && _editing) closeKeyboard();
}

void EditBox::openKeyboard() {
    if (_editing || !_enabled) return;
    // The old box finishes first, so the hook hears false and then true, and the old delegate's
    // end comes before the new one's begin.
    if (g_focused && g_focused != this) g_focused->closeKeyboard();
    g_focused = this;
    // Set before the hook and delegate run, so that isEditing() and getFocused() are already right
    // inside them.
    _editing = true;
    if (g_hook) g_hook(true);
    if (_delegate) _delegate->editBoxEditingDidBegin(this);
}

void EditBox::closeKeyboard() {
    if (!_editing) return;
    // Cleared first, so a nested call from the hook or the delegate returns at once instead of
    // reporting the end twice.
    _editing = false;
    if (g_focused == this) {
        g_focused = nullptr;
        if (g_hook) g_hook(false);
    }
    if (_delegate) _delegate->editBoxEditingDidEnd(this);
}

void EditBox::insertText(const std::string& utf8) {
    if (!_editing) return;
    std::string clean;
    for (uint32_t cp : utf8ToCodepoints(utf8))
        if (cp >= 0x20 && cp != 0x7F) clean += codepointToUtf8(cp);  // one line: no control characters
    if (clean.empty()) return;
    // New text goes at the end, as there is no caret position. A pasted "a\nb" arrives here as
    // "ab".
    setTextInternal(_text + clean, true);
}

// Removes one code point, so a separate combining accent goes before its letter. Shorter text
// needs no clipping, which is why setTextInternal() is not used.
void EditBox::deleteBackward() {
    if (!_editing || _text.empty()) return;
    auto cps = utf8ToCodepoints(_text);
    cps.pop_back();
    std::string out;
    for (uint32_t cp : cps) out += codepointToUtf8(cp);
    _text = out;
    refresh();
    if (_delegate) _delegate->editBoxTextChanged(this, _text);
}

void EditBox::pressReturn() {
    if (!_editing) return;
    // The delegate may drop the last other reference to this box in editBoxReturn(); the extra one
    // keeps it alive through closeKeyboard(). If the delegate has already ended editing, that call
    // does nothing.
    retain();
    if (_delegate) _delegate->editBoxReturn(this);
    closeKeyboard();
    release();
}

void EditBox::onExit() {
    // A box that leaves the scene must not keep the focus; its delegate still hears that editing
    // ended.
    closeKeyboard();
    Node::onExit();
}

}  // namespace engine
