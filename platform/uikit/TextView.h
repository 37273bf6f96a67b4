/*
 * Declares a scrolling view of editable text, the delegate it consults, and the notification names
 * for begin, change and end of editing. Simulated input acts on the selection and asks the
 * delegate before the text changes. Focus runs through the responder overrides, and isEditing
 * reports the state kept in editing_. The delegate is held weakly, so something else must keep it
 * alive.
 */
#pragma once
// A multi-line text input (a scroll view of text) with its delegate and notifications.
#include <memory>
#include <string>

#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TextField.h"

namespace platform {

class TextView;

inline constexpr const char* kTextViewTextDidBeginEditingNotification = "TextViewTextDidBeginEditingNotification";
inline constexpr const char* kTextViewTextDidChangeNotification = "TextViewTextDidChangeNotification";
inline constexpr const char* kTextViewTextDidEndEditingNotification = "TextViewTextDidEndEditingNotification";

class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(TextView& /*tv*/) { return true; }
    virtual void textViewDidBeginEditing(TextView& /*tv*/) {}
    virtual bool textViewShouldEndEditing(TextView& /*tv*/) { return true; }
    virtual void textViewDidEndEditing(TextView& /*tv*/) {}
    // range in UTF-16 units; "\n" is the return key.
    virtual bool textView_shouldChangeTextInRange_replacementText(TextView& /*tv*/, TextRange /*range*/,
                                                                 const std::string& /*text*/) {
        // Allows the edit unless a delegate overrides this. Offsets in the range are not byte
        // offsets into UTF-8 text: "é" takes two bytes there but counts as one UTF-16 unit.
        return true;
    }
    virtual void textViewDidChange(TextView& /*tv*/) {}
    virtual void textViewDidChangeSelection(TextView& /*tv*/) {}
};

class TextView : public ScrollView {
public:
    explicit TextView(const Rect& frame = {});
    // Views need a shared_ptr owner: View finds itself through weak_from_this, so an unowned one
    // is never returned by a hit test and schedules no layout.
    static std::shared_ptr<TextView> create(const Rect& frame = {});

    const std::string& text() const { return text_; }
    void setText(const std::string& t);
    const std::optional<AttributedString>& attributedText() const { return attributed_; }
    void setAttributedText(const AttributedString& a);
    const Font& font() const { return font_; }
    void setFont(const Font& f) { font_ = f; setNeedsDisplay(); }
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c) { textColor_ = c; setNeedsDisplay(); }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool s) { selectable_ = s; }
    TextRange selectedRange() const { return selectedRange_; }
    void setSelectedRange(TextRange r);
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType k) { keyboardType_ = k; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType r) { returnKeyType_ = r; }
    EdgeInsets textContainerInset() const { return textInset_; }
    void setTextContainerInset(const EdgeInsets& e) { textInset_ = e; }

    std::shared_ptr<TextViewDelegate> textViewDelegate() const { return textDelegate_.lock(); }
    void setDelegate(const std::shared_ptr<TextViewDelegate>& d);
    bool isEditing() const { return editing_; }

    // Text that can be selected but not edited may still take first responder; showsKeyboard is
    // false then, so focus does not imply a keyboard.
    bool canBecomeFirstResponder() const override { return editable_ || selectable_; }
    bool becomeFirstResponder() override;
    // View::endEditing reads false as a refusal, and clears the first responder itself only when
    // forced.
    bool resignFirstResponder() override;
    bool showsKeyboard() const override { return editable_; }
    void touchesEnded(const Touches& touches) override;
    // drawsOnlyItsLayer compares exact classes, so the entry for ScrollView does not cover this
    // subclass, which has drawing of its own.
    void drawRect(GraphicsContext& context, const Rect& rect) override;

    // Input at the selection (a caret at the end unless set): asks should-change, then did-change and
    // the notification. The return key types "\n".
    bool simulateTyping(const std::string& utf8);
    bool simulateBackspace();
    // View::sizeToFit passes the current bounds size here and makes the result the new frame size.
    Size sizeThatFits(Size size) const override;

private:
    bool replace(TextRange range, const std::string& s);
    void scrollCaretIntoView();
    std::string text_;
    std::optional<AttributedString> attributed_;
    Font font_ = Font::systemFont(12);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    bool editable_ = true, selectable_ = true;
    TextRange selectedRange_{0, 0};
    // Tells a caret set at 0 on purpose from the initial {0, 0}, which leaves input going to the
    // end of the text.
    bool selectionSet_ = false;
    KeyboardType keyboardType_ = KeyboardType::Default;
    ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
    EdgeInsets textInset_{8, 0, 8, 0};
    std::weak_ptr<TextViewDelegate> textDelegate_;
    bool editing_ = false;
};

}  // namespace platform
