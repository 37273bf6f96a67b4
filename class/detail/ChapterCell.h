#pragma once
// One chapter row of the chapter panel: the name, the page count, the purchase or time-lock badge
// and a download button whose picture follows the chapter's download state. Made from the interface
// file "ChapterCell"; every layout pass reads the chapter again. Main thread only.
#include <cstdint>
#include <memory>

#include "platform/uikit/TableViewCell.h"

namespace platform {
class Button;
class ImageView;
class Label;
}  // namespace platform

class ChapterView;
class DownloadChapterDTO;

class ChapterCell : public platform::TableViewCell {
public:
    static constexpr const char* kNibName = "ChapterCell";
    static constexpr const char* kReuseIdentifier = "chapterList";
    // Tags of the two texts that turn white while the row is tapped.
    static constexpr long kChapterNameTag = 330;
    static constexpr long kImageCountTag = 331;

    ChapterCell();

    void layoutSubviews() override;
    // Starts or pauses the chapter's download through the panel by its download state.
    void downloadBtnClick();

    std::shared_ptr<platform::Label> chapterName;
    std::shared_ptr<platform::Label> imageCount;
    std::shared_ptr<platform::Button> downloadBtn;
    std::weak_ptr<ChapterView> chapterView;
    std::shared_ptr<DownloadChapterDTO> chapter;
    std::shared_ptr<platform::ImageView> rimCompartImage;
    std::shared_ptr<platform::ImageView> rimCompartImage1;  // bottom edge, shown on the last row only
    std::shared_ptr<platform::ImageView> deleyAndBuyImage;
    int64_t is_vip = 0;
};
