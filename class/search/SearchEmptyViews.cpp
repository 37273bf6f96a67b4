/*
 * Builds two views that each show a picture above a line of text, centred across the given frame.
 * All the work is done once in the factories, so another searched text or another width needs a
 * new view. Each view gets its class's tag, by which a parent can find it again.
 */
#include "class/search/SearchEmptyViews.h"

#include "platform/foundation/Text.h"
#include "platform/media/Image.h"
#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

using namespace platform;

std::shared_ptr<NoComicView> NoComicView::initWithFrame_withStr(const Rect& frame, const std::string& text) {
    auto view = std::make_shared<NoComicView>(frame);
    view->setTag(kTag);
    const double w = frame.size.width;
    view->chinaView = ImageView::create(Rect((w - 87) / 2, 10, 87, 115));
    view->chinaView->setImage(Image::named("noComic"));
    view->chinaView->setContentMode(ContentMode::ScaleAspectFit);
    view->chinaView->setUserInteractionEnabled(true);
    view->addSubview(view->chinaView);

    const std::string message = NoComicView::message(text);
    AttributedString attributed(message);
    // The 5 counts the UTF-16 units before the searched text in message: four characters and the
    // opening quote. It must change together with that wording. For "ab" the green range is {5,
    // 2}.
    attributed.addColor(Color::green(), TextRange{5, platform::text::utf16Length(text)});
    attributed.addFont(Font::named("Helvetica", 18), TextRange{0, platform::text::utf16Length(message)});
    view->chinaLabel = Label::create(Rect(0, 135, w, 80));
    view->chinaLabel->setNumberOfLines(0);
    view->chinaLabel->setFont(Font::named("Helvetica", 18));
    view->chinaLabel->setAttributedText(attributed);
    // The label is measured at full width, then shrunk to its text and centred. With w = 320 and a
    // measured 200 by 22, it ends up at x = 60, 200 wide and 62 high.
    const Size size = view->chinaLabel->sizeThatFits(Size(w, 80));
    view->chinaLabel->setFrame(Rect((w - size.width) / 2, 135, size.width, size.height + 40));
    view->addSubview(view->chinaLabel);
    return view;
}

std::shared_ptr<ChinaComicView> ChinaComicView::initWithFrame(const Rect& frame) {
    auto view = std::make_shared<ChinaComicView>(frame);
    view->setTag(kTag);
    // Picture and hint share this left edge and the width of 164. A frame 320 wide puts both at
    // 78.
    const double x = (frame.size.width - 164) / 2;
    view->chinaView = ImageView::create(Rect(x, 10, 164, 80));
    view->chinaView->setImage(Image::named("chinaComic"));
    view->chinaView->setContentMode(ContentMode::ScaleAspectFit);
    view->chinaView->setUserInteractionEnabled(true);
    view->addSubview(view->chinaView);
    view->chinaLabel = Label::create(Rect(x, 100, 164, 40));
    view->chinaLabel->setText(kText);
    view->chinaLabel->setNumberOfLines(0);
    view->chinaLabel->setTextAlignment(TextAlignment::Center);
    view->chinaLabel->setFont(Font::systemFont(13));
    view->addSubview(view->chinaLabel);
    return view;
}
