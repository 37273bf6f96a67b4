/*
 * Sorts a list of chapter rows into two table sections and shows them under headers that open and
 * close on a press. updateData rebuilds both section lists from the stored chapter list, settles
 * which sections are open, then reloads the table; the table's callbacks read those lists and
 * flags back. A header press goes through downloadingStretch or downloadCompleted, which flip the
 * shared open flag and note in the panel whether the press closed the section. Because of that
 * note, a later updateData leaves a section closed by hand as it is.
 */
#include "class/download/DownloadManageView.h"

#include "class/download/DownloadCell.h"
#include "class/model/DownloadChapterDTO.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Label.h"

using namespace platform;

// Returns a reference, so callers both read and assign through it. Section 0 has its own slot and
// any other number falls into the second. Both start closed and keep their value for the life of
// the process, beyond any one panel.
bool& DownloadManageView::sectionOpen(long section) {
    static bool open[2] = {false, false};
    return open[section == 0 ? 0 : 1];
}

// The table takes the panel as data source and delegate through a shared pointer, which does not
// exist yet inside the constructor; hence this factory. The table is inset by 1 at the left, right
// and bottom: a 300 x 200 frame gives a table at x 1, 298 wide and 199 high.
std::shared_ptr<DownloadManageView> DownloadManageView::initWithFrame(const Rect& frame) {
    auto panel = std::make_shared<DownloadManageView>(frame);
    panel->downloadManageTableView =
        TableView::initWithFrame_style(Rect(1, 0, frame.size.width - 2, frame.size.height - 1), TableViewStyle::Plain);
    panel->downloadManageTableView->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    panel->downloadManageTableView->setDataSource(panel);
    panel->downloadManageTableView->setDelegate(panel);
    panel->addSubview(panel->downloadManageTableView);
    return panel;
}

void DownloadManageView::updateData() {
    downloadingList_.clear();
    downloadCompletedList_.clear();
    for (const auto& r : chapterList_) {
        // Null rows and rows of status 0 appear in neither section. Statuses 0, 1, 4, 2 give two
        // downloading rows and one completed row, in their original order.
        if (!r || r->downloadStatus() == 0) continue;
        (r->downloadStatus() == 4 ? downloadCompletedList_ : downloadingList_).push_back(r);
    }
    // Without the closed-by-hand flag a section is open exactly when it has rows. So an empty
    // section the user opened closes again at the next update, while one the user closed stays
    // closed even when rows arrive.
    if (!downloadingFlag_) sectionOpen(0) = !downloadingList_.empty();
    if (!downloadCompletedFlag_) sectionOpen(1) = !downloadCompletedList_.empty();
    if (downloadManageTableView) downloadManageTableView->reloadData();
}

// Forgets that the user closed anything, so updateData opens whichever sections have rows.
void DownloadManageView::stretchListWhenHaveData() {
    downloadingFlag_ = false;
    downloadCompletedFlag_ = false;
    updateData();
}

void DownloadManageView::downloadingStretch() {
    // Must read the state before the flip: an open section is about to be closed by hand, so the
    // flag becomes true; opening a closed one clears it.
    downloadingFlag_ = sectionOpen(0);
    sectionOpen(0) = !sectionOpen(0);
    downloadManageTableView->reloadData();
}

void DownloadManageView::downloadCompleted() {
    downloadCompletedFlag_ = sectionOpen(1);
    sectionOpen(1) = !sectionOpen(1);
    downloadManageTableView->reloadData();
}

long DownloadManageView::tableView_numberOfRowsInSection(TableView&, long section) {
    // A closed section reports no rows, which is how it collapses while its header stays. An open,
    // empty one reports one row for the placeholder.
    if (!sectionOpen(section)) return 0;
    const auto& list = listOf(section);
    return list.empty() ? 1 : long(list.size());
}

std::shared_ptr<View> DownloadManageView::tableView_viewForHeaderInSection(TableView&, long section) {
    auto header = Button::buttonWithType(ButtonType::Custom);
    header->setFrame(Rect(0, 0, section == 0 ? 298 : 300, 28));
    header->setTitle(section == 0 ? "正在下载" : "下载完成");
    header->titleLabel()->setFont(Font::systemFont(15));
    header->setTitleColor(Color::rgb255(102, 140, 1));
    header->setBackgroundColor(Color::rgb255(245, 245, 245));
    header->setContentHorizontalAlignment(ControlContentHorizontalAlignment::Left);
    header->setContentEdgeInsets(EdgeInsets(0, 5, 0, 0));
    // The image is picked once, when the header is built, so a toggle shows here only after the
    // reload makes the table ask for a new header.
    header->setImage(Image::named(sectionOpen(section) ? "download_ stretching.png" : "download_retract.png"));
    // The panel owns the table that shows this header, so a strong capture in the handler could
    // keep the panel alive through its own button. The lock also covers a press that comes after
    // the panel is gone.
    std::weak_ptr<DownloadManageView> weak = std::static_pointer_cast<DownloadManageView>(shared_from_this());
    header->addTarget(shared_from_this(), [weak, section](Control&) {
        auto panel = weak.lock();
        if (!panel) return;
        if (section == 0)
            panel->downloadingStretch();
        else
            panel->downloadCompleted();
    }, kControlEventTouchUpInside);
    return header;
}

std::shared_ptr<TableViewCell> DownloadManageView::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& ip) {
    const auto& list = listOf(ip.section);
    // Row 0 of an open, empty section lands here, as does an index that no longer fits the list.
    if (list.empty() || ip.row < 0 || size_t(ip.row) >= list.size()) return DefaultCellForTableView_atIndexPath(table, ip);
    // The cast gives null both when there is nothing to reuse and when the reused cell is of
    // another type; either way a new cell is made.
    auto cell = std::dynamic_pointer_cast<DownloadCell>(table.dequeueReusableCellWithIdentifier(DownloadCell::kReuseIdentifier));
    if (!cell) cell = DownloadCell::create(table.frame().size.width);
    cell->textLabel()->setFont(Font::systemFont(17));
    cell->isDownloadManage = true;
    cell->rimImageView->setHidden(true);
    cell->optionBtn->setHidden(true);
    // Set before updateData, since a reused cell still holds the row it showed last.
    cell->chapterInfoDTO = list[size_t(ip.row)];
    cell->updateData();
    return cell;
}

std::shared_ptr<TableViewCell> DownloadManageView::DefaultCellForTableView_atIndexPath(TableView& table,
                                                                                       const IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier("Default");
    if (!cell) {
        cell = TableViewCell::initWithStyle_reuseIdentifier(TableViewCellStyle::Default, "Default");
        // The labels are added only when the cell is created and found again by tag, so reuse does
        // not stack new ones. They sit at y 0 and 20, each 20 high.
        for (long tag : {kPlaceholderFirstTag, kPlaceholderSecondTag}) {
            auto l = Label::create(Rect(0, tag == kPlaceholderFirstTag ? 0 : 20, 300, 20));
            l->setTag(tag);
            l->setFont(Font::named("Helvetica", 12));
            l->setTextColor(Color::rgb255(148, 148, 148));
            l->setTextAlignment(TextAlignment::Center);
            cell->contentView()->addSubview(l);
        }
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    }
    // The texts are set on every call because both sections share the "Default" identifier, and a
    // reused cell may carry the other section's words.
    const bool downloading = ip.section == 0;
    cell->viewWithTagAs<Label>(kPlaceholderFirstTag)
        ->setText(downloading ? "您还没有正在下载的漫画!" : "您还没有下载完成的漫画。");
    cell->viewWithTagAs<Label>(kPlaceholderSecondTag)
        ->setText(downloading ? "下载漫画到本地，无网也能看哦。" : "快去把漫画下载本地吧，以便离线观看。");
    return cell;
}

std::optional<IndexPath> DownloadManageView::tableView_willSelectRowAtIndexPath(TableView&, const IndexPath& ip) {
    // Placeholder rows cannot be selected.
    if (listOf(ip.section).empty()) return std::nullopt;
    return ip;
}

void DownloadManageView::tableView_didSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
    auto cell = table.cellForRowAtIndexPath(ip);
    if (!cell) return;
    // The content view lies in front of the selected background, so it has to be clear for the
    // green to show.
    cell->contentView()->setBackgroundColor(Color::clear());
    auto selected = View::create(cell->bounds());
    selected->setBackgroundColor(Color::rgb255(120, 166, 1));
    cell->setSelectedBackgroundView(selected);
}

void DownloadManageView::tableView_didDeselectRowAtIndexPath(TableView& table, const IndexPath& ip) {
    auto cell = table.cellForRowAtIndexPath(ip);
    if (!cell) return;
    // Undoes both changes of the selection: the green view is dropped and the content view becomes
    // opaque white again.
    cell->setSelectedBackgroundView(nullptr);
    cell->contentView()->setBackgroundColor(Color::white());
}
