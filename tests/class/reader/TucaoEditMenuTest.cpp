// The on-page comment editor's radial menu on the manual clock: where the cluster and the fan go for
// each quarter of the screen, the staggered opening and closing, the three delegate buttons, the hints
// of move and resize, and dragging and resizing with a held press within the screen's limits.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ReaderViewsTestSupport.h"
#include "class/comment/TucaoView.h"
#include "class/common/Utility.h"
#include "class/model/TucaoDTO.h"
#include "class/reader/TuCaoEditManager.h"
#include "class/reader/TucaoEditMenuView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Window.h"
#include "platform/window/ScreenInput.h"
#include "tests/support/LayoutCheck.h"

using namespace platform;

namespace {

// Writes down the menu's three closing requests as words. The cancelling call is recorded as
// "return", matching the name of its button.
class RecordingDelegate : public TucaoMenuViewDelegate {
public:
    void confirmPubTuCao() override { calls.push_back("confirm"); }
    void deleteTuCaoView() override { calls.push_back("delete"); }
    void cancleEditTuCao() override { calls.push_back("return"); }
    std::vector<std::string> calls;
};

// Fan positions come from sines and cosines, so points are compared within 0.01 on each axis and
// not exactly.
void expectNear(Point a, Point b, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, 0.01) << what;
    EXPECT_NEAR(a.y, b.y, 0.01) << what;
}

class TucaoEditMenuTest : public readertest::ReaderViewsTest {
protected:
    void SetUp() override {
        ReaderViewsTest::SetUp();
        window = Window::create(Rect(0, 0, 320, 568));
        window->setBackgroundColor(Color(0.85, 0.85, 0.8, 1));
        window->makeKeyAndVisible();
    }
    // The menu is released before the window that shows it, and both before the base fixture is
    // taken down.
    void TearDown() override {
        menu.reset();
        window.reset();
        ReaderViewsTest::TearDown();
    }
    // A comment with the text at the box (screen points) in an opened menu turned by the angle.
    std::shared_ptr<TucaoEditMenuView> open(Rect box, double angle, const std::string& text = "前方高能") {
        auto dto = TucaoDTO::init();
        dto->setContent(text);
        // The comment's record holds whole numbers, so fractions of the box are cut off here; the
        // view is given the full box separately.
        dto->setX(int64_t(box.origin.x));
        dto->setY(int64_t(box.origin.y));
        dto->setWidth(int64_t(box.width()));
        dto->setHeight(int64_t(box.height()));
        auto view = TucaoView::initWithTucao(dto);
        view->setCurrentViewRect(box);
        menu = TucaoEditMenuView::initWithFrame_withRotation_withStartPoint_withLabel(Rect(0, 0, 320, 568), angle,
                                                                                      Point(1, 1), view);
        menu->delegate = delegate;
        window->addSubview(menu);
        // The fan sends out one button per tick, so seven ticks see all five out with two to
        // spare. Tests that use this helper start with an opened, idle menu.
        advance(TucaoEditMenuView::kTimerInterval * 7);
        return menu;
    }
    // Items are indexed in the order confirm, delete, return, move, resize, the same order as the
    // menu's enum, so 3 and Move name the same button.
    std::shared_ptr<TucaoMenuItem> item(int i) const { return menu->menusArray()[size_t(i)]; }
    // The centre of a button in the menu's coordinates.
    Point centreOf(int i) const { return item(i)->convertPoint_toView(item(i)->bounds().center(), menu.get()); }
    // Holds a press on the button until the menu takes it.
    void holdOn(int i) {
        // The press has to outlast the long press limit before the menu takes the button; 0.05 s
        // past it is enough. The finger is still down on return, so the caller must move or lift
        // it.
        menu->simulateTouchDown(centreOf(i));
        advance(TucaoEditMenuView::kLongPressSeconds + 0.05);
        ASSERT_EQ(menu->pressedItem(), item(i));
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<TucaoEditMenuView> menu;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(TucaoEditMenuTest, TheClusterAndTheFanFollowTheQuarterOfTheComment) {
    // At a quarter turn the cluster starts at the comment's own origin. Unturned it goes 140 up,
    // 200 - 140 = 60; at a half turn 140 left, 100 - 140 = -40; at three quarters it does both.
    // The start point moves to a different corner of the cluster each time.
    struct Case {
        double angle;
        Point origin, start;
    } cases[] = {
        {M_PI / 2, Point(100, 200), Point(7, 12)},
        {0, Point(100, 60), Point(14, 137)},
        {M_PI, Point(-40, 200), Point(132, 10)},
        {3 * M_PI / 2, Point(-40, 60), Point(136, 133)},
    };
    for (const auto& c : cases) {
        const auto place = TucaoEditMenuView::caclulateMenuViewLocation(100, 200, c.angle);
        expectNear(place.origin, c.origin, "origin at " + std::to_string(c.angle));
        expectNear(place.startPoint, c.start, "start at " + std::to_string(c.angle));
    }
    // Unturned the fan runs from straight up to nearly straight right; a quarter turn runs it right to down.
    const Point s(50, 50);
    // The arguments are button index, button count, fan centre and angle. Ends lie 120 from the
    // centre and far points 140, so button 0 goes from y 50 to -70 and -90; a quarter turn sends
    // it right instead, to x 170.
    expectNear(TucaoEditMenuView::fanPoints(0, 5, s, 0).end, Point(50, -70), "button 0 unturned");
    expectNear(TucaoEditMenuView::fanPoints(0, 5, s, 0).farPoint, Point(50, -90), "far point");
    expectNear(TucaoEditMenuView::fanPoints(0, 5, s, M_PI / 2).end, Point(170, 50), "button 0 turned");
    const auto last = TucaoEditMenuView::fanPoints(4, 5, s, 0).end;
    // The last button sits 86.4 degrees clockwise from straight up, so its end is near (169.8,
    // 42.5). With the quarter turn added it comes to about y 169.8, which the looser check against
    // 160 covers.
    const double a = 86.4 * M_PI / 180;
    EXPECT_NEAR(last.x, 50 + 120 * std::sin(a), 0.01);
    EXPECT_NEAR(last.y, 50 - 120 * std::cos(a), 0.01);
    EXPECT_GT(TucaoEditMenuView::fanPoints(4, 5, s, M_PI / 2).end.y, 160);  // turned: nearly straight down
}

TEST_F(TucaoEditMenuTest, TheFanOpensOneButtonPerTickAndClosesBackToItsCentre) {
    auto dto = TucaoDTO::init();
    dto->setContent(std::string("画风好评"));
    dto->setX(20);
    dto->setY(30);
    auto view = TucaoView::initWithTucao(dto);
    view->setCurrentViewRect(Rect(20, 30, 60, 14));
    // Built by hand because the helper would already have run the opening. The start point passed
    // is empty, yet the buttons gather at (7, 12), the start worked out for a quarter turn.
    menu = TucaoEditMenuView::initWithFrame_withRotation_withStartPoint_withLabel(Rect(0, 0, 320, 568), M_PI / 2,
                                                                                  Point(), view);
    window->addSubview(menu);
    // The menu takes the comment view in as its own subview, so the two share one coordinate
    // system while editing.
    EXPECT_EQ(view->superview().get(), menu.get());
    EXPECT_EQ(menu->moveableView()->frame(), Rect(20, 30, 145, 145));
    ASSERT_EQ(menu->menusArray().size(), 5u);
    for (const auto& i : menu->menusArray()) expectNear(i->center(), Point(7, 12), "collapsed");
    EXPECT_TRUE(menu->expanding());

    // The extra millisecond carries the clock just past the first tick, so exactly one button has
    // moved.
    advance(TucaoEditMenuView::kTimerInterval + 0.001);
    expectNear(item(0)->center(), item(0)->endPoint, "first button out after one tick");
    expectNear(item(1)->center(), Point(7, 12), "second still in");
    menu->setExpanding(false);  // asked while opening: ignored
    advance(TucaoEditMenuView::kTimerInterval * 6);
    // A finished run clears the timer. With the buttons at their end points, this shows that the
    // close asked for halfway was dropped and not kept for later.
    EXPECT_FALSE(menu->timer());
    for (const auto& i : menu->menusArray()) expectNear(i->center(), i->endPoint, "open");
    EXPECT_EQ(menu->viewWithTag(TucaoEditMenuView::kFirstItemTag + 4), item(4));
    EXPECT_SCREEN_OK(menu, "tucao-edit-menu");

    // The same call is obeyed now that no opening is running; the buttons return to the centre
    // they came from.
    menu->setExpanding(false);
    advance(TucaoEditMenuView::kTimerInterval * 7);
    EXPECT_FALSE(menu->timer());
    for (const auto& i : menu->menusArray()) expectNear(i->center(), Point(7, 12), "closed");
}

TEST_F(TucaoEditMenuTest, ThreeButtonsEndTheEditAndMoveAndResizeOnlyHintWhenTapped) {
    open(Rect(30, 300, 80, 14), 0);
    for (int i : {0, 1, 2}) item(i)->btn()->simulateTap();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"confirm", "delete", "return"}));

    // Both frames are taken before the move and resize buttons are tapped, to show afterwards that
    // a tap without a drag leaves comment and cluster in place.
    const Rect before = menu->tucaoView()->frame();
    const Rect cluster = menu->moveableView()->frame();
    for (auto [i, hint] : {std::pair{3, TucaoEditMenuView::kMoveHint}, std::pair{4, TucaoEditMenuView::kResizeHint}}) {
        item(i)->btn()->simulateTap();
        auto hud = ProgressHUD::HUDForView(menu);
        ASSERT_TRUE(hud);
        EXPECT_EQ(hud->labelText(), hint);
        EXPECT_FALSE(item(i)->isShowingPressedImage());
        // Waits out the hint and its fade, so the next pass cannot mistake the old hint for its
        // own.
        advance(TucaoEditMenuView::kHintSeconds + ProgressHUD::kFadeSeconds + 0.1);
        EXPECT_FALSE(ProgressHUD::HUDForView(menu)) << "the hint goes after a second";
    }
    EXPECT_EQ(menu->tucaoView()->frame(), before);
    EXPECT_EQ(menu->moveableView()->frame(), cluster);
    EXPECT_EQ(delegate->calls.size(), 3u);
}

// Clicked through the window as a person does, slowly: a click held past the menu's long press is still
// the button's, on every button; a held move or resize that drags is a drag and no click.
TEST_F(TucaoEditMenuTest, AClickHeldPastTheLongPressIsStillTheButtonsOwn) {
    // Each case sets either the delegate call or the hint and leaves the other null; the checks
    // below turn the null one into an empty list or an empty string, so both outcomes are tested
    // for every button.
    struct Case {
        int item;
        const char* call;  // what the delegate hears, or none for the hints
        const char* hint;
    };
    const Case cases[] = {{TucaoEditMenuView::Confirm, "confirm", nullptr},
                          {TucaoEditMenuView::Delete, "delete", nullptr},
                          {TucaoEditMenuView::Return, "return", nullptr},
                          {TucaoEditMenuView::Move, nullptr, TucaoEditMenuView::kMoveHint},
                          {TucaoEditMenuView::Resize, nullptr, TucaoEditMenuView::kResizeHint}};
    ScreenInput input;
    for (const auto& c : cases) {
        // One hold ends just past the long press limit and the other goes on for 3 s, so the
        // result must not depend on how far past the limit the lift comes.
        for (double held : {TucaoEditMenuView::kLongPressSeconds + 0.05, 3.0}) {
            SCOPED_TRACE(std::to_string(c.item) + " held " + std::to_string(held));
            delegate->calls.clear();
            open(Rect(30, 300, 80, 14), 0);
            // Input through the window uses root coordinates, so the button's centre is converted
            // from the menu's own.
            const Point at = menu->convertPointToRoot(centreOf(c.item));
            input.pointerDown(at);
            advance(held);
            input.pointerUp(at);
            EXPECT_EQ(delegate->calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
            auto hud = ProgressHUD::HUDForView(menu);
            EXPECT_EQ(hud ? hud->labelText() : std::string(), c.hint ? c.hint : "");
            EXPECT_FALSE(item(c.item)->isShowingPressedImage());
            EXPECT_FALSE(menu->pressedItem());
            // Each round opens a new menu in the same window. The old one is removed and its hint
            // given time to run out, so neither is left for the next round.
            menu->removeFromSuperview();
            advance(TucaoEditMenuView::kHintSeconds + ProgressHUD::kFadeSeconds + 0.1);
        }
    }
    // A held move dragged: the menu moves, and the lift shows no hint.
    open(Rect(40, 50, 100, 20), M_PI / 2);
    const Point from = menu->convertPointToRoot(centreOf(TucaoEditMenuView::Move));
    input.pointerDown(from);
    advance(TucaoEditMenuView::kLongPressSeconds + 0.05);
    // The drag of (30, 40) takes the comment from (40, 50) to (70, 90). Having moved, the press no
    // longer counts as a click, so the lift must bring up no hint.
    input.pointerMoved(Point(from.x + 30, from.y + 40));
    input.pointerUp(Point(from.x + 30, from.y + 40));
    EXPECT_EQ(menu->tucaoView()->frame(), Rect(70, 90, 100, 20));
    EXPECT_FALSE(ProgressHUD::HUDForView(menu));
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(TucaoEditMenuTest, AHeldMoveDragsMenuAndCommentWithinTheScreen) {
    open(Rect(40, 50, 100, 20), M_PI / 2);
    holdOn(TucaoEditMenuView::Move);
    EXPECT_TRUE(item(3)->isShowingPressedImage());
    // The finger's position is kept in menu coordinates and advances on every step, including
    // those the menu ignores. That is what lets the later steps show where the menu measures from.
    Point finger = centreOf(3);
    auto drag = [&](double dx, double dy) {
        finger = Point(finger.x + dx, finger.y + dy);
        menu->simulateTouchMove(finger);
    };

    drag(30, 40);
    EXPECT_EQ(menu->tucaoView()->frame(), Rect(70, 90, 100, 20));
    EXPECT_EQ(menu->moveableView()->frame(), Rect(70, 90, 145, 145));
    EXPECT_EQ(menu->tucao()->width(), 100);
    EXPECT_EQ(menu->tucao()->height(), 20);

    // The step would put the left edge at 70 - 200 = -130. The whole step is dropped; the frame is
    // not pushed against the edge.
    drag(-200, 0);  // the cluster would leave the screen: this step is ignored
    EXPECT_EQ(menu->tucaoView()->frame(), Rect(70, 90, 100, 20));
    // The finger is now far left of where it last moved the menu. Measured from there the step
    // would be -190 and be ignored too; measured from the newest position it is +10, so x goes
    // from 70 to 80.
    drag(10, 0);  // measured from the newest finger position
    EXPECT_EQ(menu->tucaoView()->frame(), Rect(80, 90, 100, 20));
    drag(0, 500);  // off the bottom
    EXPECT_EQ(menu->tucaoView()->frame(), Rect(80, 90, 100, 20));

    menu->simulateTouchUp(finger);
    EXPECT_FALSE(menu->pressedItem());
    EXPECT_FALSE(item(3)->isShowingPressedImage());
}

TEST_F(TucaoEditMenuTest, AHeldResizeTradesWidthForHeightAndKeepsOneLine) {
    open(Rect(40, 300, 100, 40), 0);
    // Measures one line of the same text in the label's own font. The width of 1000 keeps the text
    // from wrapping, so the height is that of a single line.
    const double line = Utility::heightForText_withFont_lineBreakMode_withWidth(
                            std::string("前方高能"), menu->tucaoView()->label()->font(), LineBreakMode::TruncatingTail, 1000)
                            .height;
    ASSERT_GT(line, 5);
    holdOn(TucaoEditMenuView::Resize);
    Point finger = centreOf(4);
    auto drag = [&](double dx, double dy) {
        finger = Point(finger.x + dx, finger.y + dy);
        menu->simulateTouchMove(finger);
        return menu->tucaoView()->frame();
    };

    // The larger of the two movements decides and the smaller is ignored: 10 right and 2 down
    // gives width 100 + 10 and height 40 - 10. Then 15 down gives height 30 + 15 = 45 and width
    // 110 - 15 = 95.
    EXPECT_EQ(drag(10, 2), Rect(40, 300, 110, 30));  // to the right: wider and lower
    EXPECT_EQ(drag(1, 15), Rect(40, 300, 95, 45));   // down: taller and narrower
    // The comment's record follows every accepted step, while its origin stays put: resizing moves
    // just the right and bottom edges.
    EXPECT_EQ(menu->tucao()->width(), 95);
    EXPECT_EQ(menu->tucao()->height(), 45);
    EXPECT_EQ(menu->tucao()->x(), 40);
    EXPECT_EQ(menu->tucao()->y(), 300);

    // Going sideways by this much leaves a height of 2 less than a line. With a line of 17, say,
    // the step is 30 and the height 45 - 30 = 15. It is still taken, because the box was tall
    // enough when the step began.
    const double thin = 45 - line + 2;  // leaves less than a line
    const Rect low = drag(thin, 0);
    EXPECT_LT(low.height(), line);
    EXPECT_EQ(drag(20, 0), low) << "a sideways step from below one line is ignored";
    EXPECT_EQ(drag(0, 1), low) << "a downward step that still leaves less than a line is ignored";
    // The growth is exactly 20, without the ignored 1 before it, so resizing also measures from
    // the newest finger position. The height goes from 2 below a line to 18 above it.
    EXPECT_EQ(drag(0, 20).height(), low.height() + 20) << "one that makes a line again is taken";
    const Rect kept = menu->tucaoView()->frame();
    EXPECT_EQ(drag(0, 600), kept) << "a step that would leave the screen is ignored";
    menu->simulateTouchUp(finger);
    EXPECT_FALSE(menu->pressedItem());
}

TEST_F(TucaoEditMenuTest, TheFanTurnsAwayFromTheNearestCorner) {
    const Size screen(320, 568);
    // The first four anchors lie one in each quarter, and the angle turns the fan towards the
    // middle: top left gives a quarter turn, right to down. The last two lie on the midlines, 320
    // / 2 = 160 and 568 / 2 = 284, and pin the result there: 0 at the exact centre, and at (160,
    // 100) the same angle as the bottom right.
    struct Case {
        Point anchor;
        double angle;
    } cases[] = {
        {Point(10, 10), M_PI / 2},        {Point(10, 500), 0},           {Point(300, 10), M_PI},
        {Point(300, 500), 3 * M_PI / 2},  {Point(160, 284), 0},          {Point(160, 100), 3 * M_PI / 2},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TuCaoEditManager::rotationForAnchor(c.anchor, screen), c.angle)
            << c.anchor.x << "," << c.anchor.y;
}

}  // namespace
