// The login a reply belongs to, and the copies kept for an account, at every way an account ends or
// another logs in: through the real login store and the real logout.
#include <filesystem>
#include <functional>
#include <string>

#include "class/common/Utility.h"
#include "class/model/Comic1.h"
#include "class/model/User.h"
#include "class/service/GetComicBasicInfoService.h"
#include "class/service/LoginGeneration.h"
#include "class/store/ComicCache.h"
#include "class/store/ShelfSession.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"
#include "tests/class/store/RecordStoreTestSupport.h"
#include "tests/support/FakeService.h"

using platform::Value;

namespace {

class AccountEndingsTest : public RecordStoreTest {
protected:
    void SetUp() override {
        RecordStoreTest::SetUp();
        SystemConfig::setOverrideForTests(SystemConfig::kApiBaseEnv, service_.baseURL() + "/");
        SystemConfig::setOverrideForTests(SystemConfig::kWebBaseEnv, service_.baseURL());
        platform::Reachability::forceStatus(platform::NotReachable);
    }
    void TearDown() override {
        waitForQueue();
        platform::HttpClient::waitUntilIdle(5);
        platform::Reachability::clearForcedStatus();
        RecordStoreTest::TearDown();
    }
    void waitForQueue() {
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return db_->backgroundTaskQueue()->operationCount() == 0; }, 20));
        platform::RunLoop::main().runPending();
    }

    // As every login screen stores a login reply; `stored` tells the profile edit's refresh apart.
    static void store(const std::string& userId, const std::string& nickname,
                      Utility::StoredReply stored = Utility::StoredReply::Login) {
        Utility::saveUserWithReturnData_withPsd_withUserType_withSiteMark(
            Value::map({{"key", "key-" + userId}, {"user", Value::map({{"user_id", userId}, {"nickname", nickname}})}}),
            std::string(), 2, std::string("kuv"), stored);
    }
    // A comic kept with its chapters' buy states, and a kept chapter reply, as the reader leaves them.
    static void keepCopies() {
        auto comic = Comic1::init();
        comic->setComicId("5");
        comic->setName("comic \"5\" & <five>");
        ComicCache::shareComicCacheObj()->cacheComic(comic, LoginGeneration::current());
        ASSERT_TRUE(Utility::createChapterJsonCacheFileWithComidID_withJsonName_withJsonData("5", "51", R"({"code":1})"));
        ASSERT_TRUE(ComicCache::shareComicCacheObj()->getComicWithComicId("5"));
        ASSERT_TRUE(keptChapterReply());
    }
    static bool keptChapterReply() {
        return std::filesystem::exists(Utility::chapterJsonCacheDirectory() + "/5/51");
    }

    kuvtest::FakeService service_;
};

// Every ending and every login drops the copies kept for the account and starts a new login: a reply to
// a request sent before is no longer for the account in use, even when the same account is back. A
// profile refresh rewrites the same login: both stay.
TEST_F(AccountEndingsTest, EveryEndingAndLoginDropsTheAccountsCopiesAndEndsTheLoginARequestWasSentIn) {
    struct Way {
        const char* name;
        std::function<void()> before;  // from the account "1" logged in
        std::function<void()> way;
        bool newLogin;
        bool loggedInAfter;
    };
    const Way ways[] = {
        {"logout", [] {}, [] { Utility::logoutCurrentUser(); }, true, false},
        {"another account over it, without a logout", [] {}, [] { store("2", "two"); }, true, true},
        {"the same account over it again", [] {}, [] { store("1", "one"); }, true, true},
        {"a logout, then the same account again", [] { Utility::logoutCurrentUser(); }, [] { store("1", "one"); },
         true, true},
        {"a login from logged out", [] { Utility::logoutCurrentUser(); }, [] { store("2", "two"); }, true, true},
        {"the profile edit's refresh", [] {},
         [] { store("1", "renamed", Utility::StoredReply::RefreshOfLoginInUse); }, false, true},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        store("1", "one");
        w.before();
        waitForQueue();
        keepCopies();
        auto request = GetComicBasicInfoService::init();
        request->setLogin(loginInUse());
        ASSERT_TRUE(request->getRequest());
        ASSERT_TRUE(request->sentForAccountInUse());

        w.way();
        waitForQueue();
        EXPECT_EQ(AppGlobalData::shareAppGlobalData()->user()->isLogin(), w.loggedInAfter);
        EXPECT_EQ(request->sentForAccountInUse(), !w.newLogin);
        EXPECT_EQ(anotherLoginSince(request->sentInLogin()), w.newLogin && w.loggedInAfter);
        EXPECT_EQ(!ComicCache::shareComicCacheObj()->getComicWithComicId("5"), w.newLogin);
        EXPECT_EQ(!keptChapterReply(), w.newLogin);
    }
}

}  // namespace
