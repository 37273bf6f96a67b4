/*
 * Shows an account's records as a paged list, with shared code for the table, paging and refresh
 * and four small subclasses supplying the requests and wording. A load shows a busy HUD, notes the
 * page number and has the subclass send it; the reply handler then judges the reply, stores its
 * rows and redraws. One request runs at a time, so the noted page number is what ties a reply to
 * its page. The sign of the table's scroll offset decides between pull-down header and pull-up
 * footer throughout. The table is built by the first reply, even a failed one, so code that may
 * run earlier checks for it.
 */
#include "class/pay/RecordLogView.h"

#include <cstdlib>
#include "class/store/ShelfSession.h"

#include "class/common/AppServices.h"
#include "class/common/Utility.h"
#include "class/service/ServiceWords.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/media/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TableViewCell.h"

using namespace platform;

namespace {

// Matches the cell layout built below: date at 6 to 26, text at 26 to 52, separator at 54 to 55.
// Change them together.
constexpr double kRowHeight = 55;

std::string dateOf(double seconds, const char* pattern) { return DateFormat::formatDate(seconds, pattern); }

}  // namespace

// The struct is copied but its char pointers are not, so the strings must outlive the view; the
// four sets below are literals and do.
RecordLogView::RecordLogView(const Rect& frame, Texts texts) : View(frame), texts_(texts) {
    setBackgroundColor(Color::rgb255(245, 245, 245));
}

// The request is cancelled in the derived template's destructor, because the cancelling method is
// pure virtual at this level and can no longer be reached from here.
RecordLogView::~RecordLogView() = default;

// Casts in two steps because the delegate interface is a separate base: down to this class first,
// then across to the interface. Needs a view already owned by a shared_ptr, so it can't be used in
// a constructor.
std::shared_ptr<HttpBaseServiceDelegate> RecordLogView::asDelegate() {
    return std::static_pointer_cast<HttpBaseServiceDelegate>(std::static_pointer_cast<RecordLogView>(shared_from_this()));
}

// A negative offset means the content is dragged below its top edge. Without a table the answer is
// false, which selects the footer.
bool RecordLogView::pulledDown() const { return table_ && table_->contentOffset().y < 0; }

// The counter works as a latch: the first call takes it from 0 to 1 and sends, later calls make it
// 2, 3 and so on and return at once. Setting it back to 0 opens it again.
void RecordLogView::beginFirstLoad() {
    if (++curRequestDataInt_ > 1) return;
    // One page at a time: a later page still under way would be read as this one.
    cancelRequest();
    // The cancelled request has lost its delegate, so no reply will come to close its HUD; it has
    // to go before the new one is shown.
    busyHUDs_.closeAll();
    busyHUDs_.show(texts_.firstLoad);
    sentPage_ = loadMore_.startFirstPage();
    sendPage(sentPage_);
}

void RecordLogView::beginNextLoad() {
    // Asked before anything is started or shown, so a refused pull leaves the page state and the
    // HUDs untouched.
    if (!loadMore_.mayLoadNext()) {
        doneWithRequest();  // nothing goes out: the footer can be pulled again
        return;
    }
    sentPage_ = loadMore_.startNextPage();
    busyHUDs_.show(text::format(texts_.pageLoad, {sentPage_}));
    sendPage(sentPage_);
}

void RecordLogView::reloadTable() {
    if (!table_) return;
    // The coin lists' explanatory row alone is not scrolled.
    table_->setScrollEnabled(!texts_.coinEnvelope || recordCount() > 0);
    table_->reloadData();
}

// Ends the loading state whether or not a request went out. The footer may not have been made yet,
// hence the null check.
void RecordLogView::doneWithRequest() {
    const bool down = pulledDown();
    isPullDownRefresh_ = false;
    isPullUpRefresh_ = false;
    auto& view = down ? pullDown_ : pullUp_;
    if (view && table_) view->zorRefreshScrollViewDataSourceDidFinishedLoading_showState(*table_, 0);
}

void RecordLogView::makeTable() {
    const Rect b = bounds();
    table_ = TableView::initWithFrame_style(Rect(0, 0, b.size.width, b.size.height), TableViewStyle::Plain);
    table_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    table_->setBackgroundColor(Color::clear());
    auto me = std::static_pointer_cast<RecordLogView>(shared_from_this());
    table_->setDataSource(me);
    table_->setDelegate(me);
    addSubview(table_);
    // Placed at -65 with a height of 65, the header ends exactly where the content begins and
    // shows only when the list is pulled down.
    pullDown_ = ZorRefreshTableHeaderView::initWithFrame_acurimage(Rect(0, -65, b.size.width, 65), true);
    pullDown_->setIsPullDownRefreshView(true);
    pullDown_->setDelegate(std::static_pointer_cast<ZorRefreshTableHeaderDelegate>(me));
    table_->addSubview(pullDown_);
    pullDown_->refreshLastUpdatedDate();
}

void RecordLogView::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>&,
                                                         const std::optional<HttpError>& error) {
    // Holds the view until the handler returns, in case something called below drops the last
    // other reference to it.
    auto keep = shared_from_this();
    if (!table_) makeTable();
    const bool firstPage = sentPage_ == 1;
    bool ok = false;
    if (!error) {
        const Value& reply = replyData();
        // The two reply shapes report success in different places, both with the value 1. The
        // ticket shape is first checked to be a map, so a reply without that part counts as
        // refused.
        ok = texts_.coinEnvelope ? reply["code"].integerValue() == 1
                                 : reply["data"].isMap() && reply["data"]["stateCode"].integerValue() == 1;
        if (ok) {
            // Only a first page that came replaces the records shown: a refused or unreadable one leaves
            // them as they were.
            if (firstPage) clearRecords();
            loadMore_.pageArrived(sentPage_);
            const size_t added = appendRows(reply);
            // Tested after the new rows are in. A first page of 30 makes the footer, one of 12
            // does not; once made, the footer is kept through later reloads.
            if (recordCount() == kFullPage && !pullUp_) {
                pullUp_ = ZorRefreshTableHeaderView::initWithFrame_acurimage(Rect(0, 0, table_->frame().size.width, 65),
                                                                             false);
                pullUp_->setIsPullDownRefreshView(false);
                pullUp_->setDelegate(std::static_pointer_cast<ZorRefreshTableHeaderDelegate>(
                    std::static_pointer_cast<RecordLogView>(shared_from_this())));
                table_->addSubview(pullUp_);
            }
            // An empty later page still counts as arrived, so the user gets a short notice instead
            // of a failure. An empty first page needs none, as the explanatory row appears.
            if (added == 0 && !firstPage)
                if (auto app = AppServices::shared()) app->openLumoView_DelayTime(texts_.noMore, 1);
        } else if (texts_.coinEnvelope) {
            Utility::requestAlertMessage_withTtle_withDelegate(
                serviceWords::orElse(reply["message"], serviceWords::kRefusedText), "友情提示", {});
        }
        reloadTable();
    }
    if (!ok) {
        // The page did not come: the next pull asks for it again, a first load runs again when the
        // tab is chosen again, and the user is told (the coin lists' alert already said why).
        loadMore_.pageFailed(sentPage_);
        if (firstPage) curRequestDataInt_ = 0;
        // With a transfer error every list shows the general failure; with a refused reply only
        // the ticket lists do.
        if (error || !texts_.coinEnvelope) LoadMore::showFailure();
    }
    // A load that failed in transfer ends too, so the header or footer can be pulled again.
    doneWithRequest();
    // Matches the one HUD shown when this page was sent.
    busyHUDs_.close();
}

// Never answers 0: an empty list still needs its explanatory row.
long RecordLogView::tableView_numberOfRowsInSection(TableView&, long) {
    return recordCount() ? static_cast<long>(recordCount()) : 1;
}

// The explanatory row takes the table's whole height, while records take 55 each, so 3 records
// fill 165.
double RecordLogView::tableView_heightForRowAtIndexPath(TableView& table, const IndexPath&) {
    return recordCount() ? kRowHeight : table.frame().size.height;
}

// Explanatory and record cells have separate reuse identifiers, so a recycled cell always has the
// labels its kind expects. The explanatory texts are set once at creation because they stay the
// same for the view's lifetime.
std::shared_ptr<TableViewCell> RecordLogView::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& ip) {
    const double W = table.frame().size.width;
    if (recordCount() == 0) {
        auto cell = table.dequeueReusableCellWithIdentifier(texts_.emptyCellId);
        if (!cell) {
            cell = TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Default, texts_.emptyCellId);
            cell->setSelectionStyle(TableViewCellSelectionStyle::None);
            cell->setBackgroundColor(Color::clear());
            cell->contentView()->setBackgroundColor(Color::clear());
            for (auto [y, t] : {std::pair{132.0, texts_.emptyA}, std::pair{152.0, texts_.emptyB}}) {
                auto l = Label::create(Rect(10, y, W - 20, 20));
                l->setFont(Font::named("Helvetica", 14));
                l->setTextColor(Color::rgb255(148, 148, 148));
                l->setTextAlignment(TextAlignment::Center);
                l->setText(t);
                cell->contentView()->addSubview(l);
            }
        }
        return cell;
    }
    auto cell = table.dequeueReusableCellWithIdentifier(texts_.cellId);
    if (!cell) {
        cell = TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Default, texts_.cellId);
        cell->contentView()->setBackgroundColor(Color::clear());
        auto date = Label::create(Rect(10, 6, 160, 20));
        date->setFont(Font::named("Helvetica", 13));
        // The tags are how a recycled cell's labels are found again further down, where the texts
        // are filled in for each row.
        date->setTag(kDateTag);
        cell->contentView()->addSubview(date);
        auto line = Label::create(Rect(30, 26, W - 40, 26));
        line->setFont(Font::named("Helvetica", 12));
        line->setTag(kTextTag);
        line->setNumberOfLines(2);
        cell->contentView()->addSubview(line);
        auto sep = ImageView::create(Rect(0, 54, W, 1));
        sep->setImage(Image::named("compartimage"));
        cell->contentView()->addSubview(sep);
    }
    const size_t i = static_cast<size_t>(ip.row);
    // The row texts index the records unchecked, so this test must come first; a row past the end
    // gets no new text.
    if (i < recordCount()) {
        if (auto d = cell->contentView()->viewWithTagAs<Label>(kDateTag)) d->setText(dateText(i));
        if (auto t = cell->contentView()->viewWithTagAs<Label>(kTextTag)) t->setText(lineText(i));
    }
    return cell;
}

// Only one of the two refresh views hears of a scroll, and the footer is skipped until it exists.
void RecordLogView::scrollViewDidScroll(ScrollView& scrollView) {
    auto& view = pulledDown() ? pullDown_ : pullUp_;
    if (view) view->zorRefreshScrollViewDidScroll(scrollView);
}

void RecordLogView::scrollViewDidEndDragging_willDecelerate(ScrollView& scrollView, bool) {
    auto& view = pulledDown() ? pullDown_ : pullUp_;
    if (view) view->zorRefreshScrollViewDidEndDragging(scrollView);
}

void RecordLogView::zorRefreshTableHeaderDidTriggerRefresh(ZorRefreshTableHeaderView&) {
    // Read now and carried into the delayed call, since the offset may have changed half a second
    // later.
    const bool down = pulledDown();
    // Reopens the first-load latch; otherwise the delayed call would return without sending.
    if (down) curRequestDataInt_ = 0;
    // The flag is set before the wait, so the list already reports itself as loading during the
    // half second before the request goes out.
    if (table_ && table_->contentOffset().y > 0) isPullUpRefresh_ = true;
    else isPullDownRefresh_ = true;
    // A weak reference lets the view go during the delay, in which case the load is dropped.
    std::weak_ptr<RecordLogView> weak = std::static_pointer_cast<RecordLogView>(shared_from_this());
    dispatchAfter(0.5, [weak, down] {
        auto v = weak.lock();
        if (!v) return;
        if (down) v->beginFirstLoad();
        else v->beginNextLoad();
    });
}

bool RecordLogView::zorRefreshTableHeaderDataSourceIsLoading(ZorRefreshTableHeaderView&) {
    return pulledDown() ? isPullDownRefresh_ : isPullUpRefresh_;
}

// ---- the four members ----

namespace {

// Values follow the field order of the struct. The final flag selects the reply shape: false for
// the two ticket lists, true for the two coin lists.
const RecordLogView::Texts kThrowTexts{"投月票记录请求中", "投月票记录第%ld页", "无更多投月票记录", "ticketCell",
                                       "CoinDefault", "", "还没有给喜欢的作品投过月票哟！", false};
const RecordLogView::Texts kGetTexts{"获得月票记录请求中", "获得月票记录第%ld页", "无更多获得月票记录", "ticketCell",
                                     "CoinDefault", "蓝蛟阁VIP自动获得月票，没有获得月票？", "试试重新登录吧！", false};
const RecordLogView::Texts kTopupTexts{"充值记录加载中", "充值记录第%ld页", "无更多充值记录", "rechargeCell",
                                       "RechargeDefault", "您还没有充值记录哦...", "各种便利充值方式等着您哦!", true};
const RecordLogView::Texts kConsumeTexts{"消费记录请求中", "消费记录第%ld页", "无更多消费记录", "ConsumeCell",
                                         "ConsumeDefault", "木有消费记录!", "要提升您的购买力哦!", true};

}  // namespace

ThrowTicketLogView::ThrowTicketLogView(const Rect& frame) : TypedRecordLogView(frame, kThrowTexts) {}
// Creation through make_shared matters, since the table and request delegates are obtained with
// shared_from_this.
std::shared_ptr<ThrowTicketLogView> ThrowTicketLogView::initWithFrame(const Rect& frame) {
    return std::make_shared<ThrowTicketLogView>(frame);
}
// Both ticket lists use the same service class; type 1 asks for tickets cast and type 2 for
// tickets received. The login is read anew for each page.
void ThrowTicketLogView::sendPage(int64_t page) {
    request_->setTicketpage(page);
    request_->setTicketType(1);
    request_->setLogin(loginInUse());
    request_->asynchronousRequestWithDelegate(asDelegate());
}
std::string ThrowTicketLogView::dateText(size_t i) const { return dateOf(rows_[i].create_time, "yyyy-MM-dd HH:mm:ss"); }
std::string ThrowTicketLogView::lineText(size_t i) const {
    return text::format("为《%@》投了 %ld 张月票", {rows_[i].comicname, rows_[i].ori_value});
}

GetTicketLogView::GetTicketLogView(const Rect& frame) : TypedRecordLogView(frame, kGetTexts) {}
std::shared_ptr<GetTicketLogView> GetTicketLogView::initWithFrame(const Rect& frame) {
    return std::make_shared<GetTicketLogView>(frame);
}
void GetTicketLogView::sendPage(int64_t page) {
    request_->setTicketpage(page);
    request_->setTicketType(2);
    request_->setLogin(loginInUse());
    request_->asynchronousRequestWithDelegate(asDelegate());
}
std::string GetTicketLogView::dateText(size_t i) const { return dateOf(rows_[i].time, "yyyy-MM-dd  HH:mm:ss"); }
std::string GetTicketLogView::lineText(size_t i) const {
    return text::format("%@ 获得 %ld 张", {rows_[i].comicName, rows_[i].ticketNum});
}

TopupLogView::TopupLogView(const Rect& frame) : TypedRecordLogView(frame, kTopupTexts) {}
std::shared_ptr<TopupLogView> TopupLogView::initWithFrame(const Rect& frame) {
    return std::make_shared<TopupLogView>(frame);
}
void TopupLogView::sendPage(int64_t page) {
    request_->setLogPage(page);
    request_->setLogin(loginInUse());
    request_->asynchronousRequestWithDelegate(asDelegate());
}
std::string TopupLogView::dateText(size_t i) const { return dateOf(rows_[i].success_time, "yyyy-MM-dd HH:mm:ss"); }
std::string TopupLogView::lineText(size_t i) const {
    // The amount is shown with two decimals, so 12.5 reads 12.50.
    return text::format("充值%.2f元, 订单号:%@", {rows_[i].rechargeRmb, rows_[i].log_id});
}

ConsumeLogView::ConsumeLogView(const Rect& frame) : TypedRecordLogView(frame, kConsumeTexts) {}
std::shared_ptr<ConsumeLogView> ConsumeLogView::initWithFrame(const Rect& frame) {
    return std::make_shared<ConsumeLogView>(frame);
}
void ConsumeLogView::sendPage(int64_t page) {
    request_->setLogPage(page);
    request_->setLogin(loginInUse());
    request_->asynchronousRequestWithDelegate(asDelegate());
}
std::string ConsumeLogView::dateText(size_t i) const { return dateOf(rows_[i].create_time, "yyyy-MM-dd HH:mm:ss"); }
std::string ConsumeLogView::lineText(size_t i) const {
    // The magnitude in 64 bits: the most negative change has no positive twin in the signed type.
    const int64_t c = rows_[i].change_coin;
    // For -50 the cast gives 2^64 - 50, and subtracting that from 0 wraps round to 50. The lowest
    // value, -2^63, gives 2^63 the same way.
    const uint64_t magnitude = c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
    return "消费 " + std::to_string(magnitude) + " 蓝蛟币," + rows_[i].message;
}
