/*
 * Draws one line of text in up to four runs: head, highlighted keyword, tail and an ellipsis. The
 * factory looks for the keyword once and stores its range; pieces later cuts the text and splits
 * it at that range, and drawRect measures the parts and sets them side by side. Offsets are UTF-16
 * units throughout, and text goes back to UTF-8 only for measuring and drawing.
 */
#include "class/common/FontView.h"

#include <algorithm>
#include <cwctype>

#include "class/common/Utility.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextMeasure.h"

using namespace platform;

namespace {

// UTF-8 <-> UTF-16 for positions counted as the platform counts them. Ill-formed bytes become U+FFFD.
std::u16string toUtf16(const std::string& s) {
    std::u16string out;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 || (c >> 4) == 0xE || (c >> 3) == 0x1E) {
            len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
            char32_t v = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
            bool ok = i + len <= s.size();
            for (size_t k = 1; ok && k < len; ++k) {
                unsigned char cc = static_cast<unsigned char>(s[i + k]);
                if ((cc & 0xC0) != 0x80) ok = false;
                v = (v << 6) | (cc & 0x3F);
            }
            // A sequence cut short, a wrong continuation byte, a surrogate or a value above
            // 0x10FFFF leaves cp at U+FFFD. The length then falls back to 1, so decoding resumes
            // at the very next byte and a valid character there is not swallowed.
            if (ok && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) cp = v;
            else len = 1;
        }
        i += len;
        if (cp >= 0x10000) {
            // Splits the value into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
            // bits 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

std::string fromUtf16(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A surrogate without its partner, as when a cut falls inside a pair, has no UTF-8
            // form and becomes U+FFFD.
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Lowers unit by unit, so the length never changes and a position found in the lowered text is
// also right in the original. Surrogates are passed over because half a pair is not a character.
std::u16string lowered(std::u16string s) {
    for (auto& c : s)
        if (c < 0xD800 || c > 0xDFFF) c = char16_t(std::towlower(wint_t(c)));
    return s;
}

std::string slice(const std::u16string& s, int64_t from, int64_t to) {
    // The start is clamped first and the end then against it, so reversed or out-of-range bounds
    // give a shorter or empty string, where substr would throw for a start past the end.
    from = std::clamp<int64_t>(from, 0, int64_t(s.size()));
    to = std::clamp<int64_t>(to, from, int64_t(s.size()));
    return fromUtf16(s.substr(size_t(from), size_t(to - from)));
}

Font drawingFont() { return Font::named(FontView::kFontName, FontView::kFontSize); }

double widthOf(const std::string& part, double within) {
    return Utility::heightForText_withFont_lineBreakMode_withWidth(part, drawingFont(), LineBreakMode::TruncatingTail,
                                                                   within)
        .width;
}

}  // namespace

FontView::FontView(const Rect& frame) : View(frame) {}

std::shared_ptr<FontView> FontView::initWithFrame_withDrawText_KeyWord_visiableMaxCount(const Rect& frame,
                                                                                      const std::string& text,
                                                                                      const std::string& keyword,
                                                                                      int64_t n) {
    auto view = std::make_shared<FontView>(frame);
    view->setBackgroundColor(Color::clear());
    view->setOpaque(false);
    view->text_ = text;
    view->displayMaxCount_ = n;

    const std::u16string units = toUtf16(text);
    const std::u16string key = lowered(toUtf16(keyword));
    // An empty keyword must be ruled out here, because find would report a match for it at
    // position 0.
    const size_t at = key.empty() ? std::u16string::npos : lowered(units).find(key);
    const bool found = at != std::u16string::npos;
    if (found) {
        view->highLightBeginIndex_ = int64_t(at);
        view->highLightEndIndex_ = int64_t(at + key.size());
    }
    if (int64_t(units.size()) > n) {
        const std::string shown = slice(units, 0, n) + kEllipsis;
        const double w = widthOf(shown, 1000);
        // The measured width plus 5 points replaces the width passed in; a text within the limit
        // keeps its frame as given.
        view->setFrame(Rect(frame.x(), frame.y(), w + 5, frame.height()));
        if (found) {
            // With n = 5, a match at 3 to 7 becomes 3 to 5. A match at 6 to 8 lies wholly in the
            // cut part, so both ends become 4 and nothing is highlighted.
            if (view->highLightEndIndex_ > n) view->highLightEndIndex_ = n;
            if (view->highLightBeginIndex_ > n - 1) view->highLightBeginIndex_ = view->highLightEndIndex_ = n - 1;
        }
    }
    return view;
}

FontView::Pieces FontView::pieces() const {
    std::u16string units = toUtf16(text_);
    Pieces p;
    if (int64_t(units.size()) > displayMaxCount_) {
        // A negative limit counts as 0, since as a size_t it would become huge and keep the whole
        // text. A view made by the constructor alone has the limit 0, so a non-empty text shows
        // only the ellipsis.
        units = units.substr(0, size_t(std::max<int64_t>(displayMaxCount_, 0)));
        p.cut = true;
    }
    const int64_t len = int64_t(units.size());
    // The setters do not check the range, and setText leaves the old one in place, so it is fitted
    // to the visible text here; the three parts then never overlap.
    const int64_t begin = std::clamp<int64_t>(highLightBeginIndex_, 0, len);
    const int64_t end = std::clamp<int64_t>(highLightEndIndex_, begin, len);
    p.head = slice(units, 0, begin);
    p.highlighted = slice(units, begin, end);
    p.tail = slice(units, end, len);
    return p;
}

void FontView::drawRect(GraphicsContext& context, const Rect& /*rect*/) {
    const Pieces p = pieces();
    const Font font = drawingFont();
    // Each part's width is measured with tail truncation within 105 points, as the search rows expect.
    const double w1 = widthOf(p.head, 105);
    const double w2 = widthOf(p.highlighted, 105);
    const double w3 = widthOf(p.tail, 105);
    context.setFillColor(Color::black());
    // Each run starts where the measured widths before it end: widths of 40, 30 and 20 put the
    // keyword at 40, the tail at 70 and the ellipsis at 90.
    if (!p.head.empty()) context.drawTextAtPoint(p.head, Point(0, 0), font);
    context.setFillColor(Color(1, 0, 0, 1));
    if (!p.highlighted.empty()) context.drawTextAtPoint(p.highlighted, Point(w1, 0), font);
    context.setFillColor(Color::black());
    if (!p.tail.empty()) context.drawTextAtPoint(p.tail, Point(w1 + w2, 0), font);
    if (p.cut) context.drawTextAtPoint(kEllipsis, Point(w1 + w2 + w3, 0), font);
}
