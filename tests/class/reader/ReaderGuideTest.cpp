// The gesture guide: which zones and names each reader kind and width gets, the lines under the labels,
// the green tint, and the one tap that removes it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "PageViewsTestSupport.h"
#include "ReaderTestSupport.h"
#include "class/reader/GuideView.h"
#include "class/reader/HelpView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

using namespace platform;
using pagetest::FakePagedReader;
using pagetest::FakeStripReader;

namespace {

constexpr double W = 320, H = 568;  // the test screen, upright

// One label the guide should show. The frame is in the button's coordinates, and the size is the
// font's point size, which a case gives only when it isn't 22.
struct Zone {
    std::string text;
    Rect frame;
    double size = 22;
};

// One row of the layout table. The labels must be listed in the order the guide adds them, because
// the test compares them by position.
struct GuideCase {
    const char* name;
    bool strip;
    double width;
    std::vector<Zone> labels;
    // Only the first of the four lines has its frame checked; for the others the count alone is
    // tested.
    Rect firstLine;
};

// GoogleTest finds this by argument lookup and prints the case name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const GuideCase& c, std::ostream* os) { *os << c.name; }

// Frames built from fractions of the screen may differ from ours in the last bit.
testing::AssertionResult nearFrame(const Rect& a, const Rect& b) {
    // The tolerance is absolute and applies to each of the four numbers separately, so one
    // coordinate that is off fails the whole frame.
    const double av[] = {a.x(), a.y(), a.width(), a.height()}, bv[] = {b.x(), b.y(), b.width(), b.height()};
    for (int i = 0; i < 4; ++i)
        if (std::abs(av[i] - bv[i]) > 1e-9)
            return testing::AssertionFailure() << a.x() << "," << a.y() << "," << a.width() << "," << a.height()
                                               << " vs " << b.x() << "," << b.y() << "," << b.width() << ","
                                               << b.height();
    return testing::AssertionSuccess();
}

// GoogleTest appends this to the test name, so each case name must be unique and hold only letters
// and digits.
std::string guideCaseName(const testing::TestParamInfo<GuideCase>& info) { return info.param.name; }

class ReaderGuideTest : public readertest::ReaderTest {
protected:
    // Presents the new reader from root without animation. A test that wants a second reader
    // dismisses the first one before calling this again.
    std::shared_ptr<ViewController> reader(bool strip) {
        std::shared_ptr<ViewController> r;
        if (strip) r = FakeStripReader::init(); else r = FakePagedReader::init();
        root->presentViewController(r, false);
        return r;
    }
    // Looks only at direct subviews of the button and keeps their order, which is what lets the
    // results be matched to the table by index.
    static std::vector<std::shared_ptr<Label>> labels(const GuideView& g) {
        std::vector<std::shared_ptr<Label>> out;
        for (const auto& v : g.btn()->subviews())
            if (auto l = std::dynamic_pointer_cast<Label>(v)) out.push_back(l);
        return out;
    }
    static std::vector<std::shared_ptr<ImageView>> lines(const GuideView& g) {
        std::vector<std::shared_ptr<ImageView>> out;
        for (const auto& v : g.btn()->subviews())
            if (auto l = std::dynamic_pointer_cast<ImageView>(v); l && l->superview() == g.btn()) out.push_back(l);
        return out;
    }
};

class GuideLayoutTest : public ReaderGuideTest, public testing::WithParamInterface<GuideCase> {};

TEST_P(GuideLayoutTest, NamesTheZonesOfItsReaderAndWidth) {
    const GuideCase& c = GetParam();
    auto parent = reader(c.strip);
    // The height is the screen side that the width is not: 320 gives 568, and 568 gives 320.
    auto guide = GuideView::initWithFrame_parent(Rect(0, 0, c.width, c.width == W ? H : W), parent);
    auto found = labels(*guide);
    // Must stop the test on a mismatch, since the loop below indexes the expected list with the
    // found list's positions.
    ASSERT_EQ(found.size(), c.labels.size());
    for (size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(c.labels[i].text);
        EXPECT_EQ(found[i]->text(), c.labels[i].text);
        EXPECT_TRUE(nearFrame(found[i]->frame(), c.labels[i].frame));
        EXPECT_EQ(found[i]->font().name, "Helvetica-Bold");
        EXPECT_EQ(found[i]->font().pointSize, c.labels[i].size);
        EXPECT_EQ(found[i]->textAlignment(), TextAlignment::Center);
        EXPECT_EQ(found[i]->textColor(), Color::white());
        EXPECT_EQ(found[i]->numberOfLines(), 1);
    }
    // Four dark lines, laid down before the labels.
    auto ls = lines(*guide);
    // Also guards the ls[0] reads below against an empty list.
    ASSERT_EQ(ls.size(), 4u);
    EXPECT_TRUE(nearFrame(ls[0]->frame(), c.firstLine));
    EXPECT_EQ(ls[0]->backgroundColor(), Color::black());
    EXPECT_DOUBLE_EQ(ls[0]->alpha(), 0.6);
    // Subviews are drawn in order, so the first one lies at the very back, under the labels.
    EXPECT_EQ(guide->btn()->subviews().front(), ls[0]);
}

// The fractions are of the guide's own width and height, so the sideways cases swap W and H.
// StripUpright: the top zone ends at 0.25 * 568 = 142, the menu zone runs from there for 227.2,
// and the bottom zone starts at 369.2. PagedSideways: the middle band spans 80 to 240 and splits
// at 187.44 and 380.56, giving five labels but still four lines, with the menu label in the larger
// font.
INSTANTIATE_TEST_SUITE_P(
    Layouts, GuideLayoutTest,
    testing::Values(
        GuideCase{"StripUpright", true, W,
                  {{"向上滑动", Rect(0, 0, W, 0.25 * H)},
                   {"显示菜单", Rect(0.25 * W, 0.25 * H, 0.5 * W, 0.4 * H)},
                   {"向下滑动", Rect(0, 0.65 * H, W, 0.35 * H)}},
                  Rect(0, 0.25 * H, W, 5)},
        GuideCase{"StripSideways", true, H,
                  {{"向上滑动", Rect(0, 0, H, 0.25 * W)},
                   {"显示菜单", Rect(0.33 * H, 0.25 * W, 0.34 * H, 0.4 * W)},
                   {"向下阅读", Rect(0, 0.65 * W, H, 0.35 * W)}},
                  Rect(0, 0.25 * W, H, 5)},
        GuideCase{"PagedUpright", false, W,
                  {{"上一页", Rect(0, 0, 0.25 * W, H)},
                   {"显示菜单", Rect(0.25 * W, 0.33 * H, 0.5 * W, 0.34 * H)},
                   {"下一页", Rect(0.75 * W, 0, 0.25 * W, H)}},
                  Rect(0.25 * W, 0, 5, H)},
        GuideCase{"PagedSideways", false, H,
                  {{"向上滑动", Rect(0, 0, H, 0.25 * W)},
                   {"显示菜单", Rect(0.33 * H, 0.25 * W, 0.34 * H, 0.5 * W), 28},
                   {"向下滑动", Rect(0, 0.75 * W, H, 0.25 * W)},
                   {"上一页", Rect(0, 0.25 * W, 0.33 * H, 0.5 * W)},
                   {"下一页", Rect(0.67 * H, 0.25 * W, 0.33 * H, 0.5 * W)}},
                  Rect(0, 0.25 * W, H, 5)}),
    guideCaseName);

TEST_F(ReaderGuideTest, TheWholeGuideIsOneGreenButton) {
    auto parent = reader(false);
    const Rect frame(0, 0, W, H);
    auto guide = GuideView::initWithFrame_parent(frame, parent);
    ASSERT_TRUE(guide->btn());
    EXPECT_EQ(guide->subviews().size(), 1u);
    EXPECT_EQ(guide->btn()->frame(), frame);
    EXPECT_EQ(guide->btn()->backgroundColor(), Color::rgb255(29, 125, 19, 0.8));
}

TEST_F(ReaderGuideTest, AWidthOfNeitherScreenSideShowsOnlyTheTint) {
    // 300 equals neither 320 nor 568, so no layout applies to either kind of reader.
    for (bool strip : {true, false}) {
        auto guide = GuideView::initWithFrame_parent(Rect(0, 0, 300, 500), reader(strip));
        EXPECT_TRUE(guide->btn()->subviews().empty()) << (strip ? "strip" : "paged");
        // Frees root to present the other kind of reader on the next pass.
        root->dismissViewControllerAnimated(false);
    }
    // A parent that is no reader gets the tint alone too, and no parent at all does not crash.
    EXPECT_TRUE(GuideView::initWithFrame_parent(Rect(0, 0, W, H), root)->btn()->subviews().empty());
    EXPECT_TRUE(GuideView::initWithFrame_parent(Rect(0, 0, W, H), nullptr)->btn()->subviews().empty());
}

TEST_F(ReaderGuideTest, ATapAnywhereRemovesTheGuideStackedGuidesOneAtATime) {
    auto parent = reader(false);
    auto first = GuideView::initWithFrame_parent(parent->view()->bounds(), parent);
    auto second = GuideView::initWithFrame_parent(parent->view()->bounds(), parent);
    // Order matters: the guide added last lies on top and takes the first tap.
    parent->view()->addSubview(first);
    parent->view()->addSubview(second);
    // On a label ("下一页" on the right quarter) and on a line: both lie on the button.
    parent->view()->simulateTap(Point(0.875 * W, 0.5 * H));
    // The tap fell at (280, 284), inside the right label's 240 to 320. It may remove only the top
    // guide; the one below must stay for the next tap.
    EXPECT_FALSE(second->superview());
    EXPECT_EQ(first->superview(), parent->view());
    // x = 82 lies within the first line, which covers 80 to 85 over the full height.
    parent->view()->simulateTap(Point(0.25 * W + 2, 0.1 * H));
    EXPECT_FALSE(first->superview());
}

TEST_F(ReaderGuideTest, HelpOverlayPlacesItsPicturesForEitherOrientation) {
    // The sideways frame is 568.4 wide, but the expected positions use 568: the frame is kept as
    // given while the pictures are placed by the exact screen side. A quarter is thus 142, not
    // 142.1.
    struct Case { const char* name; Rect frame; double w, h; } cases[] = {
        {"upright", Rect(0, 0, W, H), W, H}, {"sideways", Rect(0, 0, H + 0.4, W), H, W}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto help = HelpView::create();
        help->layoutSubviewsWithFrame(c.frame);
        EXPECT_EQ(help->frame(), c.frame);
        EXPECT_EQ(help->sliptoTurnpageView()->center(), Point(0.25 * c.w, 0.125 * c.h));
        EXPECT_EQ(help->fingerZoominorout()->center(), Point(0.75 * c.w, 0.125 * c.h));
        // The panel keeps 20 from the right edge and 45 from the bottom. Upright, its origin is
        // 320 - 180 = 140 and 568 - 120 = 448.
        EXPECT_EQ(help->displayTucaopanel()->frame(), Rect(c.w - 20 - 160, c.h - 45 - 75, 160, 75));
        EXPECT_EQ(help->displayMenuBtn()->center(), Point(0.5 * c.w, 0.5 * c.h));
    }
}

TEST_F(ReaderGuideTest, HelpOverlayGoesWithATapOnItsButton) {
    auto help = HelpView::create();
    root->view()->addSubview(help);
    help->layoutSubviewsWithFrame(root->view()->bounds());
    // Fires the button's action directly, without hit testing, so this covers what the action does
    // and not whether a touch reaches the button.
    help->displayMenuBtn()->sendActionsForControlEvents(kControlEventTouchUpInside);
    EXPECT_FALSE(help->superview());
}

}  // namespace
