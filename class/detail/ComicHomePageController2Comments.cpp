// The detail page's comment button.
#include "class/comment/ComicCommentaryViewController.h"
#include "class/detail/ComicHomePageController2.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/NavigationController.h"

// Hooks a tap on the comment button, if the page has one, to a handler that pushes a comments
// screen carrying the page's comic info.
void ComicHomePageController2::wireCommentButton() {
    if (!comment_tab_button) return;
    // The page holds the button and the button holds this closure, so a strong pointer here would
    // keep the page alive.
    std::weak_ptr<ComicHomePageController2> weak =
        std::static_pointer_cast<ComicHomePageController2>(shared_from_this());
    comment_tab_button->addTarget(
        shared_from_this(),
        [weak](platform::Control&) {
            if (auto page = weak.lock()) page->comment_tab_buttonPressed();
        },
        platform::kControlEventTouchUpInside);
}

void ComicHomePageController2::comment_tab_buttonPressed() {
    auto comments =
        ComicCommentaryViewController::initWithNibName_bundle(ComicCommentaryViewController::kNibName);
    comments->setComicInfoDTO(comicDTO());
    // Without a navigation controller the new screen is simply dropped and the tap does nothing.
    if (auto nav = navigationController()) nav->pushViewController(comments, true);
}
