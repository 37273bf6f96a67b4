#pragma once
// Scrolled content that moves as one, for a window that keeps the screen as last drawn: an opaque,
// clipping view whose chain to the screen is untransformed and opaque shows, after its bounds' origin
// moved from `from` to `to`, the same picture shifted by from - to. Such a move is told apart from the
// other damage so the window can copy what it drew instead of drawing it again; what lay over the view
// (views above it, earlier changes inside it) and nothing else is in the damage's rectangles.
#include <typeinfo>
#include <vector>

#include "platform/uikit/Geometry.h"
#include "platform/uikit/View.h"

namespace platform {

struct ScreenMove {
    Rect area;         // screen points
    Point frameOrigin;  // the view's top left corner on the screen, unclipped
    Point from, to;    // its bounds' origin before and after
    // How far its content moved inside it, in its bounds' coordinates (a scroll view whose content's
    // coordinates start elsewhere, the offset moved with them): the picture moves by from - to + shifted.
    Point shifted;
    Point anchor;  // its content anchor after (View::contentAnchor); before, anchor - shifted
};

struct ScreenFrameDamage {
    View::ScreenDamage damage;  // what is drawn again, after the moves
    std::vector<ScreenMove> moves;
    bool empty() const { return damage.empty() && moves.empty(); }
};

// The screen's damage and moves since the last take (of either kind), and none from now on.
// View::takeScreenDamage gives the same with each move's whole area as damage.
ScreenFrameDamage takeScreenFrameDamage();

// Views of this class draw nothing of their own beyond what their layer and background show (no
// drawRect of their own): a window needs to draw again only where their subviews lie, and such a view
// can move as one. Plain views, windows, scroll views and buttons are known; a class says it of itself.
void declareDrawsOnlyItsLayer(const std::type_info& viewClass);
bool drawsOnlyItsLayer(const View& view);

}  // namespace platform
