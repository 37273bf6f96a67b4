#pragma once
// Stand-in of the social-share SDK: started with an application key; handlers for WeChat, QQ and
// Weibo; a share sheet for a list of platforms with a text, a picture and per-platform title and
// address; a post to one platform; WeChat login with the account it then keeps.
//
// Local behaviour: the sheet is a screen with a button for each platform offered and a cancel
// button ("取消", also Escape); choosing a platform there (a tap, a test, or the sheet itself when set
// to pick its first platform) "switches" to that platform's app, which comes back with
// "kshare<app key>://response?id=..&code=.."; handleOpenURL then reports the result (200 unless a test
// scripts another code) and the sheet's closing to the delegate on the main run loop. Renren has no
// app and answers in place. WeChat login authorises the configured test account.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sdk/SdkSupport.h"
#include "platform/uikit/ViewController.h"

namespace platform {

class Image;

// Platform names.
inline constexpr const char* kSharePlatformQzone = "qzone";
inline constexpr const char* kSharePlatformQQ = "qq";
inline constexpr const char* kSharePlatformSina = "sina";
inline constexpr const char* kSharePlatformRenren = "renren";
inline constexpr const char* kSharePlatformWechatSession = "wxsession";
inline constexpr const char* kSharePlatformWechatTimeline = "wxtimeline";

// Response codes: 200 success; 5052 the user cancelled on the platform's side; anything else failed.
enum ShareResponseCode : int { kShareResponseSuccess = 200, kShareResponseCancel = 5052, kShareResponseFail = 510 };

struct ShareResponse {
    int responseCode = kShareResponseSuccess;
    std::string platform;
    Value data;  // {"platform": name} and, for a login, the account's fields
};

// The account a login stored for a platform.
struct ShareAccount {
    std::string platform;
    std::string usid;
    std::string accessToken;
    std::string userName;
    std::string iconURL;
};

// Title and address of a platform's share (the SDK's shared configuration per platform).
struct SharePlatformData {
    std::string title;
    std::string url;
};

class ShareSdkDelegate {
public:
    virtual ~ShareSdkDelegate() = default;
    virtual void didFinishShare(const ShareResponse& /*response*/) {}
    virtual void didCloseShareSheet() {}
};

// The share sheet's screen: the platforms offered and what is shared; choosePlatform is the tap.
class ShareSheetController : public ViewController {
public:
    // Tags of the screen's buttons: the platforms in the order offered from kPlatformButtonTag on.
    static constexpr long kCancelButtonTag = 1;
    static constexpr long kPlatformButtonTag = 10;
    // The name a person reads for a platform on the sheet.
    static std::string platformTitle(const std::string& platform);

    const std::vector<std::string>& platforms() const { return platforms_; }
    const std::string& text() const { return text_; }
    const std::shared_ptr<Image>& image() const { return image_; }
    const std::string& appKey() const { return appKey_; }
    const std::string& chosenPlatform() const { return chosen_; }
    bool isClosed() const { return closed_; }
    // The user picks a platform: false when it is not offered or the sheet is closed.
    bool choosePlatform(const std::string& platform);
    // The user closes the sheet without sharing: only the closing is reported.
    void cancel();

    void viewDidLoad() override;
    // Escape is the sheet's cancel.
    bool accessibilityPerformEscape() override;

private:
    friend class ShareSdk;
    void close();
    std::vector<std::string> platforms_;
    std::string text_, appKey_, chosen_;
    std::shared_ptr<Image> image_;
    std::weak_ptr<ShareSdkDelegate> delegate_;
    bool closed_ = false;
};

class ShareSdk {
public:
    using Completion = std::function<void(const ShareResponse&)>;

    static void setAppKey(const std::string& appKey);
    static std::string appKey();
    static void openLog(bool enabled);
    static void setWechatHandler(const std::string& appId, const std::string& appSecret, const std::string& url);
    static void setQQHandler(const std::string& appId, const std::string& appKey, const std::string& url);
    static void setWeiboSsoHandler(const std::string& redirectURL);

    // The shared per-platform configuration.
    static void setPlatformData(const std::string& platform, const std::string& title, const std::string& url);
    static SharePlatformData platformData(const std::string& platform);

    // Opens the share sheet, presented from presenter when given (without one, the caller keeps the
    // sheet alive). The delegate is held weakly. Answers the sheet, or nothing when there is no known
    // platform to offer.
    static std::shared_ptr<ShareSheetController> presentShareSheet(
        const std::shared_ptr<ViewController>& presenter, const std::string& appKey, const std::string& text,
        const std::shared_ptr<Image>& image, const std::vector<std::string>& platforms,
        const std::shared_ptr<ShareSdkDelegate>& delegate);

    // Posts to one platform; the completion runs on the main run loop. False for an unknown platform.
    static bool postToPlatform(const std::string& platform, const std::string& content,
                               const std::shared_ptr<Image>& image, const std::shared_ptr<ViewController>& presenter,
                               Completion completion);

    // Runs the platform's login (WeChat: "wxsession"); on 200 the account is kept for accountFor.
    static bool loginWithPlatform(const std::string& platform, const std::shared_ptr<ViewController>& presenter,
                                  Completion completion);
    static std::optional<ShareAccount> accountFor(const std::string& platform);

    // A URL returning from a platform's app: answers whether it was one of the SDK's.
    static bool handleOpenURL(const std::string& url);

    // ---- tests ----
    static void setNextResponseCode(int code);  // once, for the next share, post or login; then 200
    // Whether a sheet picks its first platform by itself once shown (default no: it waits for a tap, as
    // a person in the window gives it); tests that share without tapping turn it on.
    static void setSheetChoosesFirstPlatform(bool choose);
    static void setWechatTestAccount(const std::string& usid, const std::string& accessToken,
                                     const std::string& userName);
    static std::shared_ptr<ShareSheetController> lastSheet();
    // "setAppKey", "setWechatHandler", "setQQHandler", "setWeiboSsoHandler", "presentShareSheet",
    // "choosePlatform", "postToPlatform", "loginWithPlatform", "handleOpenURL", ...
    static CallRecord& calls();
    static void reset();

private:
    friend class ShareSheetController;
    static void startShare(const std::string& platform, const std::string& appKey,
                           std::weak_ptr<ShareSdkDelegate> delegate, Completion completion, bool sheet);
};

}  // namespace platform
