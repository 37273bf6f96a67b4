#pragma once
// A table view cell: content view with the default styles' labels and image, accessory, selected
// background, editing with a delete confirmation button.
#include <memory>
#include <string>

#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/View.h"

namespace platform {

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellEditingStyle { None, Delete, Insert };

class TableViewCell : public View {
public:
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = "");
    static std::shared_ptr<TableViewCell> initWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                                       const std::string& reuseIdentifier);

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    TableViewCellStyle style() const { return style_; }

    // Custom content goes into the content view (it narrows for the accessory and the delete button).
    const std::shared_ptr<View>& contentView();
    const std::shared_ptr<Label>& textLabel();
    // Null for the default style, which has no detail text.
    std::shared_ptr<Label> detailTextLabel();
    const std::shared_ptr<ImageView>& imageView();

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType t);
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(const std::shared_ptr<View>& v);
    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle s) { selectionStyle_ = s; }
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(const std::shared_ptr<View>& v);
    // Shown behind the content while the cell is selected or highlighted.
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(const std::shared_ptr<View>& v);
    bool isShowingSelectedBackground() const;

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);
    long indentationLevel() const { return indentationLevel_; }
    void setIndentationLevel(long l) { indentationLevel_ = l; setNeedsLayout(); }
    double indentationWidth() const { return indentationWidth_; }
    void setIndentationWidth(double w) { indentationWidth_ = w; setNeedsLayout(); }

    // The delete button a swipe shows (tapping it commits the deletion through the table).
    bool showingDeleteConfirmation() const { return deleteButton_ != nullptr; }
    // The hairline the table draws under the cell (null when the table shows no separators).
    std::shared_ptr<View> separatorView() const { return separator_; }
    std::shared_ptr<Button> deleteConfirmationButton() const { return deleteButton_; }

    // Called before the table hands a reused cell out again.
    virtual void prepareForReuse() {}
    void layoutSubviews() override;

private:
    friend class TableView;
    void showDeleteConfirmation(const std::string& title, std::function<void()> onTap);
    void setSeparator(bool visible, const Color& color, double leftInset);
    void hideDeleteConfirmation();
    void updateSelectedBackground();
    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_, detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_, builtInAccessory_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Blue;
    std::shared_ptr<View> backgroundView_, selectedBackgroundView_, defaultSelectedBackground_;
    std::shared_ptr<Button> deleteButton_;
    std::shared_ptr<View> separator_;
    double separatorInset_ = 15;
    bool selected_ = false, highlighted_ = false, editing_ = false;
    long indentationLevel_ = 0;
    double indentationWidth_ = 10;
};

}  // namespace platform
