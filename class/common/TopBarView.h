#pragma once
// The top bar of secondary screens: a title in the middle, a back button on the left and an option button
// on the right, built from the interface file "TopBarView". Taps go to the owner through TopBarViewDelegate.
#include <memory>

#include "platform/uikit/View.h"

namespace platform {
class Button;
class Control;
class Label;
}  // namespace platform

class TopBarViewDelegate {
public:
    virtual ~TopBarViewDelegate() = default;
    // Both optional: a delegate that does not override one simply ignores that button.
    virtual void backLastPage() {}
    virtual void optionExecute() {}
};

class TopBarView : public platform::View {
public:
    static constexpr const char* kNibName = "TopBarView";
    static constexpr const char* kTitleHexColor = "7cad16";
    static constexpr const char* kButtonHexColor = "666666";

    // Loads "TopBarView" with the bar as owner (outlets and both button actions), adds its first view
    // over the bar, then colours the title and the buttons' titles.
    static std::shared_ptr<TopBarView> initWithFrame(const platform::Rect& frame);
    explicit TopBarView(const platform::Rect& frame = {});
    ~TopBarView() override;

    // Sent only when the delegate is set (and still alive).
    void backBtnClick(platform::Control* sender);
    void OptionBtnClick(platform::Control* sender);

    // The delegate is held weakly: the screen that owns the bar is its delegate.
    std::shared_ptr<TopBarViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::weak_ptr<TopBarViewDelegate>& d) { delegate_ = d; }
    const std::shared_ptr<platform::Label>& title() const { return title_; }
    void setTitle(const std::shared_ptr<platform::Label>& l) { title_ = l; }
    const std::shared_ptr<platform::Button>& backBtn() const { return backBtn_; }
    void setBackBtn(const std::shared_ptr<platform::Button>& b) { backBtn_ = b; }
    const std::shared_ptr<platform::Button>& optionBtn() const { return optionBtn_; }
    void setOptionBtn(const std::shared_ptr<platform::Button>& b) { optionBtn_ = b; }

    // The option button grows to the left to fit a longer title (such as "签到排名"), its right edge
    // kept: a title as wide as the button would touch the bar's edge and lose its last glyph's edge.
    void layoutSubviews() override;
    static constexpr double kOptionTitleMargin = 8;

private:
    std::weak_ptr<TopBarViewDelegate> delegate_;
    std::shared_ptr<platform::Label> title_;
    std::shared_ptr<platform::Button> backBtn_;
    std::shared_ptr<platform::Button> optionBtn_;
};
