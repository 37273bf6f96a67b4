#pragma once
// What the two readers share of the share-to-read road: the panel shown over the reader, the VIP
// offer, the share sheet for the comic, the share call after a finished share and the common part of
// its reply. The readers keep their own state (isShareToRead, the request in flight) and do what
// differs between them. Main thread only.
#include <deque>
#include <memory>
#include <optional>

#include "platform/net/HttpResponse.h"
#include "platform/uikit/Geometry.h"

namespace platform {
class HttpTask;
class Image;
class ShareSdkDelegate;
class View;
class ViewController;
struct ShareResponse;
}  // namespace platform
class Comic1;
class HttpBaseServiceDelegate;
class ShareCallService;
class ShareView;
class ShareViewDelegate;
class vipPayDelegate;

namespace readershare {

// Hears the answers of the shares a page began, each with whether that share was begun as a
// share-to-read one (from the panel, or while the panel's share was still unrewarded).
class ShareAnswerListener {
public:
    virtual ~ShareAnswerListener() = default;
    virtual void shareAnswered(const platform::ShareResponse& response, bool askedToRead) = 0;
    virtual void shareSheetClosed() {}
};

// The shares a page has begun, each with its own way back: the share SDK answers the share that asked,
// so an answer that comes back late (the outside app returns after another share began) carries what
// its own share was, never what the page's latest share is.
class ShareTurns {
public:
    // The sheet delegate of a share about to begin; kept here, as the SDK holds it weakly.
    std::shared_ptr<platform::ShareSdkDelegate> begin(const std::weak_ptr<ShareAnswerListener>& listener,
                                                      bool askedToRead);

private:
    static constexpr size_t kKept = 16;  // shares still waiting for their app are few
    std::deque<std::shared_ptr<platform::ShareSdkDelegate>> begun_;
};

inline constexpr const char* kVipPageState = "漫画阅读页VIP充值";

// The rectangle of the reader's full-screen overlays for its view's frame: sideways on systems below
// 8.0 while reading in landscape, where a view's frame does not turn with the device.
platform::Rect screenRect(const platform::Rect& viewFrame);

// The panel over the reader's view, replacing one shown before; none from the application store build.
std::shared_ptr<ShareView> showShareView(const std::shared_ptr<platform::ViewController>& reader,
                                         const std::weak_ptr<ShareViewDelegate>& delegate,
                                         const platform::Rect& frame);

// The VIP offer page, presented over the reader in its own navigation stack.
void becomeVip(const std::shared_ptr<platform::ViewController>& reader, const std::weak_ptr<vipPayDelegate>& delegate);

// The share sheet for the comic. Without a cover the picture is fetched first and the sheet opens when
// the fetch has ended (without a picture when it failed); the fetch is answered, to be kept by the
// reader while it runs.
std::shared_ptr<platform::HttpTask> shareComic(const std::shared_ptr<platform::ViewController>& reader,
                                               const std::shared_ptr<Comic1>& comic,
                                               const std::shared_ptr<const platform::Image>& coverImage,
                                               const std::weak_ptr<platform::ShareSdkDelegate>& sheetDelegate);

// A share has ended: when it succeeded and was begun as a share-to-read one (its own turn says, not the
// page's flag now), the share call is sent under a busy HUD over the view and answered; otherwise the
// view's HUDs are hidden and none is answered.
std::shared_ptr<ShareCallService> shareFinished(const platform::ShareResponse& response, bool askedToRead,
                                                const std::shared_ptr<platform::View>& view,
                                                const std::weak_ptr<HttpBaseServiceDelegate>& delegate);

enum class ShareCallOutcome { TransportError, Accepted, Refused, AcceptedForAccountGone };

// The share call's reply: on acceptance (ShareCallService::rewarded) the time is recorded for the account
// the call was signed for, the balance the answer gives is taken and "shareToReadSuccess" is posted;
// when that account has logged out since, the reward is only recorded as its own
// (AcceptedForAccountGone): nothing is unlocked or counted for the one in use. A refusal (in the
// service's words when it gave some) and a lost call are said here. After a transport error the view's
// HUDs are hidden here; in the other cases the reader hides them once it has done its own part.
ShareCallOutcome shareCallReply(const ShareCallService& service, const std::optional<platform::HttpError>& error,
                                const std::shared_ptr<platform::View>& view);

}  // namespace readershare
