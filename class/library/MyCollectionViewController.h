#pragma once
// The bookshelf tab's root screen (tab 1). Its shelf, recent-read and download pages come with the library
// screens; until then an empty page under the tab's title bar.
#include <memory>

#include "platform/uikit/ViewController.h"

class MyCollectionViewController : public platform::ViewController {
public:
    // The tab's root screen with the page at the index selected first (0: the first page).
    static std::shared_ptr<MyCollectionViewController> initWithTabIndex(long index);
    long tabIndex() const { return tabIndex_; }

    void loadView() override;

    static constexpr const char* kTitle = "书架";

private:
    long tabIndex_ = 0;
};
