#pragma once
// The reader's chapter list panel. Opened from the reading menu of either reading controller, it lays a
// transparent mask over the screen, slides in from the right edge, lists every chapter of the comic as
// the service knows it now (always fetched fresh with the comic-detail request), marks coin chapters
// (bought or not) and chapters under the seven-day VIP lock, highlights the chapter being read, can
// reverse the order, and on a tap either says why the chapter cannot be read (or asks for a login) or
// closes itself and asks the reading controller to jump to that chapter.
//
// The reading controller keeps the panel until it opens it again; the panel holds the controller
// weakly. Going away it cancels its requests. Main thread only.
#include "class/common/OwnedBusyHUDs.h"
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/common/TqAlertView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "platform/uikit/TableView.h"

namespace platform {
class Button;
class Label;
class Timer;
class Value;
class View;
class ViewController;
}  // namespace platform
class BuyChapterService;
class ChapterInfoDTO;
class Comic1;
class ComicBuy_ChapterService;
class GetComicBasicInfoService;
class PagedReaderHost;
class StripReaderHost;

class ChapterManager : public platform::TableViewDataSource,
                       public platform::TableViewDelegate,
                       public TqAlertViewDelegate,
                       public HttpBaseServiceDelegate,
                       public std::enable_shared_from_this<ChapterManager> {
public:
    using Text = std::optional<std::string>;

    static constexpr const char* kNibName = "ChapterView";
    static constexpr long kPanelTag = 887777;
    static constexpr long kNameLabelTag = 1001;
    static constexpr long kPageCountLabelTag = 1002;
    static constexpr long kLineTag = 1003;
    static constexpr long kMarkIconTag = 60000;
    static constexpr long kLoginPromptTag = 5000;
    static constexpr double kRowHeight = 46;
    static constexpr double kOpenSeconds = 0.4;
    static constexpr double kCloseSeconds = 0.35;
    static constexpr double kRemoveSeconds = 0.355;
    static constexpr double kHighlightSeconds = 0.3;
    static constexpr double kNameWidth = 189;
    static constexpr double kPageCountWidth = 250;
    static constexpr double kClosedLandscapeX = 1000;
    static constexpr const char* kCellIdentifier = "catalogue";
    static constexpr const char* kLoadingText = "加载中...";
    static constexpr const char* kCountFormat = "当前共有%lu章";
    static constexpr const char* kPromptTitle = "提示";
    static constexpr const char* kBuyOnDetailPageText = "本章节为付费章节，请到漫画详情页购买阅读哦";
    static constexpr const char* kLoginFirstText = "该章节为付费章节,请先登录";
    static constexpr const char* kVipOnlyText = "本章节为vip章节,成为vip立即阅读*^_^*";
    static constexpr const char* kCancelTitle = "取消";
    static constexpr const char* kLoginTitle = "登录";
    static constexpr const char* kBoughtImage = "comicbuyed";
    static constexpr const char* kNotBoughtImage = "buyread";
    static constexpr const char* kLockedImage = "delayread";
    static constexpr const char* kMaskImage = "transparent.png";

    // Opens the panel over the controller's view: the start frame is a zero-width rectangle at the
    // right edge of the screen. The controller is a reading controller (PagedReaderHost or
    // StripReaderHost); it is held weakly.
    static std::shared_ptr<ChapterManager> initWithFrame_parentPointer_withChapterId_withComicId_withComic(
        const platform::Rect& startFrame, const std::shared_ptr<platform::ViewController>& controller,
        const Text& chapterId, const Text& comicId, const std::shared_ptr<Comic1>& comic);
    ChapterManager();
    ~ChapterManager() override;

    // Where the panel ends up: always at the right edge and the full height of the screen.
    static platform::Rect targetFrame(const platform::Rect& startFrame);
    // Whether a chapter published at pass_time is still under the seven-day VIP lock at `now`
    // (−86399 ≤ now − pass_time ≤ 604799, whole seconds).
    static bool isUnderSevenDayLock(const std::optional<double>& passTime, double now);

    // ---- Rows ----
    void beginRuquestData();
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;
    void parseData(const platform::Value& reply);
    void UpdateChapterInfo(const Text& chapterId);

    // ---- Table ----
    long tableView_numberOfRowsInSection(platform::TableView& tableView, long section) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                            const platform::IndexPath& indexPath) override;
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;

    // ---- Order, closing, layout ----
    void chapterSort();
    void mengbanBtnClick();
    void OnTimer(platform::Timer& timer);
    void layoutSubView();
    static void viewBeginAppearAnimation_withRect_duration(const std::shared_ptr<platform::View>& view,
                                                          const platform::Rect& frame, double duration);
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;

    // ---- Fields ----
    const std::shared_ptr<platform::View>& chaperView() const { return chaperView_; }
    void setChaperView(std::shared_ptr<platform::View> v) { chaperView_ = std::move(v); }
    const std::shared_ptr<platform::Label>& displayChapterCount() const { return displayChapterCount_; }
    void setDisplayChapterCount(std::shared_ptr<platform::Label> v) { displayChapterCount_ = std::move(v); }
    const std::shared_ptr<platform::Button>& sortBtn() const { return sortBtn_; }
    void setSortBtn(std::shared_ptr<platform::Button> v) { sortBtn_ = std::move(v); }
    const std::shared_ptr<platform::View>& seperatorView() const { return seperatorView_; }
    void setSeperatorView(std::shared_ptr<platform::View> v) { seperatorView_ = std::move(v); }
    const std::shared_ptr<platform::Button>& mengbanBtn() const { return mengbanBtn_; }
    const std::shared_ptr<platform::TableView>& catalogueTableView() const { return catalogueTableView_; }
    void setCatalogueTableView(std::shared_ptr<platform::TableView> v) { catalogueTableView_ = std::move(v); }
    const std::vector<std::shared_ptr<ChapterInfoDTO>>& chapterList() const { return chapterList_; }
    const Text& currentChapterId() const { return currentChapterId_; }
    std::shared_ptr<StripReaderHost> reelReadVC() const { return reelReadVC_.lock(); }
    std::shared_ptr<PagedReaderHost> readHomeVC() const { return readHomeVC_.lock(); }
    bool ascending() const { return ascending_; }
    int32_t buyComicOrBuyVipType() const { return buyComicOrBuyVipType_; }
    const std::shared_ptr<GetComicBasicInfoService>& getComicBasicInfoService() const { return getComicBasicInfoService_; }
    const std::shared_ptr<ComicBuy_ChapterService>& comicBuy_ChapterService() const { return comicBuy_ChapterService_; }
    const std::shared_ptr<BuyChapterService>& buyService() const { return buyService_; }
    int32_t buyType() const { return buyType_; }
    void setBuyType(int32_t v) { buyType_ = v; }
    const Text& chapterId() const { return chapterId_; }
    void setChapterId(Text v) { chapterId_ = std::move(v); }
    const Text& comicId() const { return comicId_; }
    void setComicId(Text v) { comicId_ = std::move(v); }
    const Text& cpId() const { return cpId_; }
    void setCpId(Text v) { cpId_ = std::move(v); }
    const std::shared_ptr<Comic1>& comic() const { return comic_; }
    void setComic(std::shared_ptr<Comic1> c) { comic_ = std::move(c); }
    const std::shared_ptr<ChapterInfoDTO>& chapterInfoCopy() const { return chapterInfoCopy_; }
    void setChapterInfoCopy(std::shared_ptr<ChapterInfoDTO> v) { chapterInfoCopy_ = std::move(v); }

private:
    // The busy HUD of the detail request: a manager gone before the reply (the reader closed) closes it.
    OwnedBusyHUDs busyHUDs_;
    // 0 portrait, non-zero landscape, from the reading controller (portrait when it is gone).
    int screenState() const;
    void goToChapter(const Text& chapterId);

    std::shared_ptr<platform::View> chaperView_;
    std::shared_ptr<platform::Label> displayChapterCount_;
    std::shared_ptr<platform::Button> sortBtn_;
    std::shared_ptr<platform::View> seperatorView_;
    std::shared_ptr<platform::Button> mengbanBtn_;
    std::shared_ptr<platform::TableView> catalogueTableView_;
    std::vector<std::shared_ptr<ChapterInfoDTO>> chapterList_;
    Text currentChapterId_;
    std::weak_ptr<StripReaderHost> reelReadVC_;
    std::weak_ptr<PagedReaderHost> readHomeVC_;
    bool ascending_ = false;
    int32_t buyComicOrBuyVipType_ = 0;
    std::shared_ptr<GetComicBasicInfoService> getComicBasicInfoService_;
    std::shared_ptr<ComicBuy_ChapterService> comicBuy_ChapterService_;
    std::shared_ptr<BuyChapterService> buyService_;
    int32_t buyType_ = 0;
    Text chapterId_;
    Text comicId_;
    Text cpId_;
    std::shared_ptr<Comic1> comic_;
    std::shared_ptr<ChapterInfoDTO> chapterInfoCopy_;
    double panelWidth_ = 0;
};
