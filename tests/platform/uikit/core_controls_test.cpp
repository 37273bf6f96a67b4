/*
 * Exercises buttons, switches, sliders, segments, page dots, progress bars, spinners, labels and
 * image views through their public calls and simulated touches. Controls that are touched are
 * first added to the fixture's root view, and their actions write to local counters or lists that
 * the test then compares. Values set by code and changes made by touch are checked separately,
 * since in the switch test only the touch reports an event. Layout checks call layoutIfNeeded()
 * before reading frames, and time-based ones move the manual clock.
 */
#include <cmath>
#include <string>
#include <vector>

#include "core_support.h"
#include "platform/media/Image.h"
#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/PageControl.h"
#include "platform/uikit/ProgressView.h"
#include "platform/uikit/SegmentedControl.h"
#include "platform/uikit/Slider.h"
#include "platform/uikit/Switch.h"

using namespace platform;

namespace {
class CoreControls : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        root = View::create({0, 0, 320, 480});
        // Starts each test at a distance in time from earlier simulated touches, so that a new tap
        // is not joined to an old one.
        advance(1);
    }
    std::shared_ptr<View> root;
};
}  // namespace

TEST_F(CoreControls, ButtonStateValuesFallBackToNormal) {
    auto b = Button::buttonWithType(ButtonType::Custom);
    b->setFrame({0, 0, 100, 40});
    auto normal = Image::solidColor(10, 10, {255, 0, 0, 255});
    auto selected = Image::solidColor(12, 12, {0, 255, 0, 255});
    // Without a state argument the value is stored for the normal state, which serves the other
    // states as their fallback.
    b->setTitle("开始阅读");
    b->setTitle("继续阅读", kControlStateSelected);
    b->setTitleColor(Color::red());
    b->setImage(normal);
    b->setImage(selected, kControlStateSelected);
    b->setBackgroundImage(normal, kControlStateHighlighted);
    EXPECT_EQ(b->currentTitle(), "开始阅读");
    EXPECT_EQ(b->titleLabel()->text(), "开始阅读");
    b->setSelected(true);
    EXPECT_EQ(b->currentTitle(), "继续阅读");
    // The label is updated by the change of state itself, with no further call to setTitle.
    EXPECT_EQ(b->titleLabel()->text(), "继续阅读");
    EXPECT_EQ(b->currentImage(), selected);
    EXPECT_EQ(b->currentTitleColor(), Color::red());  // no selected colour: the normal one
    b->setSelected(false);
    b->setEnabled(false);
    EXPECT_EQ(b->titleForState(kControlStateDisabled), "开始阅读");
    // The fallback runs only towards normal. An image set for the highlighted state does not serve
    // the normal one.
    EXPECT_EQ(b->backgroundImageForState(kControlStateNormal), nullptr);
    EXPECT_EQ(b->backgroundImageForState(kControlStateHighlighted), normal);
    AttributedString a("12 金币");
    // The range is a start and a length, so {0, 2} colours "12" and leaves the rest without a run.
    a.addColor(Color::red(), {0, 2});
    b->setAttributedTitle(a);
    EXPECT_EQ(b->currentAttributedTitle()->string(), "12 金币");
    EXPECT_EQ(b->titleLabel()->attributedText()->runs().size(), 1u);
}

TEST_F(CoreControls, ControlTargetsAreWeakAndRemovable) {
    auto b = Button::create({0, 0, 50, 50});
    root->addSubview(b);
    int a = 0, c = 0;
    auto owner = std::make_shared<int>(1);
    // The action lives only as long as owner does. The int's value plays no part, since the object
    // serves only as a lifetime token.
    b->addTarget(owner, [&](Control&) { ++a; }, kControlEventTouchUpInside);
    // One action can listen to several events through a mask, and the returned id is the handle
    // for removing it later.
    uint64_t id = b->addAction([&](Control&) { ++c; }, kControlEventTouchUpInside | kControlEventValueChanged);
    b->sendActionsForControlEvents(kControlEventTouchUpInside);
    owner.reset();
    b->sendActionsForControlEvents(kControlEventTouchUpInside);
    EXPECT_EQ(a, 1);
    // The action without an owner ran on both sends, while the owned one ran only on the first,
    // before owner was reset.
    EXPECT_EQ(c, 2);
    b->removeAction(id);
    b->sendActionsForControlEvents(kControlEventValueChanged);
    EXPECT_EQ(c, 2);
    // The action of the vanished owner no longer counts either, so no event is left with a
    // listener.
    EXPECT_EQ(b->allControlEvents(), 0u);
}

TEST_F(CoreControls, SwitchSliderSegmentsAndPages) {
    auto sw = Switch::create({0, 0, 10, 10});
    root->addSubview(sw);
    // The switch keeps its own fixed size and ignores the 10 by 10 it was created with.
    EXPECT_EQ(sw->frame().size, Size(51, 31));
    int switched = 0;
    sw->addAction([&](Control&) { ++switched; }, kControlEventValueChanged);
    sw->setOn(true);
    // Setting the value by code sends no event. Only the tap below, which turns the switch off
    // again, is reported.
    EXPECT_EQ(switched, 0);
    sw->simulateTap();
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(switched, 1);

    auto slider = Slider::create({0, 100, 200, 30});
    root->addSubview(slider);
    slider->setMinimumValue(0.2);
    slider->setMaximumValue(1.0);
    slider->setValue(5);
    EXPECT_DOUBLE_EQ(slider->value(), 1.0);
    slider->setValue(std::nan(""));
    // NaN compares false with every number, so an ordinary range check may let it through. Here it
    // ends as the minimum.
    EXPECT_DOUBLE_EQ(slider->value(), 0.2);
    slider->setValue(0.2);
    std::vector<double> values;
    slider->addAction([&](Control& c) { values.push_back(static_cast<Slider&>(c).value()); }, kControlEventValueChanged);
    advance(1);
    slider->simulateSlide(0.6);
    // A continuous slider reports while the finger moves, so one simulated slide gives several
    // events, the last of them carrying the final value.
    EXPECT_EQ(values.size(), 4u);
    EXPECT_NEAR(values.back(), 0.6, 1e-9);
    values.clear();
    slider->setContinuous(false);
    advance(1);
    slider->simulateSlide(1.0);
    // When it is not continuous, the same kind of slide reports once, with the final value.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_NEAR(values[0], 1.0, 1e-9);

    auto seg = SegmentedControl::initWithItems({"画质高", "画质低"});
    root->addSubview(seg);
    seg->setFrame({0, 200, 200, 30});
    long changedTo = -2;
    seg->addAction([&](Control& c) { changedTo = static_cast<SegmentedControl&>(c).selectedSegmentIndex(); },
                   kControlEventValueChanged);
    EXPECT_EQ(seg->selectedSegmentIndex(), kSegmentedControlNoSegment);
    advance(1);
    seg->simulateTapSegment(1);
    EXPECT_EQ(changedTo, 1);
    // Two segments share the width of 200 equally, so the second starts at x = 100. The rectangle
    // is in the control's own coordinates, hence y is 0 and not 200.
    EXPECT_EQ(seg->rectForSegmentAtIndex(1), Rect(100, 0, 100, 30));
    // The second argument is the segment's index. Only that segment is disabled, and the tap on it
    // leaves the selection at 1.
    seg->setEnabled(false, 0);
    advance(1);
    seg->simulateTapSegment(0);
    EXPECT_EQ(seg->selectedSegmentIndex(), 1);
    seg->removeSegmentAtIndex(1);
    // Removing the selected segment clears the selection instead of passing it to a neighbour.
    EXPECT_EQ(seg->selectedSegmentIndex(), kSegmentedControlNoSegment);

    auto pages = PageControl::create({0, 300, 200, 37});
    root->addSubview(pages);
    pages->setNumberOfPages(3);
    pages->setCurrentPage(9);
    // With 3 pages the last index is 2, so 9 is brought down to 2.
    EXPECT_EQ(pages->currentPage(), 2);
    pages->setCurrentPage(1);
    int pageEvents = 0;
    pages->addAction([&](Control&) { ++pageEvents; }, kControlEventValueChanged);
    advance(1);
    // x = 180 lies in the right half of the 200-wide control, which steps one page forward, from 1
    // to 2.
    pages->simulateTap({180, 10});
    EXPECT_EQ(pages->currentPage(), 2);
    advance(1);
    pages->simulateTap({180, 10});  // already on the last page
    // The second tap could not change the page and so sent nothing. Events report changes, not
    // touches.
    EXPECT_EQ(pageEvents, 1);
    pages->setNumberOfPages(1);
    pages->setHidesForSinglePage(true);
    EXPECT_FALSE(pages->showsDots());
}

TEST_F(CoreControls, ProgressIndicatorLabelAndImageView) {
    auto p = ProgressView::initWithProgressViewStyle(ProgressViewStyle::Bar);
    p->setFrame({0, 0, 200, 2});
    p->setProgress(1.7);
    EXPECT_DOUBLE_EQ(p->progress(), 1.0);
    p->setProgress(0.25);
    // A quarter of the 200-point track is 50.
    EXPECT_EQ(p->progressRect().width(), 50);

    auto spin = ActivityIndicatorView::initWithActivityIndicatorStyle(ActivityIndicatorViewStyle::WhiteLarge);
    // The indicator is visible only while it is animating, so a new one starts hidden.
    EXPECT_TRUE(spin->isHidden());
    spin->startAnimating();
    EXPECT_TRUE(spin->isAnimating());
    EXPECT_FALSE(spin->isHidden());
    spin->stopAnimating();
    EXPECT_TRUE(spin->isHidden());

    auto label = Label::create({0, 0, 100, 20});
    label->setFont(Font::named("Helvetica-Bold", 15));
    label->setText("漫画 comic");
    Size one = label->sizeThatFits({1000, 1000});
    EXPECT_GT(one.width, 0);
    // Zero means no limit on the number of lines, which lets the text wrap within the given width.
    label->setNumberOfLines(0);
    label->setText("一二三四五六七八九十一二三四五六七八九十");
    Size wrapped = label->sizeThatFits({100, 1000});
    EXPECT_LE(wrapped.width, 100);
    EXPECT_GT(wrapped.height, one.height);  // wraps onto more lines
    label->setNumberOfLines(1);
    label->sizeToFit();
    EXPECT_LT(label->frame().height(), wrapped.height);
    EXPECT_FALSE(label->isUserInteractionEnabled());

    auto frames = std::vector<ImagePtr>{Image::solidColor(4, 4, {1, 1, 1, 255}), Image::solidColor(4, 4, {2, 2, 2, 255})};
    auto iv = ImageView::initWithImage(Image::solidColor(30, 20, {0, 0, 0, 255}, 2.0));
    EXPECT_EQ(iv->frame().size, Size(15, 10));  // points, not pixels
    iv->setAnimationImages(frames);
    // Two frames in 0.2 s get 0.1 s each. At 0.11 s the second is showing, and at 0.22 s the
    // single round is over.
    iv->setAnimationDuration(0.2);
    iv->setAnimationRepeatCount(1);
    iv->startAnimating();
    EXPECT_EQ(iv->displayedImage(), frames[0]);
    advance(0.11);
    EXPECT_EQ(iv->displayedImage(), frames[1]);
    advance(0.11);
    EXPECT_FALSE(iv->isAnimating());  // one round played
}

TEST_F(CoreControls, ButtonInsetsMoveItsImageAndTitle) {
    auto b = Button::buttonWithType(ButtonType::Custom);
    b->setFrame({0, 0, 200, 40});
    // Left alignment puts the image at x = 0 and the title right behind it at 10, so each inset
    // below can be read directly as a shift.
    b->setContentHorizontalAlignment(ControlContentHorizontalAlignment::Left);
    b->setImage(Image::solidColor(10, 10, {0, 0, 0, 255}));
    b->setTitle("读书");
    b->layoutIfNeeded();
    // The width depends on the font, so it is measured here and reused instead of being written as
    // a number.
    double titleWidth = b->titleLabel()->frame().width();
    ASSERT_GT(titleWidth, 0);
    // The image is centred vertically: (40 - 10) / 2 = 15.
    EXPECT_EQ(b->imageView()->frame(), Rect(0, 15, 10, 10));
    EXPECT_EQ(b->titleLabel()->frame().x(), 10);

    // Content insets move both; image insets move only the image; title insets only the title.
    b->setContentEdgeInsets({0, 20, 0, 0});
    b->layoutIfNeeded();
    EXPECT_EQ(b->imageView()->frame().x(), 20);
    EXPECT_EQ(b->titleLabel()->frame().x(), 30);
    // Insets are given as top, left, bottom, right. A left of 5 with a right of -5 moves the image
    // without narrowing its space, so x goes from 20 to 25.
    b->setImageEdgeInsets({0, 5, 0, -5});
    b->layoutIfNeeded();
    EXPECT_EQ(b->imageView()->frame(), Rect(25, 15, 10, 10));
    EXPECT_EQ(b->titleLabel()->frame().x(), 30);
    b->setTitleEdgeInsets({0, 8, 0, -8});
    b->layoutIfNeeded();
    // The title starts at 30 after the content inset, and its own left inset of 8 brings it to 38.
    EXPECT_EQ(b->titleLabel()->frame().x(), 38);
    EXPECT_EQ(b->titleLabel()->frame().width(), titleWidth);
    // The content insets count in the button's own size.
    EXPECT_DOUBLE_EQ(b->sizeThatFits({1000, 1000}).width, 20 + 10 + titleWidth);
}

TEST_F(CoreControls, AButtonPictureLargerThanTheButtonIsShrunkToFitKeepingItsShape) {
    auto b = Button::buttonWithType(ButtonType::Custom);
    b->setFrame({0, 0, 91, 115});
    // A cover twice as large as the button and a little wider in shape: it fits the width.
    b->setImage(Image::solidColor(200, 230, {0, 0, 0, 255}));
    b->layoutIfNeeded();
    const Rect r = b->imageView()->frame();
    EXPECT_DOUBLE_EQ(r.width(), 91);
    // The width needs a scale of 91 / 200 = 0.455 and the height 115 / 230 = 0.5. The smaller one
    // wins, giving a height of 104.65 and a top of 5.175.
    EXPECT_DOUBLE_EQ(r.height(), 230 * 91 / 200.0);
    EXPECT_DOUBLE_EQ(r.y(), (115 - r.height()) / 2);
    EXPECT_EQ(b->imageView()->contentMode(), ContentMode::ScaleAspectFit);
    // A picture that fits keeps its own size.
    b->setImage(Image::solidColor(40, 30, {0, 0, 0, 255}));
    b->layoutIfNeeded();
    // Centred at its own size: (91 - 40) / 2 = 25.5 and (115 - 30) / 2 = 42.5.
    EXPECT_EQ(b->imageView()->frame(), Rect(25.5, 42.5, 40, 30));
}
