/*
 * Shows reading records as ReadInfoTwoCell rows, with type deciding what a tap does. With 0, the
 * tapped record becomes a ComicInfoDTO for cellDidSelectToPush; with another value, the tap flips
 * the row's entry in selectedArr and redraws the row, which reads the entry back for its tick.
 * Entries are matched to rows by index and not added here, so selectedArr needs one per row before
 * selecting starts.
 */
#include "class/library/HistoryTableView.h"

#include "class/library/ReadInfoTwoCell.h"
#include "class/model/ComicInfoDTO.h"
#include "class/store/RecentReadInfo.h"
#include "platform/media/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Nib.h"

using namespace platform;

std::shared_ptr<HistoryTableView> HistoryTableView::init(const Rect& frame) {
    auto table = std::make_shared<HistoryTableView>(frame);
    table->setUpTable();
    return table;
}

std::shared_ptr<TableViewCell> HistoryTableView::tableView_cellForRowAtIndexPath(TableView& tableView, const IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<ReadInfoTwoCell>(tableView.dequeueReusableCellWithIdentifier(ReadInfoTwoCell::kIdentifier));
    if (!cell) cell = NibRegistry::firstObject<ReadInfoTwoCell>(ReadInfoTwoCell::kNibName);
    cell->setFrame(Rect(0, 0, bounds().size.width, ReadInfoTwoCell::kRowHeight));
    cell->updateCellInfo(std::dynamic_pointer_cast<RecentReadInfo>(objectAtIndexPath(ip)));
    if (type != 0) {
        // The range tests come first, so a row without an entry is drawn unticked.
        const bool ticked = ip.row >= 0 && size_t(ip.row) < selectedArr.size() && selectedArr[size_t(ip.row)];
        cell->selectedImageView->setImage(Image::named(ticked ? "selectOk" : "selectNone"));
        cell->selectedImageView->setHidden(false);
    } else {
        // A reused cell may still carry the tick it showed in selection mode.
        cell->selectedImageView->setHidden(true);
    }
    return cell;
}

void HistoryTableView::tableView_didSelectRowAtIndexPath(TableView& tableView, const IndexPath& ip) {
    if (type == 0) {
        auto record = std::dynamic_pointer_cast<RecentReadInfo>(objectAtIndexPath(ip));
        tableView.deselectRowAtIndexPath(ip, false);
        // A missing record, or one of another class, is null after the cast and opens nothing.
        if (!record) return;
        auto dto = ComicInfoDTO::init();
        dto->setComicId(record->comicId());
        dto->setName(record->comicName());
        dto->setCoverUrl(record->coverUrl());
        if (cellDidSelectToPush) cellDidSelectToPush(dto);
        return;
    }
    if (ip.row < 0 || size_t(ip.row) >= selectedArr.size()) return;
    selectedArr[size_t(ip.row)] = !selectedArr[size_t(ip.row)];
    reloadRowsAtIndexPaths({ip}, TableViewRowAnimation::None);
}
