#pragma once
// The readers' page scroll view: made with a frame, it holds one content view `containView` of the
// same frame. A single tap that reaches it (not taken by a page view) toggles the reading menus
// ("PictureViewToolBar", 0.1 s later). Main thread only.
#include <memory>

#include "platform/uikit/ScrollView.h"

class ComicViewScrollView : public platform::ScrollView {
public:
    static constexpr double kToggleDelay = 0.1;

    static std::shared_ptr<ComicViewScrollView> initWithFrame(const platform::Rect& frame);
    explicit ComicViewScrollView(const platform::Rect& frame = {});
    ~ComicViewScrollView() override;

    const std::shared_ptr<platform::View>& containView() const { return containView_; }

    void touchesEnded(const platform::Touches& touches) override;

private:
    std::shared_ptr<platform::View> containView_;
};
