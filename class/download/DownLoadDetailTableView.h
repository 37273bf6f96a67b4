#pragma once
// The download detail page's table over the stored chapters of one comic, by chapter index: one
// DetailDownLoadTableViewCell per chapter; in edit mode (`type` 1) each row shows its selection mark.
#include <functional>
#include <memory>
#include <vector>

#include "class/common/OrvCoreDataTableView.h"
#include "class/download/DownloadPageDelegates.h"

class DownloadChapter1;

class DownLoadDetailTableView : public OrvCoreDataTableView, public NotDetailLabelDelegate {
public:
    static std::shared_ptr<DownLoadDetailTableView> init(const platform::Rect& frame);
    explicit DownLoadDetailTableView(const platform::Rect& frame = {}) : OrvCoreDataTableView(frame) {}

    int32_t type = 0;
    std::vector<bool> selectedArr;
    std::function<void(const std::shared_ptr<DownloadChapter1>&)> cellDidSelectToPush;

    // Copies of the listed records, in row order.
    std::vector<std::shared_ptr<DownloadChapter1>> listedChapters() const;

    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                              const platform::IndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;
    void changeSelectArr(long row) override;
};
