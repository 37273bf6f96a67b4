/*
 * Builds small view pieces for the bookshelf pages and opens a comic's detail page. The functions
 * are static and keep no state between calls, so a label or line lives on through its parent view
 * and a button through whoever asked for it.
 */
#include "class/library/ShelfViews.h"

#include "class/detail/ComicHomePageController2.h"
#include "class/common/AppServices.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TabBarController.h"

using namespace platform;

std::shared_ptr<Label> ShelfViews::rowLabel(const std::shared_ptr<View>& parent, const Rect& frame, double size,
                                            const Color& color) {
    auto l = Label::create(frame);
    l->setFont(Font::systemFont(size));
    l->setTextColor(color);
    l->setBackgroundColor(Color::clear());
    parent->addSubview(l);
    return l;
}

void ShelfViews::addRowSeparator(const std::shared_ptr<View>& content, double rowHeight) {
    // A row height of 105 puts the line at y 104, the last point of the row; its width stays 320
    // whatever the content's width.
    auto line = View::create(Rect(0, rowHeight - 1, 320, 1));
    line->setBackgroundColor(Color::rgb255(225, 225, 225));
    content->addSubview(line);
}

std::shared_ptr<Button> ShelfViews::barButton(const char* title, const Color& color) {
    auto b = Button::buttonWithType(ButtonType::Custom);
    b->setTitle(title);
    b->setTitleColor(Color::white());
    b->setBackgroundColor(color);
    return b;
}

std::string ShelfViews::withName(const char* pattern, const std::string& name) {
    std::string out(pattern);
    const auto at = out.find("%@");
    // Replaces the first "%@" and leaves later ones; a pattern without one comes back unchanged.
    if (at != std::string::npos) out.replace(at, 2, name);
    return out;
}

void ShelfViews::pushComicDetail(const std::shared_ptr<ComicInfoDTO>& dto) {
    auto app = AppServices::shared();
    // Without the services or the navigation controller the call does nothing. The tab bar is
    // checked separately because the push doesn't depend on it.
    if (!app || !app->v22()) return;
    app->v22()->pushViewController(ComicHomePageController2::initWithComicInfoDTO(dto), true);
    if (app->taviTabBarController()) app->taviTabBarController()->hideTabBar(true, true);
}
