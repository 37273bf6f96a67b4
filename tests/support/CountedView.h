#pragma once
// A view that paints its left half and counts its drawings; `onDraw` runs as it is drawn (a test presses
// a key there, or looks at the frame in the middle of its views).
#include <functional>

#include "platform/uikit/GraphicsContext.h"
#include "platform/uikit/View.h"

namespace kuvtest {

class CountedView : public platform::View {
public:
    using View::View;
    int drawn = 0;
    std::function<void()> onDraw;
    void drawRect(platform::GraphicsContext& ctx, const platform::Rect& rect) override {
        ++drawn;
        if (onDraw) onDraw();
        ctx.setFillColor(platform::Color(0.9, 0.1, 0.3, 1));
        ctx.fillRect({rect.x(), rect.y(), rect.width() / 2, rect.height()});
    }
};

}  // namespace kuvtest
