/*
 * Lays out a chapter table with its own header and serves as the table's data source and delegate.
 * Rows come from chapterList by index, and each cell gets its chapter and _is_vip anew whenever
 * the table asks for it. updateData and chapterSort both go through sortChapter, which empties the
 * list, before they reload the table. Construction has to go through the factory, because the
 * table and the button handlers need shared or weak pointers to a panel that is already owned.
 */
#include "class/detail/ChapterView.h"

#include <cstdio>

#include "class/common/Utility.h"
#include "class/detail/ChapterCell.h"
#include "class/model/DownloadChapterDTO.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/TableViewCell.h"

using namespace platform;

namespace {

constexpr double kHeaderFontSize = 13;
// Highest percent still counted as unfinished: a chapter at 99 adds its whole size to the sum, one
// at 100 adds nothing.
constexpr int64_t kPercentDone = 99;
constexpr const char* kAlertTitle = "提示";
constexpr const char* kGigabytesFormat = "您选择的漫画%.2fGB,可能需要长时间下载，并占有大量空间。您确定要下载吗？";
constexpr const char* kMegabytesFormat = "您选择的漫画%.2fMB,可能需要长时间下载，并占有大量空间。您确定要下载吗？";

Color selectedGreen() { return Color::rgb255(120, 166, 1); }

std::string formatSize(const char* format, double size) {
    // snprintf cuts the text at 255 bytes. The sentences above take about 100 bytes in UTF-8 plus
    // the number, so a much longer wording needs a larger buffer.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, size);
    return buffer;
}

void setTextColour(const std::shared_ptr<TableViewCell>& cell, long tag, const Color& colour) {
    // Does nothing when the tag finds no view or one that is not a Label, as in a bare ChapterCell
    // made without the interface file.
    if (auto label = std::dynamic_pointer_cast<Label>(cell->viewWithTag(tag))) label->setTextColor(colour);
}

}  // namespace

std::shared_ptr<ChapterView> ChapterView::initWithFrame_withParentPointer(
    const Rect& frame, const std::shared_ptr<ComicHomePageController2>& page) {
    // The panel must be owned by a shared_ptr before the lines below: self() relies on
    // shared_from_this, which cannot work inside a constructor.
    auto panel = std::make_shared<ChapterView>();
    panel->setFrame(frame);
    panel->comicHomePageController = page;

    // Leaves one point free at the left, right and bottom, so the table does not cover what
    // drawRect draws there. A frame 300 wide gives a table 298 wide.
    panel->chapterTableView = TableView::initWithFrame_style(
        Rect(1, 0, frame.size.width - 2, frame.size.height - 1), TableViewStyle::Plain);
    panel->chapterTableView->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    panel->chapterTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(panel));
    panel->chapterTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(panel));
    panel->chapterTableView->setBackgroundColor(Color::white());
    panel->addSubview(panel->chapterTableView);
    // Makes room above the first row for the header, which sits at y = -30 inside the table. Inset
    // and header offset both use kHeaderHeight and must change together.
    panel->chapterTableView->setContentInset(EdgeInsets{kHeaderHeight, 0, 0, 0});
    panel->initTableViewHeadView();

    panel->ascending = true;
    panel->chapterList.clear();
    return panel;
}

void ChapterView::initTableViewHeadView() {
    if (!chapterTableView) return;
    // A subview of the table rather than of the panel, so it scrolls along with the rows.
    auto header = View::create(Rect(0, -kHeaderHeight, chapterTableView->frame().size.width, kHeaderHeight));
    header->setBackgroundColor(Color::white());

    // The panel owns the buttons and they keep their handlers; the weak pointer prevents a cycle.
    std::weak_ptr<ChapterView> weak = self();
    comicDownloadOrSuspendBtn = Button::buttonWithType(ButtonType::Custom);
    comicDownloadOrSuspendBtn->setFrame(Rect(5, 5, 60, 20));
    comicDownloadOrSuspendBtn->titleLabel()->setFont(Font::systemFont(kHeaderFontSize));
    comicDownloadOrSuspendBtn->setTitleColor(Color::darkGray());
    comicDownloadOrSuspendBtn->setBackgroundColor(Color::white());
    comicDownloadOrSuspendBtn->addTarget(self(), [weak](Control& sender) {
        if (auto panel = weak.lock()) panel->downLoadAllBook(std::dynamic_pointer_cast<Button>(sender.shared_from_this()));
    }, kControlEventTouchUpInside);
    header->addSubview(comicDownloadOrSuspendBtn);

    auto picture = ImageView::initWithImage(Image::named(kDownloadAllImage));
    Rect f = picture->frame();
    // Placed from the button's right edge: 5 + 60 + 2 = 67.
    f.origin = Point{comicDownloadOrSuspendBtn->frame().maxX() + 2, 10};
    picture->setFrame(f);
    header->addSubview(picture);

    sortButton = Button::buttonWithType(ButtonType::Custom);
    sortButton->setFrame(Rect(250, 5, 45, 20));
    sortButton->setTitle(kSortAscendingTitle);
    sortButton->titleLabel()->setFont(Font::systemFont(kHeaderFontSize));
    sortButton->setTitleColor(Color::darkGray());
    sortButton->setBackgroundColor(Color::white());
    sortButton->addTarget(self(), [weak](Control&) {
        if (auto panel = weak.lock()) panel->chapterSort();
    }, kControlEventTouchUpInside);
    header->addSubview(sortButton);

    chapterTableView->addSubview(header);
}

long ChapterView::tableView_numberOfRowsInSection(TableView&, long) { return long(chapterList.size()); }

std::shared_ptr<TableViewCell> ChapterView::tableView_cellForRowAtIndexPath(TableView& tableView, const IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<ChapterCell>(tableView.dequeueReusableCellWithIdentifier(ChapterCell::kReuseIdentifier));
    if (!cell) {
        cell = NibRegistry::firstObject<ChapterCell>(ChapterCell::kNibName, self());
        // Without a registered interface file the row is a bare cell whose labels, pictures and
        // button are null, which is why ChapterCell and the next lines check them.
        if (!cell) cell = std::make_shared<ChapterCell>();
        cell->setBackgroundColor(Color::white());
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        cell->chapterView = self();
    }
    // Set on every call, since a reused cell may have been the last row before. With 5 chapters
    // only row 4 passes, as 4 + 1 = 5.
    if (cell->rimCompartImage1) cell->rimCompartImage1->setHidden(ip.row + 1 != long(chapterList.size()));
    cell->is_vip = _is_vip;
    cell->chapter = ip.row >= 0 && size_t(ip.row) < chapterList.size() ? chapterList[size_t(ip.row)] : nullptr;
    // The cell reads its chapter during layout only; without this a reused cell would go on
    // showing the previous chapter.
    cell->setNeedsLayout();
    return cell;
}

void ChapterView::tableView_didSelectRowAtIndexPath(TableView& tableView, const IndexPath& ip) {
    auto cell = tableView.cellForRowAtIndexPath(ip);
    // Without a cell the highlight is skipped, but the chapter is still passed on below.
    if (cell) {
        setTextColour(cell, ChapterCell::kChapterNameTag, Color::white());
        setTextColour(cell, ChapterCell::kImageCountTag, Color::white());
        auto selected = View::create(cell->bounds());
        selected->setBackgroundColor(selectedGreen());
        cell->setSelectedBackgroundView(selected);
        std::weak_ptr<ChapterView> weak = self();
        std::weak_ptr<TableViewCell> weakCell = cell;
        // Fires once after 0.2 seconds to take the highlight back. Both pointers are weak, so the
        // timer keeps neither panel nor cell alive and does nothing if either has gone.
        Timer::scheduled(kDeselectDelay, false, [weak, weakCell](Timer& timer) {
            auto panel = weak.lock();
            auto c = weakCell.lock();
            if (panel && c) panel->didDeselectRowAtIndexPath(c);
            timer.invalidate();
        });
    }
    if (ip.row >= 0 && size_t(ip.row) < chapterList.size()) readCurrentChapter(chapterList[size_t(ip.row)]);
}

// Undoes each change made on selection; a colour added there must be reset here too, or it would
// stay on the cell when it is reused for another chapter.
void ChapterView::didDeselectRowAtIndexPath(const std::shared_ptr<TableViewCell>& cell) {
    if (!cell) return;
    setTextColour(cell, ChapterCell::kChapterNameTag, Color::black());
    setTextColour(cell, ChapterCell::kImageCountTag, Color::black());
    cell->setSelectedBackgroundView(nullptr);
    cell->contentView()->setBackgroundColor(Color::white());
}

void ChapterView::sortChapter() { chapterList.clear(); }

void ChapterView::chapterSort() {
    const bool wasAscending = ascending;
    ascending = !ascending;
    // The title follows the new order: the first tap turns ascending from true to false and shows
    // kSortDescendingTitle.
    if (sortButton) sortButton->setTitle(wasAscending ? kSortDescendingTitle : kSortAscendingTitle);
    sortChapter();
    if (chapterTableView) chapterTableView->reloadData();
}

void ChapterView::updateData() {
    sortChapter();
    bool anyToDownload = false;
    for (const auto& c : chapterList)
        if (c && (c->downloadStatus() == 0 || c->downloadStatus() == 3)) anyToDownload = true;
    if (comicDownloadOrSuspendBtn) comicDownloadOrSuspendBtn->setTitle(anyToDownload ? kDownloadAllTitle : kCancelAllTitle);
    if (chapterTableView) chapterTableView->reloadData();
}

// Sums whole chapter sizes, without deducting the part already downloaded. Null entries are
// skipped and an empty list gives 0.
int64_t ChapterView::getAllDownloadImageSize() const {
    int64_t sum = 0;
    for (const auto& c : chapterList)
        if (c && c->downloadPercent() <= kPercentDone) sum += c->downloadImageSize();
    return sum;
}

void ChapterView::downLoadAllBook(const std::shared_ptr<Button>& button) {
    // The button's title serves as its state: only kDownloadAllTitle leads to the question, so a
    // change of wording must go through that constant.
    if (!button || button->titleForState(kControlStateNormal) != kDownloadAllTitle) return;
    downloadAllButton_ = button;
    const double megabytes = double(getAllDownloadImageSize()) / 1024.0;
    // The sum is in kilobytes. 1572864 becomes 1536 megabytes, over 1024, and reads 1.50GB;
    // exactly 1024 megabytes still reads 1024.00MB.
    const std::string message = megabytes > 1024 ? formatSize(kGigabytesFormat, megabytes / 1024.0)
                                                 : formatSize(kMegabytesFormat, megabytes);
    Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
        message, std::string(kAlertTitle), 0, std::string("取消"), std::string("确定"),
        std::static_pointer_cast<TqAlertViewDelegate>(self()));
}

void ChapterView::drawRect(GraphicsContext& context, const Rect&) { Utility::drawRectLine(context); }
