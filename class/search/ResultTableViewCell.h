#pragma once
// A row of the search result list (115 points): cover, name with the series state, the author followed
// by the extra text and the first tag, the description, and an exclusive or signed badge.
#include <memory>

#include "class/search/SearchRecords.h"
#include "platform/foundation/IndexPath.h"
#include "platform/uikit/TableViewCell.h"

namespace platform {
class ImageView;
class Label;
}  // namespace platform

class ResultTableViewCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "ResultTableViewCell";
    static constexpr double kRowHeight = 115;
    static constexpr const char* kCoverPlaceholder = "recommend_comic_default";
    static constexpr const char* kFinishedSuffix = " (完结)";
    static constexpr const char* kPausedSuffix = " (暂停更新)";

    static std::shared_ptr<ResultTableViewCell> create(double width);
    ResultTableViewCell();
    ~ResultTableViewCell() override;

    // Fills the row; none shows the default cover and drops the record, keeping the texts.
    void updateCellInfo_WithIndex(const std::shared_ptr<EndResultInfo>& record, const platform::IndexPath& ip);
    // R placed 5 points right of U and d points below U's top.
    static platform::Rect updateRectWithRect_withUpdateRect_isOffset(const platform::Rect& r, const platform::Rect& u,
                                                                      double d);

    int32_t comicID = 0;
    std::shared_ptr<EndResultInfo> info;
    std::shared_ptr<platform::Label> bq, nickName, comicName, tapLabel, categoryLabel;
    std::shared_ptr<platform::ImageView> headerImg, tapImg, categoryImg, updateOrDujia;
};
