// The launch advertisement: what it shows and for how long, its countdown and its leave, its cached
// picture and the offline path, and its place over the tab shell at a later launch.
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "class/common/Utility.h"
#include "class/service/LaunchAdRequest.h"
#include "class/shell/AdViewController.h"
#include "platform/media/Image.h"
#include "platform/net/HttpRequest.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "tests/class/shell/ShellTestSupport.h"

using namespace platform;

namespace {

// The advertisement at a fixed "now", so the day rule of the offline path is exact.
class FixedTimeAd : public AdViewController {
public:
    std::string stamp = "202612120800";

protected:
    std::string currentTimeStamp() const override { return stamp; }
};

class RemovalRecorder : public AdViewProtocol {
public:
    void removeAdview(AdViewController& ad) override {
        ++calls;
        ad.view()->removeFromSuperview();
    }
    int calls = 0;
};

std::string pngBytes(Color8 colour) {
    char tmpl[] = "/tmp/kuv-ad-png-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd >= 0) ::close(fd);
    Image::solidColor(8, 8, colour)->writePNG(tmpl);
    auto bytes = files::read(tmpl);
    files::removeFile(tmpl);
    return bytes.value_or("");
}

}  // namespace

class AdViewControllerTest : public ShellTest {
protected:
    static constexpr const char* kPicturePath = "/img/ad/launcher.png";

    void SetUp() override {
        ShellTest::SetUp();
        Utility::createUserDataDirectory();
        RunLoop::main().useManualClock();
        window_ = Window::create(Screen::mainScreen().bounds());
        window_->makeKeyAndVisible();
        picture_ = pngBytes({200, 30, 30, 255});
        fake_->on("GET", kPicturePath, kuvtest::Reply::text(picture_, 200, "image/png"));
    }

    void serveAd(const std::string& showTime, const std::string& imagePath = kPicturePath,
                 const std::string& receiveTime = "\"202612120755\"") {
        fake_->on("GET", kLaunchAdPath,
                  kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":{"receive_time":)" +
                                       receiveTime + R"(,"show_time":)" + showTime + R"(,"image_url":")" +
                                       fake_->baseURL() + imagePath + R"("}}})"));
    }

    // Builds a screen as the launch does: delegate set, view added to the window (which decides).
    std::shared_ptr<FixedTimeAd> show(const std::string& stamp = "202612120800") {
        auto ad = std::make_shared<FixedTimeAd>();
        ad->stamp = stamp;
        ad->setDelegate(recorder_);
        window_->addSubview(ad->view());
        AdViewController::waitForSavedPicture();
        return ad;
    }

    // Plays out every pending step of the screen.
    static void playOut() {
        RunLoop::main().advance(AdViewController::kLatestLeaveSeconds + 2 * AdViewController::kSlideSeconds + 0.1);
        RunLoop::main().runPending();
    }

    static auto& defaults() { return UserDefaults::standard(); }

    std::shared_ptr<Window> window_;
    std::string picture_;
    std::shared_ptr<RemovalRecorder> recorder_ = std::make_shared<RemovalRecorder>();
};

TEST_F(AdViewControllerTest, TheShowTimeIsCutToTwoThreeOrFourSeconds) {
    struct Case {
        const char* showTime;
        int32_t seconds;
    };
    for (const Case c : {Case{"3000", 3}, Case{"1500", 2}, Case{"2000", 3}, Case{"2999", 3}, Case{"4999", 4},
                         Case{"10000", 4}, Case{"\"5000\"", 4}, Case{"500", 0}, Case{"0", 0},
                         Case{"4294967296000", 4}, Case{"9223372036854775807", 4}}) {
        SCOPED_TRACE(c.showTime);
        serveAd(c.showTime);
        auto ad = show();
        EXPECT_EQ(ad->adShowTime(), c.seconds);
        EXPECT_EQ(ad->view()->isHidden(), c.seconds == 0);
        EXPECT_EQ(defaults().objectForKey(AdViewController::kShowTimeKey).integerValue(),
                  Value(std::string(c.showTime[0] == '"' ? "5000" : c.showTime)).integerValue());
        EXPECT_EQ(defaults().stringForKey(AdViewController::kReciveTimeKey), "202612120755");
        playOut();
        EXPECT_EQ(ad->view()->superview(), nullptr);
    }
}

TEST_F(AdViewControllerTest, ThreeSecondsCountDownTwoOneAndTheScreenSlidesAway) {
    serveAd("3000");
    std::weak_ptr<AdViewController> weak;
    {
        auto ad = show();
        weak = ad;
        const Rect bounds = ad->view()->bounds();
        EXPECT_EQ(ad->view()->backgroundColor(), Color::white());
        EXPECT_TRUE(ad->view()->clipsToBounds());
        EXPECT_FALSE(ad->view()->isHidden());
        EXPECT_TRUE(Application::sharedApplication().isStatusBarHidden());
        ASSERT_NE(ad->adImageView()->image(), nullptr);
        EXPECT_EQ(ad->adImageView()->image()->width(), 8);
        EXPECT_EQ(ad->adImageView()->frame(), bounds);  // slid in from the right
        EXPECT_EQ(ad->adImageView()->contentMode(), ContentMode::ScaleAspectFill);
        auto label = ad->countDownLabel();
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->isHidden());
        EXPECT_EQ(label->frame(), Rect(bounds.width() - 30, 10, 20, 20));
        EXPECT_EQ(label->layer().cornerRadius, 10);
    }
    auto ad = weak.lock();
    ASSERT_NE(ad, nullptr);  // its own pending steps hold it

    RunLoop::main().advance(1.0);
    ASSERT_NE(ad->countDownLabel(), nullptr);
    EXPECT_FALSE(ad->countDownLabel()->isHidden());
    EXPECT_EQ(ad->countDownLabel()->text(), "2");
    RunLoop::main().advance(1.0);
    EXPECT_EQ(ad->countDownLabel()->text(), "1");
    EXPECT_EQ(recorder_->calls, 0);
    RunLoop::main().advance(1.0);
    EXPECT_EQ(ad->countDownLabel(), nullptr);
    EXPECT_EQ(ad->countDownTimer(), nullptr);
    // The leave at the end of the display: slid left at once, status bar back, removal after the slide.
    EXPECT_EQ(ad->view()->frame().origin.x, -ad->view()->frame().width());
    EXPECT_FALSE(Application::sharedApplication().isStatusBarHidden());
    RunLoop::main().advance(AdViewController::kSlideSeconds);
    EXPECT_EQ(recorder_->calls, 1);
    EXPECT_EQ(ad->view()->superview(), nullptr);
    // The leave scheduled at build time still runs and finds the screen gone already.
    ad.reset();
    playOut();
    EXPECT_EQ(recorder_->calls, 2);
    EXPECT_TRUE(weak.expired());
}

TEST_F(AdViewControllerTest, ThePictureIsCachedAndNotFetchedAgainForTheSameAddress) {
    serveAd("3000");
    show();
    playOut();
    const std::string url = fake_->baseURL() + kPicturePath;
    EXPECT_EQ(requestsTo(kPicturePath), 1u);
    EXPECT_EQ(files::read(AdViewController::adImagePath()), picture_);
    EXPECT_EQ(AdViewController::adImagePath(), Utility::appCacheDirectory() + "com.kuv.adImage");
    EXPECT_EQ(defaults().stringForKey(AdViewController::kOldUrlKey), url);

    auto again = show();
    EXPECT_EQ(requestsTo(kPicturePath), 1u);
    EXPECT_EQ(again->adShowTime(), 3);
    EXPECT_NE(again->adImageView()->image(), nullptr);
    playOut();

    // A new address is fetched and replaces the cache.
    const std::string other = pngBytes({0, 0, 250, 255});
    fake_->on("GET", "/img/ad/other.png", kuvtest::Reply::text(other, 200, "image/png"));
    serveAd("3000", "/img/ad/other.png");
    show();
    playOut();
    EXPECT_EQ(requestsTo("/img/ad/other.png"), 1u);
    EXPECT_EQ(files::read(AdViewController::adImagePath()), other);
    EXPECT_EQ(defaults().stringForKey(AdViewController::kOldUrlKey), fake_->baseURL() + "/img/ad/other.png");
}

TEST_F(AdViewControllerTest, AFailedPictureShowsNothingAndKeepsTheOldCache) {
    serveAd("3000");
    show();
    playOut();
    const std::string url = fake_->baseURL() + kPicturePath;
    struct Case {
        const char* name;
        kuvtest::Reply reply;
    };
    // An error page or bytes that are no picture must not take the cached picture's place either.
    for (const Case& c : {Case{"dropped", kuvtest::Reply::dropConnection()},
                          Case{"not found", kuvtest::Reply::text("<html>404</html>", 404, "text/html")},
                          Case{"not a picture", kuvtest::Reply::text("garbage", 200, "image/png")}}) {
        SCOPED_TRACE(c.name);
        fake_->on("GET", "/img/ad/new.png", c.reply);
        serveAd("3000", "/img/ad/new.png");
        auto ad = show();
        EXPECT_EQ(ad->adShowTime(), 0);
        EXPECT_TRUE(ad->view()->isHidden());
        EXPECT_EQ(ad->adImageView()->image(), nullptr);
        EXPECT_EQ(files::read(AdViewController::adImagePath()), picture_);
        EXPECT_EQ(defaults().stringForKey(AdViewController::kOldUrlKey), url);
        playOut();
    }
}

TEST_F(AdViewControllerTest, NoAdvertisementStoresAZeroShowTimeSoTheOfflinePathShowsNothing) {
    serveAd("3000");
    show();
    playOut();
    fake_->on("GET", kLaunchAdPath, kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":-1,"message":"none"}})"));
    auto ad = show();
    EXPECT_EQ(ad->adShowTime(), 0);
    EXPECT_TRUE(ad->view()->isHidden());
    EXPECT_EQ(defaults().objectForKey(AdViewController::kShowTimeKey), Value("0"));
    EXPECT_FALSE(ad->reply().isMissing());
    playOut();
    EXPECT_EQ(recorder_->calls, 4);  // both screens left twice
    fake_->on("GET", kLaunchAdPath, kuvtest::Reply::dropConnection());
    ad = show("202612120756");
    EXPECT_TRUE(ad->reply().isMissing());
    EXPECT_EQ(ad->adShowTime(), 0);
    EXPECT_TRUE(ad->view()->isHidden());
}

TEST_F(AdViewControllerTest, OfflineACachedPictureLessThanADayOldIsShownAgain) {
    serveAd("2000", kPicturePath, "202612110800");
    show();
    playOut();
    fake_->on("GET", kLaunchAdPath, kuvtest::Reply::dropConnection());
    struct Case {
        const char* now;
        int32_t seconds;
    };
    // yyyyMMddHHmm differences: 9959 and 10000 are below the limit; 10001 and 10041 are not.
    for (const Case c : {Case{"202612120759", 3}, Case{"202612120800", 3}, Case{"202612120801", 0},
                         Case{"202612120841", 0}}) {
        SCOPED_TRACE(c.now);
        auto ad = show(c.now);
        EXPECT_EQ(ad->adShowTime(), c.seconds);
        EXPECT_EQ(ad->view()->isHidden(), c.seconds == 0);
        EXPECT_EQ(ad->adImageView()->image() != nullptr, c.seconds != 0);
        playOut();
    }
    // The age is a time, not a difference of numbers: two minutes across a year end are two
    // minutes; a stamp more than a day ahead, or one that is no time, is not fresh.
    struct Stored {
        const char *received, *now;
        int32_t seconds;
    };
    for (const Stored c : {Stored{"202612312359", "202701010001", 3}, Stored{"202612302359", "202612312359", 3},
                           Stored{"202612302358", "202612312359", 0}, Stored{"202612140800", "202612120800", 0},
                           Stored{"not a time", "202612120800", 0}}) {
        SCOPED_TRACE(std::string(c.received) + " " + c.now);
        defaults().setString(c.received, AdViewController::kReciveTimeKey);
        auto ad = show(c.now);
        EXPECT_EQ(ad->adShowTime(), c.seconds);
        playOut();
    }
    // Without the cached file nothing is shown, however fresh the stamp.
    defaults().setString("202612110800", AdViewController::kReciveTimeKey);
    files::removeFile(AdViewController::adImagePath());
    auto ad = show("202612110801");
    EXPECT_EQ(ad->adShowTime(), 0);
    EXPECT_TRUE(ad->view()->isHidden());
}

TEST_F(AdViewControllerTest, ALaterLaunchShowsTheAdvertisementOverTheShellUntilItLeaves) {
    launch();
    serveAd("3000");
    auto app = relaunch();
    auto ad = app->adViewController();
    ASSERT_NE(ad, nullptr);
    EXPECT_EQ(ad->delegate(), app);
    ASSERT_EQ(app->window()->subviews().size(), 2u);
    EXPECT_EQ(app->window()->subviews()[1], ad->view());
    EXPECT_FALSE(ad->view()->isHidden());
    EXPECT_EQ(ad->adShowTime(), 3);
    EXPECT_EQ(app->launchAdReply()["data"]["stateCode"].intValue(), 1);
    AdViewController::waitForSavedPicture();
    ad.reset();
    playOut();
    EXPECT_EQ(app->window()->subviews().size(), 1u);
    EXPECT_EQ(app->adViewController(), nullptr);
    EXPECT_FALSE(Application::sharedApplication().isStatusBarHidden());
}

TEST_F(AdViewControllerTest, ATricklingServerHoldsTheLaunchNoLongerThanItsTimeOut) {
    // A server that sends a byte now and then is never silent long enough for an inactivity time-out:
    // sent whole, what trickles would take two minutes, and the client's default deadline is one.
    const std::string padding(600, ' ');
    // The launch's promise: its waits end after their time-outs, within a few seconds, on a loaded
    // machine too (the launch's own work beside them takes a few seconds more there).
    constexpr double kFewSeconds = 10;
    static_assert(kFewSeconds < HttpRequest::kDefaultDeadline / 2);
    struct Case {
        const char* what;
        bool trickleReply;  // else the picture trickles
        double timeout;     // of what trickles
    };
    const Case cases[] = {
        {"the advertisement's reply", true, LaunchAdRequest::kTimeoutSeconds},
        {"its picture", false, AdViewController::kPictureTimeoutSeconds},
    };
    RunLoop::main().useRealClock();
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.trickleReply) {
            fake_->on("GET", kLaunchAdPath,
                      kuvtest::Reply::json(R"({"code":1,"data":{"stateCode":-1}})" + padding).trickle(1, 0.2));
        } else {
            serveAd("3000", "/img/ad/slow.png");
            fake_->on("GET", "/img/ad/slow.png",
                      kuvtest::Reply::text(picture_ + padding, 200, "image/png").trickle(1, 0.2));
        }
        const double started = RunLoop::main().clockSeconds();
        auto app = relaunch();
        const double took = RunLoop::main().clockSeconds() - started;
        EXPECT_LT(took, c.timeout + kFewSeconds);
        ASSERT_TRUE(app->window() && app->taviTabBarController());
        EXPECT_EQ(app->window()->rootViewController(), app->taviTabBarController());
    }
}

TEST_F(AdViewControllerTest, TheScreenKeepsToPortrait) {
    auto ad = AdViewController::init();
    EXPECT_FALSE(ad->shouldAutorotate());
    EXPECT_EQ(ad->supportedInterfaceOrientations(), unsigned(kInterfaceOrientationMaskPortrait));
}
