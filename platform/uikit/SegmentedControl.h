/*
 * Declares a control that keeps its segments in one ordered vector and refers to them by position,
 * both in the calls that edit them and in the selected index. Fonts, colours and background images
 * sit apart from the segments, in maps keyed by control state, so they belong to the row as a
 * whole. Each segment carries its own title, image, enabled flag and width.
 */
#pragma once
// A row of segments (titles or images); a tap selects one and sends value-changed.
#include <map>
#include <string>
#include <vector>

#include "platform/uikit/Control.h"
#include "platform/uikit/Font.h"

namespace platform {

// Negative, so it can never equal a real position. Cast to size_t it turns into the largest value,
// so test for it before using an index on the vector.
inline constexpr long kSegmentedControlNoSegment = -1;

class SegmentedControl : public Control {
public:
    explicit SegmentedControl(const Rect& frame = {});
    static std::shared_ptr<SegmentedControl> initWithItems(const std::vector<std::string>& titles);
    size_t numberOfSegments() const { return segments_.size(); }
    void insertSegmentWithTitle(const std::string& title, size_t index, bool animated = false);
    void insertSegmentWithImage(ImagePtr image, size_t index, bool animated = false);
    void removeSegmentAtIndex(size_t index, bool animated = false);
    void removeAllSegments();
    void setTitle(const std::string& title, size_t index);
    std::string titleForSegmentAtIndex(size_t index) const;
    void setImage(ImagePtr image, size_t index);
    ImagePtr imageForSegmentAtIndex(size_t index) const;
    using Control::setEnabled;  // the whole control
    // This overload would hide the one-argument setEnabled of Control, which is why the
    // using-declaration above is needed.
    void setEnabled(bool enabled, size_t index);
    bool isEnabledForSegmentAtIndex(size_t index) const;
    void setWidth(double width, size_t index);
    double widthForSegmentAtIndex(size_t index) const;  // 0: equal share

    // kSegmentedControlNoSegment when none; code changes send no event.
    long selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(long index);
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool m) { momentary_ = m; }
    // Title font and colour per state.
    void setTitleTextAttributes(const Font& font, const Color& color, unsigned state = kControlStateNormal);
    Font titleFontForState(unsigned state) const;
    Color titleColorForState(unsigned state) const;
    void setBackgroundImage(ImagePtr image, unsigned state = kControlStateNormal) { backgrounds_[state] = std::move(image); }
    void setDividerImage(ImagePtr image) { divider_ = std::move(image); }

    Rect rectForSegmentAtIndex(size_t index) const;
    long segmentAtPoint(Point p) const;
    // A tap on a segment (what a finger does).
    void simulateTapSegment(size_t index);
    void endTrackingWithTouch(const Touch& touch) override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    struct Segment {
        std::string title;
        ImagePtr image;
        bool enabled = true;
        double width = 0;
    };
    void tapped(long index);
    std::vector<Segment> segments_;
    // A position, not a link to a segment: inserting or removing in front of it changes which
    // segment the same number means.
    long selected_ = kSegmentedControlNoSegment;
    bool momentary_ = false;
    // Keyed by the whole state mask, so a combination such as selected plus highlighted is an
    // entry of its own.
    std::map<unsigned, std::pair<Font, Color>> textAttributes_;
    std::map<unsigned, ImagePtr> backgrounds_;
    ImagePtr divider_;
};

}  // namespace platform
