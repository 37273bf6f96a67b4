#include "class/detail/ComicHomePageController2.h"

#include "class/common/Notices.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/ModalNavigationController.h"
#include "class/common/Routes.h"
#include "class/common/UserConfig.h"
#include "class/common/Utility.h"
#include "class/detail/OpenerPage.h"
#include "class/download/DownloadManagerTwo.h"
#include "class/store/BookshelfManager.h"
#include "class/store/Bookshelf1.h"
#include "class/model/Comic1.h"
#include "class/model/DownloadChapterDTO.h"
#include "class/model/RecordText.h"
#include "class/model/User.h"
#include "class/pay/ComicBuy_ChapterService.h"
#include "class/service/BuyChapterService.h"
#include "class/service/SpendLedger.h"
#include "class/service/GetComicBasicInfoService.h"
#include "class/service/ShareCallService.h"
#include "class/common/AppServices.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/DownloadChapter1.h"
#include "class/store/PersistenceManager.h"
#include "class/store/ReadHistory.h"
#include "class/store/ComicCache.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/sdk/RecommendSdk.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/TextMeasure.h"
#include "platform/uikit/WebImage.h"

using namespace platform;

namespace {

constexpr const char* kHomePageFirstPage = "kFirstPage";

double homePageSystemVersion() {
    return std::strtod(Device::systemVersion().c_str(), nullptr);
}
double homePageScreenWidth() {
    return Screen::mainScreen().bounds().size.width;
}
double homePageScreenHeight() {
    return Screen::mainScreen().bounds().size.height;
}

std::string homePageFormat(const char* pattern, const std::string& a) {
    std::string out(pattern);
    const auto at = out.find("%@");
    if (at != std::string::npos) out.replace(at, 2, a);
    return out;
}

std::shared_ptr<Label> homePageMakeLabel(const std::shared_ptr<View>& parent, const Rect& frame,
                                         double fontSize, const char* identifier) {
    auto label = Label::create(frame);
    label->setFont(Font::systemFont(fontSize));
    label->setBackgroundColor(Color::clear());
    label->setAccessibilityIdentifier(identifier);
    parent->addSubview(label);
    return label;
}

std::shared_ptr<Button> homePageMakeButton(const std::shared_ptr<View>& parent, const Rect& frame,
                                           const char* identifier) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame(frame);
    button->titleLabel()->setFont(Font::systemFont(14));
    button->setAccessibilityIdentifier(identifier);
    parent->addSubview(button);
    return button;
}

// The page as its interface file lays it out on a 320 × 568 screen: the header (cover, name, author,
// update date, popularity, the shelf and begin buttons), the introduction box with the counters box
// inside it, the box of the chapter table with its refresh and order buttons, and the three buttons
// along the bottom edge.
// The 月票/评论/分享 buttons lie over the bottom of the chapter box: the table's content ends above them
// (a bottom inset of the overlap), so its last row and the serial state below the rows can be scrolled
// into sight whole, in the box's open and closed sizes alike.
void keepChapterRowsAboveTabButtons(const View& listView, TableView& table, const View& buttons) {
    const double tableBottom = listView.frame().origin.y + table.frame().maxY();
    EdgeInsets inset = table.contentInset();
    inset.bottom = std::max(0.0, tableBottom - buttons.frame().minY());
    table.setContentInset(inset);
}

std::vector<std::shared_ptr<View>> homePageBuildPage(const std::shared_ptr<void>& owner) {
    auto page = View::create(Rect(0, 0, 320, 568));
    page->setBackgroundColor(Color::white());
    auto p = std::static_pointer_cast<ComicHomePageController2>(owner);
    if (!p) return {page};

    p->coverImage = ImageView::create(Rect(10, 60, 90, 120));
    p->coverImage->setUserInteractionEnabled(true);
    p->coverImage->setAccessibilityIdentifier("coverImage");
    page->addSubview(p->coverImage);
    p->comicNameLabel = homePageMakeLabel(page, Rect(110, 60, 200, 22), 16, "comicNameLabel");
    p->comicAuthorLabel = homePageMakeLabel(page, Rect(110, 84, 200, 18), 13, "comicAuthorLabel");
    p->updateTimeLabel = homePageMakeLabel(page, Rect(110, 104, 200, 18), 13, "updateTimeLabel");
    p->comicPopularLabel = homePageMakeLabel(page, Rect(110, 124, 200, 18), 13, "comicPopularLabel");
    p->addCollectionButton = homePageMakeButton(page, Rect(110, 148, 95, 32), "addCollectionButton");
    p->beginReadButton = homePageMakeButton(page, Rect(215, 148, 95, 32), "beginReadButton");
    // The two buttons carry white titles on the application's green.
    p->addCollectionButton->setBackgroundColor(Utility::colorWithHexString("7cad16"));
    p->beginReadButton->setBackgroundColor(Utility::colorWithHexString("7cad16"));

    p->introduceView = View::create(Rect(0, 194, 320, 25));
    p->introduceView->setClipsToBounds(true);
    p->introduceView->setAccessibilityIdentifier("introduceView");
    page->addSubview(p->introduceView);
    p->comicIntroduceLabel =
        homePageMakeLabel(p->introduceView, Rect(10, 0, 290, 20), 13, "comicIntroduceLabel");
    p->comicIntroduceLabel->setNumberOfLines(0);
    p->propertyView = View::create(Rect(0, 24, 320, 83));
    p->propertyView->setAccessibilityIdentifier("propertyView");
    p->introduceView->addSubview(p->propertyView);
    p->classificationLabel =
        homePageMakeLabel(p->propertyView, Rect(10, 0, 145, 18), 12, "classificationLabel");
    p->comicTypeLabel = homePageMakeLabel(p->propertyView, Rect(165, 0, 145, 18), 12, "comicTypeLabel");
    p->ticketLabel = homePageMakeLabel(p->propertyView, Rect(10, 20, 145, 18), 12, "ticketLabel");
    p->clickLabel = homePageMakeLabel(p->propertyView, Rect(165, 20, 145, 18), 12, "clickLabel");
    p->tucaoLabel = homePageMakeLabel(p->propertyView, Rect(10, 40, 145, 18), 12, "tucaoLabel");
    p->commentLabel = homePageMakeLabel(p->propertyView, Rect(165, 40, 145, 18), 12, "commentLabel");
    p->upOrDownImage = ImageView::create(Rect(290, 20, 20, 5));
    p->upOrDownImage->setAccessibilityIdentifier("upOrDownImage");
    p->introduceView->addSubview(p->upOrDownImage);

    p->listView = View::create(Rect(0, 224, 320, 568 - 225 - 35));
    p->listView->setAccessibilityIdentifier("listView");
    page->addSubview(p->listView);
    p->refreshButton = homePageMakeButton(p->listView, Rect(230, 0, 40, 30), "refreshButton");
    p->sortButton = homePageMakeButton(p->listView, Rect(280, 0, 40, 30), "sortButton");
    // Titled in the bar's grey, so that a person sees what the two do.
    for (const auto& [button, title] : {std::pair{p->refreshButton, "刷新"}, std::pair{p->sortButton, "排序"}}) {
        button->setTitle(title);
        button->setTitleColor(Utility::colorWithHexString("666666"));
        button->titleLabel()->setFont(Font::systemFont(13));
    }
    p->tableView = TableView::initWithFrame_style(Rect(0, 30, 320, 568 - 225 - 35 - 30), TableViewStyle::Plain);
    p->tableView->setAccessibilityIdentifier("tableView");
    p->listView->addSubview(p->tableView);
    p->tableView->setDataSource(p);
    p->tableView->setDelegate(p);

    p->ticket_tab_button = homePageMakeButton(page, Rect(0, 518, 107, 50), "ticket_tab_button");
    p->comment_tab_button = homePageMakeButton(page, Rect(107, 518, 106, 50), "comment_tab_button");
    p->share_tab_button = homePageMakeButton(page, Rect(213, 518, 107, 50), "share_tab_button");
    const std::pair<std::shared_ptr<Button>, const char*> tabs[] = {
        {p->ticket_tab_button, "月票"}, {p->comment_tab_button, "评论"}, {p->share_tab_button, "分享"}};
    for (const auto& [button, title] : tabs) {
        button->setTitle(title);
        button->setTitleColor(Utility::colorWithHexString("666666"));
        button->setBackgroundColor(Color::white(0.97));
    }

    keepChapterRowsAboveTabButtons(*p->listView, *p->tableView, *p->ticket_tab_button);

    std::weak_ptr<ComicHomePageController2> weak = p;
    p->refreshButton->addTarget(p, [weak](Control&) {
        if (auto self = weak.lock()) self->loadRequestData();
    }, kControlEventTouchUpInside);
    p->sortButton->addTarget(p, [weak](Control&) {
        if (auto self = weak.lock()) self->sortButtonPressed();
    }, kControlEventTouchUpInside);
    p->beginReadButton->addTarget(p, [weak](Control&) {
        if (auto self = weak.lock()) self->beginReadButtonPressed();
    }, kControlEventTouchUpInside);
    return {page};
}

const NibRegistration kHomePageRegistration(ComicHomePageController2::kNibName, homePageBuildPage);

}  // namespace

ComicHomePageController2::ComicHomePageController2() : ViewController(kNibName) {}

ComicHomePageController2::~ComicHomePageController2() {
    NotificationCenter::defaultCenter().removeObserver(this);
    if (getComicBaseInfoService_) getComicBaseInfoService_->cancelRequest();
    if (buyService_) buyService_->cancelRequest();
    if (comicBuy_ChapterService_) comicBuy_ChapterService_->cancelRequest();
    if (shareCallService_) shareCallService_->cancelRequest();
}

std::shared_ptr<ComicHomePageController2> ComicHomePageController2::initWithComicInfoDTO(
    const std::shared_ptr<ComicInfoDTO>& dto) {
    auto page = std::make_shared<ComicHomePageController2>();
    setUpWithComicInfoDTO(page, dto);
    return page;
}

void ComicHomePageController2::setUpWithComicInfoDTO(const std::shared_ptr<ComicHomePageController2>& page,
                                                     const std::shared_ptr<ComicInfoDTO>& dto) {
    page->openerDTO_ = dto ? dto : ComicInfoDTO::init();
    page->comicDTO_ = page->openerDTO_;
    page->comicId_ = page->openerDTO_->comicId();
    page->getComicBaseInfoService_ = GetComicBasicInfoService::init();
    // Never sent: made for no login, it can never go out as a purchase.
    page->comicBuy_ChapterService_ = ComicBuy_ChapterService::init(LoginGeneration());
    page->pm_ = PersistenceManager::sharePersistenceManagerObj();
    page->dm2_ = page->pm_->databaseManager2();
    page->dlm_ = DownloadManagerTwo::shareDownloadManagerObj();
    page->appGlobalData_ = AppGlobalData::shareAppGlobalData();
    page->appStatus_ = page->appGlobalData_->appStatus();
    page->bookshelfManager_ = page->appGlobalData_->bookshelfManager();
    page->observeNotifications();
    page->isReadyLoading_ = false;
}

void ComicHomePageController2::observeNotifications() {
    std::weak_ptr<ComicHomePageController2> weak = self();
    kShareToReadSuccess.observe(self(), [weak] {
        if (auto page = weak.lock()) page->sendComicInfoRequest();
    });
    kSynchronousReadDownLoadTask.observe(self(), [weak](const DownloadRecords& records) {
        if (auto page = weak.lock()) page->synchronousReadDownLoad(records);
    });
    kBuyCoinSuccess.observe(self(), [weak](const ChaptersBought& bought) {
        if (auto page = weak.lock()) page->buySuccess(bought);
    });
    // Posted from the store's queue when the sync of a login or logout ends: taken on the main thread.
    kUserIsLoginOrLogOut.observe(self(), [weak] {
        platform::dispatchMain([weak] {
            if (auto page = weak.lock()) page->accountChanged();
        });
    });
}

// ===================== Life cycle =====================

void ComicHomePageController2::viewDidLoad() {
    std::weak_ptr<ComicHomePageController2> weak = self();
    kToDownLoadChapterList.observe(self(), [weak](const ChaptersToDownload& chosen) {
        if (auto page = weak.lock()) page->toDownloadChapters(chosen);
    });

    setUIColor();

    auto tap = TapGestureRecognizer::create([weak](GestureRecognizer&) {
        if (auto page = weak.lock()) page->showOrHiddenPropertyView();
    });
    introduceView->addGestureRecognizer(tap);

    // The mobile-data notice shows at most once per run of the application.
    auto app = AppServices::shared();
    if (UserConfig::shareUserConfigInstance()->isWarming2G3G() && app) {
        const int64_t count = app->comeinAppComicHomeWarm() + 1;
        app->setComeinAppComicHomeWarm(count);
        if (count <= 1 && !Utility::isExistenceWifi() && Utility::isExistenceNetwork())
            Utility::requestAlertMessage_withTtle_withDelegate(std::string(kMobileDataText), std::nullopt, {});
    }

    appStatus_->setAppHelpFirstPageCount(appStatus_->appHelpFirstPageCount() + 1);
    appGlobalData_->saveAppStatus();

    const double barY = homePageSystemVersion() >= 7.0 ? 0 : -15;
    topBarView = TopBarView::initWithFrame(Rect(0, barY, homePageScreenWidth(), 50));
    topBarView->setDelegate(self());
    if (topBarView->title()) topBarView->title()->setText(kTitle);
    if (topBarView->optionBtn()) {
        topBarView->optionBtn()->setTitle(kOptionTitle);
        topBarView->optionBtn()->setHidden(true);
        // Four characters need more than the bar's 60-point button: it grows leftwards.
        const Rect f = topBarView->optionBtn()->frame();
        topBarView->optionBtn()->setFrame(Rect(f.maxX() - 80, f.y(), 80, f.height()));
    }
    view()->addSubview(topBarView);

    const double bottom = homePageScreenHeight();
    for (const auto& button : {ticket_tab_button, comment_tab_button, share_tab_button}) {
        Rect f = button->frame();
        f.origin.y = bottom - 50;
        button->setFrame(f);
    }

    hidePropertyView();
    wireActions();
    loadRequestData();
    wireCommentButton();

    for (const auto* notice : {&kDownloadUpdate, &kDownloadFail}) {
        notice->observe(self(), [weak](const DownloadChange& change) {
            if (auto page = weak.lock()) page->downloadUpdate(change);
        });
    }
    kDownloadFinish.observe(self(), [weak](const DownloadChange& change) {
        if (auto page = weak.lock()) page->downloadUpdate1(change);
    });

    auto swipe = SwipeGestureRecognizer::create([weak](GestureRecognizer&) {
        if (auto page = weak.lock()) page->backLastPage();
    });
    swipe->setDirection(kSwipeDirectionRight);
    view()->addGestureRecognizer(swipe);

    if (comicId_) {
        auto user = appGlobalData_->user();
        Value options;
        if (user && user->isLogin() && user->userId() && !user->userId()->empty())
            options = Value::map({{"uid", *user->userId()}});
        RecommendSdk::visit(*comicId_, options);
    }
    SecondAnalyticsSdk::track(kVisitEvent, Value::map({{kPreviousPageProperty, previousPage()}}));

    if (appStatus_->fromAppStore() == 1) {
        Rect f = tableView->frame();
        f.size.height += ticket_tab_button->frame().size.height;
        tableView->setFrame(f);
        ticket_tab_button->setHidden(true);
        comment_tab_button->setHidden(true);
        share_tab_button->setHidden(true);
        comicIntroduceLabel->setHidden(true);
        introduceView->setHidden(true);
    }
}

void ComicHomePageController2::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto app = AppServices::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(true, false);
    isInShare_ = false;

    // Back from a landscape reader: stand upright again.
    auto v = view();
    const Size size = v->frame().size;
    if (size.height <= size.width) {
        v->setFrame(Rect(0, 0, std::min(size.width, size.height), std::max(size.width, size.height)));
        v->setNeedsLayout();
        v->layoutIfNeeded();
    }
    isSort_ = UserDefaults::standard().boolForKey(kSortDefaultsKey);
    sortChapter();
    loadRequestData();
    tableView->reloadData();
}

void ComicHomePageController2::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    if (isInShare_) {
        if (auto app = AppServices::shared(); app && app->taviTabBarController())
            app->taviTabBarController()->hideTabBar(true, false);
    }
}

// ===================== Loading =====================

void ComicHomePageController2::loadRequestData() {
    comic1_ = comicId_ ? ComicCache::shareComicCacheObj()->getComicWithComicId(*comicId_) : nullptr;
    downloadChapterList_ = getDownloadChapter();

    bookshelf_ = comicId_ ? bookshelfManager_->getBookshelfWithComicId(*comicId_) : nullptr;
    if (addCollectionButton) addCollectionButton->setTitle(bookshelf_ ? kRemoveCollectionTitle : kAddCollectionTitle);

    if (comic1_) {
        comicDTO_ = getComicInfoDTO();
        downloadChapterDTOList_ = getChapterInfoDTO_downloadChapter(comic1_, downloadChapterList_);
        chapterList_ = downloadChapterDTOList_;
        judgeWhetherNeedSortChapter();
        refreshHeadInf();
    }

    showReadingPlace();

    if (Utility::isExistenceNetwork()) {
        if (auto reload = view()->viewWithTag(kReloadViewTag)) reload->setHidden(true);
        requestComicInfo();
    } else {
        // Offline, a comic kept from before stays in reach (its downloaded chapters read without the
        // service); only a page with nothing to show offers to load again.
        if (!comic1_) requestDataFail();
        else if (auto reload = view()->viewWithTag(kReloadViewTag)) reload->setHidden(true);
        if (auto app = AppServices::shared()) app->openLumoView_DelayTime(kNoNetworkText, 2);
    }
}

void ComicHomePageController2::showReadingPlace() {
    auto history = dm2_ ? dm2_->inMainGetReadHistoryWithComic(comicId_) : nullptr;
    bool fresh = !history || history->chapterId() == "0";
    if (!placeLeftByReader_.empty()) {
        fresh = false;
        chapterID_ = placeLeftByReader_;
    } else {
        chapterID_ = fresh ? std::string() : history->chapterId();
    }
    if (beginReadButton) {
        const char* title = fresh ? kBeginReadTitle : kContinueReadTitle;
        beginReadButton->setTitle(title, kControlStateNormal);
        beginReadButton->setTitle(title, kControlStateHighlighted);
    }
}

void ComicHomePageController2::sendComicInfoRequest() { requestComicInfo(); }

void ComicHomePageController2::requestComicInfo() {
    // One load of the comic at a time. The page loads as its view is made and again as it appears, in
    // one go: a second send would put up a second busy HUD that only its own, later reply takes away,
    // so the page filled by the first reply would stay covered and every click on it be lost meanwhile.
    // A load asked in another login is sent anew (the one out is judged by the login it was sent in).
    if (getComicBaseInfoService_->runningTransferCount() > 0 && getComicBaseInfoService_->login() == loginInUse()) {
        if (!chapterList_.empty() && topBarView && topBarView->optionBtn()) topBarView->optionBtn()->setHidden(false);
        return;
    }
    getComicBaseInfoService_->setComicId(comicId_);
    getComicBaseInfoService_->setLogin(loginInUse());
    getComicBaseInfoService_->asynchronousRequestWithDelegate(self());
    if (!chapterList_.empty()) {
        if (topBarView && topBarView->optionBtn()) topBarView->optionBtn()->setHidden(false);
    } else {
        busyHUDs_.show(kLoadingText);
    }
}

void ComicHomePageController2::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                     const std::optional<HttpError>& error) {
    if (service && service == shareCallService_) {
        shareCallDidFinish(error);
        return;
    }
    if (service && service == buyService_ && HttpBaseService::isLoginChanged(error)) {
        // Prompted in a login that has ended: never sent, nothing taken or marked.
        closeLumo();
        isReadyLoading_ = false;
        Utility::noticeWithStatusBarWithString(BuyChapterService::kLoginChangedText);
        return;
    }
    if (service && service == buyService_ && HttpBaseService::isSpendOpen(error)) {
        // Another spend was still open: this one was never sent.
        closeLumo();
        isReadyLoading_ = false;
        Utility::requestAlertMessage_withTtle_withDelegate(std::string(SpendLedger::kUnsettledText), std::string("提示"), {});
        return;
    }
    if (service && service == buyService_) {
        // A lost answer is read as one that says nothing of the sale.
        purchaseDidFinish(error ? Value() : buyService_->data());
        return;
    }
    if (service && service == purchaseRecheck_) {
        auto recheck = std::exchange(purchaseRecheck_, nullptr);
        if (HttpBaseService::isLoginChanged(error) || !recheck->sentForAccountInUse()) {
            // The login that bought has ended: what the service holds for it lands nowhere now.
            closeLumo();
            isReadyLoading_ = false;
            return;
        }
        detailDidFinish(recheck, error);
        purchaseRechecked(recheck, error);
        return;
    }
    auto detail = std::dynamic_pointer_cast<GetComicBasicInfoService>(service);
    if (!detail) return closeLumo();
    detailDidFinish(detail, error);
}

void ComicHomePageController2::detailDidFinish(const std::shared_ptr<GetComicBasicInfoService>& detail,
                                               const std::optional<HttpError>& error) {
    if (error) return detailDidFail();
    const Value& reply = detail->data();
    auto comic = parseData(reply);

    // A comic opened but never read names the chapter "0": it now starts at the first chapter listed.
    if (auto history = dm2_ ? dm2_->inMainGetReadHistoryWithComic(comicId_) : nullptr;
        history && history->chapterId() == "0") {
        const Value& list = reply["data"]["returnData"]["chapter_list"];
        if (list.isList() && list.size() > 0) {
            const std::string first = RecordText::textOrEmpty(list.items().front()["chapter_id"]);
            if (!first.empty())
                dm2_->inMainUpdateReadHistoryNewInfo_chapter_page(history, first, kHomePageFirstPage);
        }
    }
    if (!comic) return detailDidFail();
    if (comic1_ && comic->damagedChapterCount() > 0) {
        // Chapters the reply could not give are not dropped from what the page holds: the comic kept
        // from before stays whole in the cache and in the downloaded comic's file, and the page shows it
        // with the reply's readable chapters it lacks (a new one among them), saying the list was not
        // read whole.
        log(LogLevel::Warning, "detail page: the reply's chapter list has damaged entries; the kept comic stays");
        comic = Comic1::keptWithNewChaptersOf(*comic1_, *comic);
        Utility::noticeWithStatusBarWithString(kChaptersNotWholeText);
    }
    keepBoughtChapters(*comic);
    const bool whole = comic->mayReplace(comic1_.get());
    comic1_ = comic;
    if (whole) {
        cacheComic(comic, detail->sentInLogin());
        updateDownloadComicInfoWithComic(comic);
    }
    updateBookshelfWithComic(comic);

    comicDTO_ = getComicInfoDTO();
    downloadChapterDTOList_ = getChapterInfoDTO_downloadChapter(comic1_, downloadChapterList_);
    refreshHeadInf();
    sortChapter();
    if (tableView) tableView->reloadData();
    if (topBarView && topBarView->optionBtn()) topBarView->optionBtn()->setHidden(false);
    closeLumo();
}

void ComicHomePageController2::detailDidFail() {
    closeLumo();
    // A page with nothing to show (no comic kept from before) offers to load again, rather than staying
    // empty: a reply without a comic is as much a failure as a lost connection.
    if (!comic1_) requestDataFail();
}

std::shared_ptr<Comic1> ComicHomePageController2::parseData(const Value& reply) {
    // A reply that is not a map, or has no "data" map, is no answer at all: nothing to tell the reader.
    if (!reply.isMap() || !reply["data"].isMap()) return nullptr;
    const Value& data = reply["data"];
    if (data["stateCode"].intValue() != 1) {
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            std::string(kExpiredText), std::string("提示"), kExpiredAlertTag, std::nullopt, std::string("返回"),
            self());
        return nullptr;
    }
    // The one reading of the reply, with the page's own rule for store review.
    auto comic = Comic1::initWithDetailReply(reply, comicId_, appStatus_->fromAppStore() == 1);
    if (!comic) return nullptr;
    // Shown in a box of a few lines: a huge one is cut once, here, not at every measure and draw.
    comic->setComicDescription(
        platform::BoundedText::shownSource(comic->comicDescription().value_or(std::string())));
    return comic;
}

void ComicHomePageController2::closeLumo() {
    busyHUDs_.close();
    if (isViewLoaded()) ProgressHUD::hideAllHUDsForView_animated(view(), true);
}

// ===================== Records made from the comic =====================

std::shared_ptr<ComicInfoDTO> ComicHomePageController2::getComicInfoDTO() {
    auto dto = ComicInfoDTO::init();
    if (!comic1_) return dto;
    dto->setComicId(comicId_);
    dto->setName(comic1_->name());
    dto->setAuthorName(comic1_->authorName());
    dto->setCoverUrl(comic1_->coverUrl());
    dto->setOriCoverUrl(comic1_->oriCoverUrl());
    dto->setTheme(comic1_->theme());
    dto->setSerialStatus(comic1_->serialStatus());
    dto->setDescription(comic1_->comicDescription());
    dto->setClickTotal(comic1_->clickTotal());
    dto->setTucaoTotal(comic1_->tucaoTotal());
    dto->setTicketTotal(comic1_->ticketTotal());
    dto->setType(comic1_->type());
    dto->setIs_vip(comic1_->is_vip());
    dto->setThread_id(comic1_->thread_id());
    dto->setHasCommentThread(comic1_->hasCommentThread());
    dto->setThreadName(comic1_->threadName());
    dto->setStr_totalCollection(comic1_->str_totalCollection());
    dto->setComment_total(comic1_->comment_total());
    dto->setIsInBookshelf(bookshelf_ != nullptr);
    if (comic1_->lastUpdateTime())
        dto->setUpdateTime(DateFormat::formatDate(*comic1_->lastUpdateTime(), "yyyy-MM-dd", "zh_CN"));
    return dto;
}

ComicHomePageController2::RowList ComicHomePageController2::getChapterInfoDTO_downloadChapter(
    const std::shared_ptr<Comic1>& comic, const DownloadList& records) {
    RowList rows;
    if (!comic) return rows;
    for (const auto& chapter : comic->chapterList()) {
        if (!chapter) continue;
        auto row = DownloadChapterDTO::init();
        row->setChapterId(chapter->chapterId());
        row->setName(chapter->name());
        row->setDownloadImageCount(chapter->imageCount());
        row->setDownloadImageSize(chapter->imageSize());
        row->setChapterIndex(chapter->index());
        row->setBuyed(chapter->buyed());
        row->setType(chapter->type());
        row->setIs_view(chapter->is_view());
        row->setPrice(chapter->price());
        row->setPass_time(chapter->pass_time());
        rows.push_back(std::move(row));
    }
    // Rows and records both run in chapter-index order. Records at an index no row holds are passed
    // over, and of several records at one index (left from an older chapter list) the row takes the one
    // of its own chapter, so a stray record cannot shift the state of every row after it.
    size_t j = 0;
    for (auto& row : rows) {
        while (j < records.size() && (!records[j] || records[j]->chapterIndex() < row->chapterIndex())) ++j;
        std::shared_ptr<DownloadChapter1> match;
        for (size_t k = j; k < records.size() && records[k] && records[k]->chapterIndex() == row->chapterIndex(); ++k)
            if (!match || records[k]->chapterId() == row->chapterId()) match = records[k];
        if (match && match->chapterIndex() == row->chapterIndex()) {
            row->setDownloadStatus(dlm_ ? dlm_->getDownloadStatusWithDownloadChapter(match) : 0);
            row->setDownloadPercent(match->downloadPercent());
        } else {
            row->setDownloadStatus(0);
            row->setDownloadPercent(0);
        }
    }
    return rows;
}

ComicHomePageController2::DownloadList ComicHomePageController2::getDownloadChapter() {
    DownloadList records = dm2_ ? dm2_->inMainGetDownloadChapterWithComicId(comicId_) : DownloadList();
    records.erase(std::remove(records.begin(), records.end(), nullptr), records.end());
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return a->downloadChapterIndexCompare(*b) == ComparisonResult::OrderedAscending;
    });
    return records;
}

void ComicHomePageController2::cacheComic(const std::shared_ptr<Comic1>& comic, LoginGeneration readIn) {
    ComicCache::shareComicCacheObj()->cacheComic(comic, readIn);
}

void ComicHomePageController2::updateBookshelfWithComic(const std::shared_ptr<Comic1>& comic) {
    if (!bookshelf_ || !comic) return;
    const std::string latest = comic->lastUpdateChapterId().value_or(std::string());
    // A reply that names no newest chapter tells nothing new: the entry keeps its chapter and gets no
    // update mark.
    if (latest.empty() || !comicId_) return;
    const std::string name = comic->lastUpdateChapterName().value_or(std::string());
    // Only what the reply tells goes onto the entry as it stands now: the page's own copy dates from its
    // appearance, and a shelf sync that ended while the reply was out (the place read on another device)
    // must not be undone by writing that copy back.
    bookshelfManager_->changeBookshelf(*comicId_, [&](Bookshelf1& entry) {
        if (latest == entry.latestUpdateChapterId) return false;
        entry.latestUpdateChapterId = latest;
        entry.latestUpdateChapterName = name;
        entry.isHasUpdate = true;
        return true;
    });
    // The page's copy is the listed entry as it is now.
    if (auto listed = bookshelfManager_->getBookshelfWithComicId(*comicId_)) bookshelf_ = listed;
}

void ComicHomePageController2::updateDownloadComicInfoWithComic(const std::shared_ptr<Comic1>& comic) {
    if (!comic || !comicId_ || downloadChapterList_.empty()) return;
    const std::string dir = PersistenceManager::comicDirWithComicId(*comicId_);
    if (!Utility::isFileExist(dir)) Utility::createDir(dir);
    if (!pm_->saveComicInfo_toFile(comic, PersistenceManager::comicInfoFileWithComicId(*comicId_)))
        log(LogLevel::Error, "detail page: the downloaded comic's information file was not written");
}

// ===================== Order of the rows =====================

void ComicHomePageController2::sortChapter() {
    chapterList_ = downloadChapterDTOList_;
    const bool ascending = isSort_;
    std::stable_sort(chapterList_.begin(), chapterList_.end(), [ascending](const auto& a, const auto& b) {
        return ascending ? a->chapterIndex() < b->chapterIndex() : a->chapterIndex() > b->chapterIndex();
    });
}

void ComicHomePageController2::judgeWhetherNeedSortChapter() {
    if (!isSort_) sortChapter();
}

// ===================== Header and views =====================

void ComicHomePageController2::setUIColor() {
    const Color dark = Utility::colorWithHexString("333333");
    const Color grey = Utility::colorWithHexString("999999");
    comicNameLabel->setTextColor(dark);
    comicAuthorLabel->setTextColor(dark);
    for (const auto& label : {updateTimeLabel, comicPopularLabel, comicIntroduceLabel, classificationLabel,
                              comicTypeLabel, ticketLabel, clickLabel, tucaoLabel, commentLabel})
        label->setTextColor(grey);
    addCollectionButton->setTitleColor(Utility::colorWithHexString("ffffff"));
    beginReadButton->setTitleColor(Utility::colorWithHexString("ffffff"));
}

void ComicHomePageController2::refreshHeadInf() {
    if (!isViewLoaded() || !comicDTO_) return;
    setImageWithURL(coverImage, comicDTO_->coverUrl().value_or(std::string()), Image::named("defaultcover.jpg"));

    std::string name = comicDTO_->name().value_or(std::string());
    // Counted in characters, not bytes: the names are Chinese.
    if (text::utf16Length(name) >= 9) name = text::prefix(name, 8) + "..";
    const int32_t serial = comic1_ ? comic1_->serialStatus() : -1;
    if (serial == 0)
        comicNameLabel->setText(homePageFormat("%@ (连载)", name));
    else if (serial == 1)
        comicNameLabel->setText(homePageFormat("%@ (完结)", name));
    else if (serial == 2)
        comicNameLabel->setText(homePageFormat("%@ (暂停更新)", name));

    auto text = [](const ComicInfoDTO::Text& t) { return t.value_or(std::string()); };
    comicAuthorLabel->setText(homePageFormat("作者 %@", text(comicDTO_->authorName())));
    updateTimeLabel->setText(homePageFormat("更新 %@", text(comicDTO_->updateTime())));
    comicPopularLabel->setText(homePageFormat("点击量 %@", text(comicDTO_->clickTotal())));
    // The reply names themes and the kind by id: a person reads their names.
    classificationLabel->setText(
        homePageFormat("分类: %@", Routes::categoryNamesOf(text(comicDTO_->theme()))));
    comicTypeLabel->setText(
        homePageFormat("类型: %@", text(comicDTO_->type()) == "1" ? kStripTypeName : kPagedTypeName));
    ticketLabel->setText("总月票: " + std::to_string(comicDTO_->ticketTotal()));
    clickLabel->setText(homePageFormat("总点击: %@", text(comicDTO_->clickTotal())));
    tucaoLabel->setText("总吐槽: " + std::to_string(comicDTO_->tucaoTotal()));
    commentLabel->setText(homePageFormat("总评论: %@", text(comicDTO_->comment_total())));
    // A comic without a description says so, rather than leaving an empty band above the chapters.
    const std::string description = text(comicDTO_->description());
    comicIntroduceLabel->setText(description.empty() ? kNoDescriptionText : description);
    hidePropertyView();
}

void ComicHomePageController2::showOrHiddenPropertyView() {
    if (introduceView->frame().size.height < 80) showPropertyView();
    else hidePropertyView();
}

void ComicHomePageController2::showPropertyView() {
    // Measured is what the label shows: the words that say there is no description take their line too.
    const std::string& description = comicIntroduceLabel->text();
    const Font font = Font::systemFont(13);
    const Size measured = Utility::heightForText_withFont_lineBreakMode_withWidth(description, font,
                                                                                 LineBreakMode::WordWrapping, 290);
    double h = std::min(measured.height, 150.0);
    // A description taller than the box shows the whole lines that fit, ending in "…": a line cut in
    // half would be drawn over the counters below.
    comicIntroduceLabel->setNumberOfLines(0);
    if (measured.height > h) {
        const double line = Utility::heightForText_withFont_lineBreakMode_withWidth(std::string("国"), font,
                                                                                   LineBreakMode::WordWrapping, 290)
                                .height;
        const int lines = line > 0 ? std::max(1, int(h / line)) : 1;
        comicIntroduceLabel->setNumberOfLines(lines);
        comicIntroduceLabel->setLineBreakMode(LineBreakMode::TruncatingTail);
        h = std::min(h, lines * line);
    }
    comicIntroduceLabel->setFrame(Rect(10, 0, 290, h + 8));
    propertyView->setFrame(Rect(0, h + 4, 320, 83));
    introduceView->setFrame(Rect(0, 194, 320, h + 92));
    setListFrame(Rect(0, h + 286, 320, homePageScreenHeight() - (h + 272) - 50), true);
    upOrDownImage->setImage(Image::named("comicinfo_icon_up.png"));
    Rect arrow = upOrDownImage->frame();
    arrow.origin.y = h + 92 - 17;
    upOrDownImage->setFrame(arrow);
}

// While the introduction is open the list box is shorter: the chapter table keeps within it, so that
// its last rows can still be scrolled into sight, and takes its own height back when the box does.
void ComicHomePageController2::setListFrame(const Rect& frame, bool opened) {
    listView->setFrame(frame);
    Rect table = tableView->frame();
    if (opened) {
        if (!tableHeightBeforeOpening_) tableHeightBeforeOpening_ = table.size.height;
        table.size.height = std::max(0.0, std::min(*tableHeightBeforeOpening_, frame.size.height - table.origin.y));
    } else if (tableHeightBeforeOpening_) {
        table.size.height = *tableHeightBeforeOpening_;
        tableHeightBeforeOpening_.reset();
    }
    tableView->setFrame(table);
    if (ticket_tab_button) keepChapterRowsAboveTabButtons(*listView, *tableView, *ticket_tab_button);
}

void ComicHomePageController2::hidePropertyView() {
    comicIntroduceLabel->setFrame(Rect(10, 0, 290, 20));
    introduceView->setFrame(Rect(0, 194, 320, 25));
    setListFrame(Rect(0, 224, 320, homePageScreenHeight() - 225 - 35), false);
    upOrDownImage->setImage(Image::named("comicinfo_icon_down.png"));
    Rect arrow = upOrDownImage->frame();
    arrow.origin.x = 290;
    arrow.origin.y = 20;
    upOrDownImage->setFrame(arrow);
}

void ComicHomePageController2::requestDataFail() {
    auto page = view();
    auto button = std::dynamic_pointer_cast<Button>(page->viewWithTag(kReloadViewTag));
    const bool online = Utility::isExistenceNetwork();
    if (!button) {
        double height = 369;
        if (Screen::mainScreen().currentModeSize() == Size{640, 1136}) height = 454;
        else if (homePageSystemVersion() < 7.0)
            height = 396;
        button = Button::buttonWithType(ButtonType::Custom);
        button->setTag(kReloadViewTag);
        button->setFrame(Rect(0, 66, homePageScreenWidth(), height));
        button->setBackgroundColor(Color::white(245.0 / 255));
        auto logo = Image::named("notnetworklogo.png");
        button->setImage(logo);
        std::weak_ptr<ComicHomePageController2> weak = self();
        button->addTarget(self(), [weak](Control&) {
            if (auto p = weak.lock()) p->loadRequestData();
        }, kControlEventTouchUpInside);
        const double imageHeight = logo ? logo->height() : 0;
        auto label = Label::create(Rect(0, (height + imageHeight) / 2 + 4, 320, imageHeight));
        label->setFont(Font::named("Helvetica", 13));
        label->setTextAlignment(TextAlignment::Center);
        label->setTextColor(Color::white(148.0 / 255));
        label->setBackgroundColor(Color::clear());
        label->setAccessibilityIdentifier("reloadLabel");
        button->addSubview(label);
        page->addSubview(button);
    }
    button->setHidden(false);
    page->bringSubviewToFront(button);
    for (const auto& sub : button->subviews())
        if (auto label = std::dynamic_pointer_cast<Label>(sub))
            label->setText(online ? kReloadTextOnline : kReloadTextOffline);
}

std::string ComicHomePageController2::previousPage() {
    auto nav = navigationController();
    if (!nav) return "其他";
    const auto& stack = nav->viewControllers();
    auto at = std::find_if(stack.begin(), stack.end(), [this](const auto& vc) { return vc.get() == this; });
    std::shared_ptr<ViewController> below;
    if (at != stack.end() && at != stack.begin()) below = *(at - 1);
    else if (at == stack.end() && !stack.empty()) below = stack.back();  // not pushed yet
    if (!below) return "其他";
    auto opener = std::dynamic_pointer_cast<OpenerPage>(below);
    if (!opener) return "其他";
    switch (opener->openerPageKind()) {
    case OpenerPage::Kind::BookCity:
        if (isLimitFreeComic_) return "精品页限免";
        if (!openerDTO_->name()) return "精品页焦点图";
        if (opener->openerPageTab() == 102) return "更新页";
        return "精品页推荐";
    case OpenerPage::Kind::ComicList: return "列表页";
    case OpenerPage::Kind::SearchResults: return "搜索结果页";
    }
    return "其他";
}

// ===================== Table =====================

long ComicHomePageController2::tableView_numberOfRowsInSection(TableView&, long) {
    return chapterList_.empty() ? 0 : static_cast<long>(chapterList_.size()) + 1;
}

// ===================== Top bar and alerts =====================

void ComicHomePageController2::backLastPage() {
    auto nav = navigationController();
    if (nav && std::dynamic_pointer_cast<ModalNavigationController>(nav)) {
        dismissViewControllerAnimated(true);
    } else if (nav) {
        nav->popViewControllerAnimated(true);
    }
}

void ComicHomePageController2::alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) {
    if (alert.tag() == kExpiredAlertTag) {
        if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
        return;
    }
    if (actionPromptAnswered(alert.tag(), buttonIndex)) return;
    purchasePromptAnswered(alert.tag(), buttonIndex);
}

double ComicHomePageController2::checkDate(const std::optional<double>& value) {
    return value ? *value : DateFormat::distantPast();
}
