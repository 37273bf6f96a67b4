#pragma once
// A chapter panel from an earlier form of the comic page: a header with a download-all button and a
// sort button over a list of chapter rows. No screen makes it and nothing fills its list, so the
// operations that would act on a chapter do nothing. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "class/common/TqAlertView.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/View.h"

namespace platform {
class Button;
class Timer;
}  // namespace platform

class ChapterCell;
class ComicHomePageController2;
class DownloadChapterDTO;

class ChapterView : public platform::View,
                    public platform::TableViewDataSource,
                    public platform::TableViewDelegate,
                    public TqAlertViewDelegate {
public:
    static constexpr double kRowHeight = 45;
    static constexpr double kHeaderHeight = 30;
    static constexpr double kDeselectDelay = 0.2;
    static constexpr const char* kSortAscendingTitle = "排序↑";
    static constexpr const char* kSortDescendingTitle = "排序↓";
    static constexpr const char* kDownloadAllTitle = "全本下载";
    static constexpr const char* kCancelAllTitle = "全部取消";
    static constexpr const char* kDownloadAllImage = "download_all.png";

    static std::shared_ptr<ChapterView> initWithFrame_withParentPointer(
        const platform::Rect& frame, const std::shared_ptr<ComicHomePageController2>& page);

    void initTableViewHeadView();
    void updateData();
    void sortChapter();
    // Kilobytes of the chapters not yet fully downloaded (percent at most 99).
    int64_t getAllDownloadImageSize() const;
    void downLoadAllBook(const std::shared_ptr<platform::Button>& button);
    void chapterSort();
    void didDeselectRowAtIndexPath(const std::shared_ptr<platform::TableViewCell>& cell);

    // Chapter actions this panel never carries out.
    void readCurrentChapter(const std::shared_ptr<DownloadChapterDTO>&) {}
    void downLoadCurrentCapter(const std::shared_ptr<DownloadChapterDTO>&) {}
    void suspendDownloadCurrentChapter(const std::shared_ptr<DownloadChapterDTO>&) {}
    void alertView_clickedButtonAtIndex(TqAlertView&, long) override {}

    long tableView_numberOfRowsInSection(platform::TableView& tableView, long section) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                             const platform::IndexPath& ip) override;
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override {
        return kRowHeight;
    }
    void tableView_didSelectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;

    void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;

    std::shared_ptr<platform::TableView> chapterTableView;
    std::vector<std::shared_ptr<DownloadChapterDTO>> chapterList;
    std::weak_ptr<ComicHomePageController2> comicHomePageController;  // kept, not used
    std::shared_ptr<platform::Button> comicDownloadOrSuspendBtn;
    std::shared_ptr<platform::Button> sortButton;
    bool ascending = true;
    int64_t _is_vip = 0;
    std::shared_ptr<DownloadChapterDTO> downloadChterDTO;  // not used

private:
    std::shared_ptr<ChapterView> self() { return std::static_pointer_cast<ChapterView>(shared_from_this()); }
    std::shared_ptr<platform::Button> downloadAllButton_;  // the button of the last download-all tap
};
