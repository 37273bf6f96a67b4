#pragma once
// Shared class operations used across the system. Each section has its own source file; the files,
// the chapter reply cache and the comic update records are UtilityBase's (class/service).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/service/UtilityBase.h"

// Alerts, notices and view factories: the types are only named here.
#include <functional>
namespace platform {
class AlertView;
class AlertViewDelegate;
class Button;
class Control;
class GraphicsContext;
class ImageView;
class Label;
class Image;
class Value;
class View;
class ViewController;
struct Color;
struct Rect;
struct Size;
struct Font;
enum class LineBreakMode;
}  // namespace platform
class ComicInfoDTO;
class TqAlertView;
class TqAlertViewDelegate;

class Utility : public UtilityBase {
public:
    Utility() = delete;

    // ===================== Alerts, notices and view factories (UtilityAlerts.cpp) =====================
    // Main thread only: these make and show views. Screens route the answers of every alert in one
    // alert-button operation by the alert's tag; button index 1 confirms, 0 cancels or acknowledges.
    // The alerts are answered to (and returned for callers that keep them).

    // A one-button TqAlertView: the title, the message and one full-width "确定" reporting index 0;
    // tag 0, content font the alert's own (system 15).
    static std::shared_ptr<TqAlertView> requestAlertMessage_withTtle_withDelegate(
        const std::optional<std::string>& message, const std::optional<std::string>& title,
        std::weak_ptr<TqAlertViewDelegate> delegate);
    // A TqAlertView with the cancel title on the left (index 0) and the sure title on the right
    // (index 1); with either title missing, one full-width button with the title given (index 0).
    // Content font: system 12 for tag kLongNoticeAlertTag, system 13 for every other tag.
    static std::shared_ptr<TqAlertView> requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
        const std::optional<std::string>& message, const std::optional<std::string>& title, long tag,
        const std::optional<std::string>& cancelTitle, const std::optional<std::string>& sureTitle,
        std::weak_ptr<TqAlertViewDelegate> delegate);
    // The platform's own alert for a paid chapter: "取消" (0), "购买此章节" (1), "购买本书" (2).
    static std::shared_ptr<platform::AlertView> requestCoinAlertMessage_withTtle_withTag_withDelegate(
        const std::optional<std::string>& message, const std::optional<std::string>& title, long tag,
        std::weak_ptr<platform::AlertViewDelegate> delegate);
    // A 2 s status-bar notice (replacing the one showing); dropped while AppStatus::fromAppStore is 1.
    static void noticeWithStatusBarWithString(const std::string& text);

    // View factories: each makes the view, sets it up, adds it to the parent (when given) and returns it.
    // An image view taking touches, with the named package picture when a name is given.
    static std::shared_ptr<platform::ImageView> createImageView_frame_parent_tag(
        const std::optional<std::string>& imageName, const platform::Rect& frame,
        const std::shared_ptr<platform::View>& parent, long tag);
    // A clear label taking touches, any number of lines, system font of the size, centred when asked.
    static std::shared_ptr<platform::Label> createLabel_frame_parent_center_fontSize_tag_textColor(
        const std::optional<std::string>& text, const platform::Rect& frame,
        const std::shared_ptr<platform::View>& parent, bool center, int fontSize, long tag,
        const platform::Color& textColor);
    // A custom button with the title, system font of the size, the named backgrounds for the normal
    // (bg) and highlighted (downbg) states when they name pictures, and the action for touch-up-inside
    // (the target held weakly; none for an action that needs no target).
    static std::shared_ptr<platform::Button> createButton_frame_parent_fontSize_tag_bg_downbg_textColor_action_target(
        const std::optional<std::string>& title, const platform::Rect& frame,
        const std::shared_ptr<platform::View>& parent, int fontSize, long tag, const std::optional<std::string>& bg,
        const std::optional<std::string>& downbg, const platform::Color& textColor,
        std::function<void(platform::Control&)> action, const std::shared_ptr<void>& target);
    // Fills the grey panel of the detail and download pages: 300 points wide, ending 157 points above
    // the bottom of the main screen.
    static void drawRectLine(platform::GraphicsContext& context);
    // Sends the event with a copy of the attributes plus "__ct__" = the number as decimal text.
    static void analyticsEvent_attributes_number(const std::string& eventId, const platform::Value& attributes,
                                                 long number);

    static constexpr long kLongNoticeAlertTag = 1902002;
    static constexpr const char* kAlertSureTitle = "确定";
    static constexpr const char* kCoinCancelTitle = "取消";
    static constexpr const char* kCoinBuyChapterTitle = "购买此章节";
    static constexpr const char* kCoinBuyBookTitle = "购买本书";
    static constexpr const char* kAnalyticsCountKey = "__ct__";
    static constexpr double kStatusBarNoticeSeconds = 2.0;

    // ===================== Text measuring, validators, dates and small stores (UtilityText.cpp) =====================
    // No state of their own; the rating test keeps one value in the user defaults. Measuring, the dialog
    // and the rating test on the main thread; the validators and the date text anywhere.

    // The size (points) the text takes in the font, wrapped within the width with the line-break mode,
    // the height capped at kTextMeasureMaxHeight. None or an empty text: the zero size. Despite the name
    // both dimensions are answered; callers use either.
    static platform::Size heightForText_withFont_lineBreakMode_withWidth(const std::optional<std::string>& text,
                                                                        const platform::Font& font,
                                                                        platform::LineBreakMode mode, double width);
    // The bounding rectangle's size within the width and kTextMeasureMaxHeight, with the line-break mode's
    // number taken as the drawing options: with the line-fragment bit (1) the text wraps in the width,
    // without it the text is measured as unwrapped lines. Zero size for none or an empty text.
    static platform::Size heightForTextForIOS7_withFont_lineBreakMode_withWidth(
        const std::optional<std::string>& text, const platform::Font& font, platform::LineBreakMode mode,
        double width);

    // An opaque colour from six hexadecimal digits ("7cad16", " 7CAD16\n", "0x7cad16"); white for
    // anything else (a leading "#" included).
    static platform::Color colorWithHexString(const std::string& text);

    // Whole-text matches of the mainland mobile prefixes, and of the e-mail form.
    static bool isMobileNumber(const std::string& text);
    static bool validateEmail(const std::string& text);
    // Whether any UTF-16 unit lies strictly between U+4E00 and U+9FFF.
    static bool isChinese(const std::string& text);
    // Bytes of the text in GB18030 (a Chinese character 2, ASCII 1); 0 when it cannot be encoded.
    static uint64_t getToInt(const std::string& text);

    // The relative time text ("现在", "%d秒钟前" … "%d年前") of a date given as its interval since now
    // (negative for the past). A month is 28 days, a year twelve such months.
    static std::string backDateText(double seconds);
    // Whole days from the date (seconds since 1970) to now; negative for a date ahead.
    static int64_t getDayIntervalWithOldDate(double date);

    // Whether the rating prompt may show now: 300 s after start-up (seconds since 1970), then at most once
    // every 604800 s after it last showed. Stores nothing: the prompt is spent only when it shows.
    static bool cilckShowFiveStarAlert(double startTime);
    // The rating prompt shows now: its time goes under kShowFiveStarKey.
    static void noteFiveStarAlertShown();
    // True unless the site mark is exactly "auto"; stores nothing.
    static bool saveUserKey_withSite(const std::optional<std::string>& userKey,
                                     const std::optional<std::string>& site);
    // Ends the current account, the one way every ending goes: the logout of the more page and the
    // personal centre, a refresh or launch login whose reply refuses the account's key, and a login made
    // over the account without a logout (UtilityLogout.cpp). Sends the page-read log under the leaving
    // key, clears and saves the user, starts a new login generation (nothing the ended login asked for
    // lands after this), drops the copies kept for the account (dropCopiesKeptForTheAccount), and queues
    // on the store's queue the keeping of the account's shelf rows and update records for its next
    // login, the wipe of the shelf and recent reads, and, off the queue, the send of what was kept,
    // forgetting only what the service took of that send (the user is told when something stays).
    static void endAccountInUse();
    // The logout: the ending above, then the logged-out record under "LogoutUser" for the login
    // screen's prefill, the change of user on the store's queue, "finishSync" and "UserIsLoginOrLogOut"
    // (main queue), the bookshelf badge notification, and the end of the partner's web session.
    static void logoutCurrentUser();
    // Drops what the device keeps of replies that differ by account: the kept comics (their chapters'
    // buy states) and the kept chapter replies (the pages of the chapters that account may read). Run
    // when an account ends and when another logs in over it, so that the next account reads neither.
    static void dropCopiesKeptForTheAccount();
    static constexpr const char* kLogoutKeptNotice = "书架未能同步，下次登录时再同步";  // short enough for one line of the HUD
    // Copies a login reply's "returnData" (a map; anything else answers NO and changes nothing) into the
    // shared user with the password, user type and site mark given (none counts as ""), archives the
    // user and answers saveUserKey_withSite for the new user id and the site mark. A login over an
    // account logged in (another, or the same one again) ends that account first (endAccountInUse).
    // What a stored login reply is: a login (every way in, also of the account logged in already),
    // which starts a new login generation, or the profile edit's refresh of the login in use, which
    // rewrites the same login's record and keeps its generation.
    enum class StoredReply { Login, RefreshOfLoginInUse };
    static bool saveUserWithReturnData_withPsd_withUserType_withSiteMark(const platform::Value& returnData,
                                                                         const std::optional<std::string>& password,
                                                                         int32_t userType,
                                                                         const std::optional<std::string>& siteMark,
                                                                         StoredReply stored = StoredReply::Login);
    // A renewal of the login in use (the automatic login, a paid order's account record): the key the
    // reply gives replaces the one held. A renewal never logs anybody in: with nobody logged in it
    // changes nothing. Answers whether the key changed; the caller saves the user.
    static bool renewKeyOfLoginInUse(const platform::Value& key);
    // The 255 x 234 dialog to choose between the partner account ("repeate") and the own account ("user")
    // of a login dictionary, not shown. Row buttons are tagged 1005 and 1006, the radio pictures 1001
    // and 1002; the row buttons and radio 1002 send the action to the target (held weakly). The avatars
    // are loaded synchronously on the calling thread. Defined with the account screens (class/account).
    static std::shared_ptr<platform::View> createChooseUserAlertViewWithTarget_withAction_withDict(
        const std::shared_ptr<void>& target, std::function<void(platform::Control&)> action,
        const platform::Value& dict);
    // isDataNSNull: the empty text for a null value, else the value. isNSArrayNull: Missing (nil) for a null
    // value, else the value.
    static platform::Value isDataNSNull(const platform::Value& value);
    static platform::Value isNSArrayNull(const platform::Value& value);
    // Percent-escapes (UTF-8) what may never stand in a URL; reserved URL characters stay.
    static std::string encodeUrlParameter(const std::string& text);
    // Reports a search to the recommendation SDK and keeps it in the search history (user defaults,
    // "searchComic": most recent first, no duplicates; a full history of 200 refuses with a notice).
    // Defined with the search pages, which are its only callers.
    static void saveSeachComic(const std::string& text);

    // The 290 x 320 help dialog on on-page comments, not shown; its close button (inside the title label)
    // sends the action, the target held weakly.
    static std::shared_ptr<platform::View> createTuCaoAlertViewWithTarget_withAction(
        const std::shared_ptr<void>& target, std::function<void(platform::Control&)> action);
    // The 290 x 250 help dialog on monthly tickets, not shown; its close button (inside the title label)
    // sends the action, the target held weakly.
    static std::shared_ptr<platform::View> createYuePiaoAlertViewWithTarget_withAction(
        const std::shared_ptr<void>& target, std::function<void(platform::Control&)> action);

    static constexpr double kTextMeasureMaxHeight = 4000;
    static constexpr const char* kShowFiveStarKey = "showFiveStarKey";
    static constexpr double kFiveStarStartDelay = 300;
    static constexpr double kFiveStarInterval = 604800;

    // ===================== Reader loading views (class/reader/UtilityLoading.cpp, in kuv_reader) =====================
    // Main thread only. The page placeholder (LoadingView, tag kPageLoadingViewTag) and the mascot
    // overlay (tag kMascotLoadingViewTag, its progress bar kMascotProgressTag).

    // Adds a new placeholder over the parent's bounds, on top; an earlier one stays.
    static void showLoadingViewWithParentView_content_withNoncePageIndex(const std::shared_ptr<platform::View>& parent,
                                                                        const std::string& content,
                                                                        int64_t pageIndex);
    // Removes the first placeholder found in the parent; nothing when there is none.
    static void hideLoadingViewWithParentView(const std::shared_ptr<platform::View>& parent);
    // YES: a new mascot overlay on top of the parent, replacing one already there; NO: removes it.
    static void editLirraNiangLoadingViewInParent_andIsAdd(const std::shared_ptr<platform::View>& parent, bool add);

    static constexpr long kPageLoadingViewTag = 100202;
    static constexpr long kMascotLoadingViewTag = 3333;
    static constexpr long kMascotProgressTag = 3232;

    // ===================== Strip page test (class/reader/UtilityStripPage.cpp, in kuv_reader) =====================
    // NO for an empty rectangle, a null or infinite one, or one with a part that is not a number; YES
    // otherwise. The strip reader makes no page view for a rectangle this refuses.
    static bool checkRect(const platform::Rect& rect);

    // ===================== Sharing (class/common/UtilityShare.cpp; the share sheet in
    // class/detail/UtilityComicShare.cpp, in kuv_detail) =====================

    // Whether a user who meets a time-locked VIP chapter is offered the share-to-read panel: only while
    // the user has no share reward of the service's own (shareState 0), and only when no rewarded share
    // of this account was recorded, or its last one is more than kShareRewardInterval old.
    static bool isShouldShowShareView();
    // The last rewarded share of the account with this id (seconds since 1970), none when there is none
    // or the id is empty.
    static std::optional<double> lastSharedTimeOfAccount(const std::string& userId);
    // Records a share the service rewarded for the account with this id (written through at once);
    // nothing for an empty id: a share nobody was logged in for unlocks nobody's later chapters.
    static void recordRewardedShareOfAccount(const std::string& userId, double when);

    // ===================== Page-read log (class/library/UtilityReadLog.cpp) =====================
    // Records a page read in "comicReadHis.txt" of the cache folder and, online and logged in, uploads
    // the log after every tenth record or at once with withDel (a reader closing). Returns at once: the
    // work runs on one serial queue. Marker page ids ("kFirstPage", "kLastPage") are not pages.
    static void updateReadHistory_withComicID_withChapterID_withPageID_withDel_isFirstChapter_isFinishRead_isOnlineComic(
        int64_t pageIndex, const std::optional<std::string>& comicId, const std::optional<std::string>& chapterId,
        const std::optional<std::string>& pageId, bool withDel, bool isFirstChapter, bool isFinishRead,
        bool isOnlineComic);
    static constexpr const char* kReadHistoryCountKey = "readHisNum";
    // A page-read log file (the one collecting, or the ones kept for accounts) that cannot be read: it is
    // kept beside under its name and ".damaged", never written over, and the person is told (title "提示").
    static constexpr const char* kReadLogDamagedText = "阅读记录文件已损坏，已另存备份，之后的阅读照常记录";
    // At the end of an account (a logout, a refused key): the log so far holds the leaving account's
    // reading, after the records already queued. It is kept for that account (on disk, in the user data
    // folder) and sent for its login (its key); what the service does not take stays kept until the account logs
    // in again, and never goes out under another account's key.
    static void sendReadLogOfLeavingAccount(const std::string& userId, const Login& login);
    // Sends, for the given login (its key), the logs kept for the account with this user id, and forgets what the
    // service took. Waits for the service: never from a queue that carries saves (the history sync calls
    // it in its request step, so the account's reading is on the service before its history is asked).
    static void sendReadLogKeptForAccount(const std::string& userId, const Login& login);
    // Opens the social-share sheet for the comic over the view controller (main thread). Without a
    // picture the summary's cover is fetched on the calling thread; a failed fetch shares no picture.
    // Nothing is recorded and no reward follows.
    static void shareComicWithViewController_andComicInfo_andComicCoverImage(
        const std::shared_ptr<platform::ViewController>& viewController, const std::shared_ptr<ComicInfoDTO>& comic,
        const std::shared_ptr<const platform::Image>& coverImage);

    // The rewarded shares, one per account: a map of account id to the time (seconds since 1970) of
    // that account's last rewarded share. The reward is the account's, so one account's share keeps
    // the panel from no other account that logs in on the client.
    static constexpr const char* kLastSharedTimesKey = "lastSharedTimeOfAccounts";
    // Where older clients kept one time for the whole client. Which account shared then cannot be told,
    // so it is left as it is and counts for no account.
    static constexpr const char* kLastSharedTimeKey = "lastSharedTime";
    static constexpr double kShareRewardInterval = 604800;
    static constexpr const char* kComicShareTextFormat = "《%@》 作者：%@ 很不错的漫画哦！观看地址：%@";

    // ===================== end of sections =====================
};
