#include <cairo.h>
#include <gtest/gtest.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/render/ClipRecording.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/render/Renderer.h"
#include "platform/render/Snapshot.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/Window.h"

using namespace platform;

namespace {

// Close enough: antialiased edges and colour rounding differ by a few steps.
::testing::AssertionResult near(Color8 got, Color8 want, int tolerance = 6) {
    auto d = [](int a, int b) { return std::abs(a - b); };
    if (d(got.r, want.r) <= tolerance && d(got.g, want.g) <= tolerance && d(got.b, want.b) <= tolerance &&
        d(got.a, want.a) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << int(got.r) << "," << int(got.g) << "," << int(got.b) << ","
                                         << int(got.a) << ") want (" << int(want.r) << "," << int(want.g) << ","
                                         << int(want.b) << "," << int(want.a) << ")";
}

// Two pictures of one size against each other: how many pixels differ, and how many of the first are
// strongly red (the colour the tests give what must stay hidden).
struct PixelTally {
    int differing = 0, red = 0;
};
// Over the reference's rows, or its first `rows`.
PixelTally tallyPixels(const Image& shown, const Image& reference, int rows = -1) {
    PixelTally t;
    for (int y = 0; y < (rows < 0 ? reference.pixelHeight() : std::min(rows, reference.pixelHeight())); ++y)
        for (int x = 0; x < reference.pixelWidth(); ++x) {
            const Color8 a = shown.pixel(x, y), b = reference.pixel(x, y);
            t.differing += a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a;
            t.red += a.r > 200 && a.g < 60 && a.b < 60;
        }
    return t;
}

const Color8 kWhite{255, 255, 255, 255};
const Color8 kRed{255, 0, 0, 255};
const Color8 kBlue{0, 0, 255, 255};

// The pixel under a point (scale 1 renders).
Color8 at(const ImagePtr& img, double x, double y) { return img->pixel(int(x), int(y)); }

RenderOptions scale1() {
    RenderOptions o;
    o.scale = 1;
    return o;
}

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().bindToCurrentThread();
        Screen::mainScreen().reset();
        root = View::create(Rect{0, 0, 100, 100});
        root->setBackgroundColor(Color::white());
    }
    std::shared_ptr<View> add(const Rect& r, const Color& c, const std::shared_ptr<View>& parent = nullptr) {
        auto v = View::create(r);
        v->setBackgroundColor(c);
        (parent ? parent : root)->addSubview(v);
        return v;
    }
    std::shared_ptr<View> root;
};

TEST_F(RendererTest, SizeFollowsScaleAndBackgroundsFill) {
    add(Rect{10, 10, 30, 30}, Color::red());
    ImagePtr two = Renderer::render(*root);  // the screen's scale: 2
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->pixelWidth(), 200);
    EXPECT_EQ(two->pixelHeight(), 200);
    EXPECT_TRUE(near(two->pixel(50, 50), kRed));
    EXPECT_TRUE(near(two->pixel(100, 100), kWhite));

    ImagePtr one = Renderer::render(*root, scale1());
    EXPECT_EQ(one->pixelWidth(), 100);
    EXPECT_TRUE(near(at(one, 25, 25), kRed));

    auto empty = View::create();
    EXPECT_EQ(Renderer::render(*empty), nullptr);
    auto huge = View::create(Rect{0, 0, 1e7, 10});
    EXPECT_EQ(Renderer::render(*huge), nullptr);
}

TEST_F(RendererTest, HiddenAlphaAndOrder) {
    auto hidden = add(Rect{0, 0, 50, 50}, Color::red());
    hidden->setHidden(true);
    auto half = add(Rect{50, 0, 50, 50}, Color::blue());
    half->setAlpha(0.5);
    add(Rect{0, 50, 50, 50}, Color::red());
    add(Rect{25, 50, 50, 50}, Color::blue());  // later sibling on top
    ImagePtr img = Renderer::render(*root, scale1());
    EXPECT_TRUE(near(at(img, 25, 25), kWhite));
    EXPECT_TRUE(near(at(img, 75, 25), Color8{127, 127, 255, 255}, 3));
    EXPECT_TRUE(near(at(img, 10, 75), kRed));
    EXPECT_TRUE(near(at(img, 40, 75), kBlue));
}

TEST_F(RendererTest, ClippingCornersBordersAndTransforms) {
    auto clip = add(Rect{0, 0, 40, 40}, Color::white());
    clip->setClipsToBounds(true);
    add(Rect{20, 20, 40, 40}, Color::red(), clip);  // its part beyond 40 is cut
    auto free = add(Rect{60, 0, 20, 20}, Color::white());
    add(Rect{10, 10, 30, 10}, Color::blue(), free);  // not clipped: reaches x = 100
    ImagePtr img = Renderer::render(*root, scale1());
    EXPECT_TRUE(near(at(img, 30, 30), kRed));
    EXPECT_TRUE(near(at(img, 45, 30), kWhite));
    EXPECT_TRUE(near(at(img, 95, 15), kBlue));

    root->removeAllSubviews();
    auto round = add(Rect{0, 0, 100, 100}, Color::blue());
    round->layer().cornerRadius = 30;
    round->layer().borderWidth = 4;
    round->layer().borderColor = Color::red();
    img = Renderer::render(*root, scale1());
    EXPECT_TRUE(near(at(img, 1, 1), kWhite));    // outside the rounded corner
    EXPECT_TRUE(near(at(img, 50, 1), kRed));     // the border
    EXPECT_TRUE(near(at(img, 50, 50), kBlue));   // the fill

    root->removeAllSubviews();
    auto bar = add(Rect{40, 0, 20, 100}, Color::red());
    bar->setTransform(AffineTransform::makeRotation(M_PI / 2));  // now lying across the middle
    img = Renderer::render(*root, scale1());
    EXPECT_TRUE(near(at(img, 10, 50), kRed));
    EXPECT_TRUE(near(at(img, 50, 10), kWhite));
}

TEST_F(RendererTest, BrokenGeometryIsSkipped) {
    add(Rect{0, 0, 10, 10}, Color::blue())->setCenter({NAN, 5});
    add(Rect{0, 0, 10, 10}, Color::blue())->setAlpha(NAN);
    add(Rect{0, 0, 10, 10}, Color::blue())->setTransform(AffineTransform{INFINITY, 0, 0, 1, 0, 0});
    add(Rect{50, 50, 50, 50}, Color::red());
    ImagePtr img = Renderer::render(*root, scale1());
    ASSERT_NE(img, nullptr);
    EXPECT_TRUE(near(at(img, 75, 75), kRed));  // drawing goes on after the broken views
}

TEST_F(RendererTest, ScrolledContentMovesWithTheOffset) {
    auto scroll = ScrollView::create(Rect{0, 0, 100, 100});
    scroll->setContentSize({100, 400});
    root->addSubview(scroll);
    add(Rect{0, 100, 100, 20}, Color::red(), scroll);
    ImagePtr img = Renderer::render(*root, scale1());
    EXPECT_TRUE(near(at(img, 50, 30), kWhite));
    scroll->setContentOffset({0, 80});
    img = Renderer::render(*root, scale1());
    EXPECT_TRUE(near(at(img, 50, 30), kRed));  // content y 110 shows at 30
    EXPECT_TRUE(near(at(img, 50, 50), kWhite));
}

TEST_F(RendererTest, PicturesFollowTheContentMode) {
    auto green = Image::solidColor(10, 10, Color8{0, 255, 0, 255});
    auto iv = ImageView::create(Rect{0, 0, 100, 50});
    iv->setImage(green);
    root->addSubview(iv);
    struct Case {
        ContentMode mode;
        double x, y;
        bool green;
    } cases[] = {
        {ContentMode::ScaleToFill, 5, 5, true},      {ContentMode::ScaleAspectFit, 10, 25, false},
        {ContentMode::ScaleAspectFit, 50, 25, true}, {ContentMode::Center, 50, 25, true},
        {ContentMode::Center, 40, 25, false},        {ContentMode::TopLeft, 5, 5, true},
        {ContentMode::BottomRight, 95, 45, true},    {ContentMode::BottomRight, 5, 5, false},
    };
    for (auto& c : cases) {
        iv->setContentMode(c.mode);
        ImagePtr img = Renderer::render(*root, scale1());
        EXPECT_TRUE(near(at(img, c.x, c.y), c.green ? Color8{0, 255, 0, 255} : kWhite))
            << int(c.mode) << " at " << c.x << "," << c.y;
    }
}

// A decoded picture, its left half red and its right half blue.
static ImagePtr redBlueHalves(int width, int height) {
    std::vector<uint8_t> px(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        const bool left = int(i % size_t(width)) < width / 2;
        px[i * 4] = left ? 255 : 0;
        px[i * 4 + 2] = left ? 0 : 255;
        px[i * 4 + 3] = 255;
    }
    return Image::decode(Image::fromRGBA(width, height, px.data(), px.size())->pngData());
}

TEST_F(RendererTest, APictureIsMadeDrawableOnceForAllFramesAndGoesWithIt) {
    const int64_t made = GraphicsContext::drawableFormsMade(), alive = GraphicsContext::drawableFormsAlive();
    // Left half red, right half blue, decoded: drawn from its own premultiplied pixels.
    ImagePtr picture = redBlueHalves(80, 40);
    ASSERT_TRUE(picture);
    int64_t counted = 0;
    picture->setDrawableBytesCounter([&counted](int64_t delta) { counted += delta; });
    auto iv = ImageView::create(Rect{0, 0, 80, 40});
    iv->setImage(picture);
    root->addSubview(iv);
    for (int frame = 0; frame < 3; ++frame) {
        ImagePtr img = Renderer::render(*root, scale1());
        EXPECT_TRUE(near(at(img, 10, 20), kRed));
        EXPECT_TRUE(near(at(img, 70, 20), kBlue));
    }
    EXPECT_EQ(GraphicsContext::drawableFormsMade(), made + 1);
    EXPECT_EQ(counted, 0);  // the surface is the picture's own pixels
    // Drawn at a quarter of its size: a copy at that size is made once, off the main thread, and counted
    // for the picture's owner; until it is there the full picture stands in.
    iv->setFrame(Rect{0, 0, 20, 10});
    EXPECT_TRUE(near(at(Renderer::render(*root, scale1()), 3, 5), kRed));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return GraphicsContext::drawableFormsMade() == made + 2; }, 10));
    for (int frame = 0; frame < 3; ++frame) {
        ImagePtr img = Renderer::render(*root, scale1());
        EXPECT_TRUE(near(at(img, 3, 5), kRed));
        EXPECT_TRUE(near(at(img, 17, 5), kBlue));
        EXPECT_TRUE(near(at(img, 50, 20), kWhite));
    }
    RunLoop::main().runPending();
    EXPECT_EQ(GraphicsContext::drawableFormsMade(), made + 2);
    EXPECT_EQ(GraphicsContext::drawableFormsAlive(), alive + 2);
    EXPECT_EQ(counted, 20 * 10 * 4);
    iv->removeFromSuperview();
    iv.reset();
    picture.reset();
    EXPECT_EQ(GraphicsContext::drawableFormsAlive(), alive);
    EXPECT_EQ(counted, 0);
}

// A picture drawn a little smaller than its pixels (a banner of 750 pixels shown at 600, sliding) is drawn
// from a copy at its drawn size, so each frame that draws it again copies pixels instead of interpolating
// them; drawn at nearly its own size it is drawn from itself.
TEST_F(RendererTest, APictureDrawnSomewhatSmallerIsDrawnFromACopyAtItsDrawnSize) {
    struct Case {
        double width, height;
        bool copied;
    };
    for (const Case& c : {Case{80, 40, true}, Case{88, 44, true}, Case{96, 48, false}}) {
        ImagePtr picture = redBlueHalves(100, 50);
        ASSERT_TRUE(picture);
        auto iv = ImageView::create(Rect{0, 0, c.width, c.height});
        iv->setImage(picture);
        root->addSubview(iv);
        const int64_t made = GraphicsContext::drawableFormsMade();
        Renderer::render(*root, scale1());
        EXPECT_EQ(RunLoop::main().runUntil([&] { return GraphicsContext::drawableFormsMade() >= made + 2; }, 2), c.copied)
            << c.width;
        ImagePtr img = Renderer::render(*root, scale1());
        EXPECT_TRUE(near(at(img, 5, int(c.height / 2)), kRed)) << c.width;
        EXPECT_TRUE(near(at(img, int(c.width) - 5, int(c.height / 2)), kBlue)) << c.width;
        iv->removeFromSuperview();
    }
}

int darkPixels(const ImagePtr& img, const Rect& r) {
    int n = 0;
    for (int y = int(r.minY()); y < int(r.maxY()); ++y)
        for (int x = int(r.minX()); x < int(r.maxX()); ++x) {
            Color8 p = img->pixel(x, y);
            if (p.r < 128 && p.g < 128 && p.b < 128) ++n;
        }
    return n;
}

TEST_F(RendererTest, LabelsDrawTheirTextInside) {
    auto label = Label::create(Rect{10, 10, 80, 30});
    label->setText("漫画 ab");
    label->setFont(Font::named("Helvetica-Bold", 15));
    root->addSubview(label);
    ImagePtr img = Renderer::render(*root, scale1());
    EXPECT_GT(darkPixels(img, {10, 10, 80, 30}), 20);
    EXPECT_EQ(darkPixels(img, {0, 45, 100, 55}), 0);

    // Attributed ranges draw in their own colour.
    AttributedString s("红字");
    s.addColor(Color::red(), {0, 2});
    label->setAttributedText(s);
    img = Renderer::render(*root, scale1());
    EXPECT_EQ(darkPixels(img, {10, 10, 80, 30}), 0);
    int reddish = 0;
    for (int y = 10; y < 40; ++y)
        for (int x = 10; x < 90; ++x) {
            Color8 p = img->pixel(x, y);
            if (p.r > 200 && p.g < 100 && p.b < 100) ++reddish;
        }
    EXPECT_GT(reddish, 10);
}

TEST_F(RendererTest, ButtonsDrawTheirCurrentState) {
    auto button = Button::create(Rect{0, 0, 100, 40});
    button->setBackgroundImage(Image::solidColor(2, 2, Color8{0, 255, 0, 255}));
    button->setBackgroundImage(Image::solidColor(2, 2, Color8{255, 0, 0, 255}), kControlStateSelected);
    button->setTitle("确定");
    button->setTitleColor(Color::black());
    root->addSubview(button);
    ImagePtr img = Renderer::render(*root, scale1());
    EXPECT_TRUE(near(at(img, 3, 3), Color8{0, 255, 0, 255}));
    EXPECT_GT(darkPixels(img, {0, 0, 100, 40}), 10);  // the title
    button->setSelected(true);
    img = Renderer::render(*root, scale1());
    EXPECT_TRUE(near(at(img, 3, 3), kRed));
}

class Painted : public View {
public:
    using View::View;
    int calls = 0;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override {
        ++calls;
        ctx.setFillColor(Color::blue());
        ctx.fillRect({rect.x(), rect.y(), rect.width() / 2, rect.height()});
    }
};

TEST_F(RendererTest, DrawHookAndSnapshotFiles) {
    auto p = std::make_shared<Painted>(Rect{0, 0, 100, 100});
    root->addSubview(p);
    ImagePtr img = Renderer::render(*root, scale1());
    EXPECT_EQ(p->calls, 1);
    EXPECT_TRUE(near(at(img, 25, 50), kBlue));
    EXPECT_TRUE(near(at(img, 75, 50), kWhite));

    auto dir = std::filesystem::temp_directory_path() / ("kuv-render-" + std::to_string(::getpid()));
    std::string path = (dir / "sub" / "view.png").string();
    EXPECT_TRUE(Snapshot::writePNG(root, path));
    ImagePtr back = Image::fromFile(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pixelWidth(), 200);
    EXPECT_FALSE(Snapshot::writePNG(std::shared_ptr<View>(), path));
    EXPECT_FALSE(Snapshot::writePNG(View::create(), (dir / "empty.png").string()));
    std::filesystem::remove_all(dir);
}

// A frame that redraws part of the screen skips the views it cannot reach: inside that part its pixels are
// the whole drawing's, including what reaches in from views whose bounds lie outside it (a shadow, a
// turned view, the subviews of a view that does not clip, a label's text), and a view wholly outside is
// not drawn. The part is a clipping view over the scene, its bounds at its own place.
TEST_F(RendererTest, ADrawingOfPartOfTheSceneMatchesTheWholeDrawingThere) {
    const Rect part{30, 30, 40, 40};
    auto window = View::create(part);
    window->setBounds(part);
    root->addSubview(window);
    auto shadowed = add({10, 10, 18, 18}, Color::red(), window);  // its shadow reaches into the part
    shadowed->layer().shadowOpacity = 1;
    shadowed->layer().shadowOffset = {4, 4};
    shadowed->layer().shadowRadius = 4;
    auto turned = add({72, 40, 30, 8}, Color::blue(), window);  // turned, it crosses the part's right edge
    turned->setTransform(AffineTransform::makeRotation(M_PI / 2.5));
    auto open = add({0, 60, 10, 10}, Color::clear(), window);  // outside, but its subview is inside
    add({35, 0, 20, 8}, Color::red(), open);
    auto clipping = add({0, 80, 10, 10}, Color::clear(), window);  // outside, and so is all it shows
    clipping->setClipsToBounds(true);
    auto hidden = std::make_shared<Painted>(Rect{0, 0, 10, 10});
    clipping->addSubview(hidden);
    auto beside = std::make_shared<Painted>(Rect{75, 75, 20, 20});
    window->addSubview(beside);
    auto label = Label::create(Rect{15, 40, 50, 20});  // crosses the part's left edge
    label->setText("漫画 ab");
    window->addSubview(label);

    window->setClipsToBounds(false);
    ImagePtr whole = Renderer::render(*root, scale1());
    const int callsWhole = beside->calls + hidden->calls;
    window->setClipsToBounds(true);
    ImagePtr partial = Renderer::render(*root, scale1());
    ASSERT_TRUE(whole && partial);
    EXPECT_EQ(beside->calls + hidden->calls, callsWhole);  // neither is drawn for the part
    int differing = 0, inked = 0;
    for (int y = int(part.minY()); y < int(part.maxY()); ++y)
        for (int x = int(part.minX()); x < int(part.maxX()); ++x) {
            const Color8 a = whole->pixel(x, y), b = partial->pixel(x, y);
            differing += a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a;
            inked += a.r != 255 || a.g != 255 || a.b != 255;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inked, 100);
    EXPECT_TRUE(near(at(partial, 75, 50), kWhite));  // outside the part, nothing
}

// The screen drawn skips a view's own drawing wherever opaque views drawn after it cover it whole (and draws
// it only where they leave pixels of it uncovered), and the picture is the same as the view's tree drawn
// whole. Over a red view: covers that hide it, and covers that must not (translucent, turned, rounded,
// clipped by their superview, smaller, hidden, drawn before it).
TEST(RendererOcclusion, AViewOpaqueViewsDrawnLaterCoverIsNotDrawnAndThePictureIsTheSame) {
    RunLoop::main().bindToCurrentThread();
    Screen::mainScreen().reset();
    struct Case {
        const char* name;
        std::function<void(Window&, View& under)> cover;
        int calls;            // of the view under the covers
        bool redShows;        // somewhere in the picture (not under translucent covers)
        double clipWidth;     // its clip's width in pixels when drawn: at least (positive) or at most (negative)
    };
    auto opaque = [](Window& w, const Rect& r, const Color& c = Color(0.1, 0.2, 0.7, 1)) {
        auto v = View::create(r);
        v->setBackgroundColor(c);
        w.addSubview(v);
        return v;
    };
    const std::vector<Case> cases = {
        {"one opaque view over it", [&](Window& w, View&) { opaque(w, {30, 30, 120, 80}); }, 0, false, 0},
        {"under the window's other views too",
         [&](Window& w, View&) {
             auto holder = View::create(Rect{20, 20, 200, 200});  // clear, holding the cover
             w.addSubview(holder);
             auto cover = View::create(Rect{10, 10, 130, 90});
             cover->setBackgroundColor(Color::green());
             holder->addSubview(cover);
             auto label = Label::create(Rect{30, 30, 80, 20});  // over the cover: drawn
             label->setText("封面");
             holder->addSubview(label);
         },
         0, false, 0},
        {"two opaque halves meeting within a pixel",
         [&](Window& w, View&) {
             opaque(w, {30, 30, 60.4, 80});
             opaque(w, {90.4, 30, 59.6, 80}, Color(0.9, 0.8, 0.1, 1));
         },
         1, false, -2},
        {"a translucent colour", [&](Window& w, View&) { opaque(w, {30, 30, 120, 80}, Color(0, 0, 1, 0.6)); }, 1, false, 100},
        {"a view made translucent", [&](Window& w, View&) { opaque(w, {30, 30, 120, 80})->setAlpha(0.6); }, 1, false, 100},
        {"a pattern colour", [&](Window& w, View&) { opaque(w, {30, 30, 120, 80}, Color::pattern(Image::fromRGBA(1, 1, std::vector<uint8_t>{0, 0, 0, 0}.data(), 4, 1))); }, 1, true, 100},
        {"smaller than it", [&](Window& w, View&) { opaque(w, {50, 50, 80, 30}); }, 1, true, 100},
        {"rounded corners", [&](Window& w, View&) { opaque(w, {40, 40, 100, 60})->layer().cornerRadius = 12; }, 1, true, 100},
        {"turned", [&](Window& w, View&) { opaque(w, {0, 0, 200, 200})->setTransform(AffineTransform::makeRotation(0.05)); }, 1, false, 100},
        {"clipped by its superview",
         [&](Window& w, View&) {
             auto clip = View::create(Rect{0, 0, 100, 400});
             clip->setClipsToBounds(true);
             w.addSubview(clip);
             auto cover = View::create(Rect{20, 20, 200, 100});
             cover->setBackgroundColor(Color::black());
             clip->addSubview(cover);
         },
         1, true, 40},
        {"hidden", [&](Window& w, View&) { opaque(w, {30, 30, 120, 80})->setHidden(true); }, 1, true, 100},
        {"drawn before it",
         [&](Window& w, View& under) {
             opaque(w, {30, 30, 120, 80});
             w.bringSubviewToFront(under.shared_from_this());
         },
         1, true, 100},
    };
    for (const Case& c : cases) {
        for (double scale : {1.0, 1.7}) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            Window::resetAll();
            auto window = Window::create(Screen::mainScreen().bounds());
            window->setBackgroundColor(Color::white());
            window->makeKeyAndVisible();
            auto under = std::make_shared<ClipRecording>(Rect{40, 40, 100, 60});
            under->setBackgroundColor(Color::red());
            window->addSubview(under);
            c.cover(*window, *under);
            RenderOptions options;
            options.scale = scale;
            ImagePtr screen = Renderer::renderScreen(options);
            const int calls = under->calls;
            const double width = under->clipWidth;
            ImagePtr whole = Renderer::render(*window, options);  // every view drawn
            ASSERT_TRUE(screen && whole);
            EXPECT_EQ(calls, c.calls);
            if (c.calls > 0 && c.clipWidth > 0) EXPECT_GE(width, c.clipWidth * scale);
            if (c.calls > 0 && c.clipWidth < 0) EXPECT_LE(width, -c.clipWidth);
            EXPECT_EQ(under->calls, calls + 1);
            // At 1.7 the screen ends inside its last row of pixels, which it shows whole: the window's fill
            // reaches that whole row, white as the rest. The window drawn alone is not on a screen, so the
            // pictures are compared over the screen's whole rows.
            const int wholeRows = int(std::floor(Screen::mainScreen().bounds().height() * scale + 1e-9));
            if (wholeRows < screen->pixelHeight()) EXPECT_TRUE(screen->pixel(5, wholeRows) == kWhite);
            const PixelTally t = tallyPixels(*screen, *whole, wholeRows);
            EXPECT_EQ(t.differing, 0);
            EXPECT_EQ(t.red > 0, c.redShows);
        }
    }
    Window::resetAll();
}

}  // namespace

namespace {

// A picture shaded across and down, clear in the columns `clear(x)` names.
template <class Clear>
auto gradientPicture(int w, int h, Clear clear) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(x * 255 / w), p[1] = uint8_t(y * 255 / h), p[2] = 200;
            p[3] = clear(x) ? 0 : 255;
        }
    return Image::fromRGBA(w, h, px.data(), px.size(), 1);
}

// An opaque picture, copied one to one or scaled, hides a view under it that it covers whole (a page's
// number under its picture); one it covers in part, or a picture with holes, leaves the view drawn whole.
// The screen is the same as everything drawn.
TEST(RendererOcclusion, AViewUnderAnOpaquePictureIsNotDrawn) {
    RunLoop::main().bindToCurrentThread();
    Screen::mainScreen().reset();
    auto picture = [](int w, int h, bool holes) {
        return gradientPicture(w, h, [&](int x) { return holes && x % 7 == 0; });
    };
    struct Case {
        const char* name;
        Rect frame;  // of the picture, at scale 2
        int width, height;
        bool holes;
        int calls;  // of the view under it
        bool redShows;
    };
    const std::vector<Case> cases = {
        {"over it whole, one to one", {30, 30, 120, 80}, 240, 160, false, 0, false},
        {"at a fraction of a pixel", {30.25, 30.25, 120, 80}, 240, 160, false, 0, false},
        // Copied one to one, it fills its last column though its edge falls at 284.4 pixels: the view's
        // drawing, which reaches to 284, is hidden whole.
        {"one to one, its edges at fractions of a pixel", {30.2, 30.3, 112, 80}, 224, 160, false, 0, false},
        {"over a part of it", {30, 30, 80, 80}, 160, 160, false, 1, true},
        {"scaled", {30, 30, 120, 80}, 100, 70, false, 0, false},
        {"scaled, at a fraction of a pixel", {30.3, 29.6, 120.2, 80.5}, 230, 170, false, 0, false},
        {"with holes", {30, 30, 120, 80}, 240, 160, true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window::resetAll();
        auto window = Window::create(Screen::mainScreen().bounds());
        window->setBackgroundColor(Color::white());
        window->makeKeyAndVisible();
        auto under = std::make_shared<ClipRecording>(Rect{40, 40, 100, 60});
        under->setBackgroundColor(Color::red());
        window->addSubview(under);
        auto iv = ImageView::create(c.frame);
        iv->setImage(picture(c.width, c.height, c.holes));
        window->addSubview(iv);
        RenderOptions options;
        options.scale = 2;
        ImagePtr screen = Renderer::renderScreen(options);
        const int calls = under->calls;
        ImagePtr whole = Renderer::render(*window, options);  // every view drawn
        ASSERT_TRUE(screen && whole);
        EXPECT_EQ(calls, c.calls);
        const PixelTally t = tallyPixels(*screen, *whole);
        EXPECT_EQ(t.differing, 0);
        EXPECT_EQ(t.red > 0, c.redShows);
    }
    Window::resetAll();
}

TEST(RendererOrientation, SidewaysPicturesDrawUpright) {
    RunLoop::main().bindToCurrentThread();
    // Left half red, right half blue, stored sideways.
    std::vector<uint8_t> px(4 * 4 * 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = &px[size_t(4 * (y * 4 + x))];
            p[0] = x < 2 ? 255 : 0;
            p[2] = x < 2 ? 0 : 255;
            p[3] = 255;
        }
    auto stored = Image::fromRGBA(4, 2, px.data(), px.size(), 1.0, ImageOrientation::Right);
    ASSERT_NE(stored, nullptr);
    auto upright = stored->fixedOrientation();
    auto draw = [](const ImagePtr& img) {
        auto iv = ImageView::create(Rect{0, 0, 20, 40});
        iv->setImage(img);
        RenderOptions o;
        o.scale = 1;
        return Renderer::render(*iv, o);
    };
    ImagePtr a = draw(stored), b = draw(upright);
    ASSERT_NE(a, nullptr);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{5, 5}, {15, 5}, {5, 35}, {15, 35}})
        EXPECT_TRUE(near(a->pixel(x, y), b->pixel(x, y))) << x << "," << y;
}

}  // namespace

namespace {
// Pixels in r that differ from white.
int markedPixels(const ImagePtr& img, const Rect& r) {
    int n = 0;
    for (int y = int(r.minY()); y < int(r.maxY()); ++y)
        for (int x = int(r.minX()); x < int(r.maxX()); ++x)
            if (!near(img->pixel(x, y), kWhite, 10)) ++n;
    return n;
}
}  // namespace

TEST(RendererCells, BuiltInAccessoriesAreDrawn) {
    RunLoop::main().bindToCurrentThread();
    struct Case {
        TableViewCellAccessoryType type;
        bool bluish;  // check marks and detail buttons take the tint; the chevron is grey
    };
    for (auto c : {Case{TableViewCellAccessoryType::None, false},
                   Case{TableViewCellAccessoryType::DisclosureIndicator, false},
                   Case{TableViewCellAccessoryType::Checkmark, true},
                   Case{TableViewCellAccessoryType::DetailButton, true},
                   Case{TableViewCellAccessoryType::DetailDisclosureButton, true}}) {
        auto cell = TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "c");
        cell->setFrame({0, 0, 320, 44});
        cell->setAccessoryType(c.type);
        cell->layoutIfNeeded();
        ImagePtr img = Renderer::render(*cell, scale1());
        Rect right{260, 0, 60, 44};
        int marked = markedPixels(img, right);
        if (c.type == TableViewCellAccessoryType::None) {
            EXPECT_EQ(marked, 0);
            continue;
        }
        EXPECT_GT(marked, 10) << int(c.type);
        int blue = 0;
        for (int y = 0; y < 44; ++y)
            for (int x = 260; x < 320; ++x) {
                Color8 p = img->pixel(x, y);
                if (p.b > 200 && p.r < 120) ++blue;
            }
        EXPECT_EQ(blue > 5, c.bluish) << int(c.type);
    }
}

// Comments carry emoji: they come out in colour from the emoji font, not as grey boxes of missing glyphs.
TEST_F(RendererTest, EmojiDrawInColour) {
    auto label = Label::create(Rect{10, 10, 80, 40});
    label->setText("好😀");
    label->setTextColor(Color::black());
    label->setFont(Font::systemFont(24));
    root->addSubview(label);
    ImagePtr img = Renderer::render(*root, scale1());
    int coloured = 0;
    for (int y = 10; y < 50; ++y)
        for (int x = 10; x < 90; ++x) {
            Color8 p = img->pixel(x, y);
            const int hi = std::max({p.r, p.g, p.b}), lo = std::min({p.r, p.g, p.b});
            if (hi - lo > 80) ++coloured;
        }
    EXPECT_GT(coloured, 30);
}

namespace {

// Mean difference per channel between two pictures of the same size, read as straight RGBA.
double meanDifference(const ImagePtr& a, const ImagePtr& b) {
    if (!a || !b || a->pixelWidth() != b->pixelWidth() || a->pixelHeight() != b->pixelHeight()) return 255;
    double sum = 0;
    for (int y = 0; y < a->pixelHeight(); ++y)
        for (int x = 0; x < a->pixelWidth(); ++x) {
            const Color8 p = a->pixel(x, y), q = b->pixel(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    return sum / (3.0 * a->pixelWidth() * a->pixelHeight());
}

// The reference: the whole picture decoded by libwebp, scaled to width × height by pixman's area average
// through Cairo, independently of the client's own decoding and drawing.
ImagePtr referenceDrawing(const std::string& webp, int width, int height) {
    int w = 0, h = 0;
    uint8_t* whole = WebPDecodeBGRA(reinterpret_cast<const uint8_t*>(webp.data()), webp.size(), &w, &h);
    if (!whole) return nullptr;
    cairo_surface_t* src = cairo_image_surface_create_for_data(whole, CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(dst);
    cairo_scale(cr, double(width) / w, double(height) / h);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(dst);
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    const uint8_t* d = cairo_image_surface_get_data(dst);
    const int stride = cairo_image_surface_get_stride(dst);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = d + size_t(y) * size_t(stride) + size_t(x) * 4;  // opaque: B, G, R, A
            uint8_t* q = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = 255;
        }
    cairo_surface_destroy(dst);
    cairo_surface_destroy(src);
    WebPFree(whole);
    return Image::fromRGBA(width, height, rgba.data(), rgba.size());
}

}  // namespace

TEST_F(RendererTest, APageDecodedAtItsDrawnSizeLooksLikeTheWholePictureScaledAndZoomedIn) {
    // A 600 × 900 page of fine detail (stripes a few pixels wide over gradients), lossless.
    const int W = 600, H = 900;
    std::vector<uint8_t> px(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &px[(size_t(y) * W + x) * 4];
            p[0] = uint8_t((x * 255) / W);
            p[1] = ((x / 3 + y / 5) % 2) ? 230 : 20;
            p[2] = uint8_t((y * 255) / H);
            p[3] = 255;
        }
    uint8_t* encoded = nullptr;
    const size_t n = WebPEncodeLosslessRGBA(px.data(), W, H, W * 4, &encoded);
    ASSERT_GT(n, 0u);
    const auto webp = std::make_shared<const std::string>(reinterpret_cast<const char*>(encoded), n);
    WebPFree(encoded);

    // Decoded for a window 160 pixels wide: 160 × 240 pixels that lay out as the whole 600 × 900.
    ImagePtr page = Image::decodeWebPFitting(webp, 160);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->pixelWidth(), 160);
    EXPECT_EQ(page->pixelHeight(), 240);
    EXPECT_DOUBLE_EQ(page->width(), W);
    EXPECT_NEAR(page->height(), H, 1);
    EXPECT_EQ(page->fullPixelWidth(), W);

    RenderOptions scale2;
    scale2.scale = 2;
    // Drawn at scale 2 in an 80-point view: its own pixels one to one.
    auto iv = ImageView::create(Rect{0, 0, 80, 120});
    iv->setImage(page);
    const int64_t made = GraphicsContext::drawableFormsMade();
    const double drawnError = meanDifference(Renderer::render(*iv, scale2), referenceDrawing(*webp, 160, 240));
    EXPECT_LT(drawnError, 1.0);

    // Zoomed in to twice that: the first frame enlarges the drawn pixels while the page is decoded again
    // at the new size, and the frames after it draw that decoding.
    iv->setFrame(Rect{0, 0, 160, 240});
    const ImagePtr reference = referenceDrawing(*webp, 320, 480);
    const double standInError = meanDifference(Renderer::render(*iv, scale2), reference);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return GraphicsContext::drawableFormsMade() >= made + 2; }, 10));
    const double zoomedError = meanDifference(Renderer::render(*iv, scale2), reference);
    EXPECT_LT(zoomedError, 1.0);
    EXPECT_LT(zoomedError * 3, standInError) << "the zoomed page shows no more detail than its drawn-size decoding";
}

namespace {

// An image view's background is left out where its opaque picture covers it whole, and the screen looks
// as when the background is filled whole and the picture drawn over it (the same view's background under
// a clear image view of its size holding the picture): at fractional frames, at scales 1 and 1.7, one to
// one and scaled, rounded and turned; where the picture leaves bands or has alpha, the background shows.
TEST(RendererPictureCover, AnOpaquePictureHidesItsViewsBackgroundAndTheScreenIsTheSame) {
    RunLoop::main().bindToCurrentThread();
    Screen::mainScreen().reset();
    auto picture = [](int w, int h, bool alpha) {
        return gradientPicture(w, h, [&](int x) { return alpha && x > w / 2; });
    };
    struct Case {
        const char* name;
        ContentMode mode;
        ImagePtr image;
        Rect frame;
        double radius = 0;
        bool turned = false;
        bool redShows = false;
    };
    const std::vector<Case> cases = {
        {"filled, wider than the view", ContentMode::ScaleAspectFill, picture(300, 100, false), {10.3, 20.6, 150.5, 75.2}},
        {"stretched", ContentMode::ScaleToFill, picture(64, 64, false), {10.6, 20.3, 140.7, 60.4}},
        {"one to one at scale 1", ContentMode::ScaleAspectFill, picture(150, 75, false), {10.3, 20.6, 150, 75}},
        {"fitted, bands beside it", ContentMode::ScaleAspectFit, picture(300, 100, false), {10.3, 20.6, 150.5, 75.2}, 0, false, true},
        {"with alpha", ContentMode::ScaleToFill, picture(150, 75, true), {10.3, 20.6, 150.5, 75.2}, 0, false, true},
        {"rounded", ContentMode::ScaleAspectFill, picture(300, 100, false), {10.3, 20.6, 150.5, 75.2}, 9},
        {"turned", ContentMode::ScaleAspectFill, picture(300, 100, false), {30.3, 40.6, 150.5, 75.2}, 0, true},
    };
    EXPECT_TRUE(GraphicsContext::paintsOpaque(cases[0].image));
    EXPECT_FALSE(GraphicsContext::paintsOpaque(cases[4].image));
    for (const Case& c : cases) {
        for (double scale : {1.0, 1.7}) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            RenderOptions options;
            options.scale = scale;
            auto place = [&](View& v) {
                v.layer().cornerRadius = c.radius;
                v.setClipsToBounds(true);
                if (c.turned) v.setTransform(AffineTransform::makeRotation(0.1));
            };
            Window::resetAll();
            auto window = Window::create(Screen::mainScreen().bounds());
            window->setBackgroundColor(Color::white());
            window->makeKeyAndVisible();
            auto iv = ImageView::create(c.frame);
            iv->setBackgroundColor(Color::red());
            iv->setContentMode(c.mode);
            iv->setImage(c.image);
            place(*iv);
            window->addSubview(iv);
            ImagePtr shown = Renderer::renderScreen(options);

            iv->removeFromSuperview();
            auto under = View::create(c.frame);
            under->setBackgroundColor(Color::red());
            place(*under);
            under->setClipsToBounds(false);  // a clipping opaque view puts its subviews on whole pixels
            window->addSubview(under);
            auto clear = ImageView::create(Rect{0, 0, c.frame.width(), c.frame.height()});
            clear->setContentMode(c.mode);
            clear->setImage(c.image);
            clear->layer().cornerRadius = c.radius;
            clear->setClipsToBounds(true);
            under->addSubview(clear);
            ImagePtr filled = Renderer::renderScreen(options);
            ASSERT_TRUE(shown && filled);
            const PixelTally t = tallyPixels(*shown, *filled);
            EXPECT_EQ(t.differing, 0);
            EXPECT_EQ(t.red > 0, c.redShows);
        }
    }
    Window::resetAll();
}


// A translucent view whose whole drawing is one fill (a dimming over the reader, a coloured pane, rounded
// or turned) is painted at its opacity straight into the frame: the pixels are those of the view drawn
// opaque into a group painted at its opacity, at a fractional scale with edges between pixels, but for
// its edge pixels, a step off at most. A view that draws more than one fill (a subview, a border) is
// still drawn through the group, the same everywhere.
TEST(RendererTranslucentFill, AViewDrawnAsOneFillMatchesItsGroupPaintedAtItsOpacity) {
    RunLoop::main().bindToCurrentThread();
    constexpr double kScale = 1.71;
    struct Case {
        const char* name;
        Rect frame;
        Color colour;
        double alpha, radius, turn;
        bool subview, border;
    };
    const Case cases[] = {
        {"a dimming over everything", {0, 0, 100, 80}, Color::black(), 0.2, 0, 0, false, false},
        {"a pane between pixels", {10.3, 7.6, 50.55, 33.2}, Color(0.9, 0.3, 0.1, 0.6), 0.45, 0, 0, false, false},
        {"rounded and turned", {20.2, 15.1, 40.3, 30.7}, Color(0.1, 0.6, 0.3, 1), 0.7, 6.5, 0.4, false, false},
        {"with a subview", {12.4, 9.9, 60.1, 40.3}, Color(0.2, 0.2, 0.9, 1), 0.5, 0, 0, true, false},
        {"with a border", {12.4, 9.9, 60.1, 40.3}, Color(0.2, 0.2, 0.9, 1), 0.5, 0, 0, false, true},
    };
    const int w = int(std::ceil(100 * kScale)), h = int(std::ceil(80 * kScale));
    auto draw = [&](View& root, cairo_surface_t* target, double groupAlpha) {
        cairo_t* cr = cairo_create(target);
        cairo_scale(cr, kScale, kScale);
        if (groupAlpha < 1) cairo_push_group(cr);
        {
            GraphicsContext ctx(cr);
            Renderer::drawViewInSuperview(ctx, root);
        }
        if (groupAlpha < 1) {
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, groupAlpha);
        }
        cairo_destroy(cr);
        cairo_surface_flush(target);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = View::create(Rect{0, 0, 100, 80});
        root->setBackgroundColor(Color::white());
        auto picture = ImageView::create(Rect{5.3, 4.6, 80.2, 60.7});
        picture->setImage(gradientPicture(90, 70, [](int x) { return x % 11 == 0; }));
        root->addSubview(picture);
        auto pane = View::create(c.frame);
        pane->setBackgroundColor(c.colour);
        pane->layer().cornerRadius = c.radius;
        if (c.turn != 0) pane->setTransform(AffineTransform::makeRotation(c.turn));
        if (c.subview) {
            auto inner = View::create(Rect{5, 5, 30, 20});
            inner->setBackgroundColor(Color(0.9, 0.9, 0.1, 1));
            pane->addSubview(inner);
        }
        if (c.border) {
            pane->layer().borderWidth = 3;
            pane->layer().borderColor = Color(0.9, 0.9, 0.1, 1);
        }
        root->addSubview(pane);

        cairo_surface_t* shown = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        pane->setAlpha(c.alpha);
        draw(*root, shown, 1);

        // The group: what lies under drawn first, then the pane alone drawn opaque, painted at its opacity.
        cairo_surface_t* grouped = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        pane->setHidden(true);
        draw(*root, grouped, 1);
        pane->setHidden(false);
        pane->setAlpha(1);
        picture->setHidden(true);
        root->setBackgroundColor(Color::clear());
        draw(*root, grouped, c.alpha);

        // Only the pane's edge pixels, where its coverage and the opacity are rounded in the other order,
        // may differ, and by a step at most; a pane drawn through the group is the same everywhere.
        int differing = 0, tinted = 0, largest = 0;
        const int stride = cairo_image_surface_get_stride(shown);
        const unsigned char* a = cairo_image_surface_get_data(shown);
        const unsigned char* b = cairo_image_surface_get_data(grouped);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned char* pa = a + y * stride + x * 4;
                const unsigned char* pb = b + y * stride + x * 4;
                bool differs = false;
                for (int k = 0; k < 4; ++k) {
                    largest = std::max(largest, std::abs(int(pa[k]) - int(pb[k])));
                    differs |= pa[k] != pb[k];
                }
                differing += differs;
                tinted += !(pa[0] == 255 && pa[1] == 255 && pa[2] == 255);
            }
        const bool grouped_still = c.subview || c.border;
        const int edge = int(2 * (c.frame.width() + c.frame.height()) * kScale) + 8;
        EXPECT_LE(largest, grouped_still ? 0 : 1);
        EXPECT_LE(differing, grouped_still ? 0 : edge);
        EXPECT_GT(tinted, w * h / 10);  // the pane and the picture under it were drawn
        cairo_surface_destroy(shown);
        cairo_surface_destroy(grouped);
    }
}

}  // namespace
