#pragma once
// One row of the update page, loaded from the interface file "UpdateVCCell": cover with the rights
// badge, name, the latest chapter, how long ago it came out, and the author line (author, extra value,
// first category), chained left to right. Main thread only.
#include <memory>

#include "platform/uikit/Geometry.h"
#include "platform/uikit/TableViewCell.h"

namespace platform {
class ImageView;
class Label;
}  // namespace platform

class SearchComicDTO;

class UpdateVCCell : public platform::TableViewCell {
public:
    static constexpr const char* kNibName = "UpdateVCCell";
    static constexpr const char* kReuseIdentifier = "UpdateVCCell";
    static constexpr const char* kCoverPlaceholder = "recommend_comic_default.png";
    static constexpr double kRowHeight = 115;
    static constexpr double kChainGap = 5;

    UpdateVCCell();
    ~UpdateVCCell() override;

    void updateInfo(const std::shared_ptr<SearchComicDTO>& info);
    // `rect` moved to 5 points right of `other`, at other's y plus `offset`; its size unchanged.
    static platform::Rect updateRectWithRect_withUpdateRect_isOffset(const platform::Rect& rect,
                                                                     const platform::Rect& other, double offset);

    std::shared_ptr<platform::ImageView> headerImg;
    std::shared_ptr<platform::Label> comicName;
    std::shared_ptr<platform::Label> updateChapterName;
    std::shared_ptr<platform::ImageView> updateOrDujia;
    std::shared_ptr<platform::Label> timeLabel;
    std::shared_ptr<platform::Label> authorLabel;
    std::shared_ptr<platform::ImageView> tapImg;
    std::shared_ptr<platform::Label> tapLabel;
    std::shared_ptr<platform::ImageView> categoryImg;
    std::shared_ptr<platform::Label> categoryLabel;
    std::shared_ptr<SearchComicDTO> info;
};
