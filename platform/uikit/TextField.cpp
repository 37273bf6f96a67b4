/*
 * Runs a one-line text input: its text, the editing session and its drawing. Simulated keys are
 * turned into UTF-16 ranges and go through simulateReplace, which asks the delegate, edits the
 * UTF-8 text_ and reports through textDidChange. The first responder methods switch editing_, and
 * that flag with the view modes decides whether the side views and the clear button show.
 * textRect, layoutSubviews and drawRect each work this out from the same helpers, so a change to
 * one margin must be made in all of them.
 */
#include "platform/uikit/TextField.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/TextMeasure.h"

namespace platform {

namespace {
// Start of the last code point of s.
size_t lastCodePointStart(const std::string& s) {
    // Without this check size() - 1 would wrap around on an empty string.
    if (s.empty()) return 0;
    // Steps back over continuation bytes (10xxxxxx) to the lead byte: in "aé", bytes 61 C3 A9, i
    // goes from 2 to 1.
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}
}  // namespace

TextField::TextField(const Rect& frame) : Control(frame) {
    setContentVerticalAlignment(ControlContentVerticalAlignment::Center);
}

std::shared_ptr<TextField> TextField::create(const Rect& frame) { return std::make_shared<TextField>(frame); }

void TextField::setText(const std::string& t) {
    text_ = t;
    // The selection is a flag for the whole text, not a range, so it must not carry over to the
    // new text.
    allSelected_ = false;
    setNeedsDisplay();
}

void TextField::selectAll() {
    allSelected_ = editing_ && !text_.empty();
    setNeedsDisplay();
}

std::string TextField::displayedText() const {
    // Tested before secure_, so a secure field still shows its placeholder in readable form.
    if (text_.empty()) return placeholder_;
    if (!secure_) return text_;
    std::string dots;
    // One bullet (U+2022, three bytes) for each UTF-16 unit, so a character stored as a surrogate
    // pair shows two.
    for (size_t i = 0; i < AttributedString::utf16Length(text_); ++i) dots += "\xE2\x80\xA2";
    return dots;
}

bool TextField::isClearButtonVisible() const {
    if (text_.empty()) return false;
    switch (clearButtonMode_) {
        case TextFieldViewMode::Never: return false;
        case TextFieldViewMode::Always: return true;
        case TextFieldViewMode::WhileEditing: return editing_;
        case TextFieldViewMode::UnlessEditing: return !editing_;
    }
    return false;
}

void TextField::setLeftView(const std::shared_ptr<View>& v) {
    if (leftView_) leftView_->removeFromSuperview();
    leftView_ = v;
    if (v) addSubview(v);
    setNeedsLayout();
}

void TextField::setRightView(const std::shared_ptr<View>& v) {
    if (rightView_) rightView_->removeFromSuperview();
    rightView_ = v;
    if (v) addSubview(v);
    setNeedsLayout();
}

void TextField::setLeftPadding(double width) {
    // Only the width matters to textRect. The height is taken once, and layoutSubviews keeps it
    // and centres the view.
    auto pad = View::create({0, 0, width, bounds().height()});
    pad->setUserInteractionEnabled(false);
    setLeftView(pad);
    setLeftViewMode(TextFieldViewMode::Always);
}

namespace {
bool modeShows(TextFieldViewMode m, bool editing) {
    return m == TextFieldViewMode::Always || (m == TextFieldViewMode::WhileEditing && editing) ||
           (m == TextFieldViewMode::UnlessEditing && !editing);
}
}  // namespace

// Example: a RoundedRect field 200 wide with a visible clear button and no side views has left 7
// and right 19 + 7 = 26, so the text gets 167 starting at x = 7. A field too narrow for its
// margins gives width 0, and drawRect then draws no text.
Rect TextField::textRect() const {
    Rect b = bounds();
    double left = 0, right = 0;
    if (leftView_ && modeShows(leftViewMode_, editing_)) left = leftView_->frame().width();
    if (rightView_ && modeShows(rightViewMode_, editing_)) right = rightView_->frame().width();
    if (isClearButtonVisible()) right += 19;
    if (borderStyle_ == TextBorderStyle::RoundedRect || borderStyle_ == TextBorderStyle::Bezel) {
        left += 7;
        right += 7;
    }
    return {left, 0, std::max(0.0, b.width() - left - right), b.height()};
}

bool TextField::canBecomeFirstResponder() const { return isEnabled() && !isHidden(); }

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    // Keeps the field alive while delegate and event handlers run, since one of them may drop its
    // last owner; it is also the notification's object.
    auto keep = weak_from_this().lock();
    auto d = delegate();
    // Asked before the current responder is made to resign, so a refusal here leaves that one
    // editing.
    if (d && !d->textFieldShouldBeginEditing(*this)) return false;
    if (!resignCurrentForHandover(true)) return false;
    // Responder and editing state are set, and the text cleared if asked for, before any callback,
    // so handlers already see the field as editing. The clearing sends no change event.
    setFirstResponderRaw(this);
    editing_ = true;
    if (clearsOnBeginEditing_) text_.clear();
    if (d) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(kControlEventEditingDidBegin);
    NotificationCenter::defaultCenter().post(kTextFieldTextDidBeginEditingNotification, keep);
    postKeyboardWillShow();
    setNeedsLayout();
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto keep = weak_from_this().lock();
    auto d = delegate();
    // A refusal returns before any state changes, so the field stays first responder and keeps
    // editing.
    if (d && !d->textFieldShouldEndEditing(*this)) return false;
    setFirstResponderRaw(nullptr);
    editing_ = false;
    allSelected_ = false;
    if (d) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(kControlEventEditingDidEnd);
    NotificationCenter::defaultCenter().post(kTextFieldTextDidEndEditingNotification, keep);
    postKeyboardWillHide();
    setNeedsLayout();
    return true;
}

void TextField::touchesEnded(const Touches& touches) {
    Control::touchesEnded(touches);
    if (!isFirstResponder()) becomeFirstResponder();
}

// Call it after text_ has been updated, because the handlers read the new text.
void TextField::textDidChange() {
    auto keep = weak_from_this().lock();
    setNeedsDisplay();
    sendActionsForControlEvents(kControlEventEditingChanged);
    NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, keep);
}

bool TextField::simulateReplace(TextRange range, const std::string& replacement) {
    if (!editing_) return false;
    size_t len = AttributedString::utf16Length(text_);
    if (range.location > len) return false;
    // A range running past the end is clipped before the delegate sees it: with 5 units, {3, 10}
    // becomes {3, 2}. Location 5 is still valid and appends.
    if (range.location + range.length > len) range.length = len - range.location;
    if (auto d = delegate(); d && !d->textField_shouldChangeCharactersInRange_replacementString(*this, range, replacement))
        return false;
    // The range counts UTF-16 units but text_ holds UTF-8: for "é!" the range {1, 1} becomes bytes
    // 2 to 3.
    size_t a = AttributedString::utf8OffsetOfUtf16(text_, range.location);
    size_t b = AttributedString::utf8OffsetOfUtf16(text_, range.location + range.length);
    text_.replace(a, b - a, replacement);
    allSelected_ = false;
    textDidChange();
    return true;
}

void TextField::simulateTyping(const std::string& utf8) {
    for (size_t i = 0; i < utf8.size();) {
        // The length is limited to the bytes left, so a sequence cut off at the end of the input
        // is not read past it.
        size_t l = std::min(AttributedString::utf8SequenceLength(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
        std::string ch = utf8.substr(i, l);
        i += l;
        // Read again for each character, since the delegate may refuse one or a handler may change
        // the text. With "abc" all selected, typing "xy" first replaces {0, 3} with "x", which
        // ends the selection, then inserts "y" at {1, 0}.
        const size_t end = AttributedString::utf16Length(text_);
        simulateReplace(allSelected_ ? TextRange{0, end} : TextRange{end, 0}, ch);
    }
}

void TextField::simulateBackspace() {
    if (text_.empty()) return;
    if (allSelected_) {
        simulateReplace({0, AttributedString::utf16Length(text_)}, "");
        return;
    }
    // Removes a whole code point: in "a😀" it starts at byte 1, which is UTF-16 offset 1 of 3, so
    // the range {1, 2} takes both surrogates. A combining mark is a code point of its own and goes
    // alone.
    size_t start = lastCodePointStart(text_);
    size_t from = AttributedString::utf16OffsetOfUtf8(text_, start);
    simulateReplace({from, AttributedString::utf16Length(text_) - from}, "");
}

void TextField::simulateReturnKey() {
    if (!editing_) return;
    // The delegate may release the field's last owner, and the event is still to be sent after it.
    auto keep = weak_from_this().lock();
    if (auto d = delegate()) d->textFieldShouldReturn(*this);
    sendActionsForControlEvents(kControlEventEditingDidEndOnExit);
}

bool TextField::simulateClearButton() {
    if (!isClearButtonVisible()) return false;
    // Clearing does not pass through simulateReplace, so should-change is not asked, and it also
    // works outside editing when the mode shows the button.
    if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return false;
    text_.clear();
    textDidChange();
    return true;
}

void TextField::layoutSubviews() {
    Rect b = bounds();
    if (leftView_) {
        Rect f = leftView_->frame();
        leftView_->setFrame({0, (b.height() - f.height()) / 2, f.width(), f.height()});
        leftView_->setHidden(!modeShows(leftViewMode_, editing_));
    }
    if (rightView_) {
        Rect f = rightView_->frame();
        rightView_->setFrame({b.width() - f.width(), (b.height() - f.height()) / 2, f.width(), f.height()});
        rightView_->setHidden(!modeShows(rightViewMode_, editing_));
    }
}

void TextField::drawRect(GraphicsContext& ctx, const Rect& r) {
    switch (borderStyle_) {
        case TextBorderStyle::None: break;
        case TextBorderStyle::Line:
            ctx.setStrokeColor(Color::black());
            ctx.setLineWidth(1);
            // The half-unit inset keeps the one-unit stroke, centred on its path, inside r.
            ctx.strokeRect(r.insetBy(0.5, 0.5));
            break;
        case TextBorderStyle::Bezel:
            ctx.setStrokeColor(Color::gray());
            ctx.setLineWidth(1);
            ctx.strokeRect(r.insetBy(0.5, 0.5));
            break;
        case TextBorderStyle::RoundedRect:
            ctx.setFillColor(Color::white());
            ctx.fillRoundedRect(r.insetBy(0.5, 0.5), 5);
            ctx.setStrokeColor(Color::white(0.8));
            ctx.setLineWidth(0.5);
            ctx.strokeRoundedRect(r.insetBy(0.5, 0.5), 5);
            break;
    }
    Rect area = textRect();
    bool placeholder = text_.empty();
    std::string shown = displayedText();
    if (!shown.empty() && area.width() > 0) {
        Size ts = TextMeasure::sizeOfText(shown, font_, 0, 1, LineBreakMode::Clipping);
        double h = std::min(ts.height, area.height());
        Rect line{area.x(), area.midY() - h / 2, area.width(), h};
        // While editing, a text wider than the field shows its end, where the typing goes on: showing
        // its start, the field would seem to drop what is typed.
        const bool showsEnd = editing_ && !placeholder && ts.width > area.width();
        // Aligns the text's end with the area's right edge: a text 140 wide in an area from 7 to
        // 107 starts at x = -33, and the clip hides what lies left of 7.
        if (showsEnd) line = {area.maxX() - ts.width, line.y(), ts.width, h};
        ctx.saveGState();
        ctx.clipToRect(area);
        if (allSelected_) {
            // The selection's highlight behind the text it covers.
            double x = line.x();
            // line spans the whole area and drawText does the aligning, so the highlight has to
            // work out the text's start itself: 60 wide, centred in 7 to 107, gives 57 - 30 = 27.
            if (!showsEnd && alignment_ == TextAlignment::Center) x = area.midX() - ts.width / 2;
            if (!showsEnd && alignment_ == TextAlignment::Right) x = area.maxX() - ts.width;
            ctx.setFillColor(Color(0.7, 0.82, 1.0, 1.0));
            ctx.fillRect({x, line.y(), ts.width, h});
        }
        Color color = placeholder ? Color::white(0.7) : textColor_;
        if (!isEnabled()) color = color.withAlpha(color.a * 0.5);
        ctx.setFillColor(color);
        if (placeholder && attributedPlaceholder_)
            ctx.drawAttributedText(*attributedPlaceholder_, line, font_, alignment_, 1, LineBreakMode::TruncatingTail);
        else
            ctx.drawText(shown, line, font_, showsEnd ? TextAlignment::Left : alignment_, 1,
                         placeholder ? LineBreakMode::TruncatingTail : LineBreakMode::Clipping);
        // Lifts the clip to the text area, as the clear button lies outside it.
        ctx.restoreGState();
    }
    if (isClearButtonVisible()) {
        // A grey disc with a white cross in the strip the text leaves on the right.
        double right = rightView_ && modeShows(rightViewMode_, editing_) ? rightView_->frame().width() : 0;
        if (borderStyle_ == TextBorderStyle::RoundedRect || borderStyle_ == TextBorderStyle::Bezel) right += 7;
        // The disc sits within the 19 units textRect reserves: in a RoundedRect field 200 wide
        // without a right view the text ends at 174 and the disc covers 176 to 190.
        Rect disc{r.maxX() - right - 17, r.midY() - 7, 14, 14};
        ctx.setFillColor(Color::white(0.7));
        ctx.fillEllipseInRect(disc);
        ctx.setStrokeColor(Color::white());
        ctx.setLineWidth(1.5);
        Rect x = disc.insetBy(4, 4);
        ctx.beginPath();
        ctx.moveTo({x.minX(), x.minY()});
        ctx.lineTo({x.maxX(), x.maxY()});
        ctx.moveTo({x.maxX(), x.minY()});
        ctx.lineTo({x.minX(), x.maxY()});
        ctx.strokePath();
    }
}

}  // namespace platform
