#pragma once
// One page of the strip reader. The strip reading controller stacks one per page of its window inside
// the content view of its strip scroll view and hands each its picture when the page arrives. The page
// view shows a large page number until the picture covers it, sizes the picture from the page's stored
// size, carries the page's on-page comment overlay (`containView`, tag 257; the machinery is
// TucaoPlaybackView's), and turns single taps into half-screen scrolls of the strip, a menu toggle, or
// a notice that the strip has reached its top or bottom.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>

#include "class/reader/TucaoPlaybackView.h"

namespace platform {
class ImageView;
class Label;
}  // namespace platform
class Page1;

class VerticalImageView : public TucaoPlaybackView {
public:
    static constexpr double kGap = 10;  // under every page of a comic that is not of the strip type
    static constexpr double kIndexFontSize = 60;
    static constexpr double kRefitAnimationSeconds = 0.0001;
    static constexpr double kToggleDelay = 0.3;
    static constexpr const char* kIndexFontName = "Helvetica-Bold";
    static constexpr const char* kToggleOperation = "toggleBars";

    // A page view of the strip; a zero width stands for the screen's width.
    static std::shared_ptr<VerticalImageView> initWithFrame_totalIndex_page1_verticalComic(
        const platform::Rect& frame, int32_t totalIndex, const std::shared_ptr<Page1>& page, bool isVerticalComic);
    explicit VerticalImageView(const platform::Rect& frame = {});
    ~VerticalImageView() override;

    // The frame the strip controller gives the page view of a page: (0, 0, strip width, K) with
    // K = height × strip width / width (single precision), in portrait at least screen height / 3 + 20.
    // None when the page has no width to divide by, a negative stored size, or Utility::checkRect
    // refuses the rectangle.
    static std::optional<platform::Rect> stripFrameForPage(const Page1& page, double stripWidth, bool portrait,
                                                           double screenHeight);
    // The fitted picture height at the screen's width: height × W / width − gap, single precision;
    // height × W without a width.
    static double pictureHeightAtScreenWidth(const Page1& page, double screenWidth, double gap);
    // The size of the picture of a page view of that frame (the frame less the gap under it; a page view
    // of the screen's width fits the picture to that width).
    static platform::Size pictureSizeInFrame(const Page1* page, const platform::Rect& frame, bool isVerticalComic);

    // Shows the picture (covering the page number) and sets the comments per comment page.
    void setPhoto(const std::shared_ptr<const platform::Image>& picture);
    // Re-fits the overlay, the picture and the label to the bounds (after a rotation).
    void layoutScrollViewAnimated(bool animated);

    void touchesBegan(const platform::Touches& touches) override;
    void touchesEnded(const platform::Touches& touches) override;
    void panUpOrDownImagePage();
    void toggleBars();
    // Zooms the strip scroll view by 1.64 around a point, or to 1.64 times the rectangle when zoomed.
    void zoomRectWithCenter(platform::Point point);

    // Comment playback: on screen when the controller's current flat page is this page's.
    bool isTucaoPageOnScreen() const override { return totalIndex_ == currentImageTotalIndex_; }
    std::shared_ptr<const platform::Image> tucaoPicture() const override;
    bool resetTakesCommentViewsOff() const override { return false; }

    const std::shared_ptr<Page1>& page() const { return page_; }
    void setPage(std::shared_ptr<Page1> p) { page_ = std::move(p); }
    int32_t totalIndex() const { return totalIndex_; }
    void setTotalIndex(int32_t v) { totalIndex_ = v; }
    int32_t currentImageTotalIndex() const { return currentImageTotalIndex_; }
    void setCurrentImageTotalIndex(int32_t v) { currentImageTotalIndex_ = v; }
    bool isVerticalComic() const { return isVerticalComic_; }
    void setIsVerticalComic(bool v) { isVerticalComic_ = v; }
    const std::shared_ptr<platform::ImageView>& comicImage() const { return comicImage_; }
    const std::shared_ptr<platform::Label>& indexLabel() const { return indexLabel_; }
    platform::Point touchBeganPoint() const { return touchBeganPoint_; }
    double gap() const { return isVerticalComic_ ? 0 : kGap; }

private:
    void build(const platform::Rect& frame);
    void scrollStripTo(double y);

    std::shared_ptr<Page1> page_;
    int32_t totalIndex_ = 0;
    int32_t currentImageTotalIndex_ = 0;
    bool isVerticalComic_ = false;
    std::shared_ptr<platform::ImageView> comicImage_;
    std::shared_ptr<platform::Label> indexLabel_;
    platform::Point touchBeganPoint_;
};
