/*
 * Lays out a centred row of star buttons and turns a tap into a grade. Each button calls tapped
 * with its index, which repaints the row through setSelectedStars and then tells the delegate;
 * setting the stars from code repaints without telling it.
 */
#include "class/detail/StarRatingView.h"

#include "platform/media/Image.h"
#include "platform/uikit/Button.h"

using namespace platform;

std::shared_ptr<StarRatingView> StarRatingView::create(const Rect& frame) {
    auto view = std::make_shared<StarRatingView>(frame);
    constexpr double kStar = 44, kGap = 8;
    // At width 320 this is (320 - 220 - 32) / 2 = 34; below 252 it turns negative and the row
    // overhangs both sides.
    const double left = (frame.size.width - kStarCount * kStar - (kStarCount - 1) * kGap) / 2;
    std::weak_ptr<StarRatingView> weak = view;
    for (int i = 0; i < kStarCount; ++i) {
        auto star = Button::buttonWithType(ButtonType::Custom);
        star->setFrame(Rect(left + i * (kStar + kGap), (frame.size.height - kStar) / 2, kStar, kStar));
        star->setTag(kFirstStarTag + i);
        star->setAccessibilityIdentifier("star" + std::to_string(i + 1));
        star->addTarget(view, [weak, i](Control&) {
            if (auto self = weak.lock()) self->tapped(i);
        }, kControlEventTouchUpInside);
        view->addSubview(star);
    }
    view->setSelectedStars(0);
    return view;
}

std::shared_ptr<Button> StarRatingView::star(int index) const {
    return const_cast<StarRatingView*>(this)->viewWithTagAs<Button>(kFirstStarTag + index);
}

void StarRatingView::setSelectedStars(int n) {
    selected_ = n < 0 ? 0 : (n > kStarCount ? kStarCount : n);
    for (int i = 0; i < kStarCount; ++i)
        if (auto s = star(i)) s->setImage(Image::named(i < selected_ ? "star_on" : "star_off"));
}

void StarRatingView::tapped(int index) {
    setSelectedStars(index + 1);
    // Index 3 selects four stars and reports grade 8.
    if (auto d = delegate_.lock()) d->starRatingView_didChooseGrade(*this, long(index + 1) * 2);
}
