#pragma once
// The application's notices, each declared once with its name and its payload type; posts and
// observations go through these declarations (see class/store/Notice.h). The store's own notices are
// declared in class/store/StoreNotices.h, included here. Notices the platform posts itself (keyboard,
// text fields, reachability, the application's states) stay with the platform's names.
#include "class/store/Notice.h"
#include "class/store/StoreNotices.h"
#include "platform/foundation/IndexPath.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DownloadChapter1;
class TucaoView;

// ---- Purchases and payments --------------------------------------------------------------------------

// Chapters of one comic bought (with coins, or opened by a VIP purchase): their indexes in the comic's
// chapter list. Every holder of those chapters marks them bought.
struct ChaptersBought {
    std::string comicId;
    std::vector<int64_t> chapterIndexes;
};
inline const Notice<ChaptersBought> kBuyCoinSuccess{"buyCoinSuccess"};

// A WeChat payment ended: the order it paid and whether it succeeded. Only the page that made that
// order answers it.
struct WechatPayResult {
    std::string orderId;
    bool paid = false;
};
inline const Notice<WechatPayResult> kWechatPayNot{"wechatPayNot"};

// The user's record changed on the service (a payment, a VIP purchase): pages showing it reload it.
inline const Notice<> kRefreshUserMessage{"refreshuserMessage"};

// ---- Login and account -------------------------------------------------------------------------------

inline const Notice<> kLoginSuccessed{"LoginSuccessed"};
inline const Notice<> kBendi{"bendi"};
inline const Notice<> kBackSingVC{"backSingVC"};
inline const Notice<> kShareToReadSuccess{"shareToReadSuccess"};
inline const Notice<> kChangeUserFace{"kChangeUserFace"};
struct SinaLogin {
    std::string userID;
    std::string accessToken;
};
inline const Notice<SinaLogin> kSinaSuccess{"sinaSuccess"};
// The text after the scheme of a link the browser handed back, decoded (absent when it does not decode).
inline const Notice<std::optional<std::string>> kSafariSuccess{"safariSuccess"};

// ---- The application ---------------------------------------------------------------------------------

inline const Notice<> kApplicationExit{"ApplicationExitNotification"};
inline const Notice<> kEnterForground{"EnterForground"};
inline const Notice<> kIsExamine{"isExamine"};
inline const Notice<> kAppNotInReview{"AppNotInReview"};
// Whether the shelf button's badge is hidden.
inline const Notice<bool> kShouldChangeBookshelfButtonBadgeStatus{"kShouldChangeBookshelfButtonBadgeStatusNotification"};
// Whether night mode is on.
inline const Notice<bool> kChangeWindowsModel{"KChangeWindowsModel"};

// ---- Detail page and readers -------------------------------------------------------------------------

// The chapter the closing reader showed, when it knew it.
inline const Notice<std::optional<std::string>> kBackReloadComicHomePage2VC{"backReloadComicHomePage2VC"};
inline const Notice<> kBackToComicHomePage{"BackToComicHomePage"};
inline const Notice<> kPictureViewToolBar{"PictureViewToolBar"};
inline const Notice<> kUpdateData{"UpdateData"};
inline const Notice<> kCheckFirstPageOrNetWork{"checkFirstPageOrNetWork"};
// Which way the paged reader turns: "left" back, anything else forward.
inline const Notice<std::string> kTurnToNextPage{"turnToNextPage"};
// The row of the bookmark list chosen.
inline const Notice<platform::IndexPath> kDidSelectBookMarkTB{"didSelectBookMarkTB"};
// An own comment pressed long: the reader opens its editor.
inline const Notice<std::shared_ptr<TucaoView>> kPopUpTucaoEditView{"PopUpTucaoEditView"};

// ---- Downloads ---------------------------------------------------------------------------------------

using DownloadRecords = std::vector<std::shared_ptr<DownloadChapter1>>;
// A comic's download records read again.
inline const Notice<DownloadRecords> kSynchronousReadDownLoadTask{"SynchronousReadDownLoadTask"};
struct ChaptersToDownload {
    std::string comicId;
    std::vector<std::string> chapterIds;  // in the order shown
};
inline const Notice<ChaptersToDownload> kToDownLoadChapterList{"ToDownLoadChapterList"};
// A chapter's download moved on, failed or finished.
struct DownloadChange {
    std::string comicId;
    std::string chapterId;
    std::optional<std::string> type;  // a failure's kind of file
};
inline const Notice<DownloadChange> kDownloadUpdate{"DownloadUpdateNotification"};
inline const Notice<DownloadChange> kDownloadFail{"DownloadFailNotification"};
inline const Notice<DownloadChange> kDownloadFinish{"DownloadFinishNotification"};
// Per comic (keyed by its id): the files of its chapter under way, pictures or comments.
struct DownloadProgress {
    int64_t completeCount = 0;
    std::string chapterName;
    int64_t imageCount = 0;
};
inline const NoticeFamily<DownloadProgress> kComicPageProgress{"page"};
inline const NoticeFamily<DownloadProgress> kComicTucaoProgress{"tucao"};
// Per comic: a chapter finished; the comic's counts after it.
struct DownloadOver {
    int64_t downloadChapterCount = 0;
    int64_t downloadingChapterCount = 0;
};
inline const NoticeFamily<DownloadOver> kComicDownloadOver{"over"};
// Per chapter (keyed by its id): its percent done, and its failure.
inline const NoticeFamily<int64_t> kChapterPercent{""};
inline const NoticeFamily<> kChapterFail{"fail"};

inline const Notice<> kReSetDataArr{"reSetDataArr"};
inline const Notice<> kAllStartDetailCell{"allStartDetailCell"};
inline const Notice<> kDetailAllDownload{"detailAllDownload"};
inline const Notice<> kAllStopDownLoadChapter{"allStopDownLoadChapter"};
inline const Notice<> kShowUpdateNotification{"showUpdateNotification"};
inline const Notice<> kDowning{"downing"};

// ---- Shelf pages -------------------------------------------------------------------------------------

inline const Notice<> kChangeCloudType{"changeCloudType"};
inline const Notice<> kChangeLJTType{"changeLJTType"};
inline const Notice<> kCloseLJT{"CloseLJT"};
inline const Notice<> kOpenLJT{"OpenLJT"};
inline const Notice<> kChangeDeleteButtonToNormalState{"changeDeleteButtonToNormalState"};
// Whether the shelf cells' selection marks are hidden.
inline const Notice<bool> kSelectimageHidden{"selectimageHidden"};
inline const Notice<> kIsCollection{"isCollection"};
inline const Notice<> kDelCollection{"delCollection"};
inline const Notice<> kIsRead{"isRead"};
inline const Notice<> kDelRead{"delRead"};
inline const Notice<> kAllStop{"allStop"};
inline const Notice<> kAllDownLoad{"allDownLoad"};
inline const Notice<> kChangeLabelText{"changeLabelText"};
