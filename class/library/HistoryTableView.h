#pragma once
// The recent-reads page's table: the stored recent reads ("RecentReadInfo"), newest reading first,
// through the store's main-queue context, following the store by itself. A tap opens the comic, or in
// delete mode flips the row's tick.
#include <functional>
#include <memory>
#include <vector>

#include "class/common/OrvCoreDataTableView.h"

class ComicInfoDTO;

class HistoryTableView : public OrvCoreDataTableView {
public:
    explicit HistoryTableView(const platform::Rect& frame = {}) : OrvCoreDataTableView(frame) {}
    static std::shared_ptr<HistoryTableView> init(const platform::Rect& frame = {});

    std::vector<bool> selectedArr;
    long type = 0;
    std::function<void(const std::shared_ptr<ComicInfoDTO>&)> cellDidSelectToPush;

    long count() { return frc() ? frc()->numberOfObjectsInSection(0) : 0; }
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                            const platform::IndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override { return 105; }
};
