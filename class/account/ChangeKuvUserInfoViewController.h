/*
 * Declares one screen controller that is its own delegate for the action sheet, image picker, crop
 * editor, text fields, alerts, HTTP services and top bar. Their answers therefore all come back
 * into the same object, as separate callbacks rather than return values. What has to survive from
 * one callback to the next lives in the private members: two services, two flags and the avatar
 * address remembered at sending. Other code can read the widgets and flags through const
 * accessors, and can register one delegate, which is held weakly.
 */
#pragma once
// The profile page: the reader changes the nickname (while the account allows it), the e-mail address
// and the avatar (taken with the camera or chosen with the platform's picture picker, cropped to a
// square and uploaded). Saving waits a second so that quick repeated taps save once.
#include <memory>
#include <optional>

#include "class/common/BasePortraitViewController.h"
#include "class/common/ChangeUserPhotoDelegate.h"
#include "class/common/TopBarView.h"
#include "class/common/TqAlertView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/OwnedBusyHUDs.h"
#include "platform/uikit/ActionSheet.h"
#include "platform/uikit/ImageCropEditor.h"
#include "platform/uikit/ImagePicker.h"
#include "platform/uikit/TextField.h"

namespace platform {
// These types, and the two services declared below, appear here only behind pointers and
// references, so their names are enough. A source file that calls their members must include the
// full headers.
class Button;
class Image;
class ImageView;
}  // namespace platform
class ChangeUserPhotoService;
class UploadFile;

// Each callback interface is a public base, so a shared pointer to the controller converts to any
// of the delegate types without a cast.
class ChangeKuvUserInfoViewController : public BasePortraitViewController,
                                        public platform::ActionSheetDelegate,
                                        public platform::ImagePickerDelegate,
                                        public platform::ImageCropEditorDelegate,
                                        public platform::TextFieldDelegate,
                                        public TqAlertViewDelegate,
                                        public HttpBaseServiceDelegate,
                                        public TopBarViewDelegate {
public:
    // The four values differ, so a comparison against one tag can't match a view carrying another.
    // Keep any new tag distinct as well.
    static constexpr long kNickNameTag = 1000;
    static constexpr long kEmailTag = 2000;
    static constexpr long kLeaveAlertTag = 10000;
    static constexpr long kVipAlertTag = 20000;
    static std::shared_ptr<ChangeKuvUserInfoViewController> init();
    ~ChangeKuvUserInfoViewController() override;

    // The weak reference neither prolongs the delegate's life nor forms an ownership cycle when
    // the delegate owns this screen. Code using it has to lock it and accept an empty result,
    // which is also what it gives when no delegate was set.
    void setDelegate(const std::weak_ptr<changeUserPhotoDelegate>& d) { delegate_ = d; }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void updateInfo();

    void changeUserPhotoMethod();
    void actionSheet_clickedButtonAtIndex(platform::ActionSheet& sheet, long buttonIndex) override;
    void pictureBtnClick();
    void localBtnClick();
    void imagePickerController_didFinishPickingMediaWithInfo(platform::ImagePicker& picker,
                                                             const platform::PickedMedia& info) override;
    void imagePickerControllerDidCancel(platform::ImagePicker& picker) override;
    // The cropped picture is shared and const: it can be kept after the callback without copying
    // pixels, but not altered through this pointer.
    void imageCropEditor_didFinishCroppingImage(platform::ImageCropEditor& editor,
                                                const std::shared_ptr<const platform::Image>& cropped,
                                                const platform::Rect& cropRect) override;
    void imageCropEditorDidCancel(platform::ImageCropEditor& editor) override;
    void saveMethod();
    void saveInfo();
    bool textFieldShouldBeginEditing(platform::TextField& tf) override;
    void textFieldDidEndEditing(platform::TextField& tf) override;
    bool textFieldShouldReturn(platform::TextField& tf) override;
    void keyboardResignFirstResponder();
    void touchesBegan(const platform::Touches& touches) override;
    void keyboardWillShow1(double keyboardHeight);
    void keyboardWillHide1();
    void hiddenSaveBtn();
    // The inherited back callback runs the same routine as a direct call to backMoreVC(), so steps
    // added there cover both.
    void backLastPage() override { backMoreVC(); }
    void backMoreVC();
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

    // These accessors return the member itself, not a copy. The pointer is null until assigned,
    // and the reference must not outlive the controller; copy the pointer to hold on to the
    // object.
    const std::shared_ptr<ChangeUserPhotoService>& changPhotoService() const { return changPhotoService_; }
    const std::shared_ptr<platform::ImageView>& userPhotoImg() const { return userPhotoImg_; }
    const std::shared_ptr<platform::Button>& userPhotoBtn() const { return userPhotoBtn_; }
    const std::shared_ptr<platform::TextField>& userNickNameField() const { return userNickNameField_; }
    const std::shared_ptr<platform::TextField>& userEmailField() const { return userEmailField_; }
    const std::shared_ptr<platform::Button>& SaveBtn() const { return SaveBtn_; }
    const std::shared_ptr<platform::View>& bgView() const { return bgView_; }
    bool isSaveTap() const { return isSaveTap_; }
    bool cropImgSuccess() const { return cropImgSuccess_; }

private:
    // The busy HUDs of its requests, closed with the screen when it goes before their replies.
    OwnedBusyHUDs busyHUDs_;
    void endEditing();
    // Both checks are const, so asking whether a field differs leaves the form as it was.
    bool nicknameChanged() const;
    bool emailChanged() const;

    std::shared_ptr<ChangeUserPhotoService> changPhotoService_;
    std::shared_ptr<UploadFile> fileService_;
    std::weak_ptr<changeUserPhotoDelegate> delegate_;
    std::shared_ptr<platform::ImageView> userPhotoImg_;
    std::shared_ptr<platform::Button> userPhotoBtn_;
    std::shared_ptr<platform::TextField> userNickNameField_, userEmailField_;
    std::shared_ptr<platform::Button> SaveBtn_;
    std::shared_ptr<platform::View> bgView_;
    bool isSaveTap_ = false;
    bool cropImgSuccess_ = false;
    // The avatar address when the change was sent: an upload that finishes first is newer than the reply.
    std::optional<std::string> faceAtSend_;
    platform::Rect bgFrame_;  // the content box's own place; pinned to the top while the keyboard shows
};
