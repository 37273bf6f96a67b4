/*
 * Builds a page of two lists in one paging scroll view and keeps the tabs, the scroll position and
 * the loading in step. viewDidLoad lays everything out and asks the subclass's makeList for both
 * lists; the first load waits until chooseTab runs from viewDidAppear. A tab tap, or a swipe that
 * comes to rest, ends in chooseTab, which scrolls, recolours and calls beginFirstLoad on the
 * chosen list. Index 0 is the left list and 1 the right one throughout. Pulling the left list far
 * enough to the right ends in backLastPage, which detaches the scroll delegate before it pops the
 * page.
 */
#include "class/pay/RecordPageController.h"

#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/pay/PaySupport.h"
#include "class/pay/RecordLogView.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/SegmentedControl.h"

using namespace platform;

namespace {
constexpr double kBarHeight = 64;
// Shared by the chosen tab's title and the line under it, so the two always match.
Color chosenGreen() { return Color::rgb255(102, 140, 1); }
}  // namespace

RecordPageController::RecordPageController(std::string title, std::string firstTab, std::string secondTab,
                                           bool greenLine)
    : title_(std::move(title)), firstTab_(std::move(firstTab)), secondTab_(std::move(secondTab)), greenLine_(greenLine) {}

void RecordPageController::viewDidLoad() {
    ViewController::viewDidLoad();
    const Rect screen = Screen::mainScreen().bounds();
    const double W = screen.size.width, H = screen.size.height;
    auto v = view();
    v->setBackgroundColor(Color::rgb255(245, 245, 245));
    auto me = std::static_pointer_cast<RecordPageController>(shared_from_this());
    // The controls below belong to this page's own views, so their handlers hold it weakly; a
    // strong capture would form a cycle and the page would never be freed.
    std::weak_ptr<RecordPageController> weak = me;
    topNav = paylook::topBar(v, Rect(0, 0, W, kBarHeight), title_, me);
    if (auto option = topNav->optionBtn()) {
        option->setBackgroundImage(Image::named("back_backgroud"), kControlStateNormal);
        option->setBackgroundImage(Image::named("back_backgroud_pressed"), kControlStateHighlighted);
        option->setTitle("注销");
        option->setTitleColor(Color::white());
        option->setHidden(true);
    }

    // The tab area: two buttons, the green line under the chosen one; the segmented control stays
    // hidden behind them.
    topView = View::create(Rect(0, kBarHeight, W, kTabHeight));
    topView->setBackgroundColor(Color::white());
    v->addSubview(topView);
    segmentedControl = SegmentedControl::initWithItems({firstTab_, secondTab_});
    segmentedControl->setFrame(Rect(10, 5, W - 20, 30));
    segmentedControl->setSelectedSegmentIndex(0);
    segmentedControl->setHidden(true);
    segmentedControl->addTarget(me, [weak](Control&) {
        if (auto page = weak.lock()) page->changeSegmented();
    }, kControlEventValueChanged);
    topView->addSubview(segmentedControl);
    int index = 0;
    for (auto* slot : {&firstBtn, &secondBtn}) {
        // The index is multiplied by a double, so halving loses nothing: with W = 320 the buttons
        // start at 0 and 160, each 160 wide. The height stops 3 points short of the tab area to
        // leave room for the line.
        auto b = Button::create(Rect(index * W / 2, 0, W / 2, kTabHeight - 3));
        b->setTitle(index == 0 ? firstTab_ : secondTab_);
        b->setTitleColor(Color::black());
        b->addTarget(me, [weak, index](Control&) {
            if (auto page = weak.lock()) page->chooseTab(index);
        }, kControlEventTouchUpInside);
        topView->addSubview(b);
        *slot = b;
        ++index;
    }
    // Fills the 3 points left under the buttons, half the width, starting under the first tab. It
    // is created even when hidden, and chooseTab moves it only if greenLine_ is set.
    lineImage = ImageView::create(Rect(0, kTabHeight - 3, W / 2, 3));
    lineImage->setBackgroundColor(chosenGreen());
    lineImage->setHidden(!greenLine_);
    topView->addSubview(lineImage);
    topView->addSubview(paylook::line(Rect(0, kTabHeight - 1, W, 1), paylook::border()));

    // The lists start below both bars, at 64 + 40 = 104.
    const double top = kBarHeight + kTabHeight;
    pagesScrollView = ScrollView::create(Rect(0, top, W, H - top));
    pagesScrollView->setShowsHorizontalScrollIndicator(false);
    pagesScrollView->setShowsVerticalScrollIndicator(false);
    // Two screen widths make exactly two pages: with W = 320 the resting offsets are 0 and 320,
    // the values scrollViewDidEndDecelerating looks for.
    pagesScrollView->setContentSize(Size(2 * W, H - top));
    pagesScrollView->setBackgroundColor(Color::rgb255(245, 245, 245));
    pagesScrollView->setPagingEnabled(true);
    pagesScrollView->setBounces(true);
    pagesScrollView->setAlwaysBounceHorizontal(!greenLine_);
    pagesScrollView->setDelegate(me);
    v->addSubview(pagesScrollView);
    // makeList is virtual, so it is called here and not in the constructor, where the subclass's
    // version could not be reached yet. The frames are relative to the scroll view's content,
    // hence x = W for the second list.
    second_ = makeList(1, Rect(W, 0, W, H - top));
    first_ = makeList(0, Rect(0, 0, W, H - top));
    pagesScrollView->addSubview(second_);
    pagesScrollView->addSubview(first_);
}

void RecordPageController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Runs at each appearance, so coming back from a page pushed on top returns to the first list.
    chooseTab(0);
    paylook::pageWillAppear(*this);
}

void RecordPageController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    paylook::hideTabBar(false, false);
}

void RecordPageController::backLastPage() {
    // Popping may release the navigation controller's hold on the page; this reference keeps it
    // alive until the method returns.
    auto keep = shared_from_this();
    // Must come before the pop: the scroll view may go on reporting offsets of -10 or less while
    // it bounces, and each would start another pop.
    pagesScrollView->setDelegate(nullptr);
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void RecordPageController::chooseTab(int index) {
    const double W = pagesScrollView->frame().size.width;
    // The page to show is given as a rectangle in content coordinates: with W = 320, index 1 asks
    // for x from 320 to 640.
    pagesScrollView->scrollRectToVisible(Rect(index * W, 0, W, pagesScrollView->frame().size.height), true);
    firstBtn->setTitleColor(Color::black());
    secondBtn->setTitleColor(Color::black());
    (index == 0 ? firstBtn : secondBtn)->setTitleColor(chosenGreen());
    // Called at every choice of a tab, also when the list is already showing, so it relies on
    // beginFirstLoad to cope with repeated calls.
    list(index)->beginFirstLoad();
    if (greenLine_) {
        // The animation captures the line view and the target x by value, so it needs nothing from
        // the page while it runs.
        auto line = lineImage;
        const double x = (index == 0 ? firstBtn : secondBtn)->frame().origin.x;
        View::animateWithDuration(0.5, [line, x] {
            Rect f = line->frame();
            f.origin.x = x;
            line->setFrame(f);
        });
    }
}

void RecordPageController::changeSegmented() {
    // Any segment other than 0 counts as the second list, so the index given to list() stays 0 or
    // 1.
    const int index = segmentedControl->selectedSegmentIndex() != 0 ? 1 : 0;
    const double W = pagesScrollView->frame().size.width;
    pagesScrollView->scrollRectToVisible(Rect(index * W, 0, W, pagesScrollView->frame().size.height), true);
    list(index)->beginFirstLoad();
}

void RecordPageController::scrollViewDidEndDecelerating(ScrollView& scrollView) {
    const double x = scrollView.contentOffset().x;
    const double W = scrollView.frame().size.width;
    // Acts only when the scroll rests exactly on a page. With W = 320, offset 0 gives index 0 and
    // 320 gives index 1, while 150 changes nothing.
    if (x == 0 || x == W) {
        const int index = x == 0 ? 0 : 1;
        segmentedControl->setSelectedSegmentIndex(index);
        chooseTab(index);
    }
}

// A negative offset exists only while the content bounces past its left edge, so ordinary paging
// between 0 and W never meets the limit; the 10 points let a slight pull spring back.
void RecordPageController::scrollViewDidScroll(ScrollView& scrollView) {
    // Dragging the first list to the right leaves the page.
    if (scrollView.contentOffset().x <= -10) backLastPage();
}

std::shared_ptr<RecordLogView> UserRechargeLogViewController::makeList(int index, const Rect& frame) {
    if (index == 0) return ConsumeLogView::initWithFrame(frame);
    return TopupLogView::initWithFrame(frame);
}

void UserRechargeLogViewController::optionExecute() {
    // The cast goes through RecordPageController because shared_from_this gives a pointer to a
    // base that is unrelated to the alert's delegate interface.
    Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
        "您真的要注销么，真的么？雅蠛蝶！", "友情提示", 0, "取消", "确定",
        std::static_pointer_cast<TqAlertViewDelegate>(std::static_pointer_cast<RecordPageController>(shared_from_this())));
}

void UserRechargeLogViewController::alertView_clickedButtonAtIndex(TqAlertView&, long buttonIndex) {
    // Button 0 is the cancel text and button 1 the confirming one, in the order optionExecute
    // passes them.
    if (buttonIndex != 1) return;
    // The account's one ending, as every logout: what the account kept goes with it, the screens hear.
    Utility::logoutCurrentUser();
    dismissViewControllerAnimated(true);
}

std::shared_ptr<RecordLogView> UserCoinLogViewController::makeList(int index, const Rect& frame) {
    if (index == 0) return ThrowTicketLogView::initWithFrame(frame);
    return GetTicketLogView::initWithFrame(frame);
}
