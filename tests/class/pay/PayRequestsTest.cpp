// The requests of the top-up, VIP, phone billing, record and in-app purchase paths: what each sends
// and how its reply reads.
#include <gtest/gtest.h>

#include <set>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/common/Utility.h"
#include "class/pay/BuyCoinVipService.h"
#include "class/pay/CheckBuyService.h"
#include "class/pay/ComicBuy_ChapterService.h"
#include "class/pay/InAppPurchaseServices.h"
#include "class/pay/PhoneMonthlyServices.h"
#include "class/pay/RecordLogView.h"
#include "class/pay/RecordServices.h"
#include "class/pay/SafariPayService.h"
#include "class/pay/buyVipCionService.h"
#include "class/pay/buyOnLineBankService.h"
#include "class/pay/ValidatePayStateService.h"
#include "class/pay/VipPayService.h"
#include "class/model/User.h"
#include "tests/class/pay/PayReplies.h"
#include "tests/class/service/ServiceTestSupport.h"
#include "tests/support/LoginKeyForTests.h"

using platform::Value;
using kuvtest::Fields;
using kuvtest::Reply;

namespace {

class PayRequestsTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        Utility::createUserDataDirectory();
        // The pay server has an address of its own, separate from the API server's; this override
        // brings its requests to the same fake service.
        SystemConfig::setOverrideForTests(SystemConfig::kPayBaseEnv, service.baseURL() + "/");
    }
};

// Sends each request once and compares what arrived with its row in the table: method, path, own
// items and whether it counts as spending. Items are compared as a sequence, so a changed order
// fails as well as a changed value.
TEST_F(PayRequestsTest, EachRequestSendsItsPathAndItems) {
    service.onPrefix("GET", "/", Reply::json("{}"));
    service.onPrefix("POST", "/", Reply::json("{}"));
    auto status = AppGlobalData::shareAppGlobalData()->appStatus();

    auto coins = buyVipCionService::init();
    coins->setCoin_num(2700);
    coins->setProduct_num(3);
    auto check = PhoneVipCheckService::init();
    check->setMobile("13800138000");
    auto terms = VipPayPhoneService::init();
    terms->setMobile("13800138000");
    auto order = PhoneMonthlyOrderService::init();
    order->setMobile("13800138000");
    auto recharge = UserRechargeLogService::init();
    recharge->setLogPage(3);
    // No page is set, so the page=1 expected below is the service's own default.
    auto coinLog = UserCoinLogService::init();
    auto tickets = Ticket_logService::init();
    tickets->setTicketpage(2);
    tickets->setTicketType(2);
    auto checkBuy = CheckBuyService::init();
    checkBuy->setOrder_id("O-5");
    // Without an order id the order_id item must be missing from the request, not sent empty.
    auto checkBuyNone = CheckBuyService::init();
    // Used by two rows. The same object sends android_id while the device id is DEV-1 and omits it
    // once the device has none, so the id has to be read at send time, not when the service is
    // made.
    auto oldBank = BuyCoinVipService::init();
    oldBank->setProduct("coin");
    oldBank->setProduct_num(500);
    oldBank->setRmb("5");
    auto chapterBuy = ComicBuy_ChapterService::init(LoginGeneration::current());
    chapterBuy->setComicId("10002");
    chapterBuy->setChapterIdArray({"10002006", "10002007"});
    auto storeOrder = CreatOrderIdService::init();
    storeOrder->setProduct_id("com.kuv.comic.productIdVIP3");
    auto receipt = InAppPurchasesService::init();
    receipt->setOrderId("IAP-1");
    receipt->setTransactionReceipt("{\"product_id\":\"x\"}");
    auto discounts = VipPayAiaxService::init();
    discounts->setVipMod("pay");
    discounts->setVipAct("get_recharge_discount");
    auto vipCoins = VipMemberCoinReqService::init();
    vipCoins->setProduct_id(2);
    vipCoins->setTotal_money(2400);
    vipCoins->setProduct_num(3);
    vipCoins->setWay("coin");

    struct Case {
        const char* name;
        std::shared_ptr<HttpBaseService> request;
        std::string method, path;
        Fields items;  // query items after the common ones, or the form fields of a POST
        // An empty text means a device without an id: the loop turns it into nullopt before
        // sending.
        std::string deviceId = "DEV-1";
    };
    // The requests that spend the account's coins (or its phone bill) on the server: never repeated by
    // the transport, and heard to their end whatever screen asked.
    const std::set<std::shared_ptr<HttpBaseService>> spending = {coins, order, chapterBuy, vipCoins};
    const std::vector<Case> cases = {
        {"VIP for coins: coins and months", coins, "GET", "//v3/app/ios/phone/vip/buyVipToCoin",
         {{"coin_num", "2700"}, {"product_num", "3"}}},
        {"VIP discounts", SafariPayService::init(), "GET", "/v3/app/ios/phone/vip/vipDiscount", {}},
        {"number check", check, "GET", "//v3/app/ios/phone/monthPay/check", {{"mobile", "13800138000"}}},
        {"terms", terms, "GET", "//v3/app/ios/phone/monthPay/terms", {{"mobile", "13800138000"}}},
        {"phone order", order, "GET", "//v3/app/ios/phone/monthPay/pay", {{"mobile", "13800138000"}}},
        {"top-ups", recharge, "GET", "/v3/app/ios/phone/member/rechargeLog", {{"page", "3"}}},
        {"coin spending", coinLog, "GET", "/v3/app/ios/phone/coin/coinLog", {{"page", "1"}}},
        {"tickets", tickets, "GET", "/v3/app/ios/phone/ticket/log", {{"page", "2"}, {"type", "2"}}},
        {"older pay state", checkBuy, "GET", "/v3/app/ios/phone/pay/alipayStatus", {{"order_id", "O-5"}}},
        {"older pay state without an order", checkBuyNone, "GET", "/v3/app/ios/phone/pay/alipayStatus", {}},
        {"older bank order", oldBank, "GET", "/v3/app/ios/phone/pay/alipay",
         {{"android_id", "DEV-1"}, {"product", "coin"}, {"product_num", "500"}, {"rmb", "5"}}},
        {"older bank order on a device without an id", oldBank, "GET", "/v3/app/ios/phone/pay/alipay",
         {{"product", "coin"}, {"product_num", "500"}, {"rmb", "5"}}, ""},
        {"older chapter purchase names the comic and the chapters", chapterBuy, "POST", "/ios/phone/buy_chapter.php",
         {{"comic_id", "10002"}, {"chapter_ids", "10002006,10002007"}}},
        {"store order", storeOrder, "POST", "/pay/ajax.php", {{"product_id", "com.kuv.comic.productIdVIP3"}}},
        {"receipt", receipt, "POST", "/pay/ajax.php", {{"order_id", "IAP-1"}, {"transactionReceipt", "{\"product_id\":\"x\"}"}}},
        {"top-up discounts", discounts, "GET", "/pay/ajax.php", {{"mod", "pay"}, {"act", "get_recharge_discount"}}},
        {"VIP for coins on the pay server", vipCoins, "POST", "/yuntupay/vip_member_coin_req.php",
         {{"product_id", "2"}, {"total_money", "2400"}, {"product_num", "3"}, {"way", "coin"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        status->setDeviceId(c.deviceId.empty() ? std::nullopt : std::optional<std::string>(c.deviceId));
        // Without this the count of 1 would also take in the rows before; with it, a request sent
        // twice fails its own row.
        service.clearRequests();
        c.request->synchronousRequest();
        ASSERT_EQ(service.requestCount(), 1u);
        const auto arrived = service.lastRequest();
        EXPECT_EQ(arrived.method, c.method);
        EXPECT_EQ(arrived.path, c.path);
        EXPECT_EQ(c.method == "POST" ? arrived.formFields : paytest::ownQueryItems(arrived.queryParams), c.items);
        // The set compares pointers, so the very object in the row must be listed. It works both
        // ways: an unlisted request that claims to spend fails too.
        EXPECT_EQ(c.request->spendsOnServer(), spending.contains(c.request));
    }
}

// Values that need escaping arrive as they were given, escaped once and only once: on the pay server's
// GET and POST requests, on the API server's pay requests, and in the account's key the pay server's
// requests carry.
TEST_F(PayRequestsTest, ValuesThatNeedEscapingArriveAsGiven) {
    service.onPrefix("GET", "/", Reply::json("{}"));
    service.onPrefix("POST", "/", Reply::json("{}"));
    // The part e%25f shows how often a value was escaped. Escaped once it travels as e%2525f and
    // is decoded to e%25f; sent raw it would arrive as e%f, and escaped twice as e%2525f. A bare &
    // would cut the item short.
    const std::string odd = "a b&c=d+e%25f/元?#;'\"";
    auto user = AppGlobalData::shareAppGlobalData()->user();
    user->setKey(kuvtest::loginKey(odd));

    auto discounts = VipPayAiaxService::init();  // pay server, GET
    discounts->setVipMod(odd);
    discounts->setVipAct(odd);
    auto storeOrder = CreatOrderIdService::init();  // pay server, POST
    storeOrder->setProduct_id(odd);
    auto receipt = InAppPurchasesService::init();
    receipt->setOrderId(odd);
    // The JSON writer escapes the quotes in the value, so this text differs from odd itself and is
    // checked separately after the loop.
    const std::string receiptText = Value::map({{"receipt", odd}}).toJSON();
    receipt->setTransactionReceipt(receiptText);
    auto order = VipPayService::init();  // API server, GET
    order->setProduct(odd);
    order->setProduct_num(3);
    // This one amount fills both rmb and total_money, so the table expects the value under both
    // names.
    order->setRmb(odd);
    order->setWay(odd);
    auto bank = buyOnLineBankService::init();
    bank->setProduct(odd);
    bank->setRmb(odd);
    bank->setWay(odd);
    bank->setCome_from(odd);
    bank->setContact(odd);
    auto state = ValidatePayStateService::init();
    state->setOrderID(odd);

    struct Case {
        const char* name;
        std::shared_ptr<HttpBaseService> request;
        std::vector<std::string> names;  // the items that carry the value
        bool form;
        bool carriesKey;
    };
    const std::vector<Case> cases = {
        {"pay server GET", discounts, {"mod", "act"}, false, true},
        {"pay server POST", storeOrder, {"product_id"}, true, true},
        {"receipt", receipt, {"order_id"}, true, true},
        {"coin or VIP order", order, {"product", "rmb", "total_money", "way"}, false, false},
        {"online-bank order", bank, {"product", "rmb", "way", "come_from", "contact"}, false, false},
        {"pay state", state, {"order_id"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRequests();
        // Taken after setKey above, so this login holds the odd key.
        c.request->setLogin(loginInUse());
        c.request->synchronousRequest();
        ASSERT_EQ(service.requestCount(), 1u);
        const auto arrived = service.lastRequest();
        for (const auto& name : c.names) EXPECT_EQ(c.form ? arrived.formField(name) : arrived.param(name), odd) << name;
        // Even on a POST the key is expected in the query, not among the form fields.
        if (c.carriesKey) EXPECT_EQ(arrived.param("key"), odd);
    }
    service.clearRequests();
    // A second send of the same receipt, because the loop compares items with odd alone.
    receipt->synchronousRequest();
    EXPECT_EQ(service.lastRequest().formField("transactionReceipt"), receiptText);
    // The user is shared by the process, so the odd key must not stay behind for later tests.
    user->setKey(kuvtest::loginKey(std::nullopt));
}

// One made-up row carries the keys of four record kinds, and each reader picks its own. The text
// "not a row" is skipped, so three elements give two top-ups.
TEST(PayRepliesTest, RecordRowsReadTheirKeysByTheRules) {
    const Value reply = Value::parseJSON(R"({"code":1,"data":{"stateCode":1,"returnData":[
        {"log_id":20261212,"rmb":"12.34","success_time":"86400","message":null,"change_coin":-9223372036854775808,
         "create_time":60,"name":0,"ori_value":"3","comic_id":10002,"type_name":"开通VIP赠送","change_ticket":13},
        "not a row",
        {"log_id":"KP-7","rmb":5}]}})");
    const auto recharges = parseRechargeLogRows(reply);
    ASSERT_EQ(recharges.size(), 2u);
    EXPECT_EQ(recharges[0].log_id, "20261212");  // a numeric order number is shown as its digits
    EXPECT_DOUBLE_EQ(recharges[0].rechargeRmb, 12.34);
    // The reply has "86400" as text; digits in a text read as a number.
    EXPECT_EQ(recharges[0].success_time, 86400);
    EXPECT_EQ(recharges[1].log_id, "KP-7");
    EXPECT_DOUBLE_EQ(recharges[1].rechargeRmb, 5);

    const auto spending = parseCoinLogRows(reply);
    EXPECT_EQ(spending[0].message, "");
    EXPECT_EQ(spending[0].change_coin, std::numeric_limits<int64_t>::min());
    const auto cast = parseThrowTicketRows(reply);
    EXPECT_EQ(cast[0].comicname, "");  // a number is no name
    EXPECT_EQ(cast[0].comic_id, "10002");
    EXPECT_EQ(cast[0].ori_value, 3);
    // Received tickets take comicName from type_name, ticketNum from change_ticket and time from
    // create_time, so the row's own name of 0 plays no part.
    const auto received = parseGetTicketRows(reply);
    EXPECT_EQ(received[0].comicName, "开通VIP赠送");
    EXPECT_EQ(received[0].ticketNum, 13);
    EXPECT_EQ(received[0].time, 60);

    // An object, a text and a reply that is no map at all each give zero rows instead of failing.
    for (const char* body : {R"({"data":{"returnData":{}}})", R"({"data":{"returnData":""}})", "[]"}) {
        SCOPED_TRACE(body);
        EXPECT_TRUE(parseRechargeLogRows(Value::parseJSON(body)).empty());
    }
}

TEST(PayRepliesTest, LinesShowTheFullOrderNumberAmountAndSpending) {
    // Makes appendRows public, so rows go straight into the view without a request.
    struct Probe : TopupLogView {
        using TopupLogView::TopupLogView;
        using TopupLogView::appendRows;
    };
    struct SpendProbe : ConsumeLogView {
        using ConsumeLogView::ConsumeLogView;
        using ConsumeLogView::appendRows;
    };
    auto t = std::make_shared<Probe>(platform::Rect(0, 0, 320, 400));
    // 99999999999 does not fit in 32 bits, so the order number must stay wide; the amount "12.5"
    // is padded to 12.50.
    t->appendRows(Value::parseJSON(R"({"data":{"returnData":[{"log_id":99999999999,"rmb":"12.5"}]}})"));
    EXPECT_EQ(t->lineText(0), "充值12.50元, 订单号:99999999999");
    auto s = std::make_shared<SpendProbe>(platform::Rect(0, 0, 320, 400));
    // The second amount is the smallest int64_t. Its magnitude, 9223372036854775808, is one more
    // than the largest int64_t, so negating it in that type overflows; the line has to work out
    // the digits another way. The third goes beyond 32 bits.
    s->appendRows(Value::parseJSON(
        R"({"data":{"returnData":[{"change_coin":-15,"message":"购买章节"},{"change_coin":-9223372036854775808,"message":"x"},{"change_coin":-5000000000,"message":"y"}]}})"));
    EXPECT_EQ(s->lineText(0), "消费 15 蓝蛟币,购买章节");
    EXPECT_EQ(s->lineText(1), "消费 9223372036854775808 蓝蛟币,x");
    EXPECT_EQ(s->lineText(2), "消费 5000000000 蓝蛟币,y");
}

TEST(PayRepliesTest, VipPricesFollowTheOneDiscountRule) {
    // Each rule lists max, min and discount, and a month costs 10 before discount. Three months
    // fit the first rule: 30 × 0.9 = 27, and the third rule, which fits too, is not reached. Six
    // months reach the max of the first and miss the min of the second, so they cost the full 60;
    // 24 months miss the second by the same open end and cost 240.
    const SafariInfoList rules = {{6, 3, 0.9f}, {24, 12, 0.85f}, {6, 1, 0.5f}};
    struct Case {
        int64_t months;
        int64_t price;
    };
    // min <= N < max, the first fitting rule in order; 0.95 in single precision lies below 0.95.
    for (const Case& c : {Case{1, 5}, Case{3, 27}, Case{5, 45}, Case{6, 60}, Case{12, 102}, Case{24, 240}}) {
        SCOPED_TRACE(c.months);
        EXPECT_EQ(vipMonthsPrice(c.months, rules), c.price);
    }
    // Ten times this factor is about 9.4999999, so one month costs 9. Worked out with an exact
    // 0.95, the 9.5 could round up to 10.
    EXPECT_EQ(vipMonthsPrice(1, {{2, 1, 0.95f}}), 9);
    EXPECT_EQ(vipMonthsPrice(3, {}), 30);
    const auto parsed = parseVipDiscountRules(
        Value::parseJSON(R"({"data":{"returnData":{"rule":[{"discount":0.9,"max":"6","min":3},{"discount":"x"}]}}})"));
    // A rule that is no discount ("x") is left out rather than make the months free.
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0].max, 6);
    EXPECT_FLOAT_EQ(parsed[0].discount, 0.9f);
}

}  // namespace
