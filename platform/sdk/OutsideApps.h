#pragma once
// Hand-offs to the outside applications the SDKs switch to (payment, login and share apps).
//
// None of those applications exists here. An SDK "opens" its application by handing over the URL it
// would open and the URL with which that application would come back; the returning URL then reaches
// the application's open-URL entry on the main run loop, as when the user returns. Tests can hold the
// returning URLs (the user is still in the other application) and release or drop them, and can mark
// an application as not installed.
#include <functional>
#include <string>
#include <vector>

namespace platform {

class OutsideApps {
public:
    // Names of the outside applications, as the SDKs use them.
    static constexpr const char* kWechat = "wechat";
    static constexpr const char* kAlipay = "alipay";
    static constexpr const char* kQQ = "qq";
    static constexpr const char* kWeibo = "weibo";

    // The application's open-URL entry (URL, source application) answering whether it was handled.
    // The program sets it to its application delegate's entry; tests set their own.
    using ReturnHandler = std::function<bool(const std::string& url, const std::string& sourceApplication)>;
    static void setReturnHandler(ReturnHandler handler);

    // Installed applications: every one of the names above unless set otherwise.
    static bool isInstalled(const std::string& app);
    static void setInstalled(const std::string& app, bool installed);

    // Called by the SDKs: records the outgoing URL and queues returnURL (none when empty) to come back
    // from `app` on the main run loop.
    static void switchTo(const std::string& app, const std::string& outgoingURL, const std::string& returnURL);

    struct Return {
        std::string url;
        std::string sourceApplication;
        bool handled = false;  // what the open-URL entry answered (false without an entry)
    };

    // While held, returning URLs wait in order instead of coming back.
    static void setHoldReturns(bool hold);
    static std::vector<Return> heldReturns();
    // Sends the oldest held URL back on the main run loop; false when none waits.
    static bool releaseNextReturn();
    static void dropHeldReturns();

    // Outgoing URLs and delivered returns, oldest first (bounded to the latest few hundred).
    static std::vector<std::string> openedURLs();
    static std::vector<Return> deliveredReturns();

    // Forgets the handler, the records, held returns and installed marks (tests).
    static void reset();
};

}  // namespace platform
