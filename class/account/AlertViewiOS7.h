#pragma once
// The small captcha alert: a header with the title, a field for the characters, the captcha picture
// (a tap on it asks for another) and the buttons "取消" and "确定". Made without a picture it has no
// picture, line or refresh.
#include <memory>
#include <string>

#include "platform/uikit/TextField.h"
#include "platform/uikit/View.h"

namespace platform {
class Button;
class Image;
class ImageView;
class Label;
}  // namespace platform

class iOS7AlertDelegate {
public:
    virtual ~iOS7AlertDelegate() = default;
    virtual void clickSuccessBtn() = 0;
    virtual void clickCancelBtn() = 0;
    // Optional: a new picture.
    virtual void clickRefreshBtn() {}
};

class AlertViewiOS7 : public platform::View, public platform::TextFieldDelegate {
public:
    explicit AlertViewiOS7(const platform::Rect& frame = {});
    ~AlertViewiOS7() override;
    static std::shared_ptr<AlertViewiOS7> initWithFrame(const platform::Rect& frame);
    static std::shared_ptr<AlertViewiOS7> initWithFrame_WithObject_WithImg(
        const platform::Rect& frame, const std::string& title, const std::shared_ptr<const platform::Image>& image);

    void setDelegate(const std::weak_ptr<iOS7AlertDelegate>& d) { delegate_ = d; }
    std::shared_ptr<iOS7AlertDelegate> delegate() const { return delegate_.lock(); }
    const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<platform::TextField>& tf() const { return tf_; }
    const std::shared_ptr<platform::Button>& cancelButton() const { return cancelButton_; }
    const std::shared_ptr<platform::Button>& sureButton() const { return sureButton_; }
    const std::shared_ptr<platform::Button>& refreshButton() const { return refreshButton_; }

    // A new captcha picture (none: the picture is gone, the refresh stays).
    void setPicture(const std::shared_ptr<const platform::Image>& image);
    // The Go key confirms.
    bool textFieldShouldReturn(platform::TextField& tf) override;
    void success();
    void cancel();
    void refresh();

private:
    std::weak_ptr<iOS7AlertDelegate> delegate_;
    std::shared_ptr<platform::ImageView> imageView_;
    std::shared_ptr<platform::TextField> tf_;
    std::shared_ptr<platform::Button> cancelButton_, sureButton_, refreshButton_;
};
