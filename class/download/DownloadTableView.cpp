/*
 * Turns the fetched comic records into rows and routes taps by mode. With type 0 a tap hands the
 * row's comic to cellDidSelectToPush; with type 1 it flips that row's flag in selectedArr and
 * reloads, so the marks are redrawn from the flags. selectedArr is matched to rows by position
 * alone, and nothing here resizes it.
 */
#include "class/download/DownloadTableView.h"

#include "class/download/DownLoadAllCell.h"
#include "class/store/DownloadComic.h"

using namespace platform;

std::shared_ptr<DownloadTableView> DownloadTableView::init(const Rect& frame) {
    auto table = std::make_shared<DownloadTableView>(frame);
    table->setUpTable();
    return table;
}

// A record that fails the cast still adds a null entry, so position i in the result stays row i.
std::vector<std::shared_ptr<DownloadComic>> DownloadTableView::listedComics() const {
    std::vector<std::shared_ptr<DownloadComic>> out;
    if (!frc()) return out;
    const long n = frc()->numberOfObjectsInSection(0);
    for (long i = 0; i < n; ++i)
        out.push_back(std::dynamic_pointer_cast<DownloadComic>(objectAtIndexPath(IndexPath::forRow_inSection(i, 0))));
    return out;
}

double DownloadTableView::tableView_heightForRowAtIndexPath(TableView&, const IndexPath&) {
    return DownLoadAllCell::kRowHeight;
}

std::shared_ptr<TableViewCell> DownloadTableView::tableView_cellForRowAtIndexPath(TableView& table, const IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<DownLoadAllCell>(table.dequeueReusableCellWithIdentifier(DownLoadAllCell::kReuseIdentifier));
    if (!cell) cell = DownLoadAllCell::create(table.frame().size.width);
    // Set on every pass, reused cells included; shared_from_this needs the table to be owned by a
    // shared_ptr, as init makes it.
    cell->delegate = std::static_pointer_cast<DownloadTableView>(shared_from_this());
    auto comic = std::dynamic_pointer_cast<DownloadComic>(objectAtIndexPath(ip));
    if (!comic) return cell;
    if (type == 0) {
        cell->updateInfo(comic);
    } else {
        // A row past the end of selectedArr is drawn unselected: with two flags, row 2 gives
        // false.
        const bool selected = ip.row >= 0 && size_t(ip.row) < selectedArr.size() && selectedArr[size_t(ip.row)];
        cell->updateInfo_isShowDelBtn_wihtIndexRow(comic, selected, ip.row);
    }
    return cell;
}

void DownloadTableView::tableView_didSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
    if (type == 1) {
        if (ip.row >= 0 && size_t(ip.row) < selectedArr.size()) {
            selectedArr[size_t(ip.row)] = !selectedArr[size_t(ip.row)];
            reloadData();
        }
    } else if (cellDidSelectToPush) {
        if (auto comic = std::dynamic_pointer_cast<DownloadComic>(objectAtIndexPath(ip))) cellDidSelectToPush(comic);
    }
    table.deselectRowAtIndexPath(ip, false);
}

void DownloadTableView::changeSelectArr(long row) {
    if (row >= 0 && size_t(row) < selectedArr.size()) selectedArr[size_t(row)] = !selectedArr[size_t(row)];
    reloadData();
}

// Passes the text on to tableViewDelegate, held weakly; once that object is gone the text is
// dropped.
void DownloadTableView::changeLabelText(const std::string& text) {
    if (auto d = tableViewDelegate.lock()) d->changeLabelText(text);
}
