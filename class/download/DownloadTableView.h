#pragma once
// The downloads page's table over the stored comics ("DownloadComic"), newest first: one
// DownLoadAllCell per comic; in delete mode (`type` 1) every row shows its selection mark.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "class/common/OrvCoreDataTableView.h"
#include "class/download/DownloadPageDelegates.h"

class DownloadComic;

class DownloadTableView : public OrvCoreDataTableView, public NotLabelDelegate {
public:
    static std::shared_ptr<DownloadTableView> init(const platform::Rect& frame);
    explicit DownloadTableView(const platform::Rect& frame = {}) : OrvCoreDataTableView(frame) {}

    std::vector<bool> selectedArr;
    int64_t type = 0;
    std::weak_ptr<NotLabelDelegate> tableViewDelegate;
    std::function<void(const std::shared_ptr<DownloadComic>&)> cellDidSelectToPush;

    // The records the table lists, in row order.
    std::vector<std::shared_ptr<DownloadComic>> listedComics() const;

    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                              const platform::IndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;
    void changeSelectArr(long row) override;
    void changeLabelText(const std::string& text) override;
};
