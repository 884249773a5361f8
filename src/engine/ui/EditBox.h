// EditBox: a one-line text field. A touch that begins and ends on it focuses it; while
// focused it receives text from the host (on the desktop: the keyboard through SDL text
// input), and a touch elsewhere, the return key or another box taking focus ends editing.
// The text is limited to maxLength characters (code points, not bytes; 0 or less = no limit).
// The placeholder shows while the text is empty.
#pragma once

#include <functional>
#include <string>

#include "engine/core/Node.h"

namespace engine {

class EditBox;
class Label;
class Scale9Sprite;
class EventListenerTouchOneByOne;

class EditBoxDelegate {
public:
    virtual ~EditBoxDelegate() = default;
    virtual void editBoxEditingDidBegin(EditBox*) {}
    virtual void editBoxEditingDidEnd(EditBox*) {}
    virtual void editBoxTextChanged(EditBox*, const std::string&) {}
    virtual void editBoxReturn(EditBox* editBox) = 0;
};

class EditBox : public Node {
public:
    enum class KeyboardReturnType { DEFAULT, DONE, SEND, SEARCH, GO, NEXT };
    enum class InputMode { ANY, EMAIL_ADDRESS, NUMERIC, PHONE_NUMBER, URL, DECIMAL, SINGLE_LINE };
    enum class InputFlag { PASSWORD, SENSITIVE, INITIAL_CAPS_WORD, INITIAL_CAPS_SENTENCE, INITIAL_CAPS_ALL_CHARACTERS };

    static EditBox* create(const Size& size, Scale9Sprite* normalBackground, Scale9Sprite* pressedBackground = nullptr,
                           Scale9Sprite* disabledBackground = nullptr);
    // Background from a picture file (nine-sliced with default insets).
    static EditBox* create(const Size& size, const std::string& backgroundFile);

    void setText(const std::string& text);  // clipped to maxLength
    const std::string& getText() const { return _text; }
    void setPlaceHolder(const std::string& text);
    const std::string& getPlaceHolder() const { return _placeholder; }
    void setFont(const std::string& fontName, int fontSize);
    void setFontName(const std::string& fontName) { setFont(fontName, _fontSize); }
    void setFontSize(int size) { setFont(_fontName, size); }
    void setFontColor(const Color3B& color);
    void setFontColor(const Color4B& color);
    void setPlaceholderFont(const std::string& fontName, int fontSize);
    void setPlaceholderFontColor(const Color3B& color);
    void setPlaceholderFontColor(const Color4B& color);
    void setMaxLength(int maxLength);
    int getMaxLength() const { return _maxLength; }
    void setReturnType(KeyboardReturnType t) { _returnType = t; }
    KeyboardReturnType getReturnType() const { return _returnType; }
    void setInputMode(InputMode m) { _inputMode = m; }
    InputMode getInputMode() const { return _inputMode; }
    void setInputFlag(InputFlag f) {
        _inputFlag = f;
        _password = f == InputFlag::PASSWORD;
        refresh();
    }
    void setDelegate(EditBoxDelegate* d) { _delegate = d; }
    EditBoxDelegate* getDelegate() const { return _delegate; }
    void setEnabled(bool e);
    bool isEnabled() const { return _enabled; }
    Scale9Sprite* getBackground() const { return _background; }
    Label* getTextLabel() const { return _label; }

    // Editing. The host delivers keyboard input to the focused box.
    void openKeyboard();
    void closeKeyboard();
    bool isEditing() const { return _editing; }
    static EditBox* getFocused();
    void insertText(const std::string& utf8);  // text beyond maxLength is dropped
    void deleteBackward();                     // removes the last character
    void pressReturn();                        // delegate's return, then editing ends

    // Told when some box starts (true) or the last one stops (false) taking text input.
    static void setTextInputHook(const std::function<void(bool)>& hook);

    void onExit() override;

protected:
    EditBox();
    ~EditBox() override;
    bool initWithSize(const Size& size, Scale9Sprite* normal);
    void refresh();
    void setTextInternal(const std::string& text, bool notify);

    std::string _text, _placeholder;
    std::string _fontName, _placeholderFontName;
    int _fontSize = 20, _placeholderFontSize = 20;
    Color4B _fontColor = Color4B::WHITE, _placeholderColor = Color4B(128, 128, 128, 255);
    int _maxLength = 0;
    KeyboardReturnType _returnType = KeyboardReturnType::DEFAULT;
    InputMode _inputMode = InputMode::SINGLE_LINE;
    InputFlag _inputFlag = InputFlag::INITIAL_CAPS_SENTENCE;
    bool _password = false;
    bool _enabled = true;
    bool _editing = false;
    EditBoxDelegate* _delegate = nullptr;
    Scale9Sprite* _background = nullptr;              // child
    Label* _label = nullptr;                          // child
    EventListenerTouchOneByOne* _listener = nullptr;  // retained
};

}  // namespace engine
