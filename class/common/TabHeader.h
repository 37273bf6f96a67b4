#pragma once
// What the tab screens with a row of page buttons over a sliding indicator share (the book city and
// the bookshelf): the buttons' two titles, unselecting them, and moving the indicator to a page.
#include <memory>

namespace platform {
class ImageView;
class View;
}  // namespace platform

class TabHeader {
public:
    TabHeader() = delete;
    // For the buttons tagged first .. first + count - 1 in root: the selected title in the system font
    // of 21 points in green ("7cad16"), the normal one of 16 points in grey ("666666").
    static void styleButtons(platform::View& root, long firstTag, int count);
    static void unselectButtons(platform::View& root, long firstTag, int count);
    // Animates the indicator's x to index × step over the seconds (y and size kept).
    static void slideTo(const std::shared_ptr<platform::ImageView>& slide, long index, double step, double seconds);
};
