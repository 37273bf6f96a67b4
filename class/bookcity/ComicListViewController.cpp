#include "class/bookcity/ComicListViewController.h"

#include "class/common/TabPlaceholderView.h"

std::shared_ptr<ComicListViewController> ComicListViewController::initWithTitle_ArgName_ArgValue(
    const std::string& title, const std::string& argName, const std::string& argValue) {
    auto controller = std::make_shared<ComicListViewController>();
    controller->listTitle_ = title;
    controller->argName_ = argName;
    controller->argValue_ = argValue;
    return controller;
}

void ComicListViewController::loadView() { setView(TabPlaceholderView::make(listTitle_, "列表页面即将上线")); }
