// Utility: the reader's loading views (the page placeholder and the mascot loading overlay).
#include <cmath>
#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "class/common/Notices.h"
#include "class/common/KuvTapGestureRecognizer.h"
#include "class/common/UserConfig.h"
#include "class/common/Utility.h"
#include "class/reader/LoadingView.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ProgressView.h"
#include "platform/uikit/Screen.h"

using namespace platform;

namespace {

constexpr const char* kLoadingText = "玩命加载中.....";
constexpr int kMascotFrames = 50;
constexpr double kMascotCycleSeconds = 4.0;
// The frames' width-to-height ratio (338 / 491) and the share of the overlay the mascot covers.
constexpr float kMascotRatio = 0.6883910386965377f;
constexpr float kMascotShare = 0.26f;

// Removes the first view with the tag below the parent (never the parent itself).
void removeFirstTagged(const std::shared_ptr<View>& parent, long tag) {
    if (!parent) return;
    for (auto& sub : parent->subviews()) {
        if (auto found = sub->viewWithTag(tag)) {
            found->removeFromSuperview();
            return;
        }
    }
}

// The mascot frames that exist in the package, in order; a missing one is skipped. `keepGoing` is asked
// before each frame (a read nobody wants any more stops).
std::vector<ImagePtr> mascotFrames(const std::function<bool()>& keepGoing = nullptr) {
    std::vector<ImagePtr> frames;
    frames.reserve(kMascotFrames);
    for (int i = 1; i <= kMascotFrames; ++i) {
        if (keepGoing && !keepGoing()) return {};
        ImagePtr frame = Image::named(std::to_string(i));
        if (frame && !frame->isEmpty()) frames.push_back(std::move(frame));
    }
    return frames;
}

// The frames held for the readers, read on a worker: 50 pictures decoded at every opening stalled the main
// thread for a tenth of a second and more. An overlay shown before they are read shows the first frame
// still (read at once, a fiftieth of the work) and plays them all once they are. Main thread only, but for
// the read.
struct MascotFrameSet {
    ImagePtr first;
    std::vector<ImagePtr> frames;
    bool read = false;
    std::vector<std::weak_ptr<ImageView>> waiting;
};

std::weak_ptr<MascotFrameSet>& heldMascotFrameSet() {
    static std::weak_ptr<MascotFrameSet> held;
    return held;
}

void startMascotAnimation(ImageView& mascot, std::vector<ImagePtr> frames) {
    mascot.setAnimationImages(std::move(frames));
    mascot.startAnimating();
}

// The overlay's mascot plays the held frames, at once when they are read, else once they are; without a
// holder (nothing keeps them past the overlay) they are read here.
void giveMascotFrames(const std::shared_ptr<ImageView>& mascot) {
    auto set = heldMascotFrameSet().lock();
    if (!set) {
        startMascotAnimation(*mascot, mascotFrames());
        return;
    }
    if (set->read) {
        startMascotAnimation(*mascot, set->frames);
    } else {
        mascot->setImage(set->first);
        set->waiting.push_back(mascot);
    }
}

}  // namespace

std::shared_ptr<const void> holdMascotLoadingFrames() {
    if (auto set = heldMascotFrameSet().lock()) return set;
    auto set = std::make_shared<MascotFrameSet>();
    set->first = Image::named("1");
    heldMascotFrameSet() = set;
    std::weak_ptr<MascotFrameSet> weak = set;
    dispatchGlobal([weak] {
        std::vector<ImagePtr> frames = mascotFrames([&weak] { return !weak.expired(); });
        RunLoop::main().post([weak, frames = std::move(frames)]() mutable {
            auto set = weak.lock();
            if (!set) return;
            set->frames = std::move(frames);
            set->read = true;
            // An overlay taken away meanwhile is left without them (it would keep them).
            for (auto& w : std::exchange(set->waiting, {}))
                if (auto mascot = w.lock(); mascot && mascot->superview() && mascot->superview()->superview())
                    startMascotAnimation(*mascot, set->frames);
        });
    });
    return set;
}

namespace {

// The tap on the overlay toggles the reader's menus. The block lives for the process, as the recognizer
// refers to it weakly.
const std::shared_ptr<const KuvTapGestureRecognizer::ActionBlock>& toggleMenusBlock() {
    static const auto block = std::make_shared<const KuvTapGestureRecognizer::ActionBlock>(
        [] { kPictureViewToolBar.post(); });
    return block;
}

}  // namespace

void Utility::showLoadingViewWithParentView_content_withNoncePageIndex(const std::shared_ptr<View>& parent,
                                                                       const std::string& content,
                                                                       int64_t pageIndex) {
    if (!parent) return;
    auto placeholder = LoadingView::initWithFrame_Content(parent->bounds(), content);
    placeholder->setIndex(pageIndex);
    placeholder->setTag(kPageLoadingViewTag);
    parent->addSubview(placeholder);
}

void Utility::hideLoadingViewWithParentView(const std::shared_ptr<View>& parent) {
    removeFirstTagged(parent, kPageLoadingViewTag);
}

void Utility::editLirraNiangLoadingViewInParent_andIsAdd(const std::shared_ptr<View>& parent, bool add) {
    if (!parent) return;
    removeFirstTagged(parent, kMascotLoadingViewTag);
    if (!add) return;

    auto config = UserConfig::shareUserConfigInstance();
    const Rect screen = Screen::mainScreen().bounds();
    const double shorter = std::min(screen.width(), screen.height());
    const double longer = std::max(screen.width(), screen.height());
    const bool portrait = config && config->isVerticalScreen();
    const double W = portrait ? shorter : longer;
    const double H = portrait ? longer : shorter;

    auto overlay = View::create(Rect(0, 0, W, H));
    overlay->setBackgroundColor(config && config->isNightModel() ? Color::gray() : Color::rgb255(245, 245, 245));
    overlay->setTag(kMascotLoadingViewTag);
    overlay->setUserInteractionEnabled(true);
    auto tap = KuvTapGestureRecognizer::create();
    tap->addActionBlock(toggleMenusBlock());
    overlay->addGestureRecognizer(tap);
    parent->addSubview(overlay);

    const float m = std::sqrt(float(W) * float(H) * kMascotShare / kMascotRatio);
    const double mw = double(m * kMascotRatio), mh = double(m);
    const Rect mascotFrame((W - mw) / 2, (H - mh) / 2, mw, mh);
    auto mascot = ImageView::create(mascotFrame);
    mascot->setContentMode(ContentMode::ScaleAspectFit);
    mascot->setAnimationDuration(kMascotCycleSeconds);
    giveMascotFrames(mascot);
    overlay->addSubview(mascot);

    auto label = Label::create(Rect(mascotFrame.x(), mascotFrame.maxY() - 40, mw, 30));
    label->setText(kLoadingText);
    label->setFont(Font::systemFont(13));
    label->setTextAlignment(TextAlignment::Center);
    label->setBackgroundColor(Color::clear());
    overlay->addSubview(label);

    auto bar = std::make_shared<ProgressView>(Rect(mascotFrame.x(), mascotFrame.maxY() - 10, mw, 2),
                                              ProgressViewStyle::Bar);
    bar->setProgressTintColor(Color(0.26, 0.45, 0.26, 1));
    bar->setTrackTintColor(Color::gray());
    bar->setTag(kMascotProgressTag);
    bar->setTransform(AffineTransform::makeScale(1, 2));
    bar->setProgress(0);
    overlay->addSubview(bar);
}
