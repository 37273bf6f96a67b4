#pragma once
// The record lists of the record pages: top-ups (`TopupLogView`), coin spending (`ConsumeLogView`),
// monthly tickets cast (`ThrowTicketLogView`) and received (`GetTicketLogView`). One family: each owns
// one record request, builds its table at the first reply, loads page 1 the first time its tab is
// chosen, pages on with the pull-up footer (made once the list holds exactly 30 records), reloads with
// the pull-down header, and shows one explanatory row while it holds no records. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/common/LoadMore.h"
#include "class/common/ZorRefreshTableHeaderView.h"
#include "class/pay/RecordServices.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/OwnedBusyHUDs.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/View.h"

class RecordLogView : public platform::View,
                      public platform::TableViewDataSource,
                      public platform::TableViewDelegate,
                      public HttpBaseServiceDelegate,
                      public ZorRefreshTableHeaderDelegate {
public:
    static constexpr long kDateTag = 78888;
    static constexpr long kTextTag = 78889;
    static constexpr size_t kFullPage = 30;

    // What a member shows and says.
    struct Texts {
        const char* firstLoad;     // busy HUD of page 1
        const char* pageLoad;      // busy HUD of a later page ("%ld")
        const char* noMore;        // 1 s HUD when a later page is empty
        const char* cellId;
        const char* emptyCellId;
        const char* emptyA;
        const char* emptyB;
        bool coinEnvelope;  // top-level "code" and "message", the explanatory row not scrolled; else
                            // "data"."stateCode", silent failures, always scrolled
    };

    explicit RecordLogView(const platform::Rect& frame, Texts texts);
    ~RecordLogView() override;

    // First load: only the first call since creation, the last pull-down or a failed first load sends
    // page 1.
    void beginFirstLoad();
    // The next page (a pull-up): the page after the last that arrived; nothing without a network.
    void beginNextLoad();
    void reloadTable();
    void doneWithRequest();

    const std::shared_ptr<platform::TableView>& table() const { return table_; }
    const std::shared_ptr<ZorRefreshTableHeaderView>& pullDownRefreshView() const { return pullDown_; }
    const std::shared_ptr<ZorRefreshTableHeaderView>& pullUpRefreshView() const { return pullUp_; }
    // The page under way, else the last page that arrived.
    int64_t requestDataInt() const { return loadMore_.pageUnderWay().value_or(loadMore_.lastArrivedPage()); }
    const LoadMore& loadMore() const { return loadMore_; }
    int64_t curRequestDataInt() const { return curRequestDataInt_; }
    bool isPullDownRefresh() const { return isPullDownRefresh_; }
    bool isPullUpRefresh() const { return isPullUpRefresh_; }

    // The record's date and line as the row shows them.
    virtual size_t recordCount() const = 0;
    virtual std::string dateText(size_t i) const = 0;
    virtual std::string lineText(size_t i) const = 0;

    long tableView_numberOfRowsInSection(platform::TableView& tableView, long section) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                             const platform::IndexPath& ip) override;
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    void scrollViewDidEndDragging_willDecelerate(platform::ScrollView& scrollView, bool decelerate) override;
    void zorRefreshTableHeaderDidTriggerRefresh(ZorRefreshTableHeaderView& view) override;
    bool zorRefreshTableHeaderDataSourceIsLoading(ZorRefreshTableHeaderView& view) override;
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

protected:
    // Sends the member's request for the page.
    virtual void sendPage(int64_t page) = 0;
    virtual const platform::Value& replyData() const = 0;
    virtual void clearRecords() = 0;
    // Appends the reply's rows; answers how many.
    virtual size_t appendRows(const platform::Value& reply) = 0;
    virtual void cancelRequest() = 0;
    std::shared_ptr<HttpBaseServiceDelegate> asDelegate();

private:
    // The busy HUDs of its requests, closed with the screen when it goes before their replies.
    OwnedBusyHUDs busyHUDs_;
    bool pulledDown() const;
    void makeTable();

    Texts texts_;
    std::shared_ptr<platform::TableView> table_;
    std::shared_ptr<ZorRefreshTableHeaderView> pullDown_, pullUp_;
    bool isPullDownRefresh_ = false, isPullUpRefresh_ = false;
    int64_t curRequestDataInt_ = 0;
    // The pages: one at a time, a failed one asked again by the next pull.
    LoadMore loadMore_;
    int64_t sentPage_ = 0;  // the page of the request under way (or last answered)
};

// A member's request and rows: the request object made at creation and reused for every page, the rows
// in reply order, page after page.
template <class Request, class Row>
class TypedRecordLogView : public RecordLogView {
public:
    using RecordLogView::RecordLogView;
    ~TypedRecordLogView() override { cancelRequest(); }
    size_t recordCount() const override { return rows_.size(); }
    const std::vector<Row>& rows() const { return rows_; }
    const std::shared_ptr<Request>& request() const { return request_; }

protected:
    const platform::Value& replyData() const override { return request_->data(); }
    void clearRecords() override { rows_.clear(); }
    size_t appendRows(const platform::Value& reply) override {
        auto more = parse(reply);
        rows_.insert(rows_.end(), more.begin(), more.end());
        return more.size();
    }
    void cancelRequest() override {
        request_->setDelegate({});
        request_->cancelRequest();
    }
    virtual std::vector<Row> parse(const platform::Value& reply) const = 0;

    std::shared_ptr<Request> request_ = Request::init();
    std::vector<Row> rows_;
};

class ThrowTicketLogView : public TypedRecordLogView<Ticket_logService, ThrowTicketDTO> {
public:
    static std::shared_ptr<ThrowTicketLogView> initWithFrame(const platform::Rect& frame);
    explicit ThrowTicketLogView(const platform::Rect& frame);
    void beginRequestThrowTicketData() { beginFirstLoad(); }
    void beginNextRequestThrowTicketData() { beginNextLoad(); }
    void reloadData() { reloadTable(); }
    const std::vector<ThrowTicketDTO>& ticket_Array() const { return rows_; }
    std::string dateText(size_t i) const override;
    std::string lineText(size_t i) const override;

protected:
    void sendPage(int64_t page) override;
    std::vector<ThrowTicketDTO> parse(const platform::Value& reply) const override { return parseThrowTicketRows(reply); }
};

class GetTicketLogView : public TypedRecordLogView<Ticket_logService, GetTicketDTO> {
public:
    static std::shared_ptr<GetTicketLogView> initWithFrame(const platform::Rect& frame);
    explicit GetTicketLogView(const platform::Rect& frame);
    void beginRequestGetTicketData() { beginFirstLoad(); }
    void beginNextRequestGetTicketData() { beginNextLoad(); }
    void reloadData() { reloadTable(); }
    const std::vector<GetTicketDTO>& ticket_Array() const { return rows_; }
    std::string dateText(size_t i) const override;
    std::string lineText(size_t i) const override;

protected:
    void sendPage(int64_t page) override;
    std::vector<GetTicketDTO> parse(const platform::Value& reply) const override { return parseGetTicketRows(reply); }
};

class TopupLogView : public TypedRecordLogView<UserRechargeLogService, RechargeLogDTO> {
public:
    static std::shared_ptr<TopupLogView> initWithFrame(const platform::Rect& frame);
    explicit TopupLogView(const platform::Rect& frame);
    void beginRequestTopupData() { beginFirstLoad(); }
    void beginNextRequestTopUpData() { beginNextLoad(); }
    const std::vector<RechargeLogDTO>& rechargeArray() const { return rows_; }
    std::string dateText(size_t i) const override;
    std::string lineText(size_t i) const override;

protected:
    void sendPage(int64_t page) override;
    std::vector<RechargeLogDTO> parse(const platform::Value& reply) const override { return parseRechargeLogRows(reply); }
};

class ConsumeLogView : public TypedRecordLogView<UserCoinLogService, CoinLogDTO> {
public:
    static std::shared_ptr<ConsumeLogView> initWithFrame(const platform::Rect& frame);
    explicit ConsumeLogView(const platform::Rect& frame);
    void beginRequestconsumeData() { beginFirstLoad(); }
    void beginNextRequestconsumeData() { beginNextLoad(); }
    const std::vector<CoinLogDTO>& rechargeArray() const { return rows_; }
    std::string dateText(size_t i) const override;
    std::string lineText(size_t i) const override;

protected:
    void sendPage(int64_t page) override;
    std::vector<CoinLogDTO> parse(const platform::Value& reply) const override { return parseCoinLogRows(reply); }
};
