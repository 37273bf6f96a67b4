/*
 * Builds a chain of scroll view, overlay and picture view, and keeps their frames in step with the
 * picture's proportions and the zoom. A call without a picture puts up the placeholder and sets
 * singleFlag_; the picture that follows goes through setPhoto_withNoncePageIndex and ends in
 * fitToWidth, which the other fitting calls share. The scroll view reports zooming back through
 * the delegate methods, which resize it around the zoomed content. Frames are worked out from the
 * image held by imageView_, so that image has to be set before a fit.
 */
#include "class/reader/PictureImageView.h"

#include <cmath>

#include "class/common/Utility.h"
#include "class/reader/PictureScrollView.h"
#include "platform/media/Image.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/ImageView.h"

using namespace platform;

namespace {

// A picture that can be fitted: one with a positive, finite size.
bool hasSize(const std::shared_ptr<const Image>& picture) {
    // fitToWidth divides by the height and then by the ratio, so a zero in either would spoil the
    // frames. The pointer is tested first because the sizes are read through it.
    return picture && std::isfinite(picture->width()) && std::isfinite(picture->height()) && picture->width() > 0 &&
           picture->height() > 0;
}

}  // namespace

PictureImageView::PictureImageView(const Rect& frame) : TucaoPlaybackView(frame) {}

PictureImageView::~PictureImageView() = default;

std::shared_ptr<PictureImageView> PictureImageView::initWithFrame(const Rect& frame) {
    // Building is a separate step because build() calls shared_from_this(), which throws inside a
    // constructor, before a shared_ptr owns the view.
    auto view = std::make_shared<PictureImageView>(frame);
    view->build();
    return view;
}

void PictureImageView::build() {
    setBackgroundColor(Color::black());
    setUserInteractionEnabled(true);
    setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    setOpaque(true);

    scrollView_ = PictureScrollView::initWithFrame(bounds());
    scrollView_->setOpaque(true);
    scrollView_->setDelegate(std::static_pointer_cast<PictureImageView>(shared_from_this()));
    addSubview(scrollView_);

    imageView_ = ImageView::create(bounds());
    imageView_->setTag(kImageViewTag);
    imageView_->setContentMode(ContentMode::ScaleAspectFit);
    imageView_->setOpaque(true);
    // With interaction off here and on the overlay, touches over the picture fall through to the
    // scroll view, which decides the taps.
    imageView_->setUserInteractionEnabled(false);

    auto overlay = View::create(bounds());
    overlay->setTag(kContainViewTag);
    overlay->setBackgroundColor(Color::clear());
    overlay->setUserInteractionEnabled(false);
    overlay->addSubview(imageView_);
    scrollView_->addSubview(overlay);
    setContainView(overlay);
}

std::shared_ptr<const Image> PictureImageView::tucaoPicture() const {
    // While the page waits, the picture view holds only the transparent stand-in: comments placed by its
    // size would land far off the page, so they wait for the page's own picture.
    if (singleFlag_ || !imageView_) return nullptr;
    return imageView_->image();
}

// ---- Picture ----

void PictureImageView::setPhoto_withNoncePageIndex(const std::shared_ptr<const Image>& picture, int64_t n) {
    auto self = weak_from_this().lock();  // placeholders need the page view as their parent
    if (picture) {
        // singleFlag_ starts out false, so a picture given to a fresh page is dropped unless a
        // call without a picture, or setSingleFlag(true), came first. A second picture for a
        // filled page is dropped the same way.
        if (singleFlag_) {
            setTucaoNumPerPage(tucaoNumPerPageForPicture(picture));
            if (imageView_) imageView_->setImage(picture);
            // The image must already be in imageView_ here: the argument is only tested for null,
            // and the fit reads its size from the view.
            setupImageViewWithImage(picture);
            Utility::hideLoadingViewWithParentView(self);
        }
        singleFlag_ = false;
        return;
    }
    if (imageView_) imageView_->setImage(Image::named(kTransparentImageName));
    // One placeholder per page view: a page that fails again replaces its placeholder instead of
    // stacking another one on it.
    Utility::hideLoadingViewWithParentView(self);
    Utility::showLoadingViewWithParentView_content_withNoncePageIndex(self, kLoadingText, n);
    singleFlag_ = true;
}

void PictureImageView::setupImageViewWithImage(const std::shared_ptr<const Image>& picture) {
    if (!picture) return;
    layoutScrollViewAnimated(false);
    layer().addAnimation(fadeAnimation(), kFadeAnimationKey);
}

std::shared_ptr<BasicAnimation> PictureImageView::fadeAnimation() {
    auto fade = BasicAnimation::create("opacity");
    fade->fromValue = 0.0;
    fade->toValue = 1.0;
    fade->duration = kFadeSeconds;
    fade->timingFunction = AnimationCurve::EaseOut;
    return fade;
}

// ---- Fitting and zoom ----

void PictureImageView::layoutScrollViewAnimated(bool animated) {
    if (animated)
        View::animateWithDuration(kRefitAnimationSeconds, [this] { fitToWidth(); });
    else
        fitToWidth();
}

void PictureImageView::fitToWidth() {
    if (!scrollView_ || !imageView_) return;
    auto overlay = containView();
    if (!overlay) return;
    // Zoom goes back to 1 before anything is measured, so y0 and the frames below are in unzoomed
    // units. This precedes the size check, so a page without a picture loses its zoom too.
    scrollView_->setZoomScale(1);
    const double y0 = scrollView_->contentOffset().y;
    const auto picture = imageView_->image();
    // A picture that has not arrived has no proportions to fit by.
    if (!hasSize(picture)) return;
    const Rect B = bounds();
    const Rect F = frame();
    // In bounds of 400 by 800, a 1000 by 1500 picture gives h = 600 and a scroll view at y = 100;
    // a 1000 by 3000 one gives h = 1200, so the scroll view fills the page and 400 points are left
    // to scroll.
    const double h = B.width() / (picture->width() / picture->height());
    if (!std::isfinite(h)) return;
    if (h > B.height())
        scrollView_->setFrame(Rect(0, 0, B.width(), B.height()));
    else
        scrollView_->setFrame(Rect(0, (F.height() - h) / 2, B.width(), h));
    scrollView_->setCenter(Point(B.width() / 2, B.height() / 2));
    scrollView_->setContentOffset(Point(0, 0));
    overlay->setFrame(Rect(0, 0, B.width(), h));
    imageView_->setFrame(overlay->bounds());
    scrollView_->setContentSize(imageView_->frame().size);
    // The rectangle is one scroll view high, so making it visible from offset 0 brings back y0 as
    // far as the new content allows.
    scrollView_->scrollRectToVisible(Rect(0, y0, B.width(), scrollView_->frame().height()), false);
}

void PictureImageView::killScrollViewZoom() {
    if (scrollView_) scrollView_->setZoomScale(1);
    layoutScrollViewAnimated(false);
}

void PictureImageView::rotateToOrientation(int /*state*/) {
    // A refit would reset the zoom, so a page zoomed above 1 only has its scroll view centred
    // again, at the picture view's size capped to the bounds.
    if (scrollView_ && imageView_ && scrollView_->zoomScale() > 1) {
        const Rect B = bounds();
        const double w = std::min(imageView_->frame().width(), B.width());
        const double h = std::min(imageView_->frame().height(), B.height());
        scrollView_->setFrame(Rect(B.width() / 2 - w / 2, B.height() / 2 - h / 2, w, h));
    } else {
        layoutScrollViewAnimated(false);
    }
    setCurrentTucaoPageIndex(0);
}

void PictureImageView::layoutScrollViewWithZoomout() {
    auto overlay = containView();
    if (!scrollView_ || !overlay) return;
    View::animateWithDuration(kZoomOutAnimationSeconds, [this, overlay] {
        const Rect B = bounds();
        const Rect F = frame();
        // The overlay is the zoomed view, so its frame shrinks with the pinch. At 0.8 a 400 by 600
        // overlay measures 320 by 480, which puts the scroll view at (40, 160) in a 400 by 800
        // page.
        const double cw = overlay->frame().width();
        double ch = overlay->frame().height();
        double y = 0;
        if (ch > B.height())
            ch = B.height();
        else
            y = (F.height() - ch) / 2;
        scrollView_->setFrame(Rect((F.width() - cw) / 2, y, cw, ch));
    });
}

std::shared_ptr<View> PictureImageView::viewForZoomingInScrollView(ScrollView& scrollView) {
    // Found by the tag that build() gives the overlay; without that tag there would be no view to
    // zoom.
    return scrollView.viewWithTag(kContainViewTag);
}

void PictureImageView::scrollViewDidZoom(ScrollView& scrollView) {
    if (scrollView.zoomScale() < 1) layoutScrollViewWithZoomout();
}

void PictureImageView::scrollViewDidEndZooming_withView_atScale(ScrollView& scrollView, View* /*view*/, double scale) {
    if (scale > 1) {
        if (!imageView_) return;
        const Rect B = bounds();
        double w = imageView_->frame().maxX();
        if (w > B.width()) w = B.width();
        double h = imageView_->frame().maxY();
        if (h > B.height()) h = B.height();
        const Rect old = scrollView.frame();
        const Rect now(B.width() / 2 - w / 2, B.height() / 2 - h / 2, w, h);
        scrollView.setFrame(now);
        scrollView.setCenter(Point(B.width() / 2, B.height() / 2));
        if (!(old == scrollView.frame())) {
            // Moving the scroll view's origin would make the content jump, so the offset gives up
            // the same distance, but not below 0. If the origin moves from (40, 160) to (0, 100),
            // an offset of (50, 20) becomes (10, 0).
            const Point off = scrollView.contentOffset();
            const double x = std::max(0.0, off.x - std::fabs(old.x() - now.x()));
            const double y = std::max(0.0, off.y - std::fabs(old.y() - now.y()));
            scrollView.setContentOffset(Point(x, y));
        }
    } else if (scale == 1) {
        layoutScrollViewAnimated(true);
    }
    // Below 1 a pinched-out page stays small until the next fit.
}

void PictureImageView::layoutSubviews() {
    TucaoPlaybackView::layoutSubviews();
    // The fit sets the zoom to 1, so running it at another scale would let a mere layout pass undo
    // the reader's zoom.
    if (scrollView_ && imageView_ && scrollView_->zoomScale() == 1) layoutScrollViewAnimated(false);
}
