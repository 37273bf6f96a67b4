/*
 * Keeps four things in step when the page changes: the selected button, the marker, the stored
 * button tag and the content view's offset. A tap changes them from the button's side, then jumps
 * the content and has its page made. A swipe starts in the content view, which first reports small
 * steps that drag the marker along and then the page it rests on, which settles button, marker and
 * tag. The view is built in code by a registered nib builder, which also hands the marker to the
 * controller.
 */
#include "class/bookcity/BookCityViewController.h"

#include <string>

#include "class/common/TabHeader.h"
#include "class/common/Utility.h"
#include "class/common/AppServices.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"

using namespace platform;

namespace {

// The screen as its interface file lays it out: a white 64-point row under which the pages begin,
// holding the five page buttons (64 points each, below the status bar) and the green marker along the
// row's bottom edge.
std::vector<std::shared_ptr<View>> buildScreen(const std::shared_ptr<void>& owner) {
    const Rect screen = Screen::mainScreen().bounds();
    auto page = View::create(Rect(0, 0, screen.size.width, screen.size.height));
    page->setBackgroundColor(Utility::colorWithHexString("f2f2f2"));
    auto row = View::create(Rect(0, 0, screen.size.width, BookCityContentScrollView::kTopRoom));
    row->setBackgroundColor(Color::white());
    row->setAutoresizingMask(kAutoresizingFlexibleWidth);
    page->addSubview(row);
    static const char* const kTitles[BookCityViewController::kTabCount] = {"精品", "搜索", "更新", "分类", "排行"};
    auto screenVc = std::static_pointer_cast<BookCityViewController>(owner);
    // The buttons belong to the controller's own view, so a strong capture in their handlers would
    // make a cycle and keep the controller alive.
    std::weak_ptr<BookCityViewController> weak = screenVc;
    for (int i = 0; i < BookCityViewController::kTabCount; ++i) {
        auto button = Button::buttonWithType(ButtonType::Custom);
        // Button 2 starts at x = 128; the five together cover 320 points.
        button->setFrame(Rect(i * BookCityViewController::kSlideStep, 20, BookCityViewController::kSlideStep, 40));
        button->setTitle(kTitles[i]);
        // Tags 100 to 104 are how the rest of the class finds a button and tells its page.
        button->setTag(BookCityViewController::kFirstTabTag + i);
        button->addTarget(screenVc, [weak](Control& sender) {
            auto self = weak.lock();
            auto* b = dynamic_cast<Button*>(&sender);
            if (self && b) self->tabButtonPressed(*b);
        }, kControlEventTouchUpInside);
        row->addSubview(button);
    }
    auto slide = ImageView::create(Rect(0, BookCityContentScrollView::kTopRoom - 3, BookCityViewController::kSlideStep, 3));
    slide->setBackgroundColor(Utility::colorWithHexString("7cad16"));
    row->addSubview(slide);
    if (screenVc) screenVc->slideImage = slide;
    return {page};
}

// A namespace-scope object, so the builder is registered during static initialization under the
// name the constructor passes on.
const NibRegistration kRegistration(BookCityViewController::kNibName, buildScreen);

}  // namespace

BookCityViewController::BookCityViewController() : ViewController(kNibName) {}

std::shared_ptr<BookCityViewController> BookCityViewController::initWithTabIndex(long index) {
    auto vc = std::make_shared<BookCityViewController>();
    vc->tabIndex_ = index;
    // Zero is no button's tag, so the selection made below is not taken for a second tap on the
    // current button and goes all the way through.
    vc->selectedTabIndex_ = 0;
    vc->styleButtons();  // reads the view: the nib loads and viewDidLoad runs here
    vc->selectedTabWithIndex(index);
    return vc;
}

void BookCityViewController::styleButtons() { TabHeader::styleButtons(*view(), kFirstTabTag, kTabCount); }

void BookCityViewController::viewDidLoad() {
    const Rect screen = Screen::mainScreen().bounds();
    contentView = BookCityContentScrollView::initWithFrame(
        Rect(0, BookCityContentScrollView::kTopRoom, screen.size.width,
             screen.size.height - BookCityContentScrollView::kBottomRoom - BookCityContentScrollView::kTopRoom));
    contentView->delegate = std::static_pointer_cast<BookCityViewController>(shared_from_this());
    view()->addSubview(contentView);
    contentView->loadContentViews();
}

void BookCityViewController::viewWillAppear(bool /*animated*/) {
    auto app = AppServices::shared();
    if (app && app->taviTabBarController()) app->taviTabBarController()->hideTabBar(false, false);
}

std::shared_ptr<Button> BookCityViewController::tabButton(long tag) { return view()->viewWithTagAs<Button>(tag); }

// Goes through the same path as a tap. An index outside 0 to 4 changes nothing: either no button
// is found or tabButtonPressed turns its tag away.
void BookCityViewController::selectedTabWithIndex(long index) {
    if (auto button = tabButton(index + kFirstTabTag)) tabButtonPressed(*button);
}

void BookCityViewController::changeButtonsToNormalState() { TabHeader::unselectButtons(*view(), kFirstTabTag, kTabCount); }

void BookCityViewController::moveSlideImageWithIndex(long index) {
    TabHeader::slideTo(slideImage, index, kSlideStep, kSlideSeconds);
}

void BookCityViewController::tabButtonPressed(Button& button) {
    const long tag = button.tag();
    if (tag < kFirstTabTag || tag >= kFirstTabTag + kTabCount) return;
    changeButtonsToNormalState();
    button.setSelected(true);
    // A tap on the current page's button ends here, after the button was selected again, since the
    // line that resets the buttons has just cleared it too.
    if (tag == selectedTabIndex_) return;
    const long index = tag - kFirstTabTag;
    moveSlideImageWithIndex(index);
    selectedTabIndex_ = tag;
    if (!contentView || !contentView->scrollView) return;
    // A jump, not a drag: the marker gets no scroll deltas from it.
    contentView->scrollView->setContentOffset(Point{index * Screen::mainScreen().bounds().size.width, 0});
    // Does nothing for page 0 or for a page made earlier, so it can follow each jump.
    contentView->makePageIfNeeded(static_cast<int>(index));
}

// Does not touch the content offset, as the swipe has already moved it. Storing the tag here makes
// a later tap on the same button count as a repeat.
void BookCityViewController::didChangeContentScrollPage(int64_t page) {
    changeButtonsToNormalState();
    if (auto button = tabButton(static_cast<long>(page) + kFirstTabTag)) button->setSelected(true);
    moveSlideImageWithIndex(static_cast<long>(page));
    selectedTabIndex_ = page + kFirstTabTag;
}

void BookCityViewController::contentViewDidScroll(float delta) {
    if (!slideImage) return;
    Rect frame = slideImage->frame();
    // The pages' movement is scaled down to the marker's: on a 320-point screen a full page gives
    // 320 / 5 = 64, one button width. The sum of many float steps may drift a little, and
    // didChangeContentScrollPage then puts the marker in its place.
    frame.origin.x = static_cast<float>(static_cast<float>(frame.origin.x) + delta / 5.0f);
    slideImage->setFrame(frame);
}
