/*
 * Draws one chapter's download row and turns its button into calls on the download manager or, in
 * edit mode, on the delegate. Either update method binds the button and fills the row; the normal
 * one also reads the manager's status and registers for the chapter's notices. Those notices and
 * the taps then move `type`, which decides what the next tap does and whether progress is shown.
 */
#include "class/download/DetailDownLoadTableViewCell.h"

#include "class/common/Notices.h"

#include <algorithm>

#include "class/download/DownloadManagerTwo.h"
#include "class/download/DownloadPageDelegates.h"
#include "class/download/SProgressView.h"
#include "class/store/DownloadChapter1.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Label.h"

using namespace platform;

std::shared_ptr<DetailDownLoadTableViewCell> DetailDownLoadTableViewCell::create(double width) {
    auto cell = std::make_shared<DetailDownLoadTableViewCell>();
    cell->setFrame(Rect(0, 0, width, kRowHeight));
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    auto content = cell->contentView();
    content->setBackgroundColor(Color::rgb255(242, 242, 242));
    auto label = [&](const Rect& frame, double size, const Color& color) {
        auto l = Label::create(frame);
        l->setFont(Font::systemFont(size));
        l->setTextColor(color);
        l->setBackgroundColor(Color::clear());
        content->addSubview(l);
        return l;
    };
    cell->chapterName = label(Rect(15, 6, width - 85, 20), 15, Color::hex(0x333333));
    cell->typeLabel = label(Rect(15, 29, 90, 16), 12, Color::hex(0x7cad16));
    cell->percentLabel = label(Rect(110, 29, width - 180, 16), 12, Color::hex(0x666666));
    cell->SProgressDetailView = SProgressView::initWithFrame(Rect(15, 49, width - 85, 3));
    content->addSubview(cell->SProgressDetailView);
    cell->detailCellBtn = Button::buttonWithType(ButtonType::Custom);
    cell->detailCellBtn->setFrame(Rect(width - 56, 9, 40, 40));
    content->addSubview(cell->detailCellBtn);
    return cell;
}

DetailDownLoadTableViewCell::~DetailDownLoadTableViewCell() { NotificationCenter::defaultCenter().removeObserver(this); }

// The name is written only when the record object changes. Callers check for null first, as the
// record is read here at once.
void DetailDownLoadTableViewCell::take(const std::shared_ptr<DownloadChapter1>& record) {
    if (record != info) {
        info = record;
        chapterName->setText(record->chapterName().value_or(std::string()));
    }
}

// A reused row may carry the handler of the other mode, so the old target goes first; otherwise
// one tap could both start a download and change the selection. The handler holds the cell weakly,
// since the cell owns the button that keeps it.
void DetailDownLoadTableViewCell::bindButton(bool normalMode) {
    detailCellBtn->removeTarget(nullptr);
    std::weak_ptr<DetailDownLoadTableViewCell> weak = self();
    detailCellBtn->addTarget(self(), [weak, normalMode](Control&) {
        auto c = weak.lock();
        if (!c) return;
        if (normalMode)
            c->downOrStopMethod();
        else
            c->clickCell();
    }, kControlEventTouchUpInside);
}

void DetailDownLoadTableViewCell::showPercent(int64_t percent) {
    percent = std::min<int64_t>(percent, 100);
    percentLabel->setText("已下载 " + std::to_string(percent) + "%");
    SProgressDetailView->update(Rect(0, 0, SProgressDetailView->frame().size.width, SProgressDetailView->frame().size.height));
    SProgressDetailView->setProgress(double(percent));
}

// Serves a pause and a failure alike. Type 5 also shuts out progress reports that arrive late, so
// they can't turn the row back to loading.
void DetailDownLoadTableViewCell::paused() {
    type = 5;
    typeLabel->setText("已暂停");
    detailCellBtn->setImage(Image::named("play.png"));
}

void DetailDownLoadTableViewCell::updateInfo_withRefreshCell(const std::shared_ptr<DownloadChapter1>& record,
                                                             bool refreshCell) {
    // Bound before the early return, so a call without a refresh still takes the button out of
    // selection mode.
    bindButton(true);
    if (!record || !refreshCell) return;
    take(record);
    refresh = true;
    auto& center = NotificationCenter::defaultCenter();
    // Drops the previous chapter's registrations; without this a reused row would follow two
    // chapters, and a repeated refresh would handle each notice twice.
    center.removeObserver(this);
    std::weak_ptr<DetailDownLoadTableViewCell> weak = self();
    const std::string id = record->chapterId().value_or(std::string());
    if (!id.empty()) {
        kChapterPercent.observe(self(), id, [weak](const int64_t& percent) {
            if (auto c = weak.lock()) c->drowProgress(percent);
        });
        kChapterFail.observe(self(), id, [weak] {
            if (auto c = weak.lock()) c->failcell();
        });
    }
    kAllStartDetailCell.observe(self(), &DetailDownLoadTableViewCell::allStartDetailCell);
    kAllStopDownLoadChapter.observe(self(), &DetailDownLoadTableViewCell::allStopChapter);

    detailCellBtn->setHidden(false);
    switch (DownloadManagerTwo::shareDownloadManagerObj()->getDownloadStatusWithDownloadChapter(record)) {
        case DownloadManagerTwo::kStatusNone:
            typeLabel->setText("没有下载");
            detailCellBtn->setImage(Image::named("detailBegin"));
            type = 0;
            break;
        case DownloadManagerTwo::kStatusRunning:
            typeLabel->setText("正在下载");
            detailCellBtn->setImage(Image::named("detailStop"));
            type = 4;
            break;
        // A queued chapter gets type 4 too, so a tap stops it just as it does a running one.
        case DownloadManagerTwo::kStatusWaiting:
            typeLabel->setText("等待下载");
            detailCellBtn->setImage(Image::named("detailStop"));
            type = 4;
            break;
        case DownloadManagerTwo::kStatusPaused:
            paused();
            break;
        default:
            typeLabel->setText("下载完成");
            detailCellBtn->setHidden(true);
            type = 0;
            break;
    }
    showPercent(record->downloadPercent());
}

void DetailDownLoadTableViewCell::updateInfo_isShowDelBtn_wihtIndexRow_withRefreshCell(
    const std::shared_ptr<DownloadChapter1>& record, bool selected, long index, bool) {
    if (!record) return;
    take(record);
    // Keeps drowProgress from overwriting the row while chapters are being selected.
    type = 5;
    const int64_t percent = record->downloadPercent();
    showPercent(percent);
    const bool pending =
        DownloadManagerTwo::shareDownloadManagerObj()->isPending(record->chapterId().value_or(std::string()));
    // A full percentage wins over the queue: 100 reads as complete even if still pending, while 40
    // reads as loading when pending and paused when not.
    typeLabel->setText(percent == 100 ? "下载完成" : pending ? "正在下载" : "已暂停");
    row = index;
    detailCellBtn->setHidden(false);
    detailCellBtn->setImage(Image::named(selected ? "detailSelect" : "detailSelectNo"));
    bindButton(false);
}

void DetailDownLoadTableViewCell::downOrStopMethod() {
    if (!info) return;
    auto manager = DownloadManagerTwo::shareDownloadManagerObj();
    if (type == 4) {
        // Type 5 is set before the manager is told, so a progress notice sent during the stop is
        // ignored.
        paused();
        manager->stopDownloadChapterList_WithImgType({info}, info->imageType().value_or(std::string()));
    } else if (type == 5 || type == 0) {
        kDowning.post();
        typeLabel->setText("等待下载");
        manager->beginDownloadChapterList_WithImgType({info}, "");
        type = 4;
        detailCellBtn->setImage(Image::named("detailStop"));
        // Registers for this chapter's notices again and replaces the waiting text and type set
        // above with the manager's own answer.
        updateInfo_withRefreshCell(info, true);
    }
}

void DetailDownLoadTableViewCell::clickCell() {
    if (auto d = delegate.lock()) d->changeSelectArr(row);
}

// At 100 or more the row is finished and the button hidden, whether or not `refresh` is set; a
// lower figure is shown only once a normal-mode update has set it.
void DetailDownLoadTableViewCell::drowProgress(int64_t percent) {
    if (type == 5) return;
    if (percent >= 100) {
        type = 0;
        typeLabel->setText("下载完成");
        detailCellBtn->setHidden(true);
        showPercent(100);
    } else if (refresh) {
        type = 4;
        typeLabel->setText("正在下载");
        showPercent(percent);
    }
}

void DetailDownLoadTableViewCell::failcell() { paused(); }

void DetailDownLoadTableViewCell::allStopChapter() {
    // A finished chapter keeps its complete text instead of turning to paused.
    if (info && info->downloadPercent() >= 100) return;
    paused();
}

// Marks the row only and starts nothing itself; type 4 lets drowProgress accept reports again
// after a pause.
void DetailDownLoadTableViewCell::allStartDetailCell() {
    if (info && info->downloadPercent() >= 100) return;
    typeLabel->setText("等待下载");
    type = 4;
    detailCellBtn->setImage(Image::named("detailStop"));
}
