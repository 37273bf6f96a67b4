#pragma once
// What the two reading controllers, the strip reader (ReelReadViewController2) and the paged reader
// (ReadHomePageController2), do alike, built once: the shared fields and their set-up, the observers,
// the chapter gate and its prompts, the coin purchase, closing with the reading history, the
// page-read recorder, bookmarks, the brightness panel, the chapter and bookmark panels, the
// end-of-comic panel and the share-to-read hand-offs. Where the readers differ the base asks the
// reader (isStripReader, the alert tags of its kind, and a few small overrides).
//
// Main thread only; delayed steps are cancellable performs bound to the controller.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/model/ChapterPrice.h"
#include "class/common/Notices.h"
#include "class/account/SignInController.h"
#include "class/common/TqAlertView.h"
#include "class/pay/VipPayViewController2.h"
#include "class/reader/GuessYouLikeView.h"
#include "class/reader/ReadComicManagerDelegate.h"
#include "class/reader/ReadingMenuHost.h"
#include "class/reader/ReaderShare.h"
#include "class/reader/ShareView.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/common/Drafts.h"
#include "class/service/LoginGeneration.h"
#include "class/common/OwnedBusyHUDs.h"
#include "platform/sdk/ShareSdk.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/ViewController.h"

namespace platform {
namespace pixelbuffers {
class SpareHold;
}
class HttpTask;
class Image;
struct Notification;
}  // namespace platform
class AdjustLuminanceView;
class BookmarkManager;
class BuyChapterService;
class GetComicBasicInfoService;
class Chapter1;
class ChapterManager;
class Comic1;
class DatabaseManager2;
class MenuView;
class TuCaoMenuView;
class Page1;
class TucaoDTO;
class TucaoView;
class TucaoPlaybackView;
class TuCaoEditManager;
class TuCaoInputView;
class AddTucaoService;
class UpdateTucaoService;
class DeleteTucaoService;
class PersistenceManager;
class ReadComicManager;
class ShareCallService;
class User;

class ReaderController : public platform::ViewController,
                         public ReadComicManagerDelegate,
                         public ReadingMenuHost,
                         public ShareViewDelegate,
                         public readershare::ShareAnswerListener,
                         public HttpBaseServiceDelegate,
                         public vipPayDelegate,
                         public TqAlertViewDelegate,
                         public platform::AlertViewDelegate,
                         public SignInControllerDeleagate,
                         public GuessYouLikeViewDelegate {
public:
    using Text = std::optional<std::string>;

    // What the gate finds for the chapter about to be entered.
    enum class Gate {
        Open,             // readable: go on
        Silent,           // not readable, nothing to offer (or store review)
        CoinPrompt,       // paid chapter, enough coins: buy it or the whole book
        TopUpPrompt,      // paid chapter, too few coins
        LoginPaidPrompt,  // paid chapter, logged out
        UnpricedPrompt,   // paid chapter whose price did not come whole: said to have failed, never sold
        LoginVipPrompt,   // sealed VIP chapter, logged out
        SharePanel,       // sealed VIP chapter: the share-to-read panel
        SealPrompt,       // sealed VIP chapter, logged in without VIP
        LoginScreen,      // the paged reader's chapter of unknown buy state, logged out
        TopUpPage,        // the same, logged in
    };
    // The alert tags of a reader's kind.
    struct AlertTags {
        long coin, topUp, loginVip, loginPaid, accepted, seal, wholeBook;
    };
    static constexpr AlertTags kStripTags{3000, 4000, 5000, 5555, 7000, 2000, 8000};
    static constexpr AlertTags kPagedTags{6000, 7000, 8000, 8888, 9000, 10000, 11000};

    static constexpr const char* kPromptTitle = "提示";
    static constexpr const char* kFirstChapterNotice = "已经是第一章了";
    static constexpr const char* kLastChapterNotice = "已经是最后一章了";
    static constexpr const char* kNoNetworkNotice = "当前无可用网络";
    static constexpr const char* kWholeBookBusyText = "全本购买中...";
    static constexpr const char* kTopUpPageState = "漫画阅读页蓝蛟币充值";
    static constexpr const char* kBookmarkExists = "书签已经存在";
    static constexpr const char* kBookmarkAdded = "书签添加成功";
    // A VIP chapter is locked for a week from its release (a day early counts too); a bookmark's lock
    // check counts eight days.
    static constexpr int64_t kSealBefore = -86399, kSealAfter = 604799, kBookmarkSealAfter = 691199;
    // The bookmark's answer stays long enough to be read after the menu tap that asked for it.
    static constexpr double kNoticeSeconds = 1.0, kTurnNoticeSeconds = 0.5, kBookmarkNoticeSeconds = 1.5;

    ReaderController();
    ~ReaderController() override;

    // ---- What differs between the two readers ----
    virtual bool isStripReader() const = 0;
    const AlertTags& alertTags() const { return isStripReader() ? kStripTags : kPagedTags; }
    // The flat index of the page on screen over the whole comic (what the history stores).
    virtual int64_t historyPageIndex() const = 0;
    // A locked chapter became readable (purchase, VIP, login): the strip reader starts again at the
    // chapter at that index of the comic's chapter list; the paged reader reloads where it stands.
    virtual void continueAfterUnlockAtChapter(int64_t chapterIndex) { (void)chapterIndex; reloadPosition(); }
    // Loads the stored position again (the paged reader after a prompt).
    virtual void reloadPosition() {}
    // The pages on screen were asked for in a login that has ended: dropped, and asked for again for the
    // login in use (which may not own their chapter: the gate comes then).
    virtual void reloadForAnotherLogin() { reloadPosition(); }
    // Another login is in use than the pages on screen were asked for in: they go (reloadForAnotherLogin).
    // Checked at every change of account heard of and when the reader comes back on screen, so one
    // account's paid pages never stay in front of the next.
    void dropPagesOfAnEndedLogin();
    // Stamps the pages asked for from now on as the login in use's.
    void pagesAskedForNow() { pagesAskedIn_ = LoginGeneration::current(); }
    // Takes the place to keep from the page on screen: the strip's ids follow its labels, which wait
    // for the strip to rest, and a person may leave while the wheel still moves it.
    virtual void takePlaceOnScreen() {}

    // ---- The gate ----
    // What the gate finds for chapter `next` of the comic (now: seconds since 1970).
    Gate gateForChapter(const Chapter1& next, double now) const;
    // Raises the prompt, panel or screen of a gate for the chapter at the index; answers whether the
    // chapter may be entered (Gate::Open).
    bool showGate(Gate gate, int64_t chapterIndex);
    // A text-only notice over the reader's view for the seconds, removed when hidden.
    void popUpNotificationViewWithNotice(const std::string& text, double seconds = kNoticeSeconds);

    // ---- Alerts (both kinds end here, by tag) ----
    void alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) override;
    void alertView_clickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) override;
    virtual void alertButton(long tag, long buttonIndex);

    // ---- Purchases ----
    // Buys the chapters with coins: one purchase at a time (a second tap while one is under way does
    // nothing); the reply acts on the ids, kind and chapter bound here. False when nothing was sent.
    bool buyChapters(const std::vector<std::string>& chapterIds, int32_t kind, int64_t gateChapterIndex,
                     LoginGeneration promptedIn);
    bool isBuying() const { return pendingPurchase_.has_value(); }
    // The unbought paid chapters of the comic and the coins they cost.
    std::vector<std::string> unboughtPaidChapterIds(ChapterPrice* sum = nullptr) const;
    void presentTopUpPage();
    // The login screen (state 0, this reader as delegate): pushed on the reader's navigation stack,
    // else presented.
    void presentLogin(std::optional<uint64_t> previousPageType);
    void presentToViewController(const std::shared_ptr<platform::ViewController>& controller);

    // ---- History ----
    // The page-read recorder for the page on screen (withDel: a closing reader's upload).
    void recordReadPage(bool withDel);
    void saveReadHistoryInfo();
    // The place is kept as the person reads, so a kill, a crash or a power cut loses at most the last
    // kPlaceSaveSeconds: a page that settles saves it at once when the last such save is that old, else
    // once that long after it (pages turned meanwhile are one save). The store writes off this thread.
    static constexpr double kPlaceSaveSeconds = 3.0;
    void savePlaceWhileReading();
    void savePlaceDue();
    // Raises the shelf row's last-read chapter to the chapter read, in either reader: whenever the place
    // is recorded or saved, and after the paged reader's chapter loads.
    void updatelatestReadChapterWithBookshelf();
    void newSaveReadHistoryInfo();
    // Leaving for the background (minimised, closed, stopped) keeps the position and the recent read,
    // in either reader: the process may end there without the back button.
    virtual void applicationExitNotification();
    // Closes the reader: position and recent read queued, the log uploaded, the detail page told, the
    // status bar back, the reader-on-screen flag cleared.
    void backPreviousPage() override;
    // Escape leaves the way the back button does, so nothing of the reading is lost.
    bool accessibilityPerformEscape() override;

    // ---- Orientation: portrait reading turns with the device upright only, landscape reading both ways ----
    unsigned supportedInterfaceOrientations() override;
    platform::InterfaceOrientation preferredInterfaceOrientationForPresentation() override;

    // ---- Menus and panels ----
    void popUpChapterView() override;
    void popUpLuminanceView() override;
    void sliderCurrentValueChanged(double dimming) override;
    void addBookmark() override;
    void popUpBookmarkView() override;
    void popUpHelpView() override;
    void takeOverReading() override { guideOffered_ = true; }
    // Whether the bookmarked chapter may be opened; shows why not.
    bool checkBookMark(const Text& chapterId);
    virtual void showMenuView(bool hidden) = 0;
    virtual void showGuideView();
    virtual int getCurrentScreenState() const;
    // The screen's width and height as the reader is turned.
    platform::Size turnedScreenSize() const;

    // ---- End of comic ----
    void showGuessYouLikeView();
    void button_buttonClickAtIndex(const std::shared_ptr<platform::Button>& button, long index) override;
    void comicButton_comicIfo(const std::shared_ptr<platform::Button>& button, const PushBottomInfo& info) override;
    void postYuePiao();

    // ---- Share to read ----
    void showShareView();
    platform::Rect screenRect();
    void shareViewButtonClick_clickAtIndex(const std::shared_ptr<ShareView>& view, int index) override;
    void becomeVip();
    void shareComic();
    // A share's answer, with what that share was when it began (a late answer of another share earns
    // nothing for the panel's).
    void shareAnswered(const platform::ShareResponse& response, bool askedToRead) override;
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                              const std::optional<platform::HttpError>& error) override;
    void requestCoverImageWithUrl(const Text& url);

    // ---- On-page comment editing ----
    // What the comment editor hands back, with the record's x and y at the comment view's place on
    // screen: a new comment to publish, an own comment moved or resized, deleted, or its edit cancelled.
    // Until the reply the edited comment's old place is kept; a cancel, a refused or failed edit and a
    // refused or failed delete put it back there.
    // The comment bar's write button: the login screen when logged out (the strip reader pushes it when
    // it has a navigation, the paged reader presents it), otherwise the text entry over the reader.
    virtual void popUpTucaoInputView();
    // The entry's text and the tapped spot (screen points): a new comment in the editor.
    virtual void popUPTucaoEditViewWithPoint_tucaoStr(platform::Point point, const std::string& text);
    // A long press on an own comment: it leaves the page for the editor, at its place on screen.
    void showTucaoEditViewWithTucaoView(const std::shared_ptr<TucaoView>& view);
    void publishTucao(const std::shared_ptr<TucaoDTO>& record);
    // The login the editor's comment belongs to (the one in use when no editor is up).
    LoginGeneration writtenIn() const;
    // Whether the comment in the editor was written in a login that has ended since; if so the person is
    // told it was not sent.
    bool tucaoLoginEnded();
    void confirmEdit(const std::shared_ptr<TucaoDTO>& record);
    void deleteTucao(const std::shared_ptr<TucaoDTO>& record);
    void cancelEdit(const std::shared_ptr<TucaoDTO>& record);
    // The record converted in place from screen points to picture pixels; none (with a notice) while
    // the page's picture has not loaded.
    std::shared_ptr<TucaoDTO> getNewTucaoDTO(const std::shared_ptr<TucaoDTO>& record);
    const std::shared_ptr<TucaoDTO>& tucaoDTO() const { return tucaoDTO_; }
    const std::shared_ptr<AddTucaoService>& addTucaoService() const { return addTucaoService_; }
    const std::shared_ptr<UpdateTucaoService>& updateTucaoService() const { return updateTucaoService_; }
    const std::shared_ptr<DeleteTucaoService>& deleteTucaoService() const { return deleteTucaoService_; }
    const std::shared_ptr<TuCaoEditManager>& tucaoEditManager() const { return tucaoEditManager_; }
    std::shared_ptr<TuCaoInputView> tucaoInputView() const { return tucaoInputView_.lock(); }
    // Closes the editor on screen, if any; whether one is on screen.
    void hideTucaoEditor();
    bool tucaoEditorShowing() const;
    static constexpr const char* kTucaoPictureNotReadyNotice = "图片还没有加载完成，请稍后再吐槽";
    // A comment written, or an own comment opened, before a logout or another login: not sent under
    // the login in use now.
    static constexpr const char* kTucaoLoginChangedNotice = "账号已变更，吐槽未发送";

    // ---- Fields ----
    Text comicId() const override { return comicId_; }
    void setComicId(Text v) { comicId_ = std::move(v); }
    Text chapterId() const override { return chapterId_; }
    void setChapterId(Text v) { chapterId_ = std::move(v); }
    Text pageId() const override { return pageId_; }
    void setPageId(Text v) { pageId_ = std::move(v); }
    const std::shared_ptr<Comic1>& comic() const { return comic_; }
    void setComic(std::shared_ptr<Comic1> v) { comic_ = std::move(v); }
    const std::shared_ptr<Chapter1>& chapter() const { return chapter_; }
    void setChapter(std::shared_ptr<Chapter1> v) { chapter_ = std::move(v); }
    const std::shared_ptr<Page1>& page() const { return page_; }
    void setPage(std::shared_ptr<Page1> v) { page_ = std::move(v); }
    const std::shared_ptr<ReadComicManager>& readComicManager() const { return readComicManager_; }
    void setReadComicManager(std::shared_ptr<ReadComicManager> v) { readComicManager_ = std::move(v); }
    const std::shared_ptr<MenuView>& menuView() const { return menuView_; }
    const std::shared_ptr<platform::View>& luminanceView() const { return luminanceView_; }
    bool currentMenuViewShowState() const { return currentMenuViewShowState_; }
    bool isToLogin() const { return isToLogin_; }
    void setIsToLogin(bool v) { isToLogin_ = v; }
    int32_t buyType() const { return buyType_; }
    void setBuyType(int32_t v) { buyType_ = v; }
    const std::shared_ptr<User>& user() const { return user_; }
    const std::shared_ptr<const platform::Image>& coverImage() const { return coverImage_; }
    void setCoverImage(std::shared_ptr<const platform::Image> v) { coverImage_ = std::move(v); }
    bool isShareToRead() const { return isShareToRead_; }
    void setIsShareToRead(bool v) { isShareToRead_ = v; }
    const std::shared_ptr<ShareCallService>& shareCallService() const { return shareCallService_; }
    const std::shared_ptr<ChapterManager>& chapterManager() const { return chapterManager_; }
    void setChapterManager(std::shared_ptr<ChapterManager> v) { chapterManager_ = std::move(v); }
    const std::shared_ptr<BookmarkManager>& bookMarkMag() const { return bookMarkMag_; }
    const std::shared_ptr<AdjustLuminanceView>& luminanceView1() const { return luminanceView1_; }
    const std::shared_ptr<BuyChapterService>& buyService() const { return buyService_; }

    // The info line under the page: position, chapter and the page's comment count.
    virtual std::shared_ptr<TuCaoMenuView> tucaoInfoLine() const { return nullptr; }

protected:
    // How the page on screen maps screen points to its picture's pixels: x ÷ sx, (y + yShift) ÷ sy, with
    // y first kept within 0..yLimit (when given).
    struct PictureMapping {
        double sx = 1, sy = 1, yShift = 0;
        std::optional<double> yLimit;
    };
    // None while the picture on screen has not loaded or has no size.
    virtual std::optional<PictureMapping> pictureMapping() const = 0;
    // The id of the page on screen.
    virtual Text tucaoPageIdOnScreen() const;
    // The page view on screen that carries the comments.
    virtual std::shared_ptr<TucaoPlaybackView> tucaoPageView() const = 0;
    // Tucao edit replies; true when the service was one of them.
    bool tucaoRequestDidFinish(const std::shared_ptr<HttpBaseService>& service,
                               const std::optional<platform::HttpError>& error);
    // Shows the record as the user's own on the page on screen, when that is still its page.
    void createTucaoViewWithTucaoDTO(const std::shared_ptr<TucaoDTO>& record, const Text& pageId);
    void putBackEditedTucao();

    std::shared_ptr<ReaderController> base();
    // A cancellable delayed call of a step of the reader (T), dropped when the reader is gone.
    template <class T>
    void performLater(const std::string& operation, double seconds, void (T::*step)()) {
        std::weak_ptr<ReaderController> weak = base();
        performStep(operation, seconds, [weak, step] {
            if (auto s = weak.lock()) (static_cast<T&>(*s).*step)();
        });
    }
    void performStep(const std::string& operation, double seconds, std::function<void()> step);
    // Observes a notice for as long as the reader lives.
    template <class Payload>
    void observe(const Notice<Payload>& notice, std::function<void(ReaderController&, const Payload&)> handler) {
        std::weak_ptr<ReaderController> weak = base();
        notice.observe(std::static_pointer_cast<void>(base()), [weak, handler](const Payload& payload) {
            if (auto s = weak.lock()) handler(*s, payload);
        });
    }
    void observe(const Notice<>& notice, std::function<void(ReaderController&)> handler);
    // The same for a notice the platform posts itself.
    void observePlatform(const char* name, std::function<void(ReaderController&, const platform::Notification&)> handler);
    // The observers both readers have: the menus' toggle and the on-page comment editor.
    void observeCommonNotifications();
    virtual void toolBarsNotification() = 0;
    // "PopUpTucaoEditView": the own comment of the user info goes to the editor.
    virtual void tucaoMenuNotication(const std::shared_ptr<TucaoView>& view);
    // The paged reader shows the page on screen unzoomed before a comment is placed or edited.
    virtual void resetZoomForTucao() {}

    // Shows the gesture guide a few times, or after a change of reading mode with its tip.
    void scheduleGuide(double guideDelay, double tipDelay, int64_t showsAtMost);
    virtual void showTip() {}
    // The chapter at the index of the comic's chapter list, or none.
    std::shared_ptr<Chapter1> chapterAt(int64_t index) const;
    int64_t indexOfChapter(const Text& chapterId) const;
    // The share panel's close button (the paged reader reloads its page).
    virtual void shareViewClosed() {}
    // A share call was accepted: the VIP chapters are open now.
    virtual void shareUnlocked() = 0;
    // Leaves the reader without anything else (the dismissal of a close).
    void dismissReader();

    Text comicId_, chapterId_, pageId_;
    std::shared_ptr<TucaoDTO> tucaoDTO_;
    std::shared_ptr<TucaoDTO> editedOriginal_;  // the own comment being edited, where it was
    Text editedPageId_, sentPageId_;
    std::shared_ptr<AddTucaoService> addTucaoService_;
    std::shared_ptr<UpdateTucaoService> updateTucaoService_;
    std::shared_ptr<DeleteTucaoService> deleteTucaoService_;
    std::shared_ptr<TuCaoEditManager> tucaoEditManager_;
    std::weak_ptr<TuCaoInputView> tucaoInputView_;
    LoginGeneration entryOpenedIn_;  // the login the text entry on screen was opened in
    std::optional<DraftTarget> entryDraft_, sentDraft_;  // the page the entry writes to, and the one sent
    std::shared_ptr<Comic1> comic_;
    std::shared_ptr<Chapter1> chapter_;
    std::shared_ptr<Page1> page_;
    std::shared_ptr<ReadComicManager> readComicManager_;
    std::shared_ptr<User> user_;
    std::shared_ptr<PersistenceManager> pm_;
    std::shared_ptr<DatabaseManager2> newDm_;
    std::shared_ptr<MenuView> menuView_;
    std::shared_ptr<platform::View> luminanceView_;
    bool currentMenuViewShowState_ = false;
    bool isToLogin_ = false;
    LoginGeneration pagesAskedIn_ = LoginGeneration::current();  // the login the pages on screen are of
    int32_t buyType_ = 0;
    std::shared_ptr<const platform::Image> coverImage_;
    std::shared_ptr<platform::HttpTask> coverTask_;
    bool isShareToRead_ = false;
    readershare::ShareTurns shareTurns_;
    std::shared_ptr<ShareCallService> shareCallService_;
    std::shared_ptr<platform::HttpTask> shareCoverTask_;
    std::shared_ptr<ChapterManager> chapterManager_;
    std::shared_ptr<BookmarkManager> bookMarkMag_;
    std::shared_ptr<AdjustLuminanceView> luminanceView1_;
    std::shared_ptr<BuyChapterService> buyService_;
    // The purchase under way, bound when it was sent.
    struct Purchase {
        std::vector<std::string> chapterIds;
        int32_t kind = 0;
        int64_t gateChapterIndex = -1;
        std::optional<int64_t> serviceCoins;  // the balance the sale's reply gave
    };
    std::optional<Purchase> pendingPurchase_;
    // A purchase whose answer was lost: the comic's chapter states, asked for again before anything is
    // said (the service may have sold it); the purchase stays under way until they come.
    std::shared_ptr<GetComicBasicInfoService> purchaseRecheck_;
    void purchaseRechecked(const std::shared_ptr<GetComicBasicInfoService>& reply, const std::optional<platform::HttpError>& error);
    // A purchase the service accepted, applied as its answer arrives (never left to an alert's button):
    // the coins, the chapters bought, the notice to the other screens, and the strip's restart.
    void applyPurchase(const Purchase& bought);
    // The chapter the last gate prompt was about, and the login it was shown in: its purchase is that
    // login's, never sent once another login is in use.
    int64_t gateChapterIndex_ = -1;
    LoginGeneration purchasePromptIn_;
    bool observing_ = false;
    bool closing_ = false;
    // The page buffers the reader's pages leave are kept for its next pages while it is open, and go
    // back to the system once it has closed.
    std::unique_ptr<platform::pixelbuffers::SpareHold> spareBuffers_;
    // Shows the mascot loading overlay over the reader. Its frames (33 MB of pixels) are read off the main
    // thread from the first show and held by the reader, so the overlay shown again at a chapter change reads none of them anew,
    // and they go when the reader closes.
    void showMascotLoadingOverlay();
    std::shared_ptr<const void> mascotFrames_;
    // The loop's clock at the last place saved while reading (none yet: -infinity); a later one due.
    double placeSavedAt_ = -1e300;
    bool placeSaveDue_ = false;
    // The first-use guide is offered once per opening: a jump to another chapter rebuilds the window
    // but is no new first use.
    bool guideOffered_ = false;

private:
    // The busy HUDs of its requests, closed with the screen when it goes before their replies.
    OwnedBusyHUDs busyHUDs_;
};
