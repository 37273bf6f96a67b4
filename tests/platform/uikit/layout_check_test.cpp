/*
 * Each test builds a small view tree in a window, runs the layout checker over it and compares the
 * outcome with what the tree should give. Trees expected to pass go through EXPECT_LAYOUT_OK;
 * faulty ones are matched by fragments of the report text and, in places, by the number of
 * findings. Positions are chosen against a 320 by 568 screen, so changing a frame can add or
 * remove a finding. The table-driven tests clear all windows before each case to keep cases apart.
 */
#include <string>

#include "core_support.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/LayoutCheck.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/Switch.h"
#include "platform/uikit/TextField.h"
#include "tests/support/LayoutCheck.h"

using namespace platform;

namespace {

class LayoutCheckTest : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        window = Window::create();
        window->makeKeyAndVisible();
    }
    // The button comes back unattached, so the caller must add it to a view before the check can
    // see it.
    std::shared_ptr<Button> titled(const Rect& r, const std::string& title = "OK") {
        auto b = Button::create(r);
        b->setTitle(title);
        return b;
    }
    std::shared_ptr<Window> window;
};

// Plain substring search: an expected text may be just a fragment of a finding, and an empty one
// would match any report.
bool mentions(const std::string& report, const std::string& text) { return report.find(text) != std::string::npos; }

}  // namespace

TEST_F(LayoutCheckTest, AScreenOfSizedVisibleControlsPasses) {
    auto field = std::make_shared<TextField>(Rect{20, 80, 280, 36});
    field->setPlaceholder("用户名");
    window->addSubview(field);
    window->addSubview(titled({20, 130, 280, 44}, "登录"));
    auto sw = std::make_shared<Switch>(Rect{240, 190, 51, 31});
    window->addSubview(sw);
    // A hidden control and an empty hidden button are nobody's business.
    auto hidden = Button::create({0, 0, 0, 0});
    hidden->setHidden(true);
    window->addSubview(hidden);
    EXPECT_LAYOUT_OK(window);
}

TEST_F(LayoutCheckTest, ReportsEachKindOfFault) {
    struct Case {
        const char* name;
        // The builder is handed its window because each case runs in a fresh one, not in the
        // fixture's member.
        std::function<void(Window&)> build;
        const char* expected;
    };
    // Each tree must hold exactly one fault, since the loop below also demands a single finding.
    const Case cases[] = {
        {"no size",
         [](Window& w) {
             auto f = std::make_shared<TextField>(Rect{20, 80, 0, 0});
             f->setPlaceholder("密码");
             w.addSubview(f);
         },
         "TextField '密码' at (20,80 0x0): has no size"},
        {"past the right edge",
         [this](Window& w) { w.addSubview(titled({260, 20, 80, 30}, "选择下载")); },
         "Button '选择下载' at (260,20 80x30): lies outside the screen"},
        {"cut off by a clipping view",
         [this](Window& w) {
             auto bar = View::create({0, 0, 320, 44});
             bar->setClipsToBounds(true);
             // The button spans 30 to 60 down a bar that is 44 tall, so its lower 16 points are
             // clipped.
             bar->addSubview(titled({10, 30, 60, 30}, "返回"));
             w.addSubview(bar);
         },
         "is cut off by the view around it"},
        {"outside its scroll view's content",
         [this](Window& w) {
             auto sv = ScrollView::create({0, 0, 320, 400});
             sv->setContentSize({320, 600});
             // The content ends at 600 and the button starts at 620, so no scrolling brings it
             // into the content.
             sv->addSubview(titled({10, 620, 60, 30}, "更多"));
             w.addSubview(sv);
         },
         "lies outside the content of the scroll view"},
        {"at the end of a list that runs below the screen",
         [this](Window& w) {
             auto sv = ScrollView::create({0, 64, 320, 568});  // 64 points too tall
             sv->setContentSize({320, 1000});
             // The furthest offset is 1000 - 568 = 432, which leaves the button's top at 64 + 950
             // - 432 = 582, below a screen 568 high.
             sv->addSubview(titled({10, 950, 100, 40}, "加载更多"));
             w.addSubview(sv);
         },
         "can not be scrolled onto the screen"},
        {"covered by a sibling drawn above",
         [this](Window& w) {
             w.addSubview(titled({10, 100, 100, 40}, "购买"));
             auto cover = View::create({0, 90, 320, 80});
             // The colour makes the view a cover; a view that draws nothing over its siblings is
             // accepted, as a later test shows.
             cover->setBackgroundColor(Color::white());
             // The report names the covering view by this identifier.
             cover->setAccessibilityIdentifier("banner");
             w.addSubview(cover);
         },
         "Button '购买' at (10,100 100x40): is covered by banner"},
        {"a button showing nothing",
         [](Window& w) { w.addSubview(Button::create({10, 100, 100, 40})); },
         "Button at (10,100 100x40): shows neither title nor picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window::resetAll();
        auto w = Window::create();
        w->makeKeyAndVisible();
        c.build(*w);
        auto report = LayoutCheck::report(*w);
        EXPECT_TRUE(mentions(report, c.expected)) << report;
        // The count catches a case whose layout sets off a second, unintended finding that the
        // text match alone would miss.
        EXPECT_EQ(LayoutCheck::check(*w).size(), 1u) << report;
    }
}

TEST_F(LayoutCheckTest, AClearButtonOverAPictureIsATapAreaAndCoversNothing) {
    auto picture = Button::create({284, 108, 24, 24});
    picture->setBackgroundImage(Image::solidColor(24, 24, Color8{124, 173, 22, 255}));
    window->addSubview(picture);
    // Its area, 270 to 320 by 100 to 140, encloses the picture. Alone, such an empty button would
    // be reported for showing nothing.
    window->addSubview(Button::create({270, 100, 50, 40}));  // the larger place to tap it
    EXPECT_LAYOUT_OK(window);
}

TEST_F(LayoutCheckTest, ContentScrolledOutOfViewAndClearSiblingsAreFine) {
    auto sv = ScrollView::create({0, 64, 320, 400});
    sv->setContentSize({320, 1200});
    // At the furthest offset, 1200 - 400 = 800, the button shows at 64 + 1100 - 800 = 364, well on
    // the screen.
    sv->addSubview(titled({10, 1100, 100, 40}, "底部"));
    window->addSubview(sv);
    // A clear container above the button draws nothing over it.
    auto overlay = View::create({0, 0, 320, 568});
    overlay->setUserInteractionEnabled(false);
    window->addSubview(overlay);
    EXPECT_LAYOUT_OK(window);
}

// Looking at buttons makes none of their parts: each button keeps the subviews it had, and a second
// check reports what the first did.
TEST_F(LayoutCheckTest, TheCheckLeavesTheButtonsItLooksAtAsTheyWere) {
    auto empty = Button::create({20, 80, 60, 30});
    auto titledButton = titled({90, 80, 60, 30});
    auto pictured = Button::create({160, 80, 30, 30});
    pictured->setImage(Image::solidColor(10, 10, Color8{10, 20, 30, 255}));
    auto clearTitle = Button::create({200, 80, 60, 30});
    clearTitle->titleLabel();  // made, empty: it shows nothing
    for (const auto& b : {empty, titledButton, pictured, clearTitle}) window->addSubview(b);
    // Laying out first puts any parts that layout itself makes into the baseline, so a later
    // difference comes from the check.
    window->layoutIfNeeded();
    std::vector<size_t> parts;
    for (const auto& b : {empty, titledButton, pictured, clearTitle}) parts.push_back(b->subviews().size());

    const std::string first = LayoutCheck::report(*window);
    EXPECT_EQ(LayoutCheck::report(*window), first);
    std::vector<size_t> after;
    for (const auto& b : {empty, titledButton, pictured, clearTitle}) after.push_back(b->subviews().size());
    EXPECT_EQ(after, parts);
    // Equal counts alone would also pass if layout had already given the empty button a part; this
    // rules that out.
    EXPECT_EQ(empty->subviews().size(), 0u);
    // The two buttons that show nothing are reported, the others are not.
    EXPECT_EQ(LayoutCheck::check(*window).size(), 2u) << first;
    EXPECT_TRUE(mentions(first, "at (20,80 60x30): shows neither title nor picture")) << first;
    EXPECT_TRUE(mentions(first, "at (200,80 60x30): shows neither title nor picture")) << first;
}

// Text drawn over other text is a finding; labels that only touch, a label whose frame reaches over
// another but whose text does not, and text hidden under an opaque panel are fine.
TEST_F(LayoutCheckTest, TextOverTextIsAFinding) {
    // Adds the label as the parent's last subview, so it is drawn over earlier ones. The fixed
    // font size keeps text extents comparable between labels.
    auto label = [&](const Rect& r, const std::string& text, const std::shared_ptr<View>& parent) {
        auto l = Label::create(r);
        l->setText(text);
        l->setFont(Font::systemFont(13));
        parent->addSubview(l);
        return l;
    };
    auto page = View::create({0, 0, 320, 480});
    window->addSubview(page);
    label({10, 100, 300, 20}, "分类: 校园 四格多格", page);
    // Both texts start at x 10, and the frames' middles lie at 107 and 110, so the lines of text
    // collide.
    auto over = label({10, 92, 290, 30}, "一个关于勇气与友情的故事。", page);
    std::string report = LayoutCheck::report(*window);
    EXPECT_TRUE(mentions(report, "is drawn over Label '分类: 校园 四格多格'")) << report;
    EXPECT_TRUE(mentions(report, "一个关于勇气与友情的故事")) << report;

    // Beside each other on one line: the frames overlap, the short texts do not.
    over->setFrame({10, 130, 300, 20});
    // Right alignment ends this text at x 300, far from the short left-aligned one whose frame
    // runs to 310.
    label({200, 100, 100, 20}, "右边", page)->setTextAlignment(TextAlignment::Right);
    EXPECT_LAYOUT_OK(window);

    // An opaque panel drawn between them hides the lower text.
    auto panel = View::create({0, 120, 320, 60});
    panel->setBackgroundColor(Color::white());
    window->addSubview(panel);
    // Inside a panel starting at 120 this lands at 130 in the window, exactly on the frame of the
    // label moved there above.
    label({10, 10, 300, 20}, "弹出的说明", panel);
    EXPECT_LAYOUT_OK(window);
    // Only the colour changes, so the panel's opacity alone decides between a pass and a finding.
    panel->setBackgroundColor(Color::clear());
    EXPECT_TRUE(mentions(LayoutCheck::report(*window), "is drawn over Label"));
}

// A title as wide as its button (or wider) loses its edge glyphs: a finding; one with room at its ends,
// or beside a picture, is not.
TEST_F(LayoutCheckTest, ATitleThatDoesNotFitItsButtonIsAFinding) {
    struct Case {
        double width;
        const char* title;
        bool fits;
    };
    // At 15 points a full-width character takes about 15, so four need about 60: no room in a 60
    // wide button, some in a 70 wide one.
    const Case cases[] = {{60, "签到排名", false}, {70, "签到排名", true}, {60, "取消全选", false},
                          {60, "全选", true},       {30, "Settings", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title + std::to_string(int(c.width)));
        Window::resetAll();
        window = Window::create();
        window->makeKeyAndVisible();
        auto b = titled({200, 100, c.width, 44}, c.title);
        // The widths in the table hold only for this font size; change both together.
        b->titleLabel()->setFont(Font::systemFont(15));
        window->addSubview(b);
        // Only the title finding is compared, so an unrelated finding would not fail a case here.
        EXPECT_EQ(!mentions(LayoutCheck::report(*window), "its title does not fit in it"), c.fits);
    }
}
