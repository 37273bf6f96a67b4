#pragma once
// The brightness panel over a reader: a slider in a small box in the middle of the screen above a
// clear full-screen button that closes it. The slider shows brightness; the reader stores dimming
// (1 − the slider's value) as its black overlay's alpha. Main thread only.
#include <memory>

#include "platform/uikit/Geometry.h"

namespace platform {
class Button;
class Slider;
class View;
class ViewController;
}  // namespace platform
class ReadingMenuHost;

class AdjustLuminanceView : public std::enable_shared_from_this<AdjustLuminanceView> {
public:
    static constexpr const char* kNibName = "AdjustLuminanceView";
    static constexpr long kMaskButtonTag = 1000011;
    static constexpr const char* kTitleText = "亮度";

    // Builds the panel for the reader (held weakly) at `value` (the stored dimming) and shows it on the
    // reader's view, centred on the screen.
    static std::shared_ptr<AdjustLuminanceView> initWithFrame_currentLuminanceValue_WithParentPoint(
        const platform::Rect& frame, double value, const std::shared_ptr<platform::ViewController>& reader);

    void adjustLuminanceSliderValueChange(platform::Slider& slider);
    void mengbanBtnClick();

    const std::shared_ptr<platform::View>& luminanceView() const { return luminanceView_; }
    const std::shared_ptr<platform::Slider>& slider() const { return slider_; }
    const std::shared_ptr<platform::Button>& maskButton() const { return maskButton_; }

private:
    std::weak_ptr<platform::ViewController> reader_;
    std::shared_ptr<platform::View> luminanceView_;
    std::shared_ptr<platform::Slider> slider_;
    std::shared_ptr<platform::Button> maskButton_;
};
