#pragma once
// The name shown beside a control (a cover's title under it): a click on the name is the control's, as a
// click on the control itself, while the control shows and takes clicks.
#include <memory>

#include "platform/uikit/Control.h"
#include "platform/uikit/Label.h"

namespace platform {

class NameLabel : public Label {
public:
    NameLabel(const Rect& frame, const std::shared_ptr<Control>& named) : Label(frame), named_(named) {}
    static std::shared_ptr<NameLabel> create(const Rect& frame, const std::shared_ptr<Control>& named) {
        return std::make_shared<NameLabel>(frame, named);
    }

    std::shared_ptr<View> hitTest(Point point) override {
        auto control = named_.lock();
        if (!control || isHidden() || alpha() < 0.01 || !pointInside(point) || !control->isEnabled())
            return Label::hitTest(point);
        for (std::shared_ptr<View> v = control; v; v = v->superview())
            if (v->isHidden() || v->alpha() < 0.01 || !v->isUserInteractionEnabled()) return Label::hitTest(point);
        return control;
    }

private:
    std::weak_ptr<Control> named_;
};

}  // namespace platform
