#pragma once
// An image carousel: a row of picture slots as wide as the view, one shown at a time, with page dots
// at the bottom right. It moves on to the next slot by itself every few seconds (wrapping round after
// the last), follows left and right swipes, and reports a tap on the slot shown. The delegate fills
// each slot's picture.
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/uikit/View.h"

namespace platform {

class ImageCarousel;
class ImageView;
class Timer;

class ImageCarouselDelegate {
public:
    virtual ~ImageCarouselDelegate() = default;
    virtual void imageCarousel_loadImageForSlot(ImageCarousel& /*carousel*/, ImageView& /*slot*/, size_t /*index*/) {}
    virtual void imageCarousel_didTapSlot(ImageCarousel& /*carousel*/, size_t /*index*/) {}
    virtual void imageCarousel_didScrollToSlot(ImageCarousel& /*carousel*/, size_t /*index*/) {}
};

class ImageCarousel : public View {
public:
    static constexpr double kDefaultInterval = 5;
    static constexpr double kScrollSeconds = 0.3;
    static constexpr double kDotSize = 7;
    static constexpr double kDotSpacing = 6;

    explicit ImageCarousel(const Rect& frame = {});
    ~ImageCarousel() override;
    // Makes the slots (asking the delegate for their pictures) and starts the automatic scrolling.
    static std::shared_ptr<ImageCarousel> create(const Rect& frame, size_t slotCount,
                                                 const std::weak_ptr<ImageCarouselDelegate>& delegate);

    void setDelegate(const std::weak_ptr<ImageCarouselDelegate>& d) { delegate_ = d; }
    size_t slotCount() const { return slots_.size(); }
    // Remakes the slots for a new count (the shown slot goes back to 0).
    void setSlotCount(size_t count);
    void reloadData();
    size_t currentSlot() const { return current_; }
    std::shared_ptr<ImageView> slotImageView(size_t index) const;
    // The page dots (one per slot) and their container.
    std::shared_ptr<View> pageDotsView() const { return dots_; }

    void scrollToSlot(size_t index, bool animated);
    void scrollToNextSlot(bool animated = true);
    void scrollToPreviousSlot(bool animated = true);

    // Seconds between automatic moves (0 or less: none).
    double autoScrollInterval() const { return interval_; }
    void setAutoScrollInterval(double seconds);
    void startAutoScroll();
    void stopAutoScroll();
    bool isAutoScrolling() const;

    void layoutSubviews() override;

private:
    void build();
    void updateDots();
    void userMoved();
    std::weak_ptr<ImageCarouselDelegate> delegate_;
    std::vector<std::shared_ptr<ImageView>> slots_;
    std::shared_ptr<View> content_, dots_;
    size_t current_ = 0;
    double interval_ = kDefaultInterval;
    std::shared_ptr<Timer> timer_;
    bool gesturesAdded_ = false;
};

}  // namespace platform
