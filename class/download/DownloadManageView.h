/*
 * Keeps one source list and two section lists derived from it, and acts as data source and
 * delegate of its own table. Storing a list changes nothing on screen: call setChapterList first,
 * then updateData, which refills the section lists that the table callbacks read. The open state
 * is static, while the notes about sections closed by hand belong to one panel.
 */
#pragma once
// An older download panel that nothing shows: the chapters of a list in two collapsible sections,
// "正在下载" (any status but none and finished) and "下载完成" (finished), each with a placeholder row
// when empty. Whether a section is open is shared by every panel.
#include <memory>
#include <vector>

#include "platform/uikit/TableView.h"
#include "platform/uikit/View.h"

class DownloadChapterDTO;

class DownloadManageView : public platform::View,
                           public platform::TableViewDataSource,
                           public platform::TableViewDelegate {
public:
    using RowList = std::vector<std::shared_ptr<DownloadChapterDTO>>;
    // Tags of the two placeholder labels inside their cell; they must differ from each other, as
    // the texts are set by looking the labels up.
    static constexpr long kPlaceholderFirstTag = 88;
    static constexpr long kPlaceholderSecondTag = 89;

    // Use this to get a working panel; the constructor alone makes no table.
    static std::shared_ptr<DownloadManageView> initWithFrame(const platform::Rect& frame);
    explicit DownloadManageView(const platform::Rect& frame = {}) : platform::View(frame) {}

    void setChapterList(RowList list) { chapterList_ = std::move(list); }
    // Holds the split of the last updateData, not of a list set since then.
    const RowList& downloadingList() const { return downloadingList_; }
    const RowList& downloadCompletedList() const { return downloadCompletedList_; }
    void updateData();
    void stretchListWhenHaveData();
    void downloadingStretch();
    void downloadCompleted();
    // The shared open flags of the two sections (tests put them back).
    static bool& sectionOpen(long section);

    // Null until initWithFrame. updateData tolerates that, but the two toggles use the table
    // directly and need it to exist.
    std::shared_ptr<platform::TableView> downloadManageTableView;

    long numberOfSectionsInTableView(platform::TableView&) override { return 2; }
    long tableView_numberOfRowsInSection(platform::TableView& tableView, long section) override;
    std::shared_ptr<platform::TableViewCell> tableView_cellForRowAtIndexPath(platform::TableView& tableView,
                                                                              const platform::IndexPath& ip) override;
    std::shared_ptr<platform::TableViewCell> DefaultCellForTableView_atIndexPath(platform::TableView& tableView,
                                                                                  const platform::IndexPath& ip);
    bool answersHeightForRow() const override { return true; }
    // Leaves room for the placeholder's two lines, 40 high together.
    double tableView_heightForRowAtIndexPath(platform::TableView&, const platform::IndexPath&) override { return 45; }
    bool answersHeightForHeader() const override { return true; }
    double tableView_heightForHeaderInSection(platform::TableView&, long) override { return 30; }
    std::shared_ptr<platform::View> tableView_viewForHeaderInSection(platform::TableView& tableView, long section) override;
    std::optional<platform::IndexPath> tableView_willSelectRowAtIndexPath(platform::TableView& tableView,
                                                                          const platform::IndexPath& ip) override;
    void tableView_didSelectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;
    void tableView_didDeselectRowAtIndexPath(platform::TableView& tableView, const platform::IndexPath& ip) override;

private:
    // Maps sections the same way as sectionOpen, 0 against everything else; the two must agree.
    const RowList& listOf(long section) const { return section == 0 ? downloadingList_ : downloadCompletedList_; }
    RowList chapterList_, downloadingList_, downloadCompletedList_;
    // True after the user closed the section by hand; it stops updateData from setting that
    // section's open state.
    bool downloadingFlag_ = false;
    bool downloadCompletedFlag_ = false;
};
