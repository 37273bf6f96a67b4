#pragma once
// The book-city tab's root screen (tab 0). Its five pages come with the catalogue screens; until then an
// empty page under the tab's title bar.
#include <memory>

#include "platform/uikit/ViewController.h"

class BookCityViewController : public platform::ViewController {
public:
    // The tab's root screen with the page at the index selected first (0: the first page).
    static std::shared_ptr<BookCityViewController> initWithTabIndex(long index);
    long tabIndex() const { return tabIndex_; }
    // The page on show, by its button tag: 100 boutique, 101 search, 102 updates, 103 categories,
    // 104 rankings. Screens opened from the book city read it for their analytics labels.
    long selectedTabIndex() const { return 100 + tabIndex_; }

    void loadView() override;

    static constexpr const char* kTitle = "书城";

private:
    long tabIndex_ = 0;
};
