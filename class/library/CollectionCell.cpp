#include "class/library/CollectionCell.h"

#include "class/service/LoginGeneration.h"

#include "class/common/Notices.h"

#include <optional>
#include <string>

#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/service/ShelfCloudRecord.h"
#include "class/library/ShelfViews.h"
#include "class/common/SyncFailureAlert.h"
#include "class/model/User.h"
#include "class/store/BookTmpShelf.h"
#include "class/store/Bookshelf.h"
#include "class/store/Faulter.h"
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

constexpr const char* kPlaceholder = "recommend_comic_default";

// The cell's interface file: cover on the left; name, last chapter read and badge with the update time
// on the right; the tick at the right edge.
std::vector<std::shared_ptr<View>> buildCell(const std::shared_ptr<void>&) {
    auto cell = std::make_shared<CollectionCell>();
    cell->setFrame(Rect(0, 0, 320, CollectionCell::kRowHeight));
    const auto& content = cell->contentView();
    content->setFrame(cell->bounds());
    cell->headerImageView = ImageView::create(Rect(10, 8, 68, 89));
    content->addSubview(cell->headerImageView);
    cell->comicName = ShelfViews::rowLabel(content, Rect(90, 12, 180, 22), 16, Color::rgb255(51, 51, 51));
    cell->cloudBtn = Button::buttonWithType(ButtonType::Custom);
    cell->cloudBtn->setFrame(Rect(273, 15, 20, 16));
    cell->cloudBtn->setAccessibilityIdentifier("cloudBtn");
    content->addSubview(cell->cloudBtn);
    cell->nickName = ShelfViews::rowLabel(content, Rect(90, 42, 200, 18), 13, Color::rgb255(102, 102, 102));
    cell->updateLabel = ShelfViews::rowLabel(content, Rect(90, 70, 36, 18), 12, Color::white());
    cell->updateLabel->setTextAlignment(TextAlignment::Center);
    cell->updateTimeLabel = ShelfViews::rowLabel(content, Rect(132, 70, 150, 18), 11, Color::rgb255(153, 153, 153));
    cell->selectedImageView = ImageView::create(Rect(288, 41, 22, 22));
    content->addSubview(cell->selectedImageView);
    ShelfViews::addRowSeparator(content, CollectionCell::kRowHeight);
    std::weak_ptr<CollectionCell> weak = cell;
    cell->cloudBtn->addTarget(cell, [weak](Control&) {
        if (auto self = weak.lock()) self->clickCloud();
    }, kControlEventTouchUpInside);
    cell->awakeFromNib();
    return {cell};
}

const NibRegistration kRegistration(CollectionCell::kNibName, buildCell);

bool loggedIn() {
    auto user = AppGlobalData::shareAppGlobalData()->user();
    return user && user->isLogin();
}

void alert(const std::string& text) { Utility::requestAlertMessage_withTtle_withDelegate(text, std::nullopt, {}); }

}  // namespace

CollectionCell::CollectionCell() : TableViewCell(TableViewCellStyle::Default, kIdentifier) {}

CollectionCell::~CollectionCell() { NotificationCenter::defaultCenter().removeObserver(this); }

void CollectionCell::awakeFromNib() {
    contentView()->setBackgroundColor(Color::rgb255(242, 242, 242));
    selectedImageView->setHidden(true);
    setSelectionStyle(TableViewCellSelectionStyle::None);
    // The observers hold the cell weakly; they go with it.
    auto owner = std::static_pointer_cast<CollectionCell>(shared_from_this());
    std::weak_ptr<CollectionCell> weak = owner;
    kUserIsLoginOrLogOut.observe(owner, [weak] {
        onMainWeak(weak.lock(), [](CollectionCell& cell) { cell.UserIsLoginOrLogOut(); });
    });
    kSelectimageHidden.observe(owner, [weak](const bool& hidden) {
        if (auto self = weak.lock()) self->selectedImageViewIsHidden(hidden);
    });
}

void CollectionCell::UserIsLoginOrLogOut() {
    info.reset();
    tmpinfo.reset();
}

void CollectionCell::selectedImageViewIsHidden(bool hidden) {
    selectedImageView->setHidden(hidden);
    selectedImageView->setUserInteractionEnabled(true);
}

void CollectionCell::updateCellInfo(const std::shared_ptr<ManagedObject>& record) {
    auto shelf = std::dynamic_pointer_cast<Bookshelf>(record);
    auto tmp = shelf ? nullptr : std::dynamic_pointer_cast<BookTmpShelf>(record);
    if (!record) {
        tmpinfo.reset();
        headerImageView->setImage(Image::named(kPlaceholder));
        return;
    }
    // The same record shown again keeps its cover, but its texts are read again: a reader may have
    // raised its last-read chapter, or a sync its marks, since the row was laid out.
    const bool same = (shelf && shelf == info) || (tmp && tmp == tmpinfo);
    if (!same) {
        info.reset();
        tmpinfo.reset();
        headerImageView->setImage(Image::named(kPlaceholder));
        info = shelf;
        tmpinfo = tmp;
    }
    comicName->setText("");
    nickName->setText("");
    updateLabel->setHidden(false);
    auto fields = [&](const auto& r) {
        if (!same) setImageWithURL(headerImageView, r.coverUrl(), Image::named(kPlaceholder));
        comicName->setText(r.comicName());
        nickName->setText(r.latestReadChapterName().empty() ? std::string() : "看到 " + r.latestReadChapterName());
        const bool update = r.isHasUpdate(), unread = r.isNotRead();
        if (update) {
            updateLabel->setText("更新");
            updateLabel->setFont(Font::named("TrebuchetMS-Bold", 12));
            updateLabel->setTextColor(Color::white());
            updateLabel->setBackgroundColor(Color::rgb255(212, 31, 37));
        }
        if (unread) {
            updateLabel->setText("未读");
            updateLabel->setFont(Font::named("TrebuchetMS-Bold", 12));
            updateLabel->setTextColor(Color::white());
            updateLabel->setBackgroundColor(Utility::colorWithHexString("56b318"));
        }
        if (!update && !unread) {
            updateLabel->setHidden(true);
            updateTimeLabel->setHidden(true);
        } else if (unread && !update) {
            updateTimeLabel->setHidden(true);
        } else if (update && !unread) {
            updateLabel->setHidden(false);
            updateTimeLabel->setHidden(false);
        }
        updateTimeLabel->setText(DateFormat::formatDate(r.updateTime(), "yyyy-MM-dd HH:mm:ss"));
    };
    if (shelf) {
        fields(*shelf);
        cloudBtn->setImage(Image::named(shelf->isCloud() == "1" ? "cloud_ok" : "cloud_no"));
    } else if (tmp) {
        fields(*tmp);
        if (!loggedIn()) cloudBtn->setImage(Image::named("cloud_no"));
    }
    // The cloud button sits just right of the name, centred on it and a point higher.
    comicName->sizeToFit();
    Rect name = comicName->frame();
    if (name.size.width > 180) name.size.width = 180;
    comicName->setFrame(name);
    Rect cloud = cloudBtn->frame();
    cloud.origin.x = name.origin.x + name.size.width + 3;
    cloud.origin.y = name.origin.y + (name.size.height - cloud.size.height) / 2 - 1;
    cloudBtn->setFrame(cloud);
}

void CollectionCell::clickCloud() {
    if (!loggedIn()) {
        alert("临时书架不能同步,请先登录");
        return;
    }
    auto record = info;
    if (!record) return;
    const std::string comicId = record->comicId(), name = record->comicName();
    const bool add = record->isCloud() == "2";
    // An add goes as of the row's add date; a removal as of now, when the person makes it, so an add of
    // the comic made elsewhere since is newer than it.
    const double added = add ? record->adddateTime() : DateFormat::now();
    // The answer belongs to this login and to no later one.
    const Login login = loginInUse();
    std::weak_ptr<CollectionCell> weak = std::static_pointer_cast<CollectionCell>(shared_from_this());
    dispatchGlobal([weak, record, comicId, name, add, added, login] {
        auto hud = TaskBusyHUD::show("正在同步^_^");
        const bool taken = sendShelfRecords(shelfRecord(comicId, add, added), login);
        dispatchMain([weak, record, name, add, taken, hud, login] {
            hud->close();
            // Answered after a logout (and maybe a login): the row went with the account's shelf, which
            // the ending kept for it as it stood, and the one logged in now hears nothing of it.
            if (!login.isCurrent()) return;
            if (!taken) {
                alert(ShelfViews::withName("%@同步失败,请在优质的网络环境下同步", name));
                return;
            }
            // Changed on the main thread in the record's own context, and pushed to the file from there.
            const std::string state = add ? "1" : "2";
            record->setIsCloud(state);
            Faulter::faultObjectWithID_inContext(record->objectID(), record->managedObjectContext());
            if (auto self = weak.lock()) self->cloudBtn->setImage(Image::named(state == "1" ? "cloud_ok" : "cloud_no"));
            alert(ShelfViews::withName(state == "1" ? "%@同步添加成功!^_^" : "%@同步取消成功!^_^", name));
            kFinishSync.post();
        });
    });
}
