#pragma once
// One row of the shelf page: cover, name with its cloud button beside it, the chapter last read, the
// update or unread badge with the update time, and the tick of the page's selection mode. The cloud
// button moves a logged-in user's comic into or out of the account's cloud shelf.
#include <memory>

#include "platform/uikit/TableViewCell.h"

namespace platform {
class Button;
class ImageView;
class Label;
class ManagedObject;
}  // namespace platform
class Bookshelf;
class BookTmpShelf;

class CollectionCell : public platform::TableViewCell {
public:
    static constexpr const char* kNibName = "CollectionCell";
    static constexpr const char* kIdentifier = "CollectionCell";
    static constexpr double kRowHeight = 105;

    CollectionCell();
    ~CollectionCell() override;
    // From the nib: background, hidden tick, observers.
    void awakeFromNib();
    // Shows a Bookshelf or BookTmpShelf record (null: the placeholder cover only).
    void updateCellInfo(const std::shared_ptr<platform::ManagedObject>& record);
    // The cloud button.
    void clickCloud();
    void UserIsLoginOrLogOut();
    void selectedImageViewIsHidden(bool hidden);

    std::shared_ptr<Bookshelf> info;
    std::shared_ptr<BookTmpShelf> tmpinfo;
    std::shared_ptr<platform::ImageView> headerImageView;
    std::shared_ptr<platform::Label> comicName;
    std::shared_ptr<platform::Label> nickName;
    std::shared_ptr<platform::Label> updateLabel;
    std::shared_ptr<platform::Button> cloudBtn;
    std::shared_ptr<platform::ImageView> selectedImageView;
    std::shared_ptr<platform::Label> updateTimeLabel;
};
