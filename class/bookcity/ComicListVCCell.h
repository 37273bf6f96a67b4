#pragma once
// One row of the paged comic list, loaded from the interface file "ComicListVCCell": cover, name with
// its serial state, the author line (author, click count, first category), one more line of text, the
// rights badge and, on ranking lists, the rank badge and rank number. Main thread only.
#include <cstdint>
#include <memory>

#include "platform/uikit/Geometry.h"
#include "platform/uikit/TableViewCell.h"

namespace platform {
class ImageView;
class Label;
}  // namespace platform

class SearchComicDTO;

class ComicListVCCell : public platform::TableViewCell {
public:
    static constexpr const char* kNibName = "ComicListVCCell";
    static constexpr const char* kReuseIdentifier = "ComicListVCCell";
    static constexpr const char* kCoverPlaceholder = "recommend_comic_default.png";
    static constexpr const char* kRankFontName = "Cushing Hv BT";
    static constexpr double kRowHeight = 115;
    static constexpr double kChainGap = 5;

    ComicListVCCell();
    ~ComicListVCCell() override;

    // The plain layout: the description under the author line, no ranks. The row index is not used.
    void updateSComicInfo_withIndex(const std::shared_ptr<SearchComicDTO>& info, int64_t index);
    // The ranked layout: the extra value under the author line; with `showRanking` the rows 0 to 2 carry
    // the badges no1 to no3 and every row its number counted from 1.
    void updateInfo_withIndex_withShowRanking(const std::shared_ptr<SearchComicDTO>& info, int64_t index,
                                              bool showRanking);
    // `rect` moved to 5 points right of `other` at other's y, its size unchanged.
    static platform::Rect updateRectWithRect_withUpdateRect(const platform::Rect& rect, const platform::Rect& other);

    std::shared_ptr<platform::ImageView> top3Img;
    std::shared_ptr<platform::ImageView> headerImg;
    std::shared_ptr<platform::Label> comicName;  // attributed: the serial-state suffix in its own colour
    std::shared_ptr<platform::Label> nickName;
    std::shared_ptr<platform::ImageView> tapImg;
    std::shared_ptr<platform::Label> tapLabel;
    std::shared_ptr<platform::ImageView> categoryImg;
    std::shared_ptr<platform::Label> categoryLabel;
    std::shared_ptr<platform::Label> yuepiaoLabel;
    std::shared_ptr<platform::Label> indexLabel;
    std::shared_ptr<platform::ImageView> updateOrDujia;
    std::shared_ptr<platform::ImageView> fireImageView;
    std::shared_ptr<SearchComicDTO> info;

private:
    void setInfoAndCover(const std::shared_ptr<SearchComicDTO>& record);
    void layoutNameAndAuthor();
    void updateBadge();
};
