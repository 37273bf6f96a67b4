#pragma once
// The radial menu of the on-page comment editor. The comment being edited lies in a full-screen clear
// view; next to its corner a 145-point cluster fans out five image buttons (confirm, delete, return,
// move, resize), turned by the screen quarter the comment lies in so that the fan opens towards the
// screen's middle. A tap on the first three tells the delegate (the comment editor); pressing and
// holding move drags cluster and comment together, pressing and holding resize trades the comment's
// width for its height. Nothing leaves the screen. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/uikit/View.h"

class TucaoDTO;
class TucaoView;
namespace platform {
class Button;
class Image;
class LayerAnimation;
class LongPressGestureRecognizer;
class Timer;
}  // namespace platform

class TucaoMenuViewDelegate {
public:
    virtual ~TucaoMenuViewDelegate() = default;
    virtual void confirmPubTuCao() = 0;
    virtual void deleteTuCaoView() = 0;
    virtual void cancleEditTuCao() = 0;
};

class TucaoMenuItemDelegate {
public:
    virtual ~TucaoMenuItemDelegate() = default;
    virtual void optionBtnTouchDown(int32_t index) = 0;
    virtual void optionBtnClick(int32_t index) = 0;
};

// One button of the fan: an image that shows its pressed image while held.
class TucaoMenuItem : public platform::View {
public:
    static std::shared_ptr<TucaoMenuItem> initWithImage_highlightedImage_withIndex(
        std::shared_ptr<const platform::Image> image, std::shared_ptr<const platform::Image> highImage, int32_t index);
    explicit TucaoMenuItem(const platform::Rect& frame = {});

    void optionBtnTouchDown();
    void optionBtnClick();
    void setOptionBtnHighlighted(bool highlighted);
    bool isShowingPressedImage() const { return pressed_; }

    int32_t viewIndex() const { return viewIndex_; }
    const std::shared_ptr<platform::Button>& btn() const { return btn_; }
    platform::Point startPoint, endPoint, nearPoint, farPoint;
    std::weak_ptr<TucaoMenuItemDelegate> delegate;

private:
    int32_t viewIndex_ = 0;
    std::shared_ptr<platform::Button> btn_;
    std::shared_ptr<const platform::Image> contentImage_, highImage_;
    bool pressed_ = false;
};

class TucaoEditMenuView : public platform::View, public TucaoMenuItemDelegate {
public:
    enum Item : int32_t { Confirm = 0, Delete = 1, Return = 2, Move = 3, Resize = 4 };
    static constexpr double kClusterSide = 145;
    static constexpr double kTimerInterval = 0.026;
    static constexpr double kLongPressSeconds = 0.2;
    static constexpr double kLongPressMovement = 300;
    static constexpr double kHintSeconds = 1.0;
    static constexpr long kFirstItemTag = 1000;
    static constexpr double kEndRadius = 120, kNearRadius = 100, kFarRadius = 140;
    static constexpr const char* kMoveHint = "按住不放来拖动吐槽编辑菜单";
    static constexpr const char* kResizeHint = "按住不放拖动来改变吐槽的大小";

    // The whole screen, the fan's turn (0, π/2, π or 3π/2), a start point (replaced from the comment's
    // place) and the comment to edit, which moves into the menu. The fan opens at once.
    static std::shared_ptr<TucaoEditMenuView> initWithFrame_withRotation_withStartPoint_withLabel(
        const platform::Rect& frame, double rotateAngle, platform::Point startPoint,
        const std::shared_ptr<TucaoView>& tucaoView);
    explicit TucaoEditMenuView(const platform::Rect& frame = {});
    ~TucaoEditMenuView() override;

    // YES opens the fan, NO closes it, one button every tick; ignored while a step timer runs.
    void setExpanding(bool expanding);
    bool expanding() const { return expanding_; }
    void setMenusArray(const std::vector<std::shared_ptr<TucaoMenuItem>>& items);
    const std::vector<std::shared_ptr<TucaoMenuItem>>& menusArray() const { return menusArray_; }

    void optionBtnTouchDown(int32_t index) override;
    void optionBtnClick(int32_t index) override;
    // Escape is the return button: the edit ends with the comment back in its place.
    bool accessibilityPerformEscape() override;

    // The cluster's origin and the fan's centre in it for the comment's corner and the turn.
    struct Placement {
        platform::Point origin, startPoint;
    };
    static Placement caclulateMenuViewLocation(double x, double y, double rotateAngle);
    // End, near and far points of button i of n about the start point, turned by the angle.
    struct FanPoints {
        platform::Point end, nearPoint, farPoint;
    };
    static FanPoints fanPoints(int i, int n, platform::Point start, double rotateAngle);

    void longPressScreen(platform::LongPressGestureRecognizer& recognizer);
    static std::shared_ptr<platform::LayerAnimation> _blowupAnimationAtPoint(platform::Point p);
    static std::shared_ptr<platform::LayerAnimation> _shrinkAnimationAtPoint(platform::Point p);

    const std::shared_ptr<TucaoView>& tucaoView() const { return tucaoView_; }
    const std::shared_ptr<TucaoDTO>& tucao() const { return tucao_; }
    const std::shared_ptr<platform::View>& moveableView() const { return moveableView_; }
    double rotateAngle() const { return rotateAngle_; }
    platform::Point startPoint() const { return startPoint_; }
    int64_t flag() const { return flag_; }
    // The button under the press being held, if any.
    const std::shared_ptr<TucaoMenuItem>& pressedItem() const { return menuItem_; }
    const std::shared_ptr<platform::Timer>& timer() const { return timer_; }
    std::weak_ptr<TucaoMenuViewDelegate> delegate;

private:
    void initMenuArray();
    void initLongPressGesture();
    void _expand();
    void _close();
    void stopTimer();
    void moveBy(platform::Point d);
    void resizeBy(platform::Point d);

    std::vector<std::shared_ptr<TucaoMenuItem>> menusArray_;
    int64_t flag_ = 0;
    std::shared_ptr<platform::Timer> timer_;
    std::shared_ptr<TucaoView> tucaoView_;
    std::shared_ptr<platform::View> moveableView_;
    std::shared_ptr<TucaoDTO> tucao_;
    platform::Point beginTouchDownPoint_;
    std::shared_ptr<TucaoMenuItem> menuItem_;
    double rotateAngle_ = 0;
    platform::Point startPoint_;
    bool expanding_ = false;
};
