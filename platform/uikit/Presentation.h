#pragma once
// What an on-screen window shows while animations run. The model keeps the platform's rule here (an
// animation's end state applies at once, so tests see it); when a window turns this on, each change
// of a view's centre, alpha or transform made inside an animation block, and each basic layer
// animation of opacity, position, scale or rotation, is remembered with its timing, and the renderer
// draws the value in between for the frame's moment. Nothing is remembered while it is off.
#include <memory>
#include <optional>
#include <vector>

#include "platform/uikit/Geometry.h"

namespace platform {

class View;
class LayerAnimation;
enum class AnimationCurve;

class Presentation {
public:
    static void setEnabled(bool enabled);
    static bool enabled();
    // Whether an animation of a showing view still runs (the window keeps drawing frames).
    static bool isAnimating();

    enum class Property { Center, Alpha, Transform };
    // Sent by the view's setters (while enabled) with the value before and after the change.
    static void noteCenter(View& view, Point from, Point to);
    static void noteAlpha(View& view, double from, double to);
    static void noteTransform(View& view, const AffineTransform& from, const AffineTransform& to);
    // Sent when a layer animation is added (while enabled).
    static void noteLayerAnimation(View& view, const LayerAnimation& animation);

    // What the renderer draws for a view: the model's values, replaced by the running animations' ones.
    struct Values {
        Point center;
        double alpha = 1;
        AffineTransform transform;
    };
    static Values presented(const View& view);
    // The screen area (points) the running animations of showing views sweep over from start to end:
    // what a frame has to draw again while they run.
    static std::vector<Rect> animatedScreenArea();
    // Marks a rectangle of the screen (points) for drawing again, as a view's change does (defined with
    // the views' marks).
    static void markScreenArea(const Rect& rect);
    // Where a rectangle of a view (in its bounds coordinates) shows on the screen: none when it is hidden,
    // clipped away or covered (defined with the views' marks).
    static std::optional<Rect> shownScreenArea(const View& view, const Rect& rect);

    // One drawn frame: fixes the moment the animations are read at and drops the finished ones.
    class Frame {
    public:
        Frame();
        ~Frame();
        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;
    };

    // Forgets every remembered animation (tests).
    static void reset();
};

// The timing of the animation block being run (duration, delay, curve); false outside a block or in
// one of no duration. Defined with the block animations.
bool currentAnimationBlockTiming(double& duration, double& delay, AnimationCurve& curve);

}  // namespace platform
