#pragma once
// The page placeholder: a grey surface with a spinning indicator and the page's number, covering one
// page view until its picture arrives. Touches fall through to the page view below. Shown and hidden
// through Utility::showLoadingViewWithParentView_content_withNoncePageIndex and
// Utility::hideLoadingViewWithParentView (tag Utility::kPageLoadingViewTag).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/uikit/View.h"

namespace platform {
class ActivityIndicatorView;
class ImageView;
class Label;
}  // namespace platform

// The mascot loading overlay's frames (Utility::editLirraNiangLoadingViewInParent_andIsAdd), read from the
// resources on a worker but the first (main thread only, the read aside); while the answer is held, an
// overlay shown finds them and reads none anew (shown before they are read, its mascot stands on the first
// frame and plays them all once they are).
std::shared_ptr<const void> holdMascotLoadingFrames();

class LoadingView : public platform::View {
public:
    static constexpr double kIndicatorSide = 40;
    static constexpr double kNumberFontSize = 30;

    // Grey (0.96) and opaque, the text kept in `content` (not shown), touches off.
    static std::shared_ptr<LoadingView> initWithFrame_Content(const platform::Rect& frame, const std::string& content);
    explicit LoadingView(const platform::Rect& frame = {});

    std::string content() const;
    void setContent(const std::string& c);
    int64_t index() const { return index_; }
    void setIndex(int64_t i);
    // Declared for the page views; never set.
    const std::shared_ptr<platform::ImageView>& loadingView() const { return loadingView_; }

    const std::shared_ptr<platform::ActivityIndicatorView>& indicator() const { return indicator_; }
    const std::shared_ptr<platform::Label>& indexLabel() const { return indexLabel_; }

    // The indicator at ((w − 20) / 2 − 5, (h − 20) / 2 − 30), 40 × 40; the number 80 points below it.
    void layoutSubviews() override;

private:
    void build();

    mutable std::mutex contentMutex_;  // content is atomic in the platform's sense
    std::string content_;
    std::shared_ptr<platform::ImageView> loadingView_;
    int64_t index_ = 0;
    std::shared_ptr<platform::ActivityIndicatorView> indicator_;
    std::shared_ptr<platform::Label> indexLabel_;
};
