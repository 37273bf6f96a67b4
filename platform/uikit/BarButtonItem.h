#pragma once
// A button of a toolbar or a navigation bar: a picture, or one of the system's kinds (reload, stop,
// share, and the fixed and flexible spaces that place the others). It is enabled or not and sends its
// action when tapped.
#include <functional>
#include <memory>
#include <utility>

namespace platform {

class Image;
using ImagePtr = std::shared_ptr<const Image>;

enum class BarButtonSystemItem { None, Refresh, Stop, Action, FixedSpace, FlexibleSpace };
enum class BarButtonItemStyle { Plain, Bordered, Done };

class BarButtonItem {
public:
    using Action = std::function<void(BarButtonItem& sender)>;

    static std::shared_ptr<BarButtonItem> initWithImage_style_target_action(ImagePtr image, BarButtonItemStyle style,
                                                                            Action action) {
        auto item = std::make_shared<BarButtonItem>();
        item->image_ = std::move(image);
        item->style_ = style;
        item->action_ = std::move(action);
        return item;
    }
    static std::shared_ptr<BarButtonItem> initWithBarButtonSystemItem_target_action(BarButtonSystemItem kind,
                                                                                    Action action = {}) {
        auto item = std::make_shared<BarButtonItem>();
        item->system_ = kind;
        item->action_ = std::move(action);
        return item;
    }

    BarButtonSystemItem systemItem() const { return system_; }
    bool isSpace() const { return system_ == BarButtonSystemItem::FixedSpace || system_ == BarButtonSystemItem::FlexibleSpace; }
    const ImagePtr& image() const { return image_; }
    BarButtonItemStyle style() const { return style_; }
    // Points; 0 lets the bar size it (a fixed space of width 0 takes no room).
    double width() const { return width_; }
    void setWidth(double w) { width_ = w; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }

    // A tap: the action runs only on an enabled item that is not a space. Answers whether it ran.
    bool tap() {
        if (!enabled_ || isSpace() || !action_) return false;
        auto action = action_;  // the action may replace this item's
        action(*this);
        return true;
    }

private:
    BarButtonSystemItem system_ = BarButtonSystemItem::None;
    ImagePtr image_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    double width_ = 0;
    bool enabled_ = true;
    Action action_;
};

}  // namespace platform
