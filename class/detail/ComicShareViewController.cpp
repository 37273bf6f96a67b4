/*
 * Lets the reader edit a prepared text about a comic, pick one of five platforms and post the text
 * with the cover image and the comic's address. The nib builder creates the controls, viewDidLoad
 * connects them, and viewDidAppear fills in the text and the cover. A platform button only records
 * its tag in `btnTag`. Posting starts in optionExecute, which checks the network and hands over to
 * shareAdjustType, and the alert with the result leads back to the previous page.
 */
#include "class/detail/ComicShareViewController.h"

#include <cstdio>

#include "class/service/SystemConfig.h"
#include "class/common/Utility.h"
#include "class/model/ComicInfoDTO.h"
#include "class/common/AppServices.h"
#include "platform/foundation/Text.h"
#include "platform/media/Image.h"
#include "platform/sdk/ShareSdk.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/WebImage.h"

using namespace platform;

namespace {

// One platform on offer. Its index in the table below sets the place of its button, its check mark
// and its tag, kSinaTag plus the index, from which shareAdjustType finds the row again.
struct SharePlatformEntry {
    const char* title;
    const char* key;
    bool titled;  // gets the title and the address on its share data
};
const SharePlatformEntry kSharePlatforms[ComicShareViewController::kPlatformCount] = {
    {"微博", kSharePlatformSina, false},
    {"QQ空间", kSharePlatformQzone, true},
    {"QQ", kSharePlatformQQ, true},
    {"微信", kSharePlatformWechatSession, true},
    {"朋友圈", kSharePlatformWechatTimeline, true}};

// The interface file: the cover and the text side by side under the bar, the counter under the text,
// and the row of five platform buttons, each with its check mark.
std::vector<std::shared_ptr<View>> shareBuildPage(const std::shared_ptr<void>& owner) {
    auto page = View::create(Rect(0, 0, 320, 568));
    auto vc = std::static_pointer_cast<ComicShareViewController>(owner);
    if (!vc) return {page};
    vc->coverImageView = ImageView::create(Rect(10, 60, 75, 100));
    vc->shareContentField = TextView::create(Rect(95, 60, 215, 100));
    vc->shareContentField->setBackgroundColor(Color::white());
    vc->ContentNum = Label::create(Rect(210, 164, 100, 18));
    vc->ContentNum->setTextAlignment(TextAlignment::Right);
    vc->ContentNum->setTextColor(Color::rgb255(153, 153, 153));
    page->addSubview(vc->coverImageView);
    page->addSubview(vc->shareContentField);
    page->addSubview(vc->ContentNum);
    // The controller keeps the buttons and the buttons keep their handlers, so a strong pointer in
    // a handler would form a cycle and the page would never be freed.
    std::weak_ptr<ComicShareViewController> weak = vc;
    for (int i = 0; i < ComicShareViewController::kPlatformCount; ++i) {
        auto b = Button::buttonWithType(ButtonType::Custom);
        // Buttons stand 62 points apart with a gap of 4. For i = 2 the button spans x 130 to 188
        // and its mark starts at 170, over the upper right corner.
        b->setFrame(Rect(6 + i * 62, 200, 58, 40));
        b->setTitle(kSharePlatforms[i].title);
        b->setTitleColor(Color::rgb255(51, 51, 51));
        b->setBackgroundColor(Color::white());
        b->setTag(ComicShareViewController::kSinaTag + i);
        b->addTarget(vc, [weak](Control& sender) {
            auto self = weak.lock();
            auto* button = dynamic_cast<Button*>(&sender);
            if (self && button) self->shareBtnClick(*button);
        }, kControlEventTouchUpInside);
        auto mark = ImageView::create(Rect(6 + i * 62 + 40, 194, 22, 22));
        mark->setImage(Image::named("selectOk"));
        // Nothing is marked until shareBtnClick shows the mark of the tapped platform.
        mark->setHidden(true);
        page->addSubview(b);
        page->addSubview(mark);
        vc->platformButtons[i] = b;
        vc->checkMarks[i] = mark;
    }
    return {page};
}

const NibRegistration kShareRegistration(ComicShareViewController::kNibName, shareBuildPage);

// Replaces the first "%@" of the pattern only and does not scan the inserted value, so a "%@"
// inside a comic name or the reader's text stays as it is. A pattern without the placeholder comes
// back unchanged.
std::string shareFill(const std::string& pattern, const std::string& value) {
    std::string out = pattern;
    const auto at = out.find("%@");
    if (at != std::string::npos) out.replace(at, 2, value);
    return out;
}

}  // namespace

ComicShareViewController::ComicShareViewController() : ViewController(kNibName) {}

void ComicShareViewController::viewDidLoad() {
    // shared_from_this needs the controller to be owned by a shared_ptr already, otherwise it
    // throws.
    auto self = std::static_pointer_cast<ComicShareViewController>(shared_from_this());
    view()->setBackgroundColor(Color::rgb255(245, 245, 245));
    topView = TopBarView::initWithFrame(Rect(0, 0, 320, 45));
    topView->setDelegate(std::static_pointer_cast<TopBarViewDelegate>(self));
    if (topView->title()) topView->title()->setText("分享");
    if (topView->optionBtn()) topView->optionBtn()->setTitle("分享");
    view()->addSubview(topView);
    comicShareType = 7;
    residual_WordCount = kMaxWords;
    shareContentField->setDelegate(std::static_pointer_cast<TextViewDelegate>(self));
    // The recognizers belong to the page's view, so their handlers hold the page weakly, as the
    // buttons do.
    std::weak_ptr<ComicShareViewController> weak = self;
    auto swipe = SwipeGestureRecognizer::create([weak](GestureRecognizer&) {
        if (auto page = weak.lock()) page->backLastPage();
    });
    swipe->setDirection(kSwipeDirectionRight);
    view()->addGestureRecognizer(swipe);
    // A tap outside the text puts the keyboard away.
    auto tap = TapGestureRecognizer::create([weak](GestureRecognizer&) {
        if (auto page = weak.lock()) page->shareContentField->resignFirstResponder();
    });
    // Without this a recognized tap would cancel the touch for the view under it, and the platform
    // buttons could miss their taps.
    tap->setCancelsTouchesInView(false);
    view()->addGestureRecognizer(tap);
}

void ComicShareViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto app = AppServices::shared(); app && app->taviTabBarController()) app->taviTabBarController()->hideTabBar(true, false);
}

// Runs on each appearance, so the prepared text and the cover are set anew every time the page is
// shown. Without a comic the name and the cover address are empty.
void ComicShareViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    const std::string name = comicInfoDTO ? comicInfoDTO->name().value_or(std::string()) : std::string();
    shareContentField->setText(
        shareFill("我在用蓝蛟阁漫画iphone版看《%@》，手机也能看漫画，客户端下载地址：", name) +
        SystemConfig::getWebSiteBase() + "/z/app/mobile/iphone.html");
    // Text set by code does not pass through the delegate's change method, so the count is worked
    // out here. The length is cast to a signed type first, so that a text longer than the limit
    // gives a number below zero instead of wrapping round.
    residual_WordCount = kMaxWords - int64_t(text::utf16Length(shareContentField->text()));
    showCount();
    setImageWithURL(coverImageView, comicInfoDTO ? comicInfoDTO->coverUrl().value_or(std::string()) : std::string(),
                    Image::named("recommend_comic_default"));
}

void ComicShareViewController::showCount() {
    char text[40];
    // The limit is written out in the format and does not follow kMaxWords, so change the two
    // together.
    std::snprintf(text, sizeof text, "%ld/130", long(residual_WordCount));
    ContentNum->setText(text);
}

// Asked before the text changes, so the field still holds the old text and the new length has to
// be calculated. A change that starts at or past the limit is refused and the counter shows 0.
bool ComicShareViewController::textView_shouldChangeTextInRange_replacementText(TextView& tv, TextRange range,
                                                                               const std::string& replacement) {
    if (range.location >= size_t(kMaxWords)) {
        residual_WordCount = 0;
        showCount();
        return false;
    }
    const std::string& current = tv.text();
    const size_t length = text::utf16Length(current);
    const size_t end = std::min(length, range.location + range.length);
    // Old length less the replaced part plus the new part, all in UTF-16 units. With 50 units, a
    // range of 5 at 10 and a replacement of 3, `end` is 15 and the result is 50 - 5 + 3 = 48. The
    // two min calls keep a range reaching past the end from removing more than is there.
    const size_t after = length - (end - std::min(range.location, length)) + text::utf16Length(replacement);
    residual_WordCount = kMaxWords - int64_t(after);
    showCount();
    return true;
}

void ComicShareViewController::shareBtnClick(Button& button) {
    btnTag = uint64_t(button.tag());
    // The check marks act as a single choice: the mark whose tag matches is shown and the others
    // are hidden. A tag outside the platform range leaves them as they were.
    if (btnTag >= uint64_t(kSinaTag) && btnTag < uint64_t(kSinaTag + kPlatformCount))
        for (int i = 0; i < kPlatformCount; ++i) checkMarks[i]->setHidden(uint64_t(kSinaTag + i) != btnTag);
    if (auto app = AppServices::shared()) app->setComicShareType(comicShareType);
}

std::string ComicShareViewController::comicAddress() const {
    return SystemConfig::comicMobileAddress(comicInfoDTO ? comicInfoDTO->comicId().value_or(std::string()) : std::string());
}

// Stops with a short notice when there is no network, so nothing is handed to the share SDK. The
// chosen platform and the text remain for another try.
void ComicShareViewController::optionExecute() {
    if (!Utility::isExistenceNetwork()) {
        if (auto app = AppServices::shared()) app->openLumoView_DelayTime("网络死掉了，请揉捏客户端或刷新重试", 2);
        return;
    }
    shareAdjustType();
}

void ComicShareViewController::shareAdjustType() {
    // Also guards the table access below, since `btnTag - kSinaTag` is used as the index. This
    // alert gets no delegate, so closing it leaves the reader on the page to choose.
    if (btnTag < uint64_t(kSinaTag) || btnTag >= uint64_t(kSinaTag + kPlatformCount)) {
        Utility::requestAlertMessage_withTtle_withDelegate(std::string("请选择分享的方式"), std::string("提示"), {});
        return;
    }
    const SharePlatformEntry& entry = kSharePlatforms[btnTag - kSinaTag];
    const std::string name = comicInfoDTO ? comicInfoDTO->name().value_or(std::string()) : std::string();
    // The row without a title skips this step. Its post still carries the address, because that is
    // appended to the text below.
    if (entry.titled)
        ShareSdk::setPlatformData(entry.key, shareFill("蓝蛟阁漫画:《%@》", name), comicAddress());
    auto self = std::static_pointer_cast<ComicShareViewController>(shared_from_this());
    std::weak_ptr<ComicShareViewController> weak = self;
    // Takes whatever the cover view holds at this moment, which may still be the default picture
    // if the cover has not arrived.
    auto image = coverImageView->image();
    ShareSdk::postToPlatform(entry.key, shareFill("%@ 漫画地址:", shareContentField->text()) + comicAddress(),
                             std::const_pointer_cast<Image>(image), self,
                             [weak](const ShareResponse& response) {
                                 // The answer can come after the page has gone, in which case
                                 // nothing is shown. Code 5052 also ends here without a message,
                                 // and the page stays open.
                                 auto page = weak.lock();
                                 if (!page || response.responseCode == 5052) return;
                                 // The page is the delegate of this alert, so a button press in it
                                 // reaches alertView_clickedButtonAtIndex.
                                 Utility::requestAlertMessage_withTtle_withDelegate(
                                     std::string(response.responseCode == kShareResponseSuccess ? "分享成功" : "分享失败"),
                                     std::string("提示"), std::static_pointer_cast<TqAlertViewDelegate>(page));
                             });
}

// Goes back whichever button was pressed, after a failed post as well as a successful one.
void ComicShareViewController::alertView_clickedButtonAtIndex(TqAlertView&, long) { backLastPage(); }

// Shared by the right swipe and the result alert. Outside a navigation controller it does nothing.
void ComicShareViewController::backLastPage() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}
