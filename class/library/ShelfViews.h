#pragma once
// The pieces the bookshelf pages and their rows share: a row's label, its separator line, a delete
// bar button, the texts with the comic's name, and opening a comic from the bookshelf tab.
#include <memory>
#include <string>

#include "platform/uikit/Button.h"

namespace platform {
struct Color;
class Label;
class View;
struct Rect;
}  // namespace platform
class ComicInfoDTO;

class ShelfViews {
public:
    ShelfViews() = delete;
    // A clear label in the system font of the size, added to the parent.
    static std::shared_ptr<platform::Label> rowLabel(const std::shared_ptr<platform::View>& parent,
                                                     const platform::Rect& frame, double size,
                                                     const platform::Color& color);
    // The grey line along the bottom of a row of the height.
    static void addRowSeparator(const std::shared_ptr<platform::View>& content, double rowHeight);
    // A white-titled button on the colour (frame set by the caller).
    static std::shared_ptr<platform::Button> barButton(const char* title, const platform::Color& color);
    // The pattern with its "%@" replaced by the name.
    static std::string withName(const char* pattern, const std::string& name);
    // The page's deleteAction and deleteAllAction on the two delete buttons (the page held weakly).
    template <class Page>
    static void wireDeleteButtons(const std::shared_ptr<Page>& page, const std::shared_ptr<platform::Button>& del,
                                  const std::shared_ptr<platform::Button>& all) {
        std::weak_ptr<Page> weak = page;
        del->addTarget(page, [weak](platform::Control&) {
            if (auto self = weak.lock()) self->deleteAction();
        }, platform::kControlEventTouchUpInside);
        all->addTarget(page, [weak](platform::Control&) {
            if (auto self = weak.lock()) self->deleteAllAction();
        }, platform::kControlEventTouchUpInside);
    }
    // The comic's detail page pushed on the bookshelf tab's navigation, the tab bar hidden.
    static void pushComicDetail(const std::shared_ptr<ComicInfoDTO>& dto);
};
