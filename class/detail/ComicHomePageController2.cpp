#include "class/detail/ComicHomePageController2.h"

#include "class/common/TabPlaceholderView.h"

std::shared_ptr<ComicHomePageController2> ComicHomePageController2::initWithComicInfoDTO(
    const std::shared_ptr<ComicInfoDTO>& dto) {
    auto controller = std::make_shared<ComicHomePageController2>();
    controller->comicInfoDTO_ = dto ? dto : ComicInfoDTO::init();
    return controller;
}

void ComicHomePageController2::loadView() {
    const auto& name = comicInfoDTO_->name();
    setView(TabPlaceholderView::make(name ? *name : "", "详情页面即将上线"));
}
