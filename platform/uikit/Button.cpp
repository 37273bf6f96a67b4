/*
 * Keeps a button's looks per control state and pushes those that fit the current state into its
 * subviews. The setters change a map keyed by state bits and call refresh, which reads the maps
 * through lookup, creates the label or image view a value needs, fills it and asks for layout. A
 * state change reported by Control takes the same path. Layout then places the subviews from the
 * current picture and the label's measured size, so the label must be filled before the title can
 * be measured.
 */
#include "platform/uikit/Button.h"

#include <algorithm>

#include "platform/media/Image.h"

namespace platform {

// Stores the Normal colour straight in the map without a refresh, so a new button has no subviews
// until a setter or an accessor needs one. Custom starts white, the other types blue.
Button::Button(const Rect& frame, ButtonType type) : Control(frame), type_(type) {
    titleColors_[kControlStateNormal] = type == ButtonType::Custom ? Color::white() : Color(0, 0.478, 1.0, 1);
}

std::shared_ptr<Button> Button::create(const Rect& frame) { return std::make_shared<Button>(frame); }

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) { return std::make_shared<Button>(Rect{}, type); }

// Tries the exact state first, then its single bits, then Normal, and answers nullopt when none is
// stored. With values for Normal and Selected and a state of Highlighted plus Selected (1 | 4 =
// 5), 5 has no entry, the Disabled bit is not set, and Selected's value is taken.
template <class T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& m, unsigned state) {
    auto it = m.find(state);
    if (it != m.end()) return it->second;
    // Single-state fallbacks in the order the platform prefers them.
    for (unsigned s : {unsigned(kControlStateDisabled), unsigned(kControlStateSelected),
                       unsigned(kControlStateHighlighted)}) {
        if (state & s) {
            it = m.find(s);
            if (it != m.end()) return it->second;
        }
    }
    it = m.find(kControlStateNormal);
    if (it != m.end()) return it->second;
    return std::nullopt;
}

void Button::setTitle(const std::string& title, unsigned state) {
    // An empty title removes a state's own entry, so lookup falls back again; for Normal it is
    // stored, as there is nothing further to fall back to.
    if (title.empty() && state != kControlStateNormal)
        titles_.erase(state);
    else
        titles_[state] = title;
    refresh();
}

std::string Button::titleForState(unsigned state) const { return lookup(titles_, state).value_or(""); }

void Button::setTitleColor(const Color& c, unsigned state) {
    titleColors_[state] = c;
    refresh();
}

Color Button::titleColorForState(unsigned state) const { return lookup(titleColors_, state).value_or(Color::white()); }

void Button::setTitleShadowColor(const Color& c, unsigned state) {
    shadowColors_[state] = c;
    refresh();
}

Color Button::titleShadowColorForState(unsigned state) const {
    return lookup(shadowColors_, state).value_or(Color::clear());
}

void Button::setImage(ImagePtr image, unsigned state) {
    // A null picture is never stored: erasing the entry lets the state fall back, and for Normal
    // leaves no value of its own.
    if (image)
        images_[state] = std::move(image);
    else
        images_.erase(state);
    refresh();
}

ImagePtr Button::imageForState(unsigned state) const { return lookup(images_, state).value_or(nullptr); }

void Button::setBackgroundImage(ImagePtr image, unsigned state) {
    if (image)
        backgrounds_[state] = std::move(image);
    else
        backgrounds_.erase(state);
    refresh();
}

ImagePtr Button::backgroundImageForState(unsigned state) const {
    return lookup(backgrounds_, state).value_or(nullptr);
}

void Button::setAttributedTitle(const std::optional<AttributedString>& title, unsigned state) {
    if (title)
        attributedTitles_[state] = *title;
    else
        attributedTitles_.erase(state);
    refresh();
}

std::optional<AttributedString> Button::attributedTitleForState(unsigned state) const {
    return lookup(attributedTitles_, state);
}

const std::shared_ptr<Label>& Button::titleLabel() {
    // Made on first use. The member is set before refresh runs, so the nested call finds the label
    // and does not come back here.
    if (!titleLabel_) {
        titleLabel_ = Label::create();
        titleLabel_->setFont(Font::systemFont(15));
        titleLabel_->setTextAlignment(TextAlignment::Center);
        titleLabel_->setLineBreakMode(LineBreakMode::TruncatingMiddle);
        addSubview(titleLabel_);
        refresh();
    }
    return titleLabel_;
}

const std::shared_ptr<ImageView>& Button::imageView() {
    if (!imageView_) {
        imageView_ = ImageView::create();
        imageView_->setContentMode(ContentMode::ScaleAspectFit);
        addSubview(imageView_);
        refresh();
    }
    return imageView_;
}

const std::shared_ptr<ImageView>& Button::backgroundImageView() {
    if (!backgroundView_) {
        backgroundView_ = ImageView::create(bounds());
        insertSubview(backgroundView_, 0);
        refresh();
    }
    return backgroundView_;
}

void Button::stateDidChange() { refresh(); }

void Button::refresh() {
    unsigned st = state();
    bool hasTitle = !titleForState(st).empty() || attributedTitleForState(st).has_value();
    if (hasTitle && !titleLabel_) titleLabel();
    if (currentImage() && !imageView_) imageView();
    if (currentBackgroundImage() && !backgroundView_) backgroundImageView();
    // An existing label is filled even when the state has no title, so the text of the state
    // before does not stay.
    if (titleLabel_) {
        if (auto a = attributedTitleForState(st))
            titleLabel_->setAttributedText(*a);
        else
            titleLabel_->setText(titleForState(st));
        titleLabel_->setTextColor(titleColorForState(st));
        titleLabel_->setShadowColor(titleShadowColorForState(st));
    }
    if (imageView_) imageView_->setImage(currentImage());
    if (backgroundView_) backgroundView_->setImage(currentBackgroundImage());
    setNeedsLayout();
    setNeedsDisplay();
}

// Centres picture and title as one row and answers the picture's part of it. In a content 100
// wide, a picture of 20 and a title of 50 make 70, so the picture starts at 15. Fill is placed
// like Center.
Rect Button::imageRectForContentRect(const Rect& content) const {
    auto img = imageForState(state());
    Size s = ImageView::imageSize(img.get());
    // A picture larger than the content is shrunk to fit it, keeping its shape.
    if (s.width > content.width() || s.height > content.height()) {
        // The smaller ratio keeps both sides inside: a 200 x 40 picture in a 100 x 40 content gets
        // min(0.5, 1) = 0.5 and becomes 100 x 20.
        const double scale = std::min(s.width > 0 ? content.width() / s.width : 1.0,
                                      s.height > 0 ? content.height() / s.height : 1.0);
        // With an empty content the scale is 0 and the picture keeps its own size.
        if (scale > 0) s = Size{s.width * scale, s.height * scale};
    }
    bool hasTitle = !titleForState(state()).empty() || attributedTitleForState(state()).has_value();
    Size ts = hasTitle && titleLabel_ ? titleLabel_->sizeThatFits(content.size) : Size{};
    double total = s.width + ts.width;
    double x = content.x() + (content.width() - total) / 2;
    if (contentHorizontalAlignment() == ControlContentHorizontalAlignment::Left) x = content.x();
    if (contentHorizontalAlignment() == ControlContentHorizontalAlignment::Right) x = content.maxX() - total;
    double y = content.y() + (content.height() - s.height) / 2;
    return Rect(x, y, s.width, s.height).inset(imageInsets_);
}

Rect Button::titleRectForContentRect(const Rect& content) const {
    Rect img = imageRectForContentRect(content);
    bool hasImage = imageForState(state()) != nullptr;
    Size ts = titleLabel_ ? titleLabel_->sizeThatFits(content.size) : Size{};
    double x, w;
    if (hasImage) {
        // The image rect already has the image insets applied; adding the right one back starts
        // the title where the picture's slot ended before them.
        x = img.maxX() + imageInsets_.right;
        w = std::min(ts.width, content.maxX() - x);
    } else {
        w = std::min(ts.width, content.width());
        x = content.x() + (content.width() - w) / 2;
        if (contentHorizontalAlignment() == ControlContentHorizontalAlignment::Left) x = content.x();
        if (contentHorizontalAlignment() == ControlContentHorizontalAlignment::Right) x = content.maxX() - w;
    }
    double h = std::min(ts.height, content.height());
    double y = content.y() + (content.height() - h) / 2;
    // w turns negative when the picture leaves no room, so it is held at 0.
    return Rect(x, y, std::max(0.0, w), h).inset(titleInsets_);
}

void Button::layoutSubviews() {
    Rect content = bounds().inset(contentInsets_);
    if (backgroundView_) backgroundView_->setFrame(bounds());
    if (imageView_) imageView_->setFrame(imageRectForContentRect(content));
    if (titleLabel_) titleLabel_->setFrame(titleRectForContentRect(content));
}

// A title of 50 x 18, a picture of 20 x 20 and side insets of 10 give 90 x 20; a background of 100
// x 44 raises that to 100 x 44.
Size Button::sizeThatFits(Size size) const {
    Size ts = titleLabel_ ? titleLabel_->sizeThatFits(size) : Size{};
    Size is = ImageView::imageSize(imageForState(state()).get());
    Size bs = ImageView::imageSize(backgroundImageForState(state()).get());
    double w = ts.width + is.width + contentInsets_.left + contentInsets_.right;
    double h = std::max(ts.height, is.height) + contentInsets_.top + contentInsets_.bottom;
    return {std::max(w, bs.width), std::max(h, bs.height)};
}

}  // namespace platform
