#pragma once
// The bookshelf tab's root screen (tab 1, root of the shell's v22): a header with three tab buttons
// (shelf, recent reads, downloads), a sliding indicator under them and two action buttons (cloud and
// delete), and below it the paging view with the three pages. The action buttons mean what the page on
// screen makes of them: the tab posts each press as a notification and the pages put the buttons back
// through notifications. Main thread only; made once and kept for the process.
#include <cstdint>
#include <memory>

#include "class/library/MyCollectionContentScrollView.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class ImageView;
}  // namespace platform

class MyCollectionViewController : public platform::ViewController, public ContentScrollViewDelegate2 {
public:
    static constexpr const char* kNibName = "MyCollectionViewController";
    static constexpr const char* kTitle = "书架";
    static constexpr long kFirstTabTag = 100;
    static constexpr int kTabCount = 3;
    static constexpr double kSlideStep = 64;
    static constexpr double kSlideSeconds = 0.3;
    // Button pictures.
    static constexpr const char* kCloudImage = "cloud_two";
    static constexpr const char* kAllDownloadImage = "allDownLoadBtn@2x.png";
    static constexpr const char* kAllStopImage = "allStopBtn@2x.png";
    static constexpr const char* kDeleteImage = "two_lajitong";
    static constexpr const char* kLeaveDeleteImage = "two_back_lajitong";

    MyCollectionViewController();
    // The screen with its view loaded, the pages made and the page at the index selected.
    static std::shared_ptr<MyCollectionViewController> initWithTabIndex(long index);
    long tabIndex() const { return tabIndex_; }

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void tabButtonPressed(platform::Button& button);
    void selectedTabWithIndex(long index);
    void clickYun();
    void clickDel(const std::shared_ptr<platform::Button>& button);
    void didChangeContentScrollPage(int64_t page) override;
    void contentViewDidScroll(float delta) override;
    void updataType(int32_t page) override;
    void changeButtonsToNormalState();
    void moveSlideImageWithIndex(long index);
    void changeDeleteButtonToNormalState();
    void changeDeleteButtonState();
    void changeDownType();
    void changeCloudType();
    void changeLJTType();
    std::shared_ptr<platform::Button> tabButton(long tag);

    int64_t selectedTabIndex() const { return selectedTabIndex_; }
    int32_t collectionType() const { return collectionType_; }
    int32_t delType() const { return delType_; }
    int32_t cloudType() const { return cloudType_; }
    // The name of the picture a button shows, else of its background picture ("" for none).
    static std::string imageNameOf(const std::shared_ptr<platform::Button>& button);

    std::shared_ptr<platform::Button> yunBtn;
    std::shared_ptr<platform::Button> delBtn;
    std::shared_ptr<platform::ImageView> slideImage;
    std::shared_ptr<MyCollectionContentScrollView> contentView;

private:
    // A page of the tab shows (0 shelf, 1 recent reads, 2 downloads).
    void pageComesIntoView(long page);
    void setImage(const std::shared_ptr<platform::Button>& button, const char* name);
    long tabIndex_ = 0;
    int64_t selectedTabIndex_ = 0;
    int32_t collectionType_ = 0;
    int32_t delType_ = 0;
    int32_t cloudType_ = 0;
    // The page type at the previous tab tap (the tab lives for the whole process).
    int32_t previousTapType_ = 0;
};
