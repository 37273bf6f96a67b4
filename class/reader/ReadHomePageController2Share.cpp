// The paged reader's share-to-read panel and sharing.
#include "class/reader/ReadComicManager.h"
#include "class/reader/ReadHomePageController2.h"
#include "class/reader/ReaderShare.h"
#include "class/service/ShareCallService.h"
#include "class/shell/AppDelegate.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/ProgressHUD.h"

using namespace platform;

// Offers the share-to-read panel in the paged reader and follows the choice made on it. Button 0
// leads to the VIP purchase, 1 to a share made in order to read, and 2 asks again for the place
// the reader holds. A finished share may start a service call, kept in shareCallService_; its
// reply arrives in requestDidFinishWithService_andError, where an accepted one has the chapter
// data refreshed and the same place requested again.
void ReadHomePageController2::showShareView() {
    readershare::showShareView(self(), std::static_pointer_cast<ShareViewDelegate>(self()), screenRect());
}

Rect ReadHomePageController2::screenRect() { return readershare::screenRect(view()->frame()); }

void ReadHomePageController2::shareViewButtonClick_clickAtIndex(const std::shared_ptr<ShareView>& /*panel*/, int index) {
    switch (index) {
        case 0:
            becomeVip();
            break;
        case 1:
            // Set before shareComic, because didFinishShare hands this flag to shareFinished when
            // the share ends.
            isShareToRead_ = true;
            shareComic();
            break;
        case 2:
            requestPageDataWithComicId_chapterId_pageId(comicId_, chapterId_, pageId_);
            break;
        default:
            break;
    }
}

void ReadHomePageController2::becomeVip() {
    readershare::becomeVip(self(), std::static_pointer_cast<vipPayDelegate>(self()));
}

void ReadHomePageController2::shareComic() {
    shareCoverTask_ =
        readershare::shareComic(self(), comic_, coverImage_, std::static_pointer_cast<ShareSdkDelegate>(self()));
}

void ReadHomePageController2::didFinishShare(const ShareResponse& response) {
    auto call = readershare::shareFinished(response, isShareToRead_, view(),
                                           std::static_pointer_cast<HttpBaseServiceDelegate>(self()));
    // Without a new call the field keeps what it held.
    if (call) shareCallService_ = call;
}

void ReadHomePageController2::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                                  const std::optional<HttpError>& error) {
    if (auto app = AppDelegate::shared()) app->closeLumo();
    auto call = std::dynamic_pointer_cast<ShareCallService>(service);
    // A reply of another service type ends here and leaves the share flag as it is.
    if (!call) return;
    const auto outcome = readershare::shareCallReply(*call, error, view());
    if (outcome == readershare::ShareCallOutcome::TransportError) return;
    if (outcome == readershare::ShareCallOutcome::Accepted) {
        // The data source is told of the unlock first, without a chapter list, and the place is
        // requested after it.
        if (readComicManager_) readComicManager_->buySuccessAndRefreshChapterDataWithArray(std::nullopt);
        requestPageDataWithComicId_chapterId_pageId(comicId_, chapterId_, pageId_);
    }
    ProgressHUD::hideAllHUDsForView_animated(view(), true);
    isShareToRead_ = false;
}
