/*
 * Fills two entries of the shared route table with lambdas, so that code elsewhere can open a
 * comic list or look up category names without including the book city's controllers.
 */
#include "class/bookcity/BookCityRoutes.h"

#include "class/bookcity/ComicListViewController.h"
#include "class/bookcity/Kuv_Two_GetCategoryInfoViewController.h"
#include "class/common/Routes.h"

void registerBookCityRoutes() {
    auto& t = Routes::table();
    t.comicList = [](const std::string& title, const std::string& argName, const std::string& argValue, bool isAuthor,
                     bool isCategory) -> Routes::Screen {
        auto list = ComicListViewController::initWithTitle_ArgName_ArgValue(title, argName, argValue);
        // Both flags are set before the caller receives the list.
        list->setIsAuthor(isAuthor);
        list->setIsCategory(isCategory);
        return list;
    };
    t.categoryNamesOf = [](const std::string& ids) { return Kuv_Two_GetCategoryInfoViewController::categoryNamesOf(ids); };
}
