#pragma once
// A one-line text input: placeholder, secure entry, clear button, keyboard and return types, left
// padding, the full delegate set, editing events and notifications. Typing is simulated by tests.
#include <memory>
#include <string>

#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Label.h"

namespace platform {

class TextField;

// Posted with the text field as object.
inline constexpr const char* kTextFieldTextDidBeginEditingNotification = "TextFieldTextDidBeginEditingNotification";
inline constexpr const char* kTextFieldTextDidChangeNotification = "TextFieldTextDidChangeNotification";
inline constexpr const char* kTextFieldTextDidEndEditingNotification = "TextFieldTextDidEndEditingNotification";

enum class KeyboardType { Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad, EmailAddress, DecimalPad };
enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };
enum class TextAutocapitalizationType { None, Words, Sentences, AllCharacters };
enum class TextAutocorrectionType { Default, No, Yes };
enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField& /*tf*/) { return true; }
    virtual void textFieldDidBeginEditing(TextField& /*tf*/) {}
    virtual bool textFieldShouldEndEditing(TextField& /*tf*/) { return true; }
    virtual void textFieldDidEndEditing(TextField& /*tf*/) {}
    // range in UTF-16 units of the current text.
    virtual bool textField_shouldChangeCharactersInRange_replacementString(TextField& /*tf*/, TextRange /*range*/,
                                                                          const std::string& /*replacement*/) {
        return true;
    }
    virtual bool textFieldShouldClear(TextField& /*tf*/) { return true; }
    virtual bool textFieldShouldReturn(TextField& /*tf*/) { return true; }
};

class TextField : public Control {
public:
    explicit TextField(const Rect& frame = {});
    static std::shared_ptr<TextField> create(const Rect& frame = {});

    const std::string& text() const { return text_; }
    // Setting the text from code sends no events and no notification.
    void setText(const std::string& t);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& p) { placeholder_ = p; setNeedsDisplay(); }
    const std::optional<AttributedString>& attributedPlaceholder() const { return attributedPlaceholder_; }
    void setAttributedPlaceholder(const AttributedString& a) { attributedPlaceholder_ = a; placeholder_ = a.string(); }
    // What the field shows: the text (dots when secure), else the placeholder.
    std::string displayedText() const;
    bool isShowingPlaceholder() const { return text_.empty(); }

    const Font& font() const { return font_; }
    void setFont(const Font& f) { font_ = f; setNeedsDisplay(); }
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c) { textColor_ = c; setNeedsDisplay(); }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle s) { borderStyle_ = s; }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool s) { secure_ = s; setNeedsDisplay(); }
    TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(TextFieldViewMode m) { clearButtonMode_ = m; }
    bool isClearButtonVisible() const;
    bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
    void setClearsOnBeginEditing(bool c) { clearsOnBeginEditing_ = c; }
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType k) { keyboardType_ = k; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType r) { returnKeyType_ = r; }
    TextAutocapitalizationType autocapitalizationType() const { return autocap_; }
    void setAutocapitalizationType(TextAutocapitalizationType a) { autocap_ = a; }
    TextAutocorrectionType autocorrectionType() const { return autocorrect_; }
    void setAutocorrectionType(TextAutocorrectionType a) { autocorrect_ = a; }
    bool enablesReturnKeyAutomatically() const { return enablesReturnKey_; }
    void setEnablesReturnKeyAutomatically(bool e) { enablesReturnKey_ = e; }
    // Left and right views (a left view of a given width is how a left padding is made).
    const std::shared_ptr<View>& leftView() const { return leftView_; }
    void setLeftView(const std::shared_ptr<View>& v);
    TextFieldViewMode leftViewMode() const { return leftViewMode_; }
    void setLeftViewMode(TextFieldViewMode m) { leftViewMode_ = m; setNeedsLayout(); }
    const std::shared_ptr<View>& rightView() const { return rightView_; }
    void setRightView(const std::shared_ptr<View>& v);
    TextFieldViewMode rightViewMode() const { return rightViewMode_; }
    void setRightViewMode(TextFieldViewMode m) { rightViewMode_ = m; setNeedsLayout(); }
    // An empty left view of that width, always shown.
    void setLeftPadding(double width);
    // The rectangle the text is drawn in (bounds less the padding, left/right views and clear button).
    Rect textRect() const;
    const std::shared_ptr<View>& inputAccessoryView() const { return inputAccessoryView_; }
    void setInputAccessoryView(const std::shared_ptr<View>& v) { inputAccessoryView_ = v; }

    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TextFieldDelegate>& d) { delegate_ = d; }
    bool isEditing() const { return editing_; }

    // Becoming first responder asks should-begin, then did-begin, the editing-did-begin event and
    // notification, then the keyboard will-show notification. Resigning mirrors it.
    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool showsKeyboard() const override { return true; }
    // A tap on the field starts editing.
    void touchesEnded(const Touches& touches) override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    // Places the left and right views at their edges, vertically centred, shown only as their modes say.
    void layoutSubviews() override;

    // Keyboard input (editing only): each character asks should-change for the range at the end, then
    // sends editing-changed and the text-did-change notification.
    // While the whole text is selected (selectAll, editing only) the next character or backspace
    // replaces all of it; any other change ends the selection.
    void simulateTyping(const std::string& utf8);
    void simulateBackspace();
    void selectAll();
    bool isAllSelected() const { return allSelected_; }
    // The return key: asks should-return; then the editing-did-end-on-exit event.
    void simulateReturnKey();
    // The clear button (only while visible): asks should-clear.
    bool simulateClearButton();
    // Replaces a UTF-16 range as an input method would (asks should-change once).
    bool simulateReplace(TextRange range, const std::string& replacement);

private:
    void textDidChange();
    bool allSelected_ = false;
    std::string text_, placeholder_;
    std::optional<AttributedString> attributedPlaceholder_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    bool secure_ = false;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
    bool clearsOnBeginEditing_ = false;
    KeyboardType keyboardType_ = KeyboardType::Default;
    ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
    TextAutocapitalizationType autocap_ = TextAutocapitalizationType::Sentences;
    TextAutocorrectionType autocorrect_ = TextAutocorrectionType::Default;
    bool enablesReturnKey_ = false;
    std::shared_ptr<View> leftView_, rightView_, inputAccessoryView_;
    TextFieldViewMode leftViewMode_ = TextFieldViewMode::Never, rightViewMode_ = TextFieldViewMode::Never;
    std::weak_ptr<TextFieldDelegate> delegate_;
    bool editing_ = false;
};

}  // namespace platform
