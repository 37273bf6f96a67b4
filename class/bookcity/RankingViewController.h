#pragma once
// The ranking page, fifth page of the book-city tab: the rankings the service offers, one row each
// (cover, name, two lines of description). A row opens the ranking's comic list with rank badges and
// numbers. The list is asked for once, when the view loads; the last reply with "code" 1 is kept in
// the book-city cache and shown at once on the next start, and its version is sent back with the next
// request. While the store-review switch is on, rankings whose name holds "月票" are left out.
//
// Main thread only. The page cancels its request when it goes away.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/service/HttpBaseServiceDelegate.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"

class AppServices;
class ComicCache;
class GetRankService;
class RankingInfo;

class RankingViewController : public platform::ViewController,
                              public HttpBaseServiceDelegate,
                              public platform::TableViewDataSource,
                              public platform::TableViewDelegate {
public:
    static constexpr const char* kCacheKey = "Ranking";
    static constexpr const char* kCacheFileName = "RankingList.txt";
    static constexpr const char* kReuseIdentifier = "RANDTABLECELL";
    static constexpr const char* kTicketWord = "月票";
    static constexpr double kRowHeight = 80;
    static constexpr long kCoverTag = 100;
    static constexpr long kNameTag = 101;
    static constexpr long kDescription1Tag = 102;
    static constexpr long kDescription2Tag = 103;

    // Makes the page and loads its view at once: the cached list shows and the request goes out.
    static std::shared_ptr<RankingViewController> initWithFrame(const platform::Rect& frame);
    ~RankingViewController() override;

    void viewDidLoad() override;

    // Refills the rows from a reply object and stores its list version.
    void parseJsonData(const platform::Value& reply);
    // A reply that may replace the stored copy: handled ("code" 1) with its list of rankings.
    static bool usableReply(const platform::Value& reply);
    void initTableView();

    // The cache file of the last reply with "code" 1, in the book-city cache directory.
    static std::string cacheFilePath();

    const std::vector<std::shared_ptr<RankingInfo>>& rankInfoArray() const { return rankInfoArray_; }
    const std::shared_ptr<GetRankService>& getRankService() const { return getRankService_; }
    const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }

    // Table
    long tableView_numberOfRowsInSection(platform::TableView& tableView, long section) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                             const platform::IndexPath& ip) override;
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;

    // HttpBaseServiceDelegate
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

private:
    std::shared_ptr<RankingViewController> self() {
        return std::static_pointer_cast<RankingViewController>(shared_from_this());
    }

    // Held weakly: the application delegate holds the book city, which holds this page.
    std::weak_ptr<AppServices> appDelegate_;
    std::shared_ptr<ComicCache> comicCache_;
    std::vector<std::shared_ptr<RankingInfo>> rankInfoArray_;
    std::shared_ptr<GetRankService> getRankService_;
    std::shared_ptr<platform::TableView> tableView_;
};
