#pragma once
// The chapter chooser of one comic, pushed by the comic's detail page with the comic and the page's own
// chapter rows (marks made here show there too). The user picks chapters (select all, sort) and on
// "确认下载" the screen runs the paid and VIP gate (login, VIP offer, coin top-up or a purchase with
// coins), asks the service for the chapters' size on a worker and, once the user confirms, posts
// "ToDownLoadChapterList" for the detail page to register them, and closes.
//
// Main thread only; the size request runs blocking on a worker, its HUD and alerts come back to the
// main thread. Leaving the screen cancels the purchase request.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/model/ChapterPrice.h"
#include "class/common/TopBarView.h"
#include "class/common/TqAlertView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/OwnedBusyHUDs.h"
#include "class/service/LoginGeneration.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class Label;
}  // namespace platform
class BuyChapterService;
class GetComicBasicInfoService;
class Comic1;
class DownloadChapterDTO;

class DownloadComicViewController : public platform::ViewController,
                                    public TopBarViewDelegate,
                                    public platform::TableViewDataSource,
                                    public platform::TableViewDelegate,
                                    public TqAlertViewDelegate,
                                    public HttpBaseServiceDelegate {
public:
    using RowList = std::vector<std::shared_ptr<DownloadChapterDTO>>;

    static constexpr const char* kTitle = "选择下载";
    static constexpr const char* kHintText = "选择想下载的章节";
    static constexpr const char* kSortTitle = "排序";
    static constexpr const char* kSelectAllTitle = "全选";
    static constexpr const char* kUnselectAllTitle = "取消全选";
    static constexpr const char* kConfirmTitle = "确认下载";
    static constexpr const char* kSizeBusyText = "章节大小计算中...";
    static constexpr const char* kBuyBusyText = "全本购买中...";
    static constexpr const char* kCellIdentifier = "DOWNLOADTABLECELL";
    static constexpr double kRowHeight = 40;
    // Alert tags.
    static constexpr long kConfirmAlertTag = 0;
    static constexpr long kSizeFailAlertTag = 12312;
    static constexpr long kVipAlertTag = 1111;
    static constexpr long kLoginAlertTag = 2222;
    static constexpr long kRechargeAlertTag = 3333;
    static constexpr long kBuyAlertTag = 10000;
    static constexpr long kBoughtAlertTag = 20000;
    static constexpr long kNoSelectionAlertTag = -1;
    // Tags of the views made here.
    static constexpr long kSortButtonTag = 9101;
    static constexpr long kSelectAllButtonTag = 9102;
    static constexpr long kConfirmButtonTag = 9103;

    static std::shared_ptr<DownloadComicViewController> init();
    DownloadComicViewController();
    ~DownloadComicViewController() override;

    void setComic(std::shared_ptr<Comic1> comic) { comic_ = std::move(comic); }
    const std::shared_ptr<Comic1>& comic() const { return comic_; }
    void setDownloadChapterDTOList(RowList rows) { downloadChapterDTOList_ = std::move(rows); }
    const RowList& downloadChapterDTOList() const { return downloadChapterDTOList_; }
    const RowList& chapterList() const { return chapterList_; }
    const RowList& loadChapterArr() const { return loadChapterArr_; }
    bool ascending() const { return ascending_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // ---- the screen's actions ----
    void selectAllChapter();
    void sortChapter();
    void beginDownloadPressed();
    // The size request (blocking, on the calling thread) and the confirmation with the size.
    void checkChapterCapacityAndShowComfirmWithChapterIds(const std::string& chapterIds);
    void backLastPage() override;

    // ---- alerts and the purchase reply ----
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;

    // The size text of a reply (see the size check); none when the reply was not handled.
    static std::optional<std::string> sizeTextWithReply(const platform::Value& reply);
    // Whether a chapter released at passTime (seconds since 1970) is in the VIP window at now.
    static bool isInVipWindow(const std::optional<double>& passTime, double now);

    // ---- table ----
    long tableView_numberOfRowsInSection(platform::TableView& tableView, long section) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                              const platform::IndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override {
        return kRowHeight;
    }

    std::shared_ptr<TopBarView> topBarView;
    std::shared_ptr<platform::TableView> tableView;
    std::shared_ptr<platform::Label> hintLabel;
    std::shared_ptr<platform::Button> sortButton;
    std::shared_ptr<platform::Button> selectAllButton;
    std::shared_ptr<platform::Button> confirmButton;

private:
    // The busy HUDs of its requests, closed with the screen when it goes before their replies.
    OwnedBusyHUDs busyHUDs_;
    std::shared_ptr<DownloadComicViewController> self() {
        return std::static_pointer_cast<DownloadComicViewController>(shared_from_this());
    }
    RowList selectedRows() const;
    // Runs the size check for the ids on a worker; the HUD and the alert come back to the main thread.
    void checkSizeOnWorker(const std::string& chapterIds);
    void showAlert(const std::string& text, const std::string& title, long tag, std::optional<std::string> cancel,
                   std::optional<std::string> sure);
    void purchase();
    // After a login the chapters' buy states are the new account's: the comic is asked for again and
    // the rows take what it says.
    void askChapterStates();
    // The chapters' states asked for after a purchase whose answer was lost (the sale may be made).
    void askStatesAfterLostAnswer();
    void chapterStatesDidFinish(const std::optional<platform::HttpError>& error);
    void markHeldRowsBought();
    void afterPurchase();
    // Sum of the prices of the held rows that are not bought (buyed 0) among the paid ones (type 2), and
    // their ids: what a purchase costs and names. Unpriced when one of them is.
    ChapterPrice heldPrice() const;
    std::vector<std::string> heldIds() const;

    bool ascending_ = true;
    std::shared_ptr<BuyChapterService> buyService_;
    LoginGeneration buyPromptIn_;  // the login the purchase prompt was shown in: its purchase is that login's
    std::shared_ptr<GetComicBasicInfoService> statesService_;
    // From a login until the account's chapter states have come: the rows' states are unknown.
    bool statesUnknown_ = false;
    // "确认下载" was pressed while they were unknown: it goes on once they come.
    bool confirmWhenStatesCome_ = false;
    // A purchase whose answer was lost, waiting for the chapters' states: what it would have cost.
    std::optional<int64_t> recheckCost_;
    // A sale made: the coins (the service's, or less the cost), the rows bought, told or downloaded.
    void saleMade(const std::optional<int64_t>& serviceCoins, int64_t cost);
    std::shared_ptr<Comic1> comic_;
    RowList downloadChapterDTOList_;
    RowList chapterList_;
    RowList loadChapterArr_;
};
