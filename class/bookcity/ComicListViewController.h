#pragma once
// A paged list of comics under a title and one list filter (its name and value go to the list
// request), 20 a page: pull down reloads page 1, pull up appends the next page until one comes back
// empty; a page that fails is asked again by the next pull-up. A row opens the comic's detail page; the top bar's option button explains the ticket or
// on-page comment ranking, or opens a random comic of the list.
//
// The page owns its one list request and cancels it when it goes away. Main thread only: replies,
// the delayed loads and the HUDs all run there.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "class/common/LoadMore.h"
#include "class/common/TopBarView.h"
#include "class/common/ZorRefreshTableHeaderView.h"
#include "class/detail/OpenerPage.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/CustomAlertView.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"

class GetComicWithCategoryService;
class SearchComicDTO;

class ComicListViewController : public platform::ViewController,
                                public HttpBaseServiceDelegate,
                                public platform::TableViewDataSource,
                                public platform::TableViewDelegate,
                                public ZorRefreshTableHeaderDelegate,
                                public TopBarViewDelegate,
                                public platform::CustomAlertViewDelegate,
                                public OpenerPage {
public:
    Kind openerPageKind() const override { return Kind::ComicList; }
    static constexpr int64_t kPageSize = 20;
    // A first page of at least this many rows shows the pull-up footer.
    static constexpr size_t kFooterMinRows = 6;
    static constexpr double kTriggerDelay = 0.5;
    static constexpr double kNextPageDelay = 1.3;
    static constexpr long kVipAlertTag = 1000;
    static constexpr long kLoggedOutAlertTag = 2000;
    static constexpr long kTucaoAlertTag = 3000;
    static constexpr const char* kTicketRankingTitle = "月票排行榜";
    static constexpr const char* kTucaoRankingTitle = "吐槽排行榜";
    static constexpr const char* kEditorPicksTitle = "蓝蛟编辑推荐";
    static constexpr const char* kSGradeTitle = "S级作品推荐";
    static constexpr const char* kExplainOption = "说明";
    static constexpr const char* kRandomOption = "随机看";
    static constexpr const char* kLoadingText = "正在加载...";
    static constexpr const char* kServerFailedText = LoadMore::kServerFailedText;
    static constexpr const char* kNoNetworkText = LoadMore::kNoNetworkText;
    static constexpr const char* kVisitEvent = "进入漫画列表页";

    static std::shared_ptr<ComicListViewController> initWithTitle_ArgName_ArgValue(const std::string& title,
                                                                                  const std::string& argName,
                                                                                  const std::string& argValue);
    ~ComicListViewController() override;

    const std::string& listTitle() const { return titleStr_; }
    const std::string& argName() const { return argName_; }
    const std::string& argValue() const { return argValue_; }
    bool isShowRank() const { return isShowRank_; }
    void setIsShowRank(bool b) { isShowRank_ = b; }
    bool isCategory() const { return isCategory_; }
    void setIsCategory(bool b) { isCategory_ = b; }
    bool isAuthor() const { return isAuthor_; }
    void setIsAuthor(bool b) { isAuthor_ = b; }
    bool isNoMore() const { return loadMore_.ended(); }
    void setIsNoMore(bool b) { loadMore_.setEnded(b); }
    const LoadMore& loadMore() const { return loadMore_; }
    const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<GetComicWithCategoryService>& getComicWithCategoryService() const {
        return getComicWithCategoryService_;
    }
    const std::vector<std::shared_ptr<SearchComicDTO>>& comicList() const { return comicListArray_; }
    const std::shared_ptr<ZorRefreshTableHeaderView>& pullDownRefreshView() const { return pullDownRefreshView_; }
    const std::shared_ptr<ZorRefreshTableHeaderView>& pullUpRefreshView() const { return pullUpRefreshView_; }
    const std::shared_ptr<TopBarView>& topBarView() const { return topBarView_; }
    bool isPullDownLoading() const { return isPullDownRefreshView_; }
    bool isPullUpLoading() const { return isPullUpRefreshView_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void beginRequstData();
    void requestNextPageData();
    void doneWithRequest();
    void reloadTableViewDataSource();
    void initTabelView();
    void initWithPullDownRefreshView();
    void initWithPullUpRefreshView();
    void pushComicHomePageViewController(const std::shared_ptr<SearchComicDTO>& info);
    // "上个页面" and "点击的分类" of the page-view event.
    platform::Value previousPageInfo();
    void closeAlert();

    // TopBarViewDelegate
    void backLastPage() override;
    void optionExecute() override;
    // Custom alert buttons, routed by the alert's tag.
    void customAlertViewButtonTouchUpInside_clickedButtonAtIndex(platform::CustomAlertView& alert, long index) override;

    // Table
    long tableView_numberOfRowsInSection(platform::TableView& tableView, long section) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                             const platform::IndexPath& ip) override;
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;

    // Scrolling and the refresh strips
    void scrollViewDidScroll(platform::ScrollView& scrollView) override;
    void scrollViewDidEndDragging_willDecelerate(platform::ScrollView& scrollView, bool decelerate) override;
    void zorRefreshTableHeaderDidTriggerRefresh(ZorRefreshTableHeaderView& view) override;
    bool zorRefreshTableHeaderDataSourceIsLoading(ZorRefreshTableHeaderView& view) override;

    // HttpBaseServiceDelegate
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

private:
    std::shared_ptr<ComicListViewController> self() {
        return std::static_pointer_cast<ComicListViewController>(shared_from_this());
    }
    // The strip the table's offset points at: the header while pulled below the top, else the footer.
    std::shared_ptr<ZorRefreshTableHeaderView> refreshViewForOffset() const;
    bool usesPlainLayout() const;
    void showFooterWhenListIsLong();

    std::shared_ptr<ZorRefreshTableHeaderView> pullDownRefreshView_;
    std::shared_ptr<ZorRefreshTableHeaderView> pullUpRefreshView_;
    std::vector<std::shared_ptr<SearchComicDTO>> comicListArray_;
    bool isPullDownRefreshView_ = false;
    bool isPullUpRefreshView_ = false;
    std::string titleStr_;
    std::string argName_;
    std::string argValue_;
    bool isShowRank_ = false;
    bool isCategory_ = false;
    bool isAuthor_ = false;
    // The pages: an empty page ends the list, a failed one is asked again by the next pull-up.
    LoadMore loadMore_;
    std::shared_ptr<platform::TableView> tableView_;
    std::shared_ptr<GetComicWithCategoryService> getComicWithCategoryService_;
    std::shared_ptr<TopBarView> topBarView_;
};
