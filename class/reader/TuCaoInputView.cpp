/*
 * Takes one comment from typing to placing. The reader's setup call lays out the view and starts
 * following the keyboard, and must come after the view is owned by a shared_ptr, since it hands
 * out shared_from_this(). Confirming a text hides the box and raises isLocation_, the flag that
 * lets touchesEnded accept a tap. That tap sends the point and the text to the weakly held reader
 * and removes the view, while cancelling removes it and sends nothing.
 */
#include "class/reader/TuCaoInputView.h"

#include "class/reader/ReaderController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Responder.h"

using namespace platform;

namespace {

// Each load gets a new view. The 320 x 480 frame only stands until the setup call gives the real
// one.
std::vector<std::shared_ptr<View>> tuCaoInputBuildTuCaoInputView(const std::shared_ptr<void>& /*owner*/) {
    return {std::make_shared<TuCaoInputView>(Rect(0, 0, 320, 480))};
}

// Registered during static initialisation under the same name that loadFromNib looks up, so the
// two must stay in step.
const NibRegistration kTuCaoInputRegistration(TuCaoInputView::kNibName, tuCaoInputBuildTuCaoInputView);

std::shared_ptr<Button> tuCaoInputBoxButton(const std::string& title, const Color& colour) {
    auto button = Button::create();
    button->setTitle(title);
    button->setTitleColor(Color::white());
    button->setBackgroundColor(colour);
    button->layer().cornerRadius = 4;
    return button;
}

}  // namespace

std::shared_ptr<TuCaoInputView> TuCaoInputView::loadFromNib() { return NibRegistry::firstObject<TuCaoInputView>(kNibName); }

// Builds the subviews once. The text field's delegate is not set here because no shared_ptr owns
// the view yet, so shared_from_this() would fail.
TuCaoInputView::TuCaoInputView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clear());
    backgroundImageView_ = ImageView::create(bounds());
    backgroundImageView_->setBackgroundColor(Color::rgba(0, 0, 0, 0.45));
    addSubview(backgroundImageView_);
    locationTucaoImageView_ = ImageView::initWithImage(Image::named("tucao_location.png"));
    locationTucaoImageView_->setHidden(true);
    addSubview(locationTucaoImageView_);

    inputCucaoView_ = View::create(Rect(0, 0, kBoxWidth, kBoxHeight));
    inputCucaoView_->setBackgroundColor(Color::white());
    inputCucaoView_->layer().cornerRadius = 6;
    addSubview(inputCucaoView_);
    TucaotextFiled_ = TextField::create(Rect(10, 10, kBoxWidth - 20, 36));
    TucaotextFiled_->setBorderStyle(TextBorderStyle::RoundedRect);
    TucaotextFiled_->setBackgroundColor(Color(0.95, 0.95, 0.95, 1));
    TucaotextFiled_->setFont(Font::systemFont(15));
    TucaotextFiled_->setPlaceholder("写下你的吐槽");
    TucaotextFiled_->setLeftPadding(6);
    TucaotextFiled_->setReturnKeyType(ReturnKeyType::Done);
    inputCucaoView_->addSubview(TucaotextFiled_);
    cancelButton_ = tuCaoInputBoxButton("取消", Color(0.6, 0.6, 0.6, 1));
    // With a box 280 wide, cancel covers x 10 to 135 and confirm 145 to 270, which leaves 10
    // points at both edges and between them.
    cancelButton_->setFrame(Rect(10, 54, 125, 32));
    confirmButton_ = tuCaoInputBoxButton("确定", Color(0.486, 0.678, 0.086, 1));
    confirmButton_->setFrame(Rect(kBoxWidth - 135, 54, 125, 32));
    // The view owns its buttons, so it outlives every press of them.
    cancelButton_->addAction([this](Control&) { cancelTucaoInput(); }, kControlEventTouchUpInside);
    confirmButton_->addAction([this](Control&) { configTucaoInput(); }, kControlEventTouchUpInside);
    inputCucaoView_->addSubview(cancelButton_);
    inputCucaoView_->addSubview(confirmButton_);
}

TuCaoInputView::~TuCaoInputView() {
    // Removal goes by the raw pointer, as shared_from_this() no longer works in a destructor.
    if (observingKeyboard_) NotificationCenter::defaultCenter().removeObserver(this, kKeyboardWillShowNotification);
}

int TuCaoInputView::screenState() const {
    // A reader that has gone counts as state 0, so textFieldShouldReturn then leaves the box where
    // it is.
    auto reader = reader_.lock();
    return reader ? reader->getCurrentScreenState() : 0;
}

void TuCaoInputView::setFrame_withMainController_reelReadViewController(const Rect& frame,
                                                                       const std::shared_ptr<ReaderController>& reader) {
    setFrame(frame);
    backgroundImageView_->setHidden(false);
    reader_ = reader;
    isLocation_ = false;
    TucaotextFiled_->setDelegate(std::static_pointer_cast<TuCaoInputView>(shared_from_this()));
    // Without a reader there is no screen size to lay out for: the frame and delegate are set, but
    // the keyboard is not followed.
    if (!reader) return;
    currentScreenSize_ = reader->turnedScreenSize();
    const double W = currentScreenSize_.width, H = currentScreenSize_.height;
    backgroundImageView_->setFrame(Rect(0, 0, W, H));
    // Hint and box are both centred. On a 320 x 480 screen the hint lands at (35, 205) and the box
    // at (20, 192.5).
    locationTucaoImageView_->setFrame(Rect((W - kHintWidth) / 2, (H - kHintHeight) / 2, kHintWidth, kHintHeight));
    locationTucaoImageView_->setHidden(true);
    inputCucaoView_->setFrame(Rect((W - kBoxWidth) / 2, (H - kBoxHeight) / 2, kBoxWidth, kBoxHeight));
    observeKeyboard();
}

void TuCaoInputView::observeKeyboard() {
    auto& center = NotificationCenter::defaultCenter();
    // Removing first keeps a repeated setup from leaving two observers, which would move the box
    // twice for one keyboard.
    center.removeObserver(this, kKeyboardWillShowNotification);
    std::weak_ptr<TuCaoInputView> weak = std::static_pointer_cast<TuCaoInputView>(shared_from_this());
    center.addObserver(shared_from_this(), kKeyboardWillShowNotification, [weak](const Notification& n) {
        if (auto self = weak.lock()) self->keyboardWillShow(n);
    });
    observingKeyboard_ = true;
}

void TuCaoInputView::stopObservingKeyboard() {
    // The flag makes a second call harmless, as when close() follows a confirm that already
    // stopped it.
    if (observingKeyboard_) NotificationCenter::defaultCenter().removeObserver(this, kKeyboardWillShowNotification);
    observingKeyboard_ = false;
}

void TuCaoInputView::configTucaoInput() {
    // The keyboard is dismissed before the check, so it goes down for a refused text too.
    TucaotextFiled_->resignFirstResponder();
    if (TucaotextFiled_->text().empty()) {
        // The entry stays open, and keeps following the keyboard for the next try.
        ProgressHUD::showTextAddedTo(shared_from_this(), kEmptyTextNotice, kEmptyNoticeSeconds);
        return;
    }
    inputCucaoView_->setHidden(true);
    locationTucaoImageView_->setHidden(false);
    // From here a tap counts as the place. The text stays in the hidden field until touchesEnded
    // reads it.
    isLocation_ = true;
    stopObservingKeyboard();
}

void TuCaoInputView::close() {
    TucaotextFiled_->resignFirstResponder();
    stopObservingKeyboard();
    removeFromSuperview();
}

void TuCaoInputView::cancelTucaoInput() { close(); }

bool TuCaoInputView::textFieldShouldBeginEditing(TextField&) { return true; }

void TuCaoInputView::keyboardWillShow(const Notification& notification) {
    // A notification without a frame leaves the last known height in use, which is 0 at first.
    // Fractions of a point are dropped.
    if (auto end = notification.info<Rect>(kKeyboardFrameEndUserInfoKey)) keyboardHeight_ = int32_t(end->height());
    const double W = currentScreenSize_.width, H = currentScreenSize_.height;
    // On a 320 x 480 screen with a keyboard 216 high, y is 480 - 216 - 20 - 95 = 149, so the box
    // ends at 244, 20 above the keyboard's top at 264.
    viewWithanimationWithDuration_withFrame(
        kMoveSeconds, Rect((W - kBoxWidth) / 2, H - keyboardHeight_ - kAboveKeyboard - kBoxHeight, kBoxWidth, kBoxHeight));
}

bool TuCaoInputView::textFieldShouldReturn(TextField& tf) {
    tf.resignFirstResponder();
    // Only in screen state 1 does the box move to a fixed place once the keyboard is dismissed;
    // otherwise it stays where the keyboard put it.
    if (screenState() == 1) viewWithanimationWithDuration_withFrame(kMoveSeconds, Rect(100, 112, kBoxWidth, kBoxHeight));
    return true;
}

void TuCaoInputView::viewWithanimationWithDuration_withFrame(double duration, const Rect& frame) {
    // The animation block captures this local pointer, so it keeps the box alive by itself and
    // does not depend on the view.
    auto box = inputCucaoView_;
    View::animateWithDuration(duration, [box, frame] { box->setFrame(frame); });
}

void TuCaoInputView::touchesEnded(const Touches& touches) {
    if (!isLocation_ || touches.empty()) return;
    // The point is taken in this view's coordinates while the view is still in its superview. Only
    // the first touch counts.
    const Point p = touches.front().locationInView(this);
    auto self = shared_from_this();  // the reader's call and the removal must not end it midway
    auto reader = reader_.lock();
    const std::string text = TucaotextFiled_->text();
    // Cleared before the reader is called, so a further touch cannot place the same comment twice.
    // If the reader has gone, the view still goes and the text is dropped.
    isLocation_ = false;
    removeFromSuperview();
    if (reader) reader->popUPTucaoEditViewWithPoint_tucaoStr(p, text);
}
