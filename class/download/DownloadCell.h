#pragma once
// Older download views that nothing shows: a chapter row (DownloadCell) and a comic row
// (ComicDownloadCell) with a thin progress bar, each telling an optional delegate about its button.
#include <cstdint>
#include <memory>

#include "platform/uikit/TableViewCell.h"

namespace platform {
class Button;
class ImageView;
class Label;
}  // namespace platform
class ComicDownloadCell;
class DownloadCell;
class DownloadChapterDTO;
class DownloadComicDTO;
class SProgressView;

class DownloadCellDelegate {
public:
    virtual ~DownloadCellDelegate() = default;
    // 0 start, 1 pause, 2 delete.
    virtual void optionEvent_withChapterInfoDTO(long index, const std::shared_ptr<DownloadChapterDTO>& chapter) = 0;
};

class ComicDownloadCellDelegate {
public:
    virtual ~ComicDownloadCellDelegate() = default;
    virtual void deleteComicItem(const std::shared_ptr<DownloadComicDTO>& comic) = 0;
};

class DownloadCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "download";
    static std::shared_ptr<DownloadCell> create(double width);

    void layoutSubviews() override;
    void updateData();
    void optionBtnClick();

    std::shared_ptr<platform::Label> chapterName, chapterInfo, downloadState;
    std::shared_ptr<platform::Button> optionBtn;
    std::shared_ptr<SProgressView> sProgressView;
    std::shared_ptr<platform::ImageView> rimImageView;
    double progress = 0;
    std::shared_ptr<DownloadChapterDTO> chapterInfoDTO;
    bool isDownloadManage = false;
    bool isDeleteChapterItem = false;
    std::weak_ptr<DownloadCellDelegate> delegate;
};

class ComicDownloadCell : public platform::TableViewCell {
public:
    static std::shared_ptr<ComicDownloadCell> create(double width);

    void layoutSubviews() override;
    void updateComicData();
    void deleteComic();

    std::shared_ptr<platform::Label> comicName, comicInfo, downloadPercent;
    std::shared_ptr<platform::Button> optionBtn;
    std::shared_ptr<SProgressView> sProgressView;
    std::shared_ptr<platform::ImageView> rimImageView;
    std::shared_ptr<DownloadComicDTO> comicDTO;
    bool isEdit = false;
    std::weak_ptr<ComicDownloadCellDelegate> delegate;
};
