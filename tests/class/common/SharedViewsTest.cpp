// The top bar and the small shared views: delegate calls, link underline, aligned label, keyword view,
// tagged tap recognizer and the picture operations.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "class/common/FontView.h"
#include "class/common/KuvTapGestureRecognizer.h"
#include "class/common/TopBarView.h"
#include "class/common/UIHyperlinksButton.h"
#include "class/common/UIImageExt.h"
#include "class/common/Utility.h"
#include "class/common/VerticalAlignment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"

using namespace platform;

namespace {

class SharedViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& loop = RunLoop::main();
        loop.bindToCurrentThread();
        loop.reset();
        loop.useManualClock();
        Window::resetAll();
        Screen::mainScreen().reset();
    }
    void TearDown() override {
        Window::resetAll();
        RunLoop::main().reset();
        RunLoop::main().useRealClock();
    }
    // Callers pass the time a step needs to play out, such as half a second after a tap. Work
    // queued by the step runs before the clock moves, so delays it starts count from the right
    // moment.
    static void advance(double s) {
        RunLoop::main().runPending();
        RunLoop::main().advance(s);
        RunLoop::main().runPending();
    }
};

struct CountingDelegate : TopBarViewDelegate {
    int backs = 0, options = 0;
    void backLastPage() override { ++backs; }
    void optionExecute() override { ++options; }
};
// Leaves the option call to the interface's default, which lets the tests check that an unanswered
// tap has no effect.
struct BackOnlyDelegate : TopBarViewDelegate {
    int backs = 0;
    void backLastPage() override { ++backs; }
};
struct SilentDelegate : TopBarViewDelegate {};

TEST_F(SharedViewsTest, TopBarLoadsItsPartsAndColoursThem) {
    auto bar = TopBarView::initWithFrame(Rect(0, 0, 375, 47));
    ASSERT_TRUE(bar->title());
    ASSERT_TRUE(bar->backBtn());
    ASSERT_TRUE(bar->optionBtn());
    ASSERT_EQ(bar->subviews().size(), 1u);
    // The parts live in a single child view that must fill the bar. Their frames are therefore
    // relative to inner views, and the position checks below convert them to the bar's coordinates
    // first.
    EXPECT_EQ(bar->subviews().front()->frame(), Rect(0, 0, 375, 47));
    EXPECT_EQ(bar->title()->textColor(), Utility::colorWithHexString("7cad16"));
    EXPECT_EQ(bar->backBtn()->titleColorForState(kControlStateNormal), Utility::colorWithHexString("666666"));
    EXPECT_EQ(bar->optionBtn()->titleColorForState(kControlStateNormal), Utility::colorWithHexString("666666"));
    // Back on the left, option on the right, title between them, whatever the width.
    Rect back = bar->backBtn()->convertRect_toView(bar->backBtn()->bounds(), bar.get());
    Rect option = bar->optionBtn()->convertRect_toView(bar->optionBtn()->bounds(), bar.get());
    Rect title = bar->title()->convertRect_toView(bar->title()->bounds(), bar.get());
    EXPECT_EQ(back.minX(), 0);
    EXPECT_EQ(option.maxX(), 375);
    // Edges may touch but not overlap, so the comparison allows equality.
    EXPECT_LE(back.maxX(), title.minX());
    EXPECT_LE(title.maxX(), option.minX());
}

TEST_F(SharedViewsTest, TopBarTapsReachTheDelegateThatAnswers) {
    auto window = Window::create(Rect(0, 0, 320, 568));
    auto bar = TopBarView::initWithFrame(Rect(0, 0, 320, 45));
    window->addSubview(bar);
    // The option button waits hidden until a screen titles it and shows it.
    EXPECT_TRUE(bar->optionBtn()->isHidden());
    bar->optionBtn()->setTitle("更多");
    // A hidden button takes no touches in UIKit, so it is shown before any tap is simulated;
    // otherwise a missing option call would prove nothing.
    bar->optionBtn()->setHidden(false);
    auto tapBack = [&] { bar->backBtn()->simulateTap(); advance(0.5); };
    auto tapOption = [&] { bar->optionBtn()->simulateTap(); advance(0.5); };

    tapBack();  // no delegate: nothing happens
    tapOption();

    auto both = std::make_shared<CountingDelegate>();
    bar->setDelegate(both);
    // One back tap and two option taps give different counts, so swapped wiring would be noticed.
    tapBack();
    tapOption();
    tapOption();
    EXPECT_EQ(both->backs, 1);
    EXPECT_EQ(both->options, 2);

    auto backOnly = std::make_shared<BackOnlyDelegate>();
    bar->setDelegate(backOnly);
    // This delegate does not answer the option tap. The tap must be harmless, and it must not
    // reach the previous delegate either, whose count stays at 2.
    tapOption();
    tapBack();
    EXPECT_EQ(backOnly->backs, 1);
    EXPECT_EQ(both->options, 2);

    auto silent = std::make_shared<SilentDelegate>();
    bar->setDelegate(silent);
    tapBack();
    tapOption();
    EXPECT_EQ(backOnly->backs, 1);

    // The delegate is not owned: once the screen is gone the bar sends nothing.
    bar->setDelegate(both);
    std::weak_ptr<CountingDelegate> weak = both;
    // This drops the last strong reference, so the expiry check fails if the bar keeps its
    // delegate alive. The tap after it has nothing left to count and passes by not touching the
    // dead object.
    both.reset();
    EXPECT_TRUE(weak.expired());
    tapBack();
}

TEST_F(SharedViewsTest, HyperlinkUnderlineFollowsTheTouch) {
    auto window = Window::create(Rect(0, 0, 320, 568));
    auto link = UIHyperlinksButton::initWithFrame(Rect(10, 10, 120, 30));
    link->setTitle("查看历史");
    link->setTitleColor(Color::blue());
    link->titleLabel()->setHighlightedTextColor(Color::red());
    window->addSubview(link);
    // The title is blue, its highlighted text red and the line green, so each check below can tell
    // which of the three the line took.
    link->setColor(Color::green());
    EXPECT_EQ(link->lineColor(), Color::green());
    EXPECT_FALSE(link->isHighlight());

    link->simulateTouchDown(Point(60, 15));
    EXPECT_TRUE(link->isHighlight());
    // While the finger is down the line matches whatever colour the label shows at that moment, so
    // the check asks the label instead of naming a colour.
    EXPECT_EQ(link->lineColor(), link->titleLabel()->textColor());
    link->simulateTouchUp(Point(60, 15));
    EXPECT_FALSE(link->isHighlight());
    // Lifting the finger leaves the line in the label's highlighted colour; it does not go back to
    // the green set before the touch.
    EXPECT_EQ(link->lineColor(), Color::red());

    link->simulateTouchDown(Point(60, 15));
    link->simulateTouchCancel();
    EXPECT_TRUE(link->isHighlight());  // a cancel leaves the flag as it was
    EXPECT_EQ(link->lineColor(), Color::red());

    // The line spans the full width, from 5 to 5 + 50 = 55. The rectangle's bottom is 6 + 20 = 26,
    // and with -4 the line lies at 23, one below 26 - 4.
    auto [from, to] = UIHyperlinksButton::underline(Rect(5, 6, 50, 20), -4);
    EXPECT_EQ(from, Point(5, 23));
    EXPECT_EQ(to, Point(55, 23));
}

TEST_F(SharedViewsTest, VerticalAlignmentPlacesTheTextByType) {
    auto label = VerticalAlignment::create(Rect(0, 0, 200, 100));
    label->setText("描述");
    label->setFont(Font::systemFont(14));
    // The cast asks the base label, not the derived type that received the text. The base must
    // report nothing although a text was set.
    EXPECT_TRUE(static_cast<Label&>(*label).text().empty());  // the renderer must not draw it centred too
    const Rect b(0, 0, 200, 100);
    // Only 0 and 2 move the text to an edge. Any other value, here 1, 3 and -1, centres it, yet
    // the getter still returns the number exactly as it was set.
    struct Case {
        int32_t type;
        const char* where;
    } cases[] = {{0, "top"}, {2, "bottom"}, {1, "middle"}, {3, "middle"}, {-1, "middle"}};
    for (const auto& c : cases) {
        label->setVerticalAlignment(c.type);
        EXPECT_EQ(label->verticalAlignmentType(), c.type);
        Rect r = label->textRectForBounds_limitedToNumberOfLines(b, 1);
        // A rectangle without height would pass the top check without any text being measured, so
        // the test stops here in that case.
        ASSERT_GT(r.height(), 0);
        std::string where = c.where;
        if (where == "top") {
            EXPECT_EQ(r.y(), 0) << c.type;
        }
        if (where == "bottom") {
            EXPECT_DOUBLE_EQ(r.maxY(), 100) << c.type;
        }
        if (where == "middle") {
            // In bounds 100 high, a text 20 high would start at 40 when centred, and at 80 when
            // placed at the bottom.
            EXPECT_DOUBLE_EQ(r.y(), (100 - r.height()) / 2) << c.type;
        }
    }
}

TEST_F(SharedViewsTest, FontViewKeywordAndVisibleLength) {
    struct Case {
        const char* text;
        const char* keyword;
        // The limit counts characters, not bytes: six Chinese characters take 18 bytes in UTF-8
        // and still fit a limit of 6.
        int64_t n;
        const char* head;
        const char* highlighted;
        const char* tail;
        bool cut;
    } cases[] = {
        {"海贼王", "火影", 6, "", "", "海贼王", false},                  // keyword not in the text: all black
        {"OnePiece", "piece", 10, "One", "Piece", "", false},          // found ignoring case, drawn as written
        {"一二三四五六", "三", 6, "一二", "三", "四五六", false},         // exactly n: nothing cut
        {"一二三四五六七", "三", 6, "一二", "三", "四五六", true},        // n + 1: the last replaced by "..."
        {"一二三四五六七八", "六七", 6, "一二三四五", "六", "", true},    // runs past n: highlighted up to it
        {"一二三四五六七八", "七八", 6, "一二三四五", "", "六", true},    // starts at n or later: nothing red
    };
    // When the text is cut, the pieces together hold its first n characters. With 8 characters and
    // n = 6, a keyword at index 5 with length 2 would end at 7, so only its first character is
    // highlighted. At index 6 it lies wholly outside, and the sixth character goes to the tail
    // uncoloured.
    for (const auto& c : cases) {
        const Rect frame(10, 20, 300, 22);
        auto view = FontView::initWithFrame_withDrawText_KeyWord_visiableMaxCount(frame, c.text, c.keyword, c.n);
        auto p = view->pieces();
        EXPECT_EQ(p.head, c.head) << c.text;
        EXPECT_EQ(p.highlighted, c.highlighted) << c.text;
        EXPECT_EQ(p.tail, c.tail) << c.text;
        EXPECT_EQ(p.cut, c.cut) << c.text;
        if (!c.cut) {
            EXPECT_EQ(view->frame(), frame) << c.text;
        } else {
            EXPECT_EQ(view->frame().origin, frame.origin);
            EXPECT_EQ(view->frame().height(), frame.height());
            // A cut text gets a new width while its origin and height stay. The width depends on
            // the font's measurements, so the test asks only that it changed.
            EXPECT_NE(view->frame().width(), frame.width());
        }
    }
}

TEST_F(SharedViewsTest, TaggedTapRunsItsBlockWhileTheBlockLives) {
    auto window = Window::create(Rect(0, 0, 320, 568));
    auto view = View::create(Rect(0, 0, 100, 100));
    window->addSubview(view);
    auto tap = KuvTapGestureRecognizer::create();
    tap->setTag(200);
    view->addGestureRecognizer(tap);
    view->simulateTap(Point(50, 50));  // no block: nothing
    advance(0.5);

    int runs = 0;
    // The recognizer does not keep the block alive, so the caller has to hold this pointer for as
    // long as taps should count. A temporary passed straight in would be gone before the first
    // tap.
    auto block = std::make_shared<const KuvTapGestureRecognizer::ActionBlock>([&] { ++runs; });
    tap->addActionBlock(block);
    // Adding the block twice must not make one tap run it twice, which the count of 1 below
    // confirms.
    tap->addActionBlock(block);  // the recognizer adds itself as target once
    view->simulateTap(Point(50, 50));
    advance(0.5);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(tap->tag(), 200);

    block.reset();  // held weakly
    view->simulateTap(Point(50, 50));
    advance(0.5);
    EXPECT_EQ(runs, 1);
}

TEST_F(SharedViewsTest, ScaleAndCropPlacement) {
    // The larger of the two ratios is used so that the target is covered: 50/100 and 50/50 give 1,
    // and the picture stays 100 by 50. The extra width runs off to the right, since x stays 0.
    EXPECT_EQ(UIImageExt::scaleAndCropRect(Size(50, 50), Size(100, 50)), Rect(0, 0, 100, 50));
    // Extra height is split evenly instead: (50 - 100) / 2 = -25, so the middle of a tall picture
    // is kept.
    EXPECT_EQ(UIImageExt::scaleAndCropRect(Size(50, 50), Size(50, 100)), Rect(0, -25, 50, 100));
    EXPECT_EQ(UIImageExt::scaleAndCropRect(Size(50, 50), Size(50, 50)), Rect(0, 0, 50, 50));
    // A picture without width has no ratio to scale by, and the answer is an empty rectangle.
    EXPECT_EQ(UIImageExt::scaleAndCropRect(Size(50, 50), Size(0, 50)), Rect());

    auto wide = Image::solidColor(100, 50, Color8{255, 0, 0, 255});
    auto out = UIImageExt::imageByScalingAndCroppingForSize_WithImage(Size(50, 50), wide);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixelWidth(), 50);
    EXPECT_EQ(out->pixelHeight(), 50);
    EXPECT_EQ(UIImageExt::imageByScalingAndCroppingForSize_WithImage(Size(50, 50), nullptr), nullptr);
    // A target with a zero side gives null, just as a missing picture does, so callers have to
    // check the result.
    EXPECT_EQ(UIImageExt::imageByScalingAndCroppingForSize_WithImage(Size(0, 50), wide), nullptr);
}

TEST_F(SharedViewsTest, UprightAndZoomedPictures) {
    auto up = Image::solidColor(40, 20, Color8{0, 0, 255, 255});
    // An upright picture comes back as the same object, without a redraw; the comparison is
    // between pointers.
    EXPECT_EQ(UIImageExt::fixOrientation(up), up);
    auto turned = up->withOrientation(ImageOrientation::Right);
    auto fixed = UIImageExt::fixOrientation(turned);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->orientation(), ImageOrientation::Up);
    // The size is compared with the turned picture, not with the 40 by 20 source, so a layout made
    // for the turned one still fits.
    EXPECT_EQ(fixed->width(), turned->width());
    EXPECT_EQ(fixed->height(), turned->height());
    EXPECT_EQ(UIImageExt::fixOrientation(nullptr), nullptr);

    auto big = Image::solidColor(400, 300, Color8{0, 255, 0, 255});
    // Zooming by 2 changes the scale and not the pixels: 400 pixels at scale 2 measure 200 wide,
    // and 300 measure 150 high.
    auto half = UIImageExt::getPicZoomImage_WithZoomInt(big, 2);
    ASSERT_TRUE(half);
    EXPECT_DOUBLE_EQ(half->width(), 200);
    EXPECT_DOUBLE_EQ(half->height(), 150);
    EXPECT_EQ(half->scale(), 2);
    EXPECT_EQ(half->pixelWidth(), 400);
    EXPECT_EQ(UIImageExt::getPicZoomImage_WithZoomInt(nullptr, 2), nullptr);
}

}  // namespace
