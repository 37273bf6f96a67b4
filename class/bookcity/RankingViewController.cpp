/*
 * Fills a table of rankings from two sources in turn: the stored reply while the view loads, then
 * the answer of the request sent right after. Both go through parseJsonData, which rebuilds
 * rankInfoArray_, and the table callbacks read that array by row number, so the table has to be
 * made or reloaded after a refill. The request goes out last in viewDidLoad because parsing the
 * stored reply also sets the list version in the application status. Selecting a row passes the
 * ranking's argument name and value on to a new comic list page.
 */
#include "class/bookcity/RankingViewController.h"

#include "class/bookcity/ComicListViewController.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/Utility.h"
#include "class/model/RankingInfo.h"
#include "class/model/RecordText.h"
#include "class/service/GetRankService.h"
#include "class/common/AppServices.h"
#include "class/store/ComicCache.h"
#include "platform/media/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/WebImage.h"

using namespace platform;

namespace {

// Room of the tab's title bar (64) and of the tab bar (48) below the page.
constexpr double kRankingTopRoom = 64;
// The list ends where the tab bar begins: its last row shows whole above the bar.
constexpr double kRankingBottomRoom = platform::TabBarController::kTabBarHeight;

// Names and descriptions: a text as it is; a number, null or anything else the empty text.
std::string rankingTextRule(const Value& v) {
    return v.isText() ? v.text() : std::string();
}

}  // namespace

std::shared_ptr<RankingViewController> RankingViewController::initWithFrame(const Rect& frame) {
    auto page = std::make_shared<RankingViewController>();
    // Both members are set before the first call of view(), because that call loads the view and
    // so runs viewDidLoad, which already reads the cache.
    page->appDelegate_ = AppServices::shared();
    page->comicCache_ = ComicCache::shareComicCacheObj();
    page->view()->setFrame(frame);
    return page;
}

RankingViewController::~RankingViewController() {
    // The page is the delegate of its request, so an unfinished one must not go on without it. The
    // pointer is null when the view was never loaded.
    if (getRankService_) getRankService_->cancelRequest();
}

std::string RankingViewController::cacheFilePath() { return Utility::bookCityCacheDirectory() + kCacheFileName; }

void RankingViewController::viewDidLoad() {
    // Null here when the page was made without initWithFrame, for instance through the constructor
    // alone.
    if (!comicCache_) comicCache_ = ComicCache::shareComicCacheObj();
    const Value cached = comicCache_->loadLocalDataWithKey_fromFile(kCacheKey, cacheFilePath());
    // Without a stored map no table is made yet; requestDidFinishWithService_andError then makes
    // it on the first answer that comes without an error.
    if (cached.isMap()) {
        parseJsonData(cached);
        initTableView();
    }
    // Sent after the cache was read: it carries the version the cached list just stored.
    getRankService_ = GetRankService::init();
    // The login has to be set before the next line sends the request.
    getRankService_->setLogin(loginInUse());
    getRankService_->asynchronousRequestWithDelegate(std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
}

void RankingViewController::initTableView() {
    const Rect screen = Screen::mainScreen().bounds();
    // The table starts at the top of the page's view, so the room of both bars comes off the
    // screen height: with a tab bar of 48 points, a 568-point screen leaves 568 - 48 - 64 = 456.
    tableView_ = TableView::initWithFrame_style(
        Rect(0, 0, screen.size.width, screen.size.height - kRankingBottomRoom - kRankingTopRoom),
        TableViewStyle::Plain);
    tableView_->setShowsVerticalScrollIndicator(true);
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self()));
    tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self()));
    view()->addSubview(tableView_);
}

// The old rows go first, so a reply without a usable list leaves the page with no rows. Callers
// make or reload the table themselves; this method touches only the data and the stored version.
void RankingViewController::parseJsonData(const Value& reply) {
    rankInfoArray_.clear();
    const Value& returnData = reply["data"]["returnData"];
    const bool hasReturnData = returnData.isMap();
    auto global = AppGlobalData::shareAppGlobalData();
    auto status = global->appStatus();
    if (status) {
        // The version is stored before the list is checked, so it changes even when no row
        // follows; a reply without "returnData" sets it back to 0. It is saved at once, as the
        // next request depends on it.
        status->setRankVersion(hasReturnData ? returnData["version"].integerValue() : 0);
        global->saveAppStatus();
    }
    if (!hasReturnData || !returnData["rankinglist"].isList()) return;
    // Without an application status the switch counts as off and no ranking is left out.
    const bool inReview = status && status->fromAppStore() == 1;
    for (const Value& item : returnData["rankinglist"].items()) {
        if (!item.isMap()) continue;
        const std::string name = rankingTextRule(item["rankingName"]);
        // A ranking left out never enters the array, so row numbers count the shown rankings and
        // not the positions in the reply.
        if (inReview && name.find(kTicketWord) != std::string::npos) continue;
        auto info = RankingInfo::init();
        info->rankingName = name;
        info->rankingDescription1 = rankingTextRule(item["rankingDescription1"]);
        info->rankingDescription2 = rankingTextRule(item["rankingDescription2"]);
        info->cover = rankingTextRule(item["cover"]);
        info->argCon = rankingTextRule(item["argCon"]);
        info->argName = rankingTextRule(item["argName"]);
        // The argument value has its own conversion, since rankingTextRule would turn a value sent
        // as a number into the empty text.
        info->argValue = RecordText::textOrEmpty(item["argValue"]);
        info->explainUrl = rankingTextRule(item["explainUrl"]);
        rankInfoArray_.push_back(std::move(info));
    }
}

bool RankingViewController::usableReply(const Value& reply) {
    // A reply without its list would empty the page and replace a good cached list.
    const Value& returnData = reply["data"]["returnData"];
    // Only the kind of "rankinglist" is checked, not its length: an empty list passes and then
    // replaces the stored one.
    return reply["code"].intValue() == 1 && returnData.isMap() && returnData["rankinglist"].isList();
}

void RankingViewController::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                 const std::optional<HttpError>& error) {
    if (error) return;  // silent: a cached list stays
    if (auto rank = std::dynamic_pointer_cast<GetRankService>(service)) {
        if (!comicCache_) comicCache_ = ComicCache::shareComicCacheObj();
        // The cache gets usableReply as its test and decides between the reply and the stored
        // copy. When the reply was refused, parseJsonData does not run again, so rows and list
        // version both stay as they were.
        const auto outcome =
            comicCache_->settleRequestData(rank->data(), &RankingViewController::usableReply, kCacheKey, cacheFilePath());
        // Otherwise the rows stay those of the stored copy, which the start showed.
        if (outcome.fromReply) parseJsonData(*outcome.shown);
    }
    // A table already on the page is only reloaded. Otherwise this is the first content, since no
    // stored copy was found at the start, and the table is made now, even when the reply gave no
    // rows.
    if (tableView_ && tableView_->superview() == view())
        tableView_->reloadData();
    else
        initTableView();
}

// ===================== Rows =====================

long RankingViewController::tableView_numberOfRowsInSection(TableView&, long) {
    return static_cast<long>(rankInfoArray_.size());
}

double RankingViewController::tableView_heightForRowAtIndexPath(TableView&, const IndexPath&) { return kRowHeight; }

// The subviews are built once per cell and found again by their tags when it is reused. A reused
// cell still carries the content of its earlier row, so cover and texts are all set on each call.
std::shared_ptr<TableViewCell> RankingViewController::tableView_cellForRowAtIndexPath(TableView& tableView,
                                                                                      const IndexPath& ip) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(kReuseIdentifier);
    if (!cell) {
        cell = TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Default, kReuseIdentifier);
        cell->setBackgroundColor(Utility::colorWithHexString("f2f2f2"));
        const auto& content = cell->contentView();
        Utility::createImageView_frame_parent_tag(std::nullopt, Rect(10, 7, 137, 67), content, kCoverTag);
        Utility::createLabel_frame_parent_center_fontSize_tag_textColor("", Rect(156, 10, 150, 20), content, false, 15,
                                                                        kNameTag, Color::black());
        auto divider = ImageView::create(Rect(156, 35, 155, 1));
        divider->setImage(Image::named("bc_rank_line.png"));
        content->addSubview(divider);
        const Color grey = Utility::colorWithHexString("999999");
        Utility::createLabel_frame_parent_center_fontSize_tag_textColor("", Rect(156, 39, 150, 20), content, false, 12,
                                                                        kDescription1Tag, grey);
        Utility::createLabel_frame_parent_center_fontSize_tag_textColor("", Rect(156, 56, 150, 20), content, false, 12,
                                                                        kDescription2Tag, grey);
        // Top 79 plus height 1 ends at kRowHeight (80), so the line closes the row; a new row
        // height has to move it too.
        auto bottomLine = ImageView::create(Rect(0, 79, Screen::mainScreen().bounds().size.width, 1));
        bottomLine->setImage(Image::named("recommendview_line_gray.png"));
        content->addSubview(bottomLine);
    }
    // A row outside the array still gets a cell, because the table expects one; its texts are then
    // blank or those of its earlier use.
    if (ip.row < 0 || static_cast<size_t>(ip.row) >= rankInfoArray_.size()) return cell;
    const auto& info = rankInfoArray_[static_cast<size_t>(ip.row)];
    setImageWithURL(cell->viewWithTagAs<ImageView>(kCoverTag), info->cover);
    if (auto l = cell->viewWithTagAs<Label>(kNameTag)) l->setText(info->rankingName);
    if (auto l = cell->viewWithTagAs<Label>(kDescription1Tag)) l->setText(info->rankingDescription1);
    if (auto l = cell->viewWithTagAs<Label>(kDescription2Tag)) l->setText(info->rankingDescription2);
    return cell;
}

void RankingViewController::tableView_didSelectRowAtIndexPath(TableView& tableView, const IndexPath& ip) {
    if (ip.row >= 0 && static_cast<size_t>(ip.row) < rankInfoArray_.size()) {
        const auto& info = rankInfoArray_[static_cast<size_t>(ip.row)];
        auto list = ComicListViewController::initWithTitle_ArgName_ArgValue(info->rankingName, info->argName,
                                                                            info->argValue);
        list->setIsShowRank(true);
        // The weak pointer is empty when its object is gone or was never set, as on a page made
        // without initWithFrame; the shared instance then takes its place.
        auto app = appDelegate_.lock();
        if (!app) app = AppServices::shared();
        if (app && app->v11()) app->v11()->pushViewController(list, true);
        if (app && app->taviTabBarController()) app->taviTabBarController()->hideTabBar(true, true);
    }
    // Runs for a row outside the array too, so no row stays highlighted.
    tableView.deselectRowAtIndexPath(ip, false);
}
