/*
 * Ties the header's tab and action buttons to the three pages and keeps both in step whether the
 * page changes by tap or by swipe. A tap runs through tabButtonPressed, which sets the scroll
 * offset; a swipe arrives from the paging view as contentViewDidScroll, then
 * didChangeContentScrollPage and updataType. selectedTabIndex_ holds a button tag, 100 to 102,
 * while collectionType_ holds the page, 0 to 2, and decides which notification clickYun and
 * clickDel post. cloudType_ and delType_ remember the downloads page's two modes, and the
 * observers set up in initWithTabIndex let notifications change them.
 */
#include "class/library/MyCollectionViewController.h"

#include "class/common/Notices.h"

#include <string>
#include <string_view>

#include "class/common/TabHeader.h"
#include "class/common/Utility.h"
#include "class/common/AppServices.h"
#include "class/library/Kuv_Two_HistoryViewController.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"

using namespace platform;

namespace {

constexpr double kMyCollectionHeaderHeight = 64;
constexpr long kMyCollectionYunButtonTag = 200;
constexpr long kMyCollectionDeleteButtonTag = 201;

// The screen's interface file: a white 64-point header under the status bar with the three tab
// buttons (64 points each, the indicator's step), the green indicator along its bottom edge, and the
// cloud and delete buttons at its right end; below it the pages begin.
std::vector<std::shared_ptr<View>> myCollectionBuildScreen(const std::shared_ptr<void>& owner) {
    const Rect screen = Screen::mainScreen().bounds();
    auto page = View::create(Rect(0, 0, screen.size.width, screen.size.height));
    page->setBackgroundColor(Utility::colorWithHexString("f2f2f2"));
    auto header = View::create(Rect(0, 0, screen.size.width, kMyCollectionHeaderHeight));
    header->setBackgroundColor(Color::white());
    header->setAutoresizingMask(kAutoresizingFlexibleWidth);
    page->addSubview(header);
    auto vc = std::static_pointer_cast<MyCollectionViewController>(owner);
    // The buttons hold these actions and the controller holds the buttons, so a strong capture
    // would keep the controller alive through its own views.
    std::weak_ptr<MyCollectionViewController> weak = vc;
    static const char* const kTitles[MyCollectionViewController::kTabCount] = {"书架", "最近", "下载"};
    for (int i = 0; i < MyCollectionViewController::kTabCount; ++i) {
        auto button = Button::buttonWithType(ButtonType::Custom);
        button->setFrame(Rect(i * MyCollectionViewController::kSlideStep, 20, MyCollectionViewController::kSlideStep, 40));
        button->setTitle(kTitles[i]);
        button->setTag(MyCollectionViewController::kFirstTabTag + i);
        button->addTarget(vc, [weak](Control& sender) {
            auto self = weak.lock();
            auto* b = dynamic_cast<Button*>(&sender);
            if (self && b) self->tabButtonPressed(*b);
        }, kControlEventTouchUpInside);
        header->addSubview(button);
    }
    auto slide =
        ImageView::create(Rect(0, kMyCollectionHeaderHeight - 3, MyCollectionViewController::kSlideStep, 3));
    slide->setBackgroundColor(Utility::colorWithHexString("7cad16"));
    header->addSubview(slide);
    auto yun = Button::buttonWithType(ButtonType::Custom);
    yun->setFrame(Rect(screen.size.width - 88, 24, 36, 36));
    yun->setTag(kMyCollectionYunButtonTag);
    yun->setAccessibilityIdentifier("yunBtn");
    yun->setAutoresizingMask(kAutoresizingFlexibleLeftMargin);
    auto del = Button::buttonWithType(ButtonType::Custom);
    del->setFrame(Rect(screen.size.width - 46, 24, 36, 36));
    del->setTag(kMyCollectionDeleteButtonTag);
    del->setAccessibilityIdentifier("delBtn");
    del->setAutoresizingMask(kAutoresizingFlexibleLeftMargin);
    header->addSubview(yun);
    header->addSubview(del);
    if (vc) {
        vc->slideImage = slide;
        vc->yunBtn = yun;
        vc->delBtn = del;
        yun->addTarget(vc, [weak](Control&) {
            if (auto self = weak.lock()) self->clickYun();
        }, kControlEventTouchUpInside);
        std::weak_ptr<Button> weakDel = del;
        del->addTarget(vc, [weak, weakDel](Control&) {
            if (auto self = weak.lock()) self->clickDel(weakDel.lock());
        }, kControlEventTouchUpInside);
    }
    return {page};
}

const NibRegistration kMyCollectionRegistration(MyCollectionViewController::kNibName,
                                                myCollectionBuildScreen);

std::string myCollectionStrippedName(const std::string& name) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) return name.substr(0, name.size() - 4);
    return name;
}

}  // namespace

MyCollectionViewController::MyCollectionViewController() : ViewController(kNibName) {}

std::shared_ptr<MyCollectionViewController> MyCollectionViewController::initWithTabIndex(long index) {
    auto vc = std::make_shared<MyCollectionViewController>();
    vc->tabIndex_ = index;
    vc->selectedTabIndex_ = 0;
    // Asking for the view runs myCollectionBuildScreen, which fills yunBtn, delBtn and slideImage;
    // the picture and selection steps below have nothing to work on before that.
    auto root = vc->view();  // the interface file loads here
    const Rect screen = Screen::mainScreen().bounds();
    vc->contentView = MyCollectionContentScrollView::initWithFrame(
        Rect(0, kMyCollectionHeaderHeight, screen.size.width, screen.size.height - 98));
    vc->contentView->delegate = std::static_pointer_cast<ContentScrollViewDelegate2>(vc);
    vc->contentView->loadContentViews();
    root->addSubview(vc->contentView);
    TabHeader::styleButtons(*root, kFirstTabTag, kTabCount);
    vc->setImage(vc->yunBtn, kCloudImage);
    vc->setImage(vc->delBtn, kDeleteImage);
    // Comes after the pages exist, because the press sets the scroll offset and may refresh the
    // recent reads. selectedTabIndex_ is still 0, which is no button's tag, so even index 0 takes
    // the whole path instead of returning early.
    vc->selectedTabWithIndex(index);

    std::weak_ptr<MyCollectionViewController> weak = vc;
    const std::pair<const Notice<>*, void (MyCollectionViewController::*)()> observed[] = {
        {&kDowning, &MyCollectionViewController::changeDownType},
        {&kChangeCloudType, &MyCollectionViewController::changeCloudType},
        {&kChangeLJTType, &MyCollectionViewController::changeLJTType},
        {&kChangeDeleteButtonToNormalState, &MyCollectionViewController::changeDeleteButtonToNormalState}};
    for (const auto& entry : observed) {
        const auto op = entry.second;
        entry.first->observe(vc, [weak, op] {
            if (auto self = weak.lock()) ((*self).*op)();
        });
    }
    return vc;
}

void MyCollectionViewController::setImage(const std::shared_ptr<Button>& button, const char* name) {
    if (!button) return;
    button->setImage(Image::named(name));
    // Showing its way back, the delete button is the delete mode's cancel: Escape takes it as a tap.
    if (button == delBtn) button->setPressedByEscape(std::string_view(name) == kLeaveDeleteImage);
}

// Reads the picture back from the button, the normal image first and then the background, and
// strips a .png ending. changeDeleteButtonState relies on this, as for the first two pages the
// picture is this screen's only record of the delete mode.
std::string MyCollectionViewController::imageNameOf(const std::shared_ptr<Button>& button) {
    auto image = button ? button->imageForState(kControlStateNormal) : nullptr;
    if (!image && button) image = button->backgroundImageForState(kControlStateNormal);
    return image ? myCollectionStrippedName(image->name()) : std::string();
}

std::shared_ptr<Button> MyCollectionViewController::tabButton(long tag) { return view()->viewWithTagAs<Button>(tag); }

void MyCollectionViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto app = AppServices::shared();
    if (app && app->taviTabBarController()) app->taviTabBarController()->hideTabBar(false, false);
    pageComesIntoView(selectedTabIndex_ - kFirstTabTag);
}

void MyCollectionViewController::pageComesIntoView(long page) {
    // The recent reads say how long ago each was read: as of the moment they are looked at.
    if (page == 1 && contentView && contentView->hvc) contentView->hvc->showReadTimes();
}

void MyCollectionViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    kShouldChangeBookshelfButtonBadgeStatus.post(true);
}

void MyCollectionViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    setImage(delBtn, kDeleteImage);
    changeButtonsToNormalState();
}

// An index with no matching button does nothing. One that hits another tagged button is turned
// away by the range test in tabButtonPressed: index 100 would find the cloud button, tag 200.
void MyCollectionViewController::selectedTabWithIndex(long index) {
    if (auto button = tabButton(index + kFirstTabTag)) tabButtonPressed(*button);
}

void MyCollectionViewController::changeButtonsToNormalState() { TabHeader::unselectButtons(*view(), kFirstTabTag, kTabCount); }

void MyCollectionViewController::moveSlideImageWithIndex(long index) {
    TabHeader::slideTo(slideImage, index, kSlideStep, kSlideSeconds);
}

void MyCollectionViewController::tabButtonPressed(Button& button) {
    const long tag = button.tag();
    if (tag < kFirstTabTag || tag >= kFirstTabTag + kTabCount) return;
    changeButtonsToNormalState();
    // collectionType_ is still the page before this tap. On a fresh screen opened on the shelf, a
    // tap on downloads compares 0 with 0 and posts nothing; the next tap finds 2 against 0, posts
    // kCloseLJT and notes 2.
    if (collectionType_ != previousTapType_) {
        kCloseLJT.post();
        previousTapType_ = collectionType_;
        delType_ = 1;
    }
    // Set before the early return, so that a tap on the current tab lights it again after
    // changeButtonsToNormalState has cleared it.
    button.setSelected(true);
    if (tag == selectedTabIndex_) return;
    if (tag == 100 || tag == 101) {
        collectionType_ = int32_t(tag - 100);
        setImage(delBtn, kDeleteImage);
        setImage(yunBtn, kCloudImage);
    } else {
        collectionType_ = 2;
        if (delType_ == 1) setImage(delBtn, kDeleteImage);
        else if (delType_ == 2) setImage(delBtn, kLeaveDeleteImage);
        // cloudType_ outlives a visit to another page, so the stop picture comes back if it is
        // still 1.
        if (cloudType_ == 0) setImage(yunBtn, kAllDownloadImage);
        else if (cloudType_ == 1) setImage(yunBtn, kAllStopImage);
    }
    moveSlideImageWithIndex(tag - kFirstTabTag);
    selectedTabIndex_ = tag;
    // With no drag under way the paging view does not report this jump, so the indicator is moved
    // by the call above and not by deltas. Page 2 of 375-point pages sits at offset 750.
    if (contentView && contentView->scrollView)
        contentView->scrollView->setContentOffset(Point{(tag - kFirstTabTag) * contentView->scrollView->bounds().size.width, 0});
    pageComesIntoView(tag - kFirstTabTag);
}

// A swipe that falls back to its starting page ends at the first test and leaves delType_ alone.
// Otherwise the delete mode ends and the header catches up; the scroll view already stands on the
// page, so no offset is set. collectionType_ is left to updataType, which the paging view calls
// next.
void MyCollectionViewController::didChangeContentScrollPage(int64_t page) {
    if (page + kFirstTabTag == selectedTabIndex_) return;
    kCloseLJT.post();
    delType_ = 1;
    setImage(delBtn, kDeleteImage);
    changeButtonsToNormalState();
    if (auto button = tabButton(static_cast<long>(page) + kFirstTabTag)) button->setSelected(true);
    moveSlideImageWithIndex(static_cast<long>(page));
    selectedTabIndex_ = page + kFirstTabTag;
    pageComesIntoView(static_cast<long>(page));
}

void MyCollectionViewController::contentViewDidScroll(float delta) {
    if (!slideImage || !contentView || !contentView->scrollView) return;
    // One page width moves the indicator one step, whatever the screen's width.
    const double width = contentView->scrollView->bounds().size.width;
    if (width <= 0) return;
    Rect frame = slideImage->frame();
    // On a 320-point page the divisor is 5, so 50 points of drag move the indicator 10. When the
    // swipe ends on a new page, moveSlideImageWithIndex replaces the sum of these steps with the
    // tab's own position.
    frame.origin.x += delta / (width / kSlideStep);
    slideImage->setFrame(frame);
}

void MyCollectionViewController::updataType(int32_t page) {
    if (page == 0 || page == 1) {
        collectionType_ = page;
        setImage(delBtn, kDeleteImage);
        setImage(yunBtn, kCloudImage);
    } else if (page == 2) {
        collectionType_ = 2;
        // After a swipe from another page delType_ is already 1. It can be 2 when a swipe fell
        // back to downloads during the delete mode, and the way-back picture then stays.
        if (delType_ == 0) delType_ = 1;
        else if (delType_ == 1) setImage(delBtn, kDeleteImage);
        else if (delType_ == 2) setImage(delBtn, kLeaveDeleteImage);
        setImage(yunBtn, cloudType_ == 1 ? kAllStopImage : kAllDownloadImage);
    }
}

void MyCollectionViewController::clickYun() {
    switch (collectionType_) {
    case 0: kIsCollection.post(); break;
    case 1: kIsRead.post(); break;
    case 2:
        if (cloudType_ == 1) {
            // Picture and cloudType_ change before the post, so changeDownType or changeCloudType,
            // if run in answer to it, has the last word.
            setImage(yunBtn, kAllDownloadImage);
            cloudType_ = 0;
            kAllStop.post();
        } else {
            setImage(yunBtn, kAllStopImage);
            cloudType_ = 1;
            kAllDownLoad.post();
        }
        break;
    default: break;
    }
}

// On the first two pages the press is announced and the picture flipped, nothing more. The
// downloads page keeps its mode in delType_, 2 while deleting: a press then ends it, and otherwise
// a press starts it if the database lists a download.
void MyCollectionViewController::clickDel(const std::shared_ptr<Button>&) {
    switch (collectionType_) {
    case 0:
        kDelCollection.post();
        changeDeleteButtonState();
        break;
    case 1:
        kDelRead.post();
        changeDeleteButtonState();
        break;
    case 2:
        if (delType_ == 2) {
            delType_ = 1;
            setImage(delBtn, kDeleteImage);
            kCloseLJT.post();
            break;
        }
        // A missing database is handled like an empty list: the mode stays closed and the message
        // is asked for.
        if (auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
            db && !db->getAllDownloadComic().empty()) {
            delType_ = 2;
            setImage(delBtn, kLeaveDeleteImage);
            kOpenLJT.post();
        } else if (auto app = AppServices::shared()) {
            app->openLumoView_DelayTime("没有任何下载任务", 2);
        }
        break;
    default: break;
    }
}

// Touches only the picture; changeLJTType also sets delType_ back to 1.
void MyCollectionViewController::changeDeleteButtonToNormalState() { setImage(delBtn, kDeleteImage); }

// A picture other than kDeleteImage, or none at all, is followed by kDeleteImage. The comparison
// works because that name has no .png ending for imageNameOf to strip.
void MyCollectionViewController::changeDeleteButtonState() {
    setImage(delBtn, imageNameOf(delBtn) == kDeleteImage ? kLeaveDeleteImage : kDeleteImage);
}

void MyCollectionViewController::changeDownType() {
    setImage(yunBtn, kAllStopImage);
    cloudType_ = 1;
}

void MyCollectionViewController::changeCloudType() {
    setImage(yunBtn, kAllDownloadImage);
    cloudType_ = 0;
}

void MyCollectionViewController::changeLJTType() {
    delType_ = 1;
    setImage(delBtn, kDeleteImage);
}
