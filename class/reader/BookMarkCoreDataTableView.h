#pragma once
// The bookmark panel's list: the stored bookmarks of one comic, following the store (a row goes as soon
// as its bookmark is deleted). With no bookmark taken when the panel opened it shows one plain row
// saying so. A tap on a bookmark row posts "didSelectBookMarkTB" with the row's index path; a swipe
// deletes the bookmark from the store. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/common/OrvCoreDataTableView.h"

class Bookmark;

class BookMarkCoreDataTableView : public OrvCoreDataTableView {
public:
    using Text = std::optional<std::string>;

    static constexpr long kTag = 100;
    static constexpr double kRowHeight = 57;
    static constexpr const char* kCellIdentifier = "bookmark";
    static constexpr const char* kEmptyCellIdentifier = "Default";
    static constexpr const char* kEmptyText = "您目前还没有添加任何标签！";
    static constexpr const char* kDeleteTitle = "删除";
    static constexpr long kIconTag = 1001;
    static constexpr long kNameTag = 1002;
    static constexpr long kPlaceTag = 1003;
    static constexpr long kLineTag = 1004;
    static constexpr long kDateTag = 1005;

    // As the panel's nib makes it: its own data source and delegate, over "Bookmark" in the store's
    // reading context (none when the store is not open).
    static std::shared_ptr<BookMarkCoreDataTableView> initFromNib(const platform::Rect& frame);
    explicit BookMarkCoreDataTableView(const platform::Rect& frame = {});

    const Text& comicID() const { return comicID_; }
    void setComicID(Text v) { comicID_ = std::move(v); }
    // The comic's bookmarks when the panel opened.
    const std::vector<std::shared_ptr<Bookmark>>& dataArr() const { return dataArr_; }
    void setDataArr(std::vector<std::shared_ptr<Bookmark>> v) { dataArr_ = std::move(v); }

    // The plain row shown while the comic has no bookmark.
    static std::shared_ptr<platform::TableViewCell> DefaultCellForTableView_atIndexPath(platform::TableView& tableView,
                                                                                      const platform::IndexPath& ip);

    long numberOfSectionsInTableView(platform::TableView& tableView) override;
    long tableView_numberOfRowsInSection(platform::TableView& tableView, long section) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                            const platform::IndexPath& ip) override;
    bool answersHeightForRow() const override { return true; }
    double tableView_heightForRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override { return kRowHeight; }
    std::optional<platform::IndexPath> tableView_willSelectRowAtIndexPath(platform::TableView& tableView,
                                                                          const platform::IndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;
    void tableView_didDeselectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;
    bool tableView_canEditRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;
    platform::TableViewCellEditingStyle tableView_editingStyleForRowAtIndexPath(platform::TableView& tableView,
                                                                               const platform::IndexPath& ip) override;
    std::string tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(platform::TableView& tableView,
                                                                            const platform::IndexPath& ip) override;
    bool answersCommitEditingStyle() const override { return true; }
    void tableView_commitEditingStyle_forRowAtIndexPath(platform::TableView& tableView,
                                                        platform::TableViewCellEditingStyle style,
                                                        const platform::IndexPath& ip) override;

    // While the single "no bookmark" row stands in for the rows, store changes cannot be applied row by
    // row: the table reloads instead.
    void fetchedResultsWillChange() override;
    void fetchedResultsDidChangeSection(long section, OrvFetchedResults::Change type) override;
    void fetchedResultsDidChangeObject(std::optional<OrvFetchedResults::Path> path, OrvFetchedResults::Change type,
                                       std::optional<OrvFetchedResults::Path> newPath) override;
    void fetchedResultsDidChange() override;

private:
    Text comicID_;
    std::vector<std::shared_ptr<Bookmark>> dataArr_;
};
