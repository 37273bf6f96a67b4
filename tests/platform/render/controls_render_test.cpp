// The small controls draw what they hold: switch, slider, progress bar, page dots, segments, spinner,
// text fields and text views. Colours are checked at points the state decides, not pixel by pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/render/Renderer.h"
#include "platform/render/Snapshot.h"
#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/PageControl.h"
#include "platform/uikit/ProgressView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/SegmentedControl.h"
#include "platform/uikit/Slider.h"
#include "platform/uikit/Switch.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/TextView.h"

using namespace platform;

namespace {

bool isWhite(Color8 p) { return p.r > 245 && p.g > 245 && p.b > 245; }
bool isTintBlue(Color8 p) { return p.b > 200 && p.r < 60 && p.g > 90 && p.g < 160; }
bool isGreen(Color8 p) { return p.g > 180 && p.r < 140 && p.b < 140; }
bool isTrackGrey(Color8 p) { return p.r > 160 && p.r < 210 && std::abs(int(p.r) - int(p.b)) < 8; }

int count(const ImagePtr& img, const Rect& r, const std::function<bool(Color8)>& pred) {
    int n = 0;
    for (int y = int(r.minY()); y < int(r.maxY()); ++y)
        for (int x = int(r.minX()); x < int(r.maxX()); ++x)
            if (pred(img->pixel(x, y))) ++n;
    return n;
}

bool dark(Color8 p) { return p.r < 100 && p.g < 100 && p.b < 100; }
bool lightGreyInk(Color8 p) { return p.r > 150 && p.r < 235 && std::abs(int(p.r) - int(p.b)) < 10; }

class ControlsRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().bindToCurrentThread();
        Screen::mainScreen().reset();
        root = View::create(Rect{0, 0, 320, 400});
        root->setBackgroundColor(Color::white());
    }
    ImagePtr render() {
        RenderOptions o;
        o.scale = 1;
        return Renderer::render(*root, o);
    }
    template <class T>
    std::shared_ptr<T> add(std::shared_ptr<T> v, const Rect& frame) {
        v->setFrame(frame);
        root->addSubview(v);
        return v;
    }
    std::shared_ptr<View> root;
};

TEST_F(ControlsRenderTest, ControlsDrawTheirState) {
    auto off = add(Switch::create(), {10, 10, 51, 31});
    auto on = add(Switch::create(), {80, 10, 51, 31});
    on->setOn(true);
    auto slider = add(Slider::create(), {10, 60, 300, 30});
    slider->setValue(0.25);
    auto progress = add(std::make_shared<ProgressView>(), {10, 110, 300, 4});
    progress->setProgress(0.5);
    auto dots = add(PageControl::create(), {10, 125, 300, 30});
    dots->setNumberOfPages(3);
    dots->setCurrentPage(1);
    dots->setPageIndicatorTintColor(Color::lightGray());
    dots->setCurrentPageIndicatorTintColor(Color::black());
    auto segments = add(SegmentedControl::initWithItems({"书架", "历史", "下载"}), {10, 160, 300, 29});
    segments->setSelectedSegmentIndex(0);
    auto spinner = add(ActivityIndicatorView::initWithActivityIndicatorStyle(ActivityIndicatorViewStyle::Gray),
                       {10, 200, 20, 20});
    spinner->startAnimating();
    auto empty = add(TextField::create(), {10, 230, 300, 31});
    empty->setBorderStyle(TextBorderStyle::RoundedRect);
    empty->setPlaceholder("请输入手机号");
    auto filled = add(TextField::create(), {10, 270, 300, 31});
    filled->setBorderStyle(TextBorderStyle::RoundedRect);
    filled->setText("kuv 漫画");
    filled->setClearButtonMode(TextFieldViewMode::Always);
    auto text = add(TextView::create(), {10, 310, 300, 80});
    text->setText("第一行 first line\n第二行 second line");

    ImagePtr img = render();
    ASSERT_NE(img, nullptr);
    if (const char* dir = std::getenv("KUV_SNAPSHOT_DIR"))
        Snapshot::writePNG(root, (std::filesystem::path(dir) / "controls.png").string());

    // Switches: the off track is white under the thumb's far side, the on track takes its tint.
    EXPECT_TRUE(isWhite(img->pixel(10 + 44, 25)));
    EXPECT_TRUE(isGreen(img->pixel(80 + 8, 25)));
    // Slider at a quarter: tint left of the thumb, grey track right of it.
    EXPECT_TRUE(isTintBlue(img->pixel(40, 75)));
    EXPECT_TRUE(isTrackGrey(img->pixel(250, 75)));
    // Progress at a half.
    EXPECT_TRUE(isTintBlue(img->pixel(60, 111)));
    EXPECT_TRUE(isTrackGrey(img->pixel(260, 111)));
    // Three dots centred, the current (middle) one dark.
    EXPECT_TRUE(dark(img->pixel(160, 140)));
    EXPECT_TRUE(lightGreyInk(img->pixel(144, 140)));
    EXPECT_TRUE(lightGreyInk(img->pixel(176, 140)));
    EXPECT_TRUE(isWhite(img->pixel(60, 140)));
    // The selected segment is filled with the tint; the others stay white with tinted titles.
    EXPECT_GT(count(img, {14, 163, 90, 23}, isTintBlue), 800);
    EXPECT_GT(count(img, {115, 163, 90, 23}, isWhite), 1000);
    EXPECT_GT(count(img, {115, 163, 90, 23}, isTintBlue), 10);
    // The spinner shows while it runs.
    EXPECT_GT(count(img, {10, 200, 20, 20}, [](Color8 p) { return !isWhite(p); }), 20);
    // Placeholder in light grey, typed text dark; the clear button sits at the right end.
    EXPECT_EQ(count(img, {12, 232, 296, 27}, dark), 0);
    EXPECT_GT(count(img, {12, 232, 200, 27}, lightGreyInk), 20);
    EXPECT_GT(count(img, {12, 272, 200, 27}, dark), 20);
    EXPECT_GT(count(img, {285, 272, 25, 27}, lightGreyInk), 20);
    EXPECT_GT(count(img, {12, 312, 296, 76}, dark), 100);

    // State changes show on the next picture.
    off->setOn(true);
    slider->setValue(1);
    progress->setProgress(0);
    dots->setCurrentPage(2);
    segments->simulateTapSegment(2);
    spinner->stopAnimating();
    empty->setSecureTextEntry(true);
    empty->setText("secret");
    img = render();
    EXPECT_TRUE(isGreen(img->pixel(10 + 8, 25)));
    EXPECT_TRUE(isTintBlue(img->pixel(250, 75)));
    EXPECT_TRUE(isTrackGrey(img->pixel(60, 111)));
    EXPECT_TRUE(dark(img->pixel(176, 140)));
    EXPECT_TRUE(lightGreyInk(img->pixel(160, 140)));
    EXPECT_GT(count(img, {216, 163, 90, 23}, isTintBlue), 800);
    EXPECT_LT(count(img, {14, 163, 90, 23}, isTintBlue), 100);
    EXPECT_EQ(count(img, {10, 200, 20, 20}, [](Color8 p) { return !isWhite(p); }), 0);
    EXPECT_GT(count(img, {12, 232, 200, 27}, dark), 10);  // bullets, not the placeholder

    // A single page that hides its dots draws nothing.
    dots->setNumberOfPages(1);
    dots->setHidesForSinglePage(true);
    img = render();
    EXPECT_EQ(count(img, {10, 125, 300, 30}, [](Color8 p) { return !isWhite(p); }), 0);
}

// A field being edited whose text is wider than it shows the text's end, where the typing goes on (a
// field showing the start seemed to drop what was typed); the whole text selected is highlighted.
TEST_F(ControlsRenderTest, AFieldBeingEditedShowsTheEndOfALongText) {
    auto field = add(TextField::create(), {0, 0, 200, 30});
    field->setTextColor(Color::black());
    field->setText(std::string(60, 'W') + std::string(60, '.'));
    const Rect area{0, 0, 200, 30};
    const int start = count(render(), area, dark);
    ASSERT_TRUE(field->becomeFirstResponder());
    const int end = count(render(), area, dark);
    EXPECT_GT(start, 4 * end) << "the start is letters, the end dots";
    EXPECT_GT(end, 0);
    auto selected = [](Color8 p) { return p.b > 230 && p.r > 150 && p.r < 200; };
    EXPECT_EQ(count(render(), area, selected), 0);
    field->selectAll();
    EXPECT_GT(count(render(), area, selected), 200);
}

TEST_F(ControlsRenderTest, ScrolledTextViewShowsItsLaterLines) {
    auto text = add(TextView::create(), {0, 0, 320, 40});
    std::string many;
    for (int i = 0; i < 12; ++i) many += "第" + std::to_string(i) + "行\n";
    text->setText(many);
    ASSERT_GT(text->contentSize().height, 200);
    ImagePtr top = render();
    text->setContentOffset({0, text->contentSize().height - 40});
    ImagePtr bottom = render();
    // Both show ink, and not the same ink.
    EXPECT_GT(count(top, {0, 0, 320, 40}, dark), 20);
    EXPECT_GT(count(bottom, {0, 0, 320, 40}, dark), 20);
    int differ = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            if (dark(top->pixel(x, y)) != dark(bottom->pixel(x, y))) ++differ;
    EXPECT_GT(differ, 20);
    // Nothing leaks out below the view.
    EXPECT_EQ(count(bottom, {0, 41, 320, 100}, dark), 0);
}

}  // namespace
