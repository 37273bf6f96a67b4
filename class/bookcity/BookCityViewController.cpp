#include "class/bookcity/BookCityViewController.h"

#include "class/common/TabPlaceholderView.h"

std::shared_ptr<BookCityViewController> BookCityViewController::initWithTabIndex(long index) {
    auto vc = std::make_shared<BookCityViewController>();
    vc->tabIndex_ = index;
    return vc;
}

void BookCityViewController::loadView() {
    setView(TabPlaceholderView::make(kTitle, "精品、更新、分类与排行即将上架"));
}
