/*
 * Lays two bars of controls over a reader and turns taps into calls on the reader that owns the
 * menu. Most actions go through forward to the ReadingMenuHost interface, so the menu need not
 * know which kind of reader lies below. build makes and wires the controls, and
 * layoutSubviewsWithScreenState places them, once before showing and again after a turn. A change
 * of quality saves the choice and queues a delayed reload in the same reader; a change of
 * orientation or reading mode flips a user setting and replaces the reader through
 * presentNewViewController.
 */
#include "class/reader/MenuView.h"

#include <algorithm>
#include <cmath>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/UserConfig.h"
#include "class/reader/ReadComicManager.h"
#include "class/reader/ReadingMenuHost.h"
#include "class/common/AppServices.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Slider.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

using namespace platform;

namespace {

const Color kCurrentChoiceColor(0.88, 0.88, 0.88, 1);

struct Quality {
    const char* image;
    const char* notice;
    const char* title;
};
// Indexed by quality − 1, so the order is part of the meaning: quality 1 is the first row and
// quality 3 the last. A new row also needs a wider range check in
// changeReadStatusBtnBGImg_WithBool.
constexpr Quality kQualities[] = {
    {"gao", "您已开启高清模式^_^", "高清"},
    {"biao", "您已开启标清模式^_^", "标清"},
    {"jian", "您已开启兼容模式^_^", "兼容"},
};
// The bars lie over the page: dark enough for white text and pictures on any page.
const Color kBarColor(0, 0, 0, 0.75);

std::vector<std::shared_ptr<View>> buildMenuView(const std::shared_ptr<void>&) {
    return {MenuView::loadFromNib()};
}

const NibRegistration kRegistration(MenuView::kNibName, buildMenuView);

// Wires a control's tap to one of the menu's operations; the menu is held weakly.
void onTap(const std::shared_ptr<Control>& control, const std::shared_ptr<MenuView>& menu, void (MenuView::*op)(),
           unsigned events = kControlEventTouchUpInside) {
    // A tap that arrives after the menu has gone finds the lock empty and does nothing.
    std::weak_ptr<MenuView> weak = menu;
    control->addTarget(menu, [weak, op](Control&) {
        if (auto m = weak.lock()) ((*m).*op)();
    }, events);
}

}  // namespace

MenuView::MenuView(const Rect& frame) : View(frame) {}

// Gives a button its picture, or its title as a stand-by when the picture can't be loaded, so that
// no control is left blank. It may be called again and again: a picture found later clears the
// title.
void MenuView::setButtonPicture(const std::shared_ptr<Button>& button, const std::string& picture,
                                const std::string& title, bool background) {
    if (!button) return;
    // The button's own views exist before anything (a red dot) is added to it.
    button->imageView();
    button->backgroundImageView();
    auto image = Image::named(picture);
    if (background) button->setBackgroundImage(image);
    else button->setImage(image);
    const bool found = image && !image->isEmpty();
    button->setTitle(found ? std::string() : title);
    button->setTitleColor(Color::white());
    const double w = button->frame().width();
    // The font follows the present width, so the frame should be set first. A button 36 wide gets
    // size 10, one 64 wide gets 12, and one without a width yet also gets 12.
    if (auto label = button->titleLabel()) label->setFont(Font::systemFont(w > 0 && w < 40 ? 10 : 12));
}

// The layout refreshes the other buttons of the bottom bar but not this one, since it isn't told
// the reading mode; the caller has to supply it here.
void MenuView::showReadingMode(bool strip) {
    setButtonPicture(modelStateBtn_, strip ? "turnpage_1" : "turnpage_2", strip ? "卷纸模式" : "平推模式");
}

MenuView::~MenuView() {
    // The delayed reload keys on this object; it must not outlive it.
    cancelPreviousPerformAll(static_cast<const View*>(this));
}

// build is kept out of the constructor because it calls shared_from_this, which works only once a
// shared_ptr owns the menu.
std::shared_ptr<MenuView> MenuView::loadFromNib() {
    auto menu = std::make_shared<MenuView>(Screen::mainScreen().bounds());
    menu->build();
    return menu;
}

void MenuView::build() {
    auto self = std::static_pointer_cast<MenuView>(shared_from_this());
    topBackgroundView_ = ImageView::create();
    bottomBackgroundView_ = ImageView::create();
    topBackgroundView_->setBackgroundColor(kBarColor);
    bottomBackgroundView_->setBackgroundColor(kBarColor);
    // The backgrounds go in first and so lie beneath the bars. They are siblings of the bars, not
    // their parents, and therefore need their frames copied at each layout.
    addSubview(topBackgroundView_);
    addSubview(bottomBackgroundView_);

    topToolBar_ = View::create();
    // The layout never moves this button: the frame given here serves both orientations.
    backBtn_ = Button::create(Rect(0, 5, 36, 46));
    setButtonPicture(backBtn_, "back.png", "返回");
    readStatusBtn_ = Button::create();
    comicBasicInf_ = Label::create();
    comicBasicInf_->setTextColor(Color::white());
    comicBasicInf_->setFont(Font::systemFont(14));
    chapterBtn_ = Button::create();
    setButtonPicture(chapterBtn_, "catalogue.png", "目录");
    turnPageSlider_ = Slider::create();
    pagePercent_ = Label::create(Rect(0, 12, 0, 23));
    pagePercent_->setTextColor(Color::white());
    pagePercent_->setFont(Font::systemFont(10));
    pagePercent_->setTextAlignment(TextAlignment::Center);
    for (const std::shared_ptr<View>& v : std::initializer_list<std::shared_ptr<View>>{
             backBtn_, comicBasicInf_, pagePercent_, readStatusBtn_, chapterBtn_, turnPageSlider_})
        topToolBar_->addSubview(v);
    addSubview(topToolBar_);

    bottomToolBar_ = View::create();
    screenStateBtn_ = Button::create();
    luminanceBtn_ = Button::create();
    addBookmarkBtn_ = Button::create();
    myBookmarkBtn_ = Button::create();
    helpBtn_ = Button::create();
    modelStateBtn_ = Button::create();
    for (const std::shared_ptr<View>& v : std::initializer_list<std::shared_ptr<View>>{
             screenStateBtn_, luminanceBtn_, addBookmarkBtn_, myBookmarkBtn_, helpBtn_, modelStateBtn_})
        bottomToolBar_->addSubview(v);
    addSubview(bottomToolBar_);

    onTap(backBtn_, self, &MenuView::backBtnClick);
    onTap(readStatusBtn_, self, &MenuView::readStatusBtnClick);
    onTap(chapterBtn_, self, &MenuView::catalogueBtnClick);
    // The page turns when the finger leaves the slider, not at every step of the drag.
    onTap(turnPageSlider_, self, &MenuView::quickTurnPage, kControlEventTouchUpInside | kControlEventTouchUpOutside);
    onTap(screenStateBtn_, self, &MenuView::switchReadTypeBtnClick);
    onTap(luminanceBtn_, self, &MenuView::adjustLuminanceBtnClick);
    onTap(addBookmarkBtn_, self, &MenuView::addBookmarkBtnClick);
    onTap(myBookmarkBtn_, self, &MenuView::myBookmarkBtnClick);
    onTap(helpBtn_, self, &MenuView::helpBtnClick);
    onTap(modelStateBtn_, self, &MenuView::changeReadModel);
}

// ---- Layout ----

void MenuView::layoutSubviewsWithScreenState(int screenState) {
    // State 0 is upright and any other value is sideways. The places come from the screen and not
    // from the menu's present frame, so repeated calls give the same result.
    const Rect screen = Screen::mainScreen().bounds();
    if (screenState == 0) {
        const double W = screen.width(), H = screen.height();
        setFrame(Rect(0, 0, W, H));
        if (readStatusBtn_) readStatusBtn_->setFrame(Rect(245, 12, 30, 30));
        if (comicBasicInf_) comicBasicInf_->setFrame(Rect(36, 12, 210, 23));
        if (chapterBtn_) chapterBtn_->setFrame(Rect(W - 43, 5, 40, 46));
        if (turnPageSlider_) turnPageSlider_->setFrame(Rect(36, 44, W - 45, 22));
        if (topToolBar_) topToolBar_->setFrame(Rect(0, 0, W, 70));
        if (bottomToolBar_) bottomToolBar_->setFrame(Rect(0, H - 100, W, 100));
        // On a screen 320 wide each button is 64 wide, and the three columns cover 21 to 85, 127
        // to 191 and 233 to 297, in two rows of 50.
        const double bw = W / 5;
        if (screenStateBtn_) screenStateBtn_->setFrame(Rect(21, 0, bw, 50));
        if (luminanceBtn_) luminanceBtn_->setFrame(Rect(127, 0, bw, 50));
        if (addBookmarkBtn_) addBookmarkBtn_->setFrame(Rect(233, 0, bw, 50));
        if (myBookmarkBtn_) myBookmarkBtn_->setFrame(Rect(21, 50, bw, 50));
        if (helpBtn_) helpBtn_->setFrame(Rect(127, 50, bw, 50));
        if (modelStateBtn_) modelStateBtn_->setFrame(Rect(233, 50, bw, 50));
    } else {
        // Before system version 8 the reported bounds stay upright: take the long and short sides.
        const double L = std::max(screen.width(), screen.height());
        const double S = std::min(screen.width(), screen.height());
        setFrame(Rect(0, 0, L, S));
        if (readStatusBtn_) readStatusBtn_->setFrame(Rect(L - 83, 12, 30, 30));
        if (comicBasicInf_) comicBasicInf_->setFrame(Rect(40, 12, S - 40, 23));
        if (chapterBtn_) chapterBtn_->setFrame(Rect(L - 43, 5, 40, 46));
        if (turnPageSlider_) turnPageSlider_->setFrame(Rect(40, 44, L - 52, 22));
        if (topToolBar_) topToolBar_->setFrame(Rect(0, 0, L, 70));
        if (bottomToolBar_) bottomToolBar_->setFrame(Rect(0, S - 50, L, 50));
        // Sideways all six buttons share one row without gaps: at a long side of 480 each is 80
        // wide and they start at 0, 80, and so on up to 400.
        const double bw = L / 6;
        // The order here is the order on the screen from left to right.
        const std::shared_ptr<Button> row[] = {screenStateBtn_, luminanceBtn_, addBookmarkBtn_,
                                               myBookmarkBtn_, helpBtn_, modelStateBtn_};
        for (int i = 0; i < 6; ++i)
            if (row[i]) row[i]->setFrame(Rect(i * L / 6, 0, bw, 50));
    }
    // The page counter sits under the back button, left of the slider, clear of the screen's edge.
    if (pagePercent_ && turnPageSlider_) {
        const Rect slider = turnPageSlider_->frame();
        // Upright the slider starts at 36, so the counter runs from 4 to 34; sideways it starts at
        // 40 and the counter ends at 38. The lower bound of 0 keeps the width from going negative
        // if the slider is moved further left.
        pagePercent_->setFrame(Rect(4, slider.y(), std::max(0.0, slider.x() - 6), slider.height()));
    }
    // Set again after the frames, because the title's font size depends on the button's width.
    setButtonPicture(backBtn_, "back.png", "返回");
    setButtonPicture(chapterBtn_, "catalogue.png", "目录");
    setButtonPicture(luminanceBtn_, "horizontaladjustluminance.png", "亮度");
    setButtonPicture(addBookmarkBtn_, "horizontaladdbookmark.png", "加书签");
    setButtonPicture(myBookmarkBtn_, "horizontalmybookmark.png", "书签");
    setButtonPicture(helpBtn_, "horizontalhelp.png", "帮助");
    // The button shows the orientation a tap leads to, not the present one: upright it offers the
    // sideways picture and title.
    setButtonPicture(screenStateBtn_, screenState == 0 ? "horizontal.png" : "upright.png", screenState == 0 ? "横屏" : "竖屏");
    // The copies must follow the placing of both bars above; taken earlier they would keep the
    // previous orientation's size.
    if (bottomBackgroundView_ && bottomToolBar_) bottomBackgroundView_->setFrame(bottomToolBar_->frame());
    if (topBackgroundView_ && topToolBar_) topBackgroundView_->setFrame(topToolBar_->frame());
    // On the first opening the mode button carries a red point beside its picture; alone, the point
    // would tell nothing of what the button does.
    auto global = AppGlobalData::shareAppGlobalData();
    // Without an app status this is false, so no point is made and one already there is hidden.
    const bool first = global && global->appStatus() && global->appStatus()->showComicGuideCount() == 0;
    if (modelStateBtn_) {
        // Looking the point up by its tag lets later layouts reuse it instead of adding another on
        // top.
        auto dot = modelStateBtn_->viewWithTag(kModeDotTag);
        if (first && !dot) {
            auto point = ImageView::create();
            point->setImage(Image::named("turnpage_redPoint.png"));
            point->setContentMode(ContentMode::ScaleAspectFit);
            point->setTag(kModeDotTag);
            modelStateBtn_->addSubview(point);
            dot = point;
        }
        if (dot) {
            dot->setHidden(!first);
            // The place is worked out at each layout because the button's width changes with the
            // turn: x is 44 for a width of 64 and 52 for a width of 80.
            dot->setFrame(Rect(modelStateBtn_->frame().width() / 2 + 12, 6, 8, 8));
        }
    }
}

void MenuView::show() { setHidden(false); }
void MenuView::hide() { setHidden(true); }

// ---- Forwarding ----

std::shared_ptr<ViewController> MenuView::owner() const {
    // The paged reader comes first if both references are set; the result is null when neither is,
    // and callers have to check for that.
    if (auto paged = readHomeController()) return paged;
    return reelReadController();
}

// A null controller, or one that is not a ReadingMenuHost, fails the cast and is passed over, so
// an action without a listener simply has no effect.
template <class F>
void MenuView::forward(F&& send) const {
    // Sent to both owner references; only the one that is set receives it.
    for (const auto& controller : {readHomeController(), reelReadController()})
        if (auto host = std::dynamic_pointer_cast<ReadingMenuHost>(controller)) send(*host);
}

void MenuView::catalogueBtnClick() { forward([](ReadingMenuHost& h) { h.popUpChapterView(); }); }
void MenuView::backBtnClick() { forward([](ReadingMenuHost& h) { h.backPreviousPage(); }); }
void MenuView::adjustLuminanceBtnClick() { forward([](ReadingMenuHost& h) { h.popUpLuminanceView(); }); }
void MenuView::addBookmarkBtnClick() { forward([](ReadingMenuHost& h) { h.addBookmark(); }); }
void MenuView::myBookmarkBtnClick() { forward([](ReadingMenuHost& h) { h.popUpBookmarkView(); }); }
void MenuView::helpBtnClick() { forward([](ReadingMenuHost& h) { h.popUpHelpView(); }); }

// Rounds to the nearest page with halves going up: 3.4 gives 3, while 3.5 becomes 4.5 and is cut
// to 4. A small negative such as −0.3 gives 0. Infinite and NaN values are caught first, as
// converting them to an integer is undefined.
int64_t MenuView::pageForSliderValue(double value) {
    if (!std::isfinite(value)) return 0;
    const double whole = std::trunc(value);
    const double f = value - whole;
    return int64_t(f >= 0 && f < 0.5 ? whole : std::trunc(value + 1));
}

void MenuView::quickTurnPage() {
    if (!turnPageSlider_) return;
    const int64_t page = pageForSliderValue(turnPageSlider_->value());
    forward([page](ReadingMenuHost& h) { h.quickTurnPage(page); });
}

void MenuView::changePhotoStatus() { forward([](ReadingMenuHost& h) { h.UpdateDataWithPhtotStatus(true); }); }

// ---- Image quality ----

void MenuView::readStatusBtnClick() {
    auto app = AppServices::shared();
    // While the quality is locked the press ends here with a notice: no sheet opens and the red
    // dot stays.
    if (lockReadStatus_) {
        if (app) app->openLumoView_DelayTime(kLockedText, 2);
        return;
    }
    auto self = std::static_pointer_cast<MenuView>(shared_from_this());
    // The order of the titles fixes the button indexes 0 to 2, which
    // actionSheet_clickedButtonAtIndex turns into qualities 1 to 3. It must stay in step with
    // kQualities.
    auto sheet = ActionSheet::initWithTitle_delegate_cancelButtonTitle_destructiveButtonTitle_otherButtonTitles(
        kSheetTitle, std::weak_ptr<ActionSheetDelegate>(self), kCancelTitle, "",
        {kHighTitle, kStandardTitle, kCompatibleTitle});
    auto host = owner();
    std::shared_ptr<View> where = host ? host->view() : nullptr;
    // The reader's own view is preferred; the menu serves as the place only when there is no owner
    // or it has no view.
    sheet->showInView(where ? where : self);
    auto global = AppGlobalData::shareAppGlobalData();
    const int64_t status = global && global->appStatus() ? global->appStatus()->readStatus() : 0;
    // Marks the choice in force: status 3 marks button 2 and status 2 button 1, while 0, 1 or a
    // missing app status marks button 0.
    if (auto current = sheet->buttonAtIndex(status >= 2 ? long(status - 1) : 0))
        current->setBackgroundColor(kCurrentChoiceColor);

    // The first press takes the red dot off the button for good.
    auto& defaults = UserDefaults::standard();
    // The flag is stored in the user defaults, so it outlasts this menu; it is set even when no
    // dot was found.
    if (!defaults.boolForKey(kFirstBtnKey)) {
        if (auto dot = viewWithTag(kRedDotTag)) dot->removeFromSuperview();
        defaults.setBool(true, kFirstBtnKey);
        defaults.synchronize();
    }
}

void MenuView::actionSheet_clickedButtonAtIndex(ActionSheet&, long buttonIndex) {
    if (buttonIndex < 0 || buttonIndex > 2) return;  // 3 is the cancel button
    const int64_t quality = buttonIndex + 1;
    // The button changes at once, but the reload queued here runs only after the delay, by which
    // time the status below has been stored and saved.
    changeReadStatusBtnBGImg_WithBool(quality, true);
    auto global = AppGlobalData::shareAppGlobalData();
    if (!global || !global->appStatus()) return;
    global->appStatus()->setReadStatus(quality);
    global->saveAppStatus();
}

// With announce false only the button's picture changes, which suits showing a quality already in
// force. An unknown quality, such as 0, leaves the picture alone and gives no notice, though
// announce still queues the reload.
void MenuView::changeReadStatusBtnBGImg_WithBool(int64_t quality, bool announce) {
    const bool known = quality >= 1 && quality <= 3;
    if (known) setButtonPicture(readStatusBtn_, kQualities[quality - 1].image, kQualities[quality - 1].title, true);
    if (!announce) return;
    if (known) {
        if (auto app = AppServices::shared()) app->openLumoView_DelayTime(kQualities[quality - 1].notice, 1);
    }
    std::weak_ptr<MenuView> weak = std::static_pointer_cast<MenuView>(shared_from_this());
    // Queued under this object, which is how the destructor can cancel it.
    performAfterDelay(shared_from_this(), "changePhotoStatus", "", kReloadDelaySeconds, [weak] {
        if (auto m = weak.lock()) m->changePhotoStatus();
    });
}

// ---- Orientation and reading mode ----

void MenuView::switchReadTypeBtnClick() {
    // Flipped before the change-over, so the setting already has its new value when the fresh
    // reader is made.
    if (auto config = UserConfig::shareUserConfigInstance()) config->setIsVerticalScreen(!config->isVerticalScreen());
    presentNewViewController();
}

void MenuView::changeReadModel() {
    if (auto config = UserConfig::shareUserConfigInstance()) config->setIsJuanZhiModel(!config->isJuanZhiModel());
    // Only the mode switch raises this mark; the orientation switch takes the same path without
    // it.
    if (auto app = AppServices::shared()) app->setIsChangeReadModel(true);
    presentNewViewController();
}

// Swaps the reader for a new one at the same comic, chapter and page. The place is read from the
// current reader and the new one is made before anything is dismissed, so a failure up to then
// leaves the old reader on the screen. Without an owner nothing happens.
void MenuView::presentNewViewController() {
    // Dismissing the owner may end this menu; keep it until the change-over is done.
    auto self = shared_from_this();
    auto current = owner();
    if (!current) return;
    // Fetched ahead of the dismissal, because a dismissed controller no longer has a presenter to
    // ask.
    auto presenter = current->presentingViewController();
    auto host = std::dynamic_pointer_cast<ReadingMenuHost>(current);
    auto fresh = ReadComicManager::initReaderWithComicId_chapterId_pageId(
        host ? host->comicId() : std::nullopt, host ? host->chapterId() : std::nullopt,
        host ? host->pageId() : std::nullopt);
    // Without a new reader or a place to show it, closing this one would leave the user on a grey cover.
    if (!fresh || !presenter) {
        log(LogLevel::Warning, "MenuView: no reader to switch to");
        return;
    }
    if (auto next = std::dynamic_pointer_cast<ReadingMenuHost>(fresh)) next->takeOverReading();
    // From the presenter, so whatever the reader itself presents goes with it.
    presenter->dismissViewControllerAnimated(false, [] {});
    // The cover goes up between the dismissal and the new presentation, and hides what lies below
    // the readers during the change.
    createViewOverWindow();
    presenter->presentViewController(fresh, false, [] {});
}

void MenuView::createViewOverWindow() {
    const Rect screen = Screen::mainScreen().bounds();
    // A square of the longer side covers the window whichever way the screen is turned: 480 × 480
    // for a 320 × 480 screen.
    const double side = std::max(screen.width(), screen.height());
    auto cover = View::create(Rect(0, 0, side, side));
    cover->setBackgroundColor(Color::gray());
    auto app = AppServices::shared();
    if (!app) return;
    // The cover is not taken down here; the app services keep it so that it can be reached and
    // removed later.
    app->setReadPageLoadView(cover);
    if (app->window()) app->window()->addSubview(cover);
}

// ---- Touches ----

bool MenuView::pointInside(Point point) const {
    // Only the two bars count as the menu, so touches between them go on to the page below.
    // Upright on a 320 × 480 screen that is the stretch from y = 70 to y = 380. The bars are
    // direct subviews, so their frames and the point share one coordinate system.
    return (topToolBar_ && topToolBar_->frame().contains(point)) ||
           (bottomToolBar_ && bottomToolBar_->frame().contains(point));
}

// Adds nothing to the base handling but a debug line about the first touch; the touched view is
// held weakly and is left out if it has gone.
void MenuView::touchesEnded(const Touches& touches) {
    View::touchesEnded(touches);
    std::string where = "MenuView touched";
    if (!touches.empty())
        if (auto v = touches.front().view.lock()) where += " view tag " + std::to_string(v->tag());
    if (topBackgroundView_)
        where += ", top background with " + std::to_string(topBackgroundView_->subviews().size()) + " subviews";
    log(LogLevel::Debug, where);
}
