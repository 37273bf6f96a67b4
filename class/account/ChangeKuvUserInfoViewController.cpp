/*
 * Shows the logged-in person's avatar, nickname and e-mail and saves changes to them. Text edits
 * and a cropped picture reveal the Save button; a tap on it waits a moment, then saveInfo checks
 * the fields and sends the text through changPhotoService_ and the picture through fileService_,
 * two independent requests. The text reply comes back to requestDidFinishWithService_andError,
 * which stores the new account data while keeping an avatar that arrived in between. The fields
 * are compared with the current user each time, so "changed" means different from the stored
 * account.
 */
#include "class/account/ChangeKuvUserInfoViewController.h"

#include "class/common/LoadMore.h"

#include "class/common/Notices.h"

#include "class/account/AccountForm.h"
#include "class/account/UploadFile.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/UIImageExt.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/pay/VipPayViewController2.h"
#include "class/service/ChangeUserPhotoService.h"
#include "class/common/AppServices.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Responder.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/WebImage.h"

using platform::Color;
using platform::Rect;

namespace {
// Seconds between the last tap on Save and the actual save.
constexpr double kSaveDelay = 1.0;


// Asked for anew at each use, since storing a reply or another login can change which user object
// is current.
std::shared_ptr<User> currentUser() { return AppGlobalData::shareAppGlobalData()->user(); }
}  // namespace

std::shared_ptr<ChangeKuvUserInfoViewController> ChangeKuvUserInfoViewController::init() {
    return std::make_shared<ChangeKuvUserInfoViewController>();
}

ChangeKuvUserInfoViewController::~ChangeKuvUserInfoViewController() {
    // The service reports to this screen as its delegate, so a request still under way is
    // cancelled before the screen goes. The observers and a delayed save registered under this
    // object are dropped for the same reason.
    if (changPhotoService_) changPhotoService_->cancelRequest();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    platform::cancelPreviousPerformAll(this);
}

void ChangeKuvUserInfoViewController::viewDidLoad() {
    auto v = view();
    // Delegates are given the shared pointer, while the closures below capture the weak one. The
    // screen owns the views that keep those closures, so a strong capture would form a cycle and
    // the screen would never be freed.
    auto self = std::static_pointer_cast<ChangeKuvUserInfoViewController>(shared_from_this());
    std::weak_ptr<ChangeKuvUserInfoViewController> weak = self;
    v->setBackgroundColor(Color::rgb255(242, 242, 242));
    auto bar = TopBarView::initWithFrame(Rect(0, 0, platform::Screen::mainScreen().bounds().size.width, 45));
    bar->setDelegate(self);
    if (bar->title()) bar->title()->setText("个人资料");
    if (bar->optionBtn()) bar->optionBtn()->setHidden(true);
    v->addSubview(bar);
    SaveBtn_ = AccountForm::button(Rect(254, 8, 58, 30), "保存", AccountForm::green());
    AccountForm::onTap<ChangeKuvUserInfoViewController>(SaveBtn_, self,
                                                        [](ChangeKuvUserInfoViewController& s) { s.saveMethod(); });
    // Added after the bar, so it is drawn above the bar it overlaps and receives the taps there.
    v->addSubview(SaveBtn_);

    bgView_ = platform::View::create(Rect(0, 60, 320, 240));
    // The resting place of the block, put back when the keyboard hides. It must be taken before
    // any keyboard notice can move the view.
    bgFrame_ = bgView_->frame();
    v->addSubview(bgView_);
    userPhotoImg_ = platform::ImageView::create(Rect(120, 0, 80, 80));
    userPhotoImg_->setContentMode(platform::ContentMode::ScaleAspectFill);
    userPhotoImg_->setBackgroundColor(Color::white());
    userPhotoImg_->setUserInteractionEnabled(true);
    bgView_->addSubview(userPhotoImg_);
    // The avatar answers taps through a button over it, titled for the reader.
    userPhotoBtn_ = platform::Button::create(Rect(100, 84, 120, 22));
    userPhotoBtn_->setTitle("更换头像");
    userPhotoBtn_->setTitleColor(Color::rgb255(60, 120, 200));
    AccountForm::onTap<ChangeKuvUserInfoViewController>(
        userPhotoBtn_, self, [](ChangeKuvUserInfoViewController& s) { s.changeUserPhotoMethod(); });
    bgView_->addSubview(userPhotoBtn_);
    // The picture itself opens the same choice as the button below it.
    auto tap = platform::TapGestureRecognizer::create([weak](platform::GestureRecognizer&) {
        if (auto s = weak.lock()) s->changeUserPhotoMethod();
    });
    userPhotoImg_->addGestureRecognizer(tap);
    const Color ink = Color::rgb255(51, 51, 51);
    bgView_->addSubview(AccountForm::label(Rect(20, 120, 56, 40), "昵称", 15, ink));
    bgView_->addSubview(AccountForm::label(Rect(20, 170, 56, 40), "邮箱", 15, ink));
    userNickNameField_ = AccountForm::field(Rect(76, 120, 224, 40), "昵称");
    userEmailField_ = AccountForm::field(Rect(76, 170, 224, 40), "邮箱");
    userEmailField_->setKeyboardType(platform::KeyboardType::EmailAddress);
    for (const auto& f : {userNickNameField_, userEmailField_}) {
        f->setDelegate(self);
        bgView_->addSubview(f);
    }

    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(self, platform::kKeyboardWillShowNotification, [weak](const platform::Notification& n) {
        const platform::Rect* end = n.info<platform::Rect>(platform::kKeyboardFrameEndUserInfoKey);
        // A notice without a keyboard frame is taken as a keyboard of the usual height, so the
        // block still moves out of the way.
        if (auto s = weak.lock()) s->keyboardWillShow1(end ? end->size.height : platform::kKeyboardHeight);
    });
    center.addObserver(self, platform::kKeyboardWillHideNotification, [weak](const platform::Notification&) {
        if (auto s = weak.lock()) s->keyboardWillHide1();
    });
    // When the avatar change is announced, the Save button is hidden.
    kChangeUserFace.observe(self, [weak] {
        if (auto s = weak.lock()) s->hiddenSaveBtn();
    });
    updateInfo();
    changPhotoService_ = ChangeUserPhotoService::init();
    fileService_ = UploadFile::init();
    // Hidden until there is something to save: a finished text edit or a cropped picture brings it
    // up.
    SaveBtn_->setHidden(true);
    isSaveTap_ = false;
    auto swipe = platform::SwipeGestureRecognizer::create([weak](platform::GestureRecognizer&) {
        if (auto s = weak.lock()) s->backLastPage();
    });
    swipe->setDirection(platform::kSwipeDirectionRight);
    v->addGestureRecognizer(swipe);
}

void ChangeKuvUserInfoViewController::updateInfo() {
    auto user = currentUser();
    platform::setImageWithURL(userPhotoImg_, user->faceImage().value_or(""), platform::Image::named("userface.png"));
    // A missing name or e-mail shows as an empty field, and the placeholder then falls back to the
    // field's label.
    userNickNameField_->setText(user->name().value_or(""));
    userNickNameField_->setPlaceholder(user->name().value_or("昵称"));
    // textFieldShouldBeginEditing knows the nickname field by this tag, so without it the limit on
    // nickname changes would not apply.
    userNickNameField_->setTag(kNickNameTag);
    userEmailField_->setText(user->email().value_or(""));
    userEmailField_->setPlaceholder(user->email().value_or("邮箱"));
    userEmailField_->setTag(kEmailTag);
}

void ChangeKuvUserInfoViewController::viewWillAppear(bool animated) {
    BasePortraitViewController::viewWillAppear(animated);
    // The tab bar is hidden while this screen shows and brought back in viewWillDisappear; the two
    // calls must stay paired.
    if (auto app = AppServices::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(true, false);
}

void ChangeKuvUserInfoViewController::viewWillDisappear(bool animated) {
    BasePortraitViewController::viewWillDisappear(animated);
    if (auto app = AppServices::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(false, false);
}

void ChangeKuvUserInfoViewController::endEditing() {
    userNickNameField_->resignFirstResponder();
    userEmailField_->resignFirstResponder();
}

bool ChangeKuvUserInfoViewController::nicknameChanged() const {
    // A missing stored name counts as empty, so an untouched empty field is not a change. A
    // disabled nickname field never counts as changed.
    return userNickNameField_->isEnabled() && userNickNameField_->text() != currentUser()->name().value_or("");
}

bool ChangeKuvUserInfoViewController::emailChanged() const {
    // Compares with the stored e-mail in the same way, so an account without one is unchanged
    // while the field stays empty.
    return userEmailField_->text() != currentUser()->email().value_or("");
}

// ---- Avatar -------------------------------------------------------------------------------------------

void ChangeKuvUserInfoViewController::changeUserPhotoMethod() {
    auto sheet = platform::ActionSheet::initWithTitle_delegate_cancelButtonTitle_destructiveButtonTitle_otherButtonTitles(
        "", std::static_pointer_cast<ChangeKuvUserInfoViewController>(shared_from_this()), "取消", "",
        {"拍摄图片", "选择本地图片"});
    sheet->showInView(view());
}

void ChangeKuvUserInfoViewController::actionSheet_clickedButtonAtIndex(platform::ActionSheet&, long buttonIndex) {
    // The indexes follow the order of the titles given to the sheet: 0 takes a picture, 1 picks a
    // stored one. Any other index, such as cancel, does nothing.
    if (buttonIndex == 0) pictureBtnClick();
    else if (buttonIndex == 1) localBtnClick();
}

void ChangeKuvUserInfoViewController::pictureBtnClick() {
    // Without a camera that may be used there is nothing to take a picture with.
    if (!platform::ImagePicker::isSourceTypeAvailable(platform::ImagePickerSourceType::Camera)) {
        endEditing();
        AccountForm::alert("请在iPhone的\"设置-隐私-相机\"选项中允许蓝蛟阁漫画访问您的相机", "");
        return;
    }
    auto picker = platform::ImagePicker::create();
    picker->setSourceType(platform::ImagePickerSourceType::Camera);
    picker->setAllowsEditing(true);
    picker->setDelegate(std::static_pointer_cast<ChangeKuvUserInfoViewController>(shared_from_this()));
    // viewWillDisappear shows the tab bar when this screen is covered, so it is hidden again once
    // the camera is up.
    presentViewController(picker, true, [] {
        if (auto app = AppServices::shared(); app && app->taviTabBarController())
            app->taviTabBarController()->hideTabBar(true, false);
    });
}

void ChangeKuvUserInfoViewController::localBtnClick() {
    auto picker = platform::ImagePicker::create();
    picker->setDelegate(std::static_pointer_cast<ChangeKuvUserInfoViewController>(shared_from_this()));
    picker->setAllowsEditing(false);
    // If the photo library is not available, the picker keeps its own default source and media
    // types.
    if (platform::ImagePicker::isSourceTypeAvailable(platform::ImagePickerSourceType::PhotoLibrary)) {
        picker->setSourceType(platform::ImagePickerSourceType::PhotoLibrary);
        picker->setMediaTypes({"public.image"});
    }
    presentViewController(picker, true);
}

void ChangeKuvUserInfoViewController::imagePickerController_didFinishPickingMediaWithInfo(
    platform::ImagePicker& picker, const platform::PickedMedia& info) {
    // The edited picture is used only from the camera, where editing is switched on, and only if
    // there is one. Otherwise the original goes on to the crop editor.
    platform::ImagePtr image =
        picker.sourceType() == platform::ImagePickerSourceType::Camera && info.editedImage ? info.editedImage
                                                                                            : info.originalImage;
    std::weak_ptr<ChangeKuvUserInfoViewController> weak =
        std::static_pointer_cast<ChangeKuvUserInfoViewController>(shared_from_this());
    // The editor is presented only after the picker has gone, because a screen cannot present a
    // second one while the first is still up. The picture is captured by itself, since info is a
    // reference that need not outlive this call.
    picker.dismissViewControllerAnimated(true, [weak, image] {
        auto self = weak.lock();
        if (!self || !image) return;
        auto editor = platform::ImageCropEditor::initWithImage(image);
        editor->setDelegate(self);
        const double w = image->pixelWidth(), h = image->pixelHeight();
        // Starts with the largest centred square. A picture of 1600 by 1200 pixels gives a side of
        // 1200 at x 200, y 0.
        const double side = std::min(w, h);
        editor->setCropRect(Rect((w - side) / 2, (h - side) / 2, side, side));
        self->presentViewController(platform::NavigationController::initWithRootViewController(editor), true);
    });
}

void ChangeKuvUserInfoViewController::imagePickerControllerDidCancel(platform::ImagePicker& picker) {
    picker.dismissViewControllerAnimated(true);
}

void ChangeKuvUserInfoViewController::imageCropEditor_didFinishCroppingImage(
    platform::ImageCropEditor& editor, const std::shared_ptr<const platform::Image>& cropped, const Rect&) {
    // The editor was presented inside a navigation controller, so that is what gets dismissed; the
    // other branch serves an editor shown without one.
    if (auto nav = editor.navigationController()) nav->dismissViewControllerAnimated(true);
    else editor.dismissViewControllerAnimated(true);
    // Tells saveInfo that there is a picture to upload. Until then the new avatar is only shown
    // here, and nothing has been sent.
    cropImgSuccess_ = true;
    userPhotoImg_->setImage(cropped);
    SaveBtn_->setHidden(false);
}

void ChangeKuvUserInfoViewController::imageCropEditorDidCancel(platform::ImageCropEditor& editor) {
    if (auto nav = editor.navigationController()) nav->dismissViewControllerAnimated(true);
    else editor.dismissViewControllerAnimated(true);
}

// ---- Saving -------------------------------------------------------------------------------------------

void ChangeKuvUserInfoViewController::saveMethod() {
    // Each tap cancels the waiting save and starts the delay again, so taps at 0, 0.4 and 0.9
    // seconds give one save at 1.9. The name and argument must match those passed to
    // performAfterDelay, or the earlier save would not be found.
    platform::cancelPreviousPerform(this, "saveInfo", "");
    auto self = std::static_pointer_cast<ChangeKuvUserInfoViewController>(shared_from_this());
    std::weak_ptr<ChangeKuvUserInfoViewController> weak = self;
    platform::performAfterDelay(self, "saveInfo", "", kSaveDelay, [weak] {
        if (auto s = weak.lock()) s->saveInfo();
    });
}

void ChangeKuvUserInfoViewController::saveInfo() {
    // Ends editing first, so the fields have given up the keyboard before their text is read.
    endEditing();
    auto user = currentUser();
    const std::string nick = userNickNameField_->text(), email = userEmailField_->text();
    // Only a field being changed is checked: an account made without an e-mail (by phone, SMS, a
    // name or an outside login) still changes its avatar or nickname.
    if (emailChanged() && email.empty()) return AccountForm::alert("请输入邮箱地址");
    // Emptiness is tested before length and format, so an empty field gets the message that asks
    // for it. A failed check returns before anything is sent, and that holds back a new picture
    // too.
    if (nicknameChanged() && nick.empty()) return AccountForm::alert("请输入昵称,这是您不可或缺的标示");
    if (nicknameChanged() && Utility::getToInt(nick) > 12) return AccountForm::alert("昵称限制为12个字节,中文算两个,英文算一个");
    if (emailChanged() && !Utility::validateEmail(email)) return AccountForm::alert("您的邮箱格式不正确");
    if (nicknameChanged() || emailChanged()) {
        // Only the changed fields are handed to the service. Both are cleared again after a
        // success, so the next save does not repeat them.
        if (nicknameChanged()) {
            changPhotoService_->setNickname(nick);
            isSaveTap_ = true;
        }
        if (emailChanged()) {
            changPhotoService_->setEmail(email);
            isSaveTap_ = true;
        }
        changPhotoService_->setDevice_id(AppGlobalData::shareAppGlobalData()->appStatus()->deviceId());
        // Remembers the avatar as it was when the request left. The reply handler compares against
        // it to notice an upload that finished in the meantime.
        faceAtSend_ = user->faceImage();
        // Ties the request to the login it is made for, since another account may be in use by the
        // time the reply comes.
        changPhotoService_->setLogin(loginInUse());
        changPhotoService_->asynchronousRequestWithDelegate(
            std::static_pointer_cast<ChangeKuvUserInfoViewController>(shared_from_this()));
        busyHUDs_.show("请等待");
    }
    // Runs whether or not text was sent. With both changed, the two requests are under way
    // together and may finish in either order.
    if (cropImgSuccess_) {
        // The delegate gets the new picture at once, before the upload has succeeded.
        if (auto d = delegate_.lock()) d->changeImg(userPhotoImg_->image());
        isSaveTap_ = true;
        if (auto app = AppServices::shared()) app->openLumoView_DelayTime("开始上传头像", 1);
        // The orientation is corrected before the PNG is made, and the corrected picture is also
        // the one shown. If there is none, nothing is uploaded.
        auto upright = UIImageExt::fixOrientation(userPhotoImg_->image());
        userPhotoImg_->setImage(upright);
        if (upright) fileService_->uploadFileWithURL_data(std::nullopt, upright->pngData());
    }
}

bool ChangeKuvUserInfoViewController::textFieldShouldBeginEditing(platform::TextField& tf) {
    // Only the nickname is restricted; the e-mail can be edited at any time.
    if (tf.tag() != kNickNameTag) return true;
    auto user = currentUser();
    // Any value but 0 lets the nickname be edited. At 0 the answer depends on membership: a person
    // who is not a VIP is offered it, while a VIP is told the name has already been changed.
    if (user->nickname_edit() != 0) return true;
    endEditing();
    // vipUser is compared as text, so a missing or other value counts as no membership.
    if (user->vipUser() != "1") {
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            std::string("亲,成为VIP才可以进行修改哦~"), std::string("提示"), kVipAlertTag, std::string("取消"),
            std::string("成为VIP"), std::static_pointer_cast<ChangeKuvUserInfoViewController>(shared_from_this()));
    } else {
        AccountForm::alert("亲,昵称已经修改过了,无法再次修改哦~");
    }
    // Refuses the edit, so the keyboard does not open behind the alert.
    return false;
}

void ChangeKuvUserInfoViewController::textFieldDidEndEditing(platform::TextField&) {
    SaveBtn_->setHidden(!(nicknameChanged() || emailChanged()));
}

bool ChangeKuvUserInfoViewController::textFieldShouldReturn(platform::TextField&) {
    endEditing();
    return true;
}

void ChangeKuvUserInfoViewController::keyboardResignFirstResponder() { endEditing(); }

void ChangeKuvUserInfoViewController::touchesBegan(const platform::Touches& touches) {
    endEditing();
    // The base class still gets the touch after the keyboard is put away.
    BasePortraitViewController::touchesBegan(touches);
}

void ChangeKuvUserInfoViewController::keyboardWillShow1(double keyboardHeight) {
    // A keyboard that covers nothing (the window's, typed from the computer's) moves nothing: pinned to the
    // top, the avatar would hide the page's title for no keyboard at all.
    if (keyboardHeight <= 0) return;
    // Starts from the resting frame and not the current one, so repeated notices give the same
    // result: y goes from 60 to 0 and the size stays.
    Rect f = bgFrame_;
    f.origin.y = 0;
    bgView_->setFrame(f);
}

void ChangeKuvUserInfoViewController::keyboardWillHide1() { bgView_->setFrame(bgFrame_); }

void ChangeKuvUserInfoViewController::hiddenSaveBtn() { SaveBtn_->setHidden(true); }

void ChangeKuvUserInfoViewController::backMoreVC() {
    endEditing();
    // Once a save has been sent there is no question to ask and the screen just pops. Before that,
    // the person confirms leaving, and the answer arrives in alertView_clickedButtonAtIndex.
    if (isSaveTap_) {
        if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
        return;
    }
    auto ask = Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
        std::string("亲,真的放弃修改资料吗"), std::string("提示"), kLeaveAlertTag, std::string("放弃"),
        std::string("继续编辑"), std::static_pointer_cast<ChangeKuvUserInfoViewController>(shared_from_this()));
    // Escape keeps editing: only the click on "放弃" gives the changes up.
    if (ask) ask->setEscapeKeepsTheWork(true);
}

void ChangeKuvUserInfoViewController::alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) {
    // Both alerts report here and are told apart by tag, with the cancel title at index 0 and the
    // other at 1. Leaving is the cancel button of its alert, while buying membership is the second
    // button of the other.
    if (alert.tag() == kLeaveAlertTag && buttonIndex == 0) {
        if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    } else if (alert.tag() == kVipAlertTag && buttonIndex == 1) {
        if (auto nav = navigationController()) {
            auto vip = VipPayViewController2::init();
            vip->setBackType(0);
            nav->pushViewController(vip, true);
        }
    }
}

void ChangeKuvUserInfoViewController::requestDidFinishWithService_andError(
    const std::shared_ptr<HttpBaseService>&, const std::optional<platform::HttpError>& error) {
    // The wait notice closes before the outcome is looked at, so no path below can leave it on
    // screen.
    busyHUDs_.close();
    endEditing();
    // The request itself failed, so the typed text and the service's values stay for another try.
    // The message depends on whether there is a network at all.
    if (error) {
        if (auto app = AppServices::shared()) {
            app->openLumoView_DelayTime(Utility::isExistenceNetwork() ? "请求服务器失败，请检查网络设置"
                                                                      : "网络死掉了，请揉捏客户端或刷新重试",
                                        2);
        }
        return;
    }
    const platform::Value& data = changPhotoService_->data()["data"];
    // State 1 is the one success; any other is reported as a failure in the last branch.
    const int64_t state = data["stateCode"].integerValue();
    if (state == 1) {
        auto user = currentUser();
        // The reply is the whole login data: the password, type and site stay as they were. It is the
        // changed account's, so one logged in since the change went out keeps its own.
        if (data["returnData"].isMap() && changPhotoService_->sentForAccountInUse()) {
            // An avatar upload that finished while this change was on its way is newer than the face the
            // reply carries (the server answered before it had the picture): it stays.
            const std::optional<std::string> faceNow = user->faceImage();
            Utility::saveUserWithReturnData_withPsd_withUserType_withSiteMark(
                data["returnData"], user->str_passWord(), user->userType(), user->site_mark(),
                Utility::StoredReply::RefreshOfLoginInUse);
            // Say the avatar was A when the request left and an upload has since made it B. The
            // reply may still carry A and storing it would bring A back, so B is written over it
            // and saved. If nothing changed in between, the reply's avatar stands.
            if (faceNow != faceAtSend_) {
                // Fetched again because storing the reply may have put another user object in
                // place.
                user = currentUser();
                user->setFaceImage(faceNow);
                AppGlobalData::shareAppGlobalData()->saveUser();
            }
        }
        userNickNameField_->setText(user->name().value_or(""));
        SaveBtn_->setHidden(true);
        AccountForm::alert("亲,个人信息修改成功喽");
        // Cleared after a success so that a later save of one field does not send the other again.
        changPhotoService_->setNickname(std::nullopt);
        changPhotoService_->setEmail(std::nullopt);
    } else {
        // Not changed: said in the service's words, or as the failure when it gave none (an error
        // page, a state that is no outcome); the typed text stays to be saved again.
        AccountForm::alert(LoadMore::failureText(data["message"].stringValue()));
    }
}
