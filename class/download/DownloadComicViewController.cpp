#include "class/download/DownloadComicViewController.h"

#include "class/pay/LostSpend.h"

#include "class/common/Notices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unordered_map>
#include <set>
#include <utility>

#include "class/account/SignInController.h"
#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/model/Comic1.h"
#include "class/model/DownloadChapterDTO.h"
#include "class/model/User.h"
#include "class/pay/LirraCoinChargeViewController.h"
#include "class/pay/VipPayViewController2.h"
#include "class/service/BuyChapterService.h"
#include "class/service/SpendLedger.h"
#include "class/service/ComicSizeService.h"
#include "class/service/GetComicBasicInfoService.h"
#include "class/model/Chapter1.h"
#include "class/common/AppServices.h"
#include "class/store/ComicCache.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TableViewCell.h"

using namespace platform;

namespace {

constexpr const char* kFriendlyTitle = "友情提示";
constexpr const char* kPromptTitle = "提示";
constexpr const char* kPurchaseNetworkText = "请求服务器失败，请检查网络设置";
constexpr const char* kStatesBusyText = "正在加载请等待~";
constexpr const char* kNothingToBuyText = "所选章节暂时无法购买，请稍后再试";
constexpr long kNameTag = 100;
constexpr long kBadgeTag = 101;
constexpr double kVipWindowBefore = -86399;
constexpr double kVipWindowAfter = 604799;
const Color kGrey = Color::hex(0x666666);
const Color kPressed = Color::hex(0xfa4b4b);

std::string format(const char* pattern, long a, long b = 0) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

std::string joinIds(const DownloadComicViewController::RowList& rows) {
    std::string text;
    for (const auto& r : rows) text += r->chapterId().value_or(std::string()) + "|";
    if (!text.empty()) text.pop_back();
    return text;
}

bool paidComic(int64_t kind) { return kind == 1 || kind == 2; }

// A chapter row's cell: the interface file of the detail page's rows when it is there, else the same
// tagged views made here.
std::shared_ptr<TableViewCell> makeCell(double width) {
    auto cell = NibRegistry::firstObject<TableViewCell>("ChapterItemCell");
    if (!cell) {
        cell = TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Default,
                                                            DownloadComicViewController::kCellIdentifier);
        cell->setFrame(Rect(0, 0, width, DownloadComicViewController::kRowHeight));
        auto name = Label::create(Rect(30, 0, width - 110, DownloadComicViewController::kRowHeight));
        name->setTag(kNameTag);
        name->setFont(Font::systemFont(14));
        cell->contentView()->addSubview(name);
        auto badge = ImageView::create(Rect(width - 72, 8, 24, 24));
        badge->setTag(kBadgeTag);
        cell->contentView()->addSubview(badge);
    }
    for (long tag : {102L, 103L, 107L})
        if (auto v = cell->viewWithTag(tag)) v->setHidden(true);
    cell->setBackgroundColor(Color::white());
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    return cell;
}

std::shared_ptr<Button> makeButton(const Rect& frame, const std::string& title, long tag) {
    auto b = Button::buttonWithType(ButtonType::Custom);
    b->setFrame(frame);
    b->setTag(tag);
    b->setTitle(title);
    b->setTitle(title, kControlStateHighlighted);
    b->setTitleColor(kGrey);
    b->setTitleColor(kPressed, kControlStateHighlighted);
    b->titleLabel()->setFont(Font::systemFont(15));
    b->setBackgroundColor(Color::clear());
    return b;
}

}  // namespace

std::shared_ptr<DownloadComicViewController> DownloadComicViewController::init() {
    return std::make_shared<DownloadComicViewController>();
}

DownloadComicViewController::DownloadComicViewController() = default;

DownloadComicViewController::~DownloadComicViewController() {
    if (buyService_) buyService_->cancelRequest();
}

void DownloadComicViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    const Rect bounds = view()->bounds();
    const double w = bounds.size.width;
    const double h = bounds.size.height;
    view()->setBackgroundColor(Color::white());

    topBarView = TopBarView::initWithFrame(Rect(0, 0, w, 46));
    topBarView->setDelegate(self());
    if (topBarView->title()) topBarView->title()->setText(kTitle);
    if (topBarView->optionBtn()) topBarView->optionBtn()->setHidden(true);
    view()->addSubview(topBarView);

    hintLabel = Label::create(Rect(10, 60, 200, 30));
    hintLabel->setText(kHintText);
    hintLabel->setFont(Font::systemFont(14));
    hintLabel->setTextColor(kGrey);
    view()->addSubview(hintLabel);

    std::weak_ptr<DownloadComicViewController> weak = self();
    auto wire = [&](const std::shared_ptr<Button>& b, void (DownloadComicViewController::*action)()) {
        b->addTarget(self(), [weak, action](Control&) {
            if (auto page = weak.lock()) ((*page).*action)();
        }, kControlEventTouchUpInside);
        view()->addSubview(b);
    };
    // The two small buttons keep to the right edge on any width; the second is wide enough for
    // "取消全选" with room at its ends, and the first stands clear of it.
    sortButton = makeButton(Rect(w - 140, 60, 60, 30), kSortTitle, kSortButtonTag);
    wire(sortButton, &DownloadComicViewController::sortChapter);
    selectAllButton = makeButton(Rect(w - 75, 60, 70, 30), kSelectAllTitle, kSelectAllButtonTag);
    wire(selectAllButton, &DownloadComicViewController::selectAllChapter);

    auto line = ImageView::create(Rect(0, 90, w, 1));
    line->setImage(Image::named("comicinfo_chapterline.png"));
    view()->addSubview(line);

    tableView = TableView::initWithFrame_style(Rect(0, 91, w, h - 131), TableViewStyle::Plain);
    tableView->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    tableView->setBackgroundColor(Color::rgb255(245, 245, 245));
    tableView->setDataSource(self());
    tableView->setDelegate(self());
    tableView->setAutoresizingMask(kAutoresizingFlexibleHeight | kAutoresizingFlexibleWidth);
    view()->addSubview(tableView);

    confirmButton = makeButton(Rect(0, h - 40, w, 40), kConfirmTitle, kConfirmButtonTag);
    confirmButton->setAutoresizingMask(kAutoresizingFlexibleTopMargin | kAutoresizingFlexibleWidth);
    wire(confirmButton, &DownloadComicViewController::beginDownloadPressed);

    auto swipe = SwipeGestureRecognizer::create([weak](GestureRecognizer&) {
        if (auto page = weak.lock()) page->backLastPage();
    });
    swipe->setDirection(kSwipeDirectionRight);
    view()->addGestureRecognizer(swipe);

    chapterList_ = downloadChapterDTOList_;
    tableView->reloadData();

    kLoginSuccessed.observe(self(), [weak] {
        if (auto page = weak.lock()) page->askChapterStates();
    });
}

void DownloadComicViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto app = AppServices::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(true, false);
}

void DownloadComicViewController::viewWillDisappear(bool animated) {
    // A purchase that has left is heard to its end even when the screen has gone: the service may
    // have taken the coins (the request holds the screen until its answer).
    ViewController::viewWillDisappear(animated);
}

void DownloadComicViewController::backLastPage() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// ===================== Choosing =====================

void DownloadComicViewController::selectAllChapter() {
    if (!selectAllButton) return;
    const bool selectAll = selectAllButton->titleForState(kControlStateNormal) == kSelectAllTitle;
    for (const auto& r : chapterList_) r->setIsSelected(selectAll && r->downloadStatus() == 0);
    const char* title = selectAll ? kUnselectAllTitle : kSelectAllTitle;
    selectAllButton->setTitle(title);
    selectAllButton->setTitle(title, kControlStateHighlighted);
    if (tableView) tableView->reloadData();
}

void DownloadComicViewController::sortChapter() {
    ascending_ = !ascending_;
    chapterList_ = downloadChapterDTOList_;
    const bool up = ascending_;
    std::stable_sort(chapterList_.begin(), chapterList_.end(), [up](const auto& a, const auto& b) {
        return up ? a->chapterIndex() < b->chapterIndex() : a->chapterIndex() > b->chapterIndex();
    });
    if (tableView) tableView->reloadData();
}

DownloadComicViewController::RowList DownloadComicViewController::selectedRows() const {
    RowList rows;
    for (const auto& r : chapterList_)
        if (r->isSelected()) rows.push_back(r);
    return rows;
}

bool DownloadComicViewController::isInVipWindow(const std::optional<double>& passTime, double now) {
    if (!passTime) return false;
    const double since = std::floor(now) - std::floor(*passTime);
    return since >= kVipWindowBefore && since <= kVipWindowAfter;
}

ChapterPrice DownloadComicViewController::heldPrice() const {
    ChapterPrice sum(0);
    for (const auto& r : loadChapterArr_)
        if (r->buyed() == 0 && r->type() == 2) sum = sum + r->price();
    return sum;
}

void DownloadComicViewController::beginDownloadPressed() {
    const RowList rows = selectedRows();
    if (rows.empty()) {
        showAlert("你没有选择任何章节", kFriendlyTitle, kNoSelectionAlertTag, std::nullopt, std::nullopt);
        return;
    }
    auto user = AppGlobalData::shareAppGlobalData()->user();
    const bool loggedIn = user && user->isLogin();
    const int64_t kind = comic_ ? comic_->is_vip() : 0;
    const double now = double(std::time(nullptr));
    for (const auto& r : rows) {
        if (paidComic(kind)) {
            if (r->type() != 2 || (r->buyed() != -1 && r->buyed() != 0)) continue;
            if (!loggedIn) {
                showAlert("你选择下载的章节有付费章节或者vip章节，请登录后下载", kFriendlyTitle, kLoginAlertTag,
                          std::string("取消"), std::string("登录"));
                return;
            }
            if (statesUnknown_) {
                // The rows' buy states are still the logged-out ones: nothing is priced or offered on
                // them. The states are asked for (again), and the choice goes on once they come.
                confirmWhenStatesCome_ = true;
                if (!statesService_) askChapterStates();
                return;
            }
            loadChapterArr_ = rows;
            if (heldIds().empty()) {
                // No chapter the purchase could name: a purchase of nothing is neither offered nor sent.
                loadChapterArr_.clear();
                showAlert(kNothingToBuyText, kPromptTitle, kNoSelectionAlertTag, std::nullopt, std::nullopt);
                return;
            }
            const ChapterPrice held = heldPrice();
            // A choice with a chapter whose price did not come whole is never sold: it is said to have failed.
            if (!held.isPriced()) {
                loadChapterArr_.clear();
                showAlert(ChapterPrice::kUnpricedText, kPromptTitle, kNoSelectionAlertTag, std::nullopt, std::nullopt);
                return;
            }
            const int64_t sum = *held.coins();
            const int64_t coins = user->userCoin();
            if (coins < sum)
                showAlert(format("您选择的章节为付费章节哦!请购买后进行阅读!阅读章节需要消费%ld个蓝蛟币,"
                                 "您目前的蓝蛟币余额为%ld,余额不足,请充值!",
                                 long(sum), long(coins)),
                          kPromptTitle, kRechargeAlertTag, std::string("拒绝"), std::string("充值"));
            else {
                buyPromptIn_ = LoginGeneration::current();
                showAlert(format("购买选中的章节需要%ld个蓝蛟币", long(sum)), kPromptTitle, kBuyAlertTag,
                          std::string("拒绝"), std::string("购买"));
            }
            return;
        }
        if (r->is_view() == 1 || kind != 3 || !isInVipWindow(r->pass_time(), now)) continue;
        const bool vipChapter = r->type() == 2 || r->type() == 3;
        if (loggedIn) {
            if (user->shareState() == 1 || user->vipUser() == std::optional<std::string>("1") || !vipChapter) continue;
            showAlert("你选择下载的章节有vip章节，请购买vip后下载", kFriendlyTitle, kVipAlertTag, std::string("考虑一下"),
                      std::string("成为VIP"));
            return;
        }
        if (!vipChapter) continue;
        showAlert("你选择下载的章节有付费章节或者vip章节，请登录后下载", kFriendlyTitle, kLoginAlertTag,
                  std::string("取消"), std::string("登录"));
        return;
    }
    checkSizeOnWorker(joinIds(rows));
}

// ===================== Size and confirmation =====================

std::optional<std::string> DownloadComicViewController::sizeTextWithReply(const Value& reply) {
    if (!reply.isMap() || reply["code"].integerValue() != 1) return std::nullopt;
    const Value& data = reply["data"];
    float megabytes = 0;
    if (data["stateCode"].integerValue() == 1) megabytes = float(data["returnData"]["webp_50"].doubleValue()) / 1024 / 1024;
    char buffer[512];
    if (megabytes > 1024)
        std::snprintf(buffer, sizeof buffer, "您选择的漫画%.2fGB,可能需要长时间下载，并占有大量空间。您确定要下载吗？",
                      double(megabytes / 1024));
    else
        std::snprintf(buffer, sizeof buffer, "您选择的漫画%.2fMB,可能需要长时间下载，并占有大量空间。您确定要下载吗？",
                      double(megabytes));
    return std::string(buffer);
}

void DownloadComicViewController::checkSizeOnWorker(const std::string& chapterIds) {
    std::weak_ptr<DownloadComicViewController> weak = self();
    dispatchGlobal([weak, chapterIds] {
        if (auto page = weak.lock()) page->checkChapterCapacityAndShowComfirmWithChapterIds(chapterIds);
    });
}

void DownloadComicViewController::checkChapterCapacityAndShowComfirmWithChapterIds(const std::string& chapterIds) {
    // The HUD and the alerts belong to the main thread; the request blocks only the calling one.
    auto onMain = [](std::function<void()> fn) {
        if (RunLoop::main().isMainThread())
            fn();
        else
            dispatchMain(std::move(fn));
    };
    onMain([] {
        if (auto app = AppServices::shared()) app->showLumo(kSizeBusyText);
    });
    auto request = ComicSizeService::init();
    request->setChapterIds(chapterIds);
    request->setLogin(loginInUse());
    request->synchronousRequest();
    std::optional<std::string> text;
    if (!request->error()) text = sizeTextWithReply(request->data());
    std::weak_ptr<DownloadComicViewController> weak = self();
    onMain([weak, text] {
        if (auto app = AppServices::shared()) app->closeLumo();
        auto page = weak.lock();
        if (!page) return;
        if (text)
            page->showAlert(*text, kFriendlyTitle, kConfirmAlertTag, std::string("取消"), std::string("确定"));
        else
            page->showAlert("网络出错了(＞﹏＜),是否刷新", kFriendlyTitle, kSizeFailAlertTag, std::string("取消"),
                            std::string("刷新"));
    });
}

void DownloadComicViewController::showAlert(const std::string& text, const std::string& title, long tag,
                                            std::optional<std::string> cancel, std::optional<std::string> sure) {
    Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(text, title, tag, cancel, sure,
                                                                                       self());
}

void DownloadComicViewController::alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) {
    const long tag = alert.tag();
    if (tag == kBoughtAlertTag) {
        afterPurchase();
        return;
    }
    if (tag == kBuyAlertTag && buttonIndex == 0) {
        loadChapterArr_.clear();
        return;
    }
    if (buttonIndex != 1) return;
    auto nav = navigationController();
    switch (tag) {
        case kConfirmAlertTag: {
            std::vector<std::string> ids;
            for (const auto& r : selectedRows()) ids.push_back(r->chapterId().value_or(std::string()));
            kToDownLoadChapterList.post(
                ChaptersToDownload{comic_ ? comic_->comicId().value_or(std::string()) : std::string(), std::move(ids)});
            if (nav) nav->popViewControllerAnimated(true);
            break;
        }
        case kSizeFailAlertTag:
            beginDownloadPressed();
            break;
        case kVipAlertTag: {
            auto vip = VipPayViewController2::init();
            vip->setBackType(0);
            vip->setPageState("漫画下载页VIP充值");
            if (nav) nav->pushViewController(vip, true);
            break;
        }
        case kLoginAlertTag: {
            auto signIn = SignInController::init();
            signIn->setSignInControllerState(0);
            if (nav) nav->pushViewController(signIn, true);
            break;
        }
        case kRechargeAlertTag: {
            auto charge = LirraCoinChargeViewController::init();
            charge->setPageState("漫画下载页蓝蛟币充值");
            charge->setBType(0);
            if (nav) nav->pushViewController(charge, true);
            break;
        }
        case kBuyAlertTag:
            purchase();
            break;
        default:
            break;
    }
}

// ===================== Purchase =====================

std::vector<std::string> DownloadComicViewController::heldIds() const {
    std::vector<std::string> ids;
    for (const auto& r : loadChapterArr_)
        if (r->buyed() == 0 && r->type() == 2) ids.push_back(r->chapterId().value_or(std::string()));
    return ids;
}

void DownloadComicViewController::purchase() {
    if (!comic_) return;
    // One purchase at a time: a second send would not replace the first, which may be taken already.
    if (buyService_ && buyService_->runningTransferCount() > 0) return;
    const auto held = heldIds();
    if (statesUnknown_ || held.empty()) return;  // never a purchase of unknown or no chapters
    busyHUDs_.show(kBuyBusyText);
    buyService_ = BuyChapterService::init(buyPromptIn_);
    const std::string comicId = comic_->comicId().value_or(std::string());
    buyService_->setComic_id(int32_t(std::atol(comicId.c_str())));
    Utility::removeJsonCacheWithComicId_withChapterID(comicId, std::nullopt);
    std::string ids = "[";
    for (const auto& id : held) {
        if (ids.size() > 1) ids += ",";
        ids += std::to_string(std::atoll(id.c_str()));
    }
    ids += "]";
    buyService_->setChapter(ids);
    buyService_->setLogin(loginInUse());
    buyService_->asynchronousRequestWithDelegate(self());
}

void DownloadComicViewController::askChapterStates() {
    if (!comic_ || !comic_->comicId()) return;
    // The comic's kept chapter replies were the last account's too.
    Utility::removeJsonCacheWithComicId_withChapterID(*comic_->comicId(), std::nullopt);
    statesUnknown_ = true;
    // Asked for a login made since: a purchase's states still out were the last login's, and whatever
    // they held lands nowhere now.
    recheckCost_.reset();
    if (statesService_) statesService_->cancelRequest();
    else busyHUDs_.show(kStatesBusyText);
    statesService_ = GetComicBasicInfoService::init();
    statesService_->setComicId(comic_->comicId());
    statesService_->setLogin(loginInUse());
    statesService_->asynchronousRequestWithDelegate(self());
}

void DownloadComicViewController::askStatesAfterLostAnswer() {
    Utility::removeJsonCacheWithComicId_withChapterID(*comic_->comicId(), std::nullopt);
    statesUnknown_ = true;
    recheckCost_ = heldPrice().coins().value_or(0);
    if (statesService_) statesService_->cancelRequest();
    else busyHUDs_.show(kStatesBusyText);
    // Heard to its end in the purchase's login, also when the chooser has gone meanwhile.
    statesService_ = buyService_->statesAfterLostAnswer(comic_->comicId());
    statesService_->asynchronousRequestWithDelegate(self());
}

void DownloadComicViewController::chapterStatesDidFinish(const std::optional<HttpError>& error) {
    auto reply = std::move(statesService_);
    if (!reply->sentForAccountInUse()) {
        // Asked for an account that has logged out since: its purchases are nobody else's. The rows
        // stay as they were; an account logged in meanwhile is asked for its own.
        recheckCost_.reset();
        if (anotherLoginSince(reply->sentInLogin())) askChapterStates();
        else confirmWhenStatesCome_ = false;
        return;
    }
    auto comic = error || !comic_ ? nullptr : Comic1::initWithDetailReply(reply->data(), comic_->comicId());
    const bool confirm = std::exchange(confirmWhenStatesCome_, false);
    const auto recheck = std::exchange(recheckCost_, std::nullopt);
    if (comic && recheck) {
        // After a purchase whose answer was lost: the service holding every chapter sent bought is the sale.
        std::set<std::string> bought;
        for (const auto& chapter : comic->chapterList())
            if (chapter && chapter->chapterId() && chapter->buyed() == 1) bought.insert(*chapter->chapterId());
        bool all = !loadChapterArr_.empty();
        for (const auto& r : loadChapterArr_)
            if (r && r->buyed() == 0 && r->type() == 2 && !(r->chapterId() && bought.contains(*r->chapterId()))) all = false;
        if (all) {
            statesUnknown_ = false;
            if (tableView) tableView->reloadData();
            // The balance shown is the one the service holds now, asked before anything is said (heard
            // to its end, the chooser held until then, as the purchase was).
            auto chooser = self();
            lostspend::askAccount(*reply, [chooser, cost = *recheck](const std::optional<lostspend::Held>& held) {
                chooser->saleMade(held ? held->coins : std::nullopt, cost);
            });
            return;
        }
    }
    if (!comic && recheck) {
        // The ask about a lost answer was lost as well: still unknown, so nothing is said to have failed,
        // and the spend stays open (nothing is offered again) until the service has been heard.
        lostspend::leaveUnknown(*reply);
        showAlert(lostspend::kUnknownText, kPromptTitle, kNoSelectionAlertTag, std::nullopt, std::nullopt);
        return;
    }
    if (!comic) {
        // The rows stay as they were, unknown (the next "确认下载" asks again); the person is told the
        // states could not be had.
        showAlert(kPurchaseNetworkText, kPromptTitle, kNoSelectionAlertTag, std::nullopt, std::nullopt);
        return;
    }
    statesUnknown_ = false;
    // The rows by chapter id, so that a long comic's reply costs one pass over its chapters.
    std::unordered_map<std::string, std::vector<DownloadChapterDTO*>> rowsById;
    rowsById.reserve(downloadChapterDTOList_.size());
    for (const auto& r : downloadChapterDTOList_)
        if (r && r->chapterId()) rowsById[*r->chapterId()].push_back(r.get());
    for (const auto& chapter : comic->chapterList()) {
        if (!chapter || !chapter->chapterId()) continue;
        const auto rows = rowsById.find(*chapter->chapterId());
        if (rows == rowsById.end()) continue;
        for (DownloadChapterDTO* r : rows->second) {
            r->setBuyed(chapter->buyed());
            r->setIs_view(chapter->is_view());
            r->setType(chapter->type());
            r->setPrice(chapter->price());
            r->setPass_time(chapter->pass_time());
        }
    }
    if (tableView) tableView->reloadData();
    // Not sold after all: the purchase is told as the failure it was, the rows held for another try.
    if (recheck) showAlert(kPurchaseNetworkText, kPromptTitle, kNoSelectionAlertTag, std::nullopt, std::nullopt);
    else if (confirm) beginDownloadPressed();
}

void DownloadComicViewController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                       const std::optional<HttpError>& error) {
    busyHUDs_.close();
    if (service && service == statesService_) {
        chapterStatesDidFinish(error);
        return;
    }
    if (!service || service != buyService_) return;
    if (HttpBaseService::isLoginChanged(error)) {
        // Prompted in a login that has ended: never sent, nothing taken or marked.
        Utility::noticeWithStatusBarWithString(BuyChapterService::kLoginChangedText);
        return;
    }
    if (HttpBaseService::isSpendOpen(error)) {
        // Another spend's outcome is still asked about: never sent, nothing taken.
        Utility::noticeWithStatusBarWithString(SpendLedger::kUnsettledText);
        return;
    }
    const auto answer = buyService_->answer();
    // Lost, or a reply that says nothing of the sale: the rows stay held and the user can try again.
    if (error || answer.outcome == BuyChapterService::Outcome::Unknown) {
        // The service may have taken the coins all the same: the chapters' states are asked for again
        // before anything is said, so a sale made is shown made and not offered for payment again.
        if (buyService_->sentForAccountInUse() && comic_ && comic_->comicId() && !loadChapterArr_.empty()) {
            askStatesAfterLostAnswer();
            return;
        }
        showAlert(kPurchaseNetworkText, kPromptTitle, kNoSelectionAlertTag, std::nullopt, std::nullopt);
        return;
    }
    if (answer.outcome == BuyChapterService::Outcome::Bought && !buyService_->sentForAccountInUse()) {
        // The account that paid has logged out: its sale is neither this account's coins and chapters
        // nor a download for it.
        loadChapterArr_.clear();
        return;
    }
    if (answer.outcome == BuyChapterService::Outcome::Bought) {
        saleMade(answer.coins, heldPrice().coins().value_or(0));
    } else {
        // Refused or failed: nothing is taken; the rows stay held for another try. Said in the
        // service's words, or as the failure when it gave none: an empty notice would say nothing.
        showAlert(answer.message.empty() ? std::string(kPurchaseNetworkText) : answer.message, kPromptTitle,
                  kNoSelectionAlertTag, std::nullopt, std::nullopt);
    }
}

void DownloadComicViewController::saleMade(const std::optional<int64_t>& serviceCoins, int64_t cost) {
    {
        auto global = AppGlobalData::shareAppGlobalData();
        if (auto user = global->user())
            user->setUserCoin(BuyChapterService::balanceAfter(serviceCoins, user->userCoin(), cost));
        global->saveUser();
        markHeldRowsBought();
        if (!isViewLoaded() || !view()->window()) {
            // The chooser has gone meanwhile: what was paid for is downloaded all the same.
            std::vector<std::string> ids;
            for (const auto& r : loadChapterArr_) ids.push_back(r->chapterId().value_or(std::string()));
            loadChapterArr_.clear();
            kToDownLoadChapterList.post(
                ChaptersToDownload{comic_ ? comic_->comicId().value_or(std::string()) : std::string(), std::move(ids)});
            return;
        }
        showAlert("购买成功", kPromptTitle, kBoughtAlertTag, std::nullopt, std::string("确定"));
    }
}

// The sold rows are bought here, in the comic's cache and (through the notice, by their index in the
// comic's chapter list, whatever the order shown) on the detail page and in the readers: the gate
// does not offer them again and a whole-book price leaves them out.
void DownloadComicViewController::markHeldRowsBought() {
    std::vector<int64_t> indexes;
    std::vector<std::string> ids;
    for (const auto& r : loadChapterArr_) {
        if (!r || r->buyed() != 0 || r->type() != 2) continue;  // the rows the purchase sent
        r->setIs_view(1);
        r->setBuyed(1);
        indexes.push_back(r->chapterIndex());
        ids.push_back(r->chapterId().value_or(std::string()));
    }
    const std::string comicId = comic_ ? comic_->comicId().value_or(std::string()) : std::string();
    auto cache = ComicCache::shareComicCacheObj();
    if (auto cached = comicId.empty() ? nullptr : cache->getComicWithComicId(comicId)) {
        for (const auto& chapter : cached->chapterList())
            if (chapter && std::find(ids.begin(), ids.end(), chapter->chapterId().value_or(std::string())) != ids.end()) {
                chapter->setIs_view(1);
                chapter->setBuyed(1);
            }
        cache->cacheComic(cached, buyService_->sentInLogin());  // the purchase's login, checked before
    }
    if (!indexes.empty()) kBuyCoinSuccess.post(ChaptersBought{comicId, std::move(indexes)});
}

void DownloadComicViewController::afterPurchase() {
    // The size check goes to a worker: the main thread never waits for the network.
    checkSizeOnWorker(joinIds(loadChapterArr_));
    if (tableView) tableView->reloadData();
    loadChapterArr_.clear();
}

// ===================== Table =====================

long DownloadComicViewController::tableView_numberOfRowsInSection(TableView&, long) { return long(chapterList_.size()); }

std::shared_ptr<TableViewCell> DownloadComicViewController::tableView_cellForRowAtIndexPath(TableView& table,
                                                                                            const IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = makeCell(table.frame().size.width);
    if (ip.row < 0 || size_t(ip.row) >= chapterList_.size()) return cell;
    const auto& r = chapterList_[size_t(ip.row)];
    auto name = cell->viewWithTagAs<Label>(kNameTag);
    if (name) {
        name->setText(r->name().value_or(std::string()) + " (" + std::to_string(r->downloadImageCount()) + "P)");
        name->setTextColor(r->downloadStatus() != 0 ? Color::hex(0xbbbbbb) : Color::hex(0x333333));
    }
    cell->setAccessoryType(r->isSelected() ? TableViewCellAccessoryType::Checkmark : TableViewCellAccessoryType::None);
    cell->setUserInteractionEnabled(r->downloadStatus() == 0);
    if (auto badge = cell->viewWithTagAs<ImageView>(kBadgeTag)) {
        const int64_t kind = comic_ ? comic_->is_vip() : 0;
        if (kind == 0) {
            badge->setHidden(true);
        } else if (paidComic(kind)) {
            badge->setHidden(r->type() != 2);
            if (r->type() == 2) badge->setImage(Image::named(r->is_view() == 1 ? "comicbuyed" : "buyread"));
        } else if (kind == 3) {
            const bool locked = isInVipWindow(r->pass_time(), double(std::time(nullptr)));
            badge->setHidden(!locked);
            if (locked) badge->setImage(Image::named("delayread.png"));
        }
    }
    return cell;
}

void DownloadComicViewController::tableView_didSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
    if (ip.row < 0 || size_t(ip.row) >= chapterList_.size()) return;
    const auto& r = chapterList_[size_t(ip.row)];
    if (r->downloadStatus() != 0) return;
    r->setIsSelected(!r->isSelected());
    table.reloadData();
}
