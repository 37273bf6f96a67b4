#pragma once
// What the screens of every feature ask of the running application: its tab shell and window, the
// progress HUDs on the window, and the run-wide flags that screens read and write. The application
// delegate (in the shell, above every feature) implements it; a feature reaches it here, never by
// including the shell.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class NavigationController;
class TabBarController;
class View;
class Window;
}  // namespace platform

class AppServices {
public:
    virtual ~AppServices() = default;
    // The application's delegate when it provides these services (the shell's delegate sets itself as
    // the application's delegate at launch), else null: a screen shown without a running shell, as in
    // a screen's own test, simply finds none.
    static std::shared_ptr<AppServices> shared();

    // ---- The shell
    virtual const std::shared_ptr<platform::TabBarController>& taviTabBarController() const = 0;
    virtual const std::shared_ptr<platform::Window>& window() const = 0;
    // The book city's and the bookshelf's navigation controllers (null before the tab shell exists).
    virtual const std::shared_ptr<platform::NavigationController>& v11() const = 0;
    virtual const std::shared_ptr<platform::NavigationController>& v22() const = 0;

    // ---- Progress HUDs on the window
    // A busy HUD tagged kBusyHUDTag; stays until closeLumo. A second call adds a second HUD.
    virtual void showLumo(const std::string& text) = 0;
    // Removes the first busy HUD at once; nothing when there is none.
    virtual void closeLumo() = 0;
    // A text-only HUD hidden, animated, after the seconds; closeLumo leaves it.
    virtual void openLumoView_DelayTime(const std::string& text, int64_t seconds) = 0;

    // ---- Run-wide flags
    virtual int32_t comicShareType() const = 0;
    // Set when a login or share starts (a WeChat payment left unanswered no longer claims the
    // returning URLs).
    virtual void setComicShareType(int32_t t) = 0;
    virtual int32_t paState() const = 0;
    virtual void setPaState(int32_t s) = 0;
    virtual bool isPaying() const = 0;
    virtual void setIsPaying(bool b) = 0;
    virtual bool isComicReadPage() const = 0;
    virtual void setIsComicReadPage(bool b) = 0;
    virtual bool isChangeReadModel() const = 0;
    virtual void setIsChangeReadModel(bool b) = 0;
    virtual const std::shared_ptr<platform::View>& readPageLoadView() const = 0;
    virtual void setReadPageLoadView(std::shared_ptr<platform::View> v) = 0;
    virtual int64_t comeinAppRecommandWarm() const = 0;
    virtual void setComeinAppRecommandWarm(int64_t n) = 0;
    virtual int64_t comeinAppComicHomeWarm() const = 0;
    virtual void setComeinAppComicHomeWarm(int64_t n) = 0;
    // When this launch started, seconds since 1970.
    virtual double intoTime() const = 0;

    // The application's page in the platform's application store.
    static std::string appStorePageURL();

    static constexpr long kBusyHUDTag = 19870319;
    static constexpr const char* kAppStoreId = "886312047";

    // Configuration of the outside SDKs (the forms their vendors give out; not real accounts).
    static constexpr const char* kWechatAppId = "wx4f7c2a9d1e6b3580";
    static constexpr const char* kAppKey = "5a1c9e3b7d2f4a6c8e0b1d3f";
    static constexpr const char* kWechatAppSecret = "0c9e8d7b6a5f4e3d2c1b0a9f8e7d6c5b";
    static constexpr const char* kQQAppId = "100371282";
    static constexpr const char* kQQAppKey = "3e5a7c9b1d2f4e6a8c0b2d4f6a8c0e1b";
    static constexpr const char* kWeiboAppKey = "2045436852";
};
