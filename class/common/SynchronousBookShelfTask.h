#pragma once
// The whole-shelf synchronisation, an operation of DatabaseManager2::backgroundTaskQueue: stamps the
// sync time, sends every stored shelf row to the user's cloud shelf and hands the server's shelf to the
// store's merge. The request waits for the service off the store's queue (AccountSyncTask), and so does
// the fetch of the account's comic update records when the device has none: nothing on the store's
// queue waits for the network, and the records, like the shelf, land only in the login that asked.
// Made with the current user and the store.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/store/AccountSyncTask.h"
#include "class/store/DatabaseManager2.h"
#include "platform/foundation/Value.h"

class Bookshelf;
class CloudService;
class GetSandboxService;
class TaskBusyHUD;
class DatabaseManager2;
class User;

class SynchronousBookShelfTask : public AccountSyncTask {
public:
    static std::shared_ptr<SynchronousBookShelfTask> init() { return initWithIsShowAlert_andShowLoading(false, false); }
    static std::shared_ptr<SynchronousBookShelfTask> initWithIsShowAlert_andShowLoading(bool showAlert, bool showLoading);

    // "<comicId>|add|<adddateTime %f>|1^" for each stored row in the shelf's order, after
    // "<comicId>|delete|<deletion time %f>|1^" for each deletion the service may have missed; nil when
    // the task's user is not logged in.
    std::optional<std::string> postDataStr();
    // The record text of the given rows, as postDataStr sends them.
    static std::string recordText(const std::vector<std::shared_ptr<Bookshelf>>& rows);
    // The comic ids of the cloud shelf a successful reply carries ("data"."stateCode" 1 with a list);
    // nullopt for any other reply.
    static std::optional<std::vector<std::string>> cloudShelfIds(const platform::Value& reply);
    // Sends the user's deletion records of the given comics, deleted by the person at `deletedAt`, from a
    // global queue, nobody waiting for the reply (as list records, or one plain record). The comics are
    // kept with that time for the account's next whole-shelf sync until the service has taken them, so
    // a deletion it missed is not undone by that sync. Sent for `login` (the one the person deleted in),
    // and kept under its user id.
    static void sendShelfDeletes(const std::vector<std::string>& comicIds, double deletedAt, const Login& login,
                                 bool asList = true);
    // "data"."stateCode" 1 with a list: the store's merge (waited for), which leaves what the person
    // changed since the request left; other codes, and 1 without a list: a 2 s notice.
    void updateBookshelfToDBFromServerNewGCD_WithShow(const platform::Value& reply, bool show, const SameLogin& login);

    const std::shared_ptr<User>& user() const { return user_; }
    bool isShowAlert() const { return isShowAlert_; }
    bool isShowLoading() const { return isShowLoading_; }

protected:
    void prepare() override;
    void request() override;
    void merge(const SameLogin& login) override;
    void abandon() override;

private:
    void closeHud();

    std::shared_ptr<User> user_;
    std::shared_ptr<DatabaseManager2> dm_;
    bool isShowAlert_ = false;
    bool isShowLoading_ = false;
    // One run's state, from prepare() to merge().
    std::shared_ptr<TaskBusyHUD> hud_;
    std::shared_ptr<CloudService> request_;
    // The account's update records, asked for only when the device has none.
    std::shared_ptr<GetSandboxService> recordsRequest_;
    platform::Value updateRecords_;  // the records that request brought, Missing when none
    std::vector<DatabaseManager2::ShelfDelete> deletesSent_;
    double sentAt_ = 0;  // when the rows sent were read
};
