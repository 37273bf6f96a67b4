/*
 * An editable, scrolling text view that keeps its text as UTF-8, while ranges and carets count
 * UTF-16 units and are converted where bytes are touched. Becoming first responder turns editing_
 * on if the view is editable, and replace refuses to work without it; simulated typing and
 * backspace both go through replace. While no selection has been set, the caret counts as standing
 * at the text's end. Measuring, caret scrolling and drawing must agree on the insets and the 10
 * points of side padding, or lines would wrap differently in each.
 */
#include "platform/uikit/TextView.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/GraphicsContext.h"

namespace platform {

TextView::TextView(const Rect& frame) : ScrollView(frame) {
    setBackgroundColor(Color::white());
    setAlwaysBounceVertical(false);
}

std::shared_ptr<TextView> TextView::create(const Rect& frame) { return std::make_shared<TextView>(frame); }

void TextView::setDelegate(const std::shared_ptr<TextViewDelegate>& d) {
    textDelegate_ = d;
    ScrollView::setDelegate(d);
}

// Replaces the text without asking or telling the delegate and without posting a change
// notification, unlike replace. The caret falls back to the text's end.
void TextView::setText(const std::string& t) {
    text_ = t;
    attributed_.reset();
    selectionSet_ = false;
    setContentSize({bounds().width(), sizeThatFits(bounds().size).height});
    // A shorter text is not left scrolled away out of sight.
    const double most = std::max(0.0, contentSize().height - bounds().height());
    // With content 300 high in a view of 200, an offset of 250 comes back to 100; a smaller offset
    // stays.
    if (contentOffset().y > most) setContentOffset({contentOffset().x, most});
    setNeedsDisplay();
}

void TextView::setAttributedText(const AttributedString& a) {
    attributed_ = a;
    // The plain copy serves ranges, the caret and the empty check in drawRect.
    text_ = a.string();
    selectionSet_ = false;
    setNeedsDisplay();
}

// Clamps to the text: with 5 units, {3, 9} becomes {3, 2} and {8, 1} becomes {5, 0}.
void TextView::setSelectedRange(TextRange r) {
    size_t len = AttributedString::utf16Length(text_);
    if (r.location > len) r.location = len;
    if (r.location + r.length > len) r.length = len - r.location;
    selectedRange_ = r;
    selectionSet_ = true;
    if (auto d = textViewDelegate()) d->textViewDidChangeSelection(*this);
}

bool TextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    // Holds the view, if a shared_ptr owns it, through delegate calls that may drop the last
    // outside reference.
    auto keep = weak_from_this().lock();
    auto d = textViewDelegate();
    if (editable_ && d && !d->textViewShouldBeginEditing(*this)) return false;
    if (!resignCurrentForHandover(editable_)) return false;
    setFirstResponderRaw(this);
    // A view that is not editable still becomes first responder, but with no editing callbacks,
    // notification or keyboard.
    if (editable_) {
        editing_ = true;
        if (d) d->textViewDidBeginEditing(*this);
        scrollCaretIntoView();
        NotificationCenter::defaultCenter().post(kTextViewTextDidBeginEditingNotification, keep);
        postKeyboardWillShow();
    }
    return true;
}

bool TextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto keep = weak_from_this().lock();
    auto d = textViewDelegate();
    if (editing_ && d && !d->textViewShouldEndEditing(*this)) return false;
    setFirstResponderRaw(nullptr);
    if (editing_) {
        // Cleared before the delegate hears of it, so a replace called from textViewDidEndEditing
        // is refused.
        editing_ = false;
        if (d) d->textViewDidEndEditing(*this);
        NotificationCenter::defaultCenter().post(kTextViewTextDidEndEditingNotification, keep);
        postKeyboardWillHide();
    }
    return true;
}

void TextView::touchesEnded(const Touches& touches) {
    if (!isFirstResponder() && editable_) {
        becomeFirstResponder();
        return;
    }
    ScrollView::touchesEnded(touches);
}

bool TextView::replace(TextRange range, const std::string& s) {
    if (!editing_) return false;
    size_t len = AttributedString::utf16Length(text_);
    if (range.location > len) range.location = len;
    if (range.location + range.length > len) range.length = len - range.location;
    auto keep = weak_from_this().lock();
    auto d = textViewDelegate();
    if (d && !d->textView_shouldChangeTextInRange_replacementText(*this, range, s)) return false;
    // Both ends turn from UTF-16 units into bytes: in "é!" the range {1, 1} is bytes 2 to 3.
    size_t a = AttributedString::utf8OffsetOfUtf16(text_, range.location);
    size_t b = AttributedString::utf8OffsetOfUtf16(text_, range.location + range.length);
    text_.replace(a, b - a, s);
    // An edit drops all attributed styling; the text is then measured and drawn in the base font.
    attributed_.reset();
    // The caret lands behind the inserted text: replacing {2, 3} with "ab" gives {4, 0}.
    selectedRange_ = {range.location + AttributedString::utf16Length(s), 0};
    selectionSet_ = true;
    // The new size is set before the caret scroll, whose target may lie beyond the old content.
    setContentSize({bounds().width(), sizeThatFits(bounds().size).height});
    scrollCaretIntoView();
    setNeedsDisplay();
    if (d) d->textViewDidChange(*this);
    NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification, keep);
    return true;
}

bool TextView::simulateTyping(const std::string& utf8) {
    bool any = false;
    for (size_t i = 0; i < utf8.size();) {
        size_t l = std::min(AttributedString::utf8SequenceLength(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
        // Read anew for each character, since replace moves the caret.
        TextRange at = selectionSet_ ? selectedRange_ : TextRange{AttributedString::utf16Length(text_), 0};
        // A refused character does not stop the later ones; the result is true if at least one was
        // accepted.
        any |= replace(at, utf8.substr(i, l));
        i += l;
    }
    return any;
}

bool TextView::simulateBackspace() {
    TextRange at = selectionSet_ ? selectedRange_ : TextRange{AttributedString::utf16Length(text_), 0};
    if (at.length == 0) {
        if (at.location == 0) return false;
        // One code point back (two units for a surrogate pair).
        size_t a = AttributedString::utf8OffsetOfUtf16(text_, at.location);
        size_t start = a;
        do {
            --start;
        } while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80);
        // For "a😀" with the caret at 3, start goes from byte 5 to 1, so the range is {1, 2} and
        // both surrogates go together.
        size_t from = AttributedString::utf16OffsetOfUtf8(text_, start);
        at = {from, at.location - from};
    }
    return replace(at, "");
}

// The line one types on stays in sight: a text taller than the view scrolls with the caret (at the
// selection's end, else at the text's end), as little as it takes.
void TextView::scrollCaretIntoView() {
    const double height = bounds().height();
    const double w = bounds().width() - textInset_.left - textInset_.right - 10;
    if (height <= 0 || w <= 0) return;
    const size_t caret = selectionSet_ ? selectedRange_.location + selectedRange_.length
                                       : AttributedString::utf16Length(text_);
    // The height of the text up to the caret gives the bottom of the caret's line.
    std::string before = text_.substr(0, AttributedString::utf8OffsetOfUtf16(text_, caret));
    if (before.empty() || before.back() == '\n') before += ' ';  // the caret stands on a line of its own
    const double lineBottom = textInset_.top + measureTextForLayout(before, font_, w, 0).height;
    // The line's own height is its last character's (a Chinese one stands taller than a space).
    size_t last = before.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(before[last]) & 0xC0) == 0x80) --last;
    const double lineTop = lineBottom - measureTextForLayout(before.substr(last), font_, w, 0).height;
    const double y = contentOffset().y;
    double to = y;
    // With a height of 100, a bottom inset of 8 and offset 0, a line ending at 120 scrolls to 28.
    if (lineBottom + textInset_.bottom > y + height) to = lineBottom + textInset_.bottom - height;
    else if (lineTop - textInset_.top < y) to = lineTop - textInset_.top;
    to = std::max(0.0, to);
    if (to != y) setContentOffset({contentOffset().x, to});
}

// Gives back the width it was handed; only the height is measured.
Size TextView::sizeThatFits(Size size) const {
    double w = size.width - textInset_.left - textInset_.right - 10;
    Size s = attributed_ ? measureAttributedTextForLayout(*attributed_, font_, w, 0)
                         : measureTextForLayout(text_, font_, w, 0);
    return {size.width, s.height + textInset_.top + textInset_.bottom};
}

void TextView::drawRect(GraphicsContext& ctx, const Rect&) {
    if (text_.empty()) return;
    // Content coordinates: the text starts at the inset, with the same side padding it is measured with.
    double w = bounds().width() - textInset_.left - textInset_.right - 10;
    if (w <= 0) return;
    // The 5 is the left half of the 10 points taken off the width.
    Rect area{textInset_.left + 5, textInset_.top, w, 0};
    ctx.setFillColor(textColor_);
    if (attributed_)
        ctx.drawAttributedText(*attributed_, area, font_, alignment_, 0, LineBreakMode::WordWrapping);
    else
        ctx.drawText(text_, area, font_, alignment_, 0, LineBreakMode::WordWrapping);
}

}  // namespace platform
