// The detail page's chapter gates, the purchase prompts with their buttons, the chapter purchase and
// its reply, chapters bought elsewhere, and opening the reader at a row or where reading stopped.
#include <cstdlib>
#include <string>
#include <vector>

#include "class/account/SignInController.h"
#include "class/common/AppGlobalData.h"
#include "class/common/LoadMore.h"
#include "class/model/AppStatus.h"
#include "class/common/ModalNavigationController.h"
#include "class/common/Utility.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/model/Comic1.h"
#include "class/model/DownloadChapterDTO.h"
#include "class/model/User.h"
#include "class/pay/LirraCoinChargeViewController.h"
#include "class/pay/LostSpend.h"
#include "class/pay/VipPayViewController2.h"
#include "class/reader/ReadComicManager.h"
#include "class/service/BuyChapterService.h"
#include "class/service/GetComicBasicInfoService.h"
#include "class/service/SpendLedger.h"
#include "class/common/AppServices.h"
#include "class/store/ComicCache.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/ReadHistory.h"
#include "platform/foundation/Log.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TableView.h"

using namespace platform;

namespace {

constexpr const char* kPromptTitle = "提示";
constexpr const char* kFirstPage = "kFirstPage";
constexpr const char* kKnownTitle = "知道啦";
constexpr const char* kBuyingChapterText = "章节购买中...";
constexpr const char* kBuyingBookText = "全本购买中...";
constexpr const char* kVipPageState = "漫画详情VIP充值";
constexpr const char* kCoinPageState = "漫画详情蓝蛟币充值";
constexpr const char* kPaidChapterNotice = "本章节为付费章节,蓝蛟币不足,请充值后阅读*^_^*";
constexpr const char* kVipChapterNotice = "本章节为vip章节,成为vip立即阅读*^_^*";

std::string fill(const std::string& pattern, const std::vector<int64_t>& values) {
    std::string out;
    size_t from = 0, next = 0;
    for (size_t at; (at = pattern.find("%ld", from)) != std::string::npos; from = at + 3) {
        out += pattern.substr(from, at - from);
        if (next < values.size()) out += std::to_string(values[next++]);
    }
    return out + pattern.substr(from);
}

int64_t leadingInteger(const std::optional<std::string>& text) {
    return text ? std::strtoll(text->c_str(), nullptr, 10) : 0;
}

bool isNotBought(int64_t buyed) { return buyed == 0 || buyed == -1; }

}  // namespace

// ===================== Row gate =====================

void ComicHomePageController2::readCurrentChapter(const std::shared_ptr<DownloadChapterDTO>& r) {
    if (!r) return;
    auto user = appGlobalData_->user();
    const bool review = appStatus_->fromAppStore() == 1;
    const int64_t vip = comic1_ ? comic1_->is_vip() : 0;
    auto prompt = [&](const std::string& text, long tag, const char* cancel, const char* sure) {
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            text, std::string(kPromptTitle), tag, std::string(cancel), std::string(sure), self());
    };
    std::weak_ptr<ComicHomePageController2> weak = self();
    auto open = [&] {
        SecondAnalyticsSdk::track(kReadEvent, Value::map({}));
        openReader(comic1_ ? comic1_->comicId() : comicId_, r->chapterId(), std::string(kFirstPage), [weak] {
            auto page = weak.lock();
            if (!page || !page->beginReadButton) return;
            page->beginReadButton->setTitle(kContinueReadTitle, kControlStateNormal);
            page->beginReadButton->setTitle(kContinueReadTitle, kControlStateHighlighted);
        });
    };

    if (r->is_view() != 0 || (user && user->shareState() == 1)) {
        open();
        return;
    }
    if ((vip == 1 || vip == 2) && r->type() == 2) {
        if (!(isNotBought(r->buyed()) && !r->price().isFree())) {
            open();
            return;
        }
        if (review) return;
        // A chapter whose price did not come whole is neither sold nor opened: it is said to have failed.
        if (!r->price().isPriced()) {
            Utility::requestAlertMessage_withTtle_withDelegate(std::string(ChapterPrice::kUnpricedText),
                                                               std::string(kPromptTitle), self());
            return;
        }
        const int64_t price = *r->price().coins();
        const int64_t coins = user ? user->userCoin() : 0;
        if (r->price().affordableWith(coins)) {
            offer_.chapter = r;
            offer_.shownIn = LoginGeneration::current();
            Utility::requestCoinAlertMessage_withTtle_withTag_withDelegate(
                fill("购买此章节需要%ld个蓝蛟币", {price}), std::string(kPromptTitle), kBuyChapterAlertTag, self());
        } else if (user && user->isLogin()) {
            prompt(fill("该章节为付费章节哦!请购买后进行阅读!阅读本章节需要消费%ld个蓝蛟币,您目前的蓝蛟币余额为%ld,"
                        "余额不足,请充值!",
                        {price, coins}),
                   kRechargeAlertTag, "取消", "充值");
        } else {
            prompt("该章节为付费章节,请登录后阅读", kPaidLoginAlertTag, "取消", "登录");
        }
        return;
    }
    if (vip == 3) {
        if (review) return;
        if (!isInLockWindow(r->pass_time())) {
            open();
        } else if (!user || !user->isLogin()) {
            prompt("该章节为VIP章节,需要登录后阅读", kVipLoginAlertTag, "取消", "登录");
        } else if (user->vipUser() == "1") {
            open();
        } else if (Utility::isShouldShowShareView()) {
            showShareView();
        } else {
            prompt("即将阅读的VIP章节暂时被封印啦,7天后解封,成为蓝蛟VIP会员立即解封哦~", kVipSealedAlertTag, "拒绝",
                   "成为VIP");
        }
        return;
    }
    open();
}

// ===================== Begin or continue =====================

void ComicHomePageController2::beginReadButtonPressed() {
    // Nothing loaded to read from: the page's reload view says so and offers the load again.
    if (!comic1_) {
        requestDataFail();
        return;
    }
    auto history = dm2_ ? dm2_->inMainGetReadHistoryWithComic(comicId_) : nullptr;
    // A history naming chapter "0" (or none) stands for a comic opened but never read: it points
    // nowhere, so reading starts at the first chapter as without a history.
    if (history && (history->chapterId().empty() || history->chapterId() == "0"))
        history = nullptr;

    std::shared_ptr<Chapter1> c;
    const auto& chapters = comic1_->chapterList();
    if (history) {
        for (const auto& chapter : chapters)
            if (chapter && chapter->chapterId() == history->chapterId()) {
                c = chapter;
                break;
            }
    } else {
        if (chapters.empty() || !chapters.front()) return;
        c = chapters.front();
    }

    auto inform = [](const char* text) {
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            std::string(text), std::string(kPromptTitle), 0, std::nullopt, std::string(kKnownTitle), {});
    };
    if (c && c->is_view() == 0) {
        const int64_t vip = comic1_->is_vip();
        auto user = appGlobalData_->user();
        if ((vip == 1 || vip == 2) && c->type() == 2 && isNotBought(c->buyed())) {
            inform(kPaidChapterNotice);
            return;
        }
        if (vip == 3 && isInLockWindow(c->pass_time()) && !(user && user->isLogin() && user->vipUser() == "1")) {
            inform(kVipChapterNotice);
            return;
        }
    }

    SecondAnalyticsSdk::track(kReadEvent, Value::map({}));
    if (history) openReader(history->comicId(), history->chapterId(), history->pageId(), {});
    else openReader(comic1_->comicId(), c->chapterId(), std::string(kFirstPage), {});
}

// ===================== Presenting the reader =====================

void ComicHomePageController2::openReader(const Text& comicId, const Text& chapterId, const Text& pageId,
                                          std::function<void()> completion) {
    auto reader = ReadComicManager::initReaderWithComicId_chapterId_pageId(comicId, chapterId, pageId);
    if (!reader) return;
    auto app = AppServices::shared();
    std::shared_ptr<ViewController> presenter;
    if (std::dynamic_pointer_cast<ModalNavigationController>(navigationController())) presenter = self();
    else if (app && app->taviTabBarController()) presenter = app->taviTabBarController();
    // Without the tab shell (a page shown on its own) the page presents the reader itself.
    if (!presenter) presenter = self();
    std::weak_ptr<AppServices> weakApp = app;
    presenter->presentViewController(reader, true, [completion, weakApp] {
        if (completion) completion();
        if (auto a = weakApp.lock(); a && a->taviTabBarController()) a->taviTabBarController()->hideTabBar(true, false);
    });
}

// ===================== Prompt buttons =====================

void ComicHomePageController2::alertView_clickedButtonAtIndex(AlertView& alert, long buttonIndex) {
    purchasePromptAnswered(alert.tag(), buttonIndex);
}

void ComicHomePageController2::purchasePromptAnswered(long tag, long buttonIndex) {
    switch (tag) {
    case kBuyChapterAlertTag:
        if (buttonIndex == 1) {
            buyChapterWithType(0);
        } else if (buttonIndex == 2) {
            auto user = appGlobalData_->user();
            const int64_t coins = user ? user->userCoin() : 0;
            // The list priced here is the list "购买" sends: a detail reply in between changes neither.
            const ChapterPrice whole = wholeBookPrice();
            if (!whole.isPriced()) {
                Utility::requestAlertMessage_withTtle_withDelegate(std::string(ChapterPrice::kUnpricedText),
                                                                   std::string(kPromptTitle), self());
                return;
            }
            const int64_t price = *whole.coins();
            offer_.bookPrice = price;
            offer_.shownIn = LoginGeneration::current();
            offer_.bookIds.clear();
            for (const auto& r : chapterList_)
                if (r && r->buyed() == 0 && r->type() == 2 && r->chapterId()) offer_.bookIds.push_back(*r->chapterId());
            if (coins < price)
                Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
                    fill("购买本书需要消费%ld蓝蛟币,您当前的蓝蛟币为%ld,余额不足,请充值", {price, coins}),
                    std::string(kPromptTitle), kRechargeAlertTag, std::string("拒绝"), std::string("充值"), self());
            else
                Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
                    fill("购买本书需要%ld蓝蛟币", {price}), std::string(kPromptTitle), kBuyBookAlertTag,
                    std::string("取消"), std::string("购买"), self());
        } else {
            isReadyLoading_ = false;
        }
        return;
    default:
        break;
    }
    if (buttonIndex != 1) return;
    switch (tag) {
    case kBuyBookAlertTag:
        buyChapterWithType(1);
        break;
    case kBoughtAlertTag:
        readCurrentChapter(chapterDTO_);
        break;
    case kVipLoginAlertTag:
        pushSignInFromPrompt(1);
        break;
    case kPaidLoginAlertTag:
        pushSignInFromPrompt(3);
        break;
    case kVipSealedAlertTag: {
        if (comicId_) Utility::removeJsonCacheWithComicId_withChapterID(*comicId_, std::nullopt);
        auto vip = VipPayViewController2::init();
        vip->setPageState(kVipPageState);
        if (auto nav = navigationController()) nav->pushViewController(vip, true);
        break;
    }
    case kRechargeAlertTag:
        pushCoinTopUp();
        break;
    default:
        break;
    }
}

void ComicHomePageController2::pushSignInFromPrompt(uint64_t previousPageType) {
    auto signIn = SignInController::init();
    signIn->setSignInControllerState(0);
    signIn->setPreviousPageType(previousPageType);
    if (auto nav = navigationController()) nav->pushViewController(signIn, true);
}

void ComicHomePageController2::pushCoinTopUp() {
    auto charge = LirraCoinChargeViewController::init();
    charge->setPageState(std::string(kCoinPageState));
    charge->setBType(0);
    if (auto nav = navigationController()) nav->pushViewController(charge, true);
}

// ===================== Purchase =====================

ChapterPrice ComicHomePageController2::wholeBookPrice() const {
    ChapterPrice sum(0);
    for (const auto& r : chapterList_)
        if (r && r->buyed() == 0 && r->type() == 2) sum = sum + r->price();
    return sum;
}

void ComicHomePageController2::buyChapterWithType(int type) {
    // The chapter the prompt named, whichever row was tapped last.
    if (type == 0 && !offer_.chapter) return;
    // One purchase at a time: the one out is heard to its end (the service may have taken it).
    if (buyService_ && buyService_->runningTransferCount() > 0) return;
    // Nor while a spend's lost answer is asked about (this page's or another's): the record of the one
    // open is kept, and a second sale is never made on a guess.
    if (SpendLedger::askAgainAboutOpenSpend()) {
        isReadyLoading_ = false;
        Utility::requestAlertMessage_withTtle_withDelegate(std::string(SpendLedger::kUnsettledText),
                                                           std::string(kPromptTitle), {});
        return;
    }
    busyHUDs_.show(type == 0 ? kBuyingChapterText : kBuyingBookText);
    buyType_ = type;
    buyService_ = BuyChapterService::init(offer_.shownIn);
    buyService_->setComic_id(static_cast<int32_t>(leadingInteger(comicId_)));
    if (comicId_) Utility::removeJsonCacheWithComicId_withChapterID(*comicId_, std::nullopt);
    Value ids = Value::list();
    purchase_ = Purchase{type, nullptr, {}, 0};
    if (type == 0) {
        purchase_.chapter = offer_.chapter;
        ids.push(leadingInteger(offer_.chapter->chapterId()));
        if (offer_.chapter->chapterId()) purchase_.ids.insert(*offer_.chapter->chapterId());
    } else {
        for (const auto& id : offer_.bookIds) {
            ids.push(leadingInteger(Text(id)));
            purchase_.ids.insert(id);
        }
        purchase_.bookPrice = offer_.bookPrice;
    }
    buyService_->setChapter(ids.toJSON());
    buyService_->setLogin(loginInUse());
    buyService_->asynchronousRequestWithDelegate(self());
}

void ComicHomePageController2::purchaseDidFinish(const Value& reply) {
    const auto answer = BuyChapterService::answerOf(reply);
    // An answer lost or unreadable says nothing, yet the service may have taken the coins: the page asks
    // for the chapters' states again before it says anything, so a chapter bought is shown bought and
    // never offered for a second payment.
    if (answer.outcome == BuyChapterService::Outcome::Unknown && buyService_ && buyService_->sentForAccountInUse() &&
        comicId_) {
        purchaseRecheck_ = buyService_->statesAfterLostAnswer(comicId_);
        purchaseRecheck_->asynchronousRequestWithDelegate(self());
        return;
    }
    purchaseAnswered(answer);
}

void ComicHomePageController2::purchaseRechecked(const std::shared_ptr<GetComicBasicInfoService>& recheck,
                                                 const std::optional<HttpError>& error) {
    if (error) {
        // The ask was lost as well: still unknown, so nothing is said to have failed, and the purchase
        // stays open until the service has been heard.
        closeLumo();
        isReadyLoading_ = false;
        lostspend::leaveUnknown(*recheck);
        Utility::requestAlertMessage_withTtle_withDelegate(std::string(lostspend::kUnknownText),
                                                           std::string(kPromptTitle), {});
        return;
    }
    if (!purchaseFoundSold()) return purchaseRechecked(std::nullopt, false);
    // Sold: the balance shown is the one the service holds now, asked before anything is said.
    auto page = self();
    lostspend::askAccount(*recheck, [page](const std::optional<lostspend::Held>& held) {
        page->purchaseRechecked(held ? held->coins : std::nullopt, true);
    });
}

bool ComicHomePageController2::purchaseFoundSold() const {
    const Purchase& sent = purchase_;
    std::set<std::string> ids = sent.ids;
    if (sent.type == 0 && sent.chapter && sent.chapter->chapterId()) ids = {*sent.chapter->chapterId()};
    size_t bought = 0;
    if (comic1_)
        for (const auto& c : comic1_->chapterList())
            if (c && c->chapterId() && ids.contains(*c->chapterId()) && c->buyed() == 1) ++bought;
    return !ids.empty() && bought == ids.size();
}

void ComicHomePageController2::purchaseRechecked(std::optional<int64_t> serviceCoins, bool sold) {
    BuyChapterService::Answer answer;
    if (sold) {
        // The service holds them bought: the sale was made, with the balance the service gave (or, when
        // that ask was lost, the price counted off as for a sale whose answer carries none).
        answer.outcome = BuyChapterService::Outcome::Bought;
        answer.message = BuyChapterService::kBoughtText;
        answer.coins = serviceCoins;
    }
    purchaseAnswered(answer);
}

void ComicHomePageController2::purchaseAnswered(const BuyChapterService::Answer& answer) {
    if (answer.outcome != BuyChapterService::Outcome::Bought) {
        // Refused or failed: no coins go, nothing is marked or registered; the service says why.
        closeLumo();
        isReadyLoading_ = false;
        // A reply that says nothing (lost, unreadable) or refuses without a reason is told as the
        // service's failure, not passed over or shown as an empty notice.
        Utility::requestAlertMessage_withTtle_withDelegate(LoadMore::failureText(answer.message),
                                                           std::string(kPromptTitle), {});
        return;
    }

    if (!buyService_ || !buyService_->sentForAccountInUse()) {
        // The account that paid has gone: its sale is not this account's to mark or to count.
        closeLumo();
        isReadyLoading_ = false;
        return;
    }
    auto user = appGlobalData_->user();
    auto cached = comicId_ ? ComicCache::shareComicCacheObj()->getComicWithComicId(*comicId_) : nullptr;
    auto markChapters = [](const Chapter1::List& chapters, const std::function<bool(const Chapter1&)>& which,
                           bool firstOnly) {
        for (const auto& chapter : chapters) {
            if (!chapter || !which(*chapter)) continue;
            chapter->setIs_view(1);
            chapter->setBuyed(1);
            if (firstOnly) return;
        }
    };
    const Purchase sold = purchase_;
    if (sold.type == 0) {
        // The chapter the purchase sent is the one bought, and the one "进去阅读" or the download opens.
        if (sold.chapter) chapterDTO_ = sold.chapter;
        if (sold.chapter) {
            const int64_t cost = sold.chapter->buyed() == 1 ? 0 : sold.chapter->price().coins().value_or(0);
            if (user) user->setUserCoin(BuyChapterService::balanceAfter(answer.coins, user->userCoin(), cost));
            sold.chapter->setIs_view(1);
            sold.chapter->setBuyed(1);
            const auto id = sold.chapter->chapterId();
            if (id) boughtChapterIds().insert(*id);
            auto same = [&id](const Chapter1& c) { return c.chapterId() == id; };
            if (cached) markChapters(cached->chapterList(), same, true);
            if (comic1_ && comic1_ != cached) markChapters(comic1_->chapterList(), same, true);
            for (const auto& r : downloadChapterDTOList_)
                if (r && r->chapterId() == id) {
                    r->setIs_view(1);
                    r->setBuyed(1);
                    break;
                }
        }
    } else {
        if (user) user->setUserCoin(BuyChapterService::balanceAfter(answer.coins, user->userCoin(), sold.bookPrice));
        // Only the chapters the purchase named are bought: one left out of the offer stays as it was.
        auto sent = [&sold](const Text& id) { return id && sold.ids.contains(*id); };
        auto named = [&sent](const Chapter1& c) { return sent(c.chapterId()); };
        if (cached) markChapters(cached->chapterList(), named, false);
        if (comic1_ && comic1_ != cached) markChapters(comic1_->chapterList(), named, false);
        if (chapterDTO_ && sent(chapterDTO_->chapterId())) chapterDTO_->setIs_view(1);
        for (const auto* rows : {&chapterList_, &downloadChapterDTOList_})
            for (const auto& r : *rows)
                if (r && sent(r->chapterId())) {
                    r->setIs_view(1);
                    r->setBuyed(1);
                    boughtChapterIds().insert(*r->chapterId());
                }
    }
    // The marks are the purchase's login's (checked above to be the one in use).
    if (cached) ComicCache::shareComicCacheObj()->cacheComic(cached, buyService_->sentInLogin());
    appGlobalData_->saveUser();

    if (isReadyLoading_) {
        closeLumo();
        if (chapterDTO_ && indexPath_) downloadChapter_withPath(chapterDTO_, *indexPath_);
    } else {
        if (tableView) tableView->reloadData();
        closeLumo();
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            answer.message, std::string(kPromptTitle), kBoughtAlertTag,
            std::string("暂时等等"), std::string("进去阅读"), self());
    }
    isReadyLoading_ = false;
}

std::string ComicHomePageController2::currentAccount() const {
    auto user = appGlobalData_ ? appGlobalData_->user() : nullptr;
    return user && user->isLogin() ? user->userId().value_or(std::string()) : std::string();
}

std::set<std::string>& ComicHomePageController2::boughtChapterIds() {
    if (const std::string now = currentAccount(); now != boughtAccount_) {
        boughtChapterIds_.clear();
        boughtAccount_ = now;
    }
    return boughtChapterIds_;
}

void ComicHomePageController2::accountChanged() {
    boughtChapterIds();
    offer_ = Offer{};
    placeLeftByReader_.clear();  // the last account's reading
    // The cached comic and the rows carry the last account's purchases: the comic is asked for again,
    // and a reply asked for by the last account is not taken for this one.
    if (comicId_) ComicCache::shareComicCacheObj()->removeCacheComicWithComicId(*comicId_);
    if (getComicBaseInfoService_) getComicBaseInfoService_->cancelRequest();
    if (isViewLoaded()) requestComicInfo();
}

void ComicHomePageController2::keepBoughtChapters(const Comic1& comic) const {
    // Another account's purchases are not this one's.
    if (boughtAccount_ != currentAccount()) return;
    for (const auto& chapter : comic.chapterList())
        if (chapter && chapter->chapterId() && boughtChapterIds_.contains(*chapter->chapterId())) {
            chapter->setIs_view(1);
            chapter->setBuyed(1);
        }
}

// ===================== Purchases made elsewhere =====================

void ComicHomePageController2::buySuccess(const ChaptersBought& bought) {
    if (!comicId_ || bought.comicId != *comicId_) return;
    // The first row and the first chapter of each index, so that a whole long comic bought costs one
    // pass over its chapters.
    std::unordered_map<int64_t, DownloadChapterDTO*> rowAt;
    std::unordered_map<int64_t, Chapter1*> chapterAt;
    rowAt.reserve(chapterList_.size());
    for (const auto& r : chapterList_)
        if (r) rowAt.try_emplace(r->chapterIndex(), r.get());
    if (comic1_) {
        chapterAt.reserve(comic1_->chapterList().size());
        for (const auto& chapter : comic1_->chapterList())
            if (chapter) chapterAt.try_emplace(chapter->index(), chapter.get());
    }
    auto& ids = boughtChapterIds();
    // Bought, not only readable: a whole-book purchase from this page must not count them again.
    for (int64_t i : bought.chapterIndexes) {
        if (const auto r = rowAt.find(i); r != rowAt.end()) {
            r->second->setIs_view(1);
            r->second->setBuyed(1);
            if (r->second->chapterId()) ids.insert(*r->second->chapterId());
        }
        if (const auto c = chapterAt.find(i); c != chapterAt.end()) {
            c->second->setIs_view(1);
            c->second->setBuyed(1);
            if (c->second->chapterId()) ids.insert(*c->second->chapterId());
        }
    }
    if (tableView) tableView->reloadData();
}
