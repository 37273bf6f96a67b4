#include "class/common/SynchronousBookShelfTask.h"

#include <algorithm>
#include <cstdio>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/Utility.h"
#include "class/service/CloudService.h"
#include "class/service/GetSandboxService.h"
#include "class/service/ShelfCloudRecord.h"
#include "class/common/SyncFailureAlert.h"
#include "class/model/User.h"
#include "class/store/Bookshelf.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

using platform::Value;

std::shared_ptr<SynchronousBookShelfTask> SynchronousBookShelfTask::initWithIsShowAlert_andShowLoading(
    bool showAlert, bool showLoading) {
    auto task = std::make_shared<SynchronousBookShelfTask>();
    task->isShowAlert_ = showAlert;
    task->isShowLoading_ = showLoading;
    task->user_ = AppGlobalData::shareAppGlobalData()->user();
    task->dm_ = PersistenceManager::sharePersistenceManagerObj()->databaseManager2();
    return task;
}

void SynchronousBookShelfTask::prepare() {
    // Stamped on every run, also when the request fails.
    auto global = AppGlobalData::shareAppGlobalData();
    global->appStatus()->setBookshelfUpdateTime(platform::now());
    global->saveAppStatus();
    if (isShowLoading_) hud_ = TaskBusyHUD::show("正在同步网络");
    if (!login().loggedIn()) return;
    // The rows are read here, on the store's queue, behind every change queued before the sync; a
    // change the person makes from now on is newer than the reply.
    sentAt_ = platform::now();
    request_ = CloudService::init();
    request_->setDataStr(postDataStr());
    request_->setLogin(login());
    request_->isNotReturnBookData = false;
    // The account's update records come from its cloud copy when the device has none (after every
    // login: the ending of an account keeps them for it and removes them).
    updateRecords_ = Value();
    recordsRequest_.reset();
    if (Utility::backComicUpdateTimeInSandbox().empty()) {
        recordsRequest_ = GetSandboxService::init();
        recordsRequest_->setLogin(login());
        recordsRequest_->setUser_id(Value(login().userId().value_or("")).intValue());
    }
}

void SynchronousBookShelfTask::request() {
    if (!request_) return;
    request_->synchronousRequest();
    // Only a shelf the merge will take needs the records; a refusal or a failure leaves them for the
    // next sync.
    if (!recordsRequest_ || request_->error()) return;
    const Value& shelf = request_->data()["data"];
    if (shelf["stateCode"].intValue() != 1 || !shelf["returnData"].isList() || shelf["returnData"].empty()) return;
    recordsRequest_->synchronousRequest();
    const Value& reply = recordsRequest_->data();
    if (recordsRequest_->error() || reply["code"].intValue() < 1) return;
    const Value& history = reply["data"]["history"];
    if (!history.isText() || history.text().empty()) return;
    Value parsed = Value::parseJSON(history.text(), false);
    if (parsed.isList()) updateRecords_ = std::move(parsed);
}

void SynchronousBookShelfTask::merge(const SameLogin& login) {
    if (request_ && request_->error()) {
        if (isShowAlert_) showSyncFailureAlert();
        platform::log(platform::LogLevel::Info, "同步失败");
    } else if (request_) {
        if (request_->recordsTaken())
            DatabaseManager2::forgetShelfDeletesForUser(this->login().userId().value_or(""), deletesSent_);
        updateBookshelfToDBFromServerNewGCD_WithShow(request_->data(), isShowAlert_, login);
    }
    closeHud();
}

void SynchronousBookShelfTask::abandon() { closeHud(); }

void SynchronousBookShelfTask::closeHud() {
    if (hud_) hud_->close();
    hud_.reset();
    request_.reset();
    recordsRequest_.reset();
    updateRecords_ = Value();
}

std::optional<std::string> SynchronousBookShelfTask::postDataStr() {
    if (!user_ || !user_->isLogin() || !dm_) return std::nullopt;
    const auto rows = dm_->inThreadGetAllBookshelf();
    // Deletions the service may have missed go first, so the account does not send those comics back;
    // a comic on the shelf again since is no longer deleted.
    const std::string userId = user_->userId().value_or("");
    std::string deletes;
    std::vector<DatabaseManager2::ShelfDelete> moot;
    deletesSent_.clear();
    for (const auto& kept : DatabaseManager2::shelfDeletesForUser(userId)) {
        const std::string& id = kept.comicId;
        if (std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row->comicId() == id; })) {
            moot.push_back(kept);
            continue;
        }
        // The time the person deleted it: an add of the comic made elsewhere since is newer.
        deletes += shelfRecord(id, false, kept.deletedAt, true);
        deletesSent_.push_back(kept);
    }
    DatabaseManager2::forgetShelfDeletesForUser(userId, moot);
    return deletes + recordText(rows);
}

void SynchronousBookShelfTask::sendShelfDeletes(const std::vector<std::string>& comicIds, double deletedAt,
                                                const Login& login, bool asList) {
    const std::string userId = login.userId().value_or("");
    std::string records;
    std::vector<DatabaseManager2::ShelfDelete> sent;
    for (const auto& id : comicIds) {
        records += shelfRecord(id, false, deletedAt, asList);
        sent.push_back({id, deletedAt});
    }
    DatabaseManager2::keepShelfDeletesForUser(userId, comicIds, deletedAt);
    platform::dispatchGlobal([records, sent = std::move(sent), userId, login] {
        if (sendShelfRecords(records, login)) DatabaseManager2::forgetShelfDeletesForUser(userId, sent);
    });
}

std::string SynchronousBookShelfTask::recordText(const std::vector<std::shared_ptr<Bookshelf>>& rows) {
    std::string out;
    for (const auto& row : rows) {
        char time[64];
        std::snprintf(time, sizeof time, "%f", row->adddateTime());
        out += row->comicId() + "|add|" + time + "|1^";
    }
    return out;
}

std::optional<std::vector<std::string>> SynchronousBookShelfTask::cloudShelfIds(const Value& reply) {
    const Value& data = reply["data"];
    if (data["stateCode"].intValue() != 1 || !data["returnData"].isList()) return std::nullopt;
    std::vector<std::string> ids;
    for (const auto& entry : data["returnData"].items())
        if (entry["comic_id"].isText()) ids.push_back(entry["comic_id"].text());
    return ids;
}

void SynchronousBookShelfTask::updateBookshelfToDBFromServerNewGCD_WithShow(const Value& reply, bool show,
                                                                            const SameLogin& login) {
    const Value& data = reply["data"];
    switch (data["stateCode"].intValue()) {
        case 1:
            // The whole sync always asks for the shelf back: a reply without it is the service's error,
            // not a sync with nothing to bring.
            if (!data["returnData"].isList())
                DatabaseManager2::showTextHUDForTwoSeconds("服务器错误");
            else if (dm_)
                dm_->inThreadUpdateBookshelfToServiceBookshelfGCD_WithShow_sentAt(data["returnData"], show, sentAt_,
                                                                                  updateRecords_, login);
            break;
        case -1:
            DatabaseManager2::showTextHUDForTwoSeconds("用户没有登录");
            break;
        case -2:
            DatabaseManager2::showTextHUDForTwoSeconds("用户帐号已封停");
            break;
        case -20:
            DatabaseManager2::showTextHUDForTwoSeconds("系统错误");
            break;
        default:
            DatabaseManager2::showTextHUDForTwoSeconds("服务器错误");
            break;
    }
}
