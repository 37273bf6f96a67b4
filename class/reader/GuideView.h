#pragma once
// The reader's gesture guide: a green tint over the whole reader, cut by thin dark lines into the
// reader's tap zones, each named by what it does. Everything lies on one full-size button, so one tap
// anywhere (a label or a line included) removes the guide. The reader makes it and adds it to its view;
// the view holds it from then on.
#include <memory>
#include <string>

#include "platform/uikit/View.h"

namespace platform {
class Button;
class ViewController;
}  // namespace platform

class GuideView : public platform::View {
public:
    static constexpr double kLineThickness = 5;
    static constexpr double kLineAlpha = 0.6;
    static constexpr int kFontSize = 22;
    static constexpr int kLargeFontSize = 28;
    static constexpr const char* kFontName = "Helvetica-Bold";

    // frame: the reader view's bounds. parent: the reading controller; its kind (strip or paged) and
    // the frame's width against the screen's sides pick the layout of zones.
    static std::shared_ptr<GuideView> initWithFrame_parent(const platform::Rect& frame,
                                                          const std::shared_ptr<platform::ViewController>& parent);
    explicit GuideView(const platform::Rect& frame);

    void buttonPressed();
    void addLineToView(const platform::Rect& rect);
    void addTextToView_withText_withFontSize(const std::string& text, int fontSize, const platform::Rect& rect);

    const std::shared_ptr<platform::Button>& btn() const { return btn_; }

private:
    std::shared_ptr<platform::Button> btn_;
};
