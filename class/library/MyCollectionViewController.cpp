#include "class/library/MyCollectionViewController.h"

#include "class/common/TabPlaceholderView.h"

std::shared_ptr<MyCollectionViewController> MyCollectionViewController::initWithTabIndex(long index) {
    auto vc = std::make_shared<MyCollectionViewController>();
    vc->tabIndex_ = index;
    return vc;
}

void MyCollectionViewController::loadView() {
    setView(TabPlaceholderView::make(kTitle, "收藏的漫画、最近阅读与下载会出现在这里"));
}
