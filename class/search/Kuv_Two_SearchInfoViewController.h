#pragma once
// The search result page: the comics the service found for one text, 30 a page, loaded further by a
// pull-up and again by a pull-down; a header with the server's count; the no-result view or the
// end-of-list hint; a field to search again; a row of recommended comics under the list. A row or a
// recommendation opens the comic's detail page.
//
// Main thread only. Exactly one result request is current; a replaced one never reaches the page.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/common/OwnedBusyHUDs.h"
#include "class/common/ZorRefreshTableHeaderView.h"
#include "class/detail/OpenerPage.h"
#include "class/model/PushBottomInfo.h"
#include "class/search/SearchRecords.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "platform/sdk/RecommendSdk.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class Label;
}  // namespace platform
class EditorPushService;
class ResultSearchService;

// The opener that wants to hear of searches made here (the search entry page).
class SearchInfoVCDelegate {
public:
    virtual ~SearchInfoVCDelegate() = default;
    virtual void reloadTV() = 0;
    virtual void changeText(const std::string& text) = 0;
};

class Kuv_Two_SearchInfoViewController : public platform::ViewController,
                                         public HttpBaseServiceDelegate,
                                         public ZorRefreshTableHeaderDelegate,
                                         public platform::TableViewDataSource,
                                         public platform::TableViewDelegate,
                                         public platform::TextFieldDelegate,
                                         public platform::RecommendReceiver,
                                         public OpenerPage {
public:
    Kind openerPageKind() const override { return Kind::SearchResults; }
    static constexpr const char* kLoadingText = "正在加载";
    static constexpr const char* kNetworkHeader = "   网络有误，亲请检查网络哦^_^";
    static constexpr const char* kNetworkNotice = "请在优质的环境下搜索漫画^_^";
    static constexpr const char* kSlotSuffix = "3B8F20D7_A16C_9E42_B07A_5D93C8E61F24";
    static constexpr const char* kFeedbackSlotSuffix = "4C71A9E3_B20F_6D5A_93C1_E8F47A0D26B5";
    static constexpr long kSlotButtonTag = 100;
    static constexpr long kSlotLabelTag = 222;
    static constexpr int kSlotCount = 4;
    static constexpr long kSlotsTag = 3000;
    static constexpr double kTriggerDelay = 0.5;
    // The editor's push list as last received, in the recommendation cache directory.
    static constexpr const char* kEditorPushFile = "bottom.plist";

    // Starts the request of page 1 at once and shows the busy notice.
    static std::shared_ptr<Kuv_Two_SearchInfoViewController> initWithNibName_bundle_WithSearchText(
        const std::string& nibName, const std::string& text);
    ~Kuv_Two_SearchInfoViewController() override;

    static std::string foundHeader(const std::string& text, int64_t count);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void setDelegate(const std::shared_ptr<SearchInfoVCDelegate>& d) { delegate_ = d; }
    void searchAgain();
    void endOnExit() { searchAgain(); }
    void dismissVC();
    // Escape is the page's back button: a right swipe sent for it could start on a row and open it.
    bool accessibilityPerformEscape() override {
        dismissVC();
        return true;
    }
    void backLastPage();
    void tapBtn(long tag);
    std::string previousPage() const;
    std::string createCategoryCacheDir();
    void updateRecommendArrayWithArray(const platform::Value& list);
    void changeRecommendInfo();

    // Paging.
    void initWithDownRefreshView();
    void initWithUpRefreshView();
    void reloadTableViewDataSource();
    void beginRequestData();
    void requestNextPageData();
    void doneWithRequest();
    void refreshCell();

    // State the user sees, for tests.
    const std::vector<std::shared_ptr<EndResultInfo>>& jsonResultArr() const { return jsonResultArr_; }
    const std::vector<PushBottomInfo>& jsonPushArr() const { return jsonPushArr_; }
    const std::shared_ptr<ResultSearchService>& resultService() const { return resultService_; }
    int32_t page() const { return page_; }
    bool isLock() const { return isLock_; }
    const std::string& inputStr() const { return inputStr_; }
    const std::shared_ptr<platform::TableView>& resultSearchTableView() const { return table_; }
    const std::shared_ptr<platform::Label>& resultLabel() const { return resultLabel_; }
    const std::shared_ptr<platform::TextField>& resultField() const { return resultField_; }
    const std::shared_ptr<platform::Button>& searchBtn() const { return searchBtn_; }
    const std::shared_ptr<ZorRefreshTableHeaderView>& pullUpRefreshView() const { return pullUpRefreshView_; }

    // Table
    long tableView_numberOfRowsInSection(platform::TableView&, long) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView&,
                                                                             const platform::IndexPath&) override;
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override;
    void tableView_didSelectRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override;
    void scrollViewDidScroll(platform::ScrollView&) override;
    void scrollViewDidEndDragging_willDecelerate(platform::ScrollView&, bool decelerate) override;
    void scrollViewDidEndDecelerating(platform::ScrollView&) override { refreshCell(); }

    // Refresh views
    void zorRefreshTableHeaderDidTriggerRefresh(ZorRefreshTableHeaderView&) override;
    bool zorRefreshTableHeaderDataSourceIsLoading(ZorRefreshTableHeaderView&) override;

    // Field; a touch on the page outside it ends its editing.
    void touchesBegan(const platform::Touches& touches) override;
    void textFieldDidEndEditing(platform::TextField& tf) override { inputStr_ = tf.text(); }
    bool textFieldShouldReturn(platform::TextField&) override;

    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;
    void recommendResult(const std::string& slotId, const platform::Value& items) override;

private:
    // The application's busy HUDs of the page's searches: a page gone before the reply closes them.
    OwnedBusyHUDs busyHUDs_;
    std::shared_ptr<Kuv_Two_SearchInfoViewController> self() {
        return std::static_pointer_cast<Kuv_Two_SearchInfoViewController>(shared_from_this());
    }
    void requestPage(int32_t page, const std::string& text);
    std::shared_ptr<ZorRefreshTableHeaderView> refreshViewForOffset() const;
    void showNoComicView(double top);
    // An editor-push reply: the list is added to the recommendations and their covers shown, from the
    // service (and kept) or, when it failed, from the list and covers kept last time.
    void editorPushDidFinish(const EditorPushService& push, bool failed);
    void appendPushList(const platform::Value& list);
    // The slot of recommendation i shown with its name; its button, when the layout has that slot.
    std::shared_ptr<platform::Button> revealSlot(size_t i);
    std::string coverFile(int32_t comicId) const { return cachePath_ + std::to_string(comicId) + ".png"; }
    double noResultTop() const;

    std::shared_ptr<ResultSearchService> resultService_;
    std::shared_ptr<ZorRefreshTableHeaderView> pullDownRefreshView_, pullUpRefreshView_;
    bool isPullDownRefresh_ = false, isPullUpRefresh_ = false, isLock_ = false;
    int32_t page_ = 1;
    std::weak_ptr<SearchInfoVCDelegate> delegate_;
    std::string cachePath_, inputStr_;
    std::vector<PushBottomInfo> jsonPushArr_;
    std::vector<std::shared_ptr<EndResultInfo>> jsonResultArr_;
    std::shared_ptr<platform::TableView> table_;
    std::shared_ptr<platform::Button> searchBtn_;
    std::shared_ptr<platform::Label> resultLabel_;
    std::shared_ptr<platform::TextField> resultField_;
};
