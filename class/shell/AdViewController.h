#pragma once
// The launch advertisement: a full-screen picture sent by the service, shown over the tab shell on a
// later launch for two to four seconds with a countdown, then slid away. Everything is decided while
// the view loads (inside the launch): the service is asked with a one-second time-out and the picture
// downloaded with a three-second one, or, when the service cannot be reached, a cached picture received
// less than a day ago is shown again.
//
// Ownership: nothing but its own pending steps keeps the screen alive (the two scheduled leaves, the
// countdown timer, the animations); the last of them ends 4.5 s after the view was built.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class ImageView;
class Label;
class Timer;
class View;
}  // namespace platform

class AdViewController;

class AdViewProtocol {
public:
    virtual ~AdViewProtocol() = default;
    // Optional: the advertisement screen has slid away and may be removed.
    virtual void removeAdview(AdViewController& ad) { (void)ad; }
};

class AdViewController : public platform::ViewController {
public:
    // Stored state of the advertisement (user defaults) and the cached picture's file name.
    static constexpr const char* kReciveTimeKey = "adImageReciveTime";
    static constexpr const char* kShowTimeKey = "adImageShowTime";
    static constexpr const char* kOldUrlKey = "adImageOldUrl";
    static constexpr const char* kImageFileName = "com.kuv.adImage";
    static constexpr long kCountDownLabelTag = 888888;
    static constexpr double kPictureTimeoutSeconds = 3.0;
    // The screen leaves this long after it was built, whatever the display time.
    static constexpr double kLatestLeaveSeconds = 4.5;
    static constexpr double kSlideSeconds = 0.3;

    static std::shared_ptr<AdViewController> init();
    AdViewController() = default;
    ~AdViewController() override;

    const std::shared_ptr<platform::ImageView>& adImageView() const { return adImageView_; }
    int32_t adShowTime() const { return adShowTime_; }
    const std::string& adImageUrlStr() const { return adImageUrlStr_; }
    const std::shared_ptr<platform::Timer>& countDownTimer() const { return countDownTimer_; }
    const std::shared_ptr<platform::View>& bgView() const { return bgView_; }
    std::shared_ptr<AdViewProtocol> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AdViewProtocol> d) { delegate_ = std::move(d); }
    // The countdown label (tag kCountDownLabelTag) while it is in the picture, else null.
    std::shared_ptr<platform::Label> countDownLabel() const;
    // The service's reply read while the view loaded (Missing when none came).
    const platform::Value& reply() const { return reply_; }

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotate() override { return false; }
    unsigned supportedInterfaceOrientations() override { return platform::kInterfaceOrientationMaskPortrait; }

    // The countdown label in the picture's top right corner, hidden until the first tick.
    void createCountDownLabel();
    // Asks the service, picks the picture (fresh, cached or none) and the display time, shows the
    // picture and schedules the leave.
    void getDataAndChangeView();
    // The blocking request of the advertisement (one-second time-out); Missing on any failure.
    platform::Value requestData();
    // One countdown tick: shows the label with the seconds left; at 0 stops the timer and drops the label.
    void changeCountDownLabel();
    // Slides the screen out to the left and then asks the delegate to remove it; shows the status bar.
    void deleteAdView();

    // Seconds from the stored milliseconds or the reply's: whole seconds, toward zero.
    static int32_t secondsFromMilliseconds(const platform::Value& milliseconds);
    // A shown advertisement lasts 2, 3 or 4 s: 1 becomes 2, 2 becomes 3, 5 or more becomes 4.
    static int32_t adjustedShowTime(int32_t seconds);
    // [application cache]/com.kuv.adImage
    static std::string adImagePath();
    // Waits until the queued writes of the cached picture are done (tests and the end of a process).
    static void waitForSavedPicture();

protected:
    // The current time as "yyyyMMddHHmm" in the device's zone.
    virtual std::string currentTimeStamp() const;

private:
    std::shared_ptr<platform::ImageView> adImageView_;
    int32_t adShowTime_ = 0;
    std::string adImageUrlStr_;
    std::shared_ptr<platform::Timer> countDownTimer_;
    std::shared_ptr<platform::View> bgView_;
    std::weak_ptr<AdViewProtocol> delegate_;
    platform::Value reply_;
};
