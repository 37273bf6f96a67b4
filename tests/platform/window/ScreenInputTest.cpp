// The desktop's mouse, wheel, keys and window size as the phone's touches, scrolls, keys and screen,
// driven through the window's handlers without a display.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/CustomAlertView.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/Slider.h"
#include "platform/uikit/StatusBar.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/TopScreen.h"
#include "platform/uikit/ViewController.h"
#include "platform/window/ScreenInput.h"
#include "tests/platform/uikit/core_support.h"

using namespace platform;

namespace {

class Recorder : public ScrollViewDelegate {
public:
    std::vector<std::string> log;
    void scrollViewDidScroll(ScrollView&) override {
        if (log.empty() || log.back() != "didScroll") log.push_back("didScroll");
    }
    void scrollViewWillBeginDragging(ScrollView&) override { log.push_back("willBeginDragging"); }
    void scrollViewWillEndDragging_withVelocity_targetContentOffset(ScrollView&, Point, Point*) override {
        log.push_back("willEndDragging");
    }
    void scrollViewDidEndDragging_willDecelerate(ScrollView&, bool d) override {
        log.push_back(d ? "didEndDragging(decelerate)" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override { log.push_back("willBeginDecelerating"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { log.push_back("didEndDecelerating"); }
};

class Screen1 : public ViewController {};
class Screen2 : public ViewController {
public:
    std::vector<std::string> rotations;
    unsigned supportedInterfaceOrientations() override { return kInterfaceOrientationMaskAllButUpsideDown; }
    void willRotateToInterfaceOrientation_duration(InterfaceOrientation, double) override {
        rotations.push_back("will");
    }
    void didRotateFromInterfaceOrientation(InterfaceOrientation) override { rotations.push_back("did"); }
};

class ScreenInputTest : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        Application::sharedApplication().reset();
        window = Window::create();
        root = std::make_shared<Screen2>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        Application::sharedApplication().reset();
        UITest::TearDown();
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<Screen2> root;
    ScreenInput input;
};

// ---- Mouse -------------------------------------------------------------------------------------------

TEST_F(ScreenInputTest, AClickIsATapOnTheViewUnderThePointerInTheTopMostWindow) {
    auto button = Button::create(Rect(20, 100, 100, 44));
    root->view()->addSubview(button);
    int taps = 0;
    button->addAction([&](Control&) { ++taps; }, kControlEventTouchUpInside);
    input.pointerDown({70, 122});
    input.pointerUp({70, 122});
    EXPECT_EQ(taps, 1);

    // A window above (an alert's) takes the click where it has a view.
    auto over = Window::create(Rect(0, 0, 320, 200));
    over->setWindowLevel(kWindowLevelAlert);
    over->setBackgroundColor(Color::white());
    over->makeKeyAndVisible();
    input.pointerDown({70, 122});
    input.pointerUp({70, 122});
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(Window::windowAt({70, 122}), over);
    EXPECT_EQ(Window::windowAt({70, 400}), window);
}

// Quick clicks that begin on one screen stay with it when the first opens another: they are not taps on
// what came up under the pointer. A screen takes clicks once it is in place, not while it comes in.
TEST_F(ScreenInputTest, QuickClicksStayWithTheScreenTheyBeganOnAndAScreenComingInTakesNone) {
    auto opener = Button::create(Rect(20, 100, 100, 44));
    root->view()->addSubview(opener);
    auto next = std::make_shared<Screen1>();
    auto there = Button::create(Rect(20, 100, 100, 44));  // right where the opener was
    auto below = Button::create(Rect(20, 300, 100, 44));
    next->view()->addSubview(there);
    next->view()->addSubview(below);
    int opened = 0, thereTaps = 0, belowTaps = 0;
    bool animated = false;
    opener->addAction([&](Control&) { ++opened; root->presentViewController(next, animated); }, kControlEventTouchUpInside);
    there->addAction([&](Control&) { ++thereTaps; }, kControlEventTouchUpInside);
    below->addAction([&](Control&) { ++belowTaps; }, kControlEventTouchUpInside);
    auto click = [&](Point p) {
        input.pointerDown(p);
        input.pointerUp(p);
    };
    auto pause = [] { advance(TapGestureRecognizer::kMaxTapInterval + 0.1); };

    for (int i = 0; i < 4; ++i) click({70, 122});
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(thereTaps, 0) << "a quick click went through to the screen the first one opened";
    pause();
    click({70, 122});
    EXPECT_EQ(thereTaps, 1) << "after a pause a click is a tap on what is there";

    next->dismissViewControllerAnimated(false);
    pause();
    animated = true;
    click({70, 122});
    EXPECT_EQ(opened, 2);
    click({70, 322});  // another place: no series, but the screen is still coming in
    EXPECT_EQ(belowTaps, 0) << "a screen coming in took a click";
    advance(kTransitionDuration + 0.05);
    ASSERT_EQ(next->appearance(), ViewController::Appearance::Appeared);
    pause();
    click({70, 322});
    EXPECT_EQ(belowTaps, 1);
}

TEST_F(ScreenInputTest, ADragIsOneTouchThatPansAndAReleaseOutsideIsNoTap) {
    Point translation;
    int ended = 0;
    auto pan = PanGestureRecognizer::create([&](GestureRecognizer& g) {
        translation = static_cast<PanGestureRecognizer&>(g).translationInView(nullptr);
        if (g.state() == GestureRecognizerState::Ended) ++ended;
    });
    root->view()->addGestureRecognizer(pan);
    input.pointerDown({100, 300});
    EXPECT_TRUE(input.isTouching());
    for (int i = 1; i <= 6; ++i) input.pointerMoved({100, 300.0 - 20 * i});
    input.pointerUp({100, 180});
    EXPECT_FALSE(input.isTouching());
    EXPECT_EQ(ended, 1);
    EXPECT_DOUBLE_EQ(translation.y, -120);

    auto button = Button::create(Rect(20, 100, 100, 44));
    root->view()->addSubview(button);
    int taps = 0;
    button->addAction([&](Control&) { ++taps; }, kControlEventTouchUpInside);
    input.pointerDown({70, 122});
    input.pointerMoved({70, 400});
    input.pointerUp({70, 400});
    EXPECT_EQ(taps, 0);
}

TEST_F(ScreenInputTest, CtrlDragPinchesAroundThePressPoint) {
    std::vector<double> scales;
    auto pinch = PinchGestureRecognizer::create(
        [&](GestureRecognizer& g) { scales.push_back(static_cast<PinchGestureRecognizer&>(g).scale()); });
    root->view()->addGestureRecognizer(pinch);
    input.pointerDown({160, 300}, true);
    input.pointerMoved({235, 300});  // half a doubling to the right
    input.pointerMoved({310, 300});
    input.pointerUp({310, 300});
    ASSERT_FALSE(scales.empty());
    EXPECT_NEAR(scales.back(), 2.0, 1e-9);  // fingers spread: zoom in

    scales.clear();
    input.pointerDown({160, 300}, true);
    input.pointerUp({160, 450});
    ASSERT_FALSE(scales.empty());
    EXPECT_LT(scales.back(), 1.0);  // dragged down: fingers close
}

// Rows with a check button each, as the download chooser has: the cells are reused, so a reload gives
// the cell under the pointer to another row unless the table keeps them in place.
class CheckRows : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<std::string> log;
    long tableView_numberOfRowsInSection(TableView&, long) override { return 8; }
    std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        auto cell = t.dequeueReusableCellWithIdentifier("check");
        if (!cell) {
            cell = TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "check");
            auto check = Button::create(Rect(260, 10, 40, 40));
            check->setTag(1000);
            check->addAction([this](Control& c) { log.push_back("check " + std::to_string(c.superview()->tag())); },
                             kControlEventTouchUpInside);
            cell->contentView()->addSubview(check);
        }
        cell->contentView()->setTag(ip.row);
        cell->textLabel()->setText("第" + std::to_string(ip.row + 1) + "话");
        return cell;
    }
    void tableView_didSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        log.push_back("select " + std::to_string(ip.row));
    }
};

// Press, hold 0 to 200 ms on the run loop's clock, release: on a row's check button, on the row itself,
// with and without the table reloading (as a download's progress reloads it) while the button is held.
// Every tap acts once, on the row pressed.
TEST_F(ScreenInputTest, ATapActsOnceOnWhatWasPressedWhateverTheHoldAndAReloadInBetween) {
    auto rows = std::make_shared<CheckRows>();
    auto table = TableView::initWithFrame_style(Rect(0, 64, 320, 480), TableViewStyle::Plain);
    table->setRowHeight(60);
    table->setDataSource(rows);
    table->setDelegate(rows);
    root->view()->addSubview(table);
    table->reloadData();
    table->layoutIfNeeded();
    for (double hold : {0.0, 0.03, 0.08, 0.12, 0.2}) {
        for (bool reload : {false, true}) {
            for (long row : {0L, 2L, 5L}) {
                SCOPED_TRACE("hold " + std::to_string(hold) + (reload ? ", reloaded" : "") + ", row " + std::to_string(row));
                double y = 64 + row * 60 + 30;
                for (bool onCheck : {true, false}) {
                    rows->log.clear();
                    Point p{onCheck ? 280.0 : 100.0, y};
                    input.pointerDown(p);
                    advance(hold / 2);
                    if (reload) table->reloadData();
                    advance(hold / 2);
                    input.pointerUp(p);
                    EXPECT_EQ(rows->log, std::vector<std::string>{(onCheck ? "check " : "select ") + std::to_string(row)});
                    advance(1);  // the next press is a new tap, not the second of a double tap
                }
            }
        }
    }
}

// A control rebuilt in the same place while it is held (a screen that lays out its buttons anew) takes
// the tap; one that went away leaves the tap with nothing to do.
TEST_F(ScreenInputTest, AControlRebuiltInPlaceWhileHeldTakesTheTapAndOneThatWentAwayDoesNothing) {
    std::vector<std::string> log;
    auto make = [&](const std::string& name) {
        auto b = Button::create(Rect(100, 300, 120, 44));
        b->addAction([&log, name](Control&) { log.push_back(name); }, kControlEventTouchUpInside);
        root->view()->addSubview(b);
        return b;
    };
    auto first = make("first");
    input.pointerDown({160, 322});
    advance(0.12);
    first->removeFromSuperview();
    auto second = make("second");
    input.pointerUp({160, 322});
    EXPECT_EQ(log, std::vector<std::string>{"second"});

    log.clear();
    advance(1);
    input.pointerDown({160, 322});
    advance(0.12);
    second->removeFromSuperview();
    input.pointerUp({160, 322});
    EXPECT_TRUE(log.empty());
}

// Controls that trade places whenever one is pressed: the tap is handed over once, and when the control
// it went to leaves too the tap is cancelled instead of chasing them for ever.
TEST_F(ScreenInputTest, ATapIsHandedOverOnceAndNotChasedAcrossControlsThatKeepMoving) {
    std::vector<std::string> log;
    const Rect here(100, 300, 120, 44), there(100, 400, 120, 44);
    std::shared_ptr<Button> a = Button::create(here), b = Button::create(there);
    auto trade = [&](Control&) {
        const Rect fa = a->frame();
        a->setFrame(b->frame());
        b->setFrame(fa);
    };
    for (auto& [button, name] : {std::pair{a, std::string("a")}, std::pair{b, std::string("b")}}) {
        button->addAction(trade, kControlEventTouchDown);
        button->addAction([&log, name = name](Control&) { log.push_back(name); }, kControlEventTouchUpInside);
        root->view()->addSubview(button);
    }
    input.pointerDown({160, 322});
    advance(0.1);
    input.pointerUp({160, 322});
    EXPECT_TRUE(log.empty());
}

// A drag on a slider's thumb moves it with the pointer and reports each change; a press on the track
// away from the thumb moves nothing. Both the continuous and the at-the-end kind.
TEST_F(ScreenInputTest, DraggingASlidersThumbMovesItAndSendsItsChanges) {
    for (bool continuous : {true, false}) {
        SCOPED_TRACE(continuous ? "continuous" : "at the end");
        auto slider = Slider::create(Rect(40, 200, 240, 30));
        slider->setContinuous(continuous);
        slider->setValue(0.25);
        root->view()->addSubview(slider);
        std::vector<double> sent;
        slider->addAction([&](Control& c) { sent.push_back(static_cast<Slider&>(c).value()); },
                          kControlEventValueChanged);
        // The thumb's centre: 14 points in from the start, plus its share of the remaining run.
        double thumbX = 40 + 14 + (240 - 28) * 0.25;
        input.pointerDown({thumbX, 215});
        for (int i = 1; i <= 4; ++i) input.pointerMoved({thumbX + 26.5 * i, 215});
        input.pointerUp({thumbX + 106, 215});
        EXPECT_NEAR(slider->value(), 0.75, 1e-9);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.size(), continuous ? 4u : 1u);
        EXPECT_NEAR(sent.back(), 0.75, 1e-9);

        // Past the end it stops at the maximum.
        advance(1);
        input.pointerDown({40 + 14 + 212 * 0.75, 215});
        input.pointerMoved({400, 215});
        input.pointerUp({400, 215});
        EXPECT_DOUBLE_EQ(slider->value(), 1.0);

        sent.clear();
        advance(1);
        input.pointerDown({60, 215});
        input.pointerMoved({120, 215});
        input.pointerUp({120, 215});
        EXPECT_DOUBLE_EQ(slider->value(), 1.0);
        EXPECT_TRUE(sent.empty());
        slider->removeFromSuperview();
        advance(1);
    }
}

// ---- Wheel -------------------------------------------------------------------------------------------

TEST_F(ScreenInputTest, TheWheelScrollsTheViewUnderThePointerWithinItsLimitsAndEndsLikeADrag) {
    auto strip = ScrollView::create(Rect(0, 0, 320, 568));
    strip->setContentSize({320, 2000});
    auto recorder = std::make_shared<Recorder>();
    strip->setDelegate(recorder);
    root->view()->addSubview(strip);

    EXPECT_TRUE(input.wheel({160, 300}, {0, 60}));
    EXPECT_TRUE(input.wheel({160, 300}, {0, 60}));
    EXPECT_EQ(strip->contentOffset(), Point(0, 120));
    EXPECT_TRUE(strip->isDragging());
    advance(ScrollView::kWheelRestSeconds + 0.01);
    EXPECT_FALSE(strip->isDragging());
    EXPECT_EQ(recorder->log, (std::vector<std::string>{"willBeginDragging", "didScroll", "willEndDragging", "didEndDragging"}));

    // Without bouncing a wheel up at the top does nothing, and at the bottom the content stops at its end.
    strip->setBounces(false);
    strip->setContentOffset({0, 0});
    EXPECT_FALSE(input.wheel({160, 300}, {0, -60}));
    EXPECT_TRUE(input.wheel({160, 300}, {0, 5000}));
    EXPECT_EQ(strip->contentOffset(), Point(0, 2000 - 568));
}

TEST_F(ScreenInputTest, AWheelAtTheInnerLimitScrollsTheOuterViewAndAPagerTurnsOnePagePerBurst) {
    auto outer = ScrollView::create(Rect(0, 0, 320, 568));
    outer->setContentSize({320, 1200});
    root->view()->addSubview(outer);
    auto pager = ScrollView::create(Rect(0, 0, 320, 300));
    pager->setContentSize({960, 300});
    pager->setPagingEnabled(true);
    auto recorder = std::make_shared<Recorder>();
    pager->setDelegate(recorder);
    outer->addSubview(pager);

    // The pager scrolls only sideways: a vertical wheel turns it, and it settles on the next page.
    EXPECT_TRUE(input.wheel({160, 100}, {0, 60}));
    advance(ScrollView::kWheelRestSeconds + 0.01);
    EXPECT_EQ(pager->contentOffset(), Point(320, 0));
    EXPECT_EQ(recorder->log.back(), "didEndDecelerating");

    // Where it cannot move (at its last page) the enclosing view takes the wheel.
    pager->setContentOffset({640, 0});
    EXPECT_TRUE(input.wheel({160, 100}, {0, 60}));
    EXPECT_EQ(pager->contentOffset(), Point(640, 0));
    EXPECT_EQ(outer->contentOffset(), Point(0, 60));
}

// ---- Keys --------------------------------------------------------------------------------------------

TEST_F(ScreenInputTest, TypingReturnAndBackspaceGoToTheTextBeingEdited) {
    auto field = TextField::create(Rect(20, 100, 200, 30));
    root->view()->addSubview(field);
    EXPECT_FALSE(input.commitText("a"));  // nobody edits: the keys go nowhere
    EXPECT_FALSE(ScreenInput::textInputActive());

    input.pointerDown({60, 115});
    input.pointerUp({60, 115});  // a click on the field starts editing
    ASSERT_TRUE(ScreenInput::textInputActive());
    EXPECT_TRUE(input.commitText("reader"));
    EXPECT_TRUE(input.commitText("读者"));  // what an input method composes arrives whole
    EXPECT_TRUE(input.key(InputKey::Backspace));
    EXPECT_EQ(field->text(), "reader读");

    int returns = 0;
    field->addAction([&](Control&) { ++returns; }, kControlEventEditingDidEndOnExit);
    EXPECT_TRUE(input.key(InputKey::Return));
    EXPECT_EQ(returns, 1);

    auto notes = TextView::create(Rect(20, 200, 200, 100));
    root->view()->addSubview(notes);
    ASSERT_TRUE(notes->becomeFirstResponder());
    input.commitText("一");
    input.key(InputKey::Return);
    input.commitText("二");
    EXPECT_EQ(notes->text(), "一\n二");
}

// Ctrl+A selects the whole text being edited: the next character or backspace replaces it, and the next
// character after that goes to its end again.
TEST_F(ScreenInputTest, SelectAllLetsTheNextKeyReplaceTheWholeText) {
    auto field = TextField::create(Rect(20, 100, 200, 30));
    root->view()->addSubview(field);
    EXPECT_FALSE(input.key(InputKey::SelectAll));  // nothing is being edited
    input.pointerDown({60, 115});
    input.pointerUp({60, 115});
    ASSERT_TRUE(ScreenInput::textInputActive());
    input.commitText("old words");
    EXPECT_TRUE(input.key(InputKey::SelectAll));
    EXPECT_TRUE(field->isAllSelected());
    input.commitText("n");
    input.commitText("ew");
    EXPECT_EQ(field->text(), "new");
    input.key(InputKey::SelectAll);
    input.key(InputKey::Backspace);
    EXPECT_EQ(field->text(), "");
    input.commitText("a");
    input.key(InputKey::SelectAll);
    field->resignFirstResponder();  // the selection ends with the editing
    EXPECT_FALSE(field->isAllSelected());

    auto notes = TextView::create(Rect(20, 200, 200, 100));
    root->view()->addSubview(notes);
    ASSERT_TRUE(notes->becomeFirstResponder());
    input.commitText("一二三");
    EXPECT_TRUE(input.key(InputKey::SelectAll));
    input.commitText("四");
    EXPECT_EQ(notes->text(), "四");
}

TEST_F(ScreenInputTest, EscapeGoesBackTheWayTheScreenDoes) {
    // A screen with its own back swipe: Escape sends the right swipe, even over a button.
    int swiped = 0;
    auto swipe = SwipeGestureRecognizer::create([&](GestureRecognizer&) { ++swiped; });
    swipe->setDirection(kSwipeDirectionRight);
    root->view()->addGestureRecognizer(swipe);
    root->view()->addSubview(Button::create(Rect(0, 200, 320, 168)));
    EXPECT_TRUE(input.key(InputKey::Escape));
    EXPECT_EQ(swiped, 1);
    root->view()->removeGestureRecognizer(swipe.get());

    // In a navigation: back to the previous screen; the first one has nowhere to go.
    auto first = std::make_shared<Screen1>();
    auto nav = NavigationController::initWithRootViewController(first);
    window->setRootViewController(nav);
    auto second = std::make_shared<Screen1>();
    nav->pushViewController(second, false);
    EXPECT_TRUE(input.key(InputKey::Escape));
    advance(kTransitionDuration + 0.01);
    EXPECT_EQ(nav->topViewController(), first);
    EXPECT_FALSE(input.key(InputKey::Escape));

    // A screen shown over the navigation (a reader) closes; the navigation under it stays.
    auto reader = std::make_shared<Screen1>();
    nav->pushViewController(second, false);
    second->presentViewController(reader, false);
    EXPECT_EQ(topScreenController(), reader);
    EXPECT_TRUE(input.key(InputKey::Escape));
    advance(kTransitionDuration + 0.01);
    EXPECT_EQ(second->presentedViewController(), nullptr);
    EXPECT_EQ(nav->topViewController(), second);
}

TEST_F(ScreenInputTest, EscapeAnswersADialogBeforeLeavingTheScreenBeneathIt) {
    auto first = std::make_shared<Screen1>();
    auto nav = NavigationController::initWithRootViewController(first);
    window->setRootViewController(nav);
    auto second = std::make_shared<Screen1>();
    nav->pushViewController(second, false);

    // A system alert with a cancel button: Escape is its cancel; the screen stays.
    long clicked = -1;
    auto alert = AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("t", "m", {}, "取消", {"确定"});
    alert->setClickHandler([&](AlertView&, long i) { clicked = i; });
    alert->show();
    advance(0.5);
    EXPECT_TRUE(input.key(InputKey::Escape));
    advance(0.5);
    EXPECT_EQ(clicked, alert->cancelButtonIndex());
    EXPECT_EQ(AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(nav->topViewController(), second);

    // One whose only button is not named the cancel: that button is its cancel, and the screen stays.
    long answered = -1;
    auto only = AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("t", "m", {}, "", {"好"});
    only->setClickHandler([&](AlertView&, long i) { answered = i; });
    only->show();
    advance(0.5);
    EXPECT_TRUE(input.key(InputKey::Escape));
    advance(0.5);
    EXPECT_EQ(answered, 0);
    EXPECT_EQ(AlertView::visibleAlert(), nullptr);
    EXPECT_EQ(nav->topViewController(), second);

    // A custom alert over the window closes, its buttons untouched; the next Escape goes back.
    bool tapped = false;
    auto custom = CustomAlertView::init();
    custom->setButtonTitles({"成为VIP会员"});
    custom->setOnButtonTouchUpInside([&](CustomAlertView&, long) { tapped = true; });
    custom->show();
    ASSERT_TRUE(custom->isShown());
    EXPECT_TRUE(input.key(InputKey::Escape));
    EXPECT_FALSE(custom->isShown());
    EXPECT_FALSE(tapped);
    EXPECT_EQ(nav->topViewController(), second);
    EXPECT_TRUE(input.key(InputKey::Escape));
    advance(kTransitionDuration + 0.01);
    EXPECT_EQ(nav->topViewController(), first);
}

// A panel left open on a screen that another screen now covers is out of sight: Escape leaves the screen
// in front and the panel stays for when the person comes back to it.
TEST_F(ScreenInputTest, EscapeLeavesTheScreenInFrontNotAPanelOnTheScreenItCovers) {
    int closed = 0;
    auto mask = Button::create(root->view()->bounds());
    mask->setPressedByEscape(true);
    mask->addAction([&](Control&) { ++closed; }, kControlEventTouchUpInside);
    root->view()->addSubview(mask);

    auto reader = std::make_shared<Screen1>();
    root->presentViewController(reader, false);
    ASSERT_EQ(topScreenController(), reader);
    EXPECT_TRUE(input.key(InputKey::Escape));
    advance(kTransitionDuration + 0.01);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // In front again, the panel takes the next Escape.
    EXPECT_TRUE(input.key(InputKey::Escape));
    EXPECT_EQ(closed, 1);
}

// Typing goes to what the person sees: a field left editing on a screen another one now covers takes
// none of it, and has it again once it is in front.
TEST_F(ScreenInputTest, AFieldOnACoveredScreenTakesNoTyping) {
    auto field = TextField::create(Rect(20, 100, 200, 30));
    root->view()->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    input.commitText("甲");
    auto reader = std::make_shared<Screen1>();
    root->presentViewController(reader, false);
    EXPECT_FALSE(input.textInputActive());
    EXPECT_FALSE(input.commitText("乙"));
    EXPECT_FALSE(input.key(InputKey::Backspace));
    EXPECT_FALSE(input.key(InputKey::SelectAll));
    EXPECT_EQ(field->text(), "甲");
    root->dismissViewControllerAnimated(false);
    EXPECT_TRUE(input.textInputActive());
    EXPECT_TRUE(input.commitText("乙"));
    EXPECT_EQ(field->text(), "甲乙");
}

// Typing goes to what is in front: a field left editing under an alert (in a window of its own that took
// the keys) or under a card's backdrop laid over the screen takes none of it, Return included, and has it
// again once the alert or the card is gone.
TEST_F(ScreenInputTest, AFieldUnderAnAlertOrABackdropTakesNoTyping) {
    struct Case {
        const char* name;
        std::function<std::function<void()>()> cover;  // covers the field; answers how to uncover it
    };
    const Case cases[] = {
        {"an alert",
         [] {
             auto alert = AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
                 "提示", "验证码发送成功", {}, "确定", {});
             alert->show();
             return std::function<void()>([alert] { alert->dismissWithClickedButtonIndex_animated(0, false); });
         }},
        {"a backdrop",
         [this] {
             auto backdrop = View::create(root->view()->bounds());
             backdrop->setBackgroundColor(Color::black().withAlpha(0.4));
             root->view()->addSubview(backdrop);
             return std::function<void()>([backdrop] { backdrop->removeFromSuperview(); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto field = TextField::create(Rect(20, 100, 200, 30));
        root->view()->addSubview(field);
        struct Returns : TextFieldDelegate {
            int count = 0;
            bool textFieldShouldReturn(TextField&) override { return ++count, true; }
        };
        auto returns = std::make_shared<Returns>();
        field->setDelegate(returns);
        ASSERT_TRUE(field->becomeFirstResponder());
        ASSERT_TRUE(input.commitText("138"));
        auto uncover = c.cover();
        advance(0.5);
        EXPECT_FALSE(input.textInputActive());
        EXPECT_FALSE(input.commitText("99"));
        EXPECT_FALSE(input.key(InputKey::Backspace));
        EXPECT_FALSE(input.key(InputKey::SelectAll));
        EXPECT_FALSE(input.key(InputKey::Return));
        EXPECT_EQ(field->text(), "138");
        EXPECT_EQ(returns->count, 0);
        uncover();
        advance(0.5);
        EXPECT_TRUE(input.commitText("0"));
        EXPECT_EQ(field->text(), "1380");
        field->resignFirstResponder();
        field->removeFromSuperview();
    }
}

// A text view in front keeps taking typing once its text has scrolled it far down (what lies in front of
// it is judged where it shows its text, not where its content starts).
TEST_F(ScreenInputTest, AScrolledTextViewInFrontKeepsTakingTyping) {
    auto box = TextView::create(Rect(20, 100, 280, 100));
    root->view()->addSubview(box);
    ASSERT_TRUE(box->becomeFirstResponder());
    std::string text;
    for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + " of a long report\n";
    ASSERT_TRUE(input.commitText(text));
    box->setContentOffset({0, std::max(0.0, box->contentSize().height - box->bounds().height())});
    ASSERT_GT(box->contentOffset().y, box->bounds().height()) << "the text did not scroll the box";
    EXPECT_TRUE(input.commitText("end"));
    EXPECT_EQ(box->text(), text + "end");
}

// A busy HUD over the window: the screen beneath has something out and does not go back until the HUD
// closes; a text HUD (a passing notice) does not hold it.
TEST_F(ScreenInputTest, EscapeUnderABusyHUDWaitsForIt) {
    auto first = std::make_shared<Screen1>();
    auto nav = NavigationController::initWithRootViewController(first);
    window->setRootViewController(nav);
    auto second = std::make_shared<Screen1>();
    nav->pushViewController(second, false);

    auto busy = ProgressHUD::initWithView(window);
    window->addSubview(busy);
    busy->show(true);  // Escape at once, before the fade-in has shown it
    EXPECT_TRUE(input.key(InputKey::Escape));
    advance(kTransitionDuration + 0.01);
    EXPECT_EQ(nav->topViewController(), second);

    auto notice = ProgressHUD::showTextAddedTo(second->view(), "已加入书架", 5);
    busy->hide(false);
    busy->removeFromSuperview();
    EXPECT_TRUE(input.key(InputKey::Escape));
    advance(kTransitionDuration + 0.01);
    EXPECT_EQ(nav->topViewController(), first);
}

TEST_F(ScreenInputTest, ArrowsAndPageKeysTurnThePagerOrScrollTheStripByAScreen) {
    auto pager = ScrollView::create(Rect(0, 0, 320, 568));
    pager->setContentSize({320 * 3, 568});
    pager->setPagingEnabled(true);
    root->view()->addSubview(pager);
    EXPECT_TRUE(input.key(InputKey::Right));
    advance(ScrollView::kDecelerationDuration + 0.01);
    EXPECT_EQ(pager->contentOffset(), Point(320, 0));
    EXPECT_TRUE(input.key(InputKey::PageDown));
    advance(ScrollView::kDecelerationDuration + 0.01);
    EXPECT_EQ(pager->contentOffset(), Point(640, 0));
    EXPECT_TRUE(input.key(InputKey::Left));
    advance(ScrollView::kDecelerationDuration + 0.01);
    EXPECT_EQ(pager->contentOffset(), Point(320, 0));
    pager->removeFromSuperview();

    auto strip = ScrollView::create(Rect(0, 0, 320, 568));
    strip->setContentSize({320, 5000});
    root->view()->addSubview(strip);
    EXPECT_TRUE(input.key(InputKey::PageDown));
    EXPECT_NEAR(strip->contentOffset().y, 568 * 0.9, 1e-9);
    EXPECT_TRUE(input.key(InputKey::PageUp));
    EXPECT_EQ(strip->contentOffset(), Point(0, 0));
    // Up and Down move it by a line, as a wheel's notch: past its top it pulls and settles back.
    EXPECT_TRUE(input.key(InputKey::Down));
    EXPECT_TRUE(input.key(InputKey::Down));
    EXPECT_NEAR(strip->contentOffset().y, 2 * ScreenInput::kPointsPerLine, 1e-9);
    EXPECT_TRUE(input.key(InputKey::Up));
    EXPECT_NEAR(strip->contentOffset().y, ScreenInput::kPointsPerLine, 1e-9);
    input.key(InputKey::Up);
    input.key(InputKey::Up);
    advance(1);
    EXPECT_EQ(strip->contentOffset(), Point(0, 0));
}

// Tabs that slide sideways with a list on each (the book city, the shelf): Page Up/Down scroll the list
// in front, as the wheel does, and never switch the tab, even when its rows all fit; the arrows still
// turn the tabs. A page that zooms (the paged reader's), zoomed in or not, is no list: Page Down turns.
TEST_F(ScreenInputTest, PageKeysScrollTheListOnASidewaysPagerAndArrowsTurnIt) {
    auto pager = ScrollView::create(Rect(0, 0, 320, 568));
    pager->setContentSize({320 * 4, 568});
    pager->setPagingEnabled(true);
    root->view()->addSubview(pager);
    auto list = ScrollView::create(Rect(0, 64, 320, 504));
    list->setContentSize({320, 3000});
    pager->addSubview(list);
    auto shortList = ScrollView::create(Rect(320, 64, 320, 504));
    shortList->setContentSize({320, 300});
    pager->addSubview(shortList);
    class Zooming : public ScrollViewDelegate {
    public:
        std::shared_ptr<View> content = View::create(Rect(0, 0, 320, 568));
        std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) override { return content; }
    };
    auto zooming = std::make_shared<Zooming>();
    auto page = ScrollView::create(Rect(640, 0, 320, 568));
    page->setDelegate(zooming);
    pager->addSubview(page);
    auto zoomedIn = ScrollView::create(Rect(960, 0, 320, 568));
    zoomedIn->setDelegate(zooming);
    zoomedIn->setContentSize({640, 1136});
    pager->addSubview(zoomedIn);
    auto press = [&](InputKey k) {
        input.key(k);
        advance(ScrollView::kDecelerationDuration + 0.01);
    };

    press(InputKey::PageDown);
    EXPECT_EQ(pager->contentOffset(), Point(0, 0));
    EXPECT_NEAR(list->contentOffset().y, 504 * 0.9, 1e-9);
    press(InputKey::PageUp);
    EXPECT_EQ(list->contentOffset(), Point(0, 0));
    EXPECT_EQ(pager->contentOffset(), Point(0, 0));
    press(InputKey::Right);
    EXPECT_EQ(pager->contentOffset(), Point(320, 0));
    EXPECT_EQ(list->contentOffset(), Point(0, 0));
    for (InputKey k : {InputKey::PageDown, InputKey::PageUp}) {
        press(k);
        EXPECT_EQ(pager->contentOffset(), Point(320, 0));
    }
    press(InputKey::Right);
    EXPECT_EQ(pager->contentOffset(), Point(640, 0));
    press(InputKey::PageDown);
    EXPECT_EQ(pager->contentOffset(), Point(960, 0));
    press(InputKey::PageUp);
    EXPECT_EQ(pager->contentOffset(), Point(640, 0));
    press(InputKey::PageDown);
    EXPECT_EQ(pager->contentOffset(), Point(960, 0));
    EXPECT_EQ(zoomedIn->contentOffset(), Point(0, 0));
}

// Keys act on what is on top, as a finger would: a panel, menu or alert over the page takes them, and
// the page underneath stays; a dimming layer that takes no touches does not.
TEST_F(ScreenInputTest, KeysLeaveAPageAloneWhileSomethingCoversIt) {
    auto pager = ScrollView::create(Rect(0, 0, 320, 568));
    pager->setContentSize({320 * 3, 568});
    pager->setPagingEnabled(true);
    pager->setContentOffset({320, 0});
    root->view()->addSubview(pager);
    auto strip = ScrollView::create(Rect(0, 0, 320, 568));
    strip->setContentSize({320, 5000});
    strip->setContentOffset({0, 1000});
    auto turnsWithKeys = [&](const std::shared_ptr<ScrollView>& sv) {
        const Point before = sv->contentOffset();
        for (InputKey k : {InputKey::Left, InputKey::Right, InputKey::Up, InputKey::Down, InputKey::PageUp, InputKey::PageDown}) {
            input.key(k);
            advance(ScrollView::kDecelerationDuration + 0.01);
            if (sv->contentOffset() != before) {
                sv->setContentOffset(before);
                return true;
            }
        }
        return false;
    };

    // A view over the page: what covers it, where, and whether it takes touches.
    struct Cover {
        const char* what;
        Rect frame;  // empty: an alert instead
        bool touchable;
        bool pageTurns;
    };
    const std::vector<Cover> covers = {
        {"a full-screen panel", Rect(0, 0, 320, 568), true, false},
        {"a panel in the middle of the page", Rect(15, 120, 290, 330), true, false},
        {"a dimming layer that takes no touches", Rect(0, 0, 320, 568), false, true},
        {"a bar at the top only", Rect(0, 0, 320, 64), true, true},
        {"an alert", Rect(), true, false},
    };
    auto show = [&](const Cover& cover) -> std::shared_ptr<View> {
        if (cover.frame.isEmpty()) {
            AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles("t", "m", {}, "取消", {"确定"})
                ->show();
            advance(0.5);
            return nullptr;
        }
        auto v = View::create(cover.frame);
        v->setBackgroundColor(Color::black().withAlpha(0.6));
        v->setUserInteractionEnabled(cover.touchable);
        root->view()->addSubview(v);
        return v;
    };
    for (auto sv : {pager, strip}) {
        if (sv == strip) {
            pager->removeFromSuperview();
            root->view()->addSubview(strip);
        }
        ASSERT_TRUE(turnsWithKeys(sv));
        for (const auto& cover : covers) {
            SCOPED_TRACE(std::string(sv == pager ? "pager, " : "strip, ") + cover.what);
            auto shown = show(cover);
            EXPECT_EQ(turnsWithKeys(sv), cover.pageTurns);
            if (shown) shown->removeFromSuperview();
            if (auto alert = AlertView::visibleAlert()) {
                alert->dismissWithClickedButtonIndex_animated(alert->cancelButtonIndex(), false);
                advance(0.5);
            }
        }
    }
}

// ---- Size --------------------------------------------------------------------------------------------

// A screen that sets a landscape orientation itself turns the screen: the windows take its bounds and
// the desktop window is asked for the landscape size; back to portrait, the portrait size again.
TEST_F(ScreenInputTest, AnOrientationSetByTheSystemTurnsTheWindowsAndAsksForTheTurnedSize) {
    EXPECT_FALSE(input.followScreen().has_value());
    // A screen presented over the root, as the reader is.
    auto reader = std::make_shared<Screen1>();
    root->presentViewController(reader, false);
    ASSERT_EQ(reader->view()->frame(), Rect(0, 0, 320, 568));
    Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
    auto turned = input.followScreen();
    ASSERT_TRUE(turned.has_value());
    EXPECT_EQ(*turned, Size(568, 320));
    EXPECT_EQ(window->frame(), Rect(0, 0, 568, 320));
    EXPECT_EQ(reader->view()->frame(), Rect(0, 0, 568, 320));
    EXPECT_FALSE(input.followScreen().has_value());

    Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::Portrait);
    turned = input.followScreen();
    ASSERT_TRUE(turned.has_value());
    EXPECT_EQ(*turned, Size(320, 568));
    EXPECT_EQ(window->frame(), Rect(0, 0, 320, 568));
    EXPECT_EQ(reader->view()->frame(), Rect(0, 0, 320, 568));

    // A screen that shows only upright, presented while the interface lies turned, turns it back.
    root->dismissViewControllerAnimated(false);
    Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
    ASSERT_TRUE(input.followScreen().has_value());
    root->presentViewController(std::make_shared<Screen1>(), false);
    EXPECT_EQ(Application::sharedApplication().statusBarOrientation(), InterfaceOrientation::Portrait);
    turned = input.followScreen();
    ASSERT_TRUE(turned.has_value());
    EXPECT_EQ(*turned, Size(320, 568));
    EXPECT_EQ(root->presentedViewController()->view()->frame(), Rect(0, 0, 320, 568));
}

// The screen under a full-screen one presented over it (the detail page under the reader) is not laid
// out for the turned window while covered: after a turn and a turn back its controls are where they
// were, and a click reaches them again.
TEST_F(ScreenInputTest, AScreenUnderATurnedOneTakesClicksAgainOnceItShows) {
    // A short stretching part of the screen with a button in its middle: turned to the landscape height
    // it would have no height left, and its button would not come back to where it was.
    auto content = View::create(Rect(0, 300, 320, 200));
    content->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    root->view()->addSubview(content);
    auto button = Button::create(Rect(20, 150, 120, 40));
    button->setAutoresizingMask(kAutoresizingFlexibleTopMargin | kAutoresizingFlexibleBottomMargin);
    content->addSubview(button);
    int taps = 0;
    button->addAction([&](Control&) { ++taps; }, kControlEventTouchUpInside);
    const Rect contentFrame = content->frame(), buttonFrame = button->frame();
    const Point at = button->convertPointToRoot(button->bounds().center());

    EXPECT_FALSE(input.followScreen().has_value());
    auto reader = std::make_shared<Screen1>();
    root->presentViewController(reader, false);
    for (auto o : {InterfaceOrientation::LandscapeRight, InterfaceOrientation::Portrait}) {
        Application::sharedApplication().setStatusBarOrientation(o);
        ASSERT_TRUE(input.followScreen().has_value());
        EXPECT_EQ(reader->view()->frame(), window->bounds()) << "the screen on top fills the turned window";
    }
    root->dismissViewControllerAnimated(false);
    RunLoop::main().runPending();
    EXPECT_EQ(root->view()->frame(), window->bounds());
    EXPECT_EQ(content->frame(), contentFrame);
    EXPECT_EQ(button->frame(), buttonFrame);
    input.pointerDown(at);
    input.pointerUp(at);
    EXPECT_EQ(taps, 1);

    // Dismissed while the window lies turned, the screen below takes the turned size once.
    root->presentViewController(std::make_shared<Screen1>(), false);
    Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
    ASSERT_TRUE(input.followScreen().has_value());
    EXPECT_EQ(root->view()->frame(), Rect(0, 0, 320, 568)) << "covered: as it was";
    root->dismissViewControllerAnimated(false);
    RunLoop::main().runPending();
    EXPECT_EQ(root->view()->frame(), Rect(0, 0, 568, 320));

    // A screen replaced by another at once while the window turns (the reader turning itself back) is
    // no reveal: the screen below stays as it was, covered all along.
    Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::Portrait);
    ASSERT_TRUE(input.followScreen().has_value());
    auto probe = View::create(Rect(0, 300, 320, 200));
    probe->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    auto inner = View::create(Rect(20, 150, 120, 40));
    inner->setAutoresizingMask(kAutoresizingFlexibleTopMargin | kAutoresizingFlexibleBottomMargin);
    probe->addSubview(inner);
    root->view()->addSubview(probe);
    root->presentViewController(std::make_shared<Screen1>(), false);
    Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
    ASSERT_TRUE(input.followScreen().has_value());
    root->dismissViewControllerAnimated(false);
    root->presentViewController(std::make_shared<Screen1>(), false);
    Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::Portrait);
    RunLoop::main().runPending();
    ASSERT_TRUE(input.followScreen().has_value());
    root->dismissViewControllerAnimated(false);
    RunLoop::main().runPending();
    EXPECT_EQ(root->view()->frame(), Rect(0, 0, 320, 568));
    EXPECT_EQ(inner->frame(), Rect(20, 150, 120, 40));
}

// A control that a view makes in its own constructor (before anything owns the view) takes a click
// once the view is shown, as any other control does.
TEST_F(ScreenInputTest, AControlMadeInItsViewsConstructorTakesAClick) {
    class Bar : public View {
    public:
        explicit Bar(const Rect& frame) : View(frame) {
            button = Button::create(Rect(250, 500, 45, 45));
            button->addAction([this](Control&) { ++taps; }, kControlEventTouchUpInside);
            addSubview(button);
        }
        std::shared_ptr<Button> button;
        int taps = 0;
    };
    auto bar = std::make_shared<Bar>(Rect(0, 0, 320, 568));
    root->view()->addSubview(bar);
    EXPECT_EQ(bar->button->superview(), bar);
    const Point at(272, 522);
    input.pointerDown(at);
    input.pointerUp(at);
    EXPECT_EQ(bar->taps, 1);
}

// A quick second click on what opened a screen does not go through to the screen sliding in (a double
// click on a cover opens the comic, not its reader); once it is in place it takes clicks.
TEST_F(ScreenInputTest, AScreenSlidingInTakesNoClickUntilItIsInPlace) {
    auto first = std::make_shared<Screen1>();
    auto nav = NavigationController::initWithRootViewController(first);
    window->setRootViewController(nav);
    auto second = std::make_shared<Screen1>();
    auto button = Button::create(Rect(100, 300, 120, 44));
    second->view()->addSubview(button);
    int taps = 0;
    button->addAction([&](Control&) { ++taps; }, kControlEventTouchUpInside);
    auto click = [&] {
        const Point at = button->convertPointToRoot(button->bounds().center());
        input.pointerDown(at);
        input.pointerUp(at);
    };
    nav->pushViewController(second, true);
    click();
    EXPECT_EQ(taps, 0);
    advance(kTransitionDuration + 0.01);
    click();
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(second->view()->isUserInteractionEnabled());
}

}  // namespace

// A click is judged by when the person made it: one made while a screen slid in or was presented, which
// the program could handle only once the screen was in place (it was busy building it), reaches neither
// the screen that came in nor the one it covered. One made after it is a tap as usual.
TEST_F(ScreenInputTest, AClickMadeWhileAScreenCameInIsNotTakenThoughHandledOnlyOnceItIsInPlace) {
    auto first = std::make_shared<Screen1>();
    auto nav = NavigationController::initWithRootViewController(first);
    window->setRootViewController(nav);
    auto second = std::make_shared<Screen1>();
    auto third = std::make_shared<Screen1>();
    auto opener = Button::create(Rect(20, 100, 100, 44));
    auto firstBelow = Button::create(Rect(20, 300, 100, 44));
    first->view()->addSubview(opener);
    first->view()->addSubview(firstBelow);
    auto presenter = Button::create(Rect(20, 300, 100, 44));  // where the first screen's lower button is
    second->view()->addSubview(presenter);
    auto thirdButton = Button::create(Rect(20, 200, 100, 44));
    third->view()->addSubview(thirdButton);
    int pushes = 0, firstBelowTaps = 0, presents = 0, thirdTaps = 0;
    opener->addAction([&](Control&) { ++pushes; nav->pushViewController(second, true); }, kControlEventTouchUpInside);
    firstBelow->addAction([&](Control&) { ++firstBelowTaps; }, kControlEventTouchUpInside);
    presenter->addAction([&](Control&) { ++presents; second->presentViewController(third, true); },
                         kControlEventTouchUpInside);
    thirdButton->addAction([&](Control&) { ++thirdTaps; }, kControlEventTouchUpInside);
    // The device's clock starts at 500 s when the loop's is where it is now.
    const double origin = RunLoop::main().clockSeconds() - 500;
    auto deviceNow = [&] { return RunLoop::main().clockSeconds() - origin; };
    auto clickMadeAt = [&](const std::shared_ptr<View>& on, double made) {
        const Point p = on->convertPointToRoot(on->bounds().center());
        input.pointerDown(p, false, made);
        input.pointerUp(p);
    };

    const double pushed = deviceNow();
    clickMadeAt(opener, pushed);
    ASSERT_EQ(pushes, 1);
    // Busy until the slide is over; then the click made in the middle of it is handled.
    advance(kTransitionDuration + 0.1);
    ASSERT_EQ(second->appearance(), ViewController::Appearance::Appeared);
    clickMadeAt(presenter, pushed + 0.15);
    EXPECT_EQ(presents, 0) << "a click made while the screen slid in reached it";
    EXPECT_EQ(firstBelowTaps, 0) << "a click made while the screen slid in reached the one it covered";
    clickMadeAt(presenter, deviceNow());
    EXPECT_EQ(presents, 1) << "a click made once the screen was in place";

    // The same for a screen presented over it.
    const double presented = deviceNow();
    advance(kTransitionDuration + 0.1);
    ASSERT_EQ(third->appearance(), ViewController::Appearance::Appeared);
    clickMadeAt(thirdButton, presented + 0.2);
    EXPECT_EQ(thirdTaps, 0) << "a click made while the screen was presented reached it";
    advance(TapGestureRecognizer::kMaxTapInterval + 0.1);
    clickMadeAt(thirdButton, deviceNow());
    EXPECT_EQ(thirdTaps, 1);
}
