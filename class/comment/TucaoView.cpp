/*
 * Shows one on-page comment as a label on a tinted view and fits it over the page picture.
 * initWithTucao fills the label and settles ownership once; only an own comment gets the long
 * press, which posts the view itself with kPopUpTucaoEditView. The frame comes later, either
 * computed from the record and the picture by placement or given directly, and the label is
 * resized to the bounds each time.
 */
#include "class/comment/TucaoView.h"

#include "class/common/Notices.h"

#include <cmath>
#include <optional>

#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/model/TucaoDTO.h"
#include "class/model/User.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Image.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Label.h"

using namespace platform;

namespace {

std::string withPlainSpaces(std::string s) {
    static const std::string kNbsp = "&nbsp;";
    size_t at = 0;
    while ((at = s.find(kNbsp, at)) != std::string::npos) {
        // The search resumes after the space just written, so "a&nbsp;&nbsp;b" ends with two
        // spaces between the letters.
        s.replace(at, kNbsp.size(), " ");
        at += 1;
    }
    return s;
}

bool usable(double v) { return std::isfinite(v) && v > 0; }

}  // namespace

TucaoView::TucaoView(const Rect& frame) : View(frame) {}

std::shared_ptr<TucaoView> TucaoView::initWithTucao(const std::shared_ptr<TucaoDTO>& dto) {
    auto view = std::make_shared<TucaoView>();
    // Building waits until a shared_ptr owns the view, because build calls shared_from_this, which
    // would throw inside the constructor.
    view->build(dto ? dto : TucaoDTO::init());
    return view;
}

void TucaoView::build(const std::shared_ptr<TucaoDTO>& dto) {
    tucaoDTO_ = dto;
    setBackgroundColor(Color(1.0, 0.96, 0.75, 0.85));
    layer().cornerRadius = 2;
    label_ = Label::create(bounds());
    label_->setFont(Font::systemFont(kFontSize));
    label_->setTextColor(Color::black());
    label_->setBackgroundColor(Color::clear());
    label_->setNumberOfLines(0);
    label_->setLineBreakMode(LineBreakMode::TruncatingTail);
    label_->setText(withPlainSpaces(dto->content().value_or("")));
    addSubview(label_);

    auto user = AppGlobalData::shareAppGlobalData()->user();
    // Both ids must be present, so a record without a user id never counts as own, even when the
    // account has none either.
    own_ = user && user->isLogin() && user->userId() && dto->userId() && *user->userId() == *dto->userId();
    setUserInteractionEnabled(own_);
    if (own_) {
        auto press = LongPressGestureRecognizer::create();
        press->setMinimumPressDuration(kLongPressSeconds);
        press->setAllowableMovement(kLongPressMovement);
        // The view holds the recognizer and the recognizer holds this action; a strong pointer
        // here would keep the view alive for good.
        std::weak_ptr<TucaoView> weak = std::static_pointer_cast<TucaoView>(shared_from_this());
        press->addAction([weak](GestureRecognizer& g) {
            if (auto self = weak.lock()) self->longPressed(static_cast<LongPressGestureRecognizer&>(g));
        });
        addGestureRecognizer(press);
    }
}

void TucaoView::longPressed(LongPressGestureRecognizer& recognizer) {
    // A long press goes on to report moves and its end; reacting to Began alone posts once per
    // press.
    if (recognizer.state() != GestureRecognizerState::Began) return;
    auto self = shared_from_this();
    kPopUpTucaoEditView.post(std::static_pointer_cast<TucaoView>(self));
}

void TucaoView::didMoveToSuperview() {
    // An own comment must be reachable by touch, so the overlay that holds it takes touches too.
    if (!own_) return;
    if (auto parent = superview()) parent->setUserInteractionEnabled(true);
}

void TucaoView::layoutSubviews() {
    if (label_) label_->setFrame(bounds());
}

std::optional<Rect> TucaoView::placement(const TucaoDTO& dto, Size r, Size p) {
    if (!usable(r.width) || !usable(r.height) || !usable(p.width) || !usable(p.height)) return std::nullopt;
    // Picture pixels per view point: an 800 x 1200 picture in a 400 x 600 R gives 2 and 2, so a
    // box at (100, 200) of 300 x 80 lands at (50, 100) as 150 x 40.
    const double sx = p.width / r.width, sy = p.height / r.height;
    double x = double(dto.x()) / sx, w = double(dto.width()) / sx;
    double y = double(dto.y()) / sy, h = double(dto.height()) / sy;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
    // Measured with the label's own text, font and break mode, at the scaled width.
    const Size text = Utility::heightForText_withFont_lineBreakMode_withWidth(
        withPlainSpaces(dto.content().value_or("")), Font::systemFont(kFontSize), LineBreakMode::TruncatingTail, w);
    if (text.height > h) h = text.height;
    // Runs after the height is final, since the bottom edge depends on it. With R 400 wide, x 300
    // and w 150 reach 450, so x becomes 400 - 150 - 3 = 247.
    if (x + w >= r.width) x = r.width - w - kEdgeMargin;
    if (y + h >= r.height) y = r.height - h - kEdgeMargin;
    return Rect(x, y, w, h);
}

bool TucaoView::setViewSizeWithRect_imageView(const Rect& rect, const std::shared_ptr<const Image>& picture) {
    if (!picture || !tucaoDTO_) return false;
    auto frame = placement(*tucaoDTO_, rect.size, Size(picture->width(), picture->height()));
    if (!frame) return false;
    setFrame(*frame);
    if (label_) label_->setFrame(bounds());
    return true;
}

void TucaoView::setCurrentViewRect(const Rect& rect) {
    setFrame(rect);
    if (label_) label_->setFrame(bounds());
}

void TucaoView::layoutTucaoFrameAndFontWith(double scale) {
    if (!std::isfinite(scale) || scale <= 0) return;
    const Rect f = frame();
    // The width comes from the height, not the old width, so repeating a scale changes nothing: a
    // 100 x 40 frame at x 10 with scale 1.5 becomes 60 wide at x 30, still centred on 60.
    const double w = f.height() * scale;
    const double cx = f.origin.x + f.width() / 2;
    setFrame(Rect(cx - w / 2, f.origin.y, w, f.height()));
    if (label_) label_->setFrame(bounds());
}
