#include "class/bookcity/SpecialComicViewController.h"

#include "class/common/TabPlaceholderView.h"

void SpecialComicViewController::loadView() {
    setView(TabPlaceholderView::make(kTitle, "专题页面即将上线"));
}
