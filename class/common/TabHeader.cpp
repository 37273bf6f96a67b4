/*
 * Styles, unselects and follows a row of page buttons that are found by consecutive tags under a
 * root view. The three functions keep no state, so the caller selects the current button and
 * passes the page index itself.
 */
#include "class/common/TabHeader.h"

#include <string>

#include "class/common/Utility.h"
#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"

using namespace platform;

void TabHeader::styleButtons(View& root, long firstTag, int count) {
    for (long tag = firstTag; tag < firstTag + count; ++tag) {
        auto button = root.viewWithTagAs<Button>(tag);
        // A tag with no button is skipped, so a gap in the row doesn't stop the rest.
        if (!button) continue;
        // Both attributed titles copy this text, so a title changed later needs another call.
        const std::string title = button->titleForState(kControlStateNormal);
        AttributedString selected(title);
        selected.addFont(Font::systemFont(21), {0, selected.length()});
        selected.addColor(Utility::colorWithHexString("7cad16"), {0, selected.length()});
        button->setAttributedTitle(selected, kControlStateSelected);
        AttributedString normal(title);
        normal.addFont(Font::systemFont(16), {0, normal.length()});
        normal.addColor(Utility::colorWithHexString("666666"), {0, normal.length()});
        button->setAttributedTitle(normal, kControlStateNormal);
    }
}

void TabHeader::unselectButtons(View& root, long firstTag, int count) {
    for (long tag = firstTag; tag < firstTag + count; ++tag)
        if (auto button = root.viewWithTagAs<Button>(tag)) button->setSelected(false);
}

void TabHeader::slideTo(const std::shared_ptr<ImageView>& slide, long index, double step, double seconds) {
    if (!slide) return;
    // The animation block doesn't keep the indicator alive once its screen has gone.
    std::weak_ptr<ImageView> weak = slide;
    View::animateWithDuration(seconds, [weak, index, step] {
        if (auto s = weak.lock()) {
            Rect frame = s->frame();
            // Index counts from 0: with a step of 80, index 2 puts the indicator at x 160.
            frame.origin.x = index * step;
            s->setFrame(frame);
        }
    });
}
