/*
 * Implements a table row's cell, whose parts are mostly made on demand: the accessors create the
 * content view, labels and image view on first use. The setters add or remove the accessory,
 * backgrounds, separator and delete button, and those that affect geometry mark the cell for
 * layout. All final frames come from layoutSubviews, which takes space from the right edge for the
 * accessory and delete button, then from the left for the indent, and arranges labels in what
 * remains. Selection and highlighting are two flags feeding one routine that shows or hides the
 * selected background.
 */
#include "platform/uikit/TableViewCell.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/GraphicsContext.h"

namespace platform {

namespace {

// The built-in accessories as the platform draws them: a grey chevron, a blue check mark, a blue
// circled "i" (with a chevron after it for the detail disclosure button).
class AccessoryMark : public View {
public:
    // Clear and non-opaque, so the cell's own or selected background shows around the strokes.
    AccessoryMark(TableViewCellAccessoryType type, const Rect& frame) : View(frame), type_(type) {
        setBackgroundColor(Color::clear());
        setOpaque(false);
    }
    // All points are offsets from r, so the mark fits the size it was built with. In a 22 by 22
    // frame the check mark runs (4, 11), (9, 16), (19, 5), and the circle spans 1 to 21 both ways,
    // leaving room for its stroke.
    void drawRect(GraphicsContext& ctx, const Rect& r) override {
        const Color tint(0, 0.478, 1.0, 1);
        ctx.setLineWidth(2);
        ctx.setLineCap(LineCap::Round);
        switch (type_) {
            case TableViewCellAccessoryType::DisclosureIndicator: chevron(ctx, r); break;
            case TableViewCellAccessoryType::Checkmark:
                ctx.setStrokeColor(tint);
                ctx.beginPath();
                ctx.moveTo({r.minX() + 4, r.midY()});
                ctx.lineTo({r.minX() + 9, r.midY() + 5});
                ctx.lineTo({r.maxX() - 3, r.midY() - 6});
                ctx.strokePath();
                break;
            case TableViewCellAccessoryType::DetailDisclosureButton:
            case TableViewCellAccessoryType::DetailButton: {
                bool withChevron = type_ == TableViewCellAccessoryType::DetailDisclosureButton;
                Rect circle{r.minX() + 1, r.midY() - 10, 20, 20};
                ctx.setStrokeColor(tint);
                ctx.setLineWidth(1.5);
                ctx.strokeEllipseInRect(circle);
                ctx.setFillColor(tint);
                ctx.fillRect({circle.midX() - 1, circle.midY() - 2, 2, 8});
                ctx.fillEllipseInRect({circle.midX() - 1.25, circle.minY() + 4, 2.5, 2.5});
                // In the 40-wide mark the circle ends at x = 21, so the chevron's box runs from 29
                // to 39.
                if (withChevron) chevron(ctx, {circle.maxX() + 8, r.minY(), 10, r.height()});
                break;
            }
            case TableViewCellAccessoryType::None: break;
        }
    }

private:
    // Sets its own colour and width because the detail disclosure case arrives here with the blue
    // tint and the 1.5 line of the circle. The round cap is still the one drawRect set.
    static void chevron(GraphicsContext& ctx, const Rect& r) {
        ctx.setStrokeColor(Color::white(0.78));
        ctx.setLineWidth(2);
        ctx.beginPath();
        ctx.moveTo({r.minX() + 2, r.midY() - 6});
        ctx.lineTo({r.maxX() - 2, r.midY()});
        ctx.lineTo({r.minX() + 2, r.midY() + 6});
        ctx.strokePath();
    }
    TableViewCellAccessoryType type_;
};

// Widths must cover what AccessoryMark draws: 10 for the lone chevron, 40 for circle, gap and
// chevron, 22 for the check mark or the circle alone. layoutSubviews also reserves space from this
// width.
double accessoryWidth(TableViewCellAccessoryType t) {
    switch (t) {
        case TableViewCellAccessoryType::DisclosureIndicator: return 10;
        case TableViewCellAccessoryType::DetailDisclosureButton: return 40;
        default: return 22;
    }
}

}  // namespace

// The 320 by 44 frame is only a starting size; layoutSubviews works from whatever bounds the cell
// has later. Clipping keeps subviews from drawing over neighbouring rows.
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(Color::white());
    setClipsToBounds(true);
}

std::shared_ptr<TableViewCell> TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                                           const std::string& reuseIdentifier) {
    return std::make_shared<TableViewCell>(style, reuseIdentifier);
}

// Every label and the image view go in here rather than in the cell, so indentation, accessory and
// delete button move or narrow them by changing this one frame.
const std::shared_ptr<View>& TableViewCell::contentView() {
    if (!contentView_) {
        contentView_ = View::create(bounds());
        contentView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
        addSubview(contentView_);
    }
    return contentView_;
}

// Even a call that only reads creates the label. A new label has no useful frame until
// layoutSubviews runs, hence the layout request.
const std::shared_ptr<Label>& TableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = Label::create();
        textLabel_->setFont(style_ == TableViewCellStyle::Subtitle ? Font::boldSystemFont(18) : Font::boldSystemFont(17));
        textLabel_->setBackgroundColor(Color::clear());
        contentView()->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

// Null for the Default style, which has no second line, so callers must check before use. For the
// other styles the label is made on the first call.
std::shared_ptr<Label> TableViewCell::detailTextLabel() {
    if (style_ == TableViewCellStyle::Default) return nullptr;
    if (!detailTextLabel_) {
        detailTextLabel_ = Label::create();
        detailTextLabel_->setFont(Font::systemFont(style_ == TableViewCellStyle::Subtitle ? 14 : 17));
        detailTextLabel_->setTextColor(style_ == TableViewCellStyle::Subtitle ? Color::black() : Color::gray());
        detailTextLabel_->setBackgroundColor(Color::clear());
        if (style_ == TableViewCellStyle::Value1) detailTextLabel_->setTextAlignment(TextAlignment::Right);
        contentView()->addSubview(detailTextLabel_);
        setNeedsLayout();
    }
    return detailTextLabel_;
}

const std::shared_ptr<ImageView>& TableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = ImageView::create();
        contentView()->addSubview(imageView_);
        setNeedsLayout();
    }
    return imageView_;
}

// The type is stored even while a custom accessory view is set, although no mark is built then;
// setAccessoryView(null) uses the stored value to bring the mark back.
void TableViewCell::setAccessoryType(TableViewCellAccessoryType t) {
    accessoryType_ = t;
    if (builtInAccessory_) builtInAccessory_->removeFromSuperview();
    builtInAccessory_.reset();
    if (t != TableViewCellAccessoryType::None && !accessoryView_) {
        builtInAccessory_ = std::make_shared<AccessoryMark>(t, Rect{0, 0, accessoryWidth(t), 22});
        // Only the two detail types take touches themselves; the chevron and check mark are plain
        // decoration.
        builtInAccessory_->setUserInteractionEnabled(t == TableViewCellAccessoryType::DetailDisclosureButton ||
                                                     t == TableViewCellAccessoryType::DetailButton);
        addSubview(builtInAccessory_);
    }
    setNeedsLayout();
}

// A custom view replaces the built-in mark. accessoryView_ must be assigned before the call to
// setAccessoryType, which builds a mark only when it finds no custom view.
void TableViewCell::setAccessoryView(const std::shared_ptr<View>& v) {
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = v;
    if (v) {
        if (builtInAccessory_) builtInAccessory_->removeFromSuperview();
        builtInAccessory_.reset();
        addSubview(v);
    } else {
        setAccessoryType(accessoryType_);
    }
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(const std::shared_ptr<View>& v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = v;
    if (v) {
        v->setFrame(bounds());
        // Index 0 puts it beneath everything else, including a selected background already
        // showing.
        insertSubview(v, 0);
    }
}

void TableViewCell::setSelectedBackgroundView(const std::shared_ptr<View>& v) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = v;
    updateSelectedBackground();
}

// Answers from the view tree, not the flags: a selected cell whose selection style is None reports
// false.
bool TableViewCell::isShowingSelectedBackground() const {
    auto& v = selectedBackgroundView_ ? selectedBackgroundView_ : defaultSelectedBackground_;
    return v && v->superview().get() == this;
}

// Brings the view tree in line with the flags. A custom background wins over the default, which is
// created only when first needed and is removed once a custom one exists, so the two never show
// together. Calling it again with nothing changed only refreshes the frame and the label
// highlights.
void TableViewCell::updateSelectedBackground() {
    bool show = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    if (!selectedBackgroundView_ && show && !defaultSelectedBackground_) {
        defaultSelectedBackground_ = View::create(bounds());
        defaultSelectedBackground_->setBackgroundColor(selectionStyle_ == TableViewCellSelectionStyle::Gray
                                                           ? Color::white(0.85)
                                                           : Color(0.85, 0.85, 0.85, 1));
    }
    auto& v = selectedBackgroundView_ ? selectedBackgroundView_ : defaultSelectedBackground_;
    if (selectedBackgroundView_ && defaultSelectedBackground_) defaultSelectedBackground_->removeFromSuperview();
    // Null is possible only when nothing is to be shown, since a default was made above otherwise.
    if (!v) return;
    if (show) {
        v->setFrame(bounds());
        // Goes just above the background view if there is one, else to the bottom, so the content
        // stays visible over it.
        if (v->superview().get() != this) insertSubview(v, backgroundView_ ? 1 : 0);
    } else if (v->superview().get() == this) {
        v->removeFromSuperview();
    }
    if (textLabel_) textLabel_->setHighlighted(show);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(show);
}

void TableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    updateSelectedBackground();
}

// Independent of selection: ending a highlight leaves the background up while the cell is still
// selected.
void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    updateSelectedBackground();
}

// Leaving editing also drops the delete button; entering it does not show one, but shifts the
// content right by 38 at the next layout.
void TableViewCell::setEditing(bool editing, bool) {
    editing_ = editing;
    if (!editing) hideDeleteConfirmation();
    setNeedsLayout();
}

// Any earlier button is removed first, so a second call replaces title and action. onTap must hold
// a function, because the tap calls it unconditionally. Layout is forced at once, so the content
// is already narrowed when this returns.
void TableViewCell::showDeleteConfirmation(const std::string& title, std::function<void()> onTap) {
    hideDeleteConfirmation();
    deleteButton_ = Button::create({bounds().width() - 82, 0, 82, bounds().height()});
    deleteButton_->setBackgroundColor(Color::red());
    deleteButton_->setTitle(title);
    deleteButton_->setTitleColor(Color::white());
    deleteButton_->setAutoresizingMask(kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleHeight);
    deleteButton_->addAction([onTap = std::move(onTap)](Control&) { onTap(); }, kControlEventTouchUpInside);
    addSubview(deleteButton_);
    setNeedsLayout();
    layoutIfNeeded();
}

void TableViewCell::hideDeleteConfirmation() {
    if (!deleteButton_) return;
    deleteButton_->removeFromSuperview();
    deleteButton_.reset();
    setNeedsLayout();
}

// Hiding discards the view and ignores colour and inset; showing reuses the existing view and
// updates both.
void TableViewCell::setSeparator(bool visible, const Color& color, double leftInset) {
    if (!visible) {
        if (separator_) separator_->removeFromSuperview();
        separator_.reset();
        return;
    }
    if (!separator_) {
        separator_ = View::create();
        separator_->setUserInteractionEnabled(false);
    }
    separator_->setBackgroundColor(color);
    separatorInset_ = leftInset;
    if (separator_->superview().get() != this) addSubview(separator_);
    setNeedsLayout();
}

// Order matters: accessory and delete button first settle the right limit, the content view takes
// what is left, and labels are placed inside it. For a 320 by 44 cell with a chevron, the
// accessory sits at x = 295, y = 11 and the content ends at 290; a delete button starting at 238
// lowers that to 238.
void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    if (separator_) {
        separator_->setFrame({separatorInset_, b.height() - 0.5, std::max(0.0, b.width() - separatorInset_), 0.5});
        // Repeated on each layout because subviews added since the last one would otherwise cover
        // the line.
        bringSubviewToFront(separator_);
    }
    double right = b.width();
    auto acc = accessoryView_ ? accessoryView_ : builtInAccessory_;
    if (acc) {
        Rect f = acc->frame();
        acc->setFrame({b.width() - 15 - f.width(), (b.height() - f.height()) / 2, f.width(), f.height()});
        right = b.width() - 15 - f.width() - 5;
    }
    if (deleteButton_) {
        deleteButton_->setFrame({b.width() - 82, 0, 82, b.height()});
        right = std::min(right, b.width() - 82);
    }
    // While editing, the 290-wide content of the chevron example starts at 38 and is 252 wide. The
    // width is clamped at zero for deep indents.
    double indent = double(indentationLevel_) * indentationWidth_ + (editing_ ? 38 : 0);
    if (contentView_) contentView_->setFrame({indent, 0, std::max(0.0, right - indent), b.height()});
    if (backgroundView_) backgroundView_->setFrame(b);
    // Read after the frame is set, and in the content view's own coordinates, so the indent must
    // not be added again to x below.
    Rect c = contentView_ ? contentView_->bounds() : b;
    double x = 15;
    if (imageView_ && imageView_->image()) {
        Size s = ImageView::imageSize(imageView_->image().get());
        // Only the height is capped to the row: a 60 by 80 image in a 44-high row gets a 60 by 44
        // frame, and the text then starts at 15 + 60 + 15 = 90.
        double h = std::min(s.height, c.height());
        imageView_->setFrame({15, (c.height() - h) / 2, s.width, h});
        x = 15 + s.width + 15;
    } else if (imageView_) {
        // An image view without an image is collapsed, and the text keeps its 15 margin as if
        // there were none.
        imageView_->setFrame({});
    }
    double w = std::max(0.0, c.width() - x - 15);
    switch (style_) {
        case TableViewCellStyle::Default:
            if (textLabel_) textLabel_->setFrame({x, 0, w, c.height()});
            break;
        case TableViewCellStyle::Subtitle:
            // At height 44 the title covers 2 to 26.2 and the detail 24.2 to 41.8, so the two
            // frames overlap by 2 points.
            if (textLabel_) textLabel_->setFrame({x, 2, w, c.height() * 0.55});
            if (detailTextLabel_) detailTextLabel_->setFrame({x, c.height() * 0.55, w, c.height() * 0.4});
            break;
        case TableViewCellStyle::Value1:
            // The halves meet in the middle; the detail label was made right-aligned, so its text
            // ends at the right margin.
            if (textLabel_) textLabel_->setFrame({x, 0, w * 0.5, c.height()});
            if (detailTextLabel_) detailTextLabel_->setFrame({x + w * 0.5, 0, w * 0.5, c.height()});
            break;
        case TableViewCellStyle::Value2:
            // A fixed 67-wide title column, a gap of 6, then the detail from x + 73, clamped to
            // zero width when the content is narrower than that.
            if (textLabel_) textLabel_->setFrame({x, 0, 67, c.height()});
            if (detailTextLabel_) detailTextLabel_->setFrame({x + 73, 0, std::max(0.0, w - 73), c.height()});
            break;
    }
}

}  // namespace platform
