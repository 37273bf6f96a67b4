// A login reply becomes the stored current user: every member copied by its rule, the user type and
// site mark of the way in, the archive written, and the answer that lets the caller switch users.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/service/KuvLoginService.h"
#include "platform/foundation/Value.h"
#include "tests/class/service/ServiceTestSupport.h"
#include "tests/support/FakeService.h"

using kuvtest::Reply;
using platform::Value;

namespace {

Value fullReply() {
    return Value::parseJSON(R"({
        "key": "KEY-1",
        "user": {"site": "kuv", "nickname": "小明", "face": "http://f/1.png", "username": "test",
                 "group_user": "1", "coin": 120, "level": "7", "vip_level": 3, "vip_type": 2,
                 "vip_end_time": 1900000000, "ticket": 4, "user_id": "1001", "email": "a@b.c",
                 "bound_email": 1, "nickname_edit": "1", "share": 1}})");
}

class StoredLoginTest : public ServiceTest {
protected:
    // Start-up makes the user data directory the archive goes into.
    void SetUp() override {
        ServiceTest::SetUp();
        Utility::createUserDataDirectory();
    }
    std::shared_ptr<User> user() { return AppGlobalData::shareAppGlobalData()->user(); }
    static bool save(const Value& reply, std::optional<std::string> psd, int32_t type, std::optional<std::string> mark) {
        return Utility::saveUserWithReturnData_withPsd_withUserType_withSiteMark(reply, psd, type, mark);
    }
};

TEST_F(StoredLoginTest, FullReplyIsCopiedAndArchived) {
    user()->setOpenID(std::string("OLD-OPEN"));
    user()->setToken(std::string("OLD-TOKEN"));
    ASSERT_TRUE(save(fullReply(), std::string("test123"), 2, std::string("kuv")));

    auto u = user();
    EXPECT_EQ(u->siteName(), "kuv");
    EXPECT_EQ(u->name(), "小明");
    EXPECT_EQ(u->key(), "KEY-1");
    EXPECT_TRUE(u->isLogin());
    EXPECT_EQ(u->userType(), 2);
    EXPECT_EQ(u->faceImage(), "http://f/1.png");
    EXPECT_EQ(u->userName(), "test");
    EXPECT_EQ(u->vipUser(), "1");
    EXPECT_EQ(u->userCoin(), 120);
    EXPECT_EQ(u->openID(), std::nullopt);
    EXPECT_EQ(u->token(), std::nullopt);
    EXPECT_EQ(u->site_mark(), "kuv");
    EXPECT_EQ(u->level(), 7);
    EXPECT_EQ(u->vipLevel(), 3);
    EXPECT_EQ(u->vip_type(), 2);
    EXPECT_EQ(u->vip_end_time(), 1900000000.0);
    EXPECT_EQ(u->str_passWord(), "test123");
    EXPECT_EQ(u->ticket(), 4);
    EXPECT_EQ(u->userId(), "1001");
    EXPECT_EQ(u->email(), "a@b.c");
    EXPECT_EQ(u->bound_email(), 1);
    EXPECT_EQ(u->nickname_edit(), 1);
    EXPECT_EQ(u->shareState(), 1);

    // The archive holds the new account (the password stays in memory only).
    auto stored = AppGlobalData::loadUser();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->key(), "KEY-1");
    EXPECT_EQ(stored->userId(), "1001");
    EXPECT_EQ(stored->userType(), 2);
    EXPECT_EQ(stored->site_mark(), "kuv");
    EXPECT_EQ(stored->vipLevel(), 3);
}

// Each way in stores its own user type and site mark; "auto" is stored too but answers NO, so the
// caller does not switch users.
TEST_F(StoredLoginTest, UserTypesAndSiteMarks) {
    struct Case {
        int32_t type;
        std::optional<std::string> mark;
        std::string stored;
        bool answer;
    };
    const std::vector<Case> cases = {
        {2, "kuv", "kuv", true},   {3, "yto", "yto", true},       {4, "qq", "qq", true},
        {5, "sina", "sina", true}, {6, "weixin", "weixin", true}, {1, "douban", "douban", true},
        {1, std::nullopt, "", true}, {2, "auto", "auto", false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.stored);
        EXPECT_EQ(save(fullReply(), std::nullopt, tc.type, tc.mark), tc.answer);
        EXPECT_EQ(user()->userType(), tc.type);
        EXPECT_EQ(user()->site_mark(), tc.stored);
        EXPECT_EQ(user()->str_passWord(), "");  // no password counts as the empty text
        auto stored = AppGlobalData::loadUser();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->userType(), tc.type);
        EXPECT_EQ(stored->site_mark(), tc.stored);
    }
}

TEST_F(StoredLoginTest, OddMembersBecomeEmptyTextsAndZero) {
    const Value reply = Value::parseJSON(R"({
        "user": {"key": "INNER", "site": 3, "nickname": null, "face": ["x"], "username": {"a": 1},
                 "user_id": 42, "coin": null, "level": "12abc", "ticket": "", "group_user": 1,
                 "email": null, "share": true}})");
    ASSERT_TRUE(save(reply, std::string("p"), 2, std::string("kuv")));
    auto u = user();
    EXPECT_EQ(u->key(), "");  // the key is read from the top level only
    EXPECT_TRUE(u->isLogin());
    EXPECT_EQ(u->siteName(), "");
    EXPECT_EQ(u->name(), "");
    EXPECT_EQ(u->faceImage(), "");
    EXPECT_EQ(u->userName(), "");
    EXPECT_EQ(u->userId(), "");  // a number is not taken as the id
    EXPECT_EQ(u->userCoin(), 0);
    EXPECT_EQ(u->level(), 12);
    EXPECT_EQ(u->ticket(), 0);
    EXPECT_EQ(u->vipUser(), "");  // the number 1 is no VIP mark
    EXPECT_EQ(u->email(), std::nullopt);
    EXPECT_EQ(u->shareState(), 1);

    // A reply without the account ("user" absent or not a map) is refused: the stored account stays whole.
    ASSERT_TRUE(save(fullReply(), std::string("test123"), 2, std::string("kuv")));
    for (const char* bad : {R"({"key":"K2","user":"none"})", R"({"key":"K2"})", R"({})", R"({"key":"K2","user":[1]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(save(Value::parseJSON(bad), std::nullopt, 4, std::string("qq")));
        for (const auto& u : {user(), AppGlobalData::loadUser()}) {
            ASSERT_TRUE(u);
            EXPECT_EQ(u->key(), "KEY-1");
            EXPECT_EQ(u->userId(), "1001");
            EXPECT_EQ(u->name(), "小明");
            EXPECT_EQ(u->userCoin(), 120);
            EXPECT_EQ(u->userType(), 2);
        }
    }
}

// A member's end date is a count of seconds (a whole number, or its text) or none: a garbled one
// ("1900000000abc", 1.5, true, -5) is no date to show the membership ending on.
TEST_F(StoredLoginTest, AMembersEndIsTakenOnlyFromAWholeCount) {
    struct Case {
        const char* end;
        double stored;
    };
    for (const Case& c : {Case{"1900000000", 1900000000.0}, Case{"\"1900000000\"", 1900000000.0},
                          Case{"\"1900000000abc\"", 0.0}, Case{"1.5", 0.0}, Case{"true", 0.0}, Case{"-5", 0.0},
                          Case{"\"soon\"", 0.0}}) {
        SCOPED_TRACE(c.end);
        const Value reply = Value::parseJSON(std::string(R"({"key":"K","user":{"user_id":"7","group_user":"1","vip_end_time":)") +
                                             c.end + "}}");
        ASSERT_TRUE(save(reply, std::nullopt, 2, std::string("kuv")));
        EXPECT_EQ(user()->vip_end_time(), c.stored);
    }
}

TEST_F(StoredLoginTest, NonVipReplyClearsTheEarlierVipDetails) {
    ASSERT_TRUE(save(fullReply(), std::nullopt, 2, std::string("kuv")));
    // The server still sends the old figures of an ended membership: they are not shown.
    const Value plain = Value::parseJSON(R"({"key":"KEY-2","user":{"user_id":"1002","group_user":"0",
        "vip_level":3,"vip_type":2,"vip_end_time":1900000000}})");
    ASSERT_TRUE(save(plain, std::nullopt, 2, std::string("kuv")));
    EXPECT_EQ(user()->vipUser(), "0");
    EXPECT_EQ(user()->userId(), "1002");
    EXPECT_EQ(user()->vipLevel(), 0);
    EXPECT_EQ(user()->vip_type(), 0);
    EXPECT_EQ(user()->vip_end_time(), 0.0);
    auto stored = AppGlobalData::loadUser();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->vipLevel(), 0);
}

TEST_F(StoredLoginTest, NoReplyMapChangesNothing) {
    ASSERT_TRUE(save(fullReply(), std::string("test123"), 2, std::string("kuv")));
    for (const Value& bad : {Value(), Value::null(), Value("text"), Value::parseJSON("[1]")}) {
        EXPECT_FALSE(save(bad, std::string("x"), 4, std::string("qq")));
        EXPECT_EQ(user()->key(), "KEY-1");
        EXPECT_EQ(user()->userType(), 2);
        EXPECT_EQ(user()->str_passWord(), "test123");
        auto stored = AppGlobalData::loadUser();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->site_mark(), "kuv");
    }
}

// The whole way from the own-account request to the stored user, with the reply's nulls as sent.
TEST_F(StoredLoginTest, OwnAccountLoginReplyIsStored) {
    service.on("GET", "/v3/app/ios/phone/member/login",
               Reply::json(R"({"code":1,"data":{"stateCode":1,"message":"登录成功","returnData":{"key":"K-T",
                   "user":{"user_id":"5","nickname":null,"coin":null,"group_user":"0","site":"kuv"}}}})"));
    auto login = KuvLoginService::init();
    login->setUsername(std::string("test"));
    login->setPassword(std::string("test123"));
    login->synchronousRequest();
    ASSERT_FALSE(login->error());
    const Value& d = login->data()["data"];
    ASSERT_EQ(d["stateCode"].intValue(), 1);
    ASSERT_TRUE(save(d["returnData"], login->password(), 2, std::string("kuv")));
    EXPECT_EQ(user()->key(), "K-T");
    EXPECT_EQ(user()->userId(), "5");
    EXPECT_EQ(user()->name(), "");
    EXPECT_EQ(user()->userCoin(), 0);
    EXPECT_EQ(user()->str_passWord(), "test123");
}

}  // namespace
