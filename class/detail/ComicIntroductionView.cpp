/*
 * Shows a comic's counters and description in a panel that is built in code. The builder
 * registered under the view's nib name makes the labels and the text view and stores them in the
 * owner, so they exist once initWithFrame has loaded that nib. The caller then sets `comic` and
 * calls updateData, which copies the values into the controls. drawRect later fits the description
 * to the drawn height.
 */
#include "class/detail/ComicIntroductionView.h"

#include <algorithm>

#include "class/common/Utility.h"
#include "class/model/ComicInfoDTO.h"
#include "platform/foundation/Text.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/TextView.h"

using namespace platform;

namespace {

constexpr double kIntroductionAuthorFontSize = 13;
// Far wider than a cut name needs, so the measured size is that of the name on a single line.
constexpr double kIntroductionAuthorMeasureWidth = 1000;
// Room of the counters above the description, and its bottom margin.
constexpr double kIntroductionCountersRoom = 127, kDescriptionBottom = 8;

std::shared_ptr<Label> introductionAddLabel(const std::shared_ptr<View>& parent, const Rect& frame) {
    auto label = Label::create(frame);
    label->setFont(Font::systemFont(kIntroductionAuthorFontSize));
    parent->addSubview(label);
    return label;
}

// The interface file: a clear panel with the counters in two columns and the description below them.
std::vector<std::shared_ptr<View>> introductionBuildIntroduction(const std::shared_ptr<void>& owner) {
    auto panel = View::create(Rect(0, 0, 300, 260));
    panel->setBackgroundColor(Color::clear());
    // The cast from a void pointer is unchecked, so this nib may only be loaded with a
    // ComicIntroductionView as owner. With a null owner the panel is still built, but nobody keeps
    // its controls.
    auto view = std::static_pointer_cast<ComicIntroductionView>(owner);
    auto author = introductionAddLabel(panel, Rect(15, 10, 120, 20));
    auto type = introductionAddLabel(panel, Rect(160, 10, 120, 20));
    auto category = introductionAddLabel(panel, Rect(15, 35, 120, 20));
    auto ticket = introductionAddLabel(panel, Rect(160, 35, 120, 20));
    auto tucao = introductionAddLabel(panel, Rect(15, 60, 120, 20));
    auto click = introductionAddLabel(panel, Rect(160, 60, 120, 20));
    auto collect = introductionAddLabel(panel, Rect(15, 85, 120, 20));
    auto description = TextView::create(Rect(10, kIntroductionCountersRoom, 280, 120));
    panel->addSubview(description);
    if (view) {
        view->author = author;
        view->type = type;
        view->category = category;
        view->totalTicket = ticket;
        view->totalCuCao = tucao;
        view->totalClick = click;
        view->label_totalCollect = collect;
        view->descriptionTextView = description;
    }
    return {panel};
}

// Constructed during static initialisation, so the builder is registered without any call from the
// view.
const NibRegistration kIntroductionRegistration(ComicIntroductionView::kNibName,
                                                introductionBuildIntroduction);

std::string introductionOrEmpty(const std::optional<std::string>& t) {
    return t.value_or(std::string());
}

}  // namespace

std::shared_ptr<ComicIntroductionView> ComicIntroductionView::initWithFrame(const Rect& frame) {
    auto view = std::make_shared<ComicIntroductionView>();
    view->setFrame(frame);
    // The load fills the label and text view fields of `view`. If it yields no object, the view is
    // returned without a panel.
    auto objects = NibRegistry::loadNibNamed(kNibName, view);
    if (!objects.empty() && objects.front()) {
        const auto& first = objects.front();
        const Rect f = first->frame();
        // The width comes from the panel, not from `frame`: the 300-point panel becomes 298 wide
        // at x = 1, and a given height of 200 makes it 199 high.
        first->setFrame(Rect(f.origin.x + 1, f.origin.y, f.size.width - 2, frame.size.height - 1));
        view->addSubview(first);
    }
    return view;
}

// Setting `comic` alone changes nothing on screen, so call this again after each change of it.
void ComicIntroductionView::updateData() {
    if (!comic) return;
    if (author) {
        std::string name = introductionOrEmpty(comic->authorName());
        // A name of 9 UTF-16 units keeps its first 8, while one of 8 stays whole.
        if (text::utf16Length(name) >= kAuthorCutLength) name = text::prefix(name, kAuthorCutLength - 1);
        const Size size = Utility::heightForText_withFont_lineBreakMode_withWidth(
            name, Font::systemFont(kIntroductionAuthorFontSize), LineBreakMode::TruncatingTail,
            kIntroductionAuthorMeasureWidth);
        // Replaces the 120 by 20 size from the builder with the measured one and keeps the origin.
        author->setFrame(Rect(author->frame().origin, size));
        author->setText(name);
    }
    if (descriptionTextView) {
        descriptionTextView->setEditable(false);
        descriptionTextView->setText(introductionOrEmpty(comic->description()));
        descriptionTextView->setTextColor(Color::white(148.0 / 255.0));
    }
    // Texts that are none show nothing rather than a placeholder word.
    if (category) category->setText(introductionOrEmpty(comic->theme()));
    if (type) type->setText(introductionOrEmpty(comic->type()));
    if (totalClick) totalClick->setText(introductionOrEmpty(comic->clickTotal()));
    // This count and the next are numbers, so a zero is shown as "0", unlike the missing texts,
    // which leave their labels blank.
    if (totalTicket) totalTicket->setText(std::to_string(comic->ticketTotal()));
    if (totalCuCao) totalCuCao->setText(std::to_string(comic->tucaoTotal()));
    if (label_totalCollect) label_totalCollect->setText(introductionOrEmpty(comic->str_totalCollection()));
}

void ComicIntroductionView::drawRect(GraphicsContext& context, const Rect& rect) {
    Utility::drawRectLine(context);
    if (descriptionTextView) {
        Rect f = descriptionTextView->frame();
        // A drawn height of 260 leaves 260 - 127 - 8 = 125 for the description. Below 135 the
        // result would be negative, so it is held at 0.
        f.size.height = std::max(0.0, rect.size.height - kIntroductionCountersRoom - kDescriptionBottom);
        descriptionTextView->setFrame(f);
    }
}
