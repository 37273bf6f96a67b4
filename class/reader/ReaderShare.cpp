/*
 * Takes a share made in the reader from the share sheet to its reward. shareComic builds the text
 * and link and opens the sheet, at once or after a cover fetch, with the weak delegate it is
 * given, such as one from ShareTurns::begin. The SDK's answer goes through that delegate to the
 * page's ShareAnswerListener with the flag fixed when the share began. shareFinished turns a
 * successful share-to-read answer into a service call, and shareCallReply records the reward or
 * says why there is none. The free functions keep no state: what they return is the caller's to
 * hold.
 */
#include "class/reader/ReaderShare.h"

#include "class/common/Notices.h"

#include <cstdlib>
#include <string>

#include "class/common/AppGlobalData.h"
#include "class/common/LoadMore.h"
#include "class/model/User.h"
#include "class/service/ServiceWords.h"
#include "class/model/AppStatus.h"
#include "class/common/ModalNavigationController.h"
#include "class/service/SystemConfig.h"
#include "class/common/UserConfig.h"
#include "class/common/Utility.h"
#include "class/model/Comic1.h"
#include "class/pay/VipPayViewController2.h"
#include "class/reader/ShareView.h"
#include "class/service/ShareCallService.h"
#include "class/common/AppServices.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"
#include "platform/sdk/ShareSdk.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/ViewController.h"

using namespace platform;

namespace readershare {

namespace {

// Each "%@" in turn takes the next value; a value's own "%@" is not filled again.
std::string fill(const std::string& pattern, std::initializer_list<std::string> values) {
    // Copies the text up to a placeholder, then its value, and resumes two characters on. "%@ by
    // %@" with "A" and "B" gives "A by B"; a placeholder with no value left vanishes, and values
    // left over are ignored.
    std::string out;
    auto next = values.begin();
    size_t from = 0;
    for (size_t at; (at = pattern.find("%@", from)) != std::string::npos; from = at + 2) {
        out += pattern.substr(from, at - from);
        if (next != values.end()) out += *next++;
    }
    return out + pattern.substr(from);
}

void presentSheet(const std::shared_ptr<ViewController>& reader, const std::string& text,
                  const std::shared_ptr<const Image>& picture, const std::weak_ptr<ShareSdkDelegate>& delegate) {
    // The SDK call takes a non-const image, hence the cast. The delegate is locked at this moment,
    // so one dropped during a cover fetch arrives as null.
    ShareSdk::presentShareSheet(reader, AppServices::kAppKey, text, std::const_pointer_cast<Image>(picture),
                                {kSharePlatformQzone, kSharePlatformQQ, kSharePlatformSina, kSharePlatformRenren,
                                 kSharePlatformWechatSession, kSharePlatformWechatTimeline},
                                delegate.lock());
}

// One share's way back from the SDK to the page, with what the share was when it began.
class ShareTurn : public ShareSdkDelegate {
public:
    ShareTurn(std::weak_ptr<ShareAnswerListener> listener, bool askedToRead)
        : listener_(std::move(listener)), askedToRead_(askedToRead) {}
    void didFinishShare(const ShareResponse& response) override {
        if (auto l = listener_.lock()) l->shareAnswered(response, askedToRead_);
    }
    void didCloseShareSheet() override {
        if (auto l = listener_.lock()) l->shareSheetClosed();
    }

private:
    std::weak_ptr<ShareAnswerListener> listener_;
    bool askedToRead_;
};

}  // namespace

std::shared_ptr<ShareSdkDelegate> ShareTurns::begin(const std::weak_ptr<ShareAnswerListener>& listener,
                                                    bool askedToRead) {
    auto turn = std::make_shared<ShareTurn>(listener, askedToRead);
    // The seventeenth share begun pushes out the first, whose delegate then has no owner here, so
    // a later answer to it does not reach the page.
    begun_.push_back(turn);
    while (begun_.size() > kKept) begun_.pop_front();
    return turn;
}

Rect screenRect(const Rect& viewFrame) {
    auto config = UserConfig::shareUserConfigInstance();
    const bool landscape = config && !config->isVerticalScreen();
    // Compared as a number, since text order would put "10.3" before "8.0"; strtod stops at the
    // second dot, so "7.1.2" reads as 7.1.
    const bool below8 = std::strtod(Device::systemVersion().c_str(), nullptr) < 8.0;
    // A 320 by 568 frame becomes 568 by 320 here; one already wider than tall is kept as it is.
    if (below8 && landscape && viewFrame.height() >= viewFrame.width())
        return Rect(viewFrame.origin.x, viewFrame.origin.y, viewFrame.height(), viewFrame.width());
    return viewFrame;
}

std::shared_ptr<ShareView> showShareView(const std::shared_ptr<ViewController>& reader,
                                         const std::weak_ptr<ShareViewDelegate>& delegate, const Rect& frame) {
    if (!reader) return nullptr;
    if (AppGlobalData::shareAppGlobalData()->appStatus()->fromAppStore() == 1) return nullptr;
    auto root = reader->view();
    // The tag is how an earlier panel is found, so a second call replaces it instead of stacking
    // another on top.
    if (auto old = root->viewWithTag(ShareView::kViewTag)) old->removeFromSuperview();
    auto panel = ShareView::loadFromNib(reader);
    if (!panel) return nullptr;
    panel->setTag(ShareView::kViewTag);
    panel->setDelegate(delegate);
    panel->setFrame(frame);
    root->addSubview(panel);
    root->bringSubviewToFront(panel);
    return panel;
}

void becomeVip(const std::shared_ptr<ViewController>& reader, const std::weak_ptr<vipPayDelegate>& delegate) {
    if (!reader) return;
    auto vip = VipPayViewController2::init();
    vip->setDelegate(delegate);
    vip->setBackType(1);
    vip->setPageState(kVipPageState);
    auto nav = ModalNavigationController::initWithRootViewController(vip);
    nav->setNavigationBarHidden(true);
    // The strip reader hides the status bar as it appears, so it is brought back once the offer
    // page is up.
    reader->presentViewController(nav, true, [] { Application::sharedApplication().setStatusBarHidden(false); });
}

std::shared_ptr<HttpTask> shareComic(const std::shared_ptr<ViewController>& reader, const std::shared_ptr<Comic1>& comic,
                                     const std::shared_ptr<const Image>& coverImage,
                                     const std::weak_ptr<ShareSdkDelegate>& sheetDelegate) {
    if (!reader) return nullptr;
    // The share target's way back into the application goes to the share SDK.
    if (auto app = AppServices::shared()) app->setComicShareType(7);

    auto text = [](const std::optional<std::string>& t) { return t.value_or(std::string()); };
    const std::string comicId = comic ? text(comic->comicId()) : std::string();
    const std::string link = SystemConfig::comicShareLink(comicId);
    ShareSdk::setWechatHandler(AppServices::kWechatAppId, AppServices::kWechatAppSecret, link);
    ShareSdk::setQQHandler(AppServices::kQQAppId, AppServices::kQQAppKey, link);
    // The values fill the format in this order: name, author, link. A null comic or an absent
    // field gives an empty string.
    const std::string shareText = fill(Utility::kComicShareTextFormat,
                                       {comic ? text(comic->name()) : std::string(),
                                        comic ? text(comic->authorName()) : std::string(), link});

    const std::string coverUrl = comic ? text(comic->coverUrl()) : std::string();
    // A cover in hand, or no address to fetch one from, opens the sheet now, and null tells the
    // caller there is no fetch to keep.
    if (coverImage || coverUrl.empty()) {
        presentSheet(reader, shareText, coverImage, sheetDelegate);
        return nullptr;
    }
    // Held weakly so a running fetch does not keep a closed reader alive; when the reader has
    // gone, no sheet opens.
    std::weak_ptr<ViewController> weakReader = reader;
    return HttpClient::send(HttpRequest::get(coverUrl), [weakReader, shareText, sheetDelegate](const HttpResult& result) {
        auto r = weakReader.lock();
        if (!r) return;
        std::shared_ptr<const Image> picture;
        if (result.ok() && result.response.status == 200) picture = Image::decode(result.response.body);
        presentSheet(r, shareText, picture, sheetDelegate);
    });
}

std::shared_ptr<ShareCallService> shareFinished(const ShareResponse& response, bool askedToRead,
                                                const std::shared_ptr<View>& view,
                                                const std::weak_ptr<HttpBaseServiceDelegate>& delegate) {
    if (response.responseCode != kShareResponseSuccess || !askedToRead) {
        if (view) ProgressHUD::hideAllHUDsForView_animated(view, true);
        return nullptr;
    }
    auto call = ShareCallService::init();
    // The login must be in place before the request is sent, as the reply is later credited to the
    // account the call was signed for.
    call->setLogin(loginInUse());
    call->asynchronousRequestWithDelegate(delegate);
    if (view) ProgressHUD::showHUDAddedTo_animated(view, true);
    return call;
}

ShareCallOutcome shareCallReply(const ShareCallService& service, const std::optional<HttpError>& error,
                                const std::shared_ptr<View>& view) {
    // The person shared to read: a call lost or refused is said, never left to look like a share that did
    // nothing (the lost one can still be earned by sharing again).
    if (error) {
        if (view) ProgressHUD::hideAllHUDsForView_animated(view, true);
        Utility::requestAlertMessage_withTtle_withDelegate(LoadMore::failureText(), "提示", {});
        return ShareCallOutcome::TransportError;
    }
    const Value& reply = service.data();
    log(reply["data"].toJSON());
    if (!service.rewarded()) {
        // A text in "msg" comes first, then the message inside "data", with kRefusedText as the
        // fallback.
        const Value& words = reply["msg"].isText() ? reply["msg"] : reply["data"]["message"];
        Utility::requestAlertMessage_withTtle_withDelegate(serviceWords::orElse(words, serviceWords::kRefusedText),
                                                           "提示", {});
        return ShareCallOutcome::Refused;
    }
    // Recorded before the account check below, under the service's own user id, so a logout while
    // the call ran does not lose the reward for the account that earned it.
    Utility::recordRewardedShareOfAccount(service.userId(), now());
    if (!service.sentForAccountInUse()) return ShareCallOutcome::AcceptedForAccountGone;
    // The reward's coins: the balance shown is the service's, when its answer gives one.
    auto global = AppGlobalData::shareAppGlobalData();
    // Saved only when refreshUserCoin reports true, and before the notice is posted, so its
    // listeners come after the new balance is stored.
    if (auto user = global->user(); user && user->refreshUserCoin(reply["data"]["returnData"]["coin"])) global->saveUser();
    kShareToReadSuccess.post();
    return ShareCallOutcome::Accepted;
}

}  // namespace readershare
