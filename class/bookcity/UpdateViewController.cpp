/*
 * Shows the cached first page at once, then replaces it with a fresh page 1 and appends further
 * pages as the user pulls up. A pull raises a loading flag and starts a delayed load; the reply
 * handler updates comicListArray_, and doneWithRequest lowers the flags and settles the strip.
 * Both kinds of load share one request object, so loadMore_ hands out the page numbers and judges
 * by them whether a reply still counts. Only page 1 goes to the cache. A failed load keeps the
 * rows shown, and an empty list gets a button that loads again.
 */
#include "class/bookcity/UpdateViewController.h"

#include <algorithm>
#include "class/store/ShelfSession.h"

#include "class/common/ListPulls.h"
#include "class/bookcity/UpdateVCCell.h"
#include "class/common/Utility.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/model/ComicInfoDTO.h"
#include "class/model/SearchComicDTO.h"
#include "class/service/GetComicWithCategoryService.h"
#include "class/common/AppServices.h"
#include "class/store/ComicCache.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"

using namespace platform;

namespace {

// Room of the tab's title bar (64) and of the tab bar (48) below the page.
constexpr double kUpdateTopRoom = 64;
// The list ends where the tab bar begins: its last row shows whole above the bar.
constexpr double kUpdateBottomRoom = platform::TabBarController::kTabBarHeight;

void updateShowLumo(const std::string& text) {
    if (auto app = AppServices::shared()) app->openLumoView_DelayTime(text, 2);
}

}  // namespace

// The page must be owned by a shared_ptr before its views are set up, because viewDidLoad hands
// out pointers to it as delegate and data source. Create it here, not on the stack.
std::shared_ptr<UpdateViewController> UpdateViewController::initWithFrame(const Rect& frame) {
    auto page = std::make_shared<UpdateViewController>();
    page->comicCache_ = ComicCache::shareComicCacheObj();
    page->view()->setFrame(frame);
    return page;
}

UpdateViewController::~UpdateViewController() {
    // The delayed loads started by a pull capture a bare `this`, so those still waiting are
    // removed before the page is gone.
    cancelPreviousPerformAll(this);
    if (getComicWithCategoryService_) getComicWithCategoryService_->cancelRequest();
}

// ===================== Cache =====================

std::string UpdateViewController::cacheFilePath() { return Utility::bookCityCacheDirectory() + kCacheFileName; }

// A missing directory and a file without a stored list both come back as an empty list, so the
// caller needs no error case.
std::vector<std::shared_ptr<SearchComicDTO>> UpdateViewController::loadCachedList() {
    if (!Utility::isFileExist(Utility::bookCityCacheDirectory())) return {};
    return PersistenceManager::loadObjectsWithKey_fromFile<SearchComicDTO>(kCacheKey, cacheFilePath())
        .value_or(std::vector<std::shared_ptr<SearchComicDTO>>());
}

void UpdateViewController::saveCachedList(const std::vector<std::shared_ptr<SearchComicDTO>>& list) {
    // The clear-cache row may have removed the directory since the start.
    const std::string dir = Utility::bookCityCacheDirectory();
    if (!Utility::isFileExist(dir)) Utility::createDir(dir);
    // Written under the same key and path that loadCachedList reads; change them together.
    PersistenceManager::saveObjects_WithKey_toFile(list, kCacheKey, cacheFilePath());
}

// ===================== Life cycle =====================

void UpdateViewController::viewDidLoad() {
    // Read before the table exists, so that the first reload already shows the cached rows while
    // the network load is under way.
    comicListArray_ = loadCachedList();
    initTableView();
    tableView_->reloadData();
    // Starts from a known state: both flags down and the strip at rest, before the first load.
    doneWithRequest();
    // Must come before beginRequstData, which returns without sending when there is no request
    // object.
    getComicWithCategoryService_ = GetComicWithCategoryService::init();
    getComicWithCategoryService_->setDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
    beginRequstData();
}

void UpdateViewController::initTableView() {
    const Rect screen = Screen::mainScreen().bounds();
    // The frame is relative to the page, which lies below the title bar, so that bar's room is
    // taken off the height and not added to y: a 568-point screen gives 568 - 48 - 64 = 456.
    tableView_ = TableView::initWithFrame_style(
        Rect(0, 0, screen.size.width, screen.size.height - kUpdateBottomRoom - kUpdateTopRoom),
        TableViewStyle::Plain);
    tableView_->setShowsVerticalScrollIndicator(true);
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self()));
    tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self()));
    view()->addSubview(tableView_);
    // Both strips take their width from the table and become its subviews, so they can only be
    // made after it.
    initWithPullDownRefreshView();
    initWithPullUpRefreshView();
}

void UpdateViewController::initWithPullDownRefreshView() {
    if (!pullDownRefreshView_) {
        const double width = tableView_->frame().size.width;
        // Placed at minus its own height, the strip lies just above the first row and comes into
        // sight only when the list is pulled past its top.
        pullDownRefreshView_ = ZorRefreshTableHeaderView::initWithFrame_acurimage(
            Rect(0, -kRefreshViewHeight, width, kRefreshViewHeight), true);
        pullDownRefreshView_->setDelegate(std::static_pointer_cast<ZorRefreshTableHeaderDelegate>(self()));
        pullDownRefreshView_->setIsPullDownRefreshView(true);
        tableView_->addSubview(pullDownRefreshView_);
    }
    // Outside the test, so a later call keeps the strip and only renews its date.
    pullDownRefreshView_->refreshLastUpdatedDate();
}

void UpdateViewController::initWithPullUpRefreshView() {
    // Made once; a second call would otherwise stack another strip on the table.
    if (pullUpRefreshView_) return;
    const double width = tableView_->frame().size.width;
    pullUpRefreshView_ = ZorRefreshTableHeaderView::initWithFrame_acurimage(Rect(0, 0, width, kRefreshViewHeight), false);
    pullUpRefreshView_->setDelegate(std::static_pointer_cast<ZorRefreshTableHeaderDelegate>(self()));
    pullUpRefreshView_->setIsPullDownRefreshView(false);
    tableView_->addSubview(pullUpRefreshView_);
}

// The tag marks the button as already there, so repeated failures add no second one. The label is
// left without text here; the failure branch of the reply handler sets it, depending on the
// network.
void UpdateViewController::isNotNetwork() {
    if (!tableView_ || tableView_->viewWithTag(kNoNetworkTag)) return;
    const Rect list = tableView_->frame();
    auto button = Button::create(Rect(0, 0, list.size.width, list.size.height - 30));
    button->setTag(kNoNetworkTag);
    auto image = Image::named("notnetworklogo.png");
    button->setImage(image);
    // The page owns the table, the table the button and the button this action. A strong pointer
    // here would close that ring and keep the page alive for good.
    std::weak_ptr<UpdateViewController> weak = self();
    button->addAction([weak](Control&) {
        if (auto page = weak.lock()) page->beginRequstData();
    }, kControlEventTouchUpInside);
    // Puts the label 6 points below the centred picture. In a button 426 high, a picture of 100
    // gives y = 163 + 100 + 6 = 269; with no picture, h is 0, y is 219 and the height falls back
    // to 20.
    const double h = image ? image->height() : 0;
    const Rect b = button->frame();
    // As wide as the button: it tells why the list is empty and that a tap loads it again.
    auto label = Label::create(Rect(0, (b.size.height - h) / 2 + h + 6, b.size.width, std::max(h, 20.0)));
    label->setTag(kNoNetworkLabelTag);
    label->setTextAlignment(TextAlignment::Center);
    label->setFont(Font::named("Helvetica", 13));
    label->setTextColor(Color::white(148.0 / 255));
    label->setBackgroundColor(Color::clear());
    button->addSubview(label);
    tableView_->addSubview(button);
}

// ===================== Loading =====================

void UpdateViewController::beginRequstData() {
    auto& request = getComicWithCategoryService_;
    if (!request) return;
    // A next page still under way would otherwise be answered after this and be taken for page 1.
    request->cancelRequest();
    request->setArgName(std::string(kArgName));
    request->setArgValue(std::string(kArgValue));
    // The number comes from loadMore_ and not from a literal, so that the start of the load is
    // noted and the reply can be matched to it.
    request->setPage(loadMore_.startFirstPage());
    request->setSize(kPageSize);
    request->setLogin(loginInUse());
    request->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

// Sends nothing at once: the HUD shows first and the request follows after kNextPageDelay. The
// conditions are therefore looked at twice, here and in the delayed block, because a refresh may
// have begun in between.
void UpdateViewController::requestNextPageData() {
    if (!loadMore_.mayLoadNext()) {
        doneWithRequest();  // nothing goes out: the strip can be pulled again
        return;
    }
    auto hud = ProgressHUD::showHUDAddedTo_animated(view(), true);
    hud->setDimBackground(false);
    hud->setLabelText(kLoadingText);
    std::weak_ptr<UpdateViewController> weak = self();
    dispatchAfter(kNextPageDelay, [weak] {
        auto page = weak.lock();
        if (!page) return;  // gone: nothing to send, and its HUD went with its view
        auto& request = page->getComicWithCategoryService_;
        // While another load runs the counter stays: its reply must still be judged by its own page.
        if (request && !page->loadMore_.isLoading()) {
            // Asking for the next number belongs directly to the sending: it is done only once it
            // is certain that the request goes out.
            request->setPage(page->loadMore_.startNextPage());
            request->setSize(kPageSize);
            request->setLogin(loginInUse());
            request->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(page));
        }
        // Runs whether or not a request was sent, so the HUD covers just the delay and not the
        // wait for the reply.
        ProgressHUD::hideHUDForView_animated(page->view(), true);
    });
}

// Loads nothing itself; it only notes which strip was pulled. An offset of -70 raises the
// pull-down flag, one of 300 the pull-up flag, and the strips read them back through
// zorRefreshTableHeaderDataSourceIsLoading.
void UpdateViewController::reloadTableViewDataSource() {
    if (tableView_ && tableView_->contentOffset().y > 0)
        isPullUpRefreshView_ = true;
    else
        isPullDownRefreshView_ = true;
}

// Ends a load whatever its outcome. The flags fall first, so a strip that asks during the call
// below hears that nothing is loading. Only the strip chosen for the present offset is told.
void UpdateViewController::doneWithRequest() {
    isPullDownRefreshView_ = false;
    isPullUpRefreshView_ = false;
    if (auto strip = refreshViewForOffset(); strip && tableView_)
        strip->zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*tableView_, 0);
}

// Null until the table is made; doneWithRequest tests for that.
std::shared_ptr<ZorRefreshTableHeaderView> UpdateViewController::refreshViewForOffset() const {
    return tableView_ ? stripForOffset(*tableView_, pullDownRefreshView_, pullUpRefreshView_) : nullptr;
}

void UpdateViewController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                const std::optional<HttpError>& error) {
    auto request = std::dynamic_pointer_cast<GetComicWithCategoryService>(service);
    // A reply from another kind of service carries no page number or comic list, so it is left
    // alone.
    if (!request) return;
    // A reply without a list (an error page, a broken reply) fails like a lost transfer: what is shown
    // and cached stays, and the next pull asks for the same page.
    if (error || !request->replyHadList()) {
        // Needed before the early return: it tells loadMore_ that this page is over, so that the
        // page can be asked for again.
        loadMore_.pageFailed(request->page());
        const bool online = Utility::isExistenceNetwork();
        // The message goes in as an argument and not as the format, so a percent sign in it does
        // no harm.
        if (error && online) logf(LogLevel::Error, "%s", error->message.c_str());
        updateShowLumo(LoadMore::failureText());
        // An empty list would stay a blank page: the no-network button offers the load again.
        if (comicListArray_.empty()) {
            // Has to run before the lookup below, as it creates the label that receives the text.
            isNotNetwork();
            if (auto label = tableView_ ? tableView_->viewWithTagAs<Label>(kNoNetworkLabelTag) : nullptr)
                label->setText(online ? kReloadTextOnline : kReloadTextOffline);
        }
        doneWithRequest();
        // doneWithRequest reaches only the strip for the current offset, with state 0; after a
        // failure the pull-up strip is told as well, with state 1, wherever the list stands.
        if (pullUpRefreshView_ && tableView_)
            pullUpRefreshView_->zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*tableView_, 1);
        return;
    }
    // A page that loadMore_ does not accept ends here, before the rows or the cache are touched.
    if (!loadMore_.pageArrived(request->page())) return;
    const auto& rows = request->comicList();
    if (request->page() == 1) {
        // The old rows go only now that their replacement is at hand, so a refresh under way never
        // blanks the list. Page 1 alone is saved: after three pages have been loaded, the next
        // start still shows just the first from the cache.
        comicListArray_.clear();
        saveCachedList(rows);
    }
    comicListArray_.insert(comicListArray_.end(), rows.begin(), rows.end());
    if (tableView_) {
        // If page 1 arrives empty the button stays, since there would be nothing else on the page
        // to tap.
        if (auto button = tableView_->viewWithTag(kNoNetworkTag); button && !comicListArray_.empty())
            button->removeFromSuperview();
        tableView_->reloadData();
    }
    doneWithRequest();
}

// ===================== Pulls =====================

void UpdateViewController::scrollViewDidScroll(ScrollView& scrollView) {
    // The strip is chosen anew for each event, so one drag can pass from one strip to the other as
    // the offset changes.
    forwardScrollToStrip(refreshViewForOffset(), scrollView);
}

void UpdateViewController::scrollViewDidEndDragging_willDecelerate(ScrollView& scrollView, bool) {
    forwardDragEndToStrip(refreshViewForOffset(), scrollView);
}

void UpdateViewController::zorRefreshTableHeaderDidTriggerRefresh(ZorRefreshTableHeaderView&) {
    if (!tableView_) return;
    // Read before the delay and kept: by the time the load runs, the list may have sprung back and
    // the offset would no longer tell the direction. Below 0 the list was pulled past its top,
    // which means a refresh.
    const double offset = tableView_->contentOffset().y;
    reloadTableViewDataSource();
    // The target is held weakly: a delayed load runs only while the page lives.
    if (offset < 0)
        performAfterDelay(shared_from_this(), "beginRequstData", "", kTriggerDelay, [this] { beginRequstData(); });
    else
        performAfterDelay(shared_from_this(), "requestNextPageData", "", kTriggerDelay,
                          [this] { requestNextPageData(); });
}

// Answers for the strip at the present offset, so a running refresh does not make the pull-up
// strip look busy.
bool UpdateViewController::zorRefreshTableHeaderDataSourceIsLoading(ZorRefreshTableHeaderView&) {
    if (tableView_ && tableView_->contentOffset().y < 0) return isPullDownRefreshView_;
    return isPullUpRefreshView_;
}

// ===================== Rows =====================

long UpdateViewController::tableView_numberOfRowsInSection(TableView&, long) {
    return static_cast<long>(comicListArray_.size());
}

double UpdateViewController::tableView_heightForRowAtIndexPath(TableView&, const IndexPath&) {
    return UpdateVCCell::kRowHeight;
}

std::shared_ptr<TableViewCell> UpdateViewController::tableView_cellForRowAtIndexPath(TableView& tableView,
                                                                                    const IndexPath& ip) {
    // Tries three sources in turn: a row waiting for reuse, a new one from the nib and, if that
    // yields none, a plain cell, so that the table gets a cell in every case.
    auto cell = std::dynamic_pointer_cast<UpdateVCCell>(tableView.dequeueReusableCellWithIdentifier(UpdateVCCell::kReuseIdentifier));
    if (!cell) {
        auto objects = NibRegistry::loadNibNamed(UpdateVCCell::kNibName, shared_from_this());
        // The registered builder returns a single object, so the last one is the cell; the cast
        // turns anything else into null.
        if (!objects.empty()) cell = std::dynamic_pointer_cast<UpdateVCCell>(objects.back());
    }
    if (!cell)
        return TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Default, UpdateVCCell::kReuseIdentifier);
    if (ip.row >= 0 && static_cast<size_t>(ip.row) < comicListArray_.size())
        cell->updateInfo(comicListArray_[static_cast<size_t>(ip.row)]);
    return cell;
}

void UpdateViewController::tableView_didSelectRowAtIndexPath(TableView& tableView, const IndexPath& ip) {
    if (ip.row >= 0 && static_cast<size_t>(ip.row) < comicListArray_.size()) {
        const auto& record = comicListArray_[static_cast<size_t>(ip.row)];
        // Only name, id and cover are carried over from the list record into the detail page's own
        // record type.
        auto dto = ComicInfoDTO::init();
        dto->setName(record->name());
        dto->setComicId(record->comicId());
        dto->setCoverUrl(record->coverUrl());
        auto detail = ComicHomePageController2::initWithComicInfoDTO(dto);
        auto app = AppServices::shared();
        // The push and the hiding of the tab bar both go through the app services; without them a
        // tap merely deselects the row.
        if (app && app->v11()) app->v11()->pushViewController(detail, true);
        if (app && app->taviTabBarController()) app->taviTabBarController()->hideTabBar(true, true);
    }
    // Outside the range check, so the highlight is removed even when the row has no record.
    tableView.deselectRowAtIndexPath(ip, false);
}
