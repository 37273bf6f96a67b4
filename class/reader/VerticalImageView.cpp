/*
 * Builds one page of the strip as a number label with the picture laid over it, both inside a
 * tagged overlay, and turns taps into scrolls of the scroll view two levels up. The static size
 * helpers serve the frame of the page view and the picture inside it, so their formulas have to
 * agree. The start point of a touch is kept from touchesBegan until touchesEnded has it sorted
 * into a screen zone. The menu toggle runs after a short delay, during which a second tap can
 * still cancel it.
 */
#include "class/reader/VerticalImageView.h"

#include "class/common/Notices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "class/common/Utility.h"
#include "class/model/Page1.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ScrollView.h"

using namespace platform;

namespace {

constexpr double kZoom = 1.64;

}  // namespace

VerticalImageView::VerticalImageView(const Rect& frame) : TucaoPlaybackView(frame) {}

// Delayed calls are filed under the view's address, so they are dropped before that address can
// belong to another object.
VerticalImageView::~VerticalImageView() { cancelPreviousPerformAll(static_cast<const View*>(this)); }

// A page stored as 800 by 1200 at a screen width of 320 with a gap of 10 gives 1200 * 320 / 800 -
// 10 = 470.
double VerticalImageView::pictureHeightAtScreenWidth(const Page1& page, double screenWidth, double gap) {
    double ph = double(page.height()) * screenWidth;
    // A page whose size has not been told keeps the undivided height rather than dividing by zero.
    if (page.width() != 0) ph = ph / double(float(page.width())) - gap;
    return double(float(ph));
}

Size VerticalImageView::pictureSizeInFrame(const Page1* page, const Rect& frame, bool isVerticalComic) {
    const double g = isVerticalComic ? 0 : kGap;
    const double screenWidth = Screen::mainScreen().bounds().width();
    // The stored size counts when the frame is exactly as wide as the screen; a null page or
    // another width falls back to the frame's own height less the gap.
    if (frame.width() == screenWidth && page) return Size(frame.width(), pictureHeightAtScreenWidth(*page, screenWidth, g));
    return Size(frame.width(), frame.height() - g);
}

std::optional<Rect> VerticalImageView::stripFrameForPage(const Page1& page, double stripWidth, bool portrait,
                                                         double screenHeight) {
    if (page.width() == 0) return std::nullopt;  // no size to scale by: no page view
    // A negative stored size is a malformed reply; its page view would run up the strip over the others.
    if (page.width() < 0 || page.height() < 0) return std::nullopt;
    double k = double(page.height()) * stripWidth / double(float(page.width()));
    // The floor keeps a flat page tall enough in portrait: 800 by 200 on a strip 320 wide scales
    // to 80, and a screen height of 480 raises that to 180. In landscape it stays at 80.
    if (portrait) k = std::max(k, screenHeight / 3 + 20);
    k = double(float(k));
    const Rect frame(0, 0, stripWidth, k);
    if (!Utility::checkRect(frame)) return std::nullopt;
    return frame;
}

std::shared_ptr<VerticalImageView> VerticalImageView::initWithFrame_totalIndex_page1_verticalComic(
    const Rect& frame, int32_t totalIndex, const std::shared_ptr<Page1>& page, bool isVerticalComic) {
    Rect f = frame;
    if (f.width() == 0) f.size.width = Screen::mainScreen().bounds().width();
    auto view = std::make_shared<VerticalImageView>(f);
    view->isVerticalComic_ = isVerticalComic;
    view->totalIndex_ = totalIndex;
    view->page_ = page;
    // The fields above have to be set first, since build reads the page for its number and size
    // and the comic type for the gap.
    view->build(f);
    return view;
}

void VerticalImageView::build(const Rect& f) {
    const double x = f.x(), y = f.y(), w = f.width(), h = f.height();
    const double g = gap();
    const Rect screen = Screen::mainScreen().bounds();

    auto overlay = View::create(Rect(x, y, w, h));
    overlay->setTag(kContainViewTag);
    if (!isVerticalComic_) overlay->setBackgroundColor(Color::black());
    addSubview(overlay);
    setContainView(overlay);

    indexLabel_ = Label::create(Rect(x, y, w, h - g));
    indexLabel_->setTextAlignment(TextAlignment::Center);
    indexLabel_->setFont(Font::named(kIndexFontName, kIndexFontSize));
    char number[32];
    // The stored index counts from zero, so index 4 is shown as 5; without a page the label shows
    // 1.
    std::snprintf(number, sizeof number, "%ld", long(page_ ? page_->index() + 1 : 1));
    indexLabel_->setText(number);
    indexLabel_->setTextColor(Color::black());
    indexLabel_->setBackgroundColor(Color::gray());
    indexLabel_->setUserInteractionEnabled(false);
    overlay->addSubview(indexLabel_);

    const double ph = pictureSizeInFrame(page_.get(), frame(), isVerticalComic_).height;
    // The limit tested below matches the portrait floor of stripFrameForPage when the gap is 10:
    // at a screen height of 480 both are 180. The flat 800 by 200 page has a picture 70 high there
    // and is centred in its 180.
    const bool screenWide = frame().width() == screen.width();
    comicImage_ = ImageView::create(Rect(x, y, w, ph));
    comicImage_->setUserInteractionEnabled(false);
    // A short picture sits in the middle of its page view.
    if (ph <= 2 * g + screen.height() / 3 && screenWide) comicImage_->setCenter(bounds().center());
    overlay->addSubview(comicImage_);
}

std::shared_ptr<const Image> VerticalImageView::tucaoPicture() const { return comicImage_ ? comicImage_->image() : nullptr; }

void VerticalImageView::setPhoto(const std::shared_ptr<const Image>& picture) {
    if (comicImage_) comicImage_->setImage(picture);
    setTucaoNumPerPage(tucaoNumPerPageForPicture(picture));
}

// Everything is derived from the bounds at the moment of the call, so the view needs its new frame
// beforehand. The picture then takes the full bounds less the gap, not the height that build
// worked out from the stored size.
void VerticalImageView::layoutScrollViewAnimated(bool animated) {
    auto refit = [this] {
        const Rect b = bounds();
        if (auto overlay = containView()) overlay->setFrame(b);
        const Rect picture(b.x(), b.y(), b.width(), b.height() - gap());
        if (comicImage_) comicImage_->setFrame(picture);
        if (indexLabel_) indexLabel_->setFrame(picture);
    };
    if (animated)
        View::animateWithDuration(kRefitAnimationSeconds, refit);
    else
        refit();
}

// ---- Taps ----

void VerticalImageView::touchesBegan(const Touches& touches) {
    // Not passed on: the strip's own scroll view never takes a page's tap as one of its own.
    if (!touches.empty()) touchBeganPoint_ = touches.front().locationInWindow;
}

// A single tap scrolls at once, but the menu toggle is put off by kToggleDelay so that the second
// tap of a double tap can cancel it. A double tap in a scroll zone has therefore already scrolled
// once. The cancel must name the same view, operation and argument as the scheduling in
// panUpOrDownImagePage.
void VerticalImageView::touchesEnded(const Touches& touches) {
    if (touches.empty()) return;
    const int taps = touches.front().tapCount;
    if (taps == 1)
        panUpOrDownImagePage();
    else if (taps == 2)
        cancelPreviousPerform(static_cast<const View*>(this), kToggleOperation, "");
}

void VerticalImageView::toggleBars() { kPictureViewToolBar.post(); }

void VerticalImageView::scrollStripTo(double y) {
    auto content = superview();
    auto strip = content ? std::dynamic_pointer_cast<ScrollView>(content->superview()) : nullptr;
    if (!strip) return;
    const Rect f = strip->frame();
    // The rectangle is as large as the strip's frame, so making all of it visible brings the
    // offset to y.
    strip->scrollRectToVisible(Rect(strip->contentOffset().x, y, f.width(), f.height()), true);
}

void VerticalImageView::panUpOrDownImagePage() {
    auto content = superview();
    auto strip = content ? std::dynamic_pointer_cast<ScrollView>(content->superview()) : nullptr;
    if (!strip) return;
    const double oy = strip->contentOffset().y;
    const Point P = touchBeganPoint_;
    const Rect screen = Screen::mainScreen().bounds();
    const double W = screen.width(), H = screen.height();
    const bool portrait = strip->frame().width() == W;
    auto self = std::static_pointer_cast<VerticalImageView>(weak_from_this().lock());
    if (!self) return;
    auto scheduleToggle = [self] {
        std::weak_ptr<VerticalImageView> weak = self;
        performAfterDelay(std::static_pointer_cast<View>(self), kToggleOperation, "", kToggleDelay, [weak] {
            if (auto strong = weak.lock()) strong->toggleBars();
        });
    };

    // With a 320 by 480 screen, a tap above 120 scrolls back by 240, one inside x 80 to 240 and y
    // 120 to 312 toggles the menus, and the rest scrolls on by 240. The comparisons are strict, so
    // a tap at exactly 120 scrolls on.
    if (portrait) {
        if (P.y < H / 4) {
            if (oy == 0) kCheckFirstPageOrNetWork.post();
            scrollStripTo(oy - H / 2);
            kUpdateData.post();
        } else if (W / 4 < P.x && P.x < 3 * W / 4 && H / 4 < P.y && P.y < 0.65 * H) {
            scheduleToggle();
        } else {
            // The strip's bottom is on screen: the end of what is loaded.
            if (content->frame().height() - oy == H) kCheckFirstPageOrNetWork.post();
            scrollStripTo(oy + H / 2);
            kUpdateData.post();
        }
        return;
    }
    // A strip whose width differs from the screen's is steered by x, in steps of half the screen
    // width. On the same screen, x beyond 240 scrolls back by 160, and the toggle zone is x 112 to
    // 240 by y 158.4 to 321.6.
    if (P.x > 3 * W / 4) {
        scrollStripTo(oy - W / 2);
        kUpdateData.post();
    } else if (0.33 * H < P.y && P.y < 0.67 * H && 0.35 * W < P.x && P.x < 3 * W / 4) {
        scheduleToggle();
    } else {
        scrollStripTo(oy + W / 2);
        kUpdateData.post();
    }
}

void VerticalImageView::zoomRectWithCenter(Point point) {
    auto content = superview();
    auto strip = content ? std::dynamic_pointer_cast<ScrollView>(content->superview()) : nullptr;
    if (!strip) return;
    const Rect b = strip->bounds();
    // The factor builds on the current scale: bounds of 320 by 480 show about 195 by 293 at scale
    // 1, and about 98 by 146 at scale 2.
    const double z = strip->zoomScale() == 1 ? kZoom : strip->zoomScale() * kZoom;
    const double w = b.width() / z, h = b.height() / z;
    strip->zoomToRect(Rect(point.x - w / 2, point.y - h / 2, w, h), true);
}
