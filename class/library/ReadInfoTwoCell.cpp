/*
 * Shows one recent read as a list row and lets its button put the comic on the shelf or take it
 * off. updateCellInfo fills the row and looks the comic up, on the account's shelf when someone is
 * logged in, else on the temporary one. saveCollention uses the resulting flag to choose between
 * adding and removing and queues the work in the background, as a ShelfButtonTask for an account
 * or a plain block otherwise. Outcomes come back through the main queue. The flag turns at the
 * press, the picture only on success.
 */
#include "class/library/ReadInfoTwoCell.h"

#include "class/common/Notices.h"

#include <cstdio>
#include <string>

#include "class/common/AppGlobalData.h"
#include "class/service/SystemConfig.h"
#include "class/common/Utility.h"
#include "class/store/Bookshelf1.h"
#include "class/store/BookshelfManager.h"
#include "class/service/ShelfCloudRecord.h"
#include "class/library/ShelfViews.h"
#include "class/common/SyncFailureAlert.h"
#include "class/model/User.h"
#include "class/common/AppServices.h"
#include "class/store/AccountSyncTask.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "class/store/RecentReadInfo.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/WebImage.h"

using namespace platform;

namespace {

constexpr const char* kReadInfoOnShelfImage = "yishoucang";
constexpr const char* kReadInfoOffShelfImage = "weishoucang";

// The cell's interface file: cover, name, chapter reached and time on the left; the shelf button on
// the right; the tick of delete mode over the button's place.
std::vector<std::shared_ptr<View>> readInfoBuildCell(const std::shared_ptr<void>&) {
    auto cell = std::make_shared<ReadInfoTwoCell>();
    cell->setFrame(Rect(0, 0, 320, ReadInfoTwoCell::kRowHeight));
    const auto& content = cell->contentView();
    content->setFrame(cell->bounds());
    cell->readHeaderImageView = ImageView::create(Rect(10, 8, 68, 89));
    content->addSubview(cell->readHeaderImageView);
    cell->readTitleLabel = ShelfViews::rowLabel(content, Rect(90, 12, 150, 22), 16, Color::rgb255(51, 51, 51));
    cell->readChapterLabel = ShelfViews::rowLabel(content, Rect(90, 42, 150, 18), 13, Color::rgb255(102, 102, 102));
    cell->readDateLabel = ShelfViews::rowLabel(content, Rect(90, 70, 150, 18), 12, Color::rgb255(153, 153, 153));
    cell->readCollentionBtn = Button::buttonWithType(ButtonType::Custom);
    cell->readCollentionBtn->setFrame(Rect(246, 40, 64, 26));
    cell->readCollentionBtn->setAccessibilityIdentifier("readCollentionBtn");
    content->addSubview(cell->readCollentionBtn);
    // The tick spans x 218 to 240, just left of the shelf button that starts at 246. It lies over
    // the right end of the labels, which run from 90 to 240, and starts hidden.
    cell->selectedImageView = ImageView::create(Rect(218, 42, 22, 22));
    cell->selectedImageView->setHidden(true);
    content->addSubview(cell->selectedImageView);
    ShelfViews::addRowSeparator(content, ReadInfoTwoCell::kRowHeight);
    // The button belongs to the cell, so its action holds the cell weakly to avoid a cycle.
    std::weak_ptr<ReadInfoTwoCell> weak = cell;
    cell->readCollentionBtn->addTarget(cell, [weak](Control&) {
        if (auto self = weak.lock()) self->saveCollention();
    }, kControlEventTouchUpInside);
    cell->awakeFromNib();
    return {cell};
}

const NibRegistration kReadInfoRegistration(ReadInfoTwoCell::kNibName, readInfoBuildCell);

// The pattern must hold exactly one %ld, since n is the only argument passed. Text beyond 159
// bytes is cut, the 160th being the terminator.
std::string readInfoCapacityText(const char* pattern, long n) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, n);
    return text;
}

void readInfoOnMainAsync(std::function<void()> block) {
    dispatchMain(std::move(block));
}

// The button's picture with its word beside the star.
void readInfoShowShelfState(Button& button, bool onShelf) {
    button.setBackgroundImage(Image::named(onShelf ? kReadInfoOnShelfImage : kReadInfoOffShelfImage));
    button.setTitle(onShelf ? "已收藏" : "收藏");
    button.setContentEdgeInsets(EdgeInsets{0, 20, 0, 0});
    button.titleLabel()->setFont(Font::systemFont(12));
    button.setTitleColor(onShelf ? Color::white() : Color::rgb255(153, 153, 153));
}

// A logged-in person's press: the record goes to the account from the pool, not from the store's queue
// (a save queued meanwhile is written at once), and the shelf changes once the account took it, for the
// account that was logged in when the press ran.
class ShelfButtonTask : public AccountSyncTask {
public:
    ShelfButtonTask(std::shared_ptr<DatabaseManager2> db, std::shared_ptr<Bookshelf1> entry, std::string comicId,
                    bool adding, std::function<void(bool)> done, std::function<void()> failed)
        : db_(std::move(db)), entry_(std::move(entry)), comicId_(std::move(comicId)), adding_(adding),
          done_(std::move(done)), failed_(std::move(failed)) {}

protected:
    void prepare() override {
        hud_ = TaskBusyHUD::show(adding_ ? "正在加入收藏" : "正在取消收藏");
        record_ = shelfRecord(comicId_, adding_, DateFormat::now());
    }
    // The last argument is true for a removal. The answer is kept in taken_ for merge, which
    // decides by it whether to touch the database.
    void request() override { taken_ = sendShelfRecords(record_, login(), !adding_); }
    // The device's shelf changes only after the account took the record, and before done_ reports
    // it; otherwise the database stays as it was and failed_ runs.
    void merge(const SameLogin&) override {
        if (taken_ && adding_)
            db_->inThreadAddBookshelfWithServiceInfo(entry_);
        else if (taken_)
            db_->inThreadDeleteBookshelfID(Value(comicId_));
        if (taken_)
            done_(adding_);
        else
            failed_();
        closeHud();
    }
    // The press's account has gone: its shelf on the device is no longer the one shown.
    void abandon() override { closeHud(); }

private:
    void closeHud() {
        if (hud_) hud_->close();
        hud_.reset();
    }

    std::shared_ptr<DatabaseManager2> db_;
    std::shared_ptr<Bookshelf1> entry_;
    std::string comicId_;
    bool adding_;
    std::function<void(bool)> done_;
    std::function<void()> failed_;
    std::shared_ptr<TaskBusyHUD> hud_;
    std::string record_;
    bool taken_ = false;
};

}  // namespace

ReadInfoTwoCell::ReadInfoTwoCell() : TableViewCell(TableViewCellStyle::Default, kIdentifier) {}

ReadInfoTwoCell::~ReadInfoTwoCell() { NotificationCenter::defaultCenter().removeObserver(this); }

void ReadInfoTwoCell::awakeFromNib() {
    contentView()->setBackgroundColor(Color::rgb255(242, 242, 242));
    setSelectionStyle(TableViewCellSelectionStyle::None);
}

double ReadInfoTwoCell::checkDate(const std::optional<double>& value) {
    return value ? *value : DateFormat::distantPast();
}

// With a null record the row keeps what it last showed, but info_ is empty, so saveCollention does
// nothing. The read time minus now is negative for a past read: 90 seconds ago is passed to
// backDateText as -90.
void ReadInfoTwoCell::updateCellInfo(const std::shared_ptr<RecentReadInfo>& record) {
    info_ = record;
    if (!record) return;
    setImageWithURL(readHeaderImageView, record->coverUrl(), Image::named("recommend_comic_default"));
    readChapterLabel->setText("看到 " + record->chapterName());
    readTitleLabel->setText(record->comicName());
    // Measured from now on the run loop's clock, the one the read times are taken on.
    readDateLabel->setText(Utility::backDateText(record->readTime() - platform::now()));
    auto user = AppGlobalData::shareAppGlobalData()->user();
    auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    // Stays false without a database, so the comic then shows as not on the shelf. A missing user
    // object counts as logged out.
    bool found = false;
    if (db) {
        found = user && user->isLogin() ? db->inMainGetBookshelfWithComicId(Value(record->comicId())) != nullptr
                                        : db->inMainGetBookTmpShelfWithComicId(Value(record->comicId())) != nullptr;
    }
    readInfoShowShelfState(*readCollentionBtn, found);
    // Must agree with the picture just set: saveCollention takes the flag, not the picture, as the
    // comic's present state.
    isSaveCollention_ = found;
}

// Builds a shelf entry from the row's recent read. With no record the entry comes back unfilled, a
// case saveCollention rules out by testing info_ first.
std::shared_ptr<Bookshelf1> ReadInfoTwoCell::backBookshelf1_isLogIn(bool logIn) const {
    auto entry = std::make_shared<Bookshelf1>();
    if (!info_) return entry;
    const RecentReadInfo& r = *info_;
    entry->adddateTime = DateFormat::now();
    entry->authorId = r.authorId();
    entry->authorName = r.authorName();
    entry->cateId = r.cateId();
    entry->comicId = r.comicId();
    entry->comicName = r.comicName();
    entry->coverUrl = r.coverUrl();
    entry->createTime = r.createTime();
    entry->isCloud = logIn ? "1" : "2";
    const std::string sort = r.sort();
    // One sort value drives both flags: "1" sets isNotRead, "2" sets isHasUpdate, and anything
    // else leaves both false, so they are never true together.
    entry->isNotRead = sort == "1";
    entry->isHasUpdate = sort == "2";
    entry->lastReadImageId = r.pageId();
    entry->lastReadTime = r.readTime();
    entry->latestReadChapterId = r.chapterId();
    entry->latestReadChapterName = r.chapterName();
    entry->latestUpdateChapterId = r.lastUpdateChapterId();
    entry->latestUpdateChapterName = r.lastUpdateChapterName();
    entry->nameFirstLetter = r.firstLetter();
    entry->type = "1";
    entry->updateTime = r.lastUpdateTime();
    entry->userId = r.userId();
    return entry;
}

void ReadInfoTwoCell::saveCollention() {
    auto global = AppGlobalData::shareAppGlobalData();
    auto db = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    auto manager = global->bookshelfManager();
    if (!db || !manager || !info_) return;
    // The temporary count below is asked of the manager, so the manager is told to read the
    // database first.
    manager->getAllBookshelfFromDB();
    const long shelfCount = db->inMainCountShelfEntries(false);
    const long tmpCount = manager->backTmpShelfCount();
    auto user = global->user();
    const bool loggedIn = user && user->isLogin();
    auto app = AppServices::shared();
    // Only adding is limited, so a comic can still be taken off a full shelf. With a limit of 100,
    // a press at 99 entries goes through and one at 100 is refused.
    if (!isSaveCollention_ && loggedIn && shelfCount >= SystemConfig::getMaxBookshelfCapacity()) {
        if (app)
            app->openLumoView_DelayTime(readInfoCapacityText("用户书架最多存放%ld本,请先整理书架",
                                                             long(SystemConfig::getMaxBookshelfCapacity())),
                                        2);
        return;
    }
    if (!isSaveCollention_ && !loggedIn && tmpCount >= SystemConfig::getMaxBookTmpshelfCapacity()) {
        if (app)
            app->openLumoView_DelayTime(
                readInfoCapacityText("临时书架最多存放%ld本,请先整理书架",
                                     long(SystemConfig::getMaxBookTmpshelfCapacity())),
                2);
        return;
    }
    // Fixed before the flag is turned at the end, since the callbacks need the direction of this
    // press and not of a later one.
    const bool adding = !isSaveCollention_;
    // Copied because updateCellInfo may give this cell another record before the callbacks run.
    const std::string comicId = info_->comicId(), name = info_->comicName();
    auto entry = backBookshelf1_isLogIn(true);
    std::weak_ptr<ReadInfoTwoCell> weak = std::static_pointer_cast<ReadInfoTwoCell>(shared_from_this());
    // Shows the outcome on the main queue: the alert, the button picture, and "finishSync".
    auto done = [weak, name](bool added) {
        // done is called from a background operation, so the views are touched only after the hop
        // to the main queue. The alert and kFinishSync don't need the cell and come even when it
        // has gone.
        readInfoOnMainAsync([weak, name, added] {
            Utility::requestAlertMessage_withTtle_withDelegate(ShelfViews::withName(added ? "%@收藏成功^_^" : "%@取消收藏成功^_^", name),
                                                               std::string("提示"), {});
            if (auto self = weak.lock()) readInfoShowShelfState(*self->readCollentionBtn, added);
            kFinishSync.post();
        });
    };
    // The flag is turned now; an account failure turns it back.
    auto failed = [weak, name, adding] {
        readInfoOnMainAsync([weak, name, adding] {
            Utility::requestAlertMessage_withTtle_withDelegate(ShelfViews::withName("%@同步失败,请在优质的网络环境下同步", name),
                                                               std::nullopt, {});
            // The picture was not changed for a failed press, so only the flag goes back: a failed
            // add had turned it from false to true and returns it to false.
            if (auto self = weak.lock()) self->isSaveCollention_ = !adding;
        });
    };
    std::shared_ptr<Operation> operation;
    if (loggedIn) {
        operation = std::make_shared<ShelfButtonTask>(db, entry, comicId, adding, done, failed);
    } else {
        // The temporary shelf needs no account request, so this branch has no use for failed; done
        // follows the database call directly.
        operation = BlockOperation::create([db, entry, comicId, adding, done] {
            if (adding)
                db->inThreadAddBookTmpshelfWithServiceInfo(entry);
            else
                db->inThreadDeleteBookTmpshelfWithComicIDStr(Value(comicId));
            done(adding);
        });
    }
    // Set before the operation is queued, so the queue knows it when choosing what to run next.
    operation->setQueuePriority(OperationPriority::VeryHigh);
    db->backgroundTaskQueue()->addOperation(operation);
    // A second press before the first has finished thus asks for the opposite. This may come after
    // addOperation because the failure callback goes through the main queue and can't run until
    // this press has returned.
    isSaveCollention_ = !isSaveCollention_;
}
