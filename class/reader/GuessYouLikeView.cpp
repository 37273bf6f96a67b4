/*
 * Builds a dimmed panel with a centred white box, fills its cover slots from the recommendation
 * service and passes taps to a delegate. setInfo starts the path: it shows the author and sends
 * the request, whose answer arrives in recommendResult, is filtered into recommendInfoArray_ and
 * is drawn by changeRecommendInfo. Cover buttons are tied to that array by tag alone, so a tap on
 * slot i reads entry i. The ticket and share buttons close the panel after the delegate call,
 * while a cover tap leaves it standing.
 */
#include "class/reader/GuessYouLikeView.h"

#include <algorithm>

#include "class/common/AppGlobalData.h"
#include "class/model/User.h"
#include "platform/media/Image.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NameLabel.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/WebImage.h"

using namespace platform;

namespace {

constexpr double kGuessYouLikeBoxWidth = 290, kBoxHeight = 330;
constexpr double kGuessYouLikeCoverWidth = 80, kCoverHeight = 106;
constexpr const char* kGuessYouLikeTitleText = "本作品已经看完啦，猜你喜欢";
constexpr const char* kGuessYouLikeTicketTitle = "投月票";
constexpr const char* kGuessYouLikeShareTitle = "分享";
constexpr const char* kGuessYouLikeCloseTitle = "关闭";
// What a slot shows until a recommended comic's cover arrives, and where none came.
constexpr const char* kGuessYouLikeCoverPlaceholder = "recommend_comic_default";

// The frame given here is only a starting size; layoutSubviews centres the box again for whatever
// bounds the panel gets later. The owner is not used.
std::vector<std::shared_ptr<View>> guessYouLikeBuildPanel(const std::shared_ptr<void>& /*owner*/) {
    return {std::make_shared<GuessYouLikeView>(Rect(0, 0, 320, 568))};
}

// Registered during static initialisation, so that loadFromNib finds the builder under kNibName;
// the builder returns a single object, which is therefore also the last one.
const NibRegistration kGuessYouLikeRegistration(GuessYouLikeView::kNibName, guessYouLikeBuildPanel);

}  // namespace

GuessYouLikeView::GuessYouLikeView(const Rect& frame) : View(frame) { build(); }

std::shared_ptr<GuessYouLikeView> GuessYouLikeView::loadFromNib(const std::shared_ptr<void>& owner) {
    auto objects = NibRegistry::loadNibNamed(kNibName, owner);
    if (objects.empty()) return nullptr;
    return std::dynamic_pointer_cast<GuessYouLikeView>(objects.back());
}

std::string GuessYouLikeView::slotId() { return RecommendSdk::slotId(kSlotSuffix); }

// Needs box_ to exist, since the button is added to it. The action holds the button weakly because
// the button owns the action and a strong reference would keep it alive for good. Close is split
// off here because normalButtonClick does nothing without a delegate, and the panel must still
// close then.
std::shared_ptr<Button> GuessYouLikeView::addButton(long tag, const std::string& title) {
    auto button = Button::create();
    button->setTag(tag);
    button->setTitle(title);
    button->setTitleColor(Color::white());
    std::weak_ptr<Button> weakButton = button;
    button->addAction(
        [this, weakButton](Control&) {
            auto b = weakButton.lock();
            if (!b) return;
            if (b->tag() == kCloseButtonTag) closeButtonClick();
            else normalButtonClick(b);
        },
        kControlEventTouchUpInside);
    box_->addSubview(button);
    return button;
}

// Runs inside the constructor, where no shared_ptr owns the panel yet, so nothing here may call
// shared_from_this. That is why the request for comics waits for setInfo.
void GuessYouLikeView::build() {
    setBackgroundColor(Color::black().withAlpha(0.6));
    setUserInteractionEnabled(true);
    box_ = std::make_shared<View>(Rect(0, 0, kGuessYouLikeBoxWidth, kBoxHeight));
    box_->setBackgroundColor(Color::white());
    box_->layer().cornerRadius = 8;
    addSubview(box_);

    authorPhotoImageView_ = ImageView::create(Rect(15, 15, 44, 44));
    authorPhotoImageView_->setBackgroundColor(Color::rgb255(230, 230, 230));
    authorPhotoImageView_->setContentMode(ContentMode::ScaleAspectFill);
    authorPhotoImageView_->setClipsToBounds(true);
    box_->addSubview(authorPhotoImageView_);
    authorNameLabel_ = Label::create(Rect(69, 15, kGuessYouLikeBoxWidth - 84, 22));
    authorNameLabel_->setFont(Font::boldSystemFont(15));
    authorNameLabel_->setText("作者：");
    box_->addSubview(authorNameLabel_);
    titleLabel_ = Label::create(Rect(69, 37, kGuessYouLikeBoxWidth - 84, 22));
    titleLabel_->setFont(Font::systemFont(13));
    titleLabel_->setTextColor(Color::gray());
    titleLabel_->setText(kGuessYouLikeTitleText);
    box_->addSubview(titleLabel_);

    // The space left between the 15-point margins is shared out between the covers: (290 - 30 -
    // 240) / 2 = 10, which puts them at x = 15, 105 and 195, the last ending at 275.
    const double gap = (kGuessYouLikeBoxWidth - 30 - kGuessYouLikeCoverWidth * kSlots) / (kSlots - 1);
    for (int i = 0; i < kSlots; ++i) {
        const double x = 15 + i * (kGuessYouLikeCoverWidth + gap);
        auto cover = addButton(kFirstCoverTag + i, "");
        cover->setFrame(Rect(x, 72, kGuessYouLikeCoverWidth, kCoverHeight));
        cover->setBackgroundColor(Color::rgb255(238, 238, 238));
        cover->setBackgroundImage(Image::named(kGuessYouLikeCoverPlaceholder));
        covers_.push_back(cover);
        // The comic's name opens it as its cover does.
        auto name = NameLabel::create(Rect(x, 72 + kCoverHeight + 4, kGuessYouLikeCoverWidth, 18), cover);
        name->setTag(kFirstNameTag + i);
        name->setFont(Font::systemFont(12));
        name->setTextAlignment(TextAlignment::Center);
        name->setText(" ");
        box_->addSubview(name);
        names_.push_back(name);
    }
    // y is 72 + 106 + 34 = 212, below the covers and their names. The two action buttons then
    // reach down to 250 and the close button covers 260 to 294, inside the box height of 330.
    const double y = 72 + kCoverHeight + 34;
    ticketButton_ = addButton(kTicketButtonTag, kGuessYouLikeTicketTitle);
    // Each action button is (290 - 40) / 2 = 125 wide: tickets cover 15 to 140 and share 150 to
    // 275, with 10 points between them.
    ticketButton_->setFrame(Rect(15, y, (kGuessYouLikeBoxWidth - 40) / 2, 38));
    ticketButton_->setBackgroundColor(Color::rgb255(255, 153, 0));
    shareButton_ = addButton(kShareButtonTag, kGuessYouLikeShareTitle);
    shareButton_->setFrame(
        Rect(25 + (kGuessYouLikeBoxWidth - 40) / 2, y, (kGuessYouLikeBoxWidth - 40) / 2, 38));
    shareButton_->setBackgroundColor(Color::rgb255(102, 166, 1));
    closeButton_ = addButton(kCloseButtonTag, kGuessYouLikeCloseTitle);
    closeButton_->setFrame(Rect(15, y + 48, kGuessYouLikeBoxWidth - 30, 34));
    closeButton_->setPressedByEscape(true);
    closeButton_->setBackgroundColor(Color::gray());
    layoutSubviews();
}

// Bounds of 320 × 568 put the box at (15, 119). When the bounds are smaller than the box, the
// offset stops at 0, so the overflow falls on the right or bottom and the top left corner stays
// visible.
void GuessYouLikeView::layoutSubviews() {
    const Rect b = bounds();
    box_->setFrame(Rect(std::max(0.0, (b.width() - kGuessYouLikeBoxWidth) / 2),
                        std::max(0.0, (b.height() - kBoxHeight) / 2), kGuessYouLikeBoxWidth, kBoxHeight));
}

// Reads the login state afresh on each call, so the request and a later click report each carry
// the user of their own moment.
Value GuessYouLikeView::recommendOptions() {
    auto user = AppGlobalData::shareAppGlobalData()->user();
    if (!user || !user->isLogin() || !user->userId() || user->userId()->empty()) return Value();
    return Value::map({{"uid", *user->userId()}});
}

void GuessYouLikeView::setInfo(const GuessYouLikeViewInfo& info) {
    info_ = info;
    // Text without "://" is not loaded as an address, and the picture view keeps its grey
    // background. A missing name likewise leaves the label as it was.
    if (info.authorPhotoUrl && info.authorPhotoUrl->find("://") != std::string::npos)
        setImageWithURL(authorPhotoImageView_, *info.authorPhotoUrl);
    if (info.authorName) authorNameLabel_->setText("作者：" + *info.authorName);
    // The service is given a shared_ptr to the panel, so a shared_ptr must already own it when
    // setInfo is called.
    RecommendSdk::recommend(std::static_pointer_cast<GuessYouLikeView>(shared_from_this()), slotId(),
                            recommendOptions());
}

void GuessYouLikeView::recommendResult(const std::string& /*slotId*/, const Value& items) {
    updateRecommendArrayWithArray(items);
}

void GuessYouLikeView::updateRecommendArrayWithArray(const Value& items) {
    if (!items.isList()) return;
    // Only comics a person can open take a slot; a list of none of them (a damaged reply's) keeps the
    // slots as they are.
    std::vector<PushBottomInfo> usable;
    // Unusable entries are skipped and the rest close up in order: if the first of four fails, the
    // second takes slot 0. The array may hold more entries than there are slots.
    for (const auto& entry : items.items())
        if (auto info = PushBottomInfo::fromEntry(entry)) usable.push_back(std::move(*info));
    if (usable.empty()) return;
    recommendInfoArray_ = std::move(usable);
    changeRecommendInfo();
}

// Stops at the shorter of the two lists. With two comics, slot 2 keeps what it showed before, and
// a tap on it is dropped by the range check in normalButtonClick.
void GuessYouLikeView::changeRecommendInfo() {
    for (size_t i = 0; i < recommendInfoArray_.size() && i < covers_.size(); ++i) {
        const auto& item = recommendInfoArray_[i];
        if (!item.coverUrl.empty())
            setBackgroundImageWithURL(covers_[i], item.coverUrl, kControlStateNormal,
                                      Image::named(kGuessYouLikeCoverPlaceholder));
        names_[i]->setText(item.name);
    }
}

// Without a delegate a tap has no effect at all, and the ticket and share buttons do not close the
// panel either.
void GuessYouLikeView::normalButtonClick(const std::shared_ptr<Button>& button) {
    auto d = delegate_.lock();
    if (!button || !d) return;
    const long t = button->tag();
    // Kept alive through the call: the delegate may replace the panel.
    auto self = std::static_pointer_cast<GuessYouLikeView>(shared_from_this());
    // Tags below the first cover's belong to the action buttons: 222 gives index 0 and 223 gives
    // index 1, as the delegate expects.
    if (t < kFirstCoverTag) {
        d->button_buttonClickAtIndex(button, t - kTicketButtonTag);
        removeRecommendView();
        return;
    }
    // The tag is at least 224 here, so the subtraction cannot go negative before the unsigned
    // cast; tag 225 gives entry 1.
    const size_t at = size_t(t - kFirstCoverTag);
    if (at >= recommendInfoArray_.size()) return;
    // Copied, not referenced: the delegate call may lead to a new list, and the comic's id is
    // still needed for the feedback after it.
    const PushBottomInfo item = recommendInfoArray_[at];
    d->comicButton_comicIfo(button, item);
    RecommendSdk::feedback(slotId(), std::to_string(item.comicId), recommendOptions());
    AnalyticsSdk::event(kClickEvent, Value::map(), 1);
}

void GuessYouLikeView::closeButtonClick() { removeRecommendView(); }

// The panel stays in its superview until the fade ends. The completion holds it weakly, so a panel
// destroyed in the meantime is simply skipped.
void GuessYouLikeView::removeRecommendView() {
    std::weak_ptr<View> weak = shared_from_this();
    View::animateWithDuration(
        kFadeSeconds, [this] { setAlpha(0); },
        [weak](bool) {
            if (auto v = weak.lock()) v->removeFromSuperview();
        });
}
