#pragma once
// A transparent help overlay with one full-size button; a tap asks the delegate to take the overlay
// away. It can slide in from the right as it appears. Main thread only.
#include <memory>

#include "platform/uikit/View.h"

namespace platform {
class Button;
}  // namespace platform

class fatherHelpView;

class fatherHelpViewDelegate {
public:
    virtual ~fatherHelpViewDelegate() = default;
    virtual void removeImageView(const std::shared_ptr<fatherHelpView>& overlay) = 0;
};

class fatherHelpView : public platform::View {
public:
    static constexpr const char* kAnimationKey = "fatherhelp";
    static constexpr double kAnimationDuration = 0.315;

    static std::shared_ptr<fatherHelpView> initWithFrame_animation(const platform::Rect& frame, bool animate);
    explicit fatherHelpView(const platform::Rect& frame = {});

    void buttonClick();
    // The overlay moves in from the right.
    void animation();

    const std::shared_ptr<platform::Button>& buttonhelp() const { return buttonhelp_; }
    std::shared_ptr<fatherHelpViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<fatherHelpViewDelegate> d) { delegate_ = std::move(d); }

private:
    std::shared_ptr<platform::Button> buttonhelp_;
    std::weak_ptr<fatherHelpViewDelegate> delegate_;
};
