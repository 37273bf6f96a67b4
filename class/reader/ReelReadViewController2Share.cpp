// The strip reader's share-to-read panel and sharing.
#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/model/Chapter1.h"
#include "class/model/Comic1.h"
#include "class/reader/ReadComicManager.h"
#include "class/reader/ReaderShare.h"
#include "class/reader/ReelReadViewController2.h"
#include "class/service/ShareCallService.h"
#include "class/shell/AppDelegate.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/ProgressHUD.h"

using namespace platform;

void ReelReadViewController2::showShareView() {
    readershare::showShareView(self(), std::static_pointer_cast<ShareViewDelegate>(self()), screenRect());
}

Rect ReelReadViewController2::screenRect() { return readershare::screenRect(view()->frame()); }

// The index is the button's tag less 333, so 333 arrives as 0, 334 as 1 and 335 as 2. ShareView
// takes itself off the screen once this returns, whichever case ran.
void ReelReadViewController2::shareViewButtonClick_clickAtIndex(const std::shared_ptr<ShareView>& /*panel*/, int index) {
    switch (index) {
        case 0:
            becomeVip();
            break;
        case 1:
            // Set before sharing starts, because didFinishShare hands the flag to shareFinished
            // along with the result. It stays set until the share call's reply has been handled.
            isShareToRead_ = true;
            shareComic();
            break;
        default:
            break;  // close: the panel goes by itself
    }
}

void ReelReadViewController2::becomeVip() {
    readershare::becomeVip(self(), std::static_pointer_cast<vipPayDelegate>(self()));
}

void ReelReadViewController2::shareComic() {
    shareCoverTask_ =
        readershare::shareComic(self(), comic_, coverImage_, std::static_pointer_cast<ShareSdkDelegate>(self()));
}

void ReelReadViewController2::didFinishShare(const ShareResponse& response) {
    auto call = readershare::shareFinished(response, isShareToRead_, view(),
                                           std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
    // Without a new call the service already held stays. A new one is kept in the member beyond
    // this method, and its reply comes to requestDidFinishWithService_andError.
    if (call) shareCallService_ = call;
}

void ReelReadViewController2::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                  const std::optional<HttpError>& error) {
    if (auto app = AppDelegate::shared()) app->closeLumo();
    auto call = std::dynamic_pointer_cast<ShareCallService>(service);
    // Replies of other service types stop here, after closeLumo has run, and leave the share state
    // alone.
    if (!call) return;
    const auto outcome = readershare::shareCallReply(*call, error, view());
    if (outcome == readershare::ShareCallOutcome::TransportError) return;
    // An outcome that is neither a transport error nor accepted skips the unlocking but still
    // reaches the cleanup at the end.
    if (outcome == readershare::ShareCallOutcome::Accepted) {
        if (readComicManager_) readComicManager_->buySuccessAndRefreshChapterDataWithArray(std::nullopt);
        if (comic_) {
            const auto& chapters = comic_->chapterList();
            for (const auto& c : chapters) {
                // Only chapters of type 3 are marked viewable and lose their cached reply; null
                // entries are passed over.
                if (!c || c->type() != 3) continue;
                c->setIs_view(1);
                // The cached reply still says locked.
                if (comicId_) Utility::removeJsonCacheWithComicId_withChapterID(*comicId_, c->chapterId());
            }
            // On to the chapter after the one being read, when there is one.
            size_t at = chapters.size();
            // With no current chapter, or no match, the index stays at the list's size and the
            // test below fails. With five chapters, reading index 2 opens index 3, while reading
            // index 4 gives 5 < 5 and the reader stays where it is.
            for (size_t i = 0; chapter_ && i < chapters.size(); ++i)
                if (chapters[i] && chapters[i]->chapterId() == chapter_->chapterId()) at = i;
            if (at + 1 < chapters.size() && chapters[at + 1]) {
                chapterId_ = chapters[at + 1]->chapterId();
                pageId_ = ReadComicManager::kFirstPage;
                // The old page views go first, since refreshScrollContent builds a window only
                // when the list is empty.
                resetVerticalImages();
                requestComicManagerData();
            }
        }
    }
    ProgressHUD::hideAllHUDsForView_animated(view(), true);
    isShareToRead_ = false;
}
