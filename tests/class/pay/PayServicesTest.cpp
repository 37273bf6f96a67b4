/*
 * Exercises the order, online-bank, pay-state and order-query requests against the fake service,
 * from the items they send to the account record that a paid reply writes. A test sets a reply for
 * a path, fills in a service, sends it and reads data() or stateCode(). The functions that copy a
 * paid account take the reply together with the check that asked for it, because the login on that
 * check decides whether the record may land. The user is shared through AppGlobalData, so tests
 * that judge the account first give it known starting values.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/common/Utility.h"
#include "class/model/User.h"
#include "class/pay/QueryOrderStateService.h"
#include "class/pay/ValidatePayStateService.h"
#include "class/pay/VipPayModel.h"
#include "class/pay/VipPayService.h"
#include "class/pay/buyOnLineBankService.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "platform/foundation/RunLoop.h"
#include "tests/class/pay/PayReplies.h"
#include "tests/class/service/ServiceTestSupport.h"
#include "tests/support/FakeService.h"
#include "tests/support/LoginKeyForTests.h"

using platform::RunLoop;
using platform::Value;
using kuvtest::Fields;
using kuvtest::Reply;

namespace {

constexpr const char* kServicesOrderPath = "//v3/app/ios/phone/pay/bankAlipay";
constexpr const char* kServicesBankPath = "//v3/app/ios/phone/pay/alipay";
constexpr const char* kServicesStatePath = "//v3/app/ios/phone/pay/alipayStatus";

// Counts callbacks and remembers whether the last one carried an error. Tests wait for calls to
// reach 1 before reading anything else, as the reply comes through the main run loop.
struct ServicesRecorder : HttpBaseServiceDelegate {
    int calls = 0;
    bool failed = false;
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>&,
                                              const std::optional<platform::HttpError>& e) override {
        ++calls;
        failed = e.has_value();
    }
};

// The query items after the common ones.
Fields servicesOwnParams(const kuvtest::RecordedRequest& r) {
    return paytest::ownQueryItems(r.queryParams);
}

class PayServicesTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        Utility::createUserDataDirectory();  // made by the start-up in the application
    }
    // Fetched anew on each use, so a test does not hold on to a user object from before a login or
    // logout.
    static std::shared_ptr<User> user() { return AppGlobalData::shareAppGlobalData()->user(); }
};

TEST_F(PayServicesTest, RequestsSendTheirPathAndParameters) {
    service.onPrefix("GET", "//v3/", Reply::json("{}"));

    auto coins = VipPayService::init();
    coins->setProduct("coin");
    coins->setProduct_num(1000);
    coins->setRmb("10");
    coins->setWay("wechat");

    // Empty is not treated alike for every item: an empty amount drops total_money but rmb still
    // goes, with no value, and an empty product drops its item.
    auto vipNoProduct = VipPayService::init();
    vipNoProduct->setProduct(std::string());
    vipNoProduct->setProduct_num(3);
    vipNoProduct->setRmb(std::string());
    vipNoProduct->setWay("alipay");

    auto bank = buyOnLineBankService::init();
    bank->setProduct("vip");
    bank->setProduct_num(6);
    bank->setRmb("60");
    bank->setWay("alipay");
    bank->setCome_from("kuv");
    bank->setContact(std::string());
    bank->setTotal_money("60");

    // Neither product, number nor amount is set. product and rmb are then absent, while the unset
    // number goes as 0.
    auto bankNoAmount = buyOnLineBankService::init();
    bankNoAmount->setWay("alipay");
    bankNoAmount->setCome_from("kuv");
    bankNoAmount->setContact(std::string());

    auto validate = ValidatePayStateService::init();
    // Sent unescaped, the & would end the item and only the part before it would arrive as the
    // order id.
    validate->setOrderID("ORD 1&2");
    auto query = QueryOrderStateService::init();
    query->setOrderId("ORD-9");

    struct Case {
        const char* name;
        std::shared_ptr<HttpBaseService> request;
        std::string path;
        Fields params;
    };
    const std::vector<Case> cases = {
        {"coin order sends the amount twice",
         coins,
         kServicesOrderPath,
         {{"product", "coin"},
          {"product_num", "1000"},
          {"total_money", "10"},
          {"way", "wechat"},
          {"rmb", "10"}}},
        {"empty product and amount are left out, rmb still goes",
         vipNoProduct,
         kServicesOrderPath,
         {{"product_num", "3"}, {"way", "alipay"}, {"rmb", ""}}},
        {"bank order never sends total_money",
         bank,
         kServicesBankPath,
         {{"product", "vip"},
          {"product_num", "6"},
          {"rmb", "60"},
          {"way", "alipay"},
          {"come_from", "kuv"},
          {"contact", ""}}},
        {"bank order without product and amount",
         bankNoAmount,
         kServicesBankPath,
         {{"product_num", "0"}, {"way", "alipay"}, {"come_from", "kuv"}, {"contact", ""}}},
        {"pay state arrives with the order id whole",
         validate,
         kServicesStatePath,
         {{"order_id", "ORD 1&2"}}},
        {"order query", query, kServicesStatePath, {{"order_id", "ORD-9"}}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        service.clearRequests();
        tc.request->synchronousRequest();
        ASSERT_FALSE(tc.request->error());
        ASSERT_EQ(service.requestCount(), 1u);
        const auto arrived = service.lastRequest();
        EXPECT_EQ(arrived.method, "GET");
        EXPECT_EQ(arrived.path, tc.path);
        EXPECT_EQ(servicesOwnParams(arrived), tc.params);
    }
}

// Goes the whole way of a WeChat order: the reply is queued, the send is asynchronous, the
// delegate is told on the main run loop, and only the inner returnData is handed to the model.
TEST_F(PayServicesTest, WechatOrderReplyFillsTheModel) {
    service.on("GET", kServicesOrderPath, Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":{
        "orderid":"W100","appid":"wxapp","package":"Sign=WXPay","partnerid":"1230","timestamp":1700000000,
        "sign":"ABC","noncestr":"n0nce","prepayid":"pre-1"}}})"));
    auto order = VipPayService::init();
    order->setProduct("vip");
    order->setProduct_num(1);
    order->setRmb("15");
    order->setWay("wechat");
    auto rec = std::make_shared<ServicesRecorder>();
    order->asynchronousRequestWithDelegate(rec);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return rec->calls == 1; }, 5.0));
    EXPECT_FALSE(rec->failed);
    ASSERT_TRUE(order->data().isMap());
    EXPECT_EQ(order->data()["code"].intValue(), 1);
    EXPECT_EQ(order->data()["data"]["stateCode"].intValue(), 1);

    auto m = VipPayModel::initWithWechatDictionary(order->data()["data"]["returnData"]);
    EXPECT_EQ(m->orderid.stringValue(), "W100");
    EXPECT_EQ(m->appid.stringValue(), "wxapp");
    EXPECT_EQ(m->package.stringValue(), "Sign=WXPay");
    EXPECT_EQ(m->partnerid.stringValue(), "1230");
    EXPECT_EQ(m->timestamp.intValue(), 1700000000);
    EXPECT_EQ(m->sign.stringValue(), "ABC");
    EXPECT_EQ(m->noncestr.stringValue(), "n0nce");
    EXPECT_EQ(m->prepayid.stringValue(), "pre-1");
    EXPECT_TRUE(m->message.isMissing());
}

TEST_F(PayServicesTest, AlipayOrderReplyFillsTheModelAndAMissingOrderLeavesItEmpty) {
    // x%2By in the message must stay as it is: decoding it to x+y would change the text the order
    // carries along with its sign.
    service.on("GET", kServicesOrderPath, Reply::json(R"({"code":1,"data":{"stateCode":1,"returnData":{
        "body":"100蓝蛟币","code":"1","message":"partner=\"2088\"&sign=\"x%2By\"","notify_url":"http://n/",
        "out_trade_no":"A200","partner":"2088","seller":"s@x","subject":"充值","total_fee":"1.00"}}})"));
    auto order = VipPayService::init();
    order->setWay("alipay");
    order->setRmb("1");
    order->synchronousRequest();
    auto m = VipPayModel::initWithAliDictionary(order->data()["data"]["returnData"]);
    EXPECT_EQ(m->body.stringValue(), "100蓝蛟币");
    // The text "1" becomes a number for code, while total_fee stays the text "1.00".
    EXPECT_EQ(m->code, 1);
    EXPECT_EQ(m->message.stringValue(), "partner=\"2088\"&sign=\"x%2By\"");
    EXPECT_EQ(m->out_trade_no.stringValue(), "A200");
    EXPECT_EQ(m->total_fee.stringValue(), "1.00");
    EXPECT_TRUE(m->orderid.isMissing());

    // A reply without "data".
    service.on("GET", kServicesOrderPath, Reply::json(R"({"code":0})"));
    auto empty = VipPayService::init();
    // Nothing is set on this order, and the reply has no data. Looking up keys in what is missing
    // gives missing again, so both models can be built from it and code falls back to 0.
    empty->synchronousRequest();
    ASSERT_TRUE(empty->data().isMap());
    for (auto model : {VipPayModel::initWithAliDictionary(empty->data()["data"]["returnData"]),
                       VipPayModel::initWithWechatDictionary(empty->data()["data"]["returnData"])}) {
        EXPECT_TRUE(model->orderid.isMissing());
        EXPECT_TRUE(model->out_trade_no.isMissing());
        EXPECT_TRUE(model->message.isMissing());
        EXPECT_EQ(model->code, 0);
    }
}

// A whole number, or a text that is one, counts as a state. The other values tried here give
// kStateUnreadable, kept apart from the 0 of a state that is null or absent.
TEST_F(PayServicesTest, PayStateReadsTheStateCode) {
    struct Case {
        const char* body;
        bool map;
        int64_t state;
    };
    // "2abc" must not be cut down to 2, because 2 is the paid state. The last three bodies are no
    // maps, so they have no state to read and give 0.
    const std::vector<Case> cases = {
        {R"({"data":{"stateCode":2}})", true, 2},
        {R"({"data":{"stateCode":"1"}})", true, 1},
        {R"({"data":{"stateCode":"2abc"}})", true, ValidatePayStateService::kStateUnreadable},
        {R"({"data":{"stateCode":true}})", true, ValidatePayStateService::kStateUnreadable},
        {R"({"data":{"stateCode":2.5}})", true, ValidatePayStateService::kStateUnreadable},
        {R"({"data":{"stateCode":null}})", true, 0},
        {R"({"data":{}})", true, 0},
        {R"({"data":"x"})", true, 0},
        {"[2]", false, 0},
        {"<html>502</html>", false, 0},
        {"", false, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.body);
        service.on("GET", kServicesStatePath, Reply::json(tc.body));
        auto check = ValidatePayStateService::init();
        check->setLogin(loginInUse());
        check->setOrderID("O1");
        check->synchronousRequest();
        // A body that cannot be read as JSON is no transport error, so error() alone does not
        // prove that a usable reply came.
        EXPECT_FALSE(check->error());
        EXPECT_EQ(check->data().isMap(), tc.map);
        EXPECT_EQ(check->stateCode(), tc.state);
    }
}

TEST_F(PayServicesTest, DroppedConnectionReachesTheOwnerAsAFailure) {
    service.on("GET", kServicesStatePath, Reply::dropConnection());
    auto check = ValidatePayStateService::init();
    check->setLogin(loginInUse());
    check->setOrderID("O1");
    auto rec = std::make_shared<ServicesRecorder>();
    check->asynchronousRequestWithDelegate(rec);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return rec->calls == 1; }, 5.0));
    EXPECT_TRUE(rec->failed);
    EXPECT_TRUE(check->data().isMissing());
    // Also 0 for a reply without a state, so only the error tells a lost connection from an order
    // with no state yet.
    EXPECT_EQ(check->stateCode(), 0);
}

// Numbers come both as texts (coin "2300", vip_level "2") and as numbers (level 4, ticket 3); the
// account is expected to read either form.
constexpr const char* kServicesPaidReply =
    R"({"code":1,"data":{"stateCode":2,"returnData":{"key":"NEWKEY","user":{
    "site":"kuv","user_id":"501","username":"reader1","nickname":"读者","group_user":"1","face":"http://f/1.png",
    "coin":"2300","level":4,"vip_level":"2","vip_type":0,"vip_end_time":"1800000000","ticket":3,
    "email":"a@b.c","bound_email":1,"nickname_edit":"1","share":1}}}})";

TEST_F(PayServicesTest, PaidStateRefreshesAndSavesTheAccount) {
    // The starting key and coins differ from the reply's, so a field that was not copied shows.
    user()->setKey(kuvtest::loginKey("OLD"));
    user()->setUserCoin(100);
    service.on("GET", kServicesStatePath, Reply::json(kServicesPaidReply));
    auto check = ValidatePayStateService::init();
    // The check has to carry the login in use when it is sent: the record is taken only by that
    // login.
    check->setLogin(loginInUse());
    check->setOrderID("O1");
    check->synchronousRequest();
    ASSERT_EQ(check->stateCode(), ValidatePayStateService::kStatePaid);
    ASSERT_TRUE(ValidatePayStateService::updateUserWithPaidReply(check->data(), *check));

    // What was saved is what a later start reads.
    for (const auto& u : {user(), AppGlobalData::loadUser()}) {
        ASSERT_TRUE(u);
        EXPECT_EQ(u->key(), "NEWKEY");
        EXPECT_EQ(u->siteName(), "kuv");
        EXPECT_EQ(u->userId(), "501");
        EXPECT_EQ(u->userName(), "reader1");
        EXPECT_EQ(u->name(), "读者");
        EXPECT_EQ(u->vipUser(), "1");
        EXPECT_EQ(u->faceImage(), "http://f/1.png");
        EXPECT_EQ(u->userCoin(), 2300);
        EXPECT_EQ(u->level(), 4);
        EXPECT_EQ(u->vipLevel(), 2);
        EXPECT_EQ(u->vip_type(), 0);
        EXPECT_EQ(u->vip_end_time(), 1800000000.0);
        EXPECT_EQ(u->ticket(), 3);
        EXPECT_EQ(u->email(), "a@b.c");
        EXPECT_EQ(u->bound_email(), 1);
        EXPECT_EQ(u->nickname_edit(), 1);
        EXPECT_EQ(u->shareState(), 1);
    }
}

TEST_F(PayServicesTest, PaidStateTextsAndVipRules) {
    // Replies go through the request so that their nulls are cleaned as the pages see them.
    auto paidWith = [&](const std::string& body) {
        // Each call replaces the reply for the path, sends a new check with the current login and
        // returns whether the account took the record.
        service.on("GET", kServicesStatePath, Reply::json(body));
        auto check = ValidatePayStateService::init();
        check->setLogin(loginInUse());
        check->setOrderID("O1");
        check->synchronousRequest();
        return ValidatePayStateService::updateUserWithPaidReply(check->data(), *check);
    };

    user()->setKey(kuvtest::loginKey("K0"));
    // The reply's 501 is a number and so names no account; it is not taken for a record of
    // somebody else, and the rest is still copied.
    user()->setUserId("7");
    // Both VIP values differ from the reply's 1800000000 and 3, so an unwanted copy would show.
    user()->setVip_end_time(1234.0);
    user()->setVipLevel(7);
    ASSERT_TRUE((paidWith(R"({"data":{"stateCode":2,
        "returnData":{"key":null,"user":{"user_id":501,"nickname":null,"group_user":"99","vip_end_time":1800000000,
        "vip_level":3,"coin":"x"}}}})")));
    // A null key and a numeric id are no texts: the account keeps its login.
    EXPECT_EQ(user()->key(), "K0");
    EXPECT_TRUE(user()->isLogin());
    EXPECT_EQ(user()->userId(), "7");
    // Unlike the key and the user id, these texts are overwritten with nothing: nickname is null
    // and site is absent.
    EXPECT_EQ(user()->name(), "");
    EXPECT_EQ(user()->siteName(), "");
    EXPECT_EQ(user()->vipUser(), "99");
    EXPECT_EQ(user()->vip_end_time(), 1234.0);  // not a VIP: the VIP fields stay
    EXPECT_EQ(user()->vipLevel(), 7);
    EXPECT_EQ(user()->userCoin(), 0);
}

// A paid order's account record renews the login in use: its key and user id change only to non-empty
// texts. A renewal of the key never logs anybody in.
TEST_F(PayServicesTest, APaidRecordChangesKeyAndUserIdOnlyToNonEmptyTexts) {
    struct Case {
        const char* name;
        // Written into the reply as it stands, so quotes make a JSON text and 5 or null stay bare.
        const char* key;     // JSON, or nullptr for none
        const char* userId;  // JSON, or nullptr for none
        const char* wantKey;
        const char* wantId;
    };
    const std::vector<Case> cases = {
        {"texts", R"("K2")", R"("42")", "K2", "42"},
        {"empty texts", R"("")", R"("")", "K1", "42"},
        {"null", "null", "null", "K1", "42"},
        {"numbers", "5", "42", "K1", "42"},
        {"absent", nullptr, nullptr, "K1", "42"},
        {"key only", R"("K3")", nullptr, "K3", "42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each row, or a key taken in the row before would be the starting value
        // here.
        user()->setKey(kuvtest::loginKey("K1"));
        user()->setUserId(std::string("42"));
        // The comma belongs to the key part alone. "key only" gives {"key":"K3","user":{}} and
        // "absent" gives {"user":{}}, both valid JSON.
        std::string returnData = std::string("{") + (c.key ? std::string(R"("key":)") + c.key + "," : std::string()) +
                                 R"("user":{)" + (c.userId ? std::string(R"("user_id":)") + c.userId : std::string()) +
                                 "}}";
        service.on("GET", kServicesStatePath,
                   Reply::json(R"({"code":1,"data":{"stateCode":2,"returnData":)" + returnData + "}}"));
        auto check = ValidatePayStateService::init();
        check->setLogin(loginInUse());
        check->setOrderID("O1");
        check->synchronousRequest();
        // True in each row, even with no usable key or id: a paid reply with a user map is enough
        // for the record to be taken.
        EXPECT_TRUE(ValidatePayStateService::updateUserWithPaidReply(check->data(), *check));
        EXPECT_EQ(user()->key(), c.wantKey);
        EXPECT_EQ(user()->userId(), c.wantId);
    }
    // With nobody logged in a renewal stores no key.
    user()->logout();
    EXPECT_FALSE(Utility::renewKeyOfLoginInUse(platform::Value("K4")));
    EXPECT_FALSE(user()->isLogin());
}

TEST_F(PayServicesTest, OnlyAPaidReplyWithTheAccountChangesIt) {
    user()->setKey(kuvtest::loginKey("K1"));
    user()->setUserId("42");
    user()->setUserCoin(900);
    // Each reply lacks something different: the first has an account but state 0, the second has
    // state 1, and the next three are paid but have no returnData, a text for the user, or a list
    // for returnData. The last is no JSON at all.
    const std::vector<std::string> replies = {
        R"({"data":{"stateCode":0,"returnData":{"key":"X","user":{"user_id":"1","coin":5}}}})",
        R"({"data":{"stateCode":1}})",
        R"({"data":{"stateCode":2}})",
        R"({"data":{"stateCode":2,"returnData":{"key":"X","user":""}}})",
        R"({"data":{"stateCode":2,"returnData":[]}})",
        "not json",
    };
    for (const auto& body : replies) {
        SCOPED_TRACE(body);
        service.on("GET", kServicesStatePath, Reply::json(body));
        auto check = ValidatePayStateService::init();
        check->setLogin(loginInUse());
        check->setOrderID("O1");
        check->synchronousRequest();
        EXPECT_FALSE(ValidatePayStateService::updateUserWithPaidReply(check->data(), *check));
        EXPECT_EQ(user()->key(), "K1");
        EXPECT_EQ(user()->userId(), "42");
        EXPECT_EQ(user()->userCoin(), 900);
    }
}

// A paid record is copied only into the login its own send carried, while that login is in use, and only
// when it names that login's account: a record answered after a logout and a login (even of the same
// account), or naming another account, changes nothing of the login in use and nothing in User.txt.
TEST_F(PayServicesTest, APaidRecordLandsOnlyInTheLoginItsSendCarried) {
    // Coins of 5 and group_user 1 differ from the account saved below with 900 coins, so any part
    // of a refused record would show.
    const auto paid = [](const char* userId, const char* key) {
        return platform::Value::parseJSON(std::string(R"({"data":{"stateCode":2,"returnData":{"key":")") + key +
                                          R"(","user":{"user_id":")" + userId + R"(","coin":5,"group_user":"1"}}}})");
    };
    Utility::saveUserWithReturnData_withPsd_withUserType_withSiteMark(
        platform::Value::map({{"key", "K1"}, {"user", platform::Value::map({{"user_id", "42"}, {"coin", 900}})}}),
        std::string(), 2, std::string("kuv"));
    // A pay-state check sent for `login`: its reply is judged by that send's login.
    const auto askedFor = [](const Login& login) {
        // The check is never sent. Only the login set on it matters to copyPaidAccountIntoUser,
        // which is given the reply directly.
        auto check = ValidatePayStateService::init();
        check->setLogin(login);
        return check;
    };
    // Kept from before the logout, to stand for a reply that comes in late.
    const Login asked = loginInUse();
    ASSERT_TRUE(asked.loggedIn());
    // The same account logged out and in again: the record of the earlier login is not this one's.
    Utility::logoutCurrentUser();
    // The same key and user id as before, so neither can tell the two logins apart; the refusal
    // below must rest on the login itself.
    Utility::saveUserWithReturnData_withPsd_withUserType_withSiteMark(
        platform::Value::map({{"key", "K1"}, {"user", platform::Value::map({{"user_id", "42"}, {"coin", 900}})}}),
        std::string(), 2, std::string("kuv"));
    EXPECT_FALSE(ValidatePayStateService::copyPaidAccountIntoUser(paid("42", "K-OLD"), *askedFor(asked)));
    // Another account's record, even for the login in use.
    EXPECT_FALSE(ValidatePayStateService::copyPaidAccountIntoUser(paid("43", "K-OTHER"), *askedFor(loginInUse())));
    // No login at all.
    EXPECT_FALSE(ValidatePayStateService::copyPaidAccountIntoUser(paid("42", "K-NONE"), *askedFor(Login())));
    for (const auto& u : {user(), AppGlobalData::loadUser()}) {
        ASSERT_TRUE(u);
        EXPECT_EQ(u->key(), "K1");
        EXPECT_EQ(u->userId(), "42");
        EXPECT_EQ(u->userCoin(), 900);
        EXPECT_NE(u->vipUser(), "1");
    }
    // The login's own record is copied.
    EXPECT_TRUE(ValidatePayStateService::copyPaidAccountIntoUser(paid("42", "K2"), *askedFor(loginInUse())));
    // The same id 42 that was refused with the earlier login is accepted now, and the 5 coins
    // replace the 900.
    EXPECT_EQ(user()->key(), "K2");
    EXPECT_EQ(user()->userCoin(), 5);
}

TEST_F(PayServicesTest, OrderQueryKeepsTheBalanceReply) {
    // No key and no full account here, just balances. The query keeps them in its reply, and the
    // caller reads them from data() by path.
    service.on("GET", kServicesStatePath, Reply::json(R"({"data":{"stateCode":2,"returnData":{"user":{
        "coin":500,"ticket":2,"vip_end_time":1800000000}}}})"));
    auto query = QueryOrderStateService::init();
    query->setOrderId("O1");
    query->synchronousRequest();
    const Value& u = query->data()["data"]["returnData"]["user"];
    EXPECT_EQ(u["coin"].integerValue(), 500);
    EXPECT_EQ(u["ticket"].integerValue(), 2);
    EXPECT_EQ(u["vip_end_time"].integerValue(), 1800000000);
}

}  // namespace
