#pragma once
// One chapter of the download detail page: name, state, percentage, progress bar and one button
// (start or pause in normal mode, the selection mark in edit mode). It follows its chapter's progress
// and failure notifications.
//
// States (`type`): 0 idle (a tap starts), 4 loading or waiting (a tap pauses), 5 paused, failed or
// edit mode (a tap starts; progress is ignored). Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/TableViewCell.h"

namespace platform {
class Button;
class Label;
}  // namespace platform
class DownloadChapter1;
class NotDetailLabelDelegate;
class SProgressView;

class DetailDownLoadTableViewCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "DetailDownLoadTableViewCell";
    static constexpr double kRowHeight = 57;

    static std::shared_ptr<DetailDownLoadTableViewCell> create(double width);
    ~DetailDownLoadTableViewCell() override;

    void updateInfo_withRefreshCell(const std::shared_ptr<DownloadChapter1>& record, bool refreshCell);
    void updateInfo_isShowDelBtn_wihtIndexRow_withRefreshCell(const std::shared_ptr<DownloadChapter1>& record,
                                                               bool selected, long row, bool refreshCell);
    void downOrStopMethod();
    void clickCell();
    void drowProgress(int64_t percent);
    void failcell();
    void allStopChapter();
    void allStartDetailCell();

    std::shared_ptr<DownloadChapter1> info;
    int32_t type = 0;
    bool refresh = false;
    long row = 0;
    std::weak_ptr<NotDetailLabelDelegate> delegate;

    std::shared_ptr<platform::Label> chapterName;
    std::shared_ptr<platform::Label> percentLabel;
    std::shared_ptr<platform::Label> typeLabel;
    std::shared_ptr<SProgressView> SProgressDetailView;
    std::shared_ptr<platform::Button> detailCellBtn;

private:
    std::shared_ptr<DetailDownLoadTableViewCell> self() {
        return std::static_pointer_cast<DetailDownLoadTableViewCell>(shared_from_this());
    }
    void take(const std::shared_ptr<DownloadChapter1>& record);
    void bindButton(bool normalMode);
    void showPercent(int64_t percent);
    void paused();
};
