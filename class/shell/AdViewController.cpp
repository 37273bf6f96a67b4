#include "class/shell/AdViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "class/common/Utility.h"
#include "class/service/LaunchAdRequest.h"
#include "class/store/StoredReply.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

using namespace platform;

namespace {

// The cached picture is written off the main thread, one write after the other.
const std::shared_ptr<DispatchQueue>& saveInfoQueue() {
    static const std::shared_ptr<DispatchQueue> queue = DispatchQueue::serial("SaveInfoQueue");
    return queue;
}

// The picture behind the bytes, or null when they are not one.
ImagePtr pictureFrom(const std::optional<std::string>& bytes) {
    if (!bytes || bytes->empty()) return nullptr;
    ImagePtr image = Image::decode(*bytes);
    return image && !image->isEmpty() ? image : nullptr;
}

// The stamps are yyyyMMddHHmm in the device's zone: their age is taken as times, since their
// difference as numbers jumps at every hour, day, month and year end. A stamp that is no time, or
// more than a day off either way, is too old.
bool receivedWithinADay(const std::string& received, const std::string& now) {
    constexpr double kDay = 24 * 3600;
    const auto receivedAt = DateFormat::parseDate(received, "yyyyMMddHHmm");
    const auto nowAt = DateFormat::parseDate(now, "yyyyMMddHHmm");
    return receivedAt && nowAt && std::abs(*nowAt - *receivedAt) <= kDay;
}

}  // namespace

std::shared_ptr<AdViewController> AdViewController::init() { return std::make_shared<AdViewController>(); }

AdViewController::~AdViewController() {
    if (countDownTimer_) countDownTimer_->invalidate();
}

std::string AdViewController::adImagePath() { return Utility::appCacheDirectory() + kImageFileName; }

void AdViewController::waitForSavedPicture() {
    saveInfoQueue()->sync([] {});
}

std::string AdViewController::currentTimeStamp() const { return DateFormat::formatDate(platform::now(), "yyyyMMddHHmm"); }

std::shared_ptr<Label> AdViewController::countDownLabel() const {
    if (!adImageView_) return nullptr;
    return std::dynamic_pointer_cast<Label>(adImageView_->viewWithTag(kCountDownLabelTag));
}

void AdViewController::loadView() { setView(View::create(Screen::mainScreen().bounds())); }

void AdViewController::viewDidLoad() {
    auto root = view();
    root->setBackgroundColor(Color::white());
    root->setClipsToBounds(true);
    // Nothing shows until the decision below is made.
    root->setHidden(true);
    Application::sharedApplication().setStatusBarHidden(true);

    Rect offscreen = root->bounds();
    offscreen.origin.x += offscreen.width();
    adImageView_ = ImageView::create(offscreen);
    adImageView_->setContentMode(ContentMode::ScaleAspectFill);
    root->addSubview(adImageView_);

    createCountDownLabel();

    // The latest leave is counted from before the request, so a slow service shortens the display.
    auto self = std::static_pointer_cast<AdViewController>(shared_from_this());
    dispatchAfter(kLatestLeaveSeconds, [self] { self->deleteAdView(); });

    getDataAndChangeView();
}

void AdViewController::createCountDownLabel() {
    auto label = Label::create({adImageView_->frame().width() - 30, 10, 20, 20});
    label->setClipsToBounds(true);
    label->setBackgroundColor(Utility::colorWithHexString("999999"));
    label->setTextColor(Utility::colorWithHexString("333333"));
    label->layer().cornerRadius = 10;
    label->setTag(kCountDownLabelTag);
    label->setTextAlignment(TextAlignment::Center);
    label->setHidden(true);
    adImageView_->addSubview(label);
}

Value AdViewController::requestData() { return LaunchAdRequest::requestData(); }

void AdViewController::getDataAndChangeView() {
    reply_ = requestData();
    const Value& d = reply_["data"];
    const Value& r = d["returnData"];
    auto& defaults = UserDefaults::standard();
    ImagePtr picture;

    if (d["stateCode"].intValue() == 1 && !r.isNullOrMissing()) {
        defaults.setObject(r["receive_time"], kReciveTimeKey);
        defaults.setObject(r["show_time"], kShowTimeKey);
        defaults.synchronize();
        adShowTime_ = secondsFromMilliseconds(r["show_time"]);

        const std::string url = r["image_url"].stringValue();
        const std::string path = adImagePath();
        const auto oldUrl = defaults.stringForKey(kOldUrlKey);
        if (files::exists(path) && oldUrl && r["image_url"].isText() && *oldUrl == url) {
            picture = pictureFrom(files::read(path));
        } else if (!url.empty()) {
            HttpRequest request = HttpRequest::get(url);
            // Made on the main thread during the launch: bounded as a whole, however slowly it trickles.
            request.timeoutSeconds = kPictureTimeoutSeconds;
            request.deadlineSeconds = kPictureTimeoutSeconds;
            request.maxBodyBytes = HttpRequest::kPictureMaxBodyBytes;
            const HttpResult result = HttpClient::sendSync(request);
            // Only a picture replaces the cache: an error page cached under the address would be
            // taken for the picture at every later launch and never fetched again. Without one nothing
            // is shown: the kept picture is another advertisement's.
            const bool success = result.ok() && result.response.status >= 200 && result.response.status < 300;
            std::optional<std::string> bytes;
            if (success) bytes = result.response.body;
            StoredReply<std::string>::settle(
                std::move(bytes), [&picture](const std::string& b) { return (picture = pictureFrom(b)) != nullptr; },
                [&url, &path](const std::string& b) {
                    saveInfoQueue()->async([url, path, b] {
                        // The address is kept only with its picture: a failed write keeps the old pair.
                        files::makeDirectories(files::deletingLastPathComponent(path));
                        if (!files::writeAtomic(path, b)) return;
                        auto& store = UserDefaults::standard();
                        store.setString(url, kOldUrlKey);
                        store.synchronize();
                    });
                },
                nullptr);
        }
        if (picture)
            adImageView_->setImage(picture);
        else
            adShowTime_ = 0;
    } else if (d["stateCode"].intValue() == -1) {
        defaults.setString("0", kShowTimeKey);
        defaults.synchronize();
        adShowTime_ = 0;
    } else {
        // No answer: a picture received less than a day ago is shown again for its stored time.
        adShowTime_ = 0;
        if (receivedWithinADay(defaults.objectForKey(kReciveTimeKey).stringValue(), currentTimeStamp())) {
            picture = pictureFrom(files::read(adImagePath()));
            if (picture) {
                adImageView_->setImage(picture);
                adShowTime_ = secondsFromMilliseconds(defaults.objectForKey(kShowTimeKey));
            }
        }
    }

    adShowTime_ = adjustedShowTime(adShowTime_);

    auto root = view();
    root->setHidden(false);
    auto self = std::static_pointer_cast<AdViewController>(shared_from_this());
    if (adShowTime_ <= 0) {
        root->setHidden(true);
    } else {
        auto imageView = adImageView_;
        const Rect bounds = root->bounds();
        View::animateWithDuration(kSlideSeconds, [imageView, bounds] { imageView->setFrame(bounds); });
        countDownTimer_ = Timer::scheduled(1.0, true, [self](Timer&) { self->changeCountDownLabel(); });
    }
    dispatchAfter(adShowTime_ > 0 ? double(adShowTime_) : 0.0, [self] { self->deleteAdView(); });
}

void AdViewController::changeCountDownLabel() {
    auto label = countDownLabel();
    if (label) label->setHidden(false);
    adShowTime_ -= 1;
    char text[16];
    std::snprintf(text, sizeof text, "%d", adShowTime_);
    if (label) label->setText(text);
    if (adShowTime_ < 1) {
        // Invalidating drops the timer's hold on this screen; the scheduled leaves still hold it.
        if (countDownTimer_) countDownTimer_->invalidate();
        countDownTimer_.reset();
        if (label) label->removeFromSuperview();
    }
}

void AdViewController::deleteAdView() {
    auto root = view();
    auto self = std::static_pointer_cast<AdViewController>(shared_from_this());
    Rect frame = root->frame();
    frame.origin.x -= frame.width();
    View::animateWithDuration(
        kSlideSeconds, [root, frame] { root->setFrame(frame); },
        [self](bool) {
            if (auto d = self->delegate()) d->removeAdview(*self);
        });
    Application::sharedApplication().setStatusBarHidden(false);
}

int32_t AdViewController::secondsFromMilliseconds(const Value& milliseconds) {
    // Kept within 32 bits rather than wrapped: a huge show time is a long one, not a negative one.
    return int32_t(std::clamp<int64_t>(milliseconds.integerValue() / 1000, INT32_MIN, INT32_MAX));
}

int32_t AdViewController::adjustedShowTime(int32_t seconds) {
    if (seconds == 1) return 2;
    if (seconds == 2) return 3;
    if (seconds >= 5) return 4;
    return seconds;
}
