/*
 * Shows the comics that have download records, newest first, and carries out start, pause and
 * deletion for the whole list. Most commands arrive as notices, which observe() connects to the
 * methods here; a tapped row opens the chapter page, which reports back through
 * reloadDownLoadVCWithComicID. OpenLJT enters delete mode and CloseLJT leaves it, with
 * editAndStopDownload_ remembering between them that downloads were paused on entry. Both delete
 * buttons go through an alert to deleteOperation, which works from the table's selectedArr and
 * ends by posting the notice that closes the mode.
 */
#include "class/download/Kuv_Two_DownLoadViewController.h"

#include "class/common/Notices.h"

#include "class/common/Utility.h"
#include "class/download/DownLoadAllCell.h"
#include "class/download/DownloadManagerTwo.h"
#include "class/download/DownloadTaskTwo.h"
#include "class/download/DownloadTableView.h"
#include "class/download/Kuv_Two_DetailDownLoadViewController.h"
#include "class/common/AppServices.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/DownloadChapter1.h"
#include "class/store/DownloadComic.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"

using namespace platform;

namespace {
const Color kDownloadPagePageGrey = Color::rgb255(242, 242, 242);
constexpr double kDownloadPageStatusHeight = 20;
constexpr double kDownloadPageDeleteBarHeight = 40;

// Null when there is no persistence manager; the callers test for it.
std::shared_ptr<DatabaseManager2> downloadPageStore() {
    auto pm = PersistenceManager::sharePersistenceManagerObj();
    return pm ? pm->databaseManager2() : nullptr;
}
}  // namespace

// The notices are connected only after the view is loaded, because their handlers work on its
// widgets, and outside the constructor, because self() needs the shared owner that make_shared
// provides. The nib name and bundle are not used.
std::shared_ptr<Kuv_Two_DownLoadViewController> Kuv_Two_DownLoadViewController::initWithNibName_bundle_WithFrame(
    const std::string&, const std::string&, const Rect& frame) {
    auto page = std::make_shared<Kuv_Two_DownLoadViewController>();
    page->view()->setFrame(frame);  // loads the view first
    page->observe();
    return page;
}

Kuv_Two_DownLoadViewController::~Kuv_Two_DownLoadViewController() { NotificationCenter::defaultCenter().removeObserver(this); }

void Kuv_Two_DownLoadViewController::observe() {
    kOpenLJT.observe(self(), &Kuv_Two_DownLoadViewController::OpenLJT);
    kCloseLJT.observe(self(), &Kuv_Two_DownLoadViewController::CloseLJT);
    kAllDownLoad.observe(self(), &Kuv_Two_DownLoadViewController::allDownLoad);
    kAllStop.observe(self(), &Kuv_Two_DownLoadViewController::allStop);
    // Both of these are posted by the chapter page, after it has emptied a comic and after it has
    // paused all chapters, and both simply fetch the rows again.
    kReSetDataArr.observe(self(), &Kuv_Two_DownLoadViewController::reSetDataArr);
    kAllStopDownLoadChapter.observe(self(), &Kuv_Two_DownLoadViewController::reSetDataArr);
}

void Kuv_Two_DownLoadViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    const Rect bounds = view()->bounds();
    view()->setBackgroundColor(kDownloadPagePageGrey);
    downLoadLabel = Label::create(Rect(10, 0, bounds.size.width - 20, kDownloadPageStatusHeight));
    downLoadLabel->setFont(Font::systemFont(12));
    downLoadLabel->setTextColor(Color::hex(0x7cad16));
    view()->addSubview(downLoadLabel);

    std::weak_ptr<Kuv_Two_DownLoadViewController> weak = self();
    // Makes a delete button, adds it hidden and lets it follow the bottom edge; showDeleteButtons
    // reveals the pair later.
    auto button = [&](const Rect& frame, const char* title, void (Kuv_Two_DownLoadViewController::*fn)()) {
        auto b = Button::buttonWithType(ButtonType::Custom);
        b->setFrame(frame);
        b->setTitle(title);
        b->setTitleColor(Color::white());
        b->titleLabel()->setFont(Font::systemFont(15));
        b->setHidden(true);
        b->setAutoresizingMask(kAutoresizingFlexibleTopMargin);
        b->addTarget(self(), [weak, fn](Control&) {
            if (auto p = weak.lock()) ((*p).*fn)();
        }, kControlEventTouchUpInside);
        view()->addSubview(b);
        return b;
    };
    const double half = bounds.size.width / 2;
    const double barY = bounds.size.height - kDownloadPageDeleteBarHeight;
    deleteSelectedButton = button(Rect(0, barY, half, kDownloadPageDeleteBarHeight), kDeleteSelectedTitle,
                                  &Kuv_Two_DownLoadViewController::del);
    deleteSelectedButton->setBackgroundColor(Color::hex(0xfa4b4b));
    deleteAllButton = button(Rect(half, barY, bounds.size.width - half, kDownloadPageDeleteBarHeight),
                             kDeleteAllTitle, &Kuv_Two_DownLoadViewController::allDel);
    deleteAllButton->setBackgroundColor(Color::hex(0x666666));

    // Called for its effect: the first call builds the table and adds it to the view, which
    // reSetDataArr below then fills.
    downLoadTwoTableView();
    dlm_ = DownloadManagerTwo::shareDownloadManagerObj();
    reSetDataArr();
}

// Builds the table once and returns the same one afterwards. tableRect_ keeps the full frame so
// that CloseLJT can restore it: a view of 320 by 460 gives a table 440 high from y = 20, and
// delete mode shortens it to 400.
const std::shared_ptr<DownloadTableView>& Kuv_Two_DownLoadViewController::downLoadTwoTableView() {
    if (table_) return table_;
    const Rect bounds = view()->bounds();
    tableRect_ =
        Rect(0, kDownloadPageStatusHeight, bounds.size.width, bounds.size.height - kDownloadPageStatusHeight);
    table_ = DownloadTableView::init(tableRect_);
    if (auto db = downloadPageStore()) table_->setContext(db->downLoadContext());
    table_->setEntityName("DownloadComic");
    table_->setSortArray({SortDescriptor("createComicDate", false)});
    table_->createFetchTableViewInfomation();
    std::weak_ptr<Kuv_Two_DownLoadViewController> weak = self();
    table_->cellDidSelectToPush = [weak](const std::shared_ptr<DownloadComic>& comic) {
        if (auto p = weak.lock()) p->pushToDownloadDetail(comic);
    };
    table_->tableViewDelegate = self();
    table_->setTableFooterView(View::create());
    table_->setBackgroundColor(kDownloadPagePageGrey);
    table_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    view()->addSubview(table_);
    return table_;
}

void Kuv_Two_DownLoadViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    reSetDataArr();
}

// Leaving the page also leaves delete mode, so downloads paused by OpenLJT are started again and
// no selection is kept.
void Kuv_Two_DownLoadViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    CloseLJT();
}

void Kuv_Two_DownLoadViewController::reSetDataArr() {
    if (downLoadLabel) downLoadLabel->setText("");
    if (table_) table_->createFetchTableViewInfomation();
}

void Kuv_Two_DownLoadViewController::changeLabelText(const std::string& text) {
    if (downLoadLabel && downLoadLabel->text() != text) downLoadLabel->setText(text);
}

// The id is not needed, since the whole list is fetched again. The extra notice goes out only when
// the manager's list is empty.
void Kuv_Two_DownLoadViewController::reloadDownLoadVCWithComicID(const std::string&) {
    if (dlm_ && dlm_->backDownLoadArr().empty()) kChangeCloudType.post();
    reSetDataArr();
}

// ===================== Start and pause =====================

void Kuv_Two_DownLoadViewController::allDownLoad() {
    // Works from the stored chapter records rather than from a list kept at the pause, so chapters
    // deleted in between are not started again.
    auto db = downloadPageStore();
    if (!db || !dlm_) return;
    // Finished chapters are not handed over again: they would only be announced complete once more.
    for (const auto& r : db->inMainGetAllDownloadChapter())
        if (r && !r->isFinishDownload() && r->downloadPercent() < 100)
            dlm_->beginDownloadChapter_WithImgType(r, r->imageType().value_or(std::string()));
}

void Kuv_Two_DownLoadViewController::allStop() {
    if (downLoadLabel) downLoadLabel->setText("");
    if (!dlm_) return;
    const auto pending = dlm_->backDownLoadArr();  // a copy: stopping changes the list
    dlm_->stopDownloadChapterList_WithImgType(pending, "1");
}

// ===================== Delete mode =====================

void Kuv_Two_DownLoadViewController::showDeleteButtons(bool shown) {
    if (deleteSelectedButton) deleteSelectedButton->setHidden(!shown);
    if (deleteAllButton) deleteAllButton->setHidden(!shown);
}

void Kuv_Two_DownLoadViewController::OpenLJT() {
    // The flag is set only when something was pending, so CloseLJT does not start downloads that
    // this method did not pause.
    if (dlm_ && !dlm_->backDownLoadArr().empty()) {
        allStop();
        editAndStopDownload_ = true;
    }
    auto& table = downLoadTwoTableView();
    // One false flag for each listed comic; deleteOperation matches flag i with row i.
    table->selectedArr.assign(table->listedComics().size(), false);
    Rect shorter = tableRect_;
    shorter.size.height -= kDownloadPageDeleteBarHeight;
    std::weak_ptr<Kuv_Two_DownLoadViewController> weak = self();
    // The first block captures locals by reference and so must run before this method returns. The
    // completion comes later and holds the page weakly; only then do the rows switch to delete
    // mode and the buttons appear in the freed strip.
    View::animateWithDuration(0.3, [&] { table->setFrame(shorter); }, [weak](bool) {
        auto p = weak.lock();
        if (!p || !p->table_) return;
        p->table_->type = 1;
        p->table_->reloadData();
        p->showDeleteButtons(true);
    });
}

// Can be called when delete mode is not open, as viewWillDisappear does: the flag is then false,
// nothing is started, and the table is just put back and fetched again. Clearing the flag keeps a
// second call from starting the downloads twice.
void Kuv_Two_DownLoadViewController::CloseLJT() {
    if (editAndStopDownload_) allDownLoad();
    editAndStopDownload_ = false;
    if (!table_) return;
    table_->setFrame(tableRect_);
    table_->type = 0;
    showDeleteButtons(false);
    if (downLoadLabel) downLoadLabel->setText("");
    table_->selectedArr.clear();
    reSetDataArr();
}

void Kuv_Two_DownLoadViewController::del() { showComfirmDeleteAlertView_withTag("亲，真的要删除吗?", kDeleteSelectedAlertTag); }

void Kuv_Two_DownLoadViewController::allDel() { showComfirmDeleteAlertView_withTag("亲，真的要清空吗?", kDeleteAllAlertTag); }

void Kuv_Two_DownLoadViewController::showComfirmDeleteAlertView_withTag(const std::string& message, long tag) {
    Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
        message, std::string("提示"), tag, std::string("取消"), std::string("确定"), self());
}

// Index 1 is the confirm button. Clearing the whole list selects each row first and then takes the
// same path as deleting a selection.
void Kuv_Two_DownLoadViewController::alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) {
    if (buttonIndex != 1 || !table_) return;
    if (alert.tag() == kDeleteAllAlertTag) {
        table_->selectedArr.assign(table_->listedComics().size(), true);
        deleteOperation();
    } else if (alert.tag() == kDeleteSelectedAlertTag) {
        deleteOperation();
    }
}

// Runs on the main thread from start to end. For each chosen comic the downloads stop first, then
// the folder goes, then the chapter records; the comic records go last in one call, since their
// ids are needed throughout the loop.
void Kuv_Two_DownLoadViewController::deleteOperation() {
    auto db = downloadPageStore();
    if (!db || !table_) return;
    if (auto app = AppServices::shared()) app->showLumo("");
    const auto listed = table_->listedComics();
    std::vector<std::shared_ptr<DownloadComic>> chosen;
    // Bounded by both sizes, in case the list has changed since the flags were laid out. Flags
    // true, false, true over three rows choose the first and third comic.
    for (size_t i = 0; i < listed.size() && i < table_->selectedArr.size(); ++i)
        if (table_->selectedArr[i] && listed[i]) chosen.push_back(listed[i]);
    for (const auto& comic : chosen) {
        const auto chapters = db->inMainGetAllDownloadChapterWichComicID(comic->comicId());
        // Stopped first: a running task would make the folder again.
        if (dlm_ && !chapters.empty()) dlm_->stopDownloadChapterList_WithImgType(chapters, "");
        // The pictures its chain had already fetched are written before the folder goes (the file queue
        // never waits for this thread).
        if (dlm_ && !chapters.empty()) DownloadTaskTwo::fileQueue()->sync([] {});
        PersistenceManager::deleteDownloadComic(comic->comicId());
        if (!chapters.empty()) db->inMainDeleteDownloadChapterList(chapters);
    }
    if (!chosen.empty()) db->inMainDelDownLoadComic(chosen);
    // Queued rather than called directly, so the overlay closes after this method has handed the
    // main thread back.
    dispatchMain([] {
        if (auto app = AppServices::shared()) app->closeLumo();
    });
    // Posted even when nothing was chosen, so a confirmed alert ends delete mode in either case.
    // CloseLJT answers it by restarting paused downloads and fetching the remaining rows.
    kCloseLJT.post();
    kChangeLJTType.post();
    kShowUpdateNotification.post();
}

// Name and id are set before the push because the chapter page reads them while loading its view.
// The app's navigation controller is preferred, with this page's own as the fallback.
void Kuv_Two_DownLoadViewController::pushToDownloadDetail(const std::shared_ptr<DownloadComic>& comic) {
    if (!comic) return;
    auto detail = Kuv_Two_DetailDownLoadViewController::init();
    detail->setComicName(comic->comicName());
    detail->setComicID(comic->comicId());
    detail->setDelegate(self());
    std::shared_ptr<NavigationController> nav;
    if (auto app = AppServices::shared()) nav = app->v22();
    if (!nav) nav = navigationController();
    if (nav) nav->pushViewController(detail, true);
}
