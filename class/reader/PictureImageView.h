#pragma once
// One page of the paged reader, in one slot of the page scroller (ComicViewManager). It shows the page
// placeholder until its picture arrives, then fits the picture to its width (centred when shorter than
// the view, scrollable when taller), fades it in and lets it zoom between 0.6 and 1.64 in its zoom
// scroll view (PictureScrollView, which also turns taps into page turns). The on-page comment overlay
// `containView` (tag 257) is the view that zooms, so comments zoom with the picture; the comment
// machinery itself is TucaoPlaybackView's.
//
// Main thread only.
#include <cstdint>
#include <memory>

#include "class/reader/TucaoPlaybackView.h"
#include "platform/uikit/ScrollView.h"

namespace platform {
class BasicAnimation;
class ImageView;
}  // namespace platform
class PictureScrollView;

class PictureImageView : public TucaoPlaybackView, public platform::ScrollViewDelegate {
public:
    static constexpr long kImageViewTag = 219;
    static constexpr double kFadeSeconds = 0.3;
    static constexpr double kRefitAnimationSeconds = 0.0001;
    static constexpr double kZoomOutAnimationSeconds = 0.1;
    static constexpr const char* kFadeAnimationKey = "opacity";
    static constexpr const char* kLoadingText = "正在加载中...";
    static constexpr const char* kTransparentImageName = "transparent.png";

    // Black, opaque, flexible width and height; the zoom scroll view over the bounds holding the overlay,
    // which holds the picture view.
    static std::shared_ptr<PictureImageView> initWithFrame(const platform::Rect& frame);
    explicit PictureImageView(const platform::Rect& frame = {});
    ~PictureImageView() override;

    // With a picture: taken only while `singleFlag` is set (fitted, faded in, the placeholder removed).
    // Without one: the placeholder with the page number n. Either way `singleFlag` ends as "waiting"
    // exactly when no picture was given.
    void setPhoto_withNoncePageIndex(const std::shared_ptr<const platform::Image>& picture, int64_t n);
    // Fit to width at zoom 1; a tall page keeps its vertical scroll position. Without a picture of some
    // size there is nothing to fit and the layout stays as it was.
    void layoutScrollViewAnimated(bool animated);
    void killScrollViewZoom();
    void rotateToOrientation(int state);
    void layoutScrollViewWithZoomout();
    void setupImageViewWithImage(const std::shared_ptr<const platform::Image>& picture);
    // Opacity 0 → 1 over 0.3 s, ease-out.
    static std::shared_ptr<platform::BasicAnimation> fadeAnimation();

    // Zoom scroll view delegate.
    std::shared_ptr<platform::View> viewForZoomingInScrollView(platform::ScrollView& scrollView) override;
    void scrollViewDidZoom(platform::ScrollView& scrollView) override;
    void scrollViewDidEndZooming_withView_atScale(platform::ScrollView& scrollView, platform::View* view,
                                                  double scale) override;

    void layoutSubviews() override;

    // Comment playback: the page is on screen when its slot is the scroller's current slot.
    bool isTucaoPageOnScreen() const override { return pageIndex_ == currentImagePageIndex_; }
    // The page's picture; none while the placeholder waits for it.
    std::shared_ptr<const platform::Image> tucaoPicture() const override;

    const std::shared_ptr<PictureScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
    int64_t currentImagePageIndex() const { return currentImagePageIndex_; }
    void setCurrentImagePageIndex(int64_t v) { currentImagePageIndex_ = v; }
    bool singleFlag() const { return singleFlag_; }
    void setSingleFlag(bool v) { singleFlag_ = v; }
    int64_t pageIndex() const { return pageIndex_; }
    void setPageIndex(int64_t v) { pageIndex_ = v; }

private:
    void build();
    void fitToWidth();

    std::shared_ptr<PictureScrollView> scrollView_;
    std::shared_ptr<platform::ImageView> imageView_;
    int64_t currentImagePageIndex_ = 0;
    bool singleFlag_ = false;
    int64_t pageIndex_ = 0;
};
