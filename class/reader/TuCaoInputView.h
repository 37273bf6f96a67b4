#pragma once
// The on-page comment entry: a full-screen view over the reader with a small box (a text field, confirm
// and cancel). Once a text is confirmed the box gives way to a hint, and the next tap on the screen is
// where the comment goes: the reader gets the text and the point and the entry goes. While the box is
// up it sits 20 points above the keyboard. The text comes through the platform's text field, so the
// desktop window's input method (Chinese included) types into it. First object of the nib
// "TuCaoInputView". Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/uikit/TextField.h"
#include "platform/uikit/View.h"

class ReaderController;
namespace platform {
class Button;
class ImageView;
struct Notification;
}  // namespace platform

class TuCaoInputView : public platform::View, public platform::TextFieldDelegate {
public:
    static constexpr const char* kNibName = "TuCaoInputView";
    static constexpr const char* kEmptyTextNotice = "内容不能为空，请重新输入！";
    static constexpr double kEmptyNoticeSeconds = 0.5;
    static constexpr double kMoveSeconds = 0.5;
    static constexpr double kBoxWidth = 280, kBoxHeight = 95;
    static constexpr double kHintWidth = 250, kHintHeight = 70;
    static constexpr double kAboveKeyboard = 20;

    static std::shared_ptr<TuCaoInputView> loadFromNib();
    explicit TuCaoInputView(const platform::Rect& frame = {});
    ~TuCaoInputView() override;

    // The whole screen and the reader that opened it; places backdrop, hint and box for the screen as
    // the reader is held and follows the keyboard.
    void setFrame_withMainController_reelReadViewController(const platform::Rect& frame,
                                                           const std::shared_ptr<ReaderController>& reader);
    // The box's confirm: an empty text is refused with a notice (the keyboard is still followed);
    // otherwise the box goes and the next tap places the comment.
    void configTucaoInput();
    // The box's cancel: the entry goes.
    void cancelTucaoInput();
    // Escape is the box's cancel button.
    bool accessibilityPerformEscape() override {
        cancelTucaoInput();
        return true;
    }
    void keyboardWillShow(const platform::Notification& notification);
    void viewWithanimationWithDuration_withFrame(double duration, const platform::Rect& frame);

    bool textFieldShouldBeginEditing(platform::TextField& tf) override;
    bool textFieldShouldReturn(platform::TextField& tf) override;
    void touchesEnded(const platform::Touches& touches) override;

    const std::shared_ptr<platform::ImageView>& backgroundImageView() const { return backgroundImageView_; }
    const std::shared_ptr<platform::ImageView>& locationTucaoImageView() const { return locationTucaoImageView_; }
    const std::shared_ptr<platform::View>& inputCucaoView() const { return inputCucaoView_; }
    const std::shared_ptr<platform::TextField>& TucaotextFiled() const { return TucaotextFiled_; }
    const std::shared_ptr<platform::Button>& confirmButton() const { return confirmButton_; }
    const std::shared_ptr<platform::Button>& cancelButton() const { return cancelButton_; }
    bool isLocation() const { return isLocation_; }
    int32_t keyboardHeight() const { return keyboardHeight_; }
    bool isObservingKeyboard() const { return observingKeyboard_; }

private:
    void observeKeyboard();
    void stopObservingKeyboard();
    void close();
    int screenState() const;

    std::shared_ptr<platform::ImageView> backgroundImageView_, locationTucaoImageView_;
    std::shared_ptr<platform::View> inputCucaoView_;
    std::shared_ptr<platform::TextField> TucaotextFiled_;
    std::shared_ptr<platform::Button> confirmButton_, cancelButton_;
    std::weak_ptr<ReaderController> reader_;
    platform::Size currentScreenSize_;
    int32_t keyboardHeight_ = 0;
    bool isLocation_ = false;
    bool observingKeyboard_ = false;
};
