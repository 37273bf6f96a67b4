#pragma once
// The view of one on-page comment: its text on a coloured background, placed over the page picture from
// the comment's box in picture pixels. The logged-in user's own comments answer a long press by asking
// for the comment editor ("PopUpTucaoEditView"); other users' comments take no touches.
#include <memory>
#include <optional>

#include "platform/uikit/View.h"

class TucaoDTO;
namespace platform {
class Image;
class Label;
class LongPressGestureRecognizer;
}  // namespace platform

class TucaoView : public platform::View {
public:
    static constexpr double kFontSize = 10;
    static constexpr double kLongPressSeconds = 0.6;
    static constexpr double kLongPressMovement = 3;
    static constexpr double kEdgeMargin = 3;

    // The view for a record (none gives an empty record). Whether it is the logged-in user's own comment
    // is decided here, from AppGlobalData's current user.
    static std::shared_ptr<TucaoView> initWithTucao(const std::shared_ptr<TucaoDTO>& dto);
    explicit TucaoView(const platform::Rect& frame = {});

    const std::shared_ptr<TucaoDTO>& tucaoDTO() const { return tucaoDTO_; }
    const std::shared_ptr<platform::Label>& label() const { return label_; }
    bool isOwnTucao() const { return own_; }

    // Places the view: the comment's box scaled from the picture's pixels to R (the picture's size at the
    // page view's width; only R's size counts), its height raised to its text, kept 3 points inside R's
    // right and bottom edges. Answers false, and leaves the frame as it was, when the picture or R has no
    // usable size (the picture has not arrived yet).
    bool setViewSizeWithRect_imageView(const platform::Rect& rect, const std::shared_ptr<const platform::Image>& picture);
    // The same placement as a pure computation; none when the sizes do not allow it.
    static std::optional<platform::Rect> placement(const TucaoDTO& dto, platform::Size rect, platform::Size picture);

    // Places the view at the rectangle as given (view points; the comment editor's new comment) with
    // the label filling it.
    void setCurrentViewRect(const platform::Rect& rect);
    // Keeps the centre and height and makes the width the height times the scale.
    void layoutTucaoFrameAndFontWith(double scale);

    void layoutSubviews() override;
    void didMoveToSuperview() override;

private:
    void build(const std::shared_ptr<TucaoDTO>& dto);
    void longPressed(platform::LongPressGestureRecognizer& recognizer);

    std::shared_ptr<TucaoDTO> tucaoDTO_;
    std::shared_ptr<platform::Label> label_;
    bool own_ = false;
};
