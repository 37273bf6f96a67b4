#pragma once
// The shelf page's table: the records of the user's shelf ("Bookshelf") or of the temporary shelf
// ("BookTmpShelf") through the store's main-queue context, following the store by itself. A tap opens
// the comic while browsing and flips the row's tick while selecting.
#include <functional>
#include <memory>

#include "class/common/OrvCoreDataTableView.h"

class AppGlobalData;
class ComicInfoDTO;

class CollectionTableView : public OrvCoreDataTableView {
public:
    explicit CollectionTableView(const platform::Rect& frame = {}) : OrvCoreDataTableView(frame) {}
    static std::shared_ptr<CollectionTableView> initWithFrame(const platform::Rect& frame);

    long type() const { return type_; }
    void setType(long t) { type_ = t; }
    void setCollCellDidSelectToPush(std::function<void(const std::shared_ptr<ComicInfoDTO>&)> f) {
        collCellDidSelectToPush_ = std::move(f);
    }

    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                            const platform::IndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override;
    // The number of listed records.
    long count();

private:
    std::shared_ptr<AppGlobalData> appG_;
    long type_ = 0;
    std::function<void(const std::shared_ptr<ComicInfoDTO>&)> collCellDidSelectToPush_;
};
