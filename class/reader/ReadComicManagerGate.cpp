// The chapter gate of the data source: coin chapters and the seven-day VIP lock, with the prompts,
// their buttons and the coin purchase.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "class/account/SignInController.h"
#include "class/common/AppGlobalData.h"
#include "class/common/LoadMore.h"
#include "class/model/AppStatus.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/pay/ComicBuy_ChapterService.h"
#include "class/pay/VipPayViewController2.h"
#include "class/service/BuyChapterService.h"
#include "class/service/SpendLedger.h"
#include "class/pay/LostSpend.h"
#include "class/model/Comic1.h"
#include "class/reader/ReadComicManager.h"
#include "class/reader/ReaderShare.h"
#include "class/common/AppServices.h"
#include "class/store/ComicCache.h"
#include "platform/foundation/Checked.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/ViewController.h"

namespace {

constexpr const char* kPromptTitle = "提示";
constexpr const char* kCancelTitle = "取消";
constexpr const char* kFailureTitle = "友情提示";
constexpr const char* kBuyingText = "购买中...";

std::string format(const char* fmt, long a, long b = 0) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

}  // namespace

bool ReadComicManager::isReadOrNotRead_comicDTO(const std::shared_ptr<Chapter1>& chapter,
                                                const std::shared_ptr<Comic1>& comic) {
    if (!chapter || !comic) return true;
    if (chapter->is_view() != 0) return true;
    auto global = AppGlobalData::shareAppGlobalData();
    auto user = global ? global->user() : nullptr;
    auto status = global ? global->appStatus() : nullptr;
    const bool loggedIn = user && user->isLogin();
    const int64_t vip = comic->is_vip();

    if (vip == 1 || vip == 2) {
        if (chapter->type() != 2) return true;
        if (chapter->buyed() != 0 && chapter->buyed() != -1) return true;
        if (!loggedIn) {
            refuse(chapter, ReadGateRefusal::NeedsLogin, true, "该章节为付费章节,请登录后阅读", "登录");
            return false;
        }
        if (chapter->price().isFree()) return true;
        if (!status || status->fromAppStore() != 1) {
            refuse(chapter, ReadGateRefusal::Silent, false, {}, nullptr);
            return false;
        }
        // A chapter whose price did not come whole is never sold: it is said to have failed.
        if (!chapter->price().isPriced()) {
            Utility::requestAlertMessage_withTtle_withDelegate(std::string(ChapterPrice::kUnpricedText),
                                                               std::string(kPromptTitle), {});
            refuse(chapter, ReadGateRefusal::Silent, false, {}, nullptr);
            return false;
        }
        const long price = long(*chapter->price().coins());
        const int64_t coins = user->userCoin();
        if (!chapter->price().affordableWith(coins)) {
            refuse(chapter, ReadGateRefusal::NeedsCoins, true,
                   format("该章节为付费章节哦!请购买后进行阅读!阅读本章节需要消费%ld个蓝蛟币,您目前的蓝蛟币余额为%ld,余额不足,请充值!",
                          price, long(coins)),
                   "充值");
            return false;
        }
        refuse(chapter, ReadGateRefusal::NeedsPurchase, true, format("购买此章节需要%ld个蓝蛟币", price),
               "购买");
        return false;
    }

    if (vip == 3) {
        const int64_t passTime = platform::clampToInt64(std::trunc(chapter->pass_time().value_or(0)));
        const int64_t now = platform::clampToInt64(std::trunc(platform::now()));
        const int64_t d = platform::saturatingSub(now, passTime);
        const bool locked = d >= -86399 && d <= 604799;  // 0 to 6 whole days, counted toward zero
        if (!locked) return true;
        if (loggedIn && user->vipUser() == std::optional<std::string>("1")) return true;
        if (loggedIn) {
            buyComicOrBuyVipType_ = 1;
            // Outside store review the user is offered the VIP page; in review nothing is offered.
            const bool offer = status && status->fromAppStore() != 1;
            refuse(chapter, offer ? ReadGateRefusal::NeedsVip : ReadGateRefusal::Silent, offer, "这是VIP章节,请购买VIP",
                   "购买");
            return false;
        }
        refuse(chapter, ReadGateRefusal::NeedsLoginForVip, true, "该章节为VIP章节,需要登录后阅读", "登录");
        return false;
    }
    return true;
}

void ReadComicManager::refuse(const std::shared_ptr<Chapter1>& chapter, ReadGateRefusal refusal, bool prompt,
                              const std::string& message, const char* sureTitle) {
    // The purchase prompt's "购买" buys the chapter it named, wherever the reader is by then.
    if (refusal == ReadGateRefusal::NeedsPurchase) {
        promptedChapterId_ = chapter->chapterId();
        promptedIn_ = LoginGeneration::current();
    }
    if (prompt)
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            message, std::string(kPromptTitle), long(refusal), std::string(kCancelTitle), std::string(sureTitle),
            std::static_pointer_cast<TqAlertViewDelegate>(shared_from_this()));
    // Every refusal ends the reader's loading state, with or without a prompt.
    if (auto d = delegate()) d->chapterLoadDidStopAtGateWithChapterId_refusal(chapter->chapterId(), refusal);
}

std::shared_ptr<platform::ViewController> ReadComicManager::presenter() const {
    if (auto d = delegate())
        if (auto vc = d->readerViewController()) return vc;
    if (auto vc = readHomePage()) return vc;
    return reelReadController();
}

std::shared_ptr<platform::ViewController> ReadComicManager::topPresenter() const {
    auto from = presenter();
    if (!from) {
        platform::log(platform::LogLevel::Warning, "ReadComicManager: no reader to present from");
        return nullptr;
    }
    // The readers are presented without a navigation controller: the screen goes on top of the reader
    // (or of what the reader presents already).
    while (from->presentedViewController()) from = from->presentedViewController();
    return from;
}

void ReadComicManager::presentModally(const std::shared_ptr<platform::ViewController>& vc) {
    if (auto from = topPresenter()) from->presentViewController(vc, true, [] {});
}

void ReadComicManager::alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) {
    if (buttonIndex != 1) return;
    switch (alert.tag()) {
    case long(ReadGateRefusal::NeedsPurchase):
        beginBuyComicRequestData();
        break;
    case long(ReadGateRefusal::NeedsCoins):
    case long(ReadGateRefusal::NeedsVip): {
        // As the readers' own VIP prompt: the offer page in a stack of its own, so that an offer can
        // push the payment page, with the reader told of a finished purchase.
        readershare::becomeVip(topPresenter(), std::dynamic_pointer_cast<vipPayDelegate>(presenter()));
        break;
    }
    case long(ReadGateRefusal::NeedsLogin):
    case long(ReadGateRefusal::NeedsLoginForVip): {
        auto signIn = SignInController::init();
        signIn->setSignInControllerState(0);
        signIn->setDelegate(std::dynamic_pointer_cast<SignInControllerDeleagate>(presenter()));
        presentModally(signIn);
        break;
    }
    default:
        break;
    }
}

void ReadComicManager::beginBuyComicRequestData() {
    // One purchase at a time: the one out is heard to its end (the service may have taken it).
    if (buyChapterService_ && buyChapterService_->runningTransferCount() > 0) return;
    // Nor while a spend's lost answer is asked about: a second sale is never made on a guess.
    if (purchaseRecheck_ || SpendLedger::askAgainAboutOpenSpend()) {
        Utility::requestAlertMessage_withTtle_withDelegate(std::string(SpendLedger::kUnsettledText),
                                                           std::string(kFailureTitle), {});
        return;
    }
    if (auto app = AppServices::shared()) app->showLumo(kBuyingText);
    buyChapterService_ = ComicBuy_ChapterService::init(promptedIn_);
    buyChapterService_->setComicId(comicId_);
    buyChapterService_->setChapterIdArray({promptedChapterId_.value_or(chapterId_.value_or(std::string()))});
    buyChapterService_->setLogin(loginInUse());
    buyChapterService_->asynchronousRequestWithDelegate(
        std::static_pointer_cast<HttpBaseServiceDelegate>(shared_from_this()));
}

void ReadComicManager::purchaseDidFinish(const std::optional<platform::HttpError>& error) {
    if (HttpBaseService::isLoginChanged(error)) {
        // Prompted in a login that has ended: never sent, nothing taken or marked.
        if (auto app = AppServices::shared()) app->closeLumo();
        Utility::noticeWithStatusBarWithString(BuyChapterService::kLoginChangedText);
        return;
    }
    if (HttpBaseService::isSpendOpen(error)) {
        // Another spend was still open: this one was never sent.
        if (auto app = AppServices::shared()) app->closeLumo();
        Utility::requestAlertMessage_withTtle_withDelegate(std::string(SpendLedger::kUnsettledText),
                                                           std::string(kFailureTitle), {});
        return;
    }
    const BuyChapterService::Answer answer = error ? BuyChapterService::Answer{} : buyChapterService_->answer();
    if (answer.outcome == BuyChapterService::Outcome::Unknown && buyChapterService_->sentForAccountInUse() && comicId_) {
        // Lost or unreadable: the service may have taken the coins all the same. Its chapter states are
        // asked for before anything is said, the purchase still open meanwhile.
        if (auto app = AppServices::shared()) {
            app->closeLumo();
            app->showLumo(lostspend::kAskingText);
        }
        purchaseRecheck_ = BuyChapterService::statesAfterLostAnswerOf(*buyChapterService_, comicId_);
        purchaseRecheck_->asynchronousRequestWithDelegate(
            std::static_pointer_cast<HttpBaseServiceDelegate>(shared_from_this()));
        return;
    }
    const bool sold = answer.outcome == BuyChapterService::Outcome::Bought;
    if (sold && !buyChapterService_->sentForAccountInUse()) {
        // The account that paid has logged out: its sale is not the account logged in now.
        if (auto app = AppServices::shared()) app->closeLumo();
        return;
    }
    if (sold) return purchaseSold(answer.message);
    // Lost, unreadable or unexplained: the user is told the service failed rather than shown an empty notice.
    Utility::requestAlertMessage_withTtle_withDelegate(LoadMore::failureText(answer.message),
                                                       std::string(kFailureTitle), {});
    if (auto app = AppServices::shared()) app->closeLumo();
}

void ReadComicManager::purchaseSold(const std::string& message) {
    Utility::noticeWithStatusBarWithString(message);
    recordPurchaseOfCurrentChapter();
    if (comicId_) ComicCache::shareComicCacheObj()->removeCacheComicWithComicId(*comicId_);
    if (auto app = AppServices::shared()) app->closeLumo();
    // On to the chapter bought, even when the reader has moved on since the purchase left.
    const auto& sent = buyChapterService_->chapterIdArray();
    if (auto d = delegate(); d && !sent.empty()) d->skipeToChapterWithChapterId(sent.front());
}

void ReadComicManager::purchaseRechecked(const std::optional<platform::HttpError>& error) {
    auto recheck = std::exchange(purchaseRecheck_, nullptr);
    if (!recheck || !buyChapterService_) return;
    auto app = AppServices::shared();
    if (HttpBaseService::isLoginChanged(error) || !recheck->sentForAccountInUse()) {
        // The login that bought has ended: what the service holds for it lands nowhere now.
        if (app) app->closeLumo();
        return;
    }
    if (error) {
        // The ask was lost as well: still unknown, never said to have failed; asked again before the
        // next spend.
        if (app) app->closeLumo();
        lostspend::leaveUnknown(*recheck);
        Utility::requestAlertMessage_withTtle_withDelegate(std::string(lostspend::kUnknownText),
                                                           std::string(kFailureTitle), {});
        return;
    }
    const auto& sent = buyChapterService_->chapterIdArray();
    auto held = Comic1::initWithDetailReply(recheck->data(), comicId_);
    bool bought = held && !sent.empty();
    if (held)
        for (const auto& id : sent) {
            bool found = false;
            for (const auto& c : held->chapterList())
                if (c && c->chapterId() == std::optional<std::string>(id) && c->buyed() == 1) found = true;
            bought = bought && found;
        }
    if (!bought) {
        // The service holds it not bought: nothing was taken.
        if (app) app->closeLumo();
        Utility::requestAlertMessage_withTtle_withDelegate(LoadMore::failureText(std::string()),
                                                           std::string(kFailureTitle), {});
        return;
    }
    // Sold: the chapter opens, and the balance shown becomes the one the service holds.
    purchaseSold(BuyChapterService::kBoughtText);
    lostspend::askAccount(*recheck, [](const std::optional<lostspend::Held>&) {});
}

void ReadComicManager::recordPurchaseOfCurrentChapter() {
    // The chapter the purchase was sent for, even when the reader has moved on since.
    const auto& sent = buyChapterService_->chapterIdArray();
    auto chapter = sent.empty() ? nullptr : chapterWithId(sent.front());
    if (!chapter) return;
    // This reply carries no balance: the price comes off the coins once, and not for a chapter the
    // account held bought already.
    const int64_t cost = chapter->buyed() == 1 ? 0 : chapter->price().coins().value_or(0);
    // The bought chapter reads at once, also for a reader that keeps this data source.
    chapter->setIs_view(1);
    chapter->setBuyed(1);
    auto global = AppGlobalData::shareAppGlobalData();
    if (auto user = global ? global->user() : nullptr) {
        user->setUserCoin(BuyChapterService::balanceAfter(std::nullopt, user->userCoin(), cost));
        global->saveUser();
    }
    const auto& chapters = comic_->chapterList();
    const auto at = std::find(chapters.begin(), chapters.end(), chapter);
    if (at != chapters.end())
        kBuyCoinSuccess.post(ChaptersBought{comicId_.value_or(std::string()), {int64_t(at - chapters.begin())}});
}
