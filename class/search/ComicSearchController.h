#pragma once
// The older search page: a field on a top bar over three panels, one in front at a time: the hot
// keyword cloud (cached in the common cache directory), the last five searches as suggestions, and the
// results, a further page of them loaded by a pull beyond the last row until the reply's total is shown.
// Without keywords from the network or the cache a full-panel retry button shows.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/common/LoadMore.h"
#include "class/common/ZorRefreshTableHeaderView.h"
#include "class/search/OldSearchViews.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"

class PersistenceManager;
class SearchHistory;

class ComicSearchController : public platform::ViewController,
                              public HttpBaseServiceDelegate,
                              public CloudTagViewDelegate,
                              public TypeAheadDisplayDelegate,
                              public ComicListCellDelegate,
                              public ZorRefreshTableHeaderDelegate,
                              public platform::TextFieldDelegate {
public:
    static constexpr long kRetryTag = 779;
    static constexpr const char* kCacheFile = "CloudTagDTO.txt";
    static constexpr const char* kNoNetwork = "网络死掉了，请揉捏客户端或刷新重试";
    static constexpr const char* kServerFailed = "请求服务器失败，请检查网络设置";
    static constexpr const char* kEmptySearch = "请输入搜索内容";

    static std::shared_ptr<ComicSearchController> init();
    ~ComicSearchController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void backBtnClick();
    void beginCloudTagRequstData();
    void RequestDataFial();
    void beginSearchListRequstData(const std::string& text);
    // The next page of the results, when the list may page now.
    void requestNextPageData();
    void zorRefreshTableHeaderDidTriggerRefresh(ZorRefreshTableHeaderView&) override { requestNextPageData(); }
    bool zorRefreshTableHeaderDataSourceIsLoading(ZorRefreshTableHeaderView&) override { return loadMore_.isLoading(); }
    void textFieldValueChanaged();

    void enterComicList(const std::string& keyword) override;
    void TypeAheadValueSelected(const std::string& text) override;
    void enterComicDetailView(const std::shared_ptr<SearchComicDTO>&) override {}

    void textFieldDidBeginEditing(platform::TextField& tf) override;
    bool textFieldShouldClear(platform::TextField& tf) override;
    bool textFieldShouldReturn(platform::TextField& tf) override;
    // A touch that ends on the page outside a text field ends editing.
    void touchesEnded(const platform::Touches& touches) override;
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

    // Tests and screens read these.
    std::shared_ptr<CloudTagView> cloudTagView;
    std::shared_ptr<TypeAheadView> typeAheadView;
    std::shared_ptr<ComicListView> comicListView;
    std::shared_ptr<GetCloudTagService> comicWithCloudTagsService;
    std::shared_ptr<GetComicWithKeyword> comicSearchListingService;
    std::vector<CloudTag> comicCloudTagsList;
    std::vector<std::shared_ptr<SearchComicDTO>> comicListingList;
    std::shared_ptr<SearchHistory> searchHistory;
    bool isHighLightDisplaySearchKey = false;
    int64_t requestDataTatol = 0;
    std::shared_ptr<platform::TextField> searchTextField;
    std::shared_ptr<platform::View> topView;
    const LoadMore& loadMore() const { return loadMore_; }

private:
    std::shared_ptr<ComicSearchController> self() {
        return std::static_pointer_cast<ComicSearchController>(shared_from_this());
    }
    void notice(const std::string& text);
    void front(const std::shared_ptr<platform::View>& panel);
    void searchReplied(const std::optional<platform::HttpError>& error);
    // The pull-up strip's outcome: 0 done, 1 failed, 2 no more.
    void finishPull(int outcome);

    LoadMore loadMore_;
};
