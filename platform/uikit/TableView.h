#pragma once
// A table view: sections of rows with headers and footers, cells reused by identifier, selection,
// batch updates, swipe-to-delete editing, scrolling to a row.
#include <compare>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/IndexPath.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TableViewCell.h"

namespace platform {

class TableView;

enum class TableViewStyle { Plain, Grouped };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic = 100 };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewCellSeparatorStyle { None, SingleLine, SingleLineEtched };

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual long numberOfSectionsInTableView(TableView& /*tableView*/) { return 1; }
    virtual long tableView_numberOfRowsInSection(TableView& tableView, long section) = 0;
    virtual std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView& tableView,
                                                                          const IndexPath& indexPath) = 0;
    virtual std::string tableView_titleForHeaderInSection(TableView& /*tableView*/, long /*section*/) { return {}; }
    virtual std::string tableView_titleForFooterInSection(TableView& /*tableView*/, long /*section*/) { return {}; }
    virtual bool tableView_canEditRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*ip*/) { return true; }
    // Swipe-to-delete is offered only by data sources that commit edits: they answer true here.
    virtual bool answersCommitEditingStyle() const { return false; }
    virtual void tableView_commitEditingStyle_forRowAtIndexPath(TableView& /*tableView*/,
                                                                TableViewCellEditingStyle /*style*/,
                                                                const IndexPath& /*ip*/) {}
    virtual bool tableView_canMoveRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*ip*/) { return false; }
    virtual void tableView_moveRowAtIndexPath_toIndexPath(TableView& /*tableView*/, const IndexPath& /*from*/,
                                                          const IndexPath& /*to*/) {}
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // Row and section heights come from the delegate only when it answers true to the matching query.
    virtual bool answersHeightForRow() const { return false; }
    virtual double tableView_heightForRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*ip*/) { return 44; }
    virtual bool answersHeightForHeader() const { return false; }
    virtual double tableView_heightForHeaderInSection(TableView& /*tableView*/, long /*section*/) { return 0; }
    virtual bool answersHeightForFooter() const { return false; }
    virtual double tableView_heightForFooterInSection(TableView& /*tableView*/, long /*section*/) { return 0; }
    virtual std::shared_ptr<View> tableView_viewForHeaderInSection(TableView& /*tableView*/, long /*section*/) {
        return nullptr;
    }
    virtual std::shared_ptr<View> tableView_viewForFooterInSection(TableView& /*tableView*/, long /*section*/) {
        return nullptr;
    }
    // Answer another index path to select that row instead, or nothing to refuse the selection.
    virtual std::optional<IndexPath> tableView_willSelectRowAtIndexPath(TableView& /*tableView*/,
                                                                        const IndexPath& ip) {
        return ip;
    }
    virtual void tableView_didSelectRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*ip*/) {}
    virtual std::optional<IndexPath> tableView_willDeselectRowAtIndexPath(TableView& /*tableView*/,
                                                                          const IndexPath& ip) {
        return ip;
    }
    virtual void tableView_didDeselectRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*ip*/) {}
    virtual bool tableView_shouldHighlightRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*ip*/) {
        return true;
    }
    virtual void tableView_willDisplayCell_forRowAtIndexPath(TableView& /*tableView*/, TableViewCell& /*cell*/,
                                                            const IndexPath& /*ip*/) {}
    virtual void tableView_didEndDisplayingCell_forRowAtIndexPath(TableView& /*tableView*/, TableViewCell& /*cell*/,
                                                                 const IndexPath& /*ip*/) {}
    virtual void tableView_accessoryButtonTappedForRowWithIndexPath(TableView& /*tableView*/, const IndexPath& /*ip*/) {}
    virtual TableViewCellEditingStyle tableView_editingStyleForRowAtIndexPath(TableView& /*tableView*/,
                                                                              const IndexPath& /*ip*/) {
        return TableViewCellEditingStyle::Delete;
    }
    // Empty: the table's own delete button title.
    virtual std::string tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(TableView& /*tableView*/,
                                                                                    const IndexPath& /*ip*/) {
        return {};
    }
    virtual void tableView_willBeginEditingRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*ip*/) {}
    virtual void tableView_didEndEditingRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*ip*/) {}
};

class TableView : public ScrollView {
public:
    explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
    static std::shared_ptr<TableView> initWithFrame_style(const Rect& frame, TableViewStyle style);
    TableViewStyle style() const { return style_; }

    // Both held weakly; the delegate is also the scroll view delegate.
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<TableViewDataSource>& ds) { dataSource_ = ds; }
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }
    void setDelegate(const std::shared_ptr<TableViewDelegate>& d);

    // Asks the data source again for everything; the selection is cleared. The first layout loads.
    void reloadData();
    bool hasLoaded() const { return loaded_; }
    long numberOfSections() const { return long(sections_.size()); }
    long numberOfRowsInSection(long section) const;

    // Reuse. A cell given out by the data source is enqueued when it scrolls away (or is deleted).
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    void registerCellFactory(const std::string& identifier, std::function<std::shared_ptr<TableViewCell>()> factory);
    // A reused cell, else a new one from the registered factory, else null.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier_forIndexPath(const std::string& identifier,
                                                                                 const IndexPath& ip);
    size_t reusableCellCount(const std::string& identifier) const;

    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& ip) const;  // visible cells only
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    // Point in content coordinates.
    std::optional<IndexPath> indexPathForRowAtPoint(Point p) const;
    // Rectangles in content coordinates; the zero rectangle for an index that does not exist.
    Rect rectForRowAtIndexPath(const IndexPath& ip) const;
    Rect rectForSection(long section) const;
    Rect rectForHeaderInSection(long section) const;
    Rect rectForFooterInSection(long section) const;
    // The section's header view: the delegate's, else a title view for a header title, else null.
    std::shared_ptr<View> headerViewForSection(long section) const;

    // Batch updates: deletions use the old indexes, insertions the new ones. At the end the data
    // source's counts must match; when they do not the table reloads everything and answers false.
    void beginUpdates();
    bool endUpdates();
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation a = TableViewRowAnimation::Automatic);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation a = TableViewRowAnimation::Automatic);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation a = TableViewRowAnimation::Automatic);
    void insertSections(const std::vector<long>& sections, TableViewRowAnimation a = TableViewRowAnimation::Automatic);
    void deleteSections(const std::vector<long>& sections, TableViewRowAnimation a = TableViewRowAnimation::Automatic);
    void reloadSections(const std::vector<long>& sections, TableViewRowAnimation a = TableViewRowAnimation::Automatic);
    bool lastUpdateSucceeded() const { return lastUpdateOk_; }

    // Selection made by code tells the delegate nothing; a tap does (will-select, did-select).
    void selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool animated, TableViewScrollPosition pos);
    void deselectRowAtIndexPath(const IndexPath& ip, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const { return selection_; }
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool a) { allowsMultipleSelection_ = a; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool a) { allowsSelectionDuringEditing_ = a; }
    // The row as a user's tap would select it.
    void simulateSelectRowAtIndexPath(const IndexPath& ip);

    // Editing. A left swipe over a row that may be deleted shows its delete button; tapping the button
    // commits the deletion through the data source.
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);
    const std::string& deleteButtonTitle() const { return deleteTitle_; }
    void setDeleteButtonTitle(const std::string& t) { deleteTitle_ = t; }
    std::optional<IndexPath> indexPathShowingDeleteConfirmation() const;
    // What a swipe does; answers whether the delete button is shown.
    bool simulateSwipeToDelete(const IndexPath& ip);
    // What the delete button does.
    void commitDeletionOfRowAtIndexPath(const IndexPath& ip);

    void scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition pos, bool animated);

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h) { rowHeight_ = h; }
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double h) { sectionHeaderHeight_ = h; }
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double h) { sectionFooterHeight_ = h; }
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeader_; }
    void setTableHeaderView(const std::shared_ptr<View>& v);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooter_; }
    void setTableFooterView(const std::shared_ptr<View>& v);
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(const std::shared_ptr<View>& v);
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle s) { separatorStyle_ = s; }
    Color separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const Color& c) { separatorColor_ = c; }
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(const EdgeInsets& e) { separatorInset_ = e; }

    void layoutSubviews() override;
    void didMoveToSuperview() override;
    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;
    void touchesCancelled(const Touches& touches) override;

protected:
    void contentOffsetDidChange() override;

private:
    struct Section {
        long rows = 0;
        double y = 0;
        double headerHeight = 0, footerHeight = 0;
        std::vector<double> rowY, rowHeights;
        std::string headerTitle, footerTitle;
        std::shared_ptr<View> headerView, footerView;
        double height() const;
    };
    std::shared_ptr<View> makeTitleView(const std::string& title, bool header) const;
    void computeLayout();
    void tile();
    void enqueue(const IndexPath& ip, const std::shared_ptr<TableViewCell>& cell);
    void handleTap(const IndexPath& ip);
    void hideDeleteConfirmation(bool tellDelegate);
    bool applyUpdates();

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> tableDelegate_;
    bool loaded_ = false, tiling_ = false;
    std::vector<Section> sections_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reuse_;
    std::map<std::string, std::function<std::shared_ptr<TableViewCell>()>> factories_;
    std::vector<std::shared_ptr<View>> sectionViews_;
    std::vector<IndexPath> selection_;
    bool allowsSelection_ = true, allowsMultipleSelection_ = false, allowsSelectionDuringEditing_ = false;
    bool editing_ = false;
    std::string deleteTitle_ = "Delete";
    std::optional<IndexPath> deleteRow_;
    double rowHeight_ = 44, sectionHeaderHeight_ = 22, sectionFooterHeight_ = 22;
    std::shared_ptr<View> tableHeader_, tableFooter_, backgroundView_;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    Color separatorColor_ = Color::white(0.78);
    EdgeInsets separatorInset_{0, 15, 0, 0};
    // Batch updates.
    int updateDepth_ = 0;
    std::vector<IndexPath> insRows_, delRows_, reloadRows_;
    std::vector<long> insSections_, delSections_, reloadSections_;
    bool lastUpdateOk_ = true;
    // Touch tracking.
    std::optional<IndexPath> touchRow_;
    Point touchStart_;
    bool touchMoved_ = false;
    static constexpr size_t kMaxReusable = 32;
};

}  // namespace platform
