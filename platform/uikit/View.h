#pragma once
// The view: a rectangle in a tree of views, with its layer, gestures, layout and block animations.
// Views are shared (std::shared_ptr); a superview owns its subviews, a subview holds its superview weakly.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/Color.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/Responder.h"

namespace platform {

class Image;
using ImagePtr = std::shared_ptr<const Image>;
class View;
class Window;
class ViewController;
class GestureRecognizer;
class LayerAnimation;
class GraphicsContext;  // defined by the renderer

enum class ContentMode {
    ScaleToFill, ScaleAspectFit, ScaleAspectFill, Redraw, Center,
    Top, Bottom, Left, Right, TopLeft, TopRight, BottomLeft, BottomRight
};

// Autoresizing mask bits.
enum AutoresizingMask : unsigned {
    kAutoresizingNone = 0,
    kAutoresizingFlexibleLeftMargin = 1 << 0,
    kAutoresizingFlexibleWidth = 1 << 1,
    kAutoresizingFlexibleRightMargin = 1 << 2,
    kAutoresizingFlexibleTopMargin = 1 << 3,
    kAutoresizingFlexibleHeight = 1 << 4,
    kAutoresizingFlexibleBottomMargin = 1 << 5,
    kAutoresizingAll = 63,
};

// Block-animation options (bit values as on the phone platform).
enum AnimationOptions : unsigned {
    kAnimationOptionNone = 0,
    kAnimationOptionLayoutSubviews = 1 << 0,
    kAnimationOptionAllowUserInteraction = 1 << 1,
    kAnimationOptionBeginFromCurrentState = 1 << 2,
    kAnimationOptionRepeat = 1 << 3,
    kAnimationOptionAutoreverse = 1 << 4,
    kAnimationOptionCurveEaseInOut = 0 << 16,
    kAnimationOptionCurveEaseIn = 1 << 16,
    kAnimationOptionCurveEaseOut = 2 << 16,
    kAnimationOptionCurveLinear = 3 << 16,
    kAnimationOptionTransitionNone = 0 << 20,
    kAnimationOptionTransitionFlipFromLeft = 1 << 20,
    kAnimationOptionTransitionFlipFromRight = 2 << 20,
    kAnimationOptionTransitionCurlUp = 3 << 20,
    kAnimationOptionTransitionCurlDown = 4 << 20,
    kAnimationOptionTransitionCrossDissolve = 5 << 20,
    kAnimationOptionTransitionFlipFromTop = 6 << 20,
    kAnimationOptionTransitionFlipFromBottom = 7 << 20,
};

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

// The layer of a view: border, corner radius, shadow, contents and layer animations. Opacity, position,
// bounds and transform are the view's own (alpha, center, bounds, transform).
class Layer {
public:
    explicit Layer(View* owner) : view_(owner) {}

    double cornerRadius = 0;
    double borderWidth = 0;
    Color borderColor = Color::black();
    Color shadowColor = Color::black();
    double shadowOpacity = 0;
    Size shadowOffset{0, -3};
    double shadowRadius = 3;
    ImagePtr contents;  // a picture drawn as the layer's content
    Point anchorPoint{0.5, 0.5};
    double zPosition = 0;
    std::string name;
    // The view and its subtree drawn once into a picture the renderer keeps and lays over at later frames,
    // drawn again only after something in the subtree changed (a bar of labels over moving content).
    bool shouldRasterize = false;
    double rasterizationScale = 1;
    // The renderer's kept picture (opaque here), and whether a change in the subtree has put it out of date.
    std::shared_ptr<void> rasterPicture;
    mutable bool rasterStale = true;

    bool masksToBounds() const;  // the view's clipsToBounds
    void setMasksToBounds(bool m);
    double opacity() const;      // the view's alpha
    void setOpacity(double o);
    Point position() const;      // the view's center
    void setPosition(Point p);
    Rect bounds() const;
    void setBounds(const Rect& r);
    Rect frame() const;
    void setFrame(const Rect& r);
    AffineTransform affineTransform() const;
    void setAffineTransform(const AffineTransform& t);
    bool isHidden() const;
    void setHidden(bool h);
    Color backgroundColor() const;
    void setBackgroundColor(const Color& c);

    // Layer animations (see Animation.h): the animation's end state is applied at once when it keeps its
    // final value (not removed on completion, fill mode forwards); the delegate's did-stop runs on the run
    // loop after the animation's total duration, when the animation is removed (unless it repeats forever).
    // Adding under a key that is in use replaces (and stops, unfinished) the previous one.
    void addAnimation(std::shared_ptr<LayerAnimation> animation, const std::string& key);
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    std::shared_ptr<LayerAnimation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;

    View* view() const { return view_; }

private:
    View* view_;
    struct Running;
    std::vector<std::pair<std::string, std::shared_ptr<LayerAnimation>>> animations_;
    uint64_t generation_ = 0;
    friend class LayerAnimation;
};

class View : public Responder, public std::enable_shared_from_this<View> {
public:
    explicit View(const Rect& frame = {});
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    static std::shared_ptr<View> create(const Rect& frame = {});

    // Geometry. frame is in the superview's coordinates, derived from center, bounds and transform.
    Rect frame() const;
    virtual void setFrame(const Rect& frame);
    Rect bounds() const { return bounds_; }
    virtual void setBounds(const Rect& bounds);
    Point center() const { return center_; }
    void setCenter(Point c);
    AffineTransform transform() const { return transform_; }
    void setTransform(const AffineTransform& t);

    // Appearance.
    double alpha() const { return alpha_; }
    void setAlpha(double a);
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool h);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    Color backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(const Color& c);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool c) { clipsToBounds_ = c; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode m);
    Color tintColor() const;  // own tint, else the superview's, else a default blue
    void setTintColor(const Color& c);
    double contentScaleFactor() const { return contentScaleFactor_; }
    void setContentScaleFactor(double s) { contentScaleFactor_ = s; }
    Layer& layer() { return layer_; }
    const Layer& layer() const { return layer_; }

    // Identity and interaction.
    long tag() const { return tag_; }
    void setTag(long t) { tag_ = t; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool e) { multipleTouchEnabled_ = e; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }
    // A name for diagnostics and tests (not shown).
    const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::string s) { accessibilityIdentifier_ = std::move(s); }

    // Autoresizing: applied to the subviews when this view's bounds size changes.
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned m) { autoresizingMask_ = m; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }

    // The tree. Adding a view that has another superview moves it. Adding to itself or to one of its own
    // descendants is refused (nothing happens).
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, size_t index);
    void insertSubview_aboveSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void insertSubview_belowSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    void exchangeSubviewAtIndex_withSubviewAtIndex(size_t a, size_t b);
    void removeFromSuperview();
    void removeAllSubviews();
    bool isDescendantOfView(const View* view) const;  // true for the view itself
    // The window at the root of the tree, or null.
    std::shared_ptr<Window> window() const;
    // The root of the tree (this view when it has no superview).
    std::shared_ptr<View> rootView();

    // First view with the tag: this view, then depth first through the subviews in order.
    std::shared_ptr<View> viewWithTag(long tag);
    template <class T>
    std::shared_ptr<T> viewWithTagAs(long tag) {
        return std::dynamic_pointer_cast<T>(viewWithTag(tag));
    }

    // Hooks around tree changes.
    virtual void willMoveToSuperview(View* /*newSuperview*/) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* /*newWindow*/) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* /*subview*/) {}
    virtual void willRemoveSubview(View* /*subview*/) {}

    // Layout: setNeedsLayout marks the view and lays it out on the next run-loop turn; layoutIfNeeded
    // lays out at once (this view and its subviews that need it).
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();

    // Drawing: the renderer calls drawRect for every visible view after drawing its background.
    virtual void drawRect(GraphicsContext& /*context*/, const Rect& /*rect*/) {}
    // Marks the view's content (or a rectangle of it, in bounds coordinates) for drawing again.
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const Rect& rect);
    bool needsDisplay() const { return needsDisplay_; }
    void clearNeedsDisplay() { needsDisplay_ = false; }
    // A counter that grows whenever the look of the screen may have changed (a view's frame, bounds,
    // transform, alpha, hidden state, place in the tree, or content through setNeedsDisplay), and the
    // screen area it changed. A change nobody can see (in a view hidden, outside the screen, clipped
    // away by an ancestor, or not in a window) marks nothing. An on-screen window redraws the changed
    // area when the counter moved; nothing redraws while it stands still.
    static uint64_t displayGeneration();
    // The whole screen changed (a window shown or hidden, something drawn outside the views).
    static void noteDisplayChange();
    struct ScreenDamage {
        bool whole = false;
        std::vector<Rect> rects;  // in screen points
        bool empty() const { return !whole && rects.empty(); }
    };
    // The screen area changed since the last take, and none from now on.
    static ScreenDamage takeScreenDamage();
    // The point of the bounds' coordinates that a window puts on a whole device pixel when it draws this
    // view's content as scrolled content: the content's first origin, moved with the content when its
    // coordinates shift (shiftContent), so shifted content keeps its pixels.
    Point contentAnchor() const { return contentAnchor_; }

    // Hit testing, point in this view's coordinates. Hidden views, views with interaction off and views
    // with alpha below 0.01 are skipped with their subviews. Subviews are tried front to back.
    virtual std::shared_ptr<View> hitTest(Point point);
    virtual bool pointInside(Point point) const;
    // The escape gesture reaching a dialog in front of the screens: a view that answers it (its cancel,
    // or waiting for an answer it must have) returns true; the default lets it pass to the screen.
    virtual bool accessibilityPerformEscape() { return false; }

    // Coordinate conversion; a null view means the root (window) coordinates.
    Point convertPoint_toView(Point p, const View* view) const;
    Point convertPoint_fromView(Point p, const View* view) const;
    Rect convertRect_toView(const Rect& r, const View* view) const;
    Rect convertRect_fromView(const Rect& r, const View* view) const;
    Point convertPointToRoot(Point p) const;
    Point convertPointFromRoot(Point p) const;

    // Gesture recognizers attached to this view.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
    void removeGestureRecognizer(const GestureRecognizer* g);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return gestures_; }

    // Ends editing of the first responder inside this view. Answers whether it did.
    bool endEditing(bool force);

    // The controller whose root view this is (set by the controller).
    std::shared_ptr<ViewController> viewController() const { return viewController_.lock(); }
    void setViewController(const std::shared_ptr<ViewController>& vc) { viewController_ = vc; }

    Responder* nextResponder() const override;

    // Touches sent by tests (and the window). Points are in this view's coordinates; the touch goes to the
    // view found by hit testing from the root of the tree at that point, as a real finger would.
    // A tap sequence of `taps` taps (tap counts 1..taps) at the same place.
    void simulateTap(Point point, int taps = 1);
    void simulateTap(int taps = 1) { simulateTap(bounds_.center(), taps); }
    // Finger down now; lifted after `seconds` on the run loop's clock (run the loop or advance the manual
    // clock). A long-press recognizer begins once its minimum duration has passed.
    void simulateLongPress(Point point, double seconds);
    // A quick straight movement of `distance` points in a direction (1 right, 2 left, 4 up, 8 down).
    void simulateSwipe(Point start, unsigned direction, double distance = 100);
    // A finger moved from `from` to `to` in `steps` moves, then lifted.
    void simulatePan(Point from, Point to, int steps = 5);
    // Two fingers around center spreading to `scale`.
    void simulatePinch(Point center, double scale, int steps = 5);
    // Single touch primitives for tests that move step by step (one touch at a time).
    void simulateTouchDown(Point point);
    void simulateTouchMove(Point point);
    void simulateTouchUp(Point point);
    void simulateTouchCancel();

    // ---- Block animations. The changes made in `animations` apply at once; `completion(true)` runs on
    // the run loop after delay + duration. Completions keep the order of their due times.
    using Animations = std::function<void()>;
    using Completion = std::function<void(bool finished)>;
    static void animateWithDuration(double duration, const Animations& animations, Completion completion = {});
    static void animateWithDuration(double duration, double delay, unsigned options, const Animations& animations,
                                    Completion completion = {});
    static void animateWithDuration_spring(double duration, double delay, double damping, double velocity,
                                           unsigned options, const Animations& animations,
                                           Completion completion = {});
    static void transitionWithView(const std::shared_ptr<View>& view, double duration, unsigned options,
                                   const Animations& animations, Completion completion = {});
    // Replaces `from` by `to` in from's superview.
    static void transitionFromView_toView(const std::shared_ptr<View>& from, const std::shared_ptr<View>& to,
                                          double duration, unsigned options, Completion completion = {});
    static void performWithoutAnimation(const Animations& animations);
    // The older begin/commit style: settings apply to the changes between the two calls.
    static void beginAnimations(const std::string& animationId = "");
    static void setAnimationDuration(double d);
    static void setAnimationDelay(double d);
    static void setAnimationCurve(AnimationCurve c);
    static void setAnimationRepeatCount(double n);
    static void setAnimationRepeatAutoreverses(bool r);
    static void setAnimationBeginsFromCurrentState(bool b);
    static void setAnimationWillStart(std::function<void(const std::string& animationId)> handler);
    static void setAnimationDidStop(std::function<void(const std::string& animationId, bool finished)> handler);
    static void commitAnimations();
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();
    // Inside an animation block: its duration (controls use it for their own transitions); else 0.
    static double inheritedAnimationDuration();

protected:
    // Called when the bounds size changed (after autoresizing the subviews).
    virtual void boundsSizeDidChange(Size /*oldSize*/) {}
    // Moves the subviews of `holder` (this view or one inside it) by `by`, in the holder's coordinates,
    // and this view's bounds' origin and content anchor by the same distance, as one step: nothing moves
    // on the screen, and a window keeps what it drew (a move of this view whose content moved with it).
    // Where the step could show (this view's content does not move as one, or a view between the two
    // draws, clips, turns or is animated, or something beside the holder draws) it is made of the moves
    // it is, each marking what it changes.
    void shiftContent(View& holder, Point by);
    // Touch engine helpers for subclasses.
    friend class TouchEngine;
    friend class GestureRecognizer;
    friend class Window;

private:
    void applyAutoresizing(Size oldSize);
    void moveToWindow(Window* w, bool before);
    void removeSubviewInternal(View* v);
    void insertAt(const std::shared_ptr<View>& view, size_t index);
    // The rectangle (in the superview's coordinates; the screen's for a window) changed, if this view
    // shows at all or `evenIfHidden` (the change is its showing or hiding).
    void damageInSuperview(const Rect& rect, bool evenIfHidden = false) const;
    // Something this view draws changed: the kept pictures of it and its ancestors are out of date.
    void noteRasterChange() const;

    Rect bounds_;
    Point contentAnchor_;
    Point center_;
    AffineTransform transform_;
    double alpha_ = 1;
    bool hidden_ = false;
    bool opaque_ = true;
    Color backgroundColor_;
    bool clipsToBounds_ = false;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    bool hasTint_ = false;
    Color tintColor_;
    double contentScaleFactor_ = 1;
    Layer layer_{this};
    long tag_ = 0;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool exclusiveTouch_ = false;
    std::string accessibilityIdentifier_;
    unsigned autoresizingMask_ = kAutoresizingNone;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = false;
    bool subtreeNeedsLayout_ = false;  // a view under it needs layout: a layout walk goes down this way
    bool layoutScheduled_ = false;
    bool needsDisplay_ = true;
    std::weak_ptr<View> superview_;
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> gestures_;
    std::weak_ptr<ViewController> viewController_;
};

}  // namespace platform
