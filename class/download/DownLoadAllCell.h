#pragma once
// One comic of the downloads page: cover, name, two status lines and one button. In list mode the
// button pauses or resumes the comic's downloads and the lines follow the progress notifications of
// the comic's chapters; in delete mode the button is a selection mark.
//
// States (`type`): 2 not running (a tap starts), 4 loading (a tap pauses), 5 paused or delete mode
// (a tap starts). Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "class/common/Notices.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/TableViewCell.h"

namespace platform {
class Button;
class ImageView;
class Label;
}  // namespace platform
class DownloadComic;
class NotLabelDelegate;

class DownLoadAllCell : public platform::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "DownLoadAllCell";
    static constexpr double kRowHeight = 105;
    static constexpr const char* kWaitingText = "等待下载";
    static constexpr const char* kUnfinishedText = "有未下载章节";
    static constexpr const char* kPreparingText = "准备下载";
    static constexpr const char* kPausedTitle = "暂停下载章节";
    static constexpr const char* kPausedText = "已暂停";
    static constexpr const char* kCompleteText = "已完成";

    // The row with its views and its first observer ("showUpdateNotification").
    static std::shared_ptr<DownLoadAllCell> create(double width);
    ~DownLoadAllCell() override;

    // List mode fill.
    void updateInfo(const std::shared_ptr<DownloadComic>& comic);
    // Delete mode fill: the selection mark of the row.
    void updateInfo_isShowDelBtn_wihtIndexRow(const std::shared_ptr<DownloadComic>& comic, bool selected, long row);

    // Notification handlers.
    // The comic's files under way (pictures or comments), or a chapter of it finished; a report for
    // another comic than the one shown (a reused cell) resets the lines and observes again.
    void addChange(const std::string& comicId, const DownloadProgress* progress, bool pages, const DownloadOver* over);
    void allStop();
    void allDownLoad();
    void allStopComic() { type = 5; }
    void detailAllDownload() { type = 4; }
    void updateNotification();
    void addAllNot();
    // Button actions.
    void downOrStopMethod();
    void clickCell();
    // Whether a chapter of the comic is pending: state 4 and the pause picture when it is.
    void checkIsDowning();

    int32_t type = 2;
    int32_t pageCount = 0;
    int32_t tucaoCount = 0;
    int32_t percentCount = 0;
    // The chapter whose share percentCount is: while it downloads, its shown share only grows.
    std::string progressChapter;
    long row = 0;
    bool show = false;
    std::shared_ptr<DownloadComic> comic;
    std::weak_ptr<NotLabelDelegate> delegate;

    std::shared_ptr<platform::ImageView> headerImageView;
    std::shared_ptr<platform::Label> comicName;
    std::shared_ptr<platform::Label> chapterName;
    std::shared_ptr<platform::Label> percent;
    std::shared_ptr<platform::Button> loadBtn;

private:
    void setLines(const std::string& first, const std::string& second);
    void setButton(const char* image);
    void showComplete(int64_t chapters);
    void bindButton(bool listMode);
    std::shared_ptr<DownLoadAllCell> self() { return std::static_pointer_cast<DownLoadAllCell>(shared_from_this()); }
    std::string coverUrl_;
};
