/*
 * Builds the chapter page of one comic and turns its buttons into calls on the download manager,
 * the store and the reader. comicID_ and comicName_ have to be set before the view loads, because
 * the header and the table's predicate are built from them there. The table holds the page's mode:
 * type 0 is the plain list and type 1 is edit mode, with selectedArr running parallel to the
 * listed chapters. A deletion goes from the alert to a worker and returns to the main thread in
 * finishDeletion, with isDeling_ set for the whole trip.
 */
#include "class/download/Kuv_Two_DetailDownLoadViewController.h"

#include "class/common/Notices.h"

#include "class/common/Utility.h"
#include "class/common/Routes.h"
#include "class/download/DownLoadDetailTableView.h"
#include "class/download/DownloadManagerTwo.h"
#include "class/download/DownloadTaskTwo.h"
#include "class/model/ComicInfoDTO.h"
#include "class/reader/ReadComicManager.h"
#include "class/common/AppServices.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/DownloadChapter1.h"
#include "class/store/DownloadComic1.h"
#include "class/store/PersistenceManager.h"
#include "platform/coredata/Predicate.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TabBarController.h"

using namespace platform;

namespace {
const Color kGrey = Color::rgb255(242, 242, 242);
// These strips decide the table's frame: it starts at 64 + 40 = 104 and ends 44 above the bottom,
// so a view 568 high leaves it 420.
constexpr double kTopBarHeight = 64;
constexpr double kHeaderHeight = 40;
constexpr double kButtonBarHeight = 44;

std::shared_ptr<DatabaseManager2> store() {
    auto pm = PersistenceManager::sharePersistenceManagerObj();
    return pm ? pm->databaseManager2() : nullptr;
}
}  // namespace

// The page needs a shared_ptr owner from the start: self() relies on shared_from_this, which
// throws without one.
std::shared_ptr<Kuv_Two_DetailDownLoadViewController> Kuv_Two_DetailDownLoadViewController::init() {
    return std::make_shared<Kuv_Two_DetailDownLoadViewController>();
}

// Drops whatever observeComic left registered. The raw pointer is passed because self() no longer
// works here: the last shared owner is already gone.
Kuv_Two_DetailDownLoadViewController::~Kuv_Two_DetailDownLoadViewController() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

void Kuv_Two_DetailDownLoadViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    const Rect b = view()->bounds();
    const double w = b.size.width, h = b.size.height;
    view()->setBackgroundColor(kGrey);
    std::weak_ptr<Kuv_Two_DetailDownLoadViewController> weak = self();

    topBarView = TopBarView::initWithFrame(Rect(0, 0, w, kTopBarHeight));
    topBarView->setDelegate(self());
    if (topBarView->title()) topBarView->title()->setText(kTitle);
    if (topBarView->optionBtn()) topBarView->optionBtn()->setHidden(true);
    view()->addSubview(topBarView);

    // Ties a tap to a member function and adds the button to the view. The handler holds the page
    // weakly, since the page owns the button and a strong pointer would form a cycle.
    auto wire = [&](const std::shared_ptr<Button>& btn, void (Kuv_Two_DetailDownLoadViewController::*fn)()) {
        btn->addTarget(self(), [weak, fn](Control&) {
            if (auto p = weak.lock()) ((*p).*fn)();
        }, kControlEventTouchUpInside);
        view()->addSubview(btn);
    };
    detailDownLoadLabel = Button::buttonWithType(ButtonType::Custom);
    detailDownLoadLabel->setFrame(Rect(0, kTopBarHeight, w, kHeaderHeight));
    detailDownLoadLabel->setTitle("     " + comicName_);
    detailDownLoadLabel->setTitleColor(Color::hex(0x333333));
    detailDownLoadLabel->titleLabel()->setFont(Font::systemFont(15));
    detailDownLoadLabel->setContentHorizontalAlignment(ControlContentHorizontalAlignment::Left);
    detailDownLoadLabel->setBackgroundColor(Color::white());
    wire(detailDownLoadLabel, &Kuv_Two_DetailDownLoadViewController::pushComicHomePage);

    const double tableY = kTopBarHeight + kHeaderHeight;
    detailDownLoadTableView = DownLoadDetailTableView::init(Rect(0, tableY, w, h - tableY - kButtonBarHeight));
    // Context, entity, predicate and sort order have to be in place before
    // createFetchTableViewInfomation is called below.
    if (auto db = store()) detailDownLoadTableView->setContext(db->downLoadContext());
    detailDownLoadTableView->setEntityName("DownloadChapter");
    detailDownLoadTableView->setPredicate(Predicate::equal("comicId", Value(comicID_)));
    detailDownLoadTableView->setSortArray({SortDescriptor("chapterIndex", true)});
    detailDownLoadTableView->setBackgroundColor(kGrey);
    detailDownLoadTableView->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    detailDownLoadTableView->setAutoresizingMask(kAutoresizingFlexibleHeight | kAutoresizingFlexibleWidth);
    detailDownLoadTableView->cellDidSelectToPush = [weak](const std::shared_ptr<DownloadChapter1>& r) {
        if (auto p = weak.lock()) p->pushToRead(r);
    };
    detailDownLoadTableView->createFetchTableViewInfomation();
    view()->addSubview(detailDownLoadTableView);

    // Centred across the page: x = (320 - 120) / 2 = 100 on a width of 320. It stays hidden until
    // finishDeletion finds no chapters left.
    wushujuImg = ImageView::create(Rect((w - 120) / 2, tableY + 80, 120, 100));
    wushujuImg->setImage(Image::named("wushuju"));
    wushujuImg->setHidden(true);
    view()->addSubview(wushujuImg);

    // The button bar: start all, pause all and edit; in edit mode select all, delete and cancel.
    const double third = w / 3, barY = h - kButtonBarHeight;
    // Start, pause and select all share the left slot, edit and cancel the right one, so the code
    // that shows one of them must hide the others in its slot.
    auto button = [&](double x, const char* title, const Color& colour) {
        auto btn = Button::buttonWithType(ButtonType::Custom);
        btn->setFrame(Rect(x, barY, third, kButtonBarHeight));
        btn->setTitle(title);
        btn->setTitleColor(colour);
        btn->setTitleColor(Color::hex(0xfa4b4b), kControlStateHighlighted);
        btn->titleLabel()->setFont(Font::systemFont(15));
        btn->setBackgroundColor(Color::white());
        // The bar keeps to the bottom when the page is given a shorter view.
        btn->setAutoresizingMask(kAutoresizingFlexibleTopMargin);
        return btn;
    };
    allStartBtn = button(0, "全部开始", Color::hex(0x7cad16));
    wire(allStartBtn, &Kuv_Two_DetailDownLoadViewController::allStart);
    allStopBtn = button(0, "全部暂停", Color::hex(0x666666));
    wire(allStopBtn, &Kuv_Two_DetailDownLoadViewController::allStop);
    editBtn = button(2 * third, "编辑", Color::hex(0x666666));
    wire(editBtn, &Kuv_Two_DetailDownLoadViewController::edit);
    allSelBtn = button(0, "全选", Color::hex(0x666666));
    wire(allSelBtn, &Kuv_Two_DetailDownLoadViewController::allSel);
    delBtn = button(third, "删除", Color::hex(0xfa4b4b));
    wire(delBtn, &Kuv_Two_DetailDownLoadViewController::del);
    cancelBtn = button(2 * third, "取消", Color::hex(0x666666));
    wire(cancelBtn, &Kuv_Two_DetailDownLoadViewController::cancel);
    for (const auto& btn : {allSelBtn, delBtn, cancelBtn}) btn->setHidden(true);

    auto swipe = SwipeGestureRecognizer::create([weak](GestureRecognizer&) {
        if (auto p = weak.lock()) p->back();
    });
    swipe->setDirection(kSwipeDirectionRight);
    view()->addGestureRecognizer(swipe);
    // Runs last because it touches all six buttons and reads the table's rows.
    checkBtnStatus();
}

void Kuv_Two_DetailDownLoadViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto app = AppServices::shared(); app && app->taviTabBarController())
        app->taviTabBarController()->hideTabBar(true, false);
}

// Does nothing during a deletion, while the worker is removing records; finishDeletion reaches it
// again through cancel() once the rows are fetched anew.
void Kuv_Two_DetailDownLoadViewController::checkBtnStatus() {
    if (isDeling_ || !detailDownLoadTableView) return;
    const auto records = detailDownLoadTableView->listedChapters();
    if (records.empty()) {
        for (const auto& btn : {allStartBtn, allStopBtn, cancelBtn, editBtn, allSelBtn, delBtn}) btn->setHidden(true);
        return;
    }
    if (detailDownLoadTableView->type == 1) {
        allStartBtn->setHidden(true);
        allStopBtn->setHidden(true);
        return;
    }
    // The records and the manager belong to the main thread: the scan is short and runs here.
    auto manager = DownloadManagerTwo::shareDownloadManagerObj();
    // The first unfinished chapter decides for the whole page and ends the loop. With percentages
    // 100, 40 and 0 the second one is asked: running or waiting shows pause, another status shows
    // start.
    for (const auto& r : records) {
        if (r->downloadPercent() >= 100) continue;
        const int status = manager->getDownloadStatusWithDownloadChapter(r);
        const bool running = status == DownloadManagerTwo::kStatusRunning || status == DownloadManagerTwo::kStatusWaiting;
        allStopBtn->setHidden(!running);
        allStartBtn->setHidden(running);
        return;
    }
    allStartBtn->setHidden(true);
    allStopBtn->setHidden(true);
}

// Runs on each progress notice, so it scans nothing: progress already means that something is
// downloading and pause is the button to offer. In edit mode both stay hidden, as select all has
// their place.
void Kuv_Two_DetailDownLoadViewController::hiddenOrShowLoadBtn() {
    allStartBtn->setHidden(true);
    allStopBtn->setHidden(detailDownLoadTableView && detailDownLoadTableView->type == 1);
}

// Earlier registrations are removed in both cases, so switching on twice does not deliver a notice
// twice. The names are made from comicID_, which therefore must not change while observing.
void Kuv_Two_DetailDownLoadViewController::observeComic(bool on) {
    auto& center = NotificationCenter::defaultCenter();
    for (const auto& name : {kComicPageProgress.nameFor(comicID_), kComicTucaoProgress.nameFor(comicID_),
                             kComicDownloadOver.nameFor(comicID_)})
        center.removeObserver(this, name);
    if (!on) return;
    std::weak_ptr<Kuv_Two_DetailDownLoadViewController> weak = self();
    for (const auto* family : {&kComicPageProgress, &kComicTucaoProgress})
        family->observe(self(), comicID_, [weak](const DownloadProgress&) {
            if (auto p = weak.lock()) p->hiddenOrShowLoadBtn();
        });
    // The end of a download can change which chapter is the first unfinished one, or leave none,
    // so the records are scanned again.
    kComicDownloadOver.observe(self(), comicID_, [weak](const DownloadOver&) {
        if (auto p = weak.lock()) p->checkBtnStatus();
    });
}

void Kuv_Two_DetailDownLoadViewController::allStart() {
    detailDownLoadTableView->reloadData();
    // Observing begins before the manager is given any work, so the first progress notice is not
    // missed.
    observeComic(true);
    allStartBtn->setHidden(true);
    allStopBtn->setHidden(false);
    const auto records = detailDownLoadTableView->listedChapters();
    bool allDone = true;
    for (const auto& r : records) allDone = allDone && r->downloadPercent() >= 100;
    auto app = AppServices::shared();
    if (allDone) {
        if (app) app->openLumoView_DelayTime("已全部下载完成", 2);
        return;
    }
    auto manager = DownloadManagerTwo::shareDownloadManagerObj();
    int started = 0;
    // Running and waiting chapters are passed over, so they are not handed to the manager a second
    // time. A record without an image type is begun with an empty string.
    for (const auto& r : records) {
        const int status = manager->getDownloadStatusWithDownloadChapter(r);
        if (status != DownloadManagerTwo::kStatusPaused && status != DownloadManagerTwo::kStatusNone) continue;
        manager->beginDownloadChapterList_WithImgType({r}, r->imageType().value_or(std::string()));
        ++started;
    }
    if (started > 0) {
        kAllStartDetailCell.post();
        kDetailAllDownload.post();
    } else if (app) {
        app->openLumoView_DelayTime("已全部在下载任务里", 2);
    }
}

void Kuv_Two_DetailDownLoadViewController::allStop() {
    // Observing ends first: a later progress notice would call hiddenOrShowLoadBtn, which brings
    // pause back and hides start.
    observeComic(false);
    allStopBtn->setHidden(true);
    allStartBtn->setHidden(false);
    auto manager = DownloadManagerTwo::shareDownloadManagerObj();
    for (const auto& r : detailDownLoadTableView->listedChapters())
        manager->stopDownloadChapter_WithImgType(r, r->imageType().value_or(std::string()));
    // The comics list page fetches its rows again on this notice.
    kAllStopDownLoadChapter.post();
}

// Lays out one false flag for each listed chapter; the deletion later matches flag i with row i.
// Outside type 0 the call is ignored, so it cannot wipe a selection already made.
void Kuv_Two_DetailDownLoadViewController::edit() {
    if (detailDownLoadTableView->type != 0) return;
    detailDownLoadTableView->type = 1;
    for (const auto& btn : {allSelBtn, delBtn, cancelBtn}) btn->setHidden(false);
    for (const auto& btn : {allStartBtn, allStopBtn, editBtn}) btn->setHidden(true);
    detailDownLoadTableView->selectedArr.assign(detailDownLoadTableView->listedChapters().size(), false);
    detailDownLoadTableView->reloadData();
}

void Kuv_Two_DetailDownLoadViewController::allSel() {
    detailDownLoadTableView->selectedArr.assign(detailDownLoadTableView->listedChapters().size(), true);
    detailDownLoadTableView->reloadData();
}

// Refused while a deletion runs. The type has to be 0 before checkBtnStatus is called, which would
// otherwise stop after hiding start and pause; with no chapters left, that call also hides the
// edit button shown here.
void Kuv_Two_DetailDownLoadViewController::cancel() {
    if (isDeling_ || detailDownLoadTableView->type == 0) return;
    detailDownLoadTableView->type = 0;
    editBtn->setHidden(false);
    for (const auto& btn : {allSelBtn, delBtn, cancelBtn}) btn->setHidden(true);
    detailDownLoadTableView->selectedArr.clear();
    detailDownLoadTableView->reloadData();
    checkBtnStatus();
}

// Deletes nothing itself: the answer comes back through alertView_clickedButtonAtIndex, which
// checks this tag.
void Kuv_Two_DetailDownLoadViewController::del() {
    Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
        std::string("亲，您确定要删除选中的章节吗？"), std::string("友情提示"), kDeleteAlertTag, std::string("取消"),
        std::string("确定"), self());
}

void Kuv_Two_DetailDownLoadViewController::alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) {
    if (buttonIndex == 1 && alert.tag() == kDeleteAlertTag) deleteDownloadChapter();
}

// Gathers the selection and stops its downloads on the main thread, then leaves the files and
// records to a worker.
void Kuv_Two_DetailDownLoadViewController::deleteDownloadChapter() {
    auto db = store();
    const auto records = detailDownLoadTableView->listedChapters();
    if (!db || records.empty() || isDeling_) return;
    DownloadManagerTwo::ChapterList chosen;
    // Bounded by both sizes, as the rows may have changed since the flags were laid out. Flags
    // false, true, true over three rows choose the second and third.
    for (size_t i = 0; i < records.size() && i < detailDownLoadTableView->selectedArr.size(); ++i)
        if (detailDownLoadTableView->selectedArr[i]) chosen.push_back(records[i]);
    if (chosen.empty()) return;  // nothing selected: the page stays in edit mode
    // Until finishDeletion clears it, a second confirmation returns at the test above, and
    // cancel() and checkBtnStatus hold still.
    isDeling_ = true;
    // Stopped before the folders go: a running task would make its folder again.
    DownloadManagerTwo::shareDownloadManagerObj()->stopDownloadChapterList_WithImgType(chosen, "");
    const bool all = chosen.size() == records.size();
    const std::string comicId = comicID_;
    // The worker shares ownership of the mutex and has its own copy of the id, so it can finish
    // after the page has been closed.
    auto lock = lock_;
    std::weak_ptr<Kuv_Two_DetailDownLoadViewController> weak = self();
    dispatchGlobal([db, chosen, all, comicId, lock, weak] {
        // The pictures the stopped chain had fetched are written first, so none makes its folder again.
        DownloadTaskTwo::fileQueue()->sync([] {});
        {
            std::lock_guard<std::mutex> guard(*lock);
            for (const auto& r : chosen)
                PersistenceManager::deleteDownloadChapter(comicId, r->chapterId().value_or(std::string()));
            db->inThreadDeleteDownloadChapterList(chosen);
            // With every chapter chosen, the comic's record and folder go too and there are no
            // counters left to correct.
            if (all) {
                db->inThreadDelDownLoadComicID(comicId);
                PersistenceManager::deleteDownloadComic(comicId);
            } else if (auto comic = db->inThreadGetDownloadComicWithComic(comicId)) {
                // Keeps a counter from going below zero: 20 counted pages less a chapter of 30
                // gives 0, not -10.
                auto floor0 = [](int64_t v) { return std::max<int64_t>(v, 0); };
                for (const auto& r : chosen) {
                    // A finished chapter is taken from the download totals, another one from the
                    // downloading totals. With 5 finished chapters of 120 pages together, deleting
                    // one of 30 pages leaves 4 and 90.
                    if (r->downloadPercent() == 100) {
                        comic->setDownloadChapterCount(floor0(comic->downloadChapterCount() - 1));
                        comic->setDownloadPageCount(floor0(comic->downloadPageCount() - r->imageCount()));
                        comic->setDownloadPageSize(floor0(comic->downloadPageSize() - r->imageSize()));
                    } else {
                        // Everything the chapter counted goes: its files were deleted with it.
                        comic->setDownloadingChapterCount(floor0(comic->downloadingChapterCount() - 1));
                        comic->setDownloadingPageCount(floor0(comic->downloadingPageCount() - r->imageCount()));
                        comic->setDownloadingPageSize(floor0(comic->downloadingPageSize() - r->imageSize()));
                        // Completed pages are counted apart from the chapter's full page count: a
                        // 40-page chapter with 15 pages done takes 40 from the count above and 15
                        // from this one.
                        comic->setDownloadingCompletePageCount(
                            floor0(comic->downloadingCompletePageCount() - r->pageCompleteCount()));
                        comic->setDownloadingCompleteTucaoCount(
                            floor0(comic->downloadingCompleteTucaoCount() - r->tucaoCompleteCount()));
                    }
                    // Without this the comic would go on naming a deleted chapter as the one being
                    // downloaded.
                    if (comic->downloadingChapterName() == r->chapterName()) comic->setDownloadingChapterName(std::string());
                }
                db->inThreadUpdateDownlaodComicWithComic(comic);
            }
        }
        // The widgets belong to the main thread. If the page is gone by then, the deletion still
        // stands and only the refresh is dropped.
        dispatchMain([weak, all] {
            if (auto p = weak.lock()) p->finishDeletion(all);
        });
    });
}

void Kuv_Two_DetailDownLoadViewController::finishDeletion(bool emptied) {
    // Fetched again first, so the test for an empty list sees the rows that are left after the
    // deletion.
    detailDownLoadTableView->createFetchTableViewInfomation();
    if (emptied || detailDownLoadTableView->listedChapters().empty()) {
        kReSetDataArr.post();
        detailDownLoadTableView->setHidden(true);
        wushujuImg->setHidden(false);
    }
    // Cleared before cancel(), which would otherwise return at once and leave the page in edit
    // mode.
    isDeling_ = false;
    cancel();
}

void Kuv_Two_DetailDownLoadViewController::pushComicHomePage() {
    auto dto = ComicInfoDTO::init();
    dto->setComicId(comicID_);
    dto->setName(comicName_);
    auto page = Routes::comicDetail(dto);
    if (auto nav = navigationController(); nav && page) nav->pushViewController(page, true);
    // Coming back from the comic's page then shows the plain list; outside edit mode the call
    // changes nothing.
    cancel();
}

void Kuv_Two_DetailDownLoadViewController::pushToRead(const std::shared_ptr<DownloadChapter1>& record) {
    if (!record) return;
    auto reader = ReadComicManager::initReaderWithComicId_chapterId_pageId(record->comicId(), record->chapterId(),
                                                                           std::string("kFirstPage"));
    if (!reader) return;
    // The reader is presented from the tab bar controller when there is one, otherwise from this
    // page.
    std::shared_ptr<ViewController> host;
    if (auto app = AppServices::shared()) host = app->taviTabBarController();
    if (!host) host = self();
    host->presentViewController(reader, true);
}

void Kuv_Two_DetailDownLoadViewController::back() {
    if (auto d = delegate_.lock()) d->reloadDownLoadVCWithComicID(comicID_);
    std::shared_ptr<NavigationController> nav;
    if (auto app = AppServices::shared()) nav = app->v22();
    // The app's navigation controller is used only while this page is on top of it; otherwise the
    // page's own one is popped, so no other page is removed by mistake.
    if (!nav || !nav->topViewController() || nav->topViewController().get() != this) nav = navigationController();
    if (nav) nav->popViewControllerAnimated(true);
}
