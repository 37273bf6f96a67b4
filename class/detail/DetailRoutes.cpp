/*
 * Fills two entries of the shared route table with functions that build a detail screen from a
 * comic, so callers can open these screens without including their classes.
 */
#include "class/detail/DetailRoutes.h"

#include "class/common/Routes.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/detail/ComicYuePiaoViewController.h"

void registerDetailRoutes() {
    auto& t = Routes::table();
    t.comicDetail = [](const std::shared_ptr<ComicInfoDTO>& comic) -> Routes::Screen {
        return ComicHomePageController2::initWithComicInfoDTO(comic);
    };
    t.monthTicket = [](const std::shared_ptr<ComicInfoDTO>& comic) -> Routes::Screen {
        return ComicYuePiaoViewController::initWithComicInfoDTO(comic);
    };
}
