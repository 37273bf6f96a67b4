#include "class/more/MoreViewController.h"

#include "class/common/TabPlaceholderView.h"

void MoreViewController::loadView() {
    setView(TabPlaceholderView::make(kTitle, "设置、清除缓存与意见反馈即将上线"));
}
