#include "class/download/DownLoadDetailTableView.h"

#include "class/download/DetailDownLoadTableViewCell.h"
#include "class/store/DownloadChapter.h"
#include "class/store/DownloadChapter1.h"

using namespace platform;

std::shared_ptr<DownLoadDetailTableView> DownLoadDetailTableView::init(const Rect& frame) {
    auto table = std::make_shared<DownLoadDetailTableView>(frame);
    table->setUpTable();
    return table;
}

namespace {
std::shared_ptr<DownloadChapter1> copyAt(const DownLoadDetailTableView& table, long row) {
    auto stored = std::dynamic_pointer_cast<DownloadChapter>(table.objectAtIndexPath(IndexPath::forRow_inSection(row, 0)));
    return stored ? DownloadChapter1::initWithChapter(*stored) : nullptr;
}
}  // namespace

std::vector<std::shared_ptr<DownloadChapter1>> DownLoadDetailTableView::listedChapters() const {
    std::vector<std::shared_ptr<DownloadChapter1>> out;
    if (!frc()) return out;
    const long n = frc()->numberOfObjectsInSection(0);
    for (long i = 0; i < n; ++i)
        if (auto c = copyAt(*this, i)) out.push_back(std::move(c));
    return out;
}

double DownLoadDetailTableView::tableView_heightForRowAtIndexPath(TableView&, const IndexPath&) {
    return DetailDownLoadTableViewCell::kRowHeight;
}

std::shared_ptr<TableViewCell> DownLoadDetailTableView::tableView_cellForRowAtIndexPath(TableView& table,
                                                                                        const IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<DetailDownLoadTableViewCell>(
        table.dequeueReusableCellWithIdentifier(DetailDownLoadTableViewCell::kReuseIdentifier));
    if (!cell) cell = DetailDownLoadTableViewCell::create(table.frame().size.width);
    cell->delegate = std::static_pointer_cast<DownLoadDetailTableView>(shared_from_this());
    auto record = copyAt(*this, ip.row);
    if (!record) return cell;
    if (type == 0) {
        cell->updateInfo_withRefreshCell(record, true);
    } else {
        const bool selected = ip.row >= 0 && size_t(ip.row) < selectedArr.size() && selectedArr[size_t(ip.row)];
        cell->updateInfo_isShowDelBtn_wihtIndexRow_withRefreshCell(record, selected, ip.row, true);
    }
    return cell;
}

void DownLoadDetailTableView::tableView_didSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
    if (type == 1) {
        changeSelectArr(ip.row);
    } else if (auto record = copyAt(*this, ip.row); record && record->downloadPercent() >= 100 && cellDidSelectToPush) {
        cellDidSelectToPush(record);
    }
    table.deselectRowAtIndexPath(ip, false);
}

void DownLoadDetailTableView::changeSelectArr(long row) {
    if (row < 0 || size_t(row) >= selectedArr.size()) return;
    selectedArr[size_t(row)] = !selectedArr[size_t(row)];
    reloadData();
}
