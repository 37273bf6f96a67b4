#include "class/reader/TuCaoMenuView.h"

#include <cmath>
#include <cstdio>

#include "class/common/Utility.h"
#include "class/common/UserConfig.h"
#include "class/reader/ReaderHosts.h"
#include "platform/uikit/ScreenMoves.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"

using namespace platform;

namespace {

std::vector<std::shared_ptr<View>> tuCaoMenuBuildTuCaoMenuView(const std::shared_ptr<void>& /*owner*/) {
    return {std::make_shared<TuCaoMenuView>(Rect(0, 0, 320, 480))};
}

const NibRegistration kTuCaoMenuRegistration(TuCaoMenuView::kNibName, tuCaoMenuBuildTuCaoMenuView);

std::shared_ptr<Label> tuCaoMenuStripLabel(TextAlignment alignment) {
    auto label = Label::create();
    label->setFont(Font::systemFont(9));
    label->setTextColor(Color::white());
    label->setBackgroundColor(Color::clear());
    label->setTextAlignment(alignment);
    label->setUserInteractionEnabled(false);
    return label;
}

// Width of the three strip labels, left to right; together the strip's 225 points.
constexpr double kTuCaoMenuSystemWidth = 100, kMesWidth = 95, kNumWidth = 30;

}  // namespace

std::shared_ptr<TuCaoMenuView> TuCaoMenuView::loadFromNib() { return NibRegistry::firstObject<TuCaoMenuView>(kNibName); }

TuCaoMenuView::TuCaoMenuView(const Rect& frame) : View(frame) {
    // It lies over the whole strip and draws only through its bars: the strip under it is moved by
    // copying what was drawn, and only the bars are drawn again.
    static const bool declared = (declareDrawsOnlyItsLayer(typeid(TuCaoMenuView)), true);
    (void)declared;
    setBackgroundColor(Color::clear());
    tucaoMesView_ = View::create(Rect(0, 0, kStripWidth, kStripHeight));
    tucaoMesView_->setBackgroundColor(Color::rgba(0, 0, 0, 0.5));
    tucaoMesView_->setUserInteractionEnabled(false);
    // Kept as a picture: the strip moving under it would have its labels laid out and painted at every frame.
    tucaoMesView_->layer().shouldRasterize = true;
    addSubview(tucaoMesView_);
    systemMesLabel_ = tuCaoMenuStripLabel(TextAlignment::Left);
    systemMesLabel_->setFrame(Rect(2, 0, kTuCaoMenuSystemWidth - 2, kStripHeight));
    tucaoMesLabel_ = tuCaoMenuStripLabel(TextAlignment::Left);
    tucaoMesLabel_->setFrame(Rect(kTuCaoMenuSystemWidth, 0, kMesWidth, kStripHeight));
    tucaoNumLabel_ = tuCaoMenuStripLabel(TextAlignment::Right);
    tucaoNumLabel_->setFrame(Rect(kTuCaoMenuSystemWidth + kMesWidth, 0, kNumWidth - 2, kStripHeight));
    tucaoMesView_->addSubview(systemMesLabel_);
    tucaoMesView_->addSubview(tucaoMesLabel_);
    tucaoMesView_->addSubview(tucaoNumLabel_);

    showTucaoBtn_ = makeButton(&TuCaoMenuView::showTucao, kButtonSide);
    previousTucaoBtn_ = makeButton(&TuCaoMenuView::showPreviousPageTucao, kButtonSide);
    previousTucaoBtn_->setImage(Image::named("ic_tucao_previous.png"));
    nextTucaoBtn_ = makeButton(&TuCaoMenuView::showNextPageTucao, kButtonSide);
    nextTucaoBtn_->setImage(Image::named("ic_tucao_next.png"));
    playTucaoBtn_ = makeButton(&TuCaoMenuView::playTucao, kButtonSide);
    inputTucaoBtn_ = makeButton(&TuCaoMenuView::inputTucao, kButtonSide);
    inputTucaoBtn_->setImage(Image::named("ic_tucao_input.png"));
    tucaoBtnView_ = makeButton(&TuCaoMenuView::popUpTucaoMenu, kToggleSide);
    tucaoBtnView_->setImage(Image::named("ic_tucao_menu.png"));
    // Kept as a picture too: it lies over the strip's last rows, drawn again at every frame of a scroll,
    // and its icon drawn there is scaled at a scale such as 1.709; the picture is laid over one to one.
    tucaoBtnView_->layer().shouldRasterize = true;
    setShowImage(showTucaoflag_);
    setPlayImage(playTucaoflag_);
    layoutSubviewsWithScreenState(false);
}

TuCaoMenuView::~TuCaoMenuView() {
    if (timer_) timer_->invalidate();
    Device::setBatteryMonitoringEnabled(false);
    if (observing_) {
        NotificationCenter::defaultCenter().removeObserver(this, kReachabilityChangedNotification);
        NotificationCenter::defaultCenter().removeObserver(this, kEndpointReachabilityChangedNotification);
    }
}

std::shared_ptr<Button> TuCaoMenuView::makeButton(void (TuCaoMenuView::*action)(), double side) {
    auto button = Button::create(Rect(0, 0, side, side));
    button->addAction(
        [this, action](Control&) {
            // The bar owns its buttons, so it outlives every press of them.
            (this->*action)();
        },
        kControlEventTouchUpInside);
    addSubview(button);
    return button;
}

void TuCaoMenuView::setFrame_withMainController_reelRead(const Rect& frame, const std::weak_ptr<PagedReaderHost>& paged,
                                                         const std::weak_ptr<StripReaderHost>& strip) {
    setFrame(frame);
    if (timer_) timer_->invalidate();
    std::weak_ptr<TuCaoMenuView> weak = std::static_pointer_cast<TuCaoMenuView>(shared_from_this());
    timer_ = Timer::scheduled(kStatusRefreshSeconds, true, [weak](Timer&) {
        if (auto self = weak.lock()) self->updateSystemMes();
    });
    updateSystemMes();
    isHiddenTucaoMenu_ = false;
    paged_ = paged;
    strip_ = strip;
    auto config = UserConfig::shareUserConfigInstance();
    const bool shown = config && config->isDisplayTuCao();
    showTucaoflag_ = shown;
    playTucaoflag_ = shown;
    showOrHideTucaoMenu();
    hideFoldedButtons();
    isPlayTucao(shown);
    isShowTucao(shown);
    auto& center = NotificationCenter::defaultCenter();
    center.removeObserver(this, kReachabilityChangedNotification);
    center.removeObserver(this, kEndpointReachabilityChangedNotification);
    center.addObserver(shared_from_this(), kReachabilityChangedNotification, [weak](const Notification&) {
        if (auto self = weak.lock()) self->updateSystemMes();
    });
    // The service found down or back (by a request, or by the monitor's tries while it is down).
    center.addObserver(shared_from_this(), kEndpointReachabilityChangedNotification, [weak](const Notification&) {
        if (auto self = weak.lock()) self->updateSystemMes();
    });
    observing_ = true;
}

void TuCaoMenuView::layoutSubviewsWithScreenState(bool landscape) {
    landscape_ = landscape;
    // The screen in the reading orientation: its upright size, turned for landscape. (The device's own
    // size stays upright, and the screen's bounds may not have turned yet when a reader is made.)
    const Size upright = Screen::mainScreen().portraitSize();
    const double w = landscape ? upright.height : upright.width, h = landscape ? upright.width : upright.height;
    setFrame(Rect(0, 0, w, h));
    tucaoBtnView_->setFrame(Rect(w - kToggleSide, h - kToggleSide, kToggleSide, kToggleSide));
    tucaoMesView_->setFrame(Rect(0, h - kStripHeight, kStripWidth, kStripHeight));
    showOrHideTucaoMenu();
    hideFoldedButtons();
}

void TuCaoMenuView::showOrHideTucaoMenu() {
    const double w = std::trunc(frame().width()), h = std::trunc(frame().height());
    const double x = w - kButtonSide;
    const std::shared_ptr<Button> column[] = {showTucaoBtn_, previousTucaoBtn_, nextTucaoBtn_, playTucaoBtn_,
                                              inputTucaoBtn_};
    const double above[] = {225, 180, 135, 90, 45};
    for (int i = 0; i < 5; ++i) {
        const double y = isHiddenTucaoMenu_ ? h - 60 - above[i] : h;
        column[i]->setFrame(Rect(x, y, kButtonSide, kButtonSide));
        if (isHiddenTucaoMenu_) column[i]->setHidden(false);
    }
}

void TuCaoMenuView::hideFoldedButtons() {
    // Folded in, the column sits below the bottom edge; hidden too, so nothing off screen takes a touch.
    if (isHiddenTucaoMenu_) return;
    for (const auto& button : {showTucaoBtn_, previousTucaoBtn_, nextTucaoBtn_, playTucaoBtn_, inputTucaoBtn_})
        button->setHidden(true);
}

void TuCaoMenuView::popUpTucaoMenu() {
    isHiddenTucaoMenu_ = !isHiddenTucaoMenu_;
    std::weak_ptr<TuCaoMenuView> weak = std::static_pointer_cast<TuCaoMenuView>(shared_from_this());
    View::animateWithDuration(
        kFoldSeconds, [this] { showOrHideTucaoMenu(); },
        [weak](bool) {
            if (auto self = weak.lock()) self->hideFoldedButtons();
        });
}

void TuCaoMenuView::hideTucaoMenu() {
    isHiddenTucaoMenu_ = false;
    showOrHideTucaoMenu();
    hideFoldedButtons();
}

void TuCaoMenuView::showTucao() {
    if (showTucaoflag_) {
        if (playTucaoflag_) isPlayTucao(false);
        isShowTucao(false);
    } else if (!playTucaoflag_) {
        isShowTucao(true);
    }
}

void TuCaoMenuView::playTucao() {
    if (showTucaoflag_) {
        isPlayTucao(!playTucaoflag_);
    } else if (!playTucaoflag_) {
        isPlayTucao(true);
        isShowTucao(true);
    }
}

void TuCaoMenuView::isShowTucao(bool flag) {
    if (auto config = UserConfig::shareUserConfigInstance()) config->setIsDisplayTuCao(flag);
    showTucaoflag_ = flag;
    if (!flag) isPlayTucao(false);
    setShowImage(flag);
    if (auto paged = paged_.lock()) paged->showTucao(flag);
    if (auto strip = strip_.lock()) strip->showTucao(flag);
}

void TuCaoMenuView::isPlayTucao(bool flag) {
    playTucaoflag_ = flag;
    setPlayImage(flag);
    if (auto paged = paged_.lock()) paged->playTucao(flag);
    if (auto strip = strip_.lock()) strip->playTucao(flag);
}

void TuCaoMenuView::showPreviousPageTucao() { stepTucaoPage(false); }

void TuCaoMenuView::showNextPageTucao() { stepTucaoPage(true); }

void TuCaoMenuView::stepTucaoPage(bool next) {
    isPlayTucao(false);
    if (auto paged = paged_.lock()) next ? paged->nextBtn() : paged->previous();
    if (auto strip = strip_.lock()) next ? strip->nextBtn() : strip->previous();
    // Shown for this reading only: the stored setting stays as it was.
    showTucaoflag_ = true;
    setShowImage(true);
}

void TuCaoMenuView::inputTucao() {
    if (auto paged = paged_.lock()) paged->popUpTucaoInputView();
    if (auto strip = strip_.lock()) strip->popUpTucaoInputView();
}

void TuCaoMenuView::setShowImage(bool shown) {
    showImageName_ = shown ? "ic_tucao_hide.png" : "ic_tucao_show.png";
    showTucaoBtn_->setImage(Image::named(showImageName_));
}

void TuCaoMenuView::setPlayImage(bool playing) {
    playImageName_ = playing ? "ic_tucao_stop.png" : "ic_tucao_start.png";
    playTucaoBtn_->setImage(Image::named(playImageName_));
}

std::string TuCaoMenuView::getCurrentSystemMes() {
    const std::string clock = DateFormat::formatDate(DateFormat::now(), "HH:mm");
    std::string battery;
    Device::setBatteryMonitoringEnabled(true);
    const double level = Device::batteryLevel();
    // A level the system cannot tell (-1) is left out rather than shown as a negative charge.
    if (level >= 0 && level <= 1) {
        char text[32];
        std::snprintf(text, sizeof text, "电量:%.f%% ", level * 100);
        battery = text;
    }
    const char* network = !Utility::isExistenceNetwork() ? "无网" : Utility::isExistenceWifi() ? "WIFI" : "3G";
    return battery + clock + " " + network;
}

void TuCaoMenuView::updateSystemMes() { systemMesLabel_->setText(getCurrentSystemMes()); }

std::shared_ptr<View> TuCaoMenuView::hitTest(Point point) {
    if (isHidden() || !isUserInteractionEnabled()) return nullptr;
    for (const auto& button : {tucaoBtnView_, showTucaoBtn_, previousTucaoBtn_, nextTucaoBtn_, playTucaoBtn_,
                               inputTucaoBtn_})
        if (button->frame().contains(point)) return button->hitTest(convertPoint_toView(point, button.get()));
    return nullptr;
}
