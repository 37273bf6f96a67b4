/*
 * Shows a comment under edit with five buttons that fan out from a corner beside it. The factory
 * picks the corner from the comment's position and the rotation, builds the buttons, and starts a
 * timer that sends them out one per tick. A tap travels from the button's item to the menu and on
 * to the menu's delegate, while move and resize work by a long press that drags. These drags
 * change the comment view and the tucao_ object behind it. Use the factory rather than the
 * constructor, since the steps after construction need shared_from_this().
 */
#include "class/reader/TucaoEditMenuView.h"

#include <cmath>

#include "class/comment/TucaoView.h"
#include "class/common/Utility.h"
#include "class/model/TucaoDTO.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ProgressHUD.h"

using namespace platform;

namespace {

struct EditMenuItemPictures {
    const char* image;
    const char* pressed;
};
// The order matters: a row's position becomes the item's viewIndex, which optionBtnClick and
// longPressScreen compare with Confirm, Delete, Return, Move and Resize. Swapping rows would put a
// picture on another action.
constexpr EditMenuItemPictures kEditMenuItemPictures[] = {
    {"tucaosucceed.png", "tucaosucceed_pressed"}, {"tucao-deletetucao.png", "tucao-deletetucao_pressed"},
    {"tucao-return.png", "tucao-return_pressed"}, {"tucao-move", "tucao-move_pressed"},
    {"snapshot.png", "snapshot_pressed"},
};

// Drops the fraction towards zero, so 12.9 gives 12 and -12.9 gives -12. NaN and infinity give 0,
// because converting them to an integer is undefined.
int64_t editMenuTruncated(double v) {
    return std::isfinite(v) ? static_cast<int64_t>(std::trunc(v)) : 0;
}

}  // namespace

// ---- TucaoMenuItem ---------------------------------------------------------------------------------------

TucaoMenuItem::TucaoMenuItem(const Rect& frame) : View(frame) {}

std::shared_ptr<TucaoMenuItem> TucaoMenuItem::initWithImage_highlightedImage_withIndex(std::shared_ptr<const Image> image,
                                                                                      std::shared_ptr<const Image> high,
                                                                                      int32_t index) {
    // The item takes its picture's size, or 36 x 36 when there is no picture, so it can still be
    // pressed. This must be read before image is moved from below.
    const Size size = image ? Size(image->width(), image->height()) : Size(36, 36);
    auto item = std::make_shared<TucaoMenuItem>(Rect(0, 0, size.width, size.height));
    item->viewIndex_ = index;
    item->contentImage_ = std::move(image);
    item->highImage_ = std::move(high);
    item->setBackgroundColor(Color::clear());
    item->btn_ = Button::create(Rect(0, 0, size.width, size.height));
    item->btn_->setImage(item->contentImage_);
    // The item owns the button and the button holds these actions, so a strong capture would form
    // a cycle and the item would never be freed.
    std::weak_ptr<TucaoMenuItem> weak = item;
    item->btn_->addAction([weak](Control&) { if (auto s = weak.lock()) s->optionBtnTouchDown(); }, kControlEventTouchDown);
    item->btn_->addAction([weak](Control&) { if (auto s = weak.lock()) s->optionBtnClick(); }, kControlEventTouchUpInside);
    item->addSubview(item->btn_);
    return item;
}

void TucaoMenuItem::setOptionBtnHighlighted(bool highlighted) {
    pressed_ = highlighted;
    // Without a highlighted picture the normal one stays during a press.
    if (btn_) btn_->setImage(highlighted && highImage_ ? highImage_ : contentImage_);
}

void TucaoMenuItem::optionBtnTouchDown() {
    setOptionBtnHighlighted(true);
    if (auto d = delegate.lock()) d->optionBtnTouchDown(viewIndex_);
}

void TucaoMenuItem::optionBtnClick() {
    // The normal picture is restored before the delegate is told, since the delegate may act on
    // the whole menu in that call.
    setOptionBtnHighlighted(false);
    if (auto d = delegate.lock()) d->optionBtnClick(viewIndex_);
}

// ---- TucaoEditMenuView -----------------------------------------------------------------------------------

TucaoEditMenuView::TucaoEditMenuView(const Rect& frame) : View(frame) {}

// Ends the repeating timer with the menu; its ticks hold the menu only weakly.
TucaoEditMenuView::~TucaoEditMenuView() { stopTimer(); }

std::shared_ptr<TucaoEditMenuView> TucaoEditMenuView::initWithFrame_withRotation_withStartPoint_withLabel(
    const Rect& frame, double rotateAngle, Point startPoint, const std::shared_ptr<TucaoView>& tucaoView) {
    auto menu = std::make_shared<TucaoEditMenuView>(frame);
    menu->setBackgroundColor(Color::clear());
    menu->setUserInteractionEnabled(true);
    menu->rotateAngle_ = rotateAngle;
    menu->startPoint_ = startPoint;
    // The menu works on a comment view in every case: with none given, it makes one without a
    // comment object.
    menu->tucaoView_ = tucaoView ? tucaoView : TucaoView::initWithTucao(nullptr);
    menu->tucao_ = menu->tucaoView_->tucaoDTO();
    // Inside the menu the comment answers no press of its own: the menu's buttons do the editing.
    menu->tucaoView_->setUserInteractionEnabled(false);
    menu->addSubview(menu->tucaoView_);
    // The start point and cluster must be settled before initMenuArray, which computes every
    // flight path from them and puts the items into the cluster.
    const Placement place = caclulateMenuViewLocation(double(menu->tucao_->x()), double(menu->tucao_->y()), rotateAngle);
    menu->startPoint_ = place.startPoint;
    menu->moveableView_ = View::create(Rect(place.origin.x, place.origin.y, kClusterSide, kClusterSide));
    menu->moveableView_->setBackgroundColor(Color::clear());
    menu->addSubview(menu->moveableView_);
    auto veil = ImageView::initWithImage(Image::named("transparent.png"));
    veil->setFrame(menu->bounds());
    // The veil is added last and lies over the buttons, so it must take no touches or it would
    // swallow their presses.
    veil->setUserInteractionEnabled(false);
    menu->addSubview(veil);
    menu->initMenuArray();
    menu->initLongPressGesture();
    // Started last, because each tick looks up an item that initMenuArray has already placed.
    menu->setExpanding(true);
    return menu;
}

TucaoEditMenuView::Placement TucaoEditMenuView::caclulateMenuViewLocation(double x, double y, double rotateAngle) {
    // The cast drops the fraction: π/2 (1.57) gives 1, π (3.14) gives 3 and 3π/2 (4.71) gives 4.
    // Any other value is treated like 0. The second point of each result is inside the cluster:
    // for π, a comment at (200, 300) gives a cluster at (60, 300) and a fan starting at (132, 10)
    // in it, which is (192, 310) outside.
    switch (static_cast<int>(rotateAngle)) {
    case 1: return {Point(x, y), Point(7, 12)};                  // π/2: upper-left quarter
    case 3: return {Point(x - 140, y), Point(132, 10)};          // π: upper-right quarter
    case 4: return {Point(x - 140, y - 140), Point(136, 133)};   // 3π/2: lower-right quarter
    default: return {Point(x, y - 140), Point(14, 137)};         // 0: lower-left quarter
    }
}

TucaoEditMenuView::FanPoints TucaoEditMenuView::fanPoints(int i, int n, Point s, double rotateAngle) {
    // The items share an arc of 108 degrees divided by n, not n - 1, so the last stops short of
    // its end. With five items the step is 21.6 degrees and the angles run from 0 to 86.4. n must
    // not be 0, which holds because setMenusArray calls this only from its loop over the items.
    const float a = float(i) * float(M_PI) * 3.0f / 5.0f / float(n);
    const AffineTransform turn = AffineTransform::makeRotation(rotateAngle);
    auto at = [&](double r) {
        // With y growing downwards, angle 0 points straight up and larger angles swing to the
        // right; the menu's rotation is applied afterwards.
        const Point unturned(r * std::sin(a), -r * std::cos(a));
        const Point p = turn.apply(unturned);
        return Point(s.x + p.x, s.y + p.y);
    };
    return {at(kEndRadius), at(kNearRadius), at(kFarRadius)};
}

void TucaoEditMenuView::initMenuArray() {
    std::vector<std::shared_ptr<TucaoMenuItem>> items;
    int32_t index = 0;
    for (const auto& pictures : kEditMenuItemPictures) {
        auto item = TucaoMenuItem::initWithImage_highlightedImage_withIndex(Image::named(pictures.image),
                                                                            Image::named(pictures.pressed), index++);
        // Each item reports to the menu. The menu owns its items, and the item has to lock this
        // reference before each use.
        item->delegate = std::static_pointer_cast<TucaoEditMenuView>(shared_from_this());
        items.push_back(item);
    }
    setMenusArray(items);
}

void TucaoEditMenuView::setMenusArray(const std::vector<std::shared_ptr<TucaoMenuItem>>& items) {
    menusArray_ = items;
    // Old items are recognised by their tag. The loops run over copies of the subview lists,
    // because removing a view changes the list being walked.
    for (const auto& sub : std::vector<std::shared_ptr<View>>(subviews()))
        if (sub->tag() >= kFirstItemTag) sub->removeFromSuperview();
    if (moveableView_)
        for (const auto& sub : std::vector<std::shared_ptr<View>>(moveableView_->subviews()))
            if (sub->tag() >= kFirstItemTag) sub->removeFromSuperview();
    const int n = int(menusArray_.size());
    for (int i = 0; i < n; ++i) {
        const auto& item = menusArray_[size_t(i)];
        // The tag is how _expand and _close find the item for a tick, so tags must run without
        // gaps from kFirstItemTag.
        item->setTag(kFirstItemTag + i);
        item->startPoint = startPoint_;
        // All items begin piled on the start point and reach their end points only as _expand
        // sends them out.
        item->setCenter(startPoint_);
        const FanPoints points = fanPoints(i, n, startPoint_, rotateAngle_);
        item->endPoint = points.end;
        item->nearPoint = points.nearPoint;
        item->farPoint = points.farPoint;
        if (moveableView_) moveableView_->addSubview(item);
    }
}

void TucaoEditMenuView::setExpanding(bool expanding) {
    expanding_ = expanding;
    // One timer runs at a time. A call during a run only records the new state: the ticks under
    // way keep the direction they captured.
    if (timer_) return;
    // Opening counts up from the first item and closing counts down from the last, so five items
    // go 0 to 4 or 4 to 0. An empty menu stops at its first tick either way.
    flag_ = expanding ? 0 : int64_t(menusArray_.size()) - 1;
    std::weak_ptr<TucaoEditMenuView> weak = std::static_pointer_cast<TucaoEditMenuView>(shared_from_this());
    timer_ = Timer::scheduled(kTimerInterval, true, [weak, expanding](Timer&) {
        if (auto self = weak.lock()) expanding ? self->_expand() : self->_close();
    });
}

void TucaoEditMenuView::stopTimer() {
    if (timer_) timer_->invalidate();
    // Cleared as well as invalidated, because setExpanding takes a non-null timer as a run still
    // under way.
    timer_ = nullptr;
}

namespace {

// One button's flight along the path, turning through the values at the key times.
void editMenuFlyItem(TucaoMenuItem& item, const char* key, std::vector<Point> path, double pathSeconds,
                     std::vector<AnimationValue> turns, std::vector<double> turnTimes, double turnSeconds,
                     double seconds) {
    auto rotation = KeyframeAnimation::create("transform.rotation.z");
    rotation->keyValues = std::move(turns);
    rotation->keyTimes = std::move(turnTimes);
    rotation->duration = turnSeconds;
    auto position = KeyframeAnimation::create("position");
    position->path = std::move(path);
    position->duration = pathSeconds;
    auto group = AnimationGroup::create();
    // Flight and turn start together, each with its own duration, and the group's duration bounds
    // both. When opening, these are 0.4 and 0.45 seconds within 0.5.
    group->animations = {position, rotation};
    group->duration = seconds;
    group->fillMode = FillMode::Forwards;
    group->timingFunction = AnimationCurve::EaseIn;
    // This animates only what the layer shows. The caller sets the view's centre to the final
    // point itself.
    item.layer().addAnimation(group, key);
}

}  // namespace

void TucaoEditMenuView::_expand() {
    // The tick after the last item ends the run, so five items take six ticks.
    if (flag_ >= int64_t(menusArray_.size())) {
        stopTimer();
        return;
    }
    auto item = moveableView_ ? moveableView_->viewWithTagAs<TucaoMenuItem>(kFirstItemTag + flag_) : nullptr;
    // Advanced before the null check, so a missing item costs one tick instead of holding up the
    // rest.
    ++flag_;
    if (!item) return;
    editMenuFlyItem(*item, "Expand", {item->startPoint, item->farPoint, item->nearPoint, item->endPoint}, 0.4,
                    {M_PI, 0.0}, {0.3, 0.4}, 0.45, 0.5);
    // The real centre moves at once, so touches find the button at its end point and it stays
    // there when the animation is over.
    item->setCenter(item->endPoint);
}

// Mirrors _expand from the last item to the first and stops once the counter falls below 0. The
// items are not removed; they end up piled on the start point again.
void TucaoEditMenuView::_close() {
    if (flag_ < 0) {
        stopTimer();
        return;
    }
    auto item = moveableView_ ? moveableView_->viewWithTagAs<TucaoMenuItem>(kFirstItemTag + flag_) : nullptr;
    --flag_;
    if (!item) return;
    editMenuFlyItem(*item, "Close", {item->endPoint, item->farPoint, item->startPoint}, 0.3,
                    {0.0, 2 * M_PI, 0.0}, {0.0, 0.4, 0.5}, 0.3, 0.3);
    item->setCenter(item->startPoint);
}

// Nothing to do here, as the item has already switched to its pressed picture before reporting.
void TucaoEditMenuView::optionBtnTouchDown(int32_t) {}

void TucaoEditMenuView::optionBtnClick(int32_t index) {
    // Locked once so the delegate lives through the call. With no delegate, confirm, delete and
    // return do nothing.
    auto d = delegate.lock();
    switch (index) {
    case Confirm: if (d) d->confirmPubTuCao(); break;
    case Delete: if (d) d->deleteTuCaoView(); break;
    case Return: if (d) d->cancleEditTuCao(); break;
    case Move:
    // A tap on these two only explains them; the work is done by dragging in longPressScreen.
    case Resize: ProgressHUD::showTextAddedTo(shared_from_this(), index == Move ? kMoveHint : kResizeHint, kHintSeconds); break;
    default: break;
    }
}

bool TucaoEditMenuView::accessibilityPerformEscape() {
    // A menu already closing (its fan folding) has nothing left to return.
    if (expanding_ == false) return false;
    // Goes through the button's own path, so escape and the return button cannot drift apart.
    optionBtnClick(Return);
    return true;
}

void TucaoEditMenuView::initLongPressGesture() {
    auto press = LongPressGestureRecognizer::create();
    press->setMinimumPressDuration(kLongPressSeconds);
    press->setAllowableMovement(kLongPressMovement);
    std::weak_ptr<TucaoEditMenuView> weak = std::static_pointer_cast<TucaoEditMenuView>(shared_from_this());
    press->addAction([weak](GestureRecognizer& g) {
        // The cast holds because this action is added only to the long press recogniser made
        // above.
        if (auto self = weak.lock()) self->longPressScreen(static_cast<LongPressGestureRecognizer&>(g));
    });
    addGestureRecognizer(press);
}

void TucaoEditMenuView::longPressScreen(LongPressGestureRecognizer& recognizer) {
    const Point finger = recognizer.locationInView(this);
    switch (recognizer.state()) {
    case GestureRecognizerState::Began: {
        auto hit = hitTest(finger);
        // A hit on an item lands on the button inside it, so the item is the hit view's parent. A
        // press anywhere else leaves menuItem_ as it was, and without an item the later changes do
        // nothing.
        auto parent = hit ? std::dynamic_pointer_cast<TucaoMenuItem>(hit->superview()) : nullptr;
        if (!parent || std::find(menusArray_.begin(), menusArray_.end(), parent) == menusArray_.end()) break;
        menuItem_ = parent;
        if (parent->viewIndex() == Move || parent->viewIndex() == Resize) beginTouchDownPoint_ = finger;
        break;
    }
    case GestureRecognizerState::Changed: {
        if (!menuItem_) break;
        const Point d(finger.x - beginTouchDownPoint_.x, finger.y - beginTouchDownPoint_.y);
        if (menuItem_->viewIndex() == Move) moveBy(d);
        else if (menuItem_->viewIndex() == Resize) resizeBy(d);
        else break;
        // The reference point follows the finger, so d is the step since the last event and not
        // the whole drag. It follows even when a step was refused, so that distance is not made up
        // later.
        beginTouchDownPoint_ = finger;
        break;
    }
    case GestureRecognizerState::Ended:
        // Puts the normal picture back when the press ends, without relying on the button's own
        // touch-up. If no item was caught, all are reset.
        if (menuItem_) menuItem_->setOptionBtnHighlighted(false);
        else
            for (const auto& item : menusArray_) item->setOptionBtnHighlighted(false);
        menuItem_ = nullptr;
        break;
    default: break;
    }
}

void TucaoEditMenuView::moveBy(Point d) {
    if (!moveableView_ || !tucaoView_) return;
    const Rect screen = frame();
    const Point c = moveableView_->center();
    const Point moved(c.x + d.x, c.y + d.y);
    // Both this square and a rectangle of the comment's size around the same new centre must lie
    // inside the menu's frame. If either does not, the whole step is dropped rather than
    // shortened.
    const Rect cluster(moved.x - kClusterSide / 2, moved.y - kClusterSide / 2, kClusterSide, kClusterSide);
    const Size comment = tucaoView_->frame().size;
    const Rect centred(moved.x - comment.width / 2, moved.y - comment.height / 2, comment.width, comment.height);
    if (!screen.contains(cluster) || !screen.contains(centred)) return;
    moveableView_->setCenter(moved);
    const Point tc = tucaoView_->center();
    // The comment moves by the same step as the cluster, so their distance stays the same.
    tucaoView_->setCenter(Point(tc.x + d.x, tc.y + d.y));
    if (tucao_) {
        tucao_->setWidth(editMenuTruncated(comment.width));
        tucao_->setHeight(editMenuTruncated(comment.height));
    }
}

void TucaoEditMenuView::resizeBy(Point d) {
    if (!tucaoView_ || !tucao_) return;
    const Rect screen = frame();
    const Rect f = tucaoView_->frame();
    if (!screen.contains(f)) return;
    // Measuring uses the label's own font, so the limits fit the text as displayed.
    const Font font = tucaoView_->label() ? tucaoView_->label()->font() : Font::systemFont(TucaoView::kFontSize);
    const auto& text = tucao_->content();
    // The limits come from two extreme layouts: the height the text needs when 1000 wide, and the
    // width it needs when squeezed into 15.
    const double minHeight =
        Utility::heightForText_withFont_lineBreakMode_withWidth(text, font, LineBreakMode::TruncatingTail, 1000).height;
    const double minWidth =
        Utility::heightForText_withFont_lineBreakMode_withWidth(text, font, LineBreakMode::TruncatingTail, 15).width;
    double w = f.width(), h = f.height();
    // The larger movement decides the axis, and a tie counts as vertical. What one side gains the
    // other loses: at 100 x 60, a step of (10, 3) gives 110 x 50. A step that fails its limit
    // leaves both sides unchanged.
    if (std::fabs(d.x) > std::fabs(d.y)) {
        if (h >= minHeight && w + d.x >= minWidth) {
            w += d.x;
            h -= d.x;
        }
    } else if (h + d.y >= minHeight && w >= minWidth) {
        h += d.y;
        w -= d.y;
    }
    // The origin is kept, so the comment grows and shrinks from its top-left corner.
    const Rect next(f.origin.x, f.origin.y, w, h);
    if (!screen.contains(next)) return;
    tucaoView_->setCurrentViewRect(next);
    // The comment object stores whole numbers, so an x of 100.9 is kept as 100, while the view
    // keeps the exact rectangle.
    tucao_->setX(editMenuTruncated(next.origin.x));
    tucao_->setY(editMenuTruncated(next.origin.y));
    tucao_->setWidth(editMenuTruncated(w));
    tucao_->setHeight(editMenuTruncated(h));
}

namespace {

std::shared_ptr<LayerAnimation> editMenuPointAnimation(Point p, double scale) {
    auto position = KeyframeAnimation::create("position");
    position->keyValues = {p};
    position->keyTimes = {0.3};
    auto grow = BasicAnimation::create("transform");
    grow->toValue = AffineTransform::makeScale(scale, scale);
    auto fade = BasicAnimation::create("opacity");
    fade->toValue = 0.0;
    auto group = AnimationGroup::create();
    group->animations = {position, grow, fade};
    group->duration = 0.3;
    group->fillMode = FillMode::Forwards;
    return group;
}

}  // namespace

std::shared_ptr<LayerAnimation> TucaoEditMenuView::_blowupAnimationAtPoint(Point p) {
    // The layer grows to three times its size as it fades.
    return editMenuPointAnimation(p, 3);
}

std::shared_ptr<LayerAnimation> TucaoEditMenuView::_shrinkAnimationAtPoint(Point p) {
    // Shrinks to a hundredth rather than to 0, as a zero scale gives a transform that cannot be
    // inverted.
    return editMenuPointAnimation(p, 0.01);
}
