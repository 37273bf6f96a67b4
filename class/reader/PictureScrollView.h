#pragma once
// The zoom scroll view of a paged page view (PictureImageView). Taps become page turns
// ("turnToNextPage"), scrolling within a tall page, or a menu toggle ("PictureViewToolBar"); double
// taps where a tap toggles the menus zoom to 1.64 around the tap, or back to the fitted scale.
//
// Main thread only. Where a tap turns the page (or reads a wide page on) it acts at once, every tap of a
// quick series alike: a person tapping there quickly means a page per tap. Where it toggles the menus it
// is decided 0.3 s after it ends, so that a second tap can make it a double tap instead; the delayed
// decisions are keyed by this view and cancelled by operation name.
#include <memory>
#include <optional>

#include "platform/uikit/ScrollView.h"

class PictureImageView;

class PictureScrollView : public platform::ScrollView {
public:
    static constexpr double kMaximumZoomScale = 1.64;
    static constexpr double kMinimumZoomScale = 0.6;
    static constexpr double kTapDecisionDelay = 0.3;
    static constexpr double kCentreToggleDelay = 0.3;
    static constexpr double kSideToggleDelay = 0.1;
    static constexpr const char* kPanOperation = "panUpOrDownImagePage";
    static constexpr const char* kToggleOperation = "toggleBars";

    // Scrolling on, paging and clipping off, zoom 0.6 to 1.64, no indicators or bouncing, black,
    // flexible margins (45).
    static std::shared_ptr<PictureScrollView> initWithFrame(const platform::Rect& frame);
    explicit PictureScrollView(const platform::Rect& frame = {});
    ~PictureScrollView() override;

    // Where the last touch began, in the coordinates of the root of the view tree (the window).
    platform::Point touchBeganPoint() const { return touchBeganPoint_; }
    const std::optional<platform::Touch>& viewTouch() const { return viewTouch_; }

    void touchesBegan(const platform::Touches& touches) override;
    void touchesEnded(const platform::Touches& touches) override;

    // The tap-zone decision for the last touch.
    void panUpOrDownImagePage();
    // Whether a tap that began at p (window coordinates) would only show or hide the menus: there a
    // double tap zooms.
    bool tapTogglesMenus(platform::Point p) const;
    // Double tap: zoom to 1.64 around q (this view's coordinates), or back to 1 when zoomed.
    void zoomRectWithCenter(platform::Point q);
    // Posts "PictureViewToolBar" (no object): the reading controller toggles its menus.
    void toggleBars();
    // YES in landscape layout when the touch lies in the upper four fifths of the picture, otherwise
    // YES exactly inside the centre box.
    bool pointContainsPoint(platform::Point p) const;
    // The last touch lies in the upper four fifths of the picture view (tag 219).
    bool pointContainsLandscapePoint() const;

private:
    std::shared_ptr<PictureImageView> pageView() const;
    bool inCentreBox(platform::Point p) const;
    bool isLandscapeLayout() const;
    void scheduleToggle(double delay);
    // What a tap that began at p (window coordinates) does, `upper` telling whether it lay in the upper
    // four fifths of the picture: the one table of tap zones.
    enum class TapAction { CentreToggle, SideToggle, TurnLeft, TurnRight, ReadOn, ReadBack };
    TapAction tapActionAt(platform::Point p, bool upper) const;
    // Carries out the tap-zone decision for a tap that began at p.
    void decideTap(platform::Point p, bool upper);
    bool touchInUpperPart(const platform::Touch& touch) const;
    static void postTurn(const char* direct);

    platform::Point touchBeganPoint_;
    std::optional<platform::Touch> viewTouch_;
};
