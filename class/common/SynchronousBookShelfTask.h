#pragma once
// The whole-shelf synchronisation, an operation of DatabaseManager2::backgroundTaskQueue: stamps the
// sync time, sends every stored shelf row to the user's cloud shelf (blocking) and hands the server's
// shelf to the store's merge. Made with the current user and the store.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Value.h"

class Bookshelf;
class DatabaseManager2;
class User;

class SynchronousBookShelfTask : public platform::Operation {
public:
    static std::shared_ptr<SynchronousBookShelfTask> init() { return initWithIsShowAlert_andShowLoading(false, false); }
    static std::shared_ptr<SynchronousBookShelfTask> initWithIsShowAlert_andShowLoading(bool showAlert, bool showLoading);

    void main() override;
    // "<comicId>|add|<adddateTime %f>|1^" for each stored row in the shelf's order; nil when the task's
    // user is not logged in.
    std::optional<std::string> postDataStr();
    // The record text of the given rows, as postDataStr sends them.
    static std::string recordText(const std::vector<std::shared_ptr<Bookshelf>>& rows);
    // The comic ids of the cloud shelf a successful reply carries ("data"."stateCode" 1 with a list);
    // nullopt for any other reply.
    static std::optional<std::vector<std::string>> cloudShelfIds(const platform::Value& reply);
    // "data"."stateCode" 1 with a list: the store's merge (waited for); other codes: a 2 s notice.
    void updateBookshelfToDBFromServerNewGCD_WithShow(const platform::Value& reply, bool show);

    const std::shared_ptr<User>& user() const { return user_; }
    bool isShowAlert() const { return isShowAlert_; }
    bool isShowLoading() const { return isShowLoading_; }

private:
    std::shared_ptr<User> user_;
    std::shared_ptr<DatabaseManager2> dm_;
    bool isShowAlert_ = false;
    bool isShowLoading_ = false;
};
