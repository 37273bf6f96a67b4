#pragma once
// The book-city tab's root screen (tab 0, root of the shell's v11): a row of five page buttons with a
// sliding marker under them, and below them the paged content view holding the boutique, search home,
// update, category and ranking pages. A tap on a button scrolls to its page; a swipe to a page selects
// its button. Screens opened from the book city read selectedTabIndex for their analytics labels.
// Main thread only.
#include <cstdint>
#include <memory>

#include "class/bookcity/BookCityContentScrollView.h"
#include "class/detail/OpenerPage.h"
#include "platform/uikit/ViewController.h"

namespace platform {
class Button;
class ImageView;
}  // namespace platform

class BookCityViewController : public platform::ViewController, public ContentScrollViewDelegate, public OpenerPage {
public:
    static constexpr const char* kNibName = "BookCityViewController";
    static constexpr const char* kTitle = "书城";
    static constexpr long kFirstTabTag = 100;
    static constexpr int kTabCount = 5;
    // The marker moves one button width per page.
    static constexpr double kSlideStep = 64;
    static constexpr double kSlideSeconds = 0.3;

    BookCityViewController();
    // The screen with its view loaded, the buttons styled and the page at the index selected.
    static std::shared_ptr<BookCityViewController> initWithTabIndex(long index);
    long tabIndex() const { return tabIndex_; }
    // The page on show, by its button tag: 100 boutique, 101 search, 102 updates, 103 categories,
    // 104 rankings; 0 before the first selection.
    int64_t selectedTabIndex() const { return selectedTabIndex_; }
    Kind openerPageKind() const override { return Kind::BookCity; }
    int64_t openerPageTab() const override { return selectedTabIndex_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void selectedTabWithIndex(long index);
    void tabButtonPressed(platform::Button& button);
    void changeButtonsToNormalState();
    void moveSlideImageWithIndex(long index);
    std::shared_ptr<platform::Button> tabButton(long tag);

    void didChangeContentScrollPage(int64_t page) override;
    void contentViewDidScroll(float delta) override;

    // Placed by the nib.
    std::shared_ptr<platform::ImageView> slideImage;
    std::shared_ptr<BookCityContentScrollView> contentView;

private:
    void styleButtons();
    long tabIndex_ = 0;
    int64_t selectedTabIndex_ = 0;
};
