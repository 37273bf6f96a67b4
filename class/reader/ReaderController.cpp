// What both readers do alike: gates, purchases, history, bookmarks, panels and the share hand-offs.
#include "class/common/Notices.h"
#include "class/store/StoreNotices.h"
#include "class/reader/ReaderController.h"

#include "class/pay/LostSpend.h"

#include "platform/media/PixelBuffers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "class/common/AppGlobalData.h"
#include "class/common/LoadMore.h"
#include "class/model/AppStatus.h"
#include "class/common/ModalNavigationController.h"
#include "class/common/Routes.h"
#include "class/common/UserConfig.h"
#include "class/common/Utility.h"
#include "class/store/NewSaveReadHistoryTask.h"
#include "class/store/SaveReadHistoryTask.h"
#include "class/model/Chapter1.h"
#include "class/model/Comic1.h"
#include "class/model/ComicInfoDTO.h"
#include "class/model/Page1.h"
#include "class/model/User.h"
#include "class/pay/LirraCoinChargeViewController.h"
#include "class/reader/AdjustLuminanceView.h"
#include "class/reader/BookmarkManager.h"
#include "class/reader/ChapterManager.h"
#include "class/reader/GuideView.h"
#include "class/reader/LoadingView.h"
#include "class/reader/ReadComicManager.h"
#include "class/reader/ReaderShare.h"
#include "class/service/BuyChapterService.h"
#include "class/service/SpendLedger.h"
#include "class/service/GetComicBasicInfoService.h"
#include "class/service/ShareCallService.h"
#include "class/common/AppServices.h"
#include "class/store/Bookmark.h"
#include "class/store/Bookshelf1.h"
#include "class/store/BookshelfManager.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Screen.h"

using namespace platform;

namespace {

// Decides whether a chapter may be entered, sells chapters, keeps the place read and opens the
// readers' panels. gateForChapter picks a Gate, showGate turns it into an alert, panel or screen
// and notes the chapter in gateChapterIndex_, and alertButton acts on the tapped button by the
// alert's tag. A purchase runs from buyChapters through the reply handler to applyPurchase, with
// pendingPurchase_ keeping a second one out; a lost answer passes through purchaseRechecked first.
// The place is stored at intervals while reading and again by backPreviousPage, which sets
// closing_ so that late steps stand down.
std::string readerFormat(const char* fmt, long a, long b = 0) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

// Without a status the answer is false, so the gates go on to their prompts instead of staying
// silent.
bool fromAppStore() {
    auto status = AppGlobalData::shareAppGlobalData()->appStatus();
    return status && status->fromAppStore() == 1;
}

// The user as the shared data holds it now (a login or logout replaces it).
std::shared_ptr<User> currentUser() { return AppGlobalData::shareAppGlobalData()->user(); }

bool loggedIn(const std::shared_ptr<User>& user) { return user && user->isLogin(); }

// Only the exact text "1" counts as VIP; no user at all counts as not VIP.
bool isVip(const std::shared_ptr<User>& user) { return user && user->vipUser() == std::string("1"); }

}  // namespace

ReaderController::ReaderController() : spareBuffers_(std::make_unique<platform::pixelbuffers::SpareHold>()) {
    // newDm_ stays null when there is no persistence manager, which is why the history and
    // bookmark methods test it before use.
    pm_ = PersistenceManager::sharePersistenceManagerObj();
    newDm_ = pm_ ? pm_->databaseManager2() : nullptr;
    user_ = AppGlobalData::shareAppGlobalData()->user();
}

void ReaderController::showMascotLoadingOverlay() {
    // The frames are fetched at the first showing and held, so a later showing does not ask for
    // them again.
    if (!mascotFrames_) mascotFrames_ = holdMascotLoadingFrames();
    Utility::editLirraNiangLoadingViewInParent_andIsAdd(view(), true);
    // A guide already shown stays above it: under it the guide's one tap would never reach it.
    auto root = view();
    // A copy of the list is walked, because bringing a view to the front can reorder the root's
    // own list during the loop.
    const auto subviews = root->subviews();
    for (const auto& v : subviews)
        if (std::dynamic_pointer_cast<GuideView>(v)) root->bringSubviewToFront(v);
}

// Observers and delayed steps are removed by this object's address, since base() can no longer
// give a shared pointer once destruction has begun. The address matches the one they were
// registered with, because base() is a ReaderController pointer before it becomes a void one.
ReaderController::~ReaderController() {
    NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
    cancelPreviousPerformAll(static_cast<const void*>(this));
    if (coverTask_) coverTask_->cancel();
}

// Registrations go through this cast so that they carry the address of the ReaderController part.
// With several base classes, a void pointer made from another base could differ, and the
// destructor would then remove nothing.
std::shared_ptr<ReaderController> ReaderController::base() {
    return std::static_pointer_cast<ReaderController>(shared_from_this());
}

// The step is keyed by this reader, the operation name and an empty argument. backPreviousPage
// cancels "swtichScreenToLandscape" by that same key, so a renamed operation must be changed in
// both places.
void ReaderController::performStep(const std::string& operation, double seconds, std::function<void()> step) {
    performAfterDelay(std::static_pointer_cast<void>(base()), operation, "", seconds, std::move(step));
}

void ReaderController::observe(const Notice<>& notice, std::function<void(ReaderController&)> handler) {
    // Held weakly so that the registration does not keep the reader alive; the lock then holds it
    // for as long as the handler runs.
    std::weak_ptr<ReaderController> weak = base();
    notice.observe(std::static_pointer_cast<void>(base()), [weak, handler] {
        if (auto s = weak.lock()) handler(*s);
    });
}

void ReaderController::observePlatform(const char* name,
                                       std::function<void(ReaderController&, const Notification&)> handler) {
    std::weak_ptr<ReaderController> weak = base();
    NotificationCenter::defaultCenter().addObserver(std::static_pointer_cast<void>(base()), name,
                                                    [weak, handler](const Notification& n) {
                                                        if (auto s = weak.lock()) handler(*s, n);
                                                    });
}

void ReaderController::observeCommonNotifications() {
    observe(kPictureViewToolBar, [](ReaderController& r) { r.toolBarsNotification(); });
    observe<std::shared_ptr<TucaoView>>(kPopUpTucaoEditView, [](ReaderController& r, const std::shared_ptr<TucaoView>& v) {
        r.tucaoMenuNotication(v);
    });
    observe(kApplicationExit, [](ReaderController& r) { r.applicationExitNotification(); });
    // Both login notices lead to the same method, which returns early when the pages were asked
    // for in the login that is current.
    observe(kUserIsLoginOrLogOut, [](ReaderController& r) { r.dropPagesOfAnEndedLogin(); });
    observe(kLoginSuccessed, [](ReaderController& r) { r.dropPagesOfAnEndedLogin(); });
}

void ReaderController::dropPagesOfAnEndedLogin() {
    // Pages asked for in the current login are still good, and a closing reader has no use for a
    // reload.
    if (closing_ || pagesAskedIn_.isCurrent()) return;
    pagesAskedForNow();
    reloadForAnotherLogin();
}

// There are two ways to the guide. After a change of reading mode it comes with the tip, whatever
// the counter says and without being counted; otherwise it is offered once per reader object and
// only while the shared counter allows.
void ReaderController::scheduleGuide(double guideDelay, double tipDelay, int64_t showsAtMost) {
    auto app = AppServices::shared();
    if (app && app->isChangeReadModel()) {
        performLater("showGuideView", guideDelay, &ReaderController::showGuideView);
        // The flag is used up here, so the next opening takes the counted path again.
        app->setIsChangeReadModel(false);
        performLater("showTip", tipDelay, &ReaderController::showTip);
        return;
    }
    if (guideOffered_) return;
    // Set before the counter is looked at, so a reader that was refused the guide once does not
    // ask again on a later call.
    guideOffered_ = true;
    auto data = AppGlobalData::shareAppGlobalData();
    auto status = data->appStatus();
    // With showsAtMost 0, a counter of 0 passes and is raised to 1 below; the next reader finds 1
    // > 0 and returns here.
    if (!status || status->showComicGuideCount() > showsAtMost) return;
    performLater("showGuideView", guideDelay, &ReaderController::showGuideView);
    // Counted and saved when the guide is scheduled, not when it appears, so a reader closed
    // during the delay has used up its showing too.
    status->setShowComicGuideCount(status->showComicGuideCount() + 1);
    data->saveAppStatus();
}

void ReaderController::showGuideView() {
    auto root = view();
    root->addSubview(GuideView::initWithFrame_parent(root->bounds(), shared_from_this()));
}

// Gives 0 for portrait and 1 for landscape; without a configuration it answers 1.
int ReaderController::getCurrentScreenState() const {
    auto config = UserConfig::shareUserConfigInstance();
    return config && config->isVerticalScreen() ? 0 : 1;
}

unsigned ReaderController::supportedInterfaceOrientations() {
    return getCurrentScreenState() == 0 ? kInterfaceOrientationMaskPortrait : kInterfaceOrientationMaskLandscape;
}

InterfaceOrientation ReaderController::preferredInterfaceOrientationForPresentation() {
    // Taken from the same state as supportedInterfaceOrientations, so that the preferred
    // orientation stays within the supported mask. The two have to change together.
    return getCurrentScreenState() == 0 ? InterfaceOrientation::Portrait : InterfaceOrientation::LandscapeRight;
}

Size ReaderController::turnedScreenSize() const {
    const Rect b = Screen::mainScreen().bounds();
    return Size(b.width(), b.height());
}

// Gives null without a comic and for an index outside the list, so the -1 of indexOfChapter can be
// passed straight in. The entry found may itself be null, and callers test the result either way.
std::shared_ptr<Chapter1> ReaderController::chapterAt(int64_t index) const {
    if (!comic_) return nullptr;
    const auto& chapters = comic_->chapterList();
    if (index < 0 || index >= int64_t(chapters.size())) return nullptr;
    return chapters[size_t(index)];
}

// Gives the first chapter with this id, or -1 when there is no comic, no id or no match.
int64_t ReaderController::indexOfChapter(const Text& chapterId) const {
    if (!comic_ || !chapterId) return -1;
    const auto& chapters = comic_->chapterList();
    for (size_t i = 0; i < chapters.size(); ++i)
        if (chapters[i] && chapters[i]->chapterId() == chapterId) return int64_t(i);
    return -1;
}

void ReaderController::popUpNotificationViewWithNotice(const std::string& text, double seconds) {
    ProgressHUD::showTextAddedTo(view(), text, seconds);
}

// ---- The gate --------------------------------------------------------------------------------------------

ReaderController::Gate ReaderController::gateForChapter(const Chapter1& n, double now) const {
    // Only decides and shows nothing, so it can be asked without side effects; showGate acts on
    // the result. An is_vip of 1 or 2 takes the coin rules, 3 takes the time seal, and other
    // values, as well as a missing comic (0), fall to the last line.
    const int64_t vip = comic_ ? comic_->is_vip() : 0;
    const auto user = currentUser();
    const bool store = fromAppStore();
    const bool strip = isStripReader();
    // The paged reader enters any chapter it is told it may view; the strip reader only one marked 1.
    if (strip ? n.is_view() == 1 : n.is_view() != 0) return Gate::Open;
    // Whole seconds since pass_time, both sides cut to integers first: now 1000.9 and pass_time
    // 400.2 give 1000 - 400 = 600. The result is negative while pass_time lies ahead, and a
    // missing pass_time counts as 0.
    const int64_t d = int64_t(std::trunc(now)) - int64_t(std::trunc(n.pass_time().value_or(0)));
    // Both ends of the window belong to the seal.
    const bool sealed = d >= kSealBefore && d <= kSealAfter;

    if (vip == 1 || vip == 2) {
        // Only type 2 chapters are sold. For the others the strip reader goes in, while the paged
        // reader stays out without a word, as is_view has already refused it above.
        if (n.type() != 2) return strip ? Gate::Open : Gate::Silent;
        if (!strip) {
            // Buy state -1 without a login goes straight to the login screen in the paged reader,
            // ahead of the store test and with no prompt in between.
            if (n.buyed() == -1 && !loggedIn(user)) return Gate::LoginScreen;
            // A buy state unknown (the chapter was fetched without an account) is offered for coins
            // like an unbought chapter, as the strip reader and the detail page do; the service
            // charges nothing for a chapter the account holds already.
            if (n.buyed() != 0 && n.buyed() != -1) return Gate::Silent;
            if (n.price().isFree()) return Gate::Open;
        }
        // Tested before the login and the price, so that none of the paid prompts below appears in
        // a store build.
        if (store) return Gate::Silent;
        if (!loggedIn(user)) return Gate::LoginPaidPrompt;
        // A chapter whose price did not come whole is never sold: the gate says it failed.
        if (!n.price().isPriced()) return Gate::UnpricedPrompt;
        // user cannot be null here, because loggedIn has already refused a missing one. For a
        // price of 30, a balance of 50 leads to the coin prompt and one of 20 to the top-up
        // prompt.
        return n.price().affordableWith(user->userCoin()) ? Gate::CoinPrompt : Gate::TopUpPrompt;
    }
    if (vip == 3) {
        if (strip && n.type() != 3) return Gate::Open;
        // Outside the window the two readers differ: the strip reader opens the chapter, the paged
        // one goes by is_view alone and stays silent.
        if (!sealed) return strip ? Gate::Open : Gate::Silent;
        if (!loggedIn(user)) return store ? Gate::Silent : Gate::LoginVipPrompt;
        // Either a VIP account or a share state of 1 lifts the seal; this comes before the store
        // test, so it holds in a store build too.
        if (isVip(user) || user->shareState() == 1) return Gate::Open;
        if (store) return Gate::Silent;
        return Utility::isShouldShowShareView() ? Gate::SharePanel : Gate::SealPrompt;
    }
    return strip ? Gate::Open : Gate::Silent;
}

// Returns true only for Gate::Open, the one case in which the caller may enter the chapter. Every
// other gate returns false once its prompt, panel or screen has been asked for.
bool ReaderController::showGate(Gate gate, int64_t chapterIndex) {
    // Kept for later: the alert's answer arrives in alertButton, which knows only a tag and a
    // button, and reads here which chapter was meant.
    gateChapterIndex_ = chapterIndex;
    const auto next = chapterAt(chapterIndex);
    const auto user = currentUser();
    // A chapter outside the list or a price without a coin count reads as 0, which matters only to
    // the texts of the coin and top-up prompts.
    const long price = next ? long(next->price().coins().value_or(0)) : 0;
    const long coins = user ? long(user->userCoin()) : 0;
    const AlertTags& tags = alertTags();
    std::weak_ptr<TqAlertViewDelegate> delegate = std::static_pointer_cast<TqAlertViewDelegate>(base());
    const bool strip = isStripReader();
    switch (gate) {
    case Gate::Open: return true;
    case Gate::Silent: break;
    case Gate::CoinPrompt:
        // Notes the login in which the price was shown. buyChapters passes it to the service, so
        // that a tap made after the login changed does not buy for another account.
        purchasePromptIn_ = LoginGeneration::current();
        Utility::requestCoinAlertMessage_withTtle_withTag_withDelegate(
            readerFormat(strip ? "购买此章节需要%ld个蓝蛟币,您目前还剩%ld个蓝蛟币"
                               : "购买此章节需要%ld个蓝蛟币,您还剩%ld个蓝蛟币",
                         price, coins),
            std::string(kPromptTitle), tags.coin, std::static_pointer_cast<AlertViewDelegate>(base()));
        break;
    case Gate::TopUpPrompt:
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            readerFormat("该章节为付费章节哦!请购买后进行阅读!阅读本章节需要消费%ld个蓝蛟币,"
                         "您目前的蓝蛟币余额为%ld,余额不足,请充值!",
                         price, coins),
            std::string(kPromptTitle), tags.topUp, std::string("取消"), std::string("充值"), delegate);
        break;
    case Gate::UnpricedPrompt:
        Utility::requestAlertMessage_withTtle_withDelegate(std::string(ChapterPrice::kUnpricedText),
                                                           std::string(kPromptTitle), delegate);
        break;
    case Gate::LoginPaidPrompt:
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            std::string("该章节为付费章节,请登录后阅读"), std::string(kPromptTitle), tags.loginPaid, std::string("取消"),
            std::string("登录"), delegate);
        break;
    case Gate::LoginVipPrompt:
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            std::string("该章节为VIP章节,请登录后阅读"), std::string(kPromptTitle), tags.loginVip, std::string("取消"),
            std::string("登录"), delegate);
        break;
    case Gate::SharePanel: showShareView(); break;
    case Gate::SealPrompt:
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            std::string(strip ? "下一章节七天后才能阅读，成为蓝蛟阁VIP会员可以立即阅读"
                              : "即将阅读的VIP章节暂时被封印啦,7天后解封,成为蓝蛟VIP会员立即解封哦~"),
            std::string(kPromptTitle), tags.seal, std::string(strip ? "取消" : "拒绝"), std::string("成为VIP"), delegate);
        break;
    case Gate::LoginScreen: presentLogin(std::nullopt); break;
    case Gate::TopUpPage: presentTopUpPage(); break;
    }
    return false;
}

// ---- Alerts ----------------------------------------------------------------------------------------------

void ReaderController::alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) {
    // Both alert classes end in alertButton, which tells the prompts apart by tag alone, so the
    // tags must differ from one another.
    alertButton(alert.tag(), buttonIndex);
}

void ReaderController::alertView_clickedButtonAtIndex(AlertView& alert, long buttonIndex) {
    alertButton(alert.tag(), buttonIndex);
}

// Button 1 confirms in the prompts that have two answers. Turning one down leaves the strip reader
// as it is, while the paged reader either stands on its page again or closes, depending on the
// tag. The user and the balance are read at the tap, not at the time the prompt appeared.
void ReaderController::alertButton(long tag, long index) {
    const AlertTags& t = alertTags();
    const bool strip = isStripReader();
    auto user = currentUser();
    const long coins = user ? long(user->userCoin()) : 0;
    std::weak_ptr<TqAlertViewDelegate> delegate = std::static_pointer_cast<TqAlertViewDelegate>(base());
    // This prompt has three answers: 1 buys the chapter at the gate, 2 goes on to the whole book,
    // and the rest turn it down.
    if (tag == t.coin) {
        if (index == 1) {
            // The gate's own chapter: never one past the list.
            const auto next = chapterAt(gateChapterIndex_);
            if (next && next->chapterId()) buyChapters({*next->chapterId()}, 0, gateChapterIndex_, purchasePromptIn_);
        } else if (index == 2) {
            ChapterPrice whole;
            unboughtPaidChapterIds(&whole);
            // Refused before the sum is read out of its optional below; a sum that is not fully
            // priced must not be offered.
            if (!whole.isPriced()) {
                Utility::requestAlertMessage_withTtle_withDelegate(std::string(ChapterPrice::kUnpricedText),
                                                                   std::string(kPromptTitle), delegate);
                return;
            }
            const long sum = long(*whole.coins());
            // With a sum of 120, a balance of 100 leads to the top-up prompt, and one of exactly
            // 120 goes on to the purchase prompt.
            if (coins < sum) {
                Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
                    readerFormat("购买本书需要消费%ld蓝蛟币,您当前的蓝蛟币为%ld,余额不足,请充值", long(sum),
                                 coins),
                    std::string(kPromptTitle), t.topUp, std::string("拒绝"), std::string("充值"), delegate);
            } else {
                // Noted afresh, because the whole-book prompt is the one whose confirmation sends
                // the purchase.
                purchasePromptIn_ = LoginGeneration::current();
                Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
                    readerFormat("购买本书需要%ld蓝蛟币", long(sum)), std::string(kPromptTitle), t.wholeBook,
                    std::string("取消"), std::string("购买"), delegate);
            }
        } else if (!strip) {
            reloadPosition();
        }
        return;
    }
    if (tag == t.topUp) {
        if (index == 1) presentTopUpPage();
        else if (!strip) reloadPosition();
        return;
    }
    if (tag == t.loginPaid || tag == t.loginVip) {
        if (index == 1) {
            presentLogin(tag == t.loginPaid ? 4 : 2);
            // A login changes the chapters' buy states, for coin chapters as for VIP ones.
            isToLogin_ = true;
        } else if (!strip) {
            backPreviousPage();
        }
        return;
    }
    if (tag == t.accepted) {
        // Only says so: the sale was applied when the service's answer came.
        if (!strip) reloadPosition();
        return;
    }
    if (tag == t.seal) {
        if (index == 1) becomeVip();
        else if (!strip) backPreviousPage();
        return;
    }
    if (tag == t.wholeBook) {
        // Turning down the whole book does nothing in either reader, unlike the other prompts,
        // which move the paged reader.
        if (index != 1) return;
        // Collected again at the tap instead of being carried over from the prompt, so chapters
        // marked bought in between drop out.
        auto ids = unboughtPaidChapterIds();
        // The busy notice goes up only when a request was really sent, since the reply is what
        // closes it.
        if (buyChapters(ids, 1, gateChapterIndex_, purchasePromptIn_))
            busyHUDs_.show(kWholeBookBusyText);
        return;
    }
    // The paged reader's refusal alert, or another alert of its own: the reader closes, keeping its place.
    if (!strip) backPreviousPage();
}

// ---- Purchases -------------------------------------------------------------------------------------------

std::vector<std::string> ReaderController::unboughtPaidChapterIds(ChapterPrice* sum) const {
    // Takes type 2 chapters whose buy state is exactly 0 and which have an id. Of three chapters
    // with type and state (2, 0), (2, -1) and (3, 0), only the first is listed and priced. The sum
    // covers the same chapters as the ids, so the price shown and the purchase sent agree.
    std::vector<std::string> ids;
    ChapterPrice total(0);
    if (comic_)
        for (const auto& c : comic_->chapterList()) {
            if (!c || c->buyed() != 0 || c->type() != 2 || !c->chapterId()) continue;
            ids.push_back(*c->chapterId());
            total = total + c->price();
        }
    // The caller may pass no sum when it needs just the ids.
    if (sum) *sum = total;
    return ids;
}

bool ReaderController::buyChapters(const std::vector<std::string>& chapterIds, int32_t kind, int64_t gateChapterIndex,
                                   LoginGeneration promptedIn) {
    // Also holds while a lost answer is being checked, since the reply handler puts the purchase
    // back for that time. Without it a second tap could charge the same chapters twice.
    if (pendingPurchase_) {
        log(LogLevel::Info, "reader: a purchase is under way, the tap is ignored");
        return false;
    }
    // Kind 0, single chapters, needs at least one id; kind 1, the whole book, may go out with an
    // empty list.
    if (!comicId_ || (chapterIds.empty() && kind == 0)) return false;
    Value list = Value::list();
    // The ids are held as text but sent as numbers: "1024" becomes 1024, and the list travels as
    // JSON like [1024]. Text that does not start with a number would become 0.
    for (const auto& id : chapterIds) list.push(Value(int64_t(std::strtoll(id.c_str(), nullptr, 10))));
    buyType_ = kind;
    // The stored comic data is dropped before the request goes out, whatever the answer will be,
    // so that buy states from before the purchase are not read back from it.
    Utility::removeJsonCacheWithComicId_withChapterID(*comicId_, std::nullopt);
    auto service = BuyChapterService::init(promptedIn);
    service->setComic_id(int32_t(std::strtol(comicId_->c_str(), nullptr, 10)));
    service->setChapter(list.toJSON());
    buyService_ = service;
    // Set together with buyService_ before the request starts, because the reply handler ignores a
    // reply whose service is not buyService_ or that finds no pending purchase.
    pendingPurchase_ = Purchase{chapterIds, kind, gateChapterIndex, std::nullopt};
    service->setLogin(loginInUse());
    service->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(base()));
    return true;
}

// Marks the bought chapters in the reader's comic, settles the balance and tells the rest of the
// application. It serves both an answered purchase and one found only by the later check. The
// caller must have made sure that the paying account is still the one in use.
void ReaderController::applyPurchase(const Purchase& bought) {
    auto user = currentUser();
    // Counts only what was not held already: with chapters at 30 (state 0) and 20 (state 1), the
    // cost is 30, though both are marked and reported.
    int64_t cost = 0;
    std::vector<int64_t> indexes;
    if (comic_) {
        const auto& chapters = comic_->chapterList();
        for (size_t i = 0; i < chapters.size(); ++i) {
            const auto& c = chapters[i];
            if (!c || !c->chapterId()) continue;
            // Goes by the comic's own list, so an id the comic does not list is passed over and
            // adds neither cost nor index.
            if (std::find(bought.chapterIds.begin(), bought.chapterIds.end(), *c->chapterId()) == bought.chapterIds.end())
                continue;
            // Bought for good: a later whole-book purchase neither lists it nor charges it again. A
            // chapter held bought already costs nothing now.
            if (c->buyed() != 1) cost = platform::saturatingAdd(cost, c->price().coins().value_or(0));
            // Marked after the cost is counted, since the test above reads the buy state that
            // changes here.
            c->setIs_view(1);
            c->setBuyed(1);
            indexes.push_back(int64_t(i));
        }
    }
    // The balance is set before the notice is posted, so listeners that read it see the new one.
    if (user) user->setUserCoin(BuyChapterService::balanceAfter(bought.serviceCoins, user->userCoin(), cost));
    // The indexes are positions in the comic's chapter list, and the comic id goes with them so
    // listeners can tell which comic is meant. Nothing is posted when no chapter was marked.
    if (!indexes.empty()) kBuyCoinSuccess.post(ChaptersBought{comicId_.value_or(std::string()), std::move(indexes)});
    AppGlobalData::shareAppGlobalData()->saveUser();
    // The strip starts again on the chapter bought; a reader closed meanwhile has nothing to show.
    if (isStripReader() && !closing_) continueAfterUnlockAtChapter(bought.gateChapterIndex);
}

void ReaderController::presentTopUpPage() {
    auto page = LirraCoinChargeViewController::init();
    page->setPageState(kTopUpPageState);
    page->setBType(1);
    auto nav = ModalNavigationController::initWithRootViewController(page);
    nav->setNavigationBarHidden(true);
    std::weak_ptr<ReaderController> weak = base();
    presentViewController(nav, true, [weak] {
        Application::sharedApplication().setStatusBarHidden(false);
        auto s = weak.lock();
        // Only the paged reader drops its stored comic data once the page is up; the reader is
        // held weakly, as it may be gone by then.
        if (s && !s->isStripReader() && s->comicId_) Utility::removeJsonCacheWithComicId_withChapterID(*s->comicId_, std::nullopt);
    });
}

void ReaderController::presentLogin(std::optional<uint64_t> previousPageType) {
    auto login = SignInController::init();
    login->setSignInControllerState(0);
    // Without a type the login screen keeps its own default.
    if (previousPageType) login->setPreviousPageType(*previousPageType);
    login->setDelegate(std::static_pointer_cast<SignInControllerDeleagate>(base()));
    // Pushed when the reader sits in a navigation controller and presented otherwise, so it works
    // for both ways of opening a reader.
    if (auto nav = navigationController()) nav->pushViewController(login, true);
    else presentViewController(login, true);
}

void ReaderController::presentToViewController(const std::shared_ptr<ViewController>& controller) {
    if (!controller) return;
    auto nav = ModalNavigationController::initWithRootViewController(controller);
    nav->setNavigationBarHidden(true);
    presentViewController(nav, true, [] { Application::sharedApplication().setStatusBarHidden(false); });
}

// ---- Replies ---------------------------------------------------------------------------------------------

void ReaderController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                           const std::optional<HttpError>& error) {
    // Closed before the reply is sorted, so the busy notice goes away on each path below. The
    // reply is then offered to the tucao handling, the share call, the purchase check and the
    // purchase, in that order.
    busyHUDs_.close();
    if (tucaoRequestDidFinish(service, error)) return;
    if (auto call = std::dynamic_pointer_cast<ShareCallService>(service)) {
        const auto outcome = readershare::shareCallReply(*call, error, view());
        if (outcome == readershare::ShareCallOutcome::TransportError) return;
        if (outcome == readershare::ShareCallOutcome::Accepted) shareUnlocked();
        ProgressHUD::hideAllHUDsForView_animated(view(), true);
        isShareToRead_ = false;
        return;
    }
    // Compared by identity, not by type. The null test matters: a missing service would otherwise
    // equal an empty purchaseRecheck_. The field is emptied before the reply is handled.
    if (service && service == purchaseRecheck_) {
        purchaseRechecked(std::exchange(purchaseRecheck_, nullptr), error);
        return;
    }
    auto buy = std::dynamic_pointer_cast<BuyChapterService>(service);
    // A reply that does not belong to the purchase under way is dropped here and changes nothing.
    if (!buy || buy != buyService_) return;
    // Taken out and cleared before anything is decided, so that the early returns below leave
    // buying possible again; only the check of a lost answer puts it back.
    const std::optional<Purchase> sent = pendingPurchase_;
    pendingPurchase_.reset();
    buyService_ = nullptr;
    if (!sent) return;
    // Tested ahead of other errors, as is the open spend below. Otherwise both would count as lost
    // answers, and the service would be asked about a purchase that was never sent.
    if (HttpBaseService::isLoginChanged(error)) {
        // Prompted in a login that has ended: never sent, nothing taken or marked.
        popUpNotificationViewWithNotice(BuyChapterService::kLoginChangedText);
        return;
    }
    if (HttpBaseService::isSpendOpen(error)) {
        // Another spend's outcome is still asked about: never sent, nothing taken.
        popUpNotificationViewWithNotice(SpendLedger::kUnsettledText);
        return;
    }
    // A lost answer is read as one that says nothing of the sale.
    const auto answer = error ? BuyChapterService::Answer{} : buy->answer();
    // Asked only while the paying account is still in use and the comic is known; otherwise an
    // unknown outcome falls through to the failure text below.
    if (answer.outcome == BuyChapterService::Outcome::Unknown && buy->sentForAccountInUse() && comicId_) {
        // The service may have taken the coins all the same: its chapter states are asked for before
        // anything is said, the purchase still under way (never sent a second time meanwhile).
        pendingPurchase_ = sent;
        // Heard to its end in the purchase's login: a sale found is applied even when the reader has
        // closed meanwhile, and never to a login made since.
        purchaseRecheck_ = buy->statesAfterLostAnswer(comicId_);
        purchaseRecheck_->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(base()));
        return;
    }
    const bool strip = isStripReader();
    switch (answer.outcome) {
    case BuyChapterService::Outcome::Refused: {
        // Refused: said (as the failure when the service gives no reason), nothing changes (the paged
        // reader closes when it is acknowledged).
        std::weak_ptr<TqAlertViewDelegate> none;
        Utility::requestAlertMessage_withTtle_withDelegate(
            LoadMore::failureText(answer.message), std::string(kPromptTitle),
            strip ? none : std::static_pointer_cast<TqAlertViewDelegate>(base()));
        return;
    }
    case BuyChapterService::Outcome::Bought:
        // The account that paid has logged out: its sale is not the account logged in now.
        if (!buy->sentForAccountInUse()) return;
        // Applied now, whatever is on screen or becomes of the alert: the service has taken the coins.
        applyPurchase(Purchase{sent->chapterIds, sent->kind, sent->gateChapterIndex, answer.coins});
        // A single button under the accepted tag: tapping it sells nothing more, it only lets the
        // paged reader stand on its page again.
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            answer.message, std::string(kPromptTitle), alertTags().accepted, std::nullopt, std::string("确定"),
            std::static_pointer_cast<TqAlertViewDelegate>(base()));
        return;
    case BuyChapterService::Outcome::Failed:
    case BuyChapterService::Outcome::Unknown:
        // Nothing taken; a failure without a reason of the service's is told as the service's failure.
        Utility::requestAlertMessage_withTtle_withDelegate(LoadMore::failureText(answer.message),
                                                           std::string(kPromptTitle), {});
        return;
    }
}

void ReaderController::purchaseRechecked(const std::shared_ptr<GetComicBasicInfoService>& reply,
                                         const std::optional<HttpError>& error) {
    // Ends the pending purchase before the branches, so that none of the returns below leaves
    // buying blocked.
    const std::optional<Purchase> sent = std::exchange(pendingPurchase_, std::nullopt);
    if (!sent || !reply->sentForAccountInUse()) return;  // the account that paid has gone
    if (error) {
        // The ask was lost as well: still unknown, so nothing is said to have failed, and the spend stays
        // open (nothing is offered again) until the service has been heard.
        lostspend::leaveUnknown(*reply);
        Utility::requestAlertMessage_withTtle_withDelegate(std::string(lostspend::kUnknownText),
                                                           std::string(kPromptTitle), {});
        return;
    }
    // Built from the reply as a separate comic, used just to read the buy states; the reader's own
    // comic is changed only by applyPurchase. A reply that cannot be read gives none, which leaves
    // sold at 0.
    auto held = Comic1::initWithDetailReply(reply->data(), comicId_);
    size_t sold = 0;
    if (held)
        for (const auto& c : held->chapterList())
            if (c && c->chapterId() && c->buyed() == 1 &&
                std::find(sent->chapterIds.begin(), sent->chapterIds.end(), *c->chapterId()) != sent->chapterIds.end())
                ++sold;
    // The sale counts only as a whole: with ids 11 and 12 sent and just 11 reported bought, sold
    // is 1 against 2 and the failure is told. The empty list is tested apart, since 0 == 0 would
    // otherwise pass for a sale.
    if (sent->chapterIds.empty() || sold != sent->chapterIds.size()) {
        Utility::requestAlertMessage_withTtle_withDelegate(LoadMore::failureText(std::string()),
                                                           std::string(kPromptTitle), {});
        return;
    }
    // Sold: the balance shown is the one the service holds now, asked before anything is said (heard to
    // its end, the reader held until then, as the purchase was).
    auto reader = base();
    lostspend::askAccount(*reply, [reader, bought = *sent](const std::optional<lostspend::Held>& account) {
        // Copied because a captured value is const inside this lambda, and the balance still has
        // to be filled in.
        Purchase sale = bought;
        // When the account could not be read the balance stays unset, and applyPurchase then has
        // only the held balance and the counted cost to go by.
        sale.serviceCoins = account ? account->coins : std::nullopt;
        reader->applyPurchase(sale);
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            std::string(BuyChapterService::kBoughtText), std::string(kPromptTitle), reader->alertTags().accepted,
            std::nullopt, std::string("确定"), std::static_pointer_cast<TqAlertViewDelegate>(reader));
    });
}

// ---- History ---------------------------------------------------------------------------------------------

void ReaderController::recordReadPage(bool withDel) {
    // Its own hold on the comic: the shelf's look-up below can let a reply in that takes the reader's.
    const auto comic = comic_;
    if (!comic) return;
    updatelatestReadChapterWithBookshelf();
    const auto& chapters = comic->chapterList();
    // Compared with the first listed chapter; an empty list or a null first entry counts as not
    // the first.
    const bool isFirstChapter = !chapters.empty() && chapters.front() && chapters.front()->chapterId() == chapterId_;
    bool isFinishRead = false;
    // True on the last page of the current chapter, whichever chapter that is: with 20 pages, only
    // at the 20th. It does not say that the comic is finished.
    if (chapter_ && chapter_->pageList() && !chapter_->pageList()->empty() && chapter_->pageList()->back())
        isFinishRead = chapter_->pageList()->back()->pageId() == pageId_;
    // Without a data source the comic is taken to be an online one.
    const bool online = readComicManager_ ? readComicManager_->isOnlineComic() : true;
    Utility::updateReadHistory_withComicID_withChapterID_withPageID_withDel_isFirstChapter_isFinishRead_isOnlineComic(
        historyPageIndex(), comicId_, chapterId_, pageId_, withDel, isFirstChapter, isFinishRead, online);
    // A page settled: the place goes to the store too, not only when the reader closes.
    if (!withDel) savePlaceWhileReading();
}

// Keeps quick page turning from writing to the store at each page. If the interval were 30
// seconds, a save at 100 and a page at 110 give a wait of 20; further pages before 130 return at
// once because one save is already due, and that save takes the place reached by then.
void ReaderController::savePlaceWhileReading() {
    if (closing_ || placeSaveDue_) return;
    const double wait = placeSavedAt_ + kPlaceSaveSeconds - RunLoop::main().clockSeconds();
    if (wait <= 0) {
        // The interval has passed already, so the save runs now and starts the next interval.
        savePlaceDue();
        return;
    }
    placeSaveDue_ = true;
    performLater("savePlaceDue", wait, &ReaderController::savePlaceDue);
}

void ReaderController::savePlaceDue() {
    // Cleared first, even when closing, because this is the step the flag was waiting for.
    placeSaveDue_ = false;
    if (closing_) return;  // the close saves the place itself
    placeSavedAt_ = RunLoop::main().clockSeconds();
    // Asked for at the moment of saving, since pages may have turned since the step was scheduled.
    takePlaceOnScreen();
    if (comic_ && chapter_ && page_) saveReadHistoryInfo();
}

void ReaderController::saveReadHistoryInfo() {
    // A place needs the comic, the chapter and the page; if one is missing, neither the shelf nor
    // the store is touched.
    if (!newDm_ || !comic_ || !chapter_ || !page_) return;
    updatelatestReadChapterWithBookshelf();
    // The shelf entry is changed right here, while the write of the history goes to the database's
    // background queue.
    newDm_->backgroundTaskQueue()->addOperation(SaveReadHistoryTask::initWithComic_andChapter_andPage(comic_, chapter_, page_));
}

void ReaderController::updatelatestReadChapterWithBookshelf() {
    if (!comicId_ || !chapterId_) return;
    auto shelf = AppGlobalData::shareAppGlobalData()->bookshelfManager();
    if (!shelf || !shelf->getBookshelfWithComicId(*comicId_)) return;  // not on the shelf: nothing to name
    // The row names the place last read, the one "继续阅读" opens: an earlier chapter read again is
    // named too, as is the first chapter of a comic put on the shelf before it was read.
    auto source = readComicManager_ && readComicManager_->comic() ? readComicManager_->comic() : comic_;
    if (!source) return;
    const auto& chapters = source->chapterList();
    auto read = std::find_if(chapters.begin(), chapters.end(), [&](const auto& c) { return c && c->chapterId() == chapterId_; });
    if (read == chapters.end()) return;  // a chapter the comic does not list yet: nothing to name
    const std::string name = (*read)->name().value_or(std::string());
    // Compared as objects, which works because read was found in this same list; true only for the
    // last chapter listed.
    const bool newest = chapters.back() == *read;
    const std::string chapterId = *chapterId_;
    // Onto the shelf's entry as it is now (the comic may have been put on the shelf, or the shelf synced,
    // since the reader opened), only the fields the place read changes.
    shelf->changeBookshelf(*comicId_, [&](Bookshelf1& entry) {
        // Returning false leaves the entry unchanged. On a second page of chapter 8 of 10, id and
        // name already match and it stops here; in chapter 10 it writes once more if the unread or
        // update mark is still set, then stops as well.
        if (entry.latestReadChapterId == chapterId && entry.latestReadChapterName == name &&
            (!newest || (!entry.isNotRead && !entry.isHasUpdate)))
            return false;  // nothing new: no store write at every page recorded
        entry.latestReadChapterId = chapterId;
        entry.latestReadChapterName = name;
        entry.lastReadTime = platform::now();  // the shelf sync keeps the newer of this and the server's
        // Only the last chapter clears the marks, so rereading an earlier one does not hide that
        // there is something new.
        if (newest) {
            entry.isNotRead = false;
            entry.isHasUpdate = false;
        }
        return true;
    });
}

void ReaderController::newSaveReadHistoryInfo() {
    // Needs no loaded chapter or page, unlike saveReadHistoryInfo, since it hands over ids and the
    // page index instead. Without a user the record goes out with no user id.
    if (!newDm_ || !comic_) return;
    auto user = currentUser();
    newDm_->backgroundTaskQueue()->addOperation(
        NewSaveReadHistoryTask::initWithComic_andChapterId_andPageId_andPageIndex_andUserId(
            comic_, chapterId_, pageId_, historyPageIndex(), user ? user->userId() : std::nullopt));
}

void ReaderController::applicationExitNotification() {
    // The reader is not marked as closing here, so a regular close afterwards still saves its
    // place.
    takePlaceOnScreen();
    if (comic_ && chapter_ && page_) saveReadHistoryInfo();
}

// Closes the reader in a fixed order: take the place, store it, tell the listeners, turn the
// screen upright, then dismiss. The order matters, because the notices and the dismissal let other
// pages read the place that was just handed over.
void ReaderController::backPreviousPage() {
    if (closing_) return;
    // Set first, so that a second tap returns above and the delayed save, a login notice and the
    // strip's restart after a purchase leave the reader alone from here on.
    closing_ = true;
    takePlaceOnScreen();
    if (comic_ && chapter_ && page_ && newDm_) {
        saveReadHistoryInfo();
        newSaveReadHistoryInfo();
        kFinishSync.post();
        // Told once more when the tasks have run, so that a page reloading at once does not keep the
        // position from before.
        newDm_->backgroundTaskQueue()->addOperationWithBlock(
            [] { dispatchMain([] { kFinishSync.post(); }); });
    }
    // Passing true also keeps recordReadPage from starting another timed save.
    if (loggedIn(currentUser())) recordReadPage(true);
    auto& app = Application::sharedApplication();
    app.setStatusBarHidden(false, true);
    // Both readers hand the screen back upright: the strip reader read in landscape too, or the pages
    // under it, laid out for portrait, would stay sideways and blank. A turn to landscape the opening put
    // off (a reader closed at once) must not come after it.
    cancelPreviousPerform(static_cast<const void*>(this), "swtichScreenToLandscape", "");
    app.setStatusBarOrientation(InterfaceOrientation::Portrait, false);
    kBackReloadComicHomePage2VC.post(chapterId_);
    dismissReader();
}

// Returns false when the reader was not presented, which tells the system that the gesture was not
// handled.
bool ReaderController::accessibilityPerformEscape() {
    if (!presentingViewController()) return false;
    backPreviousPage();
    return true;
}

void ReaderController::dismissReader() {
    spareBuffers_.reset();
    // Captures nothing of the reader, so it can run after the dismissal even if the reader is gone
    // by then.
    auto done = [] {
        if (auto app = AppServices::shared()) app->setIsComicReadPage(false);
        Application::sharedApplication().setStatusBarHidden(false);
        kBackToComicHomePage.post();
    };
    // Without a presenter there is no dismissal to wait for, so the closing steps run at once.
    if (auto presenter = presentingViewController()) presenter->dismissViewControllerAnimated(true, done);
    else done();
}

// ---- Menus and panels ------------------------------------------------------------------------------------

void ReaderController::popUpChapterView() {
    const Size s = turnedScreenSize();
    // The frame starts at the right edge with no width: on a 1024 by 768 screen it is (1024, 0, 0,
    // 768). The bookmark panel starts the same way.
    chapterManager_ = ChapterManager::initWithFrame_parentPointer_withChapterId_withComicId_withComic(
        Rect(s.width, 0, 0, s.height), shared_from_this(), chapterId_, comicId_, comic_);
}

void ReaderController::popUpLuminanceView() {
    const Size s = turnedScreenSize();
    auto config = UserConfig::shareUserConfigInstance();
    luminanceView1_ = AdjustLuminanceView::initWithFrame_currentLuminanceValue_WithParentPoint(
        Rect(0, 0, s.width, s.height), config ? config->luminanceValue() : 0.0, shared_from_this());
}

void ReaderController::sliderCurrentValueChanged(double value) {
    // Bounded once and then used for both the overlay and the stored setting, so the next opening
    // dims the same as what was on screen.
    const double dimming = UserConfig::boundedDimming(value);
    if (luminanceView_) luminanceView_->setAlpha(dimming);
    if (auto config = UserConfig::shareUserConfigInstance()) config->setLuminanceValue(dimming);
}

void ReaderController::addBookmark() {
    if (!comic_ || !chapter_ || !page_ || !newDm_) return;
    // A bookmark counts as present when one with the same page id is stored. A page without an id
    // matches none and is therefore added.
    bool exists = false;
    for (const auto& mark : newDm_->getBookmark())
        exists = exists || (mark && page_->pageId() && mark->pageId() == *page_->pageId());
    if (!exists) {
        // The paged reader stores the data source's comic where there is one; the strip reader
        // uses its own.
        const auto comic = !isStripReader() && readComicManager_ && readComicManager_->comic() ? readComicManager_->comic() : comic_;
        newDm_->addBookmarkWithComic_chapter_page(comic, chapter_, page_);
    }
    popUpNotificationViewWithNotice(exists ? kBookmarkExists : kBookmarkAdded, kBookmarkNoticeSeconds);
}

void ReaderController::popUpBookmarkView() {
    const Size s = turnedScreenSize();
    bookMarkMag_ = BookmarkManager::initWithFrame_parentPointer_withComicID(Rect(s.width, 0, 0, s.height),
                                                                            shared_from_this(), comicId_);
}

void ReaderController::popUpHelpView() {
    // The tool bars are hidden before the guide is added over the page.
    showMenuView(true);
    showGuideView();
}

// Says whether a bookmarked chapter may be opened, and tells the person why when it may not. A
// chapter the comic does not list is let through, since there is nothing to judge it by.
bool ReaderController::checkBookMark(const Text& chapterId) {
    const auto c = chapterAt(indexOfChapter(chapterId));
    if (!c) return true;
    // Returns false after the alert, so that each refusal is told and returned in one statement.
    auto refuse = [](const char* text) {
        Utility::requestAlertMessage_withTtle_withDelegate(std::string(text), std::string(kPromptTitle), {});
        return false;
    };
    // A chapter the reader may view now (bought in the application, or opened by a share) opens.
    if (c->is_view() == 1) return true;
    const auto user = currentUser();
    const int64_t age = int64_t(std::trunc(platform::now())) - int64_t(std::trunc(c->pass_time().value_or(0)));
    // There is no lower bound here, unlike in gateForChapter: an age of -50, with pass_time still
    // ahead, counts as sealed. A missing pass_time gives a very large age instead.
    if (age <= kBookmarkSealAfter && c->type() == 3) {
        if (!loggedIn(user)) return refuse("这是VIP章节,请先登录");
        if (!isVip(user)) {
            if (isStripReader() && Utility::isShouldShowShareView()) {
                showShareView();
                return false;
            }
            return refuse("这是VIP章节,请购买VIP");
        }
    }
    if (c->type() == 2) {
        if (!loggedIn(user)) return refuse("这是收费章节,请先登录");
        // An unknown buy state (-1) is refused like an unbought one; other states pass.
        if (c->buyed() == 0 || c->buyed() == -1) return refuse("这是收费章节,请到网站购买");
    }
    return true;
}

// ---- End of comic ----------------------------------------------------------------------------------------

void ReaderController::showGuessYouLikeView() {
    if (fromAppStore()) return;
    auto root = view();
    // An earlier panel is found by its tag and removed, so repeated calls do not stack panels on
    // one another.
    if (auto old = root->viewWithTag(GuessYouLikeView::kTag)) old->removeFromSuperview();
    auto panel = GuessYouLikeView::loadFromNib(std::static_pointer_cast<void>(base()));
    if (!panel) return;
    panel->setTag(GuessYouLikeView::kTag);
    panel->setDelegate(std::static_pointer_cast<GuessYouLikeViewDelegate>(base()));
    panel->setFrame(screenRect());
    GuessYouLikeViewInfo info;
    // Without a comic the panel still appears, with its author fields left empty.
    if (comic_) {
        info.authorName = comic_->authorName();
        info.authorPhotoUrl = comic_->avatar();
    }
    panel->setInfo(info);
    root->addSubview(panel);
    root->bringSubviewToFront(panel);
}

void ReaderController::button_buttonClickAtIndex(const std::shared_ptr<Button>& /*button*/, long index) {
    if (index == 0) postYuePiao();
    else if (index == 1) shareComic();
}

void ReaderController::comicButton_comicIfo(const std::shared_ptr<Button>& /*button*/, const PushBottomInfo& item) {
    // An id of 0 stands for no comic, so there is no page to open.
    if (item.comicId == 0) return;
    // Only the id, cover and name are known from the button; the detail page is opened with these
    // alone.
    auto dto = ComicInfoDTO::init();
    dto->setComicId(std::to_string(item.comicId));
    dto->setCoverUrl(item.coverUrl);
    dto->setName(item.name);
    presentToViewController(Routes::comicDetail(dto));
}

void ReaderController::postYuePiao() {
    auto dto = ComicInfoDTO::init();
    dto->setComicId(comicId_);
    if (comic_) dto->setName(comic_->name());
    presentToViewController(Routes::monthTicket(dto));
}

// ---- Share to read ---------------------------------------------------------------------------------------

void ReaderController::showShareView() {
    readershare::showShareView(shared_from_this(), std::static_pointer_cast<ShareViewDelegate>(base()), screenRect());
}

Rect ReaderController::screenRect() { return readershare::screenRect(view()->frame()); }

void ReaderController::shareViewButtonClick_clickAtIndex(const std::shared_ptr<ShareView>& /*panel*/, int index) {
    switch (index) {
    case 0: becomeVip(); break;
    case 1:
        // Set before shareComic, which hands the flag to the share turn as it starts.
        isShareToRead_ = true;
        shareComic();
        break;
    case 2: shareViewClosed(); break;
    default: break;
    }
}

void ReaderController::becomeVip() {
    readershare::becomeVip(shared_from_this(), std::static_pointer_cast<vipPayDelegate>(base()));
}

void ReaderController::shareComic() {
    // The turn carries the flag as it is now, and shareAnswered gets it back as askedToRead. A
    // change of isShareToRead_ while the share is open therefore does not alter what this share
    // was for.
    auto turn = shareTurns_.begin(std::static_pointer_cast<readershare::ShareAnswerListener>(base()), isShareToRead_);
    shareCoverTask_ = readershare::shareComic(shared_from_this(), comic_, coverImage_, turn);
}

void ReaderController::shareAnswered(const ShareResponse& response, bool askedToRead) {
    auto call = readershare::shareFinished(response, askedToRead, view(),
                                           std::static_pointer_cast<HttpBaseServiceDelegate>(base()));
    // Kept in a field only when the share led to a service call; otherwise the earlier one stays.
    if (call) shareCallService_ = call;
}

void ReaderController::requestCoverImageWithUrl(const Text& url) {
    if (!url || url->empty()) return;
    std::weak_ptr<ReaderController> weak = base();
    // The task is kept so that the destructor can cancel it, and the reply holds the reader only
    // weakly.
    coverTask_ = HttpClient::send(HttpRequest::get(*url), [weak](const HttpResult& result) {
        // A failed request becomes an empty body, which ends as a null cover instead of an error.
        // The body is shared, so passing it to the other thread does not copy the bytes.
        auto body = std::make_shared<std::string>(result.ok() ? result.response.body : std::string());
        // Decoding a picture takes time, so it runs on a global queue and leaves the main thread
        // free for page turns.
        dispatchGlobal([weak, body] {
            std::shared_ptr<const Image> picture = body->empty() ? nullptr : Image::decode(*body);
            // Stored on the main thread, where the reader reads it.
            dispatchMain([weak, picture] {
                if (auto s = weak.lock()) s->coverImage_ = picture;
            });
        });
    });
}
