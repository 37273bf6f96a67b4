#include <vector>

#include "core_support.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"

using namespace platform;

namespace {
class CoreView : public uitest::UITest {};

// Records the tree hooks a view receives.
class HookView : public View {
public:
    using View::View;
    std::vector<std::string>* log = nullptr;
    void willMoveToSuperview(View* s) override { log->push_back(std::string("willMoveToSuperview:") + (s ? "view" : "null")); }
    void didMoveToSuperview() override { log->push_back("didMoveToSuperview"); }
    void willMoveToWindow(Window* w) override { log->push_back(std::string("willMoveToWindow:") + (w ? "window" : "null")); }
    void didMoveToWindow() override { log->push_back("didMoveToWindow"); }
    int layouts = 0;
    std::function<void()> onLayout;
    void layoutSubviews() override {
        ++layouts;
        if (onLayout) onLayout();
    }
};
}  // namespace

TEST_F(CoreView, FrameBoundsCenterAndTransform) {
    auto v = View::create({10, 20, 100, 50});
    EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
    EXPECT_EQ(v->center(), Point(60, 45));
    v->setTransform(AffineTransform::makeScale(2, 2));
    EXPECT_EQ(v->frame(), Rect(-40, -5, 200, 100));
    EXPECT_EQ(v->bounds().size, Size(100, 50));  // bounds ignore the transform
    v->setTransform(AffineTransform::identity());
    v->setCenter({0, 0});
    EXPECT_EQ(v->frame(), Rect(-50, -25, 100, 50));
}

TEST_F(CoreView, SubviewOrderAndWeakSuperview) {
    auto parent = View::create({0, 0, 100, 100});
    auto a = View::create(), b = View::create(), c = View::create();
    parent->addSubview(a);
    parent->addSubview(b);
    parent->insertSubview(c, 0);
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{c, a, b}));
    parent->bringSubviewToFront(c);
    parent->sendSubviewToBack(b);
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{b, a, c}));
    parent->insertSubview_aboveSubview(b, a);
    EXPECT_EQ(parent->subviews(), (std::vector<std::shared_ptr<View>>{a, b, c}));
    // Moving a view to another parent takes it out of the first.
    auto other = View::create();
    other->addSubview(a);
    EXPECT_EQ(parent->subviews().size(), 2u);
    EXPECT_EQ(a->superview(), other);
    // A view cannot become its own ancestor's parent.
    a->addSubview(other);
    EXPECT_EQ(a->subviews().size(), 0u);
    // The superview link is weak: the parent goes away, the child stays without one.
    std::weak_ptr<View> weakOther = other;
    other.reset();
    EXPECT_TRUE(weakOther.expired());
    EXPECT_EQ(a->superview(), nullptr);
}

TEST_F(CoreView, TreeHooksAroundWindows) {
    std::vector<std::string> log;
    auto w = Window::create();
    auto container = View::create();
    auto v = std::make_shared<HookView>();
    v->log = &log;
    container->addSubview(v);
    EXPECT_EQ(log, (std::vector<std::string>{"willMoveToSuperview:view", "didMoveToSuperview"}));
    log.clear();
    w->addSubview(container);
    EXPECT_EQ(log, (std::vector<std::string>{"willMoveToWindow:window", "didMoveToWindow"}));
    EXPECT_EQ(v->window(), w);
    log.clear();
    v->removeFromSuperview();
    EXPECT_EQ(log, (std::vector<std::string>{"willMoveToSuperview:null", "willMoveToWindow:null", "didMoveToSuperview",
                                             "didMoveToWindow"}));
    EXPECT_EQ(v->window(), nullptr);
}

TEST_F(CoreView, TagLookUpIsDepthFirstAndReachesFromTheWindow) {
    auto w = Window::create();
    auto a = View::create();
    auto a1 = View::create();
    auto b = View::create();
    a->setTag(5);
    a1->setTag(7);
    b->setTag(7);
    a->addSubview(a1);
    w->addSubview(a);
    w->addSubview(b);
    EXPECT_EQ(w->viewWithTag(7), a1);  // depth first: a's subtree before b
    EXPECT_EQ(w->viewWithTag(5), a);
    EXPECT_EQ(a->viewWithTag(5), a);  // the view itself counts
    EXPECT_EQ(b->viewWithTag(5), nullptr);
    EXPECT_EQ(w->viewWithTag(19870319), nullptr);
    a1->removeFromSuperview();
    EXPECT_EQ(w->viewWithTag(7), b);
    auto label = Label::create();
    label->setTag(9);
    b->addSubview(label);
    EXPECT_EQ(w->viewWithTagAs<Label>(9), label);
    EXPECT_EQ(w->viewWithTagAs<Button>(9), nullptr);
}

TEST_F(CoreView, HitTestingSkipsHiddenTransparentAndNonInteractiveViews) {
    auto root = View::create({0, 0, 320, 480});
    auto back = View::create({0, 0, 320, 480});
    auto front = View::create({0, 0, 100, 100});
    auto inner = View::create({10, 10, 20, 20});
    root->addSubview(back);
    root->addSubview(front);
    front->addSubview(inner);
    struct Case {
        const char* name;
        std::function<void()> setup;
        Point point;
        std::shared_ptr<View> expected;
    };
    std::vector<Case> cases = {
        {"front-most deepest view", [] {}, {15, 15}, inner},
        {"front view outside inner", [] {}, {50, 50}, front},
        {"outside front falls to back", [] {}, {200, 200}, back},
        {"hidden front", [&] { front->setHidden(true); }, {15, 15}, back},
        {"transparent front", [&] { front->setAlpha(0.0); }, {15, 15}, back},
        {"non-interactive front", [&] { front->setUserInteractionEnabled(false); }, {15, 15}, back},
        {"non-interactive inner", [&] { inner->setUserInteractionEnabled(false); }, {15, 15}, front},
        {"outside the root", [] {}, {400, 15}, nullptr},
    };
    for (auto& c : cases) {
        front->setHidden(false);
        front->setAlpha(1);
        front->setUserInteractionEnabled(true);
        inner->setUserInteractionEnabled(true);
        c.setup();
        EXPECT_EQ(root->hitTest(c.point), c.expected) << c.name;
    }
    // A subview outside its parent's bounds is not reached (the parent's point-inside fails first).
    auto outside = View::create({150, 150, 20, 20});
    front->addSubview(outside);
    EXPECT_EQ(root->hitTest({155, 155}), back);
}

TEST_F(CoreView, OverriddenPointInsideWidensTheTarget) {
    struct Wide : View {
        using View::View;
        bool pointInside(Point p) const override { return bounds().insetBy(-20, -20).contains(p); }
    };
    auto root = View::create({0, 0, 200, 200});
    auto wide = std::make_shared<Wide>(Rect(50, 50, 10, 10));
    root->addSubview(wide);
    EXPECT_EQ(root->hitTest({45, 45}), wide);
    EXPECT_EQ(root->hitTest({20, 20}), root);
}

TEST_F(CoreView, CoordinateConversion) {
    auto w = Window::create({0, 0, 320, 480});
    auto a = View::create({10, 20, 100, 100});
    auto b = View::create({5, 5, 50, 50});
    w->addSubview(a);
    a->addSubview(b);
    EXPECT_EQ(b->convertPoint_toView({1, 1}, w.get()), Point(16, 26));
    EXPECT_EQ(w->convertPoint_toView({16, 26}, b.get()), Point(1, 1));
    EXPECT_EQ(b->convertRect_toView({0, 0, 10, 10}, nullptr), Rect(15, 25, 10, 10));
    // A scrolled superview (bounds origin moved) shifts its subviews.
    auto bnd = a->bounds();
    bnd.origin = {0, 30};
    a->setBounds(bnd);
    EXPECT_EQ(b->convertPoint_toView({0, 0}, w.get()), Point(15, -5));
}

TEST_F(CoreView, AutoresizingFollowsTheSuperviewsSize) {
    auto parent = View::create({0, 0, 100, 100});
    struct Case {
        unsigned mask;
        Rect expected;
    };
    std::vector<Case> cases = {
        {kAutoresizingNone, {10, 10, 20, 20}},
        {kAutoresizingFlexibleWidth, {10, 10, 120, 20}},
        {kAutoresizingFlexibleLeftMargin, {110, 10, 20, 20}},
        {kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight, {10, 10, 120, 70}},
        {kAutoresizingFlexibleTopMargin, {10, 60, 20, 20}},
        // Shared in proportion: left margin 10, width 20, right 70 of a 100-point growth.
        {kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleWidth | kAutoresizingFlexibleRightMargin,
         {20, 10, 40, 20}},
    };
    for (auto& c : cases) {
        parent->setFrame({0, 0, 100, 100});
        auto child = View::create({10, 10, 20, 20});
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrame({0, 0, 200, 150});
        EXPECT_EQ(child->frame(), c.expected) << c.mask;
        child->removeFromSuperview();
    }
}

TEST_F(CoreView, LayoutRunsOnceOnTheNextTurnOrWhenAsked) {
    std::vector<std::string> log;
    auto v = std::make_shared<HookView>(Rect(0, 0, 10, 10));
    v->log = &log;
    v->setNeedsLayout();
    v->setNeedsLayout();
    EXPECT_EQ(v->layouts, 0);
    RunLoop::main().runPending();
    EXPECT_EQ(v->layouts, 1);
    v->setFrame({0, 0, 20, 20});  // a size change asks for layout
    v->layoutIfNeeded();
    EXPECT_EQ(v->layouts, 2);
    RunLoop::main().runPending();
    EXPECT_EQ(v->layouts, 2);
}

// A walk from the root lays out every view under it that asked, however deep, and leaves the rest alone:
// one asked while it was in another tree, one asked by the layout of a view above it in the same walk, and
// one asked by the layout of a view the walk had already passed (at the next walk).
TEST_F(CoreView, AWalkFromTheRootReachesEveryViewThatAskedForLayout) {
    std::vector<std::string> hooks;
    auto make = [&hooks](const std::shared_ptr<View>& parent) {
        auto v = std::make_shared<HookView>(Rect(0, 0, 10, 10));
        v->log = &hooks;
        if (parent) parent->addSubview(v);
        return v;
    };
    auto root = make(nullptr);
    auto a = make(root), b = make(a), leaf = make(b), side = make(root), sideLeaf = make(side);
    root->layoutIfNeeded();
    RunLoop::main().runPending();
    const std::vector<std::shared_ptr<HookView>> all{root, a, b, leaf, side, sideLeaf};
    std::vector<int> before;
    auto laidOut = [&] {
        std::vector<int> n;
        for (size_t i = 0; i < all.size(); ++i) n.push_back(all[i]->layouts - before[i]);
        return n;
    };
    auto mark = [&] {
        before.clear();
        for (auto& v : all) before.push_back(v->layouts);
    };

    mark();
    leaf->setNeedsLayout();
    root->layoutIfNeeded();  // the walk, not the turn each asking view also posts
    EXPECT_EQ(laidOut(), (std::vector<int>{0, 0, 0, 1, 0, 0}));
    root->layoutIfNeeded();
    EXPECT_EQ(laidOut(), (std::vector<int>{0, 0, 0, 1, 0, 0}));

    // Asked while in a tree of its own, then moved under `b` (`side` and `b` are asked by the moves).
    mark();
    sideLeaf->removeFromSuperview();
    auto holder = make(nullptr);
    holder->addSubview(sideLeaf);
    sideLeaf->setNeedsLayout();
    b->addSubview(sideLeaf);
    root->layoutIfNeeded();
    EXPECT_EQ(laidOut(), (std::vector<int>{0, 0, 1, 0, 1, 1}));

    // Asked by a layout above it in the walk (the same walk), and by a layout after the walk passed it.
    mark();
    a->onLayout = [&] { leaf->setNeedsLayout(); };
    leaf->onLayout = [&] { side->setNeedsLayout(); };
    a->setNeedsLayout();
    root->layoutIfNeeded();
    EXPECT_EQ(laidOut(), (std::vector<int>{0, 1, 0, 1, 1, 0}));
    a->onLayout = nullptr;
    leaf->onLayout = [&] { a->setNeedsLayout(); };  // `a` was passed before `leaf`: laid out at the next walk
    leaf->setNeedsLayout();
    mark();
    root->layoutIfNeeded();
    EXPECT_EQ(laidOut(), (std::vector<int>{0, 0, 0, 1, 0, 0}));
    leaf->onLayout = nullptr;
    root->layoutIfNeeded();
    EXPECT_EQ(laidOut(), (std::vector<int>{0, 1, 0, 1, 0, 0}));
    RunLoop::main().runPending();
}

TEST_F(CoreView, LayerPropertiesMirrorTheView) {
    auto v = View::create({0, 0, 10, 10});
    v->layer().cornerRadius = 5;
    v->layer().borderWidth = 1;
    v->layer().borderColor = Color::red();
    v->layer().setMasksToBounds(true);
    v->layer().setOpacity(0.5);
    EXPECT_TRUE(v->clipsToBounds());
    EXPECT_DOUBLE_EQ(v->alpha(), 0.5);
    v->layer().setPosition({100, 100});
    EXPECT_EQ(v->frame(), Rect(95, 95, 10, 10));
}

TEST_F(CoreView, ScreenIsSettableAndItsModeDoesNotTurn) {
    auto& screen = Screen::mainScreen();
    EXPECT_EQ(screen.bounds(), Rect(0, 0, 320, 568));
    EXPECT_EQ(screen.currentModeSize(), Size(640, 1136));
    StatusBar::shared().setOrientation(InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(screen.bounds(), Rect(0, 0, 568, 320));
    EXPECT_EQ(screen.currentModeSize(), Size(640, 1136));
    StatusBar::shared().setOrientation(InterfaceOrientation::Portrait);
    // A smaller phone for a test.
    screen.setPortraitSize({320, 480});
    screen.setScale(1);
    EXPECT_EQ(screen.currentModeSize(), Size(320, 480));
    EXPECT_EQ(screen.applicationFrame(), Rect(0, StatusBar::kHeight, 320, 480 - StatusBar::kHeight));
    screen.reset();
    EXPECT_EQ(screen.currentModeSize(), Size(640, 1136));
}
