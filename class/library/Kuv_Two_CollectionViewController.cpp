/*
 * Runs the shelf page: a table over the store's Bookshelf or BookTmpShelf records, picked by login
 * state, under a header counting comics kept and room left. The nib builder fills in the label and
 * delete bar, viewDidLoad makes the table, and the framed factory then records the table's height
 * and subscribes to the notices that drive syncing and selection. Selection mode keeps one flag
 * per row in AppGlobalData's shared selectArray. A delete button raises a confirmation, whose
 * callback deletes from the store and, for a logged-in user, hands the comic ids to
 * SynchronousBookShelfTask.
 */
#include "class/library/Kuv_Two_CollectionViewController.h"

#include "class/common/Notices.h"

#include <cstdio>

#include "class/account/SignInController.h"
#include "class/common/AppGlobalData.h"
#include "class/service/SystemConfig.h"
#include "class/common/Utility.h"
#include "class/detail/ComicHomePageController2.h"
#include "class/store/Bookshelf1.h"
#include "class/store/BookshelfManager.h"
#include "class/library/CollectionTableView.h"
#include "class/service/ShelfCloudRecord.h"
#include "class/library/ShelfViews.h"
#include "class/common/SynchronousBookShelfTask.h"
#include "class/model/ComicInfoDTO.h"
#include "class/model/User.h"
#include "class/common/AppServices.h"
#include "class/store/BookTmpShelf.h"
#include "class/store/Bookshelf.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"

using namespace platform;

namespace {

constexpr const char* kCollectionPromptTitle = "蓝蛟阁云端同步功能";
constexpr const char* kCollectionPromptMessage =
    "非云端同步的漫画只收藏在手机中，云端同步功能可以让阅读记录安全不丢失哟。";

// The page's interface file: the header line at the top and, under where the table ends while
// selecting, the delete bar with "删除选中" and "清空书架" (the table, made in code, covers it otherwise).
std::vector<std::shared_ptr<View>> collectionBuildPage(const std::shared_ptr<void>& owner) {
    const Rect screen = Screen::mainScreen().bounds();
    const double w = screen.size.width, h = screen.size.height;
    auto page = View::create(Rect(0, 0, w, h));
    // The cast from a void pointer is unchecked, so the owner must really be this controller
    // class. A null owner still gets a page, but one with nothing connected to it.
    auto vc = std::static_pointer_cast<Kuv_Two_CollectionViewController>(owner);
    auto label = Label::create(Rect(0, 0, w, 20));
    label->setAccessibilityIdentifier("collectionLabel");
    page->addSubview(label);
    // Repeats the table geometry of viewDidLoad: 20 points of top gap plus the table's height.
    // With h = 568 the table ends at 456.5, so the 44-point bar starts at 412.5. Change both
    // places together, or the shortened table no longer meets the bar.
    const double tableBottom = 20 + h - 64 - 47.5 - 20;
    auto bar = View::create(Rect(0, tableBottom - Kuv_Two_CollectionViewController::kDeleteBarHeight, w,
                                 Kuv_Two_CollectionViewController::kDeleteBarHeight));
    bar->setBackgroundColor(Color::white());
    auto del = ShelfViews::barButton("删除选中", Utility::colorWithHexString("7cad16"));
    auto all = ShelfViews::barButton("清空书架", Color::rgb255(212, 31, 37));
    // The 32-point buttons leave 6 points above and below in the 44-point bar. At w = 320 each is
    // 145 wide, spanning 10 to 155 and 165 to 310.
    del->setFrame(Rect(10, 6, w / 2 - 15, 32));
    all->setFrame(Rect(w / 2 + 5, 6, w / 2 - 15, 32));
    bar->addSubview(del);
    bar->addSubview(all);
    bar->setHidden(true);  // shown while selecting
    page->addSubview(bar);
    // These members are set while the view loads, so code touching collectionLabel needs the view
    // to have been loaded first.
    if (vc) {
        vc->collectionLabel = label;
        vc->deleteBgVIew = bar;
        vc->deleteButton = del;
        vc->deleteAllButton = all;
        ShelfViews::wireDeleteButtons(vc, del, all);
    }
    return {page};
}

// A namespace-scope object, so the builder is tied to kNibName during static initialisation, ahead
// of page creation at run time.
const NibRegistration kCollectionRegistration(Kuv_Two_CollectionViewController::kNibName,
                                              collectionBuildPage);

std::shared_ptr<DatabaseManager2> collectionStore() {
    return PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
}

// No user object counts as logged out, which selects the temporary shelf.
bool collectionIsLoggedIn(const std::shared_ptr<User>& user) {
    return user && user->isLogin();
}

// changeLabelColor_color2_isTmp finds the two numbers by character position in this wording. Five
// characters precede the first number; between the numbers stand 8 characters, or 12 in the
// temporary form. Rewording either text means changing those offsets too.
std::string collectionHeaderText(unsigned long n, unsigned long room, bool temporary) {
    // The longer wording takes 48 bytes in UTF-8, and two 20-digit numbers bring it to 88 plus the
    // terminator, so 160 is enough.
    char text[160];
    std::snprintf(text, sizeof text, temporary ? "  已同步%lu部漫画,临时书架仍可收藏%lu部" : "  已同步%lu部漫画,仍可收藏%lu部", n,
                  room);
    return text;
}

// The comparison comes first because the subtraction is unsigned and would wrap to a huge number
// on an overfull shelf. With a capacity of 600, 598 comics leave 2 and 610 leave 0.
unsigned long collectionRoomLeft(unsigned long n, long capacity) {
    return n >= unsigned(capacity) ? 0 : capacity - n;
}

}  // namespace

// The selection flags live in the app-wide data and outlast the page, so they are emptied here
// rather than left for the next user of the array.
Kuv_Two_CollectionViewController::~Kuv_Two_CollectionViewController() {
    NotificationCenter::defaultCenter().removeObserver(this);
    AppGlobalData::shareAppGlobalData()->selectArray().clear();
}

std::shared_ptr<Kuv_Two_CollectionViewController> Kuv_Two_CollectionViewController::initWithNibName_bundle(
    const std::string& nibName) {
    return std::make_shared<Kuv_Two_CollectionViewController>(nibName);
}

// The first view() call loads the page and runs viewDidLoad, so the table exists when its height
// is read. That height is what OpenLJT and CloseLJT size the table from. A page made through
// initWithNibName_bundle alone keeps 0 there and gets none of the observers below.
std::shared_ptr<Kuv_Two_CollectionViewController> Kuv_Two_CollectionViewController::initWithNibName_bundle_WithFrame(
    const std::string& nibName, const Rect& frame) {
    auto vc = initWithNibName_bundle(nibName);
    vc->view()->setFrame(frame);
    vc->tableViewInitialHeight_ = vc->collectionTabelView ? vc->collectionTabelView->frame().size.height : 0;
    // The end of a sync and a successful login share one handler, since both can change the number
    // of comics and which capacity applies.
    kFinishSync.observe(vc, &Kuv_Two_CollectionViewController::finishSync);
    kLoginSuccessed.observe(vc, &Kuv_Two_CollectionViewController::finishSync);
    kIsCollection.observe(vc, &Kuv_Two_CollectionViewController::isCollection);
    kDelCollection.observe(vc, &Kuv_Two_CollectionViewController::delCollection);
    kCloseLJT.observe(vc, &Kuv_Two_CollectionViewController::CloseLJT);
    kChangeLabelText.observe(vc, &Kuv_Two_CollectionViewController::changeLabelText);
    return vc;
}

void Kuv_Two_CollectionViewController::viewDidLoad() {
    std::weak_ptr<Kuv_Two_CollectionViewController> weak = self();
    // Posted by the history sync's worker after a login: the page changes on the main thread.
    kUserIsLoginOrLogOut.observe(self(), [weak] {
        onMainWeak(weak.lock(), [](Kuv_Two_CollectionViewController& page) { page.UserIsLoginOrLogOut(); });
    });
    auto global = AppGlobalData::shareAppGlobalData();
    bookshelfManager_ = global->bookshelfManager();
    user_ = global->user();
    // This cached count stays 0 without a manager, and finishSync is the other place that
    // refreshes it.
    if (bookshelfManager_) listedCount_ = static_cast<unsigned long>(bookshelfManager_->count());

    // For a view as tall as its screen, 568 points give 436.5, while a 480-point screen takes off
    // 135.5 instead of 47.5 and gives 260.5.
    const double height = view()->frame().size.height - 64 - (Screen::mainScreen().bounds().size.height == 480 ? 135.5 : 47.5) - 20;
    collectionTabelView = CollectionTableView::initWithFrame(Rect(0, 20, view()->frame().size.width, height));
    const Color background = Color::rgb255(239, 239, 239);
    view()->setBackgroundColor(background);
    collectionTabelView->setBackgroundColor(background);
    collectionTabelView->setEditStyle(0);
    collectionTabelView->setTag(kTableTag);
    collectionTabelView->setScrollsToTop(true);
    collectionTabelView->setSeparatorColor(Color::clear());
    // The context and the sort order have to be in place before fetchCollectionTableView, which
    // builds the fetch from them.
    if (auto db = collectionStore()) collectionTabelView->setContext(db->backgroundContext());
    // False means descending: comics with an update come first, then unread ones, and within equal
    // flags the latest createTime leads.
    collectionTabelView->setSortArray({SortDescriptor{"isHasUpdate", false}, SortDescriptor{"isNotRead", false},
                                       SortDescriptor{"createTime", false}});
    fetchCollectionTableView();
    // The page owns the table and the table owns this callback, so a strong reference to the page
    // would keep both alive for good.
    collectionTabelView->setCollCellDidSelectToPush([weak](const std::shared_ptr<ComicInfoDTO>& dto) {
        if (auto page = weak.lock()) page->pushToComicDetailWithComicInfoDTO(dto);
    });
    view()->addSubview(collectionTabelView);
}

void Kuv_Two_CollectionViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto app = AppServices::shared();
    if (app && app->taviTabBarController()) app->taviTabBarController()->hideTabBar(false, false);
}

void Kuv_Two_CollectionViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // Leaving the page ends selection mode, so stale flags do not meet a table whose rows have
    // changed by the time the page returns.
    CloseLJT();
}

// Runs on load and again on a login or logout notice, pointing the same table at the other entity.
// The entity name must be set before the fetch is created, and the count is read only after that,
// or it would describe the previous shelf.
void Kuv_Two_CollectionViewController::fetchCollectionTableView() {
    user_ = AppGlobalData::shareAppGlobalData()->user();
    if (!collectionTabelView) return;
    const bool loggedIn = collectionIsLoggedIn(user_);
    collectionTabelView->setEntityName(loggedIn ? "Bookshelf" : "BookTmpShelf");
    collectionTabelView->createFetchTableViewInfomation();
    // The table lists every stored record of the shelf, so its count is the store's count.
    const unsigned long stored = static_cast<unsigned long>(collectionTabelView->count());
    if (loggedIn) {
        const unsigned long room = collectionRoomLeft(stored, SystemConfig::getMaxBookshelfCapacity());
        collectionLabel->setText(collectionHeaderText(stored, room, false));
        changeLabelColor_color2_isTmp(listedCount_, room, false);
    } else {
        const unsigned long n = listedCount_;
        const unsigned long room = collectionRoomLeft(n, SystemConfig::getMaxBookTmpshelfCapacity());
        collectionLabel->setText(collectionHeaderText(n, room, true));
        changeLabelColor_color2_isTmp(stored, room, true);
    }
}

// The work is queued to the main thread, and the weak pointer covers a page destroyed before the
// block runs. The manager reloads from the database first, because its count would otherwise be
// the one from before the sync. The login state is read inside the block, so it is the state at
// that moment.
void Kuv_Two_CollectionViewController::finishSync() {
    std::weak_ptr<Kuv_Two_CollectionViewController> weak = self();
    dispatchMain([weak] {
        auto page = weak.lock();
        if (!page || !page->bookshelfManager_) return;
        page->bookshelfManager_->getAllBookshelfFromDB();
        page->listedCount_ = static_cast<unsigned long>(page->bookshelfManager_->count());
        const bool loggedIn = collectionIsLoggedIn(AppGlobalData::shareAppGlobalData()->user());
        const unsigned long n = page->listedCount_;
        const unsigned long room =
            collectionRoomLeft(n, loggedIn ? SystemConfig::getMaxBookshelfCapacity()
                                           : SystemConfig::getMaxBookTmpshelfCapacity());
        page->collectionLabel->setText(collectionHeaderText(n, room, !loggedIn));
        page->changeLabelColor_color2_isTmp(n, room, !loggedIn);
    });
}

// Uses the cached count without touching the store, so it shows what viewDidLoad or finishSync
// last read. Logged out, the header is blanked.
void Kuv_Two_CollectionViewController::changeLabelText() {
    if (collectionIsLoggedIn(AppGlobalData::shareAppGlobalData()->user())) {
        const unsigned long n = listedCount_;
        const unsigned long room = collectionRoomLeft(n, SystemConfig::getMaxBookshelfCapacity());
        collectionLabel->setText(collectionHeaderText(n, room, false));
        changeLabelColor_color2_isTmp(n, room, false);
    } else {
        collectionLabel->setText("");
    }
}

// Works on the text already in the label, so setText must come first. Only the digit counts of the
// two arguments matter here: for 12 and 588 on the account shelf, the green ranges start at 5 with
// length 2 and at 5 + 2 + 8 = 15 with length 3.
void Kuv_Two_CollectionViewController::changeLabelColor_color2_isTmp(unsigned long first, unsigned long second, bool isTmp) {
    AttributedString text(collectionLabel->text());
    text.addFont(Font::systemFont(14), {0, text.length()});
    const std::string a = std::to_string(first), b = std::to_string(second);
    const Color green = Color::rgb255(114, 161, 15);
    text.addColor(green, {5, a.size()});
    text.addColor(green, {5 + a.size() + (isTmp ? 12 : 8), b.size()});
    collectionLabel->setAttributedText(text);
}

// The stored key is tested for presence, not for its value. A logged-in user who has it goes
// straight to the sync, and one without it sees the prompt first. A logged-out user gets the login
// prompt each time, whether the key exists or not.
void Kuv_Two_CollectionViewController::isCollection() {
    user_ = AppGlobalData::shareAppGlobalData()->user();
    const bool asked = UserDefaults::standard().hasKey(kCollectionDefaultsKey);
    std::weak_ptr<TqAlertViewDelegate> delegate = std::static_pointer_cast<TqAlertViewDelegate>(self());
    if (collectionIsLoggedIn(user_) && asked) {
        synBookShelfToService();
    } else if (collectionIsLoggedIn(user_)) {
        // This prompt has a single button, passed in the cancel position, which is why its
        // callback does not look at the button index.
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            std::string(kCollectionPromptMessage), std::string(kCollectionPromptTitle), kSyncPromptTag,
            std::string("同步"), std::nullopt, delegate);
    } else {
        Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
            std::string(kCollectionPromptMessage), std::string(kCollectionPromptTitle), kLoginPromptTag,
            std::string("放弃"), std::string("登录后同步"), delegate);
    }
}

void Kuv_Two_CollectionViewController::synBookShelfToService() {
    auto task = SynchronousBookShelfTask::initWithIsShowAlert_andShowLoading(true, true);
    task->setQueuePriority(OperationPriority::VeryHigh);
    // Without a database manager there is no queue, and the task is dropped unrun.
    if (auto db = collectionStore()) db->backgroundTaskQueue()->addOperation(task);
}

void Kuv_Two_CollectionViewController::delCollection() {
    if (type_ == 1)
        CloseLJT();
    else
        OpenLJT();
}

void Kuv_Two_CollectionViewController::OpenLJT() {
    auto& selection = AppGlobalData::shareAppGlobalData()->selectArray();
    // Flag i stands for row i, so the array must match the table's count before the rows are
    // redrawn in selection mode. Without a table it becomes empty, which the delete actions treat
    // as nothing to delete.
    selection.assign(size_t(collectionTabelView ? collectionTabelView->count() : 0), false);
    kSelectimageHidden.post(false);
    type_ = 1;
    if (deleteBgVIew) deleteBgVIew->setHidden(false);
    if (!collectionTabelView) return;
    collectionTabelView->setType(1);
    collectionTabelView->reloadData();
    std::weak_ptr<CollectionTableView> table = collectionTabelView;
    // Shortening the table by the bar's height uncovers the bar: a 436.5-point table shrinks to
    // 392.5 and, starting at 20, ends at 412.5.
    const double height = tableViewInitialHeight_ - kDeleteBarHeight;
    View::animateWithDuration(0.3, [table, height] {
        if (auto t = table.lock()) {
            Rect f = t->frame();
            f.size.height = height;
            t->setFrame(f);
        }
    });
}

// Also runs when selection was never open, on leaving the page or on the close notice; it then
// just restores values that already hold. The frame is set without animation, and the final reload
// redraws the rows in normal mode.
void Kuv_Two_CollectionViewController::CloseLJT() {
    kSelectimageHidden.post(true);
    type_ = 0;
    if (deleteBgVIew) deleteBgVIew->setHidden(true);
    AppGlobalData::shareAppGlobalData()->selectArray().clear();
    if (!collectionTabelView) return;
    Rect f = collectionTabelView->frame();
    f.size.height = tableViewInitialHeight_;
    collectionTabelView->setFrame(f);
    collectionTabelView->setType(0);
    collectionTabelView->reloadData();
}

// Adds to CloseLJT the notice that puts the delete button back to normal. It is for endings that
// come from the delete bar instead of from that button.
void Kuv_Two_CollectionViewController::endSelection() {
    CloseLJT();
    kChangeDeleteButtonToNormalState.post();
}

void Kuv_Two_CollectionViewController::deleteAction() {
    // An empty array means there are no rows, not that no row is ticked. With rows but no ticks
    // the confirmation still appears, and confirming it deletes nothing.
    if (AppGlobalData::shareAppGlobalData()->selectArray().empty()) {
        endSelection();
        return;
    }
    // Despite its name, true sends the confirmed alert to deleteSelected, while deleteAllAction
    // sets false to reach clearShelf. The flag has to be set before the alert, which reports back
    // only its tag and button.
    isAll_ = true;
    showComfirmDeleteAlertView("亲，真的要删除选中的收藏吗？");
}

void Kuv_Two_CollectionViewController::deleteAllAction() {
    if (AppGlobalData::shareAppGlobalData()->selectArray().empty()) {
        endSelection();
        return;
    }
    isAll_ = false;
    showComfirmDeleteAlertView("亲，真的要清空收藏吗");
}

void Kuv_Two_CollectionViewController::showComfirmDeleteAlertView(const std::string& message) {
    Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
        message, std::string("提示"), kDeleteAlertTag, std::string("取消"), std::string("确定"),
        std::static_pointer_cast<TqAlertViewDelegate>(self()));
}

void Kuv_Two_CollectionViewController::alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) {
    switch (alert.tag()) {
    case kSyncPromptTag:
        // The key is stored before the sync starts, so later requests skip the prompt.
        UserDefaults::standard().setBool(true, kCollectionDefaultsKey);
        UserDefaults::standard().synchronize();
        synBookShelfToService();
        break;
    case kLoginPromptTag:
        // Index 1 is the confirming button. Agreeing here also stores the key, so the next sync
        // request after logging in runs without another prompt.
        if (buttonIndex != 1) break;
        UserDefaults::standard().setBool(true, kCollectionDefaultsKey);
        UserDefaults::standard().synchronize();
        if (auto app = AppServices::shared(); app && app->v22()) {
            auto login = SignInController::init();
            login->setSignInControllerState(0);
            app->v22()->presentViewController(login, true);
        }
        break;
    case kDeleteAlertTag:
        if (buttonIndex != 1) break;
        if (isAll_)
            deleteSelected();
        else
            clearShelf();
        break;
    default: break;
    }
}

// Collects copies of the ticked records first and deletes them together. The walk stops at a
// ticked row beyond the table's end or at a record of neither shelf type; rows gathered before
// that point are still deleted.
void Kuv_Two_CollectionViewController::deleteSelected() {
    auto& selection = AppGlobalData::shareAppGlobalData()->selectArray();
    auto db = collectionStore();
    std::vector<std::shared_ptr<Bookshelf1>> deleted;
    std::vector<size_t> taken;
    const bool loggedIn = collectionIsLoggedIn(AppGlobalData::shareAppGlobalData()->user());
    bool stopped = false;
    // Nothing is deleted during the walk, so flag i is row i; the chosen rows go in one save after it.
    for (size_t i = 0; i < selection.size(); ++i) {
        if (!selection[i]) continue;
        if (!collectionTabelView || long(i) >= collectionTabelView->count()) {
            stopped = true;
            break;
        }
        auto record = collectionTabelView->objectAtIndexPath(IndexPath::forRow_inSection(long(i), 0));
        // The copy carries the record's details past the deletion, since the comic ids are still
        // needed afterwards for the account.
        auto copy = std::make_shared<Bookshelf1>();
        if (auto shelf = std::dynamic_pointer_cast<Bookshelf>(record))
            copy->updateInfo(*shelf);
        else if (auto tmp = std::dynamic_pointer_cast<BookTmpShelf>(record))
            copy->updateTmpInfo(*tmp);
        else {
            stopped = true;
            break;
        }
        deleted.push_back(copy);
        taken.push_back(i);
    }
    if (db && !deleted.empty()) db->inMainDeleteBookshelves(deleted);
    // The flags of the deleted rows go with them, so the rest still match the table.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) selection.erase(selection.begin() + long(*it));
    // What was deleted before a stop is still told to the account, so it does not come back.
    if (loggedIn && (!stopped || !deleted.empty())) selectSynchronousBookshelfDeleteArray(deleted);
    // After a stop, selection mode stays open with the flags that were not handled.
    if (stopped) return;
    endSelection();
}

// Ignores the ticks and reads the shelf from the store. The account shelf is deleted in one batch
// and reported; the temporary shelf is deleted record by record and has no account to tell.
void Kuv_Two_CollectionViewController::clearShelf() {
    auto db = collectionStore();
    if (collectionIsLoggedIn(AppGlobalData::shareAppGlobalData()->user())) {
        std::vector<std::shared_ptr<Bookshelf1>> list;
        for (const auto& record : db ? db->inMainGetAllBookshelf() : DatabaseManager2::BookshelfList{}) {
            auto copy = std::make_shared<Bookshelf1>();
            copy->updateInfo(*record);
            list.push_back(copy);
        }
        // One save for the whole shelf (up to 600 comics), not one write of the file per comic.
        if (db && !list.empty()) db->inMainDeleteBookshelves(list);
        // Must follow the store deletion, because this call empties the list.
        selectSynchronousBookshelfDeleteArray(list);
    } else if (db) {
        for (const auto& record : db->inMainGetAllTmpBookshelf()) {
            auto copy = std::make_shared<Bookshelf1>();
            copy->updateTmpInfo(*record);
            db->inMainDeleteBookTmpShelf(copy);
        }
    }
    endSelection();
}

// Takes the list by reference and clears it, so callers cannot use it afterwards. Null entries are
// skipped, and the whole batch shares one deletion time.
void Kuv_Two_CollectionViewController::selectSynchronousBookshelfDeleteArray(std::vector<std::shared_ptr<Bookshelf1>>& list) {
    std::vector<std::string> comicIds;
    for (const auto& entry : list)
        if (entry) comicIds.push_back(entry->comicId);
    list.clear();
    SynchronousBookShelfTask::sendShelfDeletes(comicIds, DateFormat::now(), loginInUse());
}

void Kuv_Two_CollectionViewController::pushToComicDetailWithComicInfoDTO(const std::shared_ptr<ComicInfoDTO>& dto) {
    ShelfViews::pushComicDetail(dto);
}
