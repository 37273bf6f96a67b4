#pragma once
// The paged reader's load-failure overlay: a network notice with a reload and a cancel button, and an
// activity indicator shown while a reload is under way. First object of the nib "LoadingFailView".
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
    static constexpr const char* kNoticeText = "网络不给力，页面加载失败";
    static constexpr const char* kReloadTitle = "重新加载";
    static constexpr const char* kCancelTitle = "返回";

    // The view as the nib makes it (its first object).
    static std::shared_ptr<LoadingFailView> loadFromNib();
    explicit LoadingFailView(const platform::Rect& frame = {});

    // Sets the frame and takes the delegate (weakly).
    void layoutSubviewsWithRect_withParentPoint(const platform::Rect& rect,
                                                const std::weak_ptr<LoadingFailViewDelegate>& delegate);
    // Failed state: the notice shows, the indicator hides and stops.
    void loadingFail();
    // Reloading: the notice hides, the indicator shows and spins.
    void loadingIndicatorViewAnimation();

    void reloadBtnClicked();
    void cancelBtnClicked();

    std::shared_ptr<LoadingFailViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LoadingFailViewDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<platform::Label>& noticeLabel() const { return noticeLabel_; }
    const std::shared_ptr<platform::Button>& reloadBtn() const { return reloadBtn_; }
    const std::shared_ptr<platform::Button>& cancelBtn() const { return cancelBtn_; }
    const std::shared_ptr<platform::ActivityIndicatorView>& indicator() const { return indicator_; }

    void layoutSubviews() override;

private:
    void build();

    std::weak_ptr<LoadingFailViewDelegate> delegate_;
    std::shared_ptr<platform::Label> noticeLabel_;
    std::shared_ptr<platform::Button> reloadBtn_;
    std::shared_ptr<platform::Button> cancelBtn_;
    std::shared_ptr<platform::ActivityIndicatorView> indicator_;
};
