// Utility: text measuring and the on-page comment help dialog (the view side of the text section; the
// rest is in UtilityText.cpp, which must not see the view layer's headers: the foundation's text ranges
// and the attributed-text ranges share a name).
#include <algorithm>

#include "class/common/Utility.h"
#include "class/common/WikiDialog.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextMeasure.h"

using platform::Color;
using platform::Font;
using platform::LineBreakMode;
using platform::Rect;
using platform::Size;

namespace {

// Limits the height only; the width stays as measured.
Size capHeight(Size s) {
    s.height = std::min(s.height, Utility::kTextMeasureMaxHeight);
    return s;
}

}  // namespace

Size Utility::heightForText_withFont_lineBreakMode_withWidth(const std::optional<std::string>& text,
                                                             const Font& font, LineBreakMode mode, double width) {
    if (!text || text->empty()) return Size::zero();
    return capHeight(platform::TextMeasure::sizeOfText(*text, font, width, 0, mode));
}

Size Utility::heightForTextForIOS7_withFont_lineBreakMode_withWidth(const std::optional<std::string>& text,
                                                                    const Font& font, LineBreakMode mode,
                                                                    double width) {
    if (!text || text->empty()) return Size::zero();
    // The low bit of the mode's numeric value chooses how to measure: when set, the text is
    // measured against `width`, otherwise with 0 passed as the width. Renumbering the enumeration
    // would therefore change the results.
    const bool usesLineFragments = (static_cast<int>(mode) & 1) != 0;
    Size s = platform::TextMeasure::sizeOfText(*text, font, usesLineFragments ? width : 0, 0, mode);
    // Only the width is cut here, and the height is not measured again: a text measured 300 wide
    // with a `width` of 200 comes back 200 wide at its old height. A negative `width` counts as 0.
    if (!usesLineFragments) s.width = std::min(s.width, std::max(width, 0.0));
    return capHeight(s);
}

std::shared_ptr<platform::View> Utility::createTuCaoAlertViewWithTarget_withAction(
    const std::shared_ptr<void>& target, std::function<void(platform::Control&)> action) {
    using platform::ImageView;
    using platform::Label;
    using platform::TextAlignment;
    // The frame, title and close button come from makeWikiDialog, which also wires `target` and
    // `action`. The views below use fixed positions, so the height must cover the lowest one: the
    // picture ends at 265 + 48 = 313 of 320.
    auto dialog = makeWikiDialog(320, Color::white(), target, std::move(action));


    // The icon's middle, 52 + 7.5 = 59.5, lines up with the middle of the heading's frame, 40 + 20
    // = 60. The 40-point header ends where the heading's frame begins.
    auto icon = ImageView::create(Rect(50, 52, 14, 15));
    icon->setImage(platform::Image::named("alertQuestion"));
    dialog->addSubview(icon);

    auto heading = Label::create(Rect(70, 40, 100, 40));
    heading->setTextAlignment(TextAlignment::Left);
    heading->setFont(Font::systemFont(16));
    heading->setNumberOfLines(0);
    heading->setText("什么是吐槽呢");
    heading->setTextColor(Color::black());
    heading->setBackgroundColor(Color::clear());
    dialog->addSubview(heading);

    auto body = Label::create(Rect(20, 65, 240, 200));
    body->setTextAlignment(TextAlignment::Left);
    body->setFont(Font::systemFont(13));
    body->setNumberOfLines(0);
    body->setTextColor(Color::gray());
    // This frame starts at 65 while the heading's runs to 80, and it is added later and so lies on
    // top; an opaque background would cover the heading's lower part.
    body->setBackgroundColor(Color::clear());
    // The first tab must be a std::string, since + cannot join two string literals; it makes the
    // whole chain a string concatenation.
    body->setText(std::string("\t") +
                  "吐槽一词源于日语“突っ込み”。普通话里相当于相声的“捧哏”。闽南语中有“吐槽”一词，所以台湾的翻译都翻成“吐槽”，"
                  "然后大陆也开始用了。最接近的词是“抬扛”、“掀老底”、“拆台”。" +
                  "\n\t" +
                  "漫画吐槽功能，是蓝蛟阁技术帝们倾情原创的功能，是为了满足读者在看漫画时及时抒发内心感受而精心打造的。"
                  "在看漫画的时候有神马想吐槽的，寻找下图中的按钮发表吐槽吧" +
                  "\n\t" + "在看漫画的时候有神马想吐槽的，寻找下图中的按钮发表吐槽吧");
    dialog->addSubview(body);

    auto picture = ImageView::create(Rect(55, 265, 179, 48));
    picture->setImage(platform::Image::named("TucaoEncyclopedia"));
    dialog->addSubview(picture);
    return dialog;
}
