/*
 * Runs the recent-reads page: a table of RecentReadInfo records that is built on first use, plus
 * two delete buttons lying under its lower end. Delete mode shortens the table to uncover the
 * buttons and keeps one flag per row in the table's own selectedArr. Both delete actions lead
 * through one confirmation to confirmedDelete, which turns the flagged rows into comic ids and
 * queues their removal. The framed factory must load the view and set tableRect_ before it asks
 * for the table, since the table takes its frame from there.
 */
#include "class/library/Kuv_Two_HistoryViewController.h"

#include "class/common/Notices.h"

#include <string>
#include <vector>

#include "class/account/SignInController.h"
#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/library/HistoryTableView.h"
#include "class/library/ShelfViews.h"
#include "class/common/SynchronousReadHistoryTask.h"
#include "class/model/User.h"
#include "class/common/AppServices.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "class/store/RecentReadInfo.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/coredata/ManagedObjectContext.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"

using namespace platform;

namespace {

// What delete mode takes off the list's height to uncover the delete buttons under it.
constexpr double kHistoryDeleteRoom = 50;

// The page's interface file: the delete and delete-all buttons along the bottom, under where the list
// ends in delete mode (the list covers them otherwise).
std::vector<std::shared_ptr<View>> historyBuildPage(const std::shared_ptr<void>& owner) {
    const Rect screen = Screen::mainScreen().bounds();
    auto page = View::create(Rect(0, 0, screen.size.width, screen.size.height));
    page->setBackgroundColor(Color::rgb255(242, 242, 242));
    auto vc = std::static_pointer_cast<Kuv_Two_HistoryViewController>(owner);
    auto del = ShelfViews::barButton("删除选中", Utility::colorWithHexString("7cad16"));
    auto all = ShelfViews::barButton("清空记录", Color::rgb255(212, 31, 37));
    // Shown in delete mode only, when the shorter list uncovers them.
    del->setHidden(true);
    all->setHidden(true);
    page->addSubview(del);
    page->addSubview(all);
    // The factory positions both buttons without a null check, so it relies on this block having
    // run.
    if (vc) {
        vc->deleteButton = del;
        vc->deleteAllButton = all;
        ShelfViews::wireDeleteButtons(vc, del, all);
    }
    return {page};
}

const NibRegistration kHistoryRegistration(Kuv_Two_HistoryViewController::kNibName, historyBuildPage);

std::shared_ptr<DatabaseManager2> historyStore() {
    return PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
}

}  // namespace

Kuv_Two_HistoryViewController::~Kuv_Two_HistoryViewController() {
    if (historyTableView_) historyTableView_->selectedArr.clear();
    NotificationCenter::defaultCenter().removeObserver(this);
    // The store's context can outlive the page, so the shelf observer has to be taken off by its
    // token. The weak pointer covers the opposite case, a context that is already gone.
    if (auto context = shelfContext_.lock(); context && shelfObserver_) context->removeChangeObserver(shelfObserver_);
}

std::shared_ptr<Kuv_Two_HistoryViewController> Kuv_Two_HistoryViewController::initWithNibName_bundle(const std::string& nibName) {
    return std::make_shared<Kuv_Two_HistoryViewController>(nibName);
}

std::shared_ptr<Kuv_Two_HistoryViewController> Kuv_Two_HistoryViewController::initWithNibName_bundle_WithFrame(
    const std::string& nibName, const Rect& frame) {
    auto vc = initWithNibName_bundle(nibName);
    // Loading the view first creates the delete buttons that are positioned further down.
    auto root = vc->view();
    root->setFrame(frame);
    root->setClipsToBounds(true);
    // The list fills the page under a 20-point gap; the delete buttons sit in the room delete mode uncovers.
    const double w = frame.size.width, h = frame.size.height;
    vc->tableRect_ = Rect(0, 20, w, h - 20);
    // Both buttons keep 8 points above and below inside the 50-point strip. In a frame 500 high
    // they run from 458 to 492, while the strip begins at 450.
    vc->deleteButton->setFrame(Rect(10, h - kHistoryDeleteRoom + 8, w / 2 - 15, kHistoryDeleteRoom - 16));
    vc->deleteAllButton->setFrame(
        Rect(w / 2 + 5, h - kHistoryDeleteRoom + 8, w / 2 - 15, kHistoryDeleteRoom - 16));
    vc->historyTableView()->setFrame(vc->tableRect_);
    kIsRead.observe(vc, &Kuv_Two_HistoryViewController::isRead);
    kDelRead.observe(vc, &Kuv_Two_HistoryViewController::delHistory);
    kCloseLJT.observe(vc, &Kuv_Two_HistoryViewController::CloseLJT);
    return vc;
}

// The table is not made here, because the view loads before the factory has set tableRect_.
void Kuv_Two_HistoryViewController::viewDidLoad() {}

// Returns the existing table or builds it once; the early return also keeps a second shelf
// observer from being registered. Context, entity and sort order are set before the fetch is
// created, as the fetch depends on them.
std::shared_ptr<HistoryTableView> Kuv_Two_HistoryViewController::historyTableView() {
    if (historyTableView_) return historyTableView_;
    historyTableView_ = HistoryTableView::init(tableRect_);
    std::weak_ptr<HistoryTableView> weakTable = historyTableView_;
    if (auto db = historyStore()) {
        historyTableView_->setContext(db->backgroundContext());
        // The list follows the recent reads by itself, but each row's shelf button follows the shelf.
        shelfContext_ = db->backgroundContext();
        shelfObserver_ = db->backgroundContext()->addChangeObserver([weakTable](const ContextChanges& changes) {
            // Changes to the recent reads are left to the table's own tracking; just the two shelf
            // entities need this extra reload. It is queued to the main thread with a weak table,
            // which may be gone by then.
            if (!changes.touchesEntity("Bookshelf") && !changes.touchesEntity("BookTmpShelf")) return;
            dispatchMain([weakTable] {
                if (auto table = weakTable.lock()) table->reloadData();
            });
        });
    }
    historyTableView_->setEntityName("RecentReadInfo");
    historyTableView_->setSortArray({SortDescriptor{"readTime", false}});
    historyTableView_->createFetchTableViewInfomation();
    std::weak_ptr<Kuv_Two_HistoryViewController> weak =
        std::static_pointer_cast<Kuv_Two_HistoryViewController>(shared_from_this());
    // Holding the page weakly avoids a cycle, as the page owns the table and the table owns this
    // callback.
    historyTableView_->cellDidSelectToPush = [weak](const std::shared_ptr<ComicInfoDTO>& dto) {
        if (auto page = weak.lock()) page->pushToComicDetailWithComicInfoDTO(dto);
    };
    // An empty footer stops a plain table from drawing separator lines for blank rows below the
    // last record.
    historyTableView_->setTableFooterView(View::create(Rect()));
    historyTableView_->setBackgroundColor(Color::rgb255(242, 242, 242));
    view()->addSubview(historyTableView_);
    return historyTableView_;
}

void Kuv_Two_HistoryViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    CloseLJT();
}

void Kuv_Two_HistoryViewController::showReadTimes() {
    // Uses the member and not the accessor, so a refresh does not build the table when there is
    // none yet.
    if (historyTableView_) historyTableView_->reloadData();
}

// Redraws the list, then either queues a sync for a logged-in user or offers the login prompt. The
// prompt is shown on each such call while logged out, as no answer is remembered.
void Kuv_Two_HistoryViewController::isRead() {
    historyTableView()->reloadData();
    auto user = AppGlobalData::shareAppGlobalData()->user();
    if (user && user->isLogin()) {
        auto task = SynchronousReadHistoryTask::initWithIsShowAlert_andIsWait(true, true);
        task->setQueuePriority(OperationPriority::VeryHigh);
        if (auto db = historyStore()) db->backgroundTaskQueue()->addOperation(task);
        return;
    }
    Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
        std::string("登录后可将最近阅读记录上传至云端保存，使用其他设备登录蓝蛟阁时自动下载已上传数据，实现设备间数据共享"),
        std::string("蓝蛟阁云端同步功能"), kLoginPromptTag, std::string("放弃"), std::string("登录后同步"),
        std::static_pointer_cast<TqAlertViewDelegate>(std::static_pointer_cast<Kuv_Two_HistoryViewController>(shared_from_this())));
}

void Kuv_Two_HistoryViewController::delHistory() {
    if (type_ == 1)
        CloseLJT();
    else
        OpenLJT();
}

void Kuv_Two_HistoryViewController::OpenLJT() {
    auto table = historyTableView();
    // The flags are sized to the current rows before the mode begins, so each row has one when it
    // is redrawn.
    table->selectedArr.assign(size_t(table->count()), false);
    Rect shorter = tableRect_;
    // In a frame 500 high the list goes from 480 to 430 points and, starting at 20, ends at 450,
    // where the button strip begins.
    shorter.size.height -= kHistoryDeleteRoom;
    deleteButton->setHidden(false);
    deleteAllButton->setHidden(false);
    std::weak_ptr<Kuv_Two_HistoryViewController> weak =
        std::static_pointer_cast<Kuv_Two_HistoryViewController>(shared_from_this());
    std::weak_ptr<HistoryTableView> weakTable = table;
    // The mode is switched in the completion block, so rows are redrawn for ticking once the list
    // has its shorter size. Until then type_ is still 0.
    View::animateWithDuration(0.3, [weakTable, shorter] {
        if (auto t = weakTable.lock()) t->setFrame(shorter);
    }, [weak](bool) {
        auto page = weak.lock();
        if (!page) return;
        page->type_ = 1;
        page->historyTableView_->type = 1;
        page->historyTableView_->reloadData();
    });
}

// Restores the full list at once, without animation. It also runs on leaving the page with delete
// mode off, and builds the table if nothing has asked for it yet.
void Kuv_Two_HistoryViewController::CloseLJT() {
    auto table = historyTableView();
    table->setFrame(tableRect_);
    deleteButton->setHidden(true);
    deleteAllButton->setHidden(true);
    type_ = 0;
    table->type = 0;
    table->selectedArr.clear();
    table->reloadData();
}

// Closing from inside the page must also reset the delete button outside it, which CloseLJT alone
// does not announce.
void Kuv_Two_HistoryViewController::leaveAfterDelete() {
    CloseLJT();
    kChangeDeleteButtonToNormalState.post();
}

void Kuv_Two_HistoryViewController::deleteAction() {
    // This checks for rows, not ticks: with nothing ticked the question still appears, and
    // confirming it gathers no ids.
    if (historyTableView()->count() == 0) {
        leaveAfterDelete();
        return;
    }
    showComfirmDeleteAlertView("亲，确定要删除本地历史记录？");
}

void Kuv_Two_HistoryViewController::deleteAllAction() {
    auto table = historyTableView();
    if (table->count() == 0) {
        leaveAfterDelete();
        return;
    }
    // Ticking each row lets clearing share confirmedDelete with the selective delete, so no
    // separate flag has to tell the two apart.
    for (size_t i = 0; i < table->selectedArr.size(); ++i) table->selectedArr[i] = true;
    showComfirmDeleteAlertView("亲，确定清空本地历史记录？");
}

void Kuv_Two_HistoryViewController::showComfirmDeleteAlertView(const std::string& message) {
    // The cast goes through the controller type because the alert delegate is a separate base
    // class, not one that shared_from_this can be cast to directly.
    Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
        message, std::string("提示"), kDeleteAlertTag, std::string("取消"), std::string("确定"),
        std::static_pointer_cast<TqAlertViewDelegate>(std::static_pointer_cast<Kuv_Two_HistoryViewController>(shared_from_this())));
}

void Kuv_Two_HistoryViewController::alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) {
    // Index 1 is the confirming button in both alerts, so one check covers cancelling either of
    // them.
    if (buttonIndex != 1) return;
    if (alert.tag() == kLoginPromptTag) {
        auto app = AppServices::shared();
        if (!app || !app->v22()) return;
        auto login = SignInController::init();
        login->setSignInControllerState(2);
        app->v22()->pushViewController(login, true);
    } else if (alert.tag() == kDeleteAlertTag) {
        confirmedDelete();
    }
}

// Rows are translated to comic ids immediately, because the deletion runs later and row numbers
// may have shifted by then. The progress display has to be hidden on both ways out.
void Kuv_Two_HistoryViewController::confirmedDelete() {
    auto hud = ProgressHUD::showHUDAddedTo_animated(view(), true);
    hud->setLabelText("正在删除中......");
    auto table = historyTableView();
    std::vector<std::string> comicIds;
    for (size_t i = 0; i < table->selectedArr.size(); ++i) {
        if (!table->selectedArr[i]) continue;
        if (long(i) >= table->count()) {
            // The list changed meanwhile: nothing is deleted and delete mode stays.
            ProgressHUD::hideHUDForView_animated(view(), true);
            return;
        }
        if (auto record = std::dynamic_pointer_cast<RecentReadInfo>(table->objectAtIndexPath(IndexPath::forRow_inSection(long(i), 0))))
            comicIds.push_back(record->comicId());
    }
    if (auto db = historyStore()) {
        std::weak_ptr<DatabaseManager2> weakDb = db;
        // The operation waits its turn on the background queue, then does the deletion on the main
        // thread. It copies the ids because this method returns before it runs; the inner block
        // may refer to that copy since the synchronous dispatch waits for it.
        auto operation = BlockOperation::create([weakDb, comicIds] {
            // Dropped only by the exit's closed loop, which counts it as unwritten for the next start.
            [[maybe_unused]] const bool ran = dispatchMainSync([weakDb, &comicIds] {
                if (auto d = weakDb.lock()) d->inMainDeleteRecentReadInfoWithArray(comicIds);
            });
        });
        operation->setQueuePriority(OperationPriority::VeryHigh);
        db->backgroundTaskQueue()->addOperation(operation);
    }
    // Delete mode ends as soon as the work is queued. Waiting here for the operation would
    // deadlock, as it needs the main thread; the rows disappear when the table follows the store.
    leaveAfterDelete();
    ProgressHUD::hideHUDForView_animated(view(), true);
}

void Kuv_Two_HistoryViewController::pushToComicDetailWithComicInfoDTO(const std::shared_ptr<ComicInfoDTO>& dto) {
    ShelfViews::pushComicDetail(dto);
}
