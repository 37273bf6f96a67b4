#pragma once
// A self-contained row for one comment on a black background: avatar, badge, name, time, the comment's
// text sized to fit 250 points, the reply total and a reply button.
#include <memory>

#include "platform/uikit/TableViewCell.h"

class CommentDetail1;
namespace platform {
class Button;
class ImageView;
class Label;
}  // namespace platform

class CommentCell : public platform::TableViewCell {
  public:
    static constexpr double kTextWidth = 250;

    explicit CommentCell(const std::string& reuseIdentifier = "");
    static std::shared_ptr<CommentCell> initWithReuseIdentifier(const std::string& reuseIdentifier);

    // Keeps the text's position and sizes it to the comment's text; loads the avatar.
    void layoutSubviews() override;
    void updateViewData();

    std::shared_ptr<platform::ImageView> faceImageView, vipImageView;
    std::shared_ptr<platform::Label> userNameLabel, space_timeLabel, contentLabel, replyTotalLable;
    std::shared_ptr<platform::Button> replyButton;
    std::shared_ptr<CommentDetail1> commentDetail;
};
