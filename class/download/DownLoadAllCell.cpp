/*
 * Draws one comic's row in the download list and starts, stops or selects it by one button.
 * updateInfo fills the row for normal use and has updateNotification register it under the comic's
 * id; progress and completion then come in through addChange. `type` ties these together: 4 means
 * loading, so a tap stops; 5 means stopped or being selected, so reports are ignored; 2 means
 * complete or about to start. A change of comic needs a new registration, since the progress
 * notices are keyed by id.
 */
#include "class/download/DownLoadAllCell.h"

#include "class/common/Notices.h"

#include <algorithm>

#include "class/download/DownloadManagerTwo.h"
#include "class/download/DownloadPageDelegates.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/DownloadChapter1.h"
#include "class/store/DownloadComic.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/WebImage.h"

using namespace platform;

namespace {
std::shared_ptr<DatabaseManager2> store() {
    auto pm = PersistenceManager::sharePersistenceManagerObj();
    return pm ? pm->databaseManager2() : nullptr;
}
std::shared_ptr<Label> makeLabel(const Rect& frame, double size, const Color& color) {
    auto l = Label::create(frame);
    l->setFont(Font::systemFont(size));
    l->setTextColor(color);
    l->setBackgroundColor(Color::clear());
    return l;
}
}  // namespace

std::shared_ptr<DownLoadAllCell> DownLoadAllCell::create(double width) {
    auto cell = std::make_shared<DownLoadAllCell>();
    cell->setFrame(Rect(0, 0, width, kRowHeight));
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    auto content = cell->contentView();
    content->setBackgroundColor(Color::rgb255(242, 242, 242));
    cell->headerImageView = ImageView::create(Rect(12, 10, 64, 85));
    cell->headerImageView->setImage(Image::named("recommend_comic_default"));
    content->addSubview(cell->headerImageView);
    // 88 is the text's left edge and 60 the room kept at the right: at width 320 the text is 172
    // wide and ends at 260, 8 short of the button.
    const double textWidth = width - 88 - 60;
    cell->comicName = makeLabel(Rect(88, 14, textWidth, 22), 16, Color::hex(0x333333));
    cell->chapterName = makeLabel(Rect(88, 44, textWidth, 18), 13, Color::hex(0x666666));
    cell->percent = makeLabel(Rect(88, 68, textWidth, 18), 13, Color::hex(0x7cad16));
    for (const auto& l : {cell->comicName, cell->chapterName, cell->percent}) content->addSubview(l);
    cell->loadBtn = Button::buttonWithType(ButtonType::Custom);
    cell->loadBtn->setFrame(Rect(width - 52, 30, 44, 44));
    cell->loadBtn->setHidden(true);
    content->addSubview(cell->loadBtn);
    std::weak_ptr<DownLoadAllCell> weak = cell;
    kShowUpdateNotification.observe(cell, [weak] {
        if (auto c = weak.lock()) c->updateNotification();
    });
    return cell;
}

DownLoadAllCell::~DownLoadAllCell() { NotificationCenter::defaultCenter().removeObserver(this); }

void DownLoadAllCell::setLines(const std::string& first, const std::string& second) {
    chapterName->setText(first);
    percent->setText(second);
}

void DownLoadAllCell::setButton(const char* image) {
    loadBtn->setHidden(false);
    loadBtn->setImage(Image::named(image));
}

void DownLoadAllCell::showComplete(int64_t chapters) {
    type = 2;
    setLines("共" + std::to_string(chapters) + "章", kCompleteText);
    loadBtn->setHidden(true);
    loadBtn->setBackgroundImage(nullptr);
}

void DownLoadAllCell::bindButton(bool listMode) {
    loadBtn->removeTarget(nullptr);
    std::weak_ptr<DownLoadAllCell> weak = self();
    loadBtn->addTarget(self(), [weak, listMode](Control&) {
        auto c = weak.lock();
        if (!c) return;
        if (listMode)
            c->downOrStopMethod();
        else
            c->clickCell();
    }, kControlEventTouchUpInside);
}

void DownLoadAllCell::updateInfo(const std::shared_ptr<DownloadComic>& record) {
    if (!record) return;
    // Compared by object, so a reload with the same record keeps the chapter progress. The cover
    // is compared by URL apart from that, and a new record with the same URL doesn't load it
    // again.
    if (record != comic) {
        if (record->coverUrl() != coverUrl_) {
            coverUrl_ = record->coverUrl();
            setImageWithURL(headerImageView, coverUrl_, Image::named("recommend_comic_default"));
        }
        comic = record;
        // Forgets the last comic's chapter, so addChange doesn't hold its higher percentage
        // against a chapter of the same name here.
        progressChapter.clear();
        comicName->setText(record->comicName());
        addAllNot();
        setLines(kWaitingText, kUnfinishedText);
    }
    bindButton(true);
    // A loading row (type 4) is left alone, or each reload would replace its percentage with the
    // waiting text until the next report. With no chapter outstanding the row shows as complete.
    if (comic->downloadingChapterCount() >= 1 && type != 4) {
        setLines(kWaitingText, kUnfinishedText);
        loadBtn->setHidden(false);
        checkIsDowning();
    } else if (comic->downloadingChapterCount() <= 0) {
        showComplete(comic->downloadChapterCount());
    }
}

void DownLoadAllCell::updateInfo_isShowDelBtn_wihtIndexRow(const std::shared_ptr<DownloadComic>& record, bool selected,
                                                            long index) {
    if (!record) return;
    if (record != comic) comic = record;
    loadBtn->setBackgroundImage(nullptr);
    row = index;
    show = selected;
    type = 5;
    loadBtn->setHidden(false);
    if (record->coverUrl() != coverUrl_) {
        coverUrl_ = record->coverUrl();
        setImageWithURL(headerImageView, coverUrl_, Image::named("recommend_comic_default"));
    }
    comicName->setText(record->comicName());
    loadBtn->setImage(Image::named(selected ? "selectOk" : "selectNone"));
    bindButton(false);
}

void DownLoadAllCell::checkIsDowning() {
    // The records of the main-queue context are read here, on the main thread.
    auto db = store();
    if (!comic || !db) return;
    const auto records = db->inMainGetAllDownloadChapterWichComicID(comic->comicId());
    const auto manager = DownloadManagerTwo::shareDownloadManagerObj();
    bool downing = false;
    // One pending chapter is enough to show the whole comic as loading. With none, only the
    // picture changes and `type` stays.
    for (const auto& r : records)
        if (r && manager->isPending(r->chapterId().value_or(std::string()))) downing = true;
    if (downing) {
        type = 4;
        loadBtn->setImage(Image::named("stop_two"));
    } else {
        loadBtn->setImage(Image::named("download_two"));
    }
}

void DownLoadAllCell::updateNotification() {
    auto& center = NotificationCenter::defaultCenter();
    // This removes every registration of the cell, the one that leads back here included, so that
    // one is made again below. Skipping the removal would leave the last comic's notices in place
    // and double the rest.
    center.removeObserver(this);
    std::weak_ptr<DownLoadAllCell> weak = self();
    kShowUpdateNotification.observe(self(), &DownLoadAllCell::updateNotification);
    if (comic) {
        const std::string id = comic->comicId();
        // Both counts share one handler; `pages` tells addChange which it got. The id is captured
        // by value, so addChange can tell when the row has moved to another comic.
        for (const auto* family : {&kComicPageProgress, &kComicTucaoProgress}) {
            const bool pages = family == &kComicPageProgress;
            family->observe(self(), id, [weak, id, pages](const DownloadProgress& p) {
                if (auto c = weak.lock()) c->addChange(id, &p, pages, nullptr);
            });
        }
        kComicDownloadOver.observe(self(), id, [weak, id](const DownloadOver& o) {
            if (auto c = weak.lock()) c->addChange(id, nullptr, false, &o);
        });
    }
    kAllStop.observe(self(), &DownLoadAllCell::allStop);
    kAllDownLoad.observe(self(), &DownLoadAllCell::allDownLoad);
    kDetailAllDownload.observe(self(), &DownLoadAllCell::detailAllDownload);
    kAllStopDownLoadChapter.observe(self(), &DownLoadAllCell::allStopComic);
}

void DownLoadAllCell::addAllNot() {
    dispatchMainWeak(self(), [](DownLoadAllCell& c) { c.updateNotification(); });
}

void DownLoadAllCell::addChange(const std::string& comicId, const DownloadProgress* progress, bool pages,
                                const DownloadOver* over) {
    // The notice is for a comic the row no longer shows: its figures are dropped and the row
    // registers under its present comic.
    if (!comic || comic->comicId() != comicId) {
        setLines(kWaitingText, kUnfinishedText);
        updateNotification();
        return;
    }
    if (type == 5) return;
    auto tell = [&](const std::string& text) {
        if (auto d = delegate.lock()) d->changeLabelText(text);
    };
    if (progress) {
        const int64_t n = progress->imageCount;
        if (n == 0) return;
        if (pages)
            pageCount = int32_t(progress->completeCount);
        else
            tucaoCount = int32_t(progress->completeCount);
        // Pictures and comment files make up half each, both measured against imageCount. With 20
        // pictures, 10 of them done and 4 comment files, (10 + 4) * 100 / 40 gives 35. The early
        // return for zero keeps this division valid.
        const int32_t share = int32_t((int64_t(pageCount) + tucaoCount) * 100 / (2 * n));
        const std::string name = progress->chapterName;
        // Pictures and comment files are counted apart, and a resume counts them again from nothing:
        // what one report lacks is no step back of the chapter.
        percentCount = name == progressChapter ? std::max(percentCount, share) : share;
        // Set only after the comparison above; earlier, the names would always match and a new
        // chapter would keep the last one's percentage.
        progressChapter = name;
        setLines("正在下载 " + name, "已下载 " + std::to_string(percentCount) + "%");
        type = 4;
        setButton("stop_two");
        tell("正在下载 " + name);
        return;
    }
    if (!over) return;
    pageCount = tucaoCount = 0;
    progressChapter.clear();
    const int64_t finished = over->downloadChapterCount;
    // updateInfo, allStop and allDownLoad choose their text from these counts, so the record must
    // have them before they next run.
    comic->setDownloadChapterCount(finished);
    comic->setDownloadingChapterCount(over->downloadingChapterCount);
    tell("");
    // The chapter that completed is still listed when its "over" arrives.
    size_t pendingOfComic = 0;
    for (const auto& p : DownloadManagerTwo::shareDownloadManagerObj()->backDownLoadArr())
        pendingOfComic += p && p->comicId() == comic->comicId();
    // With 3 chapters of this comic listed, two remain and the row waits for their reports; with
    // 1, the finished one itself, the comic is complete.
    if (pendingOfComic > 1) return;
    kChangeCloudType.post();
    showComplete(finished);
}

void DownLoadAllCell::allStop() {
    dispatchMainWeak(self(), [](DownLoadAllCell& c) {
        c.type = 5;
        if (auto d = c.delegate.lock()) d->changeLabelText("");
        // In a row with nothing outstanding only `type` changes, so its complete text stays.
        if (c.comic && c.comic->downloadingChapterCount() >= 1) {
            c.setLines(kPausedTitle, kPausedText);
            c.setButton("download_two");
        }
        if (DownloadManagerTwo::shareDownloadManagerObj()->backDownLoadArr().empty())
            kChangeCloudType.post();
    });
}

void DownLoadAllCell::allDownLoad() {
    // Leaves type 5, at which addChange would ignore the coming progress. This only readies the
    // row; the manager isn't told to start anything here.
    type = 2;
    if (!comic) return;
    if (comic->downloadingChapterCount() < 1) {
        showComplete(comic->downloadChapterCount());
        return;
    }
    addAllNot();
    setLines(kPreparingText, kPreparingText);
    setButton("stop_two");
}

void DownLoadAllCell::downOrStopMethod() {
    auto db = store();
    if (!comic || !db) return;
    auto manager = DownloadManagerTwo::shareDownloadManagerObj();
    if (type == 4) {
        // Type and registrations go first, so notices sent while the manager stops can't set the
        // row back to loading. The registrations return with the next start, or when updateInfo
        // gets another record.
        type = 5;
        NotificationCenter::defaultCenter().removeObserver(this);
        manager->stopDownloadChapterList_WithImgType(db->inMainGetAllDownloadChapterWichComicID(comic->comicId()), "");
        allStop();
        return;
    }
    if (type != 5 && type != 2) return;
    kDowning.post();
    addAllNot();
    type = 2;
    if (!manager->backDownLoadArr().empty()) setLines(kPreparingText, kPreparingText);
    // Left-over counts would enter the new run's first report: an old tucaoCount of 20 would add
    // 50% to a chapter of 20 pictures.
    pageCount = tucaoCount = 0;
    // Read on the main thread: the records belong to the main-queue context.
    DownloadManagerTwo::ChapterList unfinished;
    // Finished chapters are left out, so a restart doesn't queue them again.
    for (const auto& r : db->inMainGetAllDownloadChapterWichComicID(comic->comicId()))
        if (r && !r->isFinishDownload()) unfinished.push_back(r);
    setButton("stop_two");
    manager->beginDownloadChapterList_WithImgType(unfinished, "");
}

void DownLoadAllCell::clickCell() {
    if (auto d = delegate.lock()) d->changeSelectArr(row);
}
