/*
 * Runs the feedback form from draft to reply. The description and the contact are restored from
 * drafts when the page appears, checked together on sending, and the description is posted with an
 * asynchronous reply. The contact travels separately: it is merged into the user information
 * stored in the SDK, which also supplies the field's placeholder and lets a reader with a known
 * number leave the field empty. The grey hint in the description box is real text, so the code
 * that reads the box has to tell it from typed words.
 */
#include "class/more/PostQuestionViewController.h"

#include <regex>

#include "class/common/AppGlobalData.h"
#include "class/common/UIHyperlinksButton.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/more/FeedbackChatViewController.h"
#include "class/common/AppServices.h"
#include "platform/foundation/Text.h"
#include "platform/sdk/FeedbackSdk.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"

using platform::Color;
using platform::Rect;
using platform::Value;

namespace {
void notice(const std::string& text) {
    if (auto app = AppServices::shared()) app->openLumoView_DelayTime(text, 2);
}
// A missing or malformed contact becomes an empty map, so callers can look up keys and add to it
// without a check.
Value storedContact() {
    const Value info = platform::FeedbackSdk::sharedInstance().getUserInfo();
    return info["contact"].isMap() ? info["contact"] : Value::map();
}
// Clipping is needed with the radius, or the content would be drawn over the rounded corners.
void rounded(platform::View& v) {
    v.layer().cornerRadius = 5;
    v.setClipsToBounds(true);
}
}  // namespace

bool PostQuestionViewController::isEmptyOrWhiteSpaceString(const std::string& text) {
    return platform::text::trim(text).empty();
}

// A stored empty text would count as a contact here; updateUserInfo drops empty texts before
// storing, so this form leaves none behind.
bool PostQuestionViewController::userContactIsEmpty() {
    const Value c = storedContact();
    return !c["phone"].isText() && !c["qq"].isText();
}

void PostQuestionViewController::viewDidLoad() {
    // Runs before the layout, while contactField_ is still null: it only brings the stored user id
    // in line with the login, and the field's placeholder is then read from the result.
    updateUserInfo();
    layoutBaseView();
    view()->setBackgroundColor(Color::rgb255(242, 242, 242));
    auto bar = TopBarView::initWithFrame(Rect(0, 0, platform::Screen::mainScreen().bounds().size.width, 50));
    bar->setDelegate(std::static_pointer_cast<PostQuestionViewController>(shared_from_this()));
    if (bar->title()) bar->title()->setText("问题反馈");
    if (auto option = bar->optionBtn()) {
        option->setTitle("提交");
        option->setHidden(false);
    }
    view()->addSubview(bar);
}

void PostQuestionViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Text already on show for this target is left alone, so coming back from the history page
    // does not overwrite it.
    if (!contentView_ || !shown_.needsShowing(DraftTarget::feedback())) return;
    shown_.shown(DraftTarget::feedback());
    const std::string draft = Drafts::text(DraftTarget::feedback());
    // The colour goes with the text: grey for the hint, dark for a restored draft.
    contentView_->setText(draft.empty() ? std::string(kPlaceholder) : draft);
    contentView_->setTextColor(draft.empty() ? Color::rgb255(153, 153, 153) : Color::rgb255(51, 51, 51));
    if (contactField_) contactField_->setText(Drafts::text(DraftTarget::feedbackContact()));
}

void PostQuestionViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // The contact typed and not sent stays with the description for this login (sent, the field is empty
    // and the draft goes).
    if (contactField_ && shown_.current()) Drafts::keep(DraftTarget::feedbackContact(), contactField_->text());
}

void PostQuestionViewController::textViewDidChange(platform::TextView& tv) {
    // The hint is not a draft; keeping it would bring it back later as if the reader had written
    // it.
    if (auto target = shown_.current(); target && tv.text() != kPlaceholder) Drafts::keep(*target, tv.text());
}

void PostQuestionViewController::layoutBaseView() {
    auto v = view();
    auto self = std::static_pointer_cast<PostQuestionViewController>(shared_from_this());
    const auto screen = platform::Screen::mainScreen().bounds().size;
    // The same margin is taken on both sides: a 320-point screen gives 320 - 22.666 = 297.334.
    const double left = 11.333, width = screen.width - 2 * left;
    contentView_ = platform::TextView::create(Rect(left, 74, width, screen.height == 480 ? 180 : 100));
    contentView_->setBackgroundColor(Color::white());
    contentView_->setTextColor(Color::rgb255(153, 153, 153));
    contentView_->setFont(platform::Font::systemFont(15));
    contentView_->setText(kPlaceholder);
    contentView_->setDelegate(self);
    rounded(*contentView_);
    v->addSubview(contentView_);
    // The contact row follows the box's real height: y is 74 + 100 + 10 = 184, or 264 on a
    // 480-point screen with its 180-point box.
    const double y = contentView_->frame().maxY() + 10;
    auto label = Utility::createLabel_frame_parent_center_fontSize_tag_textColor(std::string("联系方式:"), Rect(left, y, 70, 31.333), v,
                                                                                  false, 14, 0, Color::rgb255(128, 128, 128));
    contactField_ = platform::TextField::create(Rect(left + 70, y, width - 70, 31.333));
    contactField_->setBackgroundColor(Color::white());
    rounded(*contactField_);
    // An empty 10-point view on the left serves as padding, so the text does not touch the rounded
    // edge.
    contactField_->setLeftView(platform::View::create(Rect(0, 0, 10, 31.333)));
    contactField_->setLeftViewMode(platform::TextFieldViewMode::Always);
    contactField_->setDelegate(self);
    const Value c = storedContact();
    // The stored number is shown as a placeholder, the phone before the QQ number. The field's
    // text stays empty, which checkMessage accepts when a contact is stored.
    contactField_->setPlaceholder(c["phone"].isText() ? c["phone"].stringValue()
                                  : c["qq"].isText()  ? c["qq"].stringValue()
                                                      : std::string("手机或QQ"));
    v->addSubview(contactField_);
    auto link = UIHyperlinksButton::initWithFrame(Rect(left, contactField_->frame().maxY() + 20, 120, 31.333));
    link->setTitle("点击查看历史记录");
    link->setTitleColor(Color::rgb255(128, 128, 128));
    link->setColor(Color::rgb255(128, 128, 128));
    link->titleLabel()->setFont(platform::Font::systemFont(14));
    // The link belongs to this page's view, so a strong capture in its action would keep the page
    // alive through its own subview.
    std::weak_ptr<PostQuestionViewController> weak = self;
    link->addTarget(self, [weak](platform::Control&) {
        if (auto s = weak.lock()) s->showHistory();
    }, platform::kControlEventTouchUpInside);
    v->addSubview(link);
    auto note = Utility::createLabel_frame_parent_center_fontSize_tag_textColor(
        std::string("要想得到及时问题反馈请添加蓝蛟阁漫画官方群\n") + kGroupNumber, Rect(0, link->frame().maxY() + 10, screen.width, 34),
        v, true, 12, 0, Color::rgb255(128, 128, 128));
    (void)label;
    (void)note;
}

void PostQuestionViewController::backLastPage() {
    hidesKeyboard();
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void PostQuestionViewController::hidesKeyboard() {
    if (contentView_) contentView_->resignFirstResponder();
    if (contactField_) contactField_->resignFirstResponder();
}

void PostQuestionViewController::showHistory() {
    // A contact already typed is stored before leaving for the history; a blank field is skipped.
    if (!isEmptyOrWhiteSpaceString(contactField_->text())) updateUserInfo();
    if (auto nav = navigationController()) nav->pushViewController(FeedbackChatViewController::init(), true);
}

// The checks run in order and stop at the first failure, so one notice appears at a time. Both
// text views must exist, so call it after viewDidLoad.
bool PostQuestionViewController::checkMessage() {
    const std::string content = contentView_->text();
    // The hint counts as empty, and so does a text that merely contains the whole hint.
    if (isEmptyOrWhiteSpaceString(content) || content.find(kPlaceholder) != std::string::npos) {
        notice("反馈内容不能为空");
        return false;
    }
    // Counts UTF-16 units of the untrimmed text: 2000 pass and 2001 are refused, and a character
    // outside the basic plane, such as many emoji, counts as two.
    if (platform::text::utf16Length(content) > kMaxLength) {
        notice("请您长话短说吧:-D");
        return false;
    }
    if (isEmptyOrWhiteSpaceString(contactField_->text()) && userContactIsEmpty()) {
        notice("请填写您的联系，方便我们客服及时联系到您");
        return false;
    }
    return true;
}

void PostQuestionViewController::postMessage() {
    if (!checkMessage()) return;
    // The reply may come after the page is gone, so the page is held weakly. The posted text is
    // copied to let the reply compare it with what the box holds by then.
    std::weak_ptr<PostQuestionViewController> weak = std::static_pointer_cast<PostQuestionViewController>(shared_from_this());
    const std::string posted = contentView_->text();
    platform::FeedbackSdk::sharedInstance().post(Value::map({{"content", posted}}), [weak, posted](const std::optional<std::string>& error) {
        if (error) {
            // The text stays in the box (or comes back to it) so that nothing typed is lost.
            if (auto s = weak.lock(); s && s->contentView_ && isEmptyOrWhiteSpaceString(s->contentView_->text()))
                s->contentView_->setText(posted);
            notice("反馈发送失败，请稍后再试");
            return;
        }
        // The draft is settled even when the page no longer exists; only the box needs the page.
        Drafts::sent(DraftTarget::feedback(), posted);
        // The box is emptied only if it still holds the posted text, so words typed while the
        // request was under way survive.
        if (auto s = weak.lock(); s && s->contentView_ && s->contentView_->text() == posted) s->contentView_->setText("");
        notice("反馈成功，感谢您的反馈！");
    });
    // Must come before the field is cleared, because it reads the contact from the field.
    updateUserInfo();
    contactField_->setText("");
    hidesKeyboard();
}

// Merges the typed contact and the login into the stored contact and writes the whole map back. It
// also works before the field exists, when only the user id can change.
void PostQuestionViewController::updateUserInfo() {
    Value contact = storedContact();
    const std::string text = contactField_ ? platform::text::trim(contactField_->text()) : std::string();
    // A single character is ignored. The mobile test comes first because a mobile number is all
    // digits too and would otherwise be stored as a QQ number: "12345" fails it and goes to "qq".
    // Any other text leaves the stored numbers as they were.
    if (platform::text::utf16Length(text) > 1) {
        if (Utility::isMobileNumber(text)) contact.set("phone", text);
        else if (std::regex_match(text, std::regex("^[0-9]+$"))) contact.set("qq", text);
    }
    auto user = AppGlobalData::shareAppGlobalData()->user();
    // A logged-out contact carries no user id: feedback is filed under nobody's account.
    const bool loggedIn = user && user->isLogin();
    // A missing user id becomes an empty text, which the loop below drops.
    if (loggedIn) contact.set("uid", user->userId().value_or(""));
    Value kept = Value::map();
    // Rebuilds the map without empty texts and, when logged out, without a "uid" left from an
    // earlier login.
    for (const auto& [key, value] : contact.entries())
        if (!(value.isText() && value.stringValue().empty()) && (loggedIn || key != "uid")) kept.set(key, value);
    platform::FeedbackSdk::sharedInstance().updateUserInfo(Value::map({{"contact", kept}}));
}

bool PostQuestionViewController::textFieldShouldReturn(platform::TextField&) {
    postMessage();
    return true;
}

bool PostQuestionViewController::textView_shouldChangeTextInRange_replacementText(platform::TextView&, platform::TextRange,
                                                                                  const std::string& text) {
    // The return key sends the form instead of adding a line. Only a lone line break matches, so
    // pasted text with breaks inside it goes in unchanged.
    if (text == "\n") {
        postMessage();
        return false;
    }
    return true;
}

void PostQuestionViewController::textViewDidBeginEditing(platform::TextView& tv) {
    // The hint is real text and has to be removed by hand before typing, along with its grey
    // colour.
    if (tv.text() == kPlaceholder) {
        tv.setText("");
        tv.setTextColor(Color::rgb255(51, 51, 51));
    }
}

// Puts the hint back when the box is left empty. Ending the edit is always allowed, so
// hidesKeyboard is not held up here.
bool PostQuestionViewController::textViewShouldEndEditing(platform::TextView& tv) {
    if (tv.text().empty()) {
        tv.setText(kPlaceholder);
        tv.setTextColor(Color::rgb255(153, 153, 153));
    }
    return true;
}
