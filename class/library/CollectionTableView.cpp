/*
 * Shows shelf records as CollectionCell rows and handles taps in two modes chosen by type_. With
 * 0, a tap copies the record into a ComicInfoDTO and hands it to the push callback; otherwise it
 * flips the row's flag in the shared selectArray. Flags belong to rows by index alone, and the
 * array is not sized here, so it must be filled in row order before selecting starts.
 */
#include "class/library/CollectionTableView.h"

#include "class/common/AppGlobalData.h"
#include "class/library/CollectionCell.h"
#include "class/model/ComicInfoDTO.h"
#include "class/store/BookTmpShelf.h"
#include "class/store/Bookshelf.h"
#include "platform/media/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Nib.h"

using namespace platform;

std::shared_ptr<CollectionTableView> CollectionTableView::initWithFrame(const Rect& frame) {
    auto table = std::make_shared<CollectionTableView>(frame);
    table->setUpTable();
    // Drawing ticks and flipping them both go through appG_, which is set only here and not by the
    // constructor.
    table->appG_ = AppGlobalData::shareAppGlobalData();
    table->setTableFooterView(View::create(Rect()));  // no separators below the last row
    return table;
}

// Counts section 0 only, and gives 0 while there is no frc().
long CollectionTableView::count() { return frc() ? frc()->numberOfObjectsInSection(0) : 0; }

double CollectionTableView::tableView_heightForRowAtIndexPath(TableView&, const IndexPath&) {
    return CollectionCell::kRowHeight;
}

std::shared_ptr<TableViewCell> CollectionTableView::tableView_cellForRowAtIndexPath(TableView& tableView,
                                                                                  const IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<CollectionCell>(tableView.dequeueReusableCellWithIdentifier(CollectionCell::kIdentifier));
    if (!cell) cell = NibRegistry::firstObject<CollectionCell>(CollectionCell::kNibName);
    cell->setFrame(Rect(0, 0, bounds().size.width, CollectionCell::kRowHeight));
    cell->updateCellInfo(objectAtIndexPath(ip));
    if (type_ == 1) {
        const auto& selection = appG_->selectArray();
        // A row beyond the array is drawn unticked: with 3 flags, row 3 gets "selectNone".
        const bool ticked = ip.row >= 0 && size_t(ip.row) < selection.size() && selection[size_t(ip.row)];
        cell->selectedImageView->setHidden(false);
        cell->selectedImageView->setImage(Image::named(ticked ? "selectOk" : "selectNone"));
    } else {
        cell->selectedImageView->setHidden(true);
    }
    return cell;
}

void CollectionTableView::tableView_didSelectRowAtIndexPath(TableView& tableView, const IndexPath& ip) {
    if (type_ == 0) {
        tableView.deselectRowAtIndexPath(ip, false);
        auto record = objectAtIndexPath(ip);
        auto dto = ComicInfoDTO::init();
        // Either record class may be listed, so the tap tests for both and fills the same three
        // fields.
        if (auto shelf = std::dynamic_pointer_cast<Bookshelf>(record)) {
            dto->setComicId(shelf->comicId());
            dto->setName(shelf->comicName());
            dto->setCoverUrl(shelf->coverUrl());
        } else if (auto tmp = std::dynamic_pointer_cast<BookTmpShelf>(record)) {
            dto->setComicId(tmp->comicId());
            dto->setName(tmp->comicName());
            dto->setCoverUrl(tmp->coverUrl());
        } else {
            reloadData();  // the record could not be read: nothing opens
            return;
        }
        if (collCellDidSelectToPush_) collCellDidSelectToPush_(dto);
        return;
    }
    auto& selection = appG_->selectArray();
    // A row that has no flag ignores the tap, as indexing past the end would be undefined.
    if (ip.row < 0 || size_t(ip.row) >= selection.size()) return;
    selection[size_t(ip.row)] = !selection[size_t(ip.row)];
    // Redrawing the row makes its cell read the flipped flag and change its picture.
    reloadRowsAtIndexPaths({ip}, TableViewRowAnimation::None);
}
