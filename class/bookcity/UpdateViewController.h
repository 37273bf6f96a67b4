#pragma once
// The update page, third page of the book-city tab: the service's comics, latest update first, 20 a
// page. The first page of the last load is kept in the book-city cache and shown at once on the next
// start; a pull-down reloads the first page, a pull-up appends the next one, and a row opens the
// comic's detail page on the book-city stack.
//
// The page owns one list request for every page. Only one load runs at a time on it: a first page
// stops a load still running, and a next page waits out a running load, so a late reply can never be
// taken for another page. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/common/LoadMore.h"
#include "class/common/ZorRefreshTableHeaderView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"

class ComicCache;
class GetComicWithCategoryService;
class SearchComicDTO;

class UpdateViewController : public platform::ViewController,
                             public HttpBaseServiceDelegate,
                             public platform::TableViewDataSource,
                             public platform::TableViewDelegate,
                             public ZorRefreshTableHeaderDelegate {
public:
    static constexpr const char* kCacheKey = "Update";
    static constexpr const char* kCacheFileName = "UpdateList.txt";
    static constexpr const char* kArgName = "sort";
    static constexpr const char* kArgValue = "0";
    static constexpr int64_t kPageSize = 20;
    static constexpr double kTriggerDelay = 0.5;
    static constexpr double kNextPageDelay = 1.3;
    static constexpr double kRefreshViewHeight = 65;
    static constexpr long kNoNetworkTag = 112;
    static constexpr long kNoNetworkLabelTag = 108;
    static constexpr const char* kReloadTextOnline = "点击屏幕，重新加载";
    static constexpr const char* kReloadTextOffline = "网络断开，检查网络";
    static constexpr const char* kLoadingText = "正在加载...";
    static constexpr const char* kServerFailedText = LoadMore::kServerFailedText;
    static constexpr const char* kNoNetworkText = LoadMore::kNoNetworkText;

    // Makes the page and loads its view at once: the cached rows show and the first page goes out.
    static std::shared_ptr<UpdateViewController> initWithFrame(const platform::Rect& frame);
    ~UpdateViewController() override;

    void viewDidLoad() override;

    void beginRequstData();
    void requestNextPageData();
    void doneWithRequest();
    void reloadTableViewDataSource();
    void initTableView();
    void initWithPullDownRefreshView();
    void initWithPullUpRefreshView();
    // Lays the no-network button over the list once.
    void isNotNetwork();

    // The cache file of the last first page, in the book-city cache directory.
    static std::string cacheFilePath();
    // The rows the cache file holds (none when the file or the directory is missing or damaged).
    static std::vector<std::shared_ptr<SearchComicDTO>> loadCachedList();

    const std::vector<std::shared_ptr<SearchComicDTO>>& comicList() const { return comicListArray_; }
    const std::shared_ptr<GetComicWithCategoryService>& getComicWithCategoryService() const {
        return getComicWithCategoryService_;
    }
    const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ZorRefreshTableHeaderView>& pullDownRefreshView() const { return pullDownRefreshView_; }
    const std::shared_ptr<ZorRefreshTableHeaderView>& pullUpRefreshView() const { return pullUpRefreshView_; }
    bool isPullDownLoading() const { return isPullDownRefreshView_; }
    bool isPullUpLoading() const { return isPullUpRefreshView_; }
    const LoadMore& loadMore() const { return loadMore_; }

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
    std::shared_ptr<UpdateViewController> self() {
        return std::static_pointer_cast<UpdateViewController>(shared_from_this());
    }
    // The strip the table's offset points at: the header while pulled below the top, else the footer.
    std::shared_ptr<ZorRefreshTableHeaderView> refreshViewForOffset() const;
    void saveCachedList(const std::vector<std::shared_ptr<SearchComicDTO>>& list);

    std::shared_ptr<ZorRefreshTableHeaderView> pullDownRefreshView_;
    std::shared_ptr<ZorRefreshTableHeaderView> pullUpRefreshView_;
    std::vector<std::shared_ptr<SearchComicDTO>> comicListArray_;
    bool isPullDownRefreshView_ = false;
    bool isPullUpRefreshView_ = false;
    // The pages: a failed one is asked again by the next pull-up.
    LoadMore loadMore_;
    std::shared_ptr<ComicCache> comicCache_;
    std::shared_ptr<GetComicWithCategoryService> getComicWithCategoryService_;
    std::shared_ptr<platform::TableView> tableView_;
};
