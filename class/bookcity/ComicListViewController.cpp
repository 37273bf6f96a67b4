/*
 * Shows a paged list of comics chosen by an argument name and value, with a top bar, a pull-down
 * strip that reloads page 1 and a pull-up strip that adds the next page. One service object sends
 * the requests, while loadMore_ supplies the page numbers and decides whether a reply counts. A
 * pull sets a loading flag and starts the request after a delay; the reply replaces or extends
 * comicListArray_, reloads the table and resets the flags and the strip. The title is more than a
 * caption: it is compared with fixed titles to choose the row layout, the option button's text and
 * what that button does.
 */
#include "class/bookcity/ComicListViewController.h"

#include <stdlib.h>

#include <algorithm>

#include "class/bookcity/BookCityViewController.h"
#include "class/bookcity/ComicListVCCell.h"
#include "class/common/ListPulls.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/Utility.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/model/ComicInfoDTO.h"
#include "class/model/SearchComicDTO.h"
#include "class/model/User.h"
#include "class/pay/VipPayViewController2.h"
#include "class/service/GetComicWithCategoryService.h"
#include "class/common/AppServices.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/Window.h"

using platform::CustomAlertView;
using platform::IndexPath;
using platform::Rect;
using platform::ScrollView;
using platform::Value;

namespace {

// Reads the leading number only: "7.1.2" gives 7.1, which is enough for the comparisons with 7.0.
double comicListSystemVersion() {
    return std::strtod(platform::Device::systemVersion().c_str(), nullptr);
}
double comicListScreenWidth() {
    return platform::Screen::mainScreen().bounds().size.width;
}
double comicListScreenHeight() {
    return platform::Screen::mainScreen().bounds().size.height;
}

void comicListHideTabBar(bool hidden, bool animated) {
    if (auto app = AppServices::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(hidden, animated);
}

void comicListShowLumo(const std::string& text) {
    if (auto app = AppServices::shared()) app->openLumoView_DelayTime(text, 2);
}

// Where the explanation alerts show: the application's window, and the key window they are put on.
std::vector<std::shared_ptr<platform::View>> comicListAlertParents() {
    // The key window is added only when it differs from the application's window, so closeAlert
    // does not search the same window twice. Either may be absent, and the result may be empty.
    std::vector<std::shared_ptr<platform::View>> parents;
    if (auto app = AppServices::shared(); app && app->window()) parents.push_back(app->window());
    if (auto key = platform::Window::keyWindow(); key && (parents.empty() || parents.front() != key))
        parents.push_back(key);
    return parents;
}

// True when the status has fromAppStore 1 or the user's vipUser is "1"; a missing status or user
// counts as no. The alert's button title and the action of that button both depend on it.
bool comicListIsVipOrReview() {
    auto global = AppGlobalData::shareAppGlobalData();
    auto status = global->appStatus();
    auto user = global->user();
    return (status && status->fromAppStore() == 1) || (user && user->vipUser() == "1");
}

}  // namespace

// Only stores the values; the view and the first request come with viewDidLoad. The page must be
// owned by a shared_ptr, because it hands itself out as delegate through self().
std::shared_ptr<ComicListViewController> ComicListViewController::initWithTitle_ArgName_ArgValue(
    const std::string& title, const std::string& argName, const std::string& argValue) {
    auto controller = std::make_shared<ComicListViewController>();
    controller->titleStr_ = title;
    controller->argName_ = argName;
    controller->argValue_ = argValue;
    return controller;
}

// Delayed calls and the running request are stopped here, since both would otherwise report to a
// page that no longer exists.
ComicListViewController::~ComicListViewController() {
    platform::cancelPreviousPerformAll(this);
    if (pullDownRefreshView_) pullDownRefreshView_->removeFromSuperview();
    if (pullUpRefreshView_) pullUpRefreshView_->removeFromSuperview();
    if (getComicWithCategoryService_) getComicWithCategoryService_->cancelRequest();
}

// ===================== Life cycle =====================

void ComicListViewController::loadView() {
    auto root = platform::View::create(Rect(0, 0, comicListScreenWidth(), comicListScreenHeight()));
    root->setBackgroundColor(platform::Color::white());
    setView(root);
}

void ComicListViewController::viewDidLoad() {
    if (titleStr_ == kEditorPicksTitle) isShowRank_ = false;

    // Before system version 7.0 the bar starts 10 points higher; initTabelView makes the same
    // distinction for the table's frame.
    topBarView_ = TopBarView::initWithFrame(
        Rect(0, comicListSystemVersion() < 7.0 ? -10 : 0, comicListScreenWidth(), 50));
    topBarView_->setDelegate(self());
    if (topBarView_->title()) topBarView_->title()->setText(titleStr_);
    if (const auto& option = topBarView_->optionBtn()) {
        // These are the two titles for which optionExecute shows an explanation; with other titles
        // it opens a random comic. The two title checks have to stay in step, or the button's text
        // would not match its action.
        const bool explains = titleStr_ == kTicketRankingTitle || titleStr_ == kTucaoRankingTitle;
        option->setTitle(explains ? kExplainOption : kRandomOption);
        option->setHidden(isAuthor_);
    }
    view()->addSubview(topBarView_);

    comicListArray_.clear();
    // The service has to exist before beginRequstData, which returns without sending when there is
    // none. The request goes out before the table is made, which is why the reply handling checks
    // tableView_.
    getComicWithCategoryService_ = GetComicWithCategoryService::init();
    getComicWithCategoryService_->setDelegate(self());
    beginRequstData();

    // The recognizer belongs to the page's own view, so a strong reference in its callback would
    // form a cycle and keep the page alive.
    std::weak_ptr<ComicListViewController> weak = self();
    auto swipe = platform::SwipeGestureRecognizer::create([weak](platform::GestureRecognizer&) {
        if (auto page = weak.lock()) page->backLastPage();
    });
    swipe->setDirection(platform::kSwipeDirectionRight);
    view()->addGestureRecognizer(swipe);

    initTabelView();

    platform::SecondAnalyticsSdk::track(kVisitEvent, previousPageInfo());
}

void ComicListViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    comicListHideTabBar(true, false);
}

void ComicListViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    comicListHideTabBar(false, false);
}

// The strips take their width, and the pull-up strip also its y, from the table's frame, so the
// table is made first.
void ComicListViewController::initTabelView() {
    const Rect frame = comicListSystemVersion() >= 7.0
                           ? Rect(0, 66, comicListScreenWidth(), comicListScreenHeight() - 64)
                           : Rect(0, 51, comicListScreenWidth(), comicListScreenHeight() - 46);
    tableView_ = platform::TableView::initWithFrame_style(frame, platform::TableViewStyle::Plain);
    tableView_->setShowsVerticalScrollIndicator(true);
    tableView_->setSeparatorStyle(platform::TableViewCellSeparatorStyle::None);
    tableView_->setDataSource(self());
    tableView_->setDelegate(self());
    view()->addSubview(tableView_);
    initWithPullDownRefreshView();
    initWithPullUpRefreshView();
}

// The strip is made once and later calls only refresh its date. It lies at y -65 with height 65,
// directly above the first row, and comes into view when the list is pulled below its top.
void ComicListViewController::initWithPullDownRefreshView() {
    if (!pullDownRefreshView_) {
        const double width = tableView_->frame().size.width;
        pullDownRefreshView_ = ZorRefreshTableHeaderView::initWithFrame_acurimage(Rect(0, -65, width, 65), true);
        pullDownRefreshView_->setDelegate(self());
        pullDownRefreshView_->setIsPullDownRefreshView(true);
        tableView_->addSubview(pullDownRefreshView_);
    }
    pullDownRefreshView_->refreshLastUpdatedDate();
}

// Made once, directly below the table's visible height, and hidden until the list has at least
// kFooterMinRows rows.
void ComicListViewController::initWithPullUpRefreshView() {
    if (pullUpRefreshView_) return;
    const Rect list = tableView_->frame();
    pullUpRefreshView_ =
        ZorRefreshTableHeaderView::initWithFrame_acurimage(Rect(0, list.size.height, list.size.width, 25), false);
    pullUpRefreshView_->setDelegate(self());
    pullUpRefreshView_->setIsPullDownRefreshView(false);
    tableView_->addSubview(pullUpRefreshView_);
    pullUpRefreshView_->setHidden(true);
}

// ===================== Loading =====================

void ComicListViewController::beginRequstData() {
    if (!getComicWithCategoryService_) return;
    // A next page still under way would otherwise be answered after this and be read as page 1.
    getComicWithCategoryService_->cancelRequest();
    getComicWithCategoryService_->setArgName(argName_);
    getComicWithCategoryService_->setArgValue(argValue_);
    // The reply handler reads this number back from the service to tell a first page from a later
    // one.
    getComicWithCategoryService_->setPage(loadMore_.startFirstPage());
    getComicWithCategoryService_->setSize(kPageSize);
    getComicWithCategoryService_->setLogin(loginInUse());
    getComicWithCategoryService_->asynchronousRequestWithDelegate(self());
}

// The request goes out only after a further delay, with a busy HUD shown meanwhile. It sets no
// argument name or value, because the service object still holds those given by beginRequstData.
void ComicListViewController::requestNextPageData() {
    if (!loadMore_.mayLoadNext()) {
        doneWithRequest();  // nothing goes out: the strip can be pulled again
        return;
    }
    auto hud = platform::ProgressHUD::showHUDAddedTo_animated(view(), true);
    hud->setDimBackground(false);
    hud->setLabelText(kLoadingText);
    std::weak_ptr<ComicListViewController> weak = self();
    platform::dispatchAfter(kNextPageDelay, [weak] {
        auto page = weak.lock();
        if (!page) return;  // gone: nothing to send, and its HUD went with its view
        auto& request = page->getComicWithCategoryService_;
        // A pull-down sent meanwhile has the list: its page 1 comes first.
        if (request && !page->loadMore_.isLoading()) {
            // The page number is taken here and not before the delay, so a pull-down that came
            // first does not find a next page already begun. When that happens nothing is sent,
            // but the HUD below is still removed.
            request->setPage(page->loadMore_.startNextPage());
            request->setSize(kPageSize);
            request->setLogin(loginInUse());
            request->asynchronousRequestWithDelegate(page);
        }
        platform::ProgressHUD::hideHUDForView_animated(page->view(), true);
    });
}

// Loads nothing despite its name: it marks which pull is under way, judged by the offset, for
// zorRefreshTableHeaderDataSourceIsLoading to report.
void ComicListViewController::reloadTableViewDataSource() {
    if (tableView_ && tableView_->contentOffset().y > 0)
        isPullUpRefreshView_ = true;
    else
        isPullDownRefreshView_ = true;
}

// Both flags are cleared before the strip is told, so a strip that asks back hears that nothing is
// loading. The last argument is the state to show; this page passes 0 here, 1 after a failed load
// and 2 when the list has ended.
void ComicListViewController::doneWithRequest() {
    isPullDownRefreshView_ = false;
    isPullUpRefreshView_ = false;
    if (auto strip = refreshViewForOffset(); strip && tableView_)
        strip->zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*tableView_, 0);
}

std::shared_ptr<ZorRefreshTableHeaderView> ComicListViewController::refreshViewForOffset() const {
    return tableView_ ? stripForOffset(*tableView_, pullDownRefreshView_, pullUpRefreshView_) : nullptr;
}

// Only ever reveals the strip; it is hidden again when an empty page arrives.
void ComicListViewController::showFooterWhenListIsLong() {
    if (pullUpRefreshView_ && comicListArray_.size() >= kFooterMinRows) pullUpRefreshView_->setHidden(false);
}

void ComicListViewController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                   const std::optional<platform::HttpError>& error) {
    // A report from a service of another type is ignored.
    auto request = std::dynamic_pointer_cast<GetComicWithCategoryService>(service);
    if (!request) return;
    // A reply without a list (an error page, a broken reply) is a failure like a lost transfer, not the
    // end of the list: the rows stay and the next pull asks for the same page.
    if (error || !request->replyHadList()) {
        // Tells loadMore_ which page failed, so that the same page can be asked for again. The
        // pull-up strip gets state 1 after doneWithRequest, because that call may just have given
        // the same strip state 0.
        loadMore_.pageFailed(request->page());
        comicListShowLumo(LoadMore::failureText());
        doneWithRequest();
        if (pullUpRefreshView_ && tableView_)
            pullUpRefreshView_->zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*tableView_, 1);
        return;
    }
    const auto& rows = request->comicList();
    // loadMore_ judges the reply by its page number and by whether it was empty. When it refuses
    // the reply, the rows stay untouched.
    if (!loadMore_.pageArrived(request->page(), rows.empty())) return;
    // Page 1 replaces the list, and later pages are appended. If page 1 holds 20 rows and page 2
    // holds 5, the list ends with 25; an empty page 1 leaves it empty.
    if (request->page() == 1) {
        comicListArray_.clear();
        if (rows.size() >= kFooterMinRows && pullUpRefreshView_) pullUpRefreshView_->setHidden(false);
    }
    if (!rows.empty()) {
        comicListArray_.insert(comicListArray_.end(), rows.begin(), rows.end());
    } else if (pullUpRefreshView_) {
        // An empty page marks the end of the list, so there is nothing more to pull for.
        pullUpRefreshView_->setHidden(true);
    }
    if (tableView_) tableView_->reloadData();
    doneWithRequest();
}

// ===================== Pulls =====================

void ComicListViewController::scrollViewDidScroll(ScrollView& scrollView) {
    forwardScrollToStrip(refreshViewForOffset(), scrollView);
}

void ComicListViewController::scrollViewDidEndDragging_willDecelerate(ScrollView& scrollView, bool) {
    forwardDragEndToStrip(refreshViewForOffset(), scrollView);
}

// A negative offset means the list was pulled below its top and asks for page 1 again. Otherwise
// the next page is asked for, unless the list has ended. The flags are set at once, while the
// request waits for kTriggerDelay.
void ComicListViewController::zorRefreshTableHeaderDidTriggerRefresh(ZorRefreshTableHeaderView&) {
    if (!tableView_) return;
    const double offset = tableView_->contentOffset().y;
    reloadTableViewDataSource();
    if (offset < 0) {
        platform::performAfterDelay(shared_from_this(), "beginRequstData", "", kTriggerDelay, [this] {
            beginRequstData();  // runs only while the page lives: the target is held weakly
        });
        // A reload starts the paging afresh, so an end reached earlier must not block later
        // pull-ups. The pull-up strip is shown again if the present rows suffice, and its state is
        // reset from a failure or end message.
        loadMore_.setEnded(false);
        showFooterWhenListIsLong();
        if (pullUpRefreshView_)
            pullUpRefreshView_->zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*tableView_, 0);
    } else if (!loadMore_.ended()) {
        showFooterWhenListIsLong();
        platform::performAfterDelay(shared_from_this(), "requestNextPageData", "", kTriggerDelay,
                                    [this] { requestNextPageData(); });
    } else if (pullUpRefreshView_) {
        // The list has ended: no request is scheduled and the strip is given state 2.
        pullUpRefreshView_->zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*tableView_, 2);
    }
}

// Answers for the strip that the current offset points to: the pull-down flag above the top, the
// pull-up flag elsewhere.
bool ComicListViewController::zorRefreshTableHeaderDataSourceIsLoading(ZorRefreshTableHeaderView&) {
    if (tableView_ && tableView_->contentOffset().y < 0) return isPullDownRefreshView_;
    return isPullUpRefreshView_;
}

// ===================== Rows =====================

long ComicListViewController::tableView_numberOfRowsInSection(platform::TableView&, long) {
    return long(comicListArray_.size());
}

double ComicListViewController::tableView_heightForRowAtIndexPath(platform::TableView&, const IndexPath&) {
    return ComicListVCCell::kRowHeight;
}

// Chooses the layout for the whole list, not row by row. Plain rows show the description and no
// ranks, whatever isShowRank_ says.
bool ComicListViewController::usesPlainLayout() const {
    return titleStr_ == kSGradeTitle || titleStr_ == kEditorPicksTitle || isCategory_;
}

std::shared_ptr<platform::TableViewCell> ComicListViewController::tableView_cellForRowAtIndexPath(
    platform::TableView& tableView, const IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<ComicListVCCell>(
        tableView.dequeueReusableCellWithIdentifier(ComicListVCCell::kReuseIdentifier));
    if (!cell) {
        // Reached when there is no row to reuse. The builder returns the row as its only object,
        // so back() is the row; if loading fails, a plain empty cell is returned so that the table
        // still gets one.
        auto objects = platform::NibRegistry::loadNibNamed(ComicListVCCell::kNibName, shared_from_this());
        if (!objects.empty()) cell = std::dynamic_pointer_cast<ComicListVCCell>(objects.back());
    }
    if (!cell) return platform::TableViewCell::initWithStyle_reuseIdentifier(platform::TableViewCellStyle::Default,
                                                                            ComicListVCCell::kReuseIdentifier);
    const long row = ip.row;
    // A row outside the array is answered with an unfilled cell instead of reading past the end.
    if (row < 0 || size_t(row) >= comicListArray_.size()) return cell;
    const auto& record = comicListArray_[size_t(row)];
    if (usesPlainLayout())
        cell->updateSComicInfo_withIndex(record, row);
    else
        cell->updateInfo_withIndex_withShowRanking(record, row, isShowRank_);
    return cell;
}

void ComicListViewController::tableView_didSelectRowAtIndexPath(platform::TableView& tableView, const IndexPath& ip) {
    const long row = ip.row;
    if (row >= 0 && size_t(row) < comicListArray_.size()) pushComicHomePageViewController(comicListArray_[size_t(row)]);
    tableView.deselectRowAtIndexPath(ip, false);
}

// Only the id, name and cover address are handed over to the detail page. The tab bar is hidden
// after the push because this page's viewWillDisappear shows it.
void ComicListViewController::pushComicHomePageViewController(const std::shared_ptr<SearchComicDTO>& info) {
    if (!info) return;
    auto dto = ComicInfoDTO::init();
    dto->setComicId(info->comicId());
    dto->setName(info->name());
    dto->setCoverUrl(info->coverUrl());
    auto detail = ComicHomePageController2::initWithComicInfoDTO(dto);
    if (auto nav = navigationController()) nav->pushViewController(detail, true);
    comicListHideTabBar(true, true);
}

// Describes for the visit event where the user came from. With the stack {book city, this page}
// the page below is the book city, and its selected tab gives the name. When this page is first in
// the stack, or the page below is of another type, both values stay "其他".
Value ComicListViewController::previousPageInfo() {
    std::string previous = "其他";
    std::string category = "其他";
    std::shared_ptr<platform::ViewController> below;
    if (auto nav = navigationController()) {
        const auto& stack = nav->viewControllers();
        // The page may not be in the stack yet when its view loads; the top of the stack is then
        // the page it came from.
        auto at = std::find_if(stack.begin(), stack.end(), [this](const auto& vc) { return vc.get() == this; });
        if (at != stack.end() && at != stack.begin()) below = *(at - 1);
        else if (at == stack.end() && !stack.empty()) below = stack.back();  // not pushed yet
    }
    if (auto city = std::dynamic_pointer_cast<BookCityViewController>(below)) {
        switch (city->selectedTabIndex()) {
        case 100: previous = isCategory_ ? "精品页" : "精品页焦点图"; break;
        case 103: previous = "分类页"; break;
        case 104: previous = "排行页"; break;
        default: previous = "其他";
        }
        category = titleStr_;
    }
    return Value::map({{"上个页面", previous}, {"点击的分类", category}});
}

// ===================== Top bar and explanation alerts =====================

void ComicListViewController::backLastPage() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// Three actions by title: the ticket ranking and the tucao ranking each show their explanation,
// and other lists open a random comic. The tags set here are how the button callback and
// closeAlert recognise an alert later.
void ComicListViewController::optionExecute() {
    std::weak_ptr<ComicListViewController> weak = self();
    auto close = [weak](platform::Control&) {
        if (auto page = weak.lock()) page->closeAlert();
    };
    if (titleStr_ == kTicketRankingTitle) {
        auto alert = CustomAlertView::init();
        alert->setContainerView(Utility::createYuePiaoAlertViewWithTarget_withAction(shared_from_this(), close));
        auto user = AppGlobalData::shareAppGlobalData()->user();
        // A logged-in user who is neither VIP nor covered by the status check sees "成为vip会员", and
        // that button leads to the payment page. Others see "确定", which just closes the alert.
        if (user && user->isLogin()) {
            alert->setTag(kVipAlertTag);
            alert->setButtonTitles({comicListIsVipOrReview() ? "确定" : "成为vip会员"});
        } else {
            alert->setTag(kLoggedOutAlertTag);
            alert->setButtonTitles({"确定"});
        }
        alert->setDelegate(self());
        // Closes the ticket alert on any button, including the logged-out one, for which the
        // delegate method does nothing. The tucao alert has no such callback and is closed by the
        // delegate.
        alert->setOnButtonTouchUpInside([](CustomAlertView& a, long) { a.close(); });
        alert->setUseMotionEffects(true);
        alert->show();
    } else if (titleStr_ == kTucaoRankingTitle) {
        auto alert = CustomAlertView::init();
        alert->setContainerView(Utility::createTuCaoAlertViewWithTarget_withAction(shared_from_this(), close));
        alert->setTag(kTucaoAlertTag);
        alert->setButtonTitles({"确定"});
        alert->setDelegate(self());
        alert->setUseMotionEffects(true);
        alert->show();
    } else if (!comicListArray_.empty()) {
        // The check for an empty list also keeps the remainder from dividing by zero. With 20 rows
        // the index falls in 0 to 19.
        const size_t index = size_t(::random()) % comicListArray_.size();
        pushComicHomePageViewController(comicListArray_[index]);
    }
}

void ComicListViewController::customAlertViewButtonTouchUpInside_clickedButtonAtIndex(CustomAlertView& alert, long) {
    switch (alert.tag()) {
    case kVipAlertTag:
        // The condition is evaluated again at the tap, so a user who has become VIP since the
        // alert opened is not sent to the payment page.
        if (comicListIsVipOrReview()) {
            alert.close();
        } else {
            auto vip = VipPayViewController2::init();
            vip->setBackType(0);
            if (auto nav = navigationController()) nav->pushViewController(vip, true);
        }
        break;
    case kTucaoAlertTag: alert.close(); break;
    default: break;  // the tap callback closes it
    }
}

void ComicListViewController::closeAlert() {
    // Only an explanation alert shown on a window itself is closed, never another view with the tag.
    const auto parents = comicListAlertParents();
    // Returns the first alert with the tag among the direct subviews of the windows, or null;
    // deeper views are not searched.
    auto alertWithTag = [&](long tag) -> std::shared_ptr<CustomAlertView> {
        for (const auto& parent : parents)
            for (const auto& v : parent->subviews())
                if (auto a = std::dynamic_pointer_cast<CustomAlertView>(v); a && a->tag() == tag) return a;
        return nullptr;
    };
    auto user = AppGlobalData::shareAppGlobalData()->user();
    // The ticket alert is looked for first, under the tag that fits the login state, and the tucao
    // alert only if none is found. One call closes at most one alert, and does nothing when there
    // is none.
    auto alert = alertWithTag(user && user->isLogin() ? kVipAlertTag : kLoggedOutAlertTag);
    if (!alert) alert = alertWithTag(kTucaoAlertTag);
    if (alert) alert->close();
}
