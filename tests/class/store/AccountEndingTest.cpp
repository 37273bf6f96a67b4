// A sync's reply, an acknowledgement and a record fetched for an account belong to the login that asked:
// logins and endings (logout, another account logging in over one) happen while the service holds a
// reply back, through the real login and logout, against a fake service that keeps each account's
// cloud shelf and update records as the real one does.
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "class/common/SynchronousBookShelfTask.h"
#include "class/common/Utility.h"
#include "class/store/AccountSyncTask.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "tests/class/store/ShelfTestSupport.h"
#include "tests/support/FakeService.h"
#include "tests/support/HeldReply.h"
#include "tests/support/CloudShelf.h"

using platform::Value;

namespace {

constexpr const char* kEndingShelfPath = "/v3/app/ios/phone/fav/index";
constexpr const char* kEndingHistoryPath = "/v3/app/ios/phone/read/readhistory";
constexpr const char* kRecordsDownPath = "/v3/app/ios/phone/fav/getFavHistory";
constexpr const char* kRecordsUpPath = "/v3/app/ios/phone/fav/setFavHistory";

using Gate = kuvtest::HeldReply;

// The service's copy of each account: the cloud shelf by key (taking the records sent, answering the
// shelf after them unless asked not to) and the update records by user id (one whole list, replaced by
// each upload). It reads a request as the service does: a key in the address wins over the form's.
class Cloud {
public:
    explicit Cloud(kuvtest::FakeService& service) {
        service.on("POST", kEndingShelfPath, [this](const kuvtest::RecordedRequest& r) { return shelf(r); });
        service.on("GET", kRecordsDownPath, [this](const kuvtest::RecordedRequest& r) {
            std::string history;
            {
                std::lock_guard lock(m_);
                history = records_[r.serviceParam("user_id")];
            }
            heldAt(std::string("records ") + r.serviceParam("user_id"));
            return kuvtest::Reply::json(
                Value::map({{"code", 1}, {"data", Value::map({{"stateCode", 1}, {"history", history}})}}).toJSON());
        });
        service.on("POST", kRecordsUpPath, [this](const kuvtest::RecordedRequest& r) {
            const std::string user = r.serviceParam("user_id");
            {
                std::lock_guard lock(m_);
                uploads_.push_back(user + " " + r.formField("str"));
            }
            if (heldAt("upload " + user)) return kuvtest::Reply::json(R"({"code":1})");
            std::lock_guard lock(m_);
            records_[user] = r.formField("str");
            return kuvtest::Reply::json(R"({"code":1})");
        });
        service.on("GET", kEndingHistoryPath,
                   kuvtest::Reply::json(R"({"code":1,"data":{"message":"成功","returnData":[]}})"));
    }

    void setShelf(const std::string& key, std::set<std::string> ids) {
        std::lock_guard lock(m_);
        shelves_[key] = std::move(ids);
    }
    std::set<std::string> shelfOf(const std::string& key) {
        std::lock_guard lock(m_);
        return shelves_[key];
    }
    void setRecords(const std::string& userId, const std::string& json) {
        std::lock_guard lock(m_);
        records_[userId] = json;
    }
    std::vector<std::string> uploads() {
        std::lock_guard lock(m_);
        return uploads_;
    }
    // The next request of that kind ("shelf key-1", "records 1", "upload 1") is held at the gate; its
    // answer is the one the service had when the request arrived.
    // The request waited for after this is the one held: an earlier arrival of its kind is forgotten.
    void holdNext(const std::string& what, Gate& gate) {
        std::lock_guard lock(m_);
        holds_[what] = &gate;
        arrived_.erase(what);
    }
    bool arrived(const std::string& what) {
        std::lock_guard lock(m_);
        return arrived_.count(what) > 0;
    }

private:
    // Waits at the gate when a request of this kind is to be held; answers whether it was.
    bool heldAt(const std::string& what) {
        Gate* gate = nullptr;
        {
            std::lock_guard lock(m_);
            arrived_.insert(what);
            auto it = holds_.find(what);
            if (it == holds_.end()) return false;
            gate = it->second;
            holds_.erase(it);
        }
        gate->hold();
        return true;
    }

    kuvtest::Reply shelf(const kuvtest::RecordedRequest& r) {
        const std::string key = r.serviceParam("key");
        Value list = Value::list();
        {
            std::lock_guard lock(m_);
            auto& shelf = shelves_[key];
            kuvtest::applyShelfRecords(r, shelf);
            for (const auto& id : shelf)
                list.push(Value::map({{"comic_id", id}, {"name", "cloud " + id}, {"sort", 0}}));
        }
        heldAt("shelf " + key);
        return kuvtest::Reply::json(
            Value::map({{"code", 1}, {"data", Value::map({{"stateCode", 1}, {"returnData", list}})}}).toJSON());
    }

    std::mutex m_;
    std::map<std::string, std::set<std::string>> shelves_;
    std::map<std::string, std::string> records_;
    std::vector<std::string> uploads_;
    std::map<std::string, Gate*> holds_;
    std::set<std::string> arrived_;
};

class AccountEndingTest : public ReadingStoreTest {
protected:
    void SetUp() override {
        ReadingStoreTest::SetUp();
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service_.baseURL() + "/");
        SystemConfig::setOverrideForTests(SystemConfig::kWebBaseEnv, service_.baseURL());
        platform::Reachability::forceStatus(platform::ReachableViaWiFi);
    }
    void TearDown() override {
        for (auto* gate : {&gate_, &gate2_}) gate->release();
        waitForQueue();
        settle();
        platform::HttpClient::waitUntilIdle(5);
        platform::Reachability::clearForcedStatus();
        ReadingStoreTest::TearDown();
    }

    // The login as the login screens store it (the login reply, then the change of user they queue).
    void logInAs(const std::string& userId) {
        Utility::saveUserWithReturnData_withPsd_withUserType_withSiteMark(
            Value::map({{"key", "key-" + userId}, {"user", Value::map({{"user_id", userId}, {"nickname", "n"}})}}),
            std::string(), 2, std::string("kuv"));
        auto db = db_;
        db_->backgroundTaskQueue()->addOperationWithBlock([db] { db->inThreadChangeUser(); });
    }
    void waitForQueue() {
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] { return db_->backgroundTaskQueue()->operationCount() == 0 && AccountSyncTask::inFlight() == 0; }, 30));
        platform::RunLoop::main().runPending();
    }
    // The store's queue is empty (a sync held at the service may still be out).
    void waitForQueueOps() {
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return db_->backgroundTaskQueue()->operationCount() == 0; }, 30));
        platform::RunLoop::main().runPending();
    }
    // Everything queued, and the sends that follow an ending (off the store's queue), done.
    void idle() {
        waitForQueue();
        settle();
        platform::HttpClient::waitUntilIdle(10);
        platform::RunLoop::main().runPending();
    }
    // The ending sends what it kept off the store's queue and looks at the network only then: the network
    // comes back only after that send has found it gone and told the person what stays.
    void waitForTheOfflineSendOfTheEnding() {
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] {
            const auto texts = hudTexts();
            return std::find(texts.begin(), texts.end(), Utility::kLogoutKeptNotice) != texts.end();
        }, 20));
    }
    void waitFor(const std::string& what) {
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return cloud_.arrived(what); }, 20)) << what;
    }
    std::vector<std::string> shelfIds() {
        std::vector<std::string> out;
        for (auto& e : db_->inMainGetAllBookshelf()) out.push_back(e->comicId());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<std::string> recordComics(const Value& records) {
        std::vector<std::string> out;
        for (const auto& r : records.items()) out.push_back(r["comicID"].stringValue());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<std::string> deviceRecordComics() {
        return recordComics(platform::UserDefaults::standard().arrayForKey("UpdateTimeArr"));
    }

    kuvtest::FakeService service_;
    Cloud cloud_{service_};
    Gate gate_, gate2_;
};

// The first account's update records are out when it logs out and the next account logs in: they land
// on neither. The next account's sync fetches its own, its badges come from them, and its logout sends
// them up under its own id.
TEST_F(AccountEndingTest, UpdateRecordsAskedForALeavingAccountLandOnNoOtherLogin) {
    cloud_.setShelf("key-1", {"11"});
    cloud_.setRecords("1", R"([{"comicID":"11","chapterID":"110"}])");
    cloud_.setShelf("key-2", {"21"});
    cloud_.setRecords("2", R"([{"comicID":"21","chapterID":"210"}])");
    cloud_.holdNext("records 1", gate_);
    logInAs("1");
    waitFor("records 1");

    Utility::logoutCurrentUser();
    logInAs("2");
    gate_.release();
    idle();
    EXPECT_EQ(shelfIds(), std::vector<std::string>{"21"});
    EXPECT_EQ(deviceRecordComics(), std::vector<std::string>{"21"}) << "the next account fetched its own";
    EXPECT_TRUE(DatabaseManager2::keptForUser("1")["UpdateTimeArr"].isMissing()) << "none reached the device";
    EXPECT_TRUE(DatabaseManager2::keptForUser("2").isMissing());

    Utility::logoutCurrentUser();
    idle();
    const auto uploads = cloud_.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].rfind("2 ", 0), 0u) << uploads[0];
    EXPECT_NE(uploads[0].find("\"21\""), std::string::npos) << uploads[0];
    EXPECT_EQ(uploads[0].find("\"11\""), std::string::npos) << uploads[0];
    EXPECT_TRUE(deviceRecordComics().empty());
}

// A whole-shelf sync is out when the account logs out and logs in again. What the person did in the
// first login stands: a comic put on the shelf (its own send failed, so it was kept for the account and
// put back at the login) and a comic taken off. The stale reply, made before both, changes nothing;
// the new login's sync sends the kept comic, and the service ends with the person's shelf. The stale
// reply also lists comic 16, put on the cloud shelf elsewhere and taken off there again while the reply
// was out: no change time of the person's guards it, only the login the reply was asked in, and had the
// reply been applied, the new login's sync would have sent 16 back up.
TEST_F(AccountEndingTest, ASyncsReplyAskedBeforeALogoutAndLoginOfTheSameAccountChangesNothing) {
    cloud_.setShelf("key-1", {"11", "12"});
    cloud_.setRecords("1", R"([{"comicID":"11","chapterID":"110"}])");
    logInAs("1");
    idle();
    ASSERT_EQ(shelfIds(), (std::vector<std::string>{"11", "12"}));

    // The shelf page's sync, held at the service with the shelf as it was (16 added elsewhere).
    cloud_.setShelf("key-1", {"11", "12", "16"});
    cloud_.holdNext("shelf key-1", gate_);
    db_->backgroundTaskQueue()->addOperation(SynchronousBookShelfTask::initWithIsShowAlert_andShowLoading(false, false));
    waitFor("shelf key-1");
    // The person takes 12 off (its deletion reaches the service) and puts 13 on, whose send fails.
    db_->inMainDeleteBookshelf(shelfRecord("12"));
    SynchronousBookShelfTask::sendShelfDeletes({"12"}, platform::now(), loginInUse());
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return cloud_.shelfOf("key-1").count("12") == 0; }, 10));
    db_->inMainAddBookshelfWithServiceInfo(shelfRecord("13"));
    // Elsewhere, 16 is taken off again.
    cloud_.setShelf("key-1", {"11"});

    // Offline, the logout keeps 13 for the account; online again, the same account logs in.
    platform::Reachability::forceStatus(platform::NotReachable);
    Utility::logoutCurrentUser();
    waitForQueueOps();
    waitForTheOfflineSendOfTheEnding();
    ASSERT_EQ(DatabaseManager2::keptForUser("1")["shelf"].size(), 2u);
    platform::Reachability::forceStatus(platform::ReachableViaWiFi);
    logInAs("1");
    gate_.release();
    idle();

    EXPECT_EQ(shelfIds(), (std::vector<std::string>{"11", "13"}));
    EXPECT_EQ(cloud_.shelfOf("key-1"), (std::set<std::string>{"11", "13"}));
}

// Log out, log in to the same account, log out again while the first logout's send is out and the
// second's fails: the first's answer forgets what it carried, not what the second kept. Comic 14 was
// added to the cloud shelf elsewhere, so the first answer lists it though the first logout never had it.
TEST_F(AccountEndingTest, ALateAnswerToAnEarlierEndingForgetsOnlyWhatItCarried) {
    cloud_.setShelf("key-1", {"11"});
    cloud_.setRecords("1", R"([{"comicID":"11","chapterID":"110"}])");
    logInAs("1");
    idle();
    ASSERT_EQ(deviceRecordComics(), std::vector<std::string>{"11"});

    cloud_.setShelf("key-1", {"11", "14"});
    cloud_.holdNext("shelf key-1", gate_);
    Utility::logoutCurrentUser();
    waitFor("shelf key-1");
    logInAs("1");
    waitForQueue();
    ASSERT_EQ(shelfIds(), (std::vector<std::string>{"11", "14"}));
    // The person sees comic 14's updates up to chapter 141.
    Utility::saveComicUpdateTimeChpaterInfoWithComicID_withChpaterID("14", "141");
    ASSERT_EQ(deviceRecordComics(), (std::vector<std::string>{"11", "14"}));

    platform::Reachability::forceStatus(platform::NotReachable);
    Utility::logoutCurrentUser();
    waitForQueue();
    waitForTheOfflineSendOfTheEnding();
    platform::Reachability::forceStatus(platform::ReachableViaWiFi);
    gate_.release();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !cloud_.uploads().empty(); }, 20));
    idle();

    const Value kept = DatabaseManager2::keptForUser("1");
    EXPECT_EQ(recordComics(kept["UpdateTimeArr"]), (std::vector<std::string>{"11", "14"})) << kept.toJSON();
    bool rowKept = false;
    for (const auto& row : kept["shelf"].items()) rowKept = rowKept || row["comic_id"].stringValue() == "14";
    EXPECT_TRUE(rowKept) << kept.toJSON();
}

// Another account logs in over one logged in, without a logout: the first ends as a logout ends it.
// Its shelf rows and update records are kept for it until the service has them and are sent under its
// own key and id, the next account gets none of them, and the first account's next login has them.
TEST_F(AccountEndingTest, ALoginOverAnotherAccountEndsItAsALogoutDoes) {
    cloud_.setShelf("key-1", {"11"});
    cloud_.setRecords("1", R"([{"comicID":"11","chapterID":"110"}])");
    cloud_.setShelf("key-2", {"21"});
    cloud_.setRecords("2", R"([{"comicID":"21","chapterID":"210"}])");
    logInAs("1");
    idle();
    db_->inMainAddBookshelfWithServiceInfo(shelfRecord("15"));
    Utility::saveComicUpdateTimeChpaterInfoWithComicID_withChpaterID("15", "150");

    // The first account's ending sends its rows and records; the service holds that send while the
    // second logs in and syncs.
    cloud_.holdNext("shelf key-1", gate_);
    logInAs("2");
    waitFor("shelf key-1");
    waitForQueue();
    EXPECT_EQ(shelfIds(), std::vector<std::string>{"21"});
    EXPECT_EQ(deviceRecordComics(), std::vector<std::string>{"21"});
    const Value kept = DatabaseManager2::keptForUser("1");
    EXPECT_EQ(kept["shelf"].size(), 2u) << kept.toJSON();
    EXPECT_EQ(recordComics(kept["UpdateTimeArr"]), (std::vector<std::string>{"11", "15"}));
    gate_.release();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !cloud_.uploads().empty(); }, 20));
    idle();
    EXPECT_EQ(cloud_.shelfOf("key-1"), (std::set<std::string>{"11", "15"}));
    EXPECT_EQ(cloud_.shelfOf("key-2"), std::set<std::string>{"21"}) << "nothing of the first account went up as the second's";
    ASSERT_EQ(cloud_.uploads().size(), 1u);
    EXPECT_EQ(cloud_.uploads()[0].rfind("1 ", 0), 0u) << cloud_.uploads()[0];
    EXPECT_NE(cloud_.uploads()[0].find("\"15\""), std::string::npos) << cloud_.uploads()[0];
    EXPECT_TRUE(DatabaseManager2::keptForUser("1").isMissing()) << "the service took them";

    // The second logs out (its records go up as its own), the first logs in: its rows and records are back.
    Utility::logoutCurrentUser();
    idle();
    logInAs("1");
    idle();
    EXPECT_EQ(shelfIds(), (std::vector<std::string>{"11", "15"}));
    EXPECT_EQ(cloud_.shelfOf("key-1"), (std::set<std::string>{"11", "15"}));
    EXPECT_EQ(deviceRecordComics(), (std::vector<std::string>{"11", "15"}));
    for (const auto& upload : cloud_.uploads())
        if (upload.rfind("2 ", 0) == 0) EXPECT_EQ(upload.find("\"15\""), std::string::npos) << upload;
}

}  // namespace
