#pragma once
// The readers' load-failure overlay: a small framed box, centred on the screen as it is turned, that
// says the network is unavailable and offers to try again or to go back; while a retry is under way the
// box shows an activity indicator instead of its notice. First object of the nib "LoadingFailView".
// Its host (the paged reader's page manager, the strip reader) tags it 101002 and answers the buttons.
// Main thread only.
#include <memory>

#include "platform/uikit/View.h"

namespace platform {
class ActivityIndicatorView;
class Button;
class Label;
}  // namespace platform

// The buttons are sent on only to a delegate that answers them (its query says so).
class LoadingFailViewDelegate {
public:
    virtual ~LoadingFailViewDelegate() = default;
    virtual bool answersReloadCurrentPage() const { return false; }
    virtual void reloadCurrentPage() {}
    virtual bool answersCancelLoadCurrentPage() const { return false; }
    virtual void cancelLoadCurrentPage() {}
};

class LoadingFailView : public platform::View {
public:
    static constexpr const char* kNibName = "LoadingFailView";
    static constexpr const char* kNoticeText = "网络不可用，请检查网络设置";
    static constexpr const char* kLoadFailedText = "加载失败，请重新加载";
    // The notice for a failure now: the network text while the network is down, else kLoadFailedText.
    static const char* noticeText();
    static constexpr const char* kReloadTitle = "重新加载";
    static constexpr const char* kCancelTitle = "返回";
    static constexpr double kBoxWidth = 200, kBoxHeight = 100;
    static constexpr double kBoxBorderWidth = 2, kBoxCornerRadius = 15;

    // The view as the nib makes it (its first object).
    static std::shared_ptr<LoadingFailView> loadFromNib();
    explicit LoadingFailView(const platform::Rect& frame = {});

    // Sets the frame and takes the delegate (weakly).
    void layoutSubviewsWithRect_withParentPoint(const platform::Rect& rect,
                                                const std::weak_ptr<LoadingFailViewDelegate>& delegate);
    // Failed state: the notice shows the network text, the indicator hides and stops.
    void loadingFail();
    // Waiting state: the notice hides, the indicator shows and spins.
    void loadingIndicatorViewAnimation();

    // The retry and the back button.
    void reloadPage();
    void cancelloadPage();

    std::shared_ptr<LoadingFailViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LoadingFailViewDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<platform::View>& loadingView() const { return loadingView_; }
    const std::shared_ptr<platform::Label>& networkNotice() const { return networkNotice_; }
    const std::shared_ptr<platform::ActivityIndicatorView>& loadingIndicatorView() const {
        return loadingIndicatorView_;
    }
    const std::shared_ptr<platform::Button>& reloadBtn() const { return reloadBtn_; }
    const std::shared_ptr<platform::Button>& cancelBtn() const { return cancelBtn_; }

    // Centres the box on the screen as the view is turned and returns it to the failure look.
    void layoutSubviews() override;

private:
    void build();

    std::weak_ptr<LoadingFailViewDelegate> delegate_;
    std::shared_ptr<platform::View> loadingView_;
    std::shared_ptr<platform::Label> networkNotice_;
    std::shared_ptr<platform::ActivityIndicatorView> loadingIndicatorView_;
    std::shared_ptr<platform::Button> reloadBtn_;
    std::shared_ptr<platform::Button> cancelBtn_;
};
