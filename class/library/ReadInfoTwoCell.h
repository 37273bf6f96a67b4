#pragma once
// One row of the recent-reads page: cover, comic name, the chapter reached and how long ago, the tick of
// the page's delete mode, and a button that puts the comic on the shelf or takes it off with one tap
// (a logged-in user's account first, then the stored shelf; the temporary shelf otherwise).
#include <memory>
#include <optional>

#include "platform/uikit/TableViewCell.h"

namespace platform {
class Button;
class ImageView;
class Label;
}  // namespace platform
class Bookshelf1;
class RecentReadInfo;

class ReadInfoTwoCell : public platform::TableViewCell {
public:
    static constexpr const char* kNibName = "ReadInfoTwoCell";
    static constexpr const char* kIdentifier = "ReadInfoTwoCell";
    static constexpr double kRowHeight = 105;

    ReadInfoTwoCell();
    ~ReadInfoTwoCell() override;
    void awakeFromNib();
    void updateCellInfo(const std::shared_ptr<RecentReadInfo>& record);
    // The shelf button.
    void saveCollention();
    // The shelf entry of the shown record; isCloud "1" when logIn, else "2".
    std::shared_ptr<Bookshelf1> backBookshelf1_isLogIn(bool logIn) const;
    static double checkDate(const std::optional<double>& value);

    bool isSaveCollention() const { return isSaveCollention_; }
    const std::shared_ptr<RecentReadInfo>& info() const { return info_; }

    std::shared_ptr<platform::ImageView> readHeaderImageView;
    std::shared_ptr<platform::Label> readTitleLabel;
    std::shared_ptr<platform::Label> readDateLabel;
    std::shared_ptr<platform::Label> readChapterLabel;
    std::shared_ptr<platform::Button> readCollentionBtn;
    std::shared_ptr<platform::ImageView> selectedImageView;

private:
    std::shared_ptr<RecentReadInfo> info_;
    bool isSaveCollention_ = false;
};
