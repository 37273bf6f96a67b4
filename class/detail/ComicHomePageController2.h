#pragma once
// The detail page of one comic, opened with a ComicInfoDTO holding at least the comic id and pushed (or
// presented) by its opener. It shows at once what the device knows (the comic cache, the chapter
// download records, the shelf entry, the reading position) and then asks the service for the comic's
// detail; the reply becomes a Comic1 with its Chapter1 list, is cached, refreshes the shelf entry and
// the downloaded comic's information file, and fills the header and the chapter rows.
//
// The page owns its requests and cancels them when it goes away; its observers go with it. Main thread
// only: replies and the notifications it observes arrive there.
#include "class/common/Notices.h"
#include "class/common/OwnedBusyHUDs.h"
#include "class/model/ChapterPrice.h"
#include "class/service/BuyChapterService.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "class/common/TopBarView.h"
#include "class/common/TqAlertView.h"
#include "class/model/ComicInfoDTO.h"
#include "class/reader/ReaderShare.h"
#include "class/reader/ShareView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/service/LoginGeneration.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/sdk/ShareSdk.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class HttpTask;
class ImageView;
class Label;
class RadialProgressView;
class View;
}  // namespace platform

class AppGlobalData;
class AppStatus;
class BookshelfManager;
class Bookshelf1;
class Comic1;
class ComicBuy_ChapterService;
class DatabaseManager2;
class DownloadChapter1;
class DownloadChapterDTO;
class DownloadManagerTwo;
class GetComicBasicInfoService;
class PersistenceManager;
class ShareCallService;

class ComicHomePageController2 : public platform::ViewController,
                                 public HttpBaseServiceDelegate,
                                 public platform::TableViewDataSource,
                                 public platform::TableViewDelegate,
                                 public TopBarViewDelegate,
                                 public TqAlertViewDelegate,
                                 public platform::AlertViewDelegate,
                                 public readershare::ShareAnswerListener,
                                 public ShareViewDelegate {
public:
    using Text = std::optional<std::string>;
    using RowList = std::vector<std::shared_ptr<DownloadChapterDTO>>;
    using DownloadList = std::vector<std::shared_ptr<DownloadChapter1>>;

    static constexpr const char* kNibName = "ComicHomePageController2";
    static constexpr const char* kSortDefaultsKey = "isSorrrt";
    static constexpr const char* kTitle = "漫画介绍";
    static constexpr const char* kOptionTitle = "选择下载";
    static constexpr const char* kNoDescriptionText = "暂无简介";
    // The comic's kind as a person calls it: "1" is a strip whose pages join without gaps.
    static constexpr const char* kStripTypeName = "条漫";
    static constexpr const char* kPagedTypeName = "页漫";
    static constexpr const char* kAddCollectionTitle = "加入收藏";
    static constexpr const char* kRemoveCollectionTitle = "取消收藏";
    static constexpr const char* kBeginReadTitle = "开始阅读";
    static constexpr const char* kContinueReadTitle = "继续阅读";
    static constexpr const char* kLoadingText = "正在加载请等待~";
    static constexpr const char* kNoNetworkText = "网络死掉了，请揉捏客户端或刷新重试";
    static constexpr const char* kExpiredText = "抱歉,漫画已过期,请您选择其他漫画阅读^_^";
    // A reply whose chapter list has unreadable entries: the chapters it could give are shown.
    static constexpr const char* kChaptersNotWholeText = "章节列表未能完整读取，已显示能读取的章节";
    static constexpr const char* kMobileDataText =
        "你正在使用2G/3G网络观看可能产生大量的流量费（运营商收取），建议你使用Wi-Fi网络";
    static constexpr const char* kReloadTextOnline = "点击屏幕，重新加载";
    static constexpr const char* kReloadTextOffline = "网络断开，检查网络";
    static constexpr const char* kVisitEvent = "进入漫画详情页";
    static constexpr const char* kPreviousPageProperty = "上个页面";
    static constexpr long kExpiredAlertTag = 4000;
    static constexpr long kReloadViewTag = 780;
    static constexpr double kRowHeight = 40;

    // ---- chapter rows
    static constexpr const char* kChapterCellNibName = "ChapterItemCell";
    static constexpr const char* kChapterCellIdentifier = "ChapterList";
    static constexpr long kCellTitleTag = 100;
    static constexpr long kCellBadgeTag = 101;
    static constexpr long kCellDownloadPictureTag = 102;
    static constexpr long kCellSerialStateTag = 103;
    static constexpr long kCellProgressTag = 104;
    static constexpr long kCellContinueMarkTag = 105;
    static constexpr long kCellContinueMark2Tag = 106;
    static constexpr long kCellDownloadTapTag = 107;
    static constexpr long kCellFreeMarkTag = 1899;
    static constexpr double kDownloadDebounceSeconds = 0.3;
    static constexpr const char* kNoNetworkForDownloadText = "当前没有可用网络";
    // The download gate's prompts (their buttons are answered by the purchase flow).
    static constexpr long kBuyChapterAlertTag = 6000;
    static constexpr long kVipLoginAlertTag = 8000;
    static constexpr long kVipSealedAlertTag = 9000;
    static constexpr long kPaidLoginAlertTag = 10000;
    static constexpr long kRechargeAlertTag = 11000;
    // The purchase flow's own prompts.
    static constexpr long kBoughtAlertTag = 7000;
    static constexpr long kBuyBookAlertTag = 13000;
    static constexpr const char* kReadEvent = "漫画阅读页";

    // The page for the record's comic (an empty record when none is given). The page keeps the record
    // as `comicDTO` until the comic is known, and its own reference to it.
    static std::shared_ptr<ComicHomePageController2> initWithComicInfoDTO(const std::shared_ptr<ComicInfoDTO>& dto);
    ComicHomePageController2();
    ~ComicHomePageController2() override;

    // ---- life cycle
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // ---- loading
    // Everything again: the cached comic, the download records, the shelf entry, the reading position,
    // then the detail request (or the reload view when there is no network).
    void loadRequestData();
    // Sends the detail request; also what a share reward ("shareToReadSuccess") does.
    void sendComicInfoRequest();
    void requestComicInfo();
    // The reply dictionary as a comic, or none (the expired alert for a state code other than 1).
    std::shared_ptr<Comic1> parseData(const platform::Value& reply);
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;
    // The detail request failed or its reply held no comic: the HUDs close, and a page with nothing
    // kept shows its reload view.
    void detailDidFail();
    // Closes the application's busy HUD and every progress HUD on the page's view.
    void closeLumo();

    // ---- records made from the comic
    std::shared_ptr<ComicInfoDTO> getComicInfoDTO();
    // One row per chapter of the comic in its order, with the download state of the records (both in
    // chapter-index order).
    RowList getChapterInfoDTO_downloadChapter(const std::shared_ptr<Comic1>& comic, const DownloadList& records);
    // The comic's chapter download records, by chapter index.
    DownloadList getDownloadChapter();
    // `readIn`: the login the comic's reply was asked in.
    void cacheComic(const std::shared_ptr<Comic1>& comic, LoginGeneration readIn);
    void updateBookshelfWithComic(const std::shared_ptr<Comic1>& comic);
    void updateDownloadComicInfoWithComic(const std::shared_ptr<Comic1>& comic);

    // ---- order of the rows
    // chapterList := the rows by chapter index, ascending when isSort, else descending.
    void sortChapter();
    // Sorts only for the descending order (the comic's own order is ascending).
    void judgeWhetherNeedSortChapter();
    // The sort button: flips the order, keeps it under "isSorrrt" at once and shows it.
    void sortButtonPressed();
    // Sorts the rows in place by "chapterIndex", "downloadImageCount", "downloadImageSize",
    // "downloadPercent", "downloadStatus" or "price"; another key leaves them as they are.
    static void changeArray_orderWithKey_ascending(RowList& rows, const std::string& key, bool ascending);

    // ---- download state of the rows
    // The rows follow the download records: read again (or the records given), rebuilt, ordered, shown.
    void refreshDownloadRows();
    void refreshDownloadRowsWithRecords(DownloadList records);
    // "DownloadUpdateNotification" and "DownloadFailNotification"; "DownloadFinishNotification".
    void downloadUpdate(const DownloadChange& change);
    void downloadUpdate1(const DownloadChange& change);
    // "SynchronousReadDownLoadTask": the comic's records read again.
    void synchronousReadDownLoad(const DownloadList& records);
    // "ToDownLoadChapterList": the chooser's chapters of this comic are registered in one go.
    void toDownloadChapters(const ChaptersToDownload& chosen);
    // A row's download button: taps within 0.3 s of each other act once.
    void downloadOneChapter(const std::shared_ptr<platform::Button>& button);
    void downloadOneChapterAfter(const Text& chapterId, const platform::IndexPath& tapped);
    // The download gate for a row (also where a purchase made for a download goes on).
    void downloadChapter_withPath(const std::shared_ptr<DownloadChapterDTO>& row, const platform::IndexPath& ip);
    // Pauses a running or waiting chapter.
    void suspendDownloadChapter(const std::shared_ptr<DownloadChapterDTO>& row);
    // Registers one chapter's download (records, queue) and shows it waiting.
    void registerDownloadChapter(const std::shared_ptr<DownloadChapterDTO>& row);
    // Registers the listed chapters' downloads on a worker and queues them in one call.
    void downloadChaptersWithList(const std::vector<std::string>& chapterIds);
    // Chapter ids of the neighbours prefetched with a downloaded chapter.
    std::vector<std::string> prefetchChapterIdsForIndex(int64_t chapterIndex) const;
    // Whether a chapter published at passTime (seconds since 1970) is in its lock window now.
    static bool isInLockWindow(const std::optional<double>& passTime);
    // Whether the row of that chapter index shows the free mark: the comic's first chapter of the index
    // is free. The marks are read once per chapter list, not once per cell.
    bool showsFreeMark(int64_t chapterIndex);

    // ---- gates, purchases and opening the reader
    // A row's gate: opens the chapter, or prompts for a purchase, a login, coins or the VIP offer.
    virtual void readCurrentChapter(const std::shared_ptr<DownloadChapterDTO>& row);
    // The begin or continue button: opens where the reading history points, only informing when a
    // gate stands in the way.
    void beginReadButtonPressed();
    // Sends the purchase of chapterDTO (buyType 0) or of every paid chapter not yet bought (1).
    void buyChapterWithType(int buyType);
    // The sum of the prices of the rows not bought (buyed 0) among the paid ones (type 2); unpriced when one is.
    ChapterPrice wholeBookPrice() const;
    // "buyCoinSuccess": chapters bought elsewhere (a chapter index, or a list of them) become readable.
    void buySuccess(const ChaptersBought& bought);
    int buyType() const { return buyType_; }
    // Offers the share-to-read panel.
    virtual void showShareView();

    // ---- bookshelf, share, cover, links, rating prompt (ComicHomePageController2Actions.cpp)
    static constexpr long kSaveCoverAlertTag = 5000;
    static constexpr long kTmpShelfFullAlertTag = 542;
    static constexpr long kFiveStarAlertTag = 12000;
    // Wires the bottom buttons, the cover and author taps and the observers of the actions.
    void wireActions();
    // The bookshelf button: adds or removes the comic (the account's cloud shelf too, when logged in).
    void addCollectionButtonPressed();
    // Adds the comic to the shelf; answers whether it was stored there.
    bool addBookshelfWithComic(const std::shared_ptr<Comic1>& comic);
    void deleteBookshelf(const std::shared_ptr<Bookshelf1>& entry);
    void deleteBookshelfComic(const std::shared_ptr<Bookshelf1>& entry);
    void share_tab_buttonPressed();
    void shareComic();
    // The share sheet's answers: a successful share begun as a share-to-read one (its own turn says,
    // not the page's flag when the answer comes) asks the service for the reward; the sheet closing
    // ends isInShare.
    void shareAnswered(const platform::ShareResponse& response, bool askedToRead) override;
    void shareSheetClosed() override;
    // The share-to-read panel's buttons: 0 become VIP, 1 share, 2 close.
    void shareViewButtonClick_clickAtIndex(const std::shared_ptr<ShareView>& view, int index) override;
    void becomeVip();
    bool isShareToRead() const { return isShareToRead_; }
    void ticket_tab_buttonPressed();
    // The cover viewer: the full-size cover over the screen; a long press offers to save it.
    void tapHeaderImageViewMethod();
    void LongPressTap();
    void clickWinBtn();
    // Escape with the cover viewer up closes the viewer, not the page under it (which would leave the
    // viewer over the next page with nothing to close it).
    bool accessibilityPerformEscape() override;
    void tapAuthorMethod();
    void checkFiveStarMethod();
    void showFiveStarPromptWhenQuiet();
    static constexpr double kFiveStarQuietSeconds = 1.5;  // since the last tap, before the prompt shows
    static constexpr double kFiveStarRetrySeconds = 0.3;
    void ReadComicVCBackToMe(const std::optional<std::string>& chapterId);
    // The begin button's title and the chapter last read, from the stored reading place; a reader just
    // closed names its chapter before its place has reached the store, and that chapter counts until then.
    void showReadingPlace();
    // The answers of the prompts 5000, 542 and 12000; false for other tags.
    bool actionPromptAnswered(long tag, long buttonIndex);
    const std::shared_ptr<platform::View>& coverWindow() const { return window_; }
    const std::string& headerImageData() const { return headerImageData_; }

    // ---- header and views
    void setUIColor();
    void refreshHeadInf();
    void showOrHiddenPropertyView();
    void showPropertyView();
    void hidePropertyView();
    void setListFrame(const platform::Rect& frame, bool opened);
    std::optional<double> tableHeightBeforeOpening_;
    void requestDataFail();
    // The analytics label of the screen below the page on its navigation stack.
    std::string previousPage();

    // ---- table
    long tableView_numberOfRowsInSection(platform::TableView& tableView, long section) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                              const platform::IndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override {
        return kRowHeight;
    }

    // ---- top bar and alerts
    // Leaves the page: dismissed when it sits in a modal navigation controller, else popped.
    void backLastPage() override;
    // The comment button: the comic's comment thread, pushed on this page's navigation controller.
    void comment_tab_buttonPressed();
    void wireCommentButton();
    // "选择下载": opens the chapter chooser over the page's comic and its chapter rows.
    void optionExecute() override;
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;
    // The coin prompt (the platform's alert) is answered by the purchase flow.
    void alertView_clickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) override;

    // A value in, the value out when it is a date (seconds since 1970), else the distant past.
    static double checkDate(const std::optional<double>& value);

    // ---- fields
    const Text& comicId() const { return comicId_; }
    const std::shared_ptr<ComicInfoDTO>& comicDTO() const { return comicDTO_; }
    // The opener's record (tests and openers read it back).
    const std::shared_ptr<ComicInfoDTO>& comicInfoDTO() const { return openerDTO_; }
    const std::shared_ptr<Comic1>& comic1() const { return comic1_; }
    const RowList& chapterList() const { return chapterList_; }
    const DownloadList& downloadChapterList() const { return downloadChapterList_; }
    void setDownloadChapterList(DownloadList v) { downloadChapterList_ = std::move(v); }
    const RowList& downloadChapterDTOList() const { return downloadChapterDTOList_; }
    void setDownloadChapterDTOList(RowList v) { downloadChapterDTOList_ = std::move(v); }
    const std::string& chapterID() const { return chapterID_; }
    const std::shared_ptr<Bookshelf1>& bookshelf() const { return bookshelf_; }
    bool isSort() const { return isSort_; }
    bool isLimitFreeComic() const { return isLimitFreeComic_; }
    void setIsLimitFreeComic(bool v) { isLimitFreeComic_ = v; }
    bool isInShare() const { return isInShare_; }
    bool isReadyLoading() const { return isReadyLoading_; }
    const std::shared_ptr<DownloadChapterDTO>& chapterDTO() const { return chapterDTO_; }
    const std::optional<platform::IndexPath>& indexPath() const { return indexPath_; }
    const std::shared_ptr<GetComicBasicInfoService>& getComicBaseInfoService() const { return getComicBaseInfoService_; }

    // ---- views (made by the page's nib)
    std::shared_ptr<platform::ImageView> coverImage;
    std::shared_ptr<platform::Label> comicNameLabel;
    std::shared_ptr<platform::Label> comicAuthorLabel;
    std::shared_ptr<platform::Label> updateTimeLabel;
    std::shared_ptr<platform::Label> comicPopularLabel;
    std::shared_ptr<platform::Button> addCollectionButton;
    std::shared_ptr<platform::Button> beginReadButton;
    std::shared_ptr<platform::Label> comicIntroduceLabel;
    std::shared_ptr<platform::Label> classificationLabel;
    std::shared_ptr<platform::Label> comicTypeLabel;
    std::shared_ptr<platform::Label> ticketLabel;
    std::shared_ptr<platform::Label> clickLabel;
    std::shared_ptr<platform::Label> tucaoLabel;
    std::shared_ptr<platform::Label> commentLabel;
    std::shared_ptr<platform::TableView> tableView;
    std::shared_ptr<platform::View> introduceView;
    std::shared_ptr<platform::View> propertyView;
    std::shared_ptr<platform::View> listView;
    std::shared_ptr<platform::Button> refreshButton;
    std::shared_ptr<platform::Button> sortButton;
    std::shared_ptr<platform::ImageView> upOrDownImage;
    std::shared_ptr<platform::Button> ticket_tab_button;
    std::shared_ptr<platform::Button> comment_tab_button;
    std::shared_ptr<platform::Button> share_tab_button;
    std::shared_ptr<TopBarView> topBarView;

protected:
    // What initWithComicInfoDTO does to a new page (pages of a derived class are made the same way).
    static void setUpWithComicInfoDTO(const std::shared_ptr<ComicHomePageController2>& page,
                                      const std::shared_ptr<ComicInfoDTO>& dto);

private:
    void observeNotifications();
    // Answers the purchase prompts of either kind of alert by tag.
    void purchasePromptAnswered(long tag, long buttonIndex);
    // The login screen asked for by a VIP (previous-page type 1) or a paid chapter's prompt (3).
    void pushSignInFromPrompt(uint64_t previousPageType);
    // The coin top-up page for a reader short of coins; it pops itself when done.
    void pushCoinTopUp();
    void purchaseDidFinish(const platform::Value& reply);
    // What a purchase's answer says, applied: a sale is marked and counted, anything else is told.
    void purchaseAnswered(const BuyChapterService::Answer& answer);
    // A purchase whose answer was lost may still have been made: the detail reply asked for again says
    // whether its chapters are bought. Bought, it is the sale; otherwise it is told as the failure. Heard
    // to its end in the purchase's login, also when the page has gone meanwhile.
    std::shared_ptr<GetComicBasicInfoService> purchaseRecheck_;
    void purchaseRechecked(const std::shared_ptr<GetComicBasicInfoService>& recheck,
                           const std::optional<platform::HttpError>& error);
    void purchaseRechecked(std::optional<int64_t> serviceCoins, bool sold);
    bool purchaseFoundSold() const;
    void detailDidFinish(const std::shared_ptr<GetComicBasicInfoService>& detail,
                         const std::optional<platform::HttpError>& error);
    // Marks the chapters bought while the page was open bought in a comic made from a detail reply.
    void keepBoughtChapters(const Comic1& comic) const;
    // Makes the reader at the ids and presents it; the completion runs once it is shown.
    void openReader(const Text& comicId, const Text& chapterId, const Text& pageId, std::function<void()> completion);
    std::shared_ptr<ComicHomePageController2> self() {
        return std::static_pointer_cast<ComicHomePageController2>(shared_from_this());
    }

    std::shared_ptr<GetComicBasicInfoService> getComicBaseInfoService_;
    std::shared_ptr<ComicBuy_ChapterService> comicBuy_ChapterService_;
    std::shared_ptr<BuyChapterService> buyService_;
    std::shared_ptr<ShareCallService> shareCallService_;
    std::shared_ptr<PersistenceManager> pm_;
    std::shared_ptr<DatabaseManager2> dm2_;
    std::shared_ptr<DownloadManagerTwo> dlm_;
    std::shared_ptr<BookshelfManager> bookshelfManager_;
    std::shared_ptr<AppStatus> appStatus_;
    std::shared_ptr<AppGlobalData> appGlobalData_;

    bool isSort_ = false;
    bool isLimitFreeComic_ = false;
    // The application's busy HUDs the page showed: a page released before its replies came closes them.
    OwnedBusyHUDs busyHUDs_;
    bool isInShare_ = false;
    bool isReadyLoading_ = false;
    bool isShareToRead_ = false;
    readershare::ShareTurns shareTurns_;
    int buyType_ = 0;
    // What a purchase prompt offered, and so what its "购买" buys: the chapter the one-chapter prompt
    // named, and the whole book's chapters and price as the whole-book prompt counted them.
    struct Offer {
        std::shared_ptr<DownloadChapterDTO> chapter;
        std::vector<std::string> bookIds;
        int64_t bookPrice = 0;
        LoginGeneration shownIn;  // the login the purchase prompt was shown in: its purchase is that login's
    };
    Offer offer_;
    // The purchase under way: its kind, its chapter (one chapter), the ids it names and what it costs.
    struct Purchase {
        int type = 0;
        std::shared_ptr<DownloadChapterDTO> chapter;
        std::set<std::string> ids;
        int64_t bookPrice = 0;
    };
    Purchase purchase_;
    // Chapters bought while the page is open (here or on another screen). A detail reply sent before the
    // purchase still lists them unbought; they stay bought in the rows, the comic and its cache. They are
    // the purchases of one account (boughtAccount_): another account's replies are taken as they come.
    std::set<std::string> boughtChapterIds_;
    std::string boughtAccount_;
    // The account logged in now ("" logged out), and the memory of its purchases (emptied for another).
    std::string currentAccount() const;
    std::set<std::string>& boughtChapterIds();
    // A change of account: what the page remembers of the last one goes, and the comic is asked again.
    void accountChanged();
    Text comicId_;
    std::shared_ptr<ComicInfoDTO> openerDTO_;
    std::shared_ptr<ComicInfoDTO> comicDTO_;
    std::shared_ptr<Comic1> comic1_;
    std::string chapterID_;
    // Holds the chapter a reader closed on as the place read until the store has run the reader's saves.
    void noteReaderPlace(const std::string& chapterId);
    std::string placeLeftByReader_;  // the chapter a reader closed on, until its saves have run
    uint64_t placeNotes_ = 0;        // counts the notes above
    std::shared_ptr<Bookshelf1> bookshelf_;
    DownloadList downloadChapterList_;
    RowList downloadChapterDTOList_;
    RowList chapterList_;
    // The free marks by chapter index, and the comic they were read from (its chapters are not changed
    // once it is the page's: a new reply is a new comic).
    std::weak_ptr<Comic1> freeMarksOf_;
    std::unordered_map<int64_t, bool> freeMarks_;
    std::shared_ptr<DownloadChapterDTO> chapterDTO_;
    std::optional<platform::IndexPath> indexPath_;
    void shareCallDidFinish(const std::optional<platform::HttpError>& error);
    std::shared_ptr<platform::HttpTask> shareCoverTask_;
    // The cover viewer while it is open.
    std::shared_ptr<platform::View> window_;
    std::string headerImageData_;
};
