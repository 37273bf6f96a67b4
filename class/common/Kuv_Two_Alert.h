#pragma once
// An earlier plain alert view with a coloured title, text and two buttons. Kept for the bookshelf
// page, which declares AlertOneDelegate; nothing creates the view.
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/View.h"

namespace platform {
class Button;
class Label;
}  // namespace platform

// Both operations optional.
class AlertOneDelegate {
public:
    virtual ~AlertOneDelegate() = default;
    virtual void clickSuccess(long tag) { (void)tag; }
    virtual void clickCancel() {}
};

class Kuv_Two_Alert : public platform::View {
public:
    // Title over the top quarter, message over the middle half, the buttons in the bottom quarter: a
    // cancel button on the left half when a cancel title is given, the other button beside it or
    // over the whole width.
    static std::shared_ptr<Kuv_Two_Alert> initWithFrame_title_message_delegate_cancelButtonTitle_otherButtonTitles(
        const platform::Rect& frame, const std::string& title, const std::string& message,
        std::weak_ptr<AlertOneDelegate> delegate, const std::optional<std::string>& cancelTitle,
        const std::optional<std::string>& otherTitle);

    // Neither removes the view.
    void cancel();
    void success();

    std::shared_ptr<AlertOneDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AlertOneDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::Label>& contentLabel() const { return contentLabel_; }
    const std::shared_ptr<platform::Button>& successBtn() const { return successBtn_; }
    const std::shared_ptr<platform::Button>& cancelBtn() const { return cancelBtn_; }  // null without a cancel title

    explicit Kuv_Two_Alert(const platform::Rect& frame = {}) : View(frame) {}

private:
    std::weak_ptr<AlertOneDelegate> delegate_;
    std::shared_ptr<platform::Label> titleLabel_, contentLabel_;
    std::shared_ptr<platform::Button> successBtn_, cancelBtn_;
};
