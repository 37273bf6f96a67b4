/*
 * Shows a comic's grade and sends the reader's own, using one ComicGradeService for both. The
 * builder makes the cover, count and submit button, and viewDidLoad adds the bar, the stars and
 * the service. Each appearance sends "get"; the submit button sends "add" if a user is logged in.
 * Both replies arrive in requestDidFinishWithService_andError, where isGrade, set at sending,
 * decides whether the page closes after the refresh.
 */
#include "class/detail/ComicGradeViewController.h"

#include <cstdio>

#include "class/account/SignInController.h"
#include "class/common/AppGlobalData.h"
#include "class/common/AppServices.h"
#include "class/common/Utility.h"
#include "class/model/ComicInfoDTO.h"
#include "class/model/User.h"
#include "class/service/ComicGradeService.h"
#include "class/service/ServiceWords.h"
#include "platform/media/Image.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/WebImage.h"

using namespace platform;

namespace {

// What a grade taken without the service's words says.
constexpr const char* kGradedText = "评分成功";

// The interface file: the cover under the bar, the stars below it, the readers' count and the submit
// button.
std::vector<std::shared_ptr<View>> gradeBuildPage(const std::shared_ptr<void>& owner) {
    const Rect screen = Screen::mainScreen().bounds();
    const double w = screen.size.width;
    auto page = View::create(Rect(0, 0, w, screen.size.height));
    // The cast from void checks nothing: the owner passed in must really be a
    // ComicGradeViewController.
    auto vc = std::static_pointer_cast<ComicGradeViewController>(owner);
    auto cover = ImageView::create(Rect((w - 90) / 2, 80, 90, 120));
    auto count = Label::create(Rect(20, 335, w - 40, 20));
    count->setTextAlignment(TextAlignment::Center);
    count->setTextColor(Color::rgb255(102, 102, 102));
    auto submit = Button::buttonWithType(ButtonType::Custom);
    submit->setFrame(Rect((w - 140) / 2, 375, 140, 40));
    submit->setTitle("提交评分");
    submit->setTitleColor(Color::white());
    submit->setBackgroundColor(Utility::colorWithHexString("7cad16"));
    page->addSubview(cover);
    page->addSubview(count);
    page->addSubview(submit);
    // With no owner the page is still built, but no one holds its views by name and the button has
    // no action.
    if (vc) {
        vc->comicImageView = cover;
        vc->personNumLabel = count;
        vc->submitButton = submit;
        std::weak_ptr<ComicGradeViewController> weak = vc;
        submit->addTarget(vc, [weak](Control&) {
            if (auto self = weak.lock()) self->submitUsercommentary();
        }, kControlEventTouchUpInside);
    }
    return {page};
}

const NibRegistration kGradeRegistration(ComicGradeViewController::kNibName, gradeBuildPage);

}  // namespace

ComicGradeViewController::ComicGradeViewController() : ViewController(kNibName) {}

ComicGradeViewController::~ComicGradeViewController() {
    // The service is made in viewDidLoad, so it is null if the view was never loaded. Cancelling
    // ends a request still out when the page goes.
    if (comicGradeService_) comicGradeService_->cancelRequest();
}

void ComicGradeViewController::viewDidLoad() {
    const double w = Screen::mainScreen().bounds().size.width;
    view()->setBackgroundColor(Color::rgb255(245, 245, 245));
    auto self = std::static_pointer_cast<ComicGradeViewController>(shared_from_this());
    topView = TopBarView::initWithFrame(Rect(0, 20, w, 45));
    topView->setDelegate(std::static_pointer_cast<TopBarViewDelegate>(self));
    if (topView->title()) topView->title()->setText("评分");
    // Hidden because optionExecute does nothing on this page.
    if (topView->optionBtn()) topView->optionBtn()->setHidden(true);
    view()->addSubview(topView);
    // Must exist before the first beginRequestData, which uses it without a null check;
    // viewDidLoad runs ahead of viewDidAppear.
    comicGradeService_ = ComicGradeService::init();
    // Takes the band from 210 to 330, between the cover, which ends at 200, and the count label,
    // which starts at 335.
    starView = StarRatingView::create(Rect(0, 210, w, 120));
    starView->setBackgroundColor(Color::clear());
    starView->setDelegate(std::static_pointer_cast<StarRatingViewDelegate>(self));
    view()->addSubview(starView);
}

void ComicGradeViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Paired with the end call in viewWillDisappear; both must use the same page name.
    AnalyticsSdk::beginLogPageView(kPageName);
}

void ComicGradeViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    AnalyticsSdk::endLogPageView(kPageName);
}

void ComicGradeViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Without a comic the address is empty and the default cover is passed as the placeholder.
    setImageWithURL(comicImageView, comicInfoDTO ? comicInfoDTO->coverUrl().value_or(std::string()) : std::string(),
                    Image::named("recommend_comic_default"));
    beginRequestData("get");
}

void ComicGradeViewController::submitUsercommentary() {
    auto user = AppGlobalData::shareAppGlobalData()->user();
    if (user && user->isLogin()) {
        beginRequestData("add");
        return;
    }
    // The grade is not sent after the login by itself: this call ends here, and the reader has to
    // press submit again.
    auto login = SignInController::init();
    login->setSignInControllerState(0);
    presentViewController(login, true);
}

void ComicGradeViewController::beginRequestData(const std::string& act) {
    // Offline, the call returns before isGrade or the service is touched, so their values stay
    // those of the last request.
    if (!Utility::isExistenceNetwork()) {
        if (auto app = AppServices::shared()) app->openLumoView_DelayTime("网络死掉了，请揉捏客户端或刷新重试", 2);
        return;
    }
    isGrade = act != "get";
    comicGradeService_->act = act;
    comicGradeService_->comic_grade = std::to_string(ratInter);
    comicGradeService_->comic_id = comicInfoDTO ? comicInfoDTO->comicId() : std::nullopt;
    // Read anew for each request, because the reader may have logged in since the page opened.
    comicGradeService_->setLogin(loginInUse());
    comicGradeService_->asynchronousRequestWithDelegate(
        std::static_pointer_cast<HttpBaseServiceDelegate>(std::static_pointer_cast<ComicGradeViewController>(shared_from_this())));
}

void ComicGradeViewController::refreshview_comicScore(long count, float score) {
    // Turns a score into stars at the steps 9, 7, 5 and 3: 9.2 gives 5, 7.4 gives 4, 6.9 gives 3,
    // and anything below 3, including 0, gives 1.
    const int stars = score >= 9 ? 5 : score >= 7 ? 4 : score >= 5 ? 3 : score >= 3 ? 2 : 1;
    starView->setSelectedStars(stars);
    // Large enough for any long: 25 bytes of UTF-8 text and at most 20 characters of number.
    char text[80];
    std::snprintf(text, sizeof text, "当前评分人数为:%ld人", count);
    personNumLabel->setText(text);
}

void ComicGradeViewController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                   const std::optional<HttpError>& error) {
    // A failed request changes nothing on the page and shows no message here.
    if (error || service != comicGradeService_) return;
    const Value& reply = comicGradeService_->data();
    if (reply["code"].intValue() == 1) {
        refreshview_comicScore(long(reply["count"].integerValue()), float(reply["score"].doubleValue()));
        // Only a sent grade thanks the reader and leaves the page; the "get" of an appearance just
        // refreshes stars and count.
        if (isGrade) {
            Utility::noticeWithStatusBarWithString(serviceWords::orElse(reply["message"], kGradedText));
            if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
        }
        return;
    }
    // Reached by a refused "get" as well as a refused "add". The page stays open, so the reader
    // can try again.
    Utility::requestAlertMessage_withTtle_withDelegate(
        serviceWords::orElse(reply["message"], serviceWords::kRefusedText), std::string("友情提示"), {});
}

void ComicGradeViewController::backLastPage() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}
