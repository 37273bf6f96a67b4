// Coins, VIP and payments: chapter purchases, coin and VIP orders and the payment channels' settlement
// of them, VIP prices and VIP for coins, monthly tickets, the share reward, phone monthly billing, the
// record lists and the pay server's in-app purchase paths.
#include "Routes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "Codec.h"
#include "ServiceState.h"

namespace sample {

namespace {

// A coin or VIP order of the pay paths.
struct PayOrder {
    std::string key;      // the login key of the account that placed it
    std::string product;  // "coin" or "vip"
    int64_t count = 0;    // coins, or VIP months
    bool paid = false;
    int64_t rmb = 0;      // yuan
    std::string storeProduct;  // in-app orders: the store product bought
};

constexpr int64_t kVipTickets = 13;  // monthly tickets a VIP purchase brings
constexpr size_t kMaxRecords = 500;  // per account and kind

template <typename T>
void keepRecord(std::vector<T>& list, T record) {
    list.push_back(std::move(record));
    if (list.size() > kMaxRecords) list.erase(list.begin());
}

class PaymentArea {
public:
    explicit PaymentArea(ServiceState& state) : s(state) {}

    void routes(Router& router) {
        const std::string v3 = Router::kApi;
        const std::string old = Router::kOldApi;
        router.api(v3 + "buyChapter/buy", [this](const auto& req, auto& res) { buy(req, res); });
        router.api(old + "buy_chapter.php", [this](const auto& req, auto& res) { oldBuy(req, res); });
        // The payment paths are asked for with a leading slash ("//v3/..."); both spellings are answered.
        for (const std::string& prefix : {v3, "/" + v3}) {
            router.api(prefix + "pay/bankAlipay", [this](const auto& req, auto& res) { payOrder(req, res, false); });
            router.api(prefix + "pay/alipay", [this](const auto& req, auto& res) { payOrder(req, res, true); });
            router.api(prefix + "pay/alipayStatus", [this](const auto& req, auto& res) { payState(req, res); });
        }
        router.api(v3 + "ticket/get", [this](const auto& req, auto& res) { ticket(req, res, false); });
        router.api(v3 + "ticket/cast", [this](const auto& req, auto& res) { ticket(req, res, true); });
        router.api(v3 + "share/call", [this](const auto& req, auto& res) { share(req, res); });

        // The payment channels' settlement, VIP prices and VIP for coins, phone monthly billing, the
        // record lists and the pay server's in-app purchase paths.
        router.get("/sdk/wechat/pay", [this](const auto& req, auto& res) { settleWechat(req, res); });
        router.get("/sdk/alipay/pay", [this](const auto& req, auto& res) { settleAlipay(req, res); });
        router.get("/bank/pay.html", [this](const auto& req, auto& res) { bankPage(req, res); });
        router.get("/bank/confirm", [this](const auto& req, auto& res) { bankConfirm(req, res); });
        router.api(v3 + "vip/vipDiscount", [](const auto&, auto& res) { sendJson(res, envelope(1, "成功", Json::map({{"rule", discountRules()}}))); });
        for (const std::string& prefix : {v3, "/" + v3})
            router.api(prefix + "vip/buyVipToCoin", [this](const auto& req, auto& res) { vipForCoins(req, res); });
        for (const std::string& prefix : {v3, "/" + v3}) {
            router.api(prefix + "monthPay/check", [this](const auto& req, auto& res) { monthPay(req, res, 0); });
            router.api(prefix + "monthPay/terms", [this](const auto& req, auto& res) { monthPay(req, res, 1); });
            router.api(prefix + "monthPay/pay", [this](const auto& req, auto& res) { monthPay(req, res, 2); });
        }
        router.api(v3 + "member/rechargeLog", [this](const auto& req, auto& res) { records(req, res, 0); });
        router.api(v3 + "coin/coinLog", [this](const auto& req, auto& res) { records(req, res, 1); });
        router.api(v3 + "ticket/log", [this](const auto& req, auto& res) { records(req, res, 2); });
        router.api("/pay/ajax.php", [this](const auto& req, auto& res) { payServer(req, res); });
        router.api("/yuntupay/vip_member_coin_req.php", [this](const auto& req, auto& res) { payServerVipForCoins(req, res); });
    }

private:
    ServiceState& s;

    std::map<std::string, PayOrder> payOrders;  // by order id, under the accounts' lock
    int64_t nextPayOrder = 1;

    // Monthly tickets cast by each login while the service runs, under the accounts' lock.
    std::map<std::pair<std::string, int64_t>, int64_t> ticketsCast;  // by login key and comic id

    // The VIP month discounts: a rule applies to N months when min <= N < max.
    static Json discountRules() {
        return Json::list({Json::map({{"discount", 0.9}, {"max", 6}, {"min", 3}}),
                           Json::map({{"discount", 0.85}, {"max", 12}, {"min", 6}}),
                           Json::map({{"discount", 0.8}, {"max", 1000}, {"min", 12}})});
    }

    // The price of N VIP months in yuan after the discounts (10 a month).
    static int64_t vipPrice(int64_t months) {
        double d = 1;
        if (months >= 12) d = 0.8;
        else if (months >= 6) d = 0.85;
        else if (months >= 3) d = 0.9;
        return int64_t(std::llround(double(months) * double(float(d)) * 10));
    }

    // VIP months added to the account (lock held): the end moves on, the monthly tickets come.
    void addVipMonths(Account& a, int64_t months) {
        a.vip = true;
        a.vipLevel = std::max<int64_t>(a.vipLevel, 1);
        a.vipType = 1;
        a.vipEnd = std::max(a.vipEnd, unixNow()) + months * 30 * kDay;
        a.tickets += kVipTickets;
        keepRecord(a.ticketsReceived, TicketRecord{0, "开通VIP赠送", kVipTickets, unixNow()});
    }

    // The payment of an order arrived (lock held): the account gets what it bought, once.
    bool settleOrder(const std::string& id) {
        auto it = payOrders.find(id);
        if (it == payOrders.end()) return false;
        PayOrder& o = it->second;
        Account* a = s.accounts.byKey(o.key);
        if (!a) return false;
        if (o.paid) return true;
        o.paid = true;
        if (o.product == "coin") {
            a->coins += o.count;
            keepRecord(a->recharges, RechargeRecord{id, double(o.rmb), unixNow()});
        } else {
            addVipMonths(*a, o.count);
        }
        return true;
    }

    void settled(httplib::Response& res, bool ok) {
        res.status = ok ? 200 : 404;
        res.set_content(ok ? "paid\n" : "no such order\n", "text/plain; charset=utf-8");
    }

    // WeChat's server: the prepay id names the order ("prepay-<order id>").
    void settleWechat(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        const std::string prepay = param(req, "prepayid");
        settled(res, prepay.rfind("prepay-", 0) == 0 && settleOrder(prepay.substr(7)));
    }

    // Alipay's server: the order text names the order (out_trade_no="<order id>").
    void settleAlipay(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        static const std::regex tradeNo("out_trade_no=\"([^\"]+)\"");
        std::smatch m;
        const std::string order = param(req, "order");
        settled(res, std::regex_search(order, m, tradeNo) && settleOrder(m[1].str()));
    }

    // The bank's page of an order: one button pays it and leads back to the service's home page.
    void bankPage(const httplib::Request& req, httplib::Response& res) {
        const std::string id = param(req, "order_id");
        res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>网上银行</title></head><body>"
                        "<h1>网上银行支付</h1><p>订单号: " + id + "</p><form action=\"/bank/confirm\" method=\"get\">"
                        "<input type=\"hidden\" name=\"order_id\" value=\"" + id + "\"><button>确认支付</button>"
                        "</form></body></html>\n",
                        "text/html; charset=utf-8");
    }

    void bankConfirm(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        if (!settleOrder(param(req, "order_id"))) {
            settled(res, false);
            return;
        }
        res.set_redirect("/");
    }

    // VIP months for coins: the coins asked must be the price's (100 a yuan).
    void vipForCoins(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        Account* a = s.signedInOrRefuse(req, res);
        if (!a) return;
        const int64_t months = intParam(req, "product_num");
        const int64_t coins = intParam(req, "coin_num");
        if (months <= 0 || months > 120 || coins != vipPrice(months) * 100) {
            sendJson(res, envelope(0, "订单参数错误"));
            return;
        }
        if (a->coins < coins) {
            sendJson(res, envelope(-1, "蓝蛟币不足"));
            return;
        }
        a->coins -= coins;
        keepRecord(a->coinLog, CoinRecord{"开通" + std::to_string(months) + "个月VIP", -coins, unixNow()});
        addVipMonths(*a, months);
        sendJson(res, envelope(1, "开通成功", Json::map({{"ticket", a->tickets}, {"end_time", a->vipEnd}})));
        loseSpendAnswer(res);
    }

    // Phone monthly billing: 0 the number check, 1 the terms, 2 the order (its envelope under "date").
    void monthPay(const httplib::Request& req, httplib::Response& res, int step) {
        const std::string mobile = param(req, "mobile");
        const bool valid = mobile.size() == 11 && std::all_of(mobile.begin(), mobile.end(), [](char ch) {
            return ch >= '0' && ch <= '9';
        });
        if (step == 0) {
            sendJson(res, valid ? envelope(-1, "可以办理") : envelope(0, "该号码暂不支持手机包月"));
        } else if (step == 1) {
            sendJson(res, envelope(1, "成功", Json::map({{"terms", Json::list({
                "KV", "10658000", "1. 手机包月每月15元,由运营商从话费中扣除。",
                "2. 发送短信后约15分钟开通,开通后请重新登录账号。",
                "3. 每月1日可通过短信领取月票。", "4. 退订请发送TD到上述号码。"})}})));
        } else {
            Json date = valid ? Json::map({{"stateCode", 1}, {"message", "订单已登记"}})
                              : Json::map({{"stateCode", 0}, {"message", "手机号码不正确"}});
            sendJson(res, Json::map({{"code", 1}, {"date", date}}));
        }
    }

    // The record lists, 30 a page, newest first: 0 top-ups, 1 coin spending, 2 tickets (type 1 cast,
    // 2 received; the ticket envelope is "data"."stateCode").
    void records(const httplib::Request& req, httplib::Response& res, int kind) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        Account* a = s.accounts.byKey(param(req, "key"));
        if (!a) {
            if (kind == 2) sendJson(res, envelope(-1, "用户没有登录"));
            else sendJson(res, Json::map({{"code", -1}, {"message", "请先登录"}}));
            return;
        }
        const int64_t page = std::max<int64_t>(1, intParam(req, "page", 1));
        const int64_t type = intParam(req, "type", 1);
        Json rows = Json::list();
        auto pageOf = [&](size_t total, const std::function<Json(size_t)>& row) {
            const size_t first = size_t(page - 1) * 30;
            for (size_t k = first; k < total && k < first + 30; ++k) rows.push(row(total - 1 - k));
        };
        if (kind == 0) {
            pageOf(a->recharges.size(), [&](size_t i) {
                const auto& r = a->recharges[i];
                return Json::map({{"log_id", r.logId}, {"rmb", std::to_string(int64_t(r.rmb)) + ".00"},
                                  {"success_time", std::to_string(r.time)}});
            });
        } else if (kind == 1) {
            pageOf(a->coinLog.size(), [&](size_t i) {
                const auto& r = a->coinLog[i];
                return Json::map({{"message", r.message}, {"change_coin", r.change}, {"create_time", r.time}});
            });
        } else {
            const auto& list = type == 2 ? a->ticketsReceived : a->ticketsCast;
            pageOf(list.size(), [&](size_t i) {
                const auto& r = list[i];
                if (type == 2)
                    return Json::map({{"type_name", r.text}, {"create_time", r.time}, {"change_ticket", r.count}});
                return Json::map({{"comic_id", std::to_string(r.comicId)}, {"name", r.text},
                                  {"create_time", r.time}, {"ori_value", r.count}});
            });
        }
        if (kind == 2) sendJson(res, envelope(1, "成功", rows));
        else sendJson(res, Json::map({{"code", 1}, {"message", "成功"}, {"data", Json::map({{"returnData", rows}})}}));
    }

    // With --lose-spend-answers every spend made (chapters, VIP for coins, a ticket vote, an in-app
    // purchase credited) is answered by a dropped connection, after it was applied: the client must learn
    // by asking (the account's record, the chapters' states, the ticket figures) what was taken.
    void loseSpendAnswer(httplib::Response& res) const {
        if (!s.options.loseSpendAnswers) return;
        // The answer made already goes: the server library sends a body it holds before any provider.
        res.body.clear();
        res.headers.erase("Content-Type");
        res.set_content_provider(4096, "application/json; charset=utf-8",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
    }

    // The account's state after an in-app purchase, as the pay server sends it.
    static Json payServerAccount(const Account& a) {
        return Json::map({{"coin", a.coins}, {"ticket", a.tickets}, {"group_user", a.vip ? "1" : "0"},
                          {"vip_level", a.vipLevel}, {"vip_type", a.vipType}, {"end_time", a.vipEnd}});
    }

    // What a store product brings: VIP months, or coins.
    static bool storeProduct(const std::string& id, int64_t& months, int64_t& coins) {
        static const std::pair<const char*, std::pair<int64_t, int64_t>> kProducts[] = {
            {".productIdVIP1", {1, 0}},      {".productIdVIP3", {3, 0}},       {".productIdVIP6", {6, 0}},
            {".productIdVIP12", {12, 0}},    {".productIdTopup12", {0, 840}},  {".productIdTopup50", {0, 3500}},
            {".productIdTopup98", {0, 6860}}, {".productIdTopup518", {0, 36260}}};
        for (const auto& [suffix, what] : kProducts) {
            const std::string sfx = suffix;
            if (id.size() > sfx.size() && id.compare(id.size() - sfx.size(), sfx.size(), sfx) == 0) {
                months = what.first;
                coins = what.second;
                return true;
            }
        }
        return false;
    }

    // The pay server's in-app purchase paths, by "act": the order id before a store purchase, the
    // receipt after it (checked against the order's product, credited once), the top-up discounts.
    void payServer(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        const std::string act = param(req, "act");
        if (act == "get_recharge_discount") {
            sendJson(res, Json::map({{"code", 1}, {"amount", 10}, {"rule", Json::list({Json::map({{"discount", 0.8}, {"max", 6}, {"min", 3}})})}}));
            return;
        }
        Account* a = s.accounts.byKey(param(req, "key"));
        if (!a) {
            sendJson(res, Json::map({{"code", -1}, {"message", "请先登录"}}));
            return;
        }
        if (act == "ios_create_order") {
            int64_t months = 0, coins = 0;
            const std::string product = param(req, "product_id");
            if (!storeProduct(product, months, coins)) {
                sendJson(res, Json::map({{"code", 0}, {"message", "商品不存在"}}));
                return;
            }
            const std::string id = "IAP" + std::to_string(s.started) + "-" + std::to_string(nextPayOrder++);
            payOrders[id] = {a->key, months ? "vip" : "coin", months ? months : coins, false, 0, product};
            sendJson(res, Json::map({{"code", 1}, {"message", "成功"}, {"order_id", id}}));
        } else if (act == "ios_pay") {
            auto it = payOrders.find(param(req, "order_id"));
            const std::string receipt = param(req, "transactionReceipt");
            if (it == payOrders.end() || it->second.key != a->key || it->second.storeProduct.empty() ||
                receipt.find("\"" + it->second.storeProduct + "\"") == std::string::npos) {
                sendJson(res, Json::map({{"code", 0}, {"message", "票据校验失败"}}));
                return;
            }
            PayOrder& o = it->second;
            if (!o.paid) {
                o.paid = true;
                if (o.product == "coin") {
                    a->coins += o.count;
                    keepRecord(a->recharges, RechargeRecord{it->first, 0, unixNow()});
                } else {
                    addVipMonths(*a, o.count);
                }
            }
            sendJson(res, Json::map({{"code", 1}, {"message", "购买成功"}, {"data", payServerAccount(*a)}}));
            loseSpendAnswer(res);
        } else {
            sendJson(res, Json::map({{"code", 0}, {"message", "未知操作"}}));
        }
    }

    // The pay server's VIP for coins: "total_money" coins for "product_num" months.
    void payServerVipForCoins(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        Account* a = s.accounts.byKey(param(req, "key"));
        if (!a) {
            sendJson(res, Json::map({{"code", -1}, {"message", "请先登录"}}));
            return;
        }
        const int64_t months = intParam(req, "product_num");
        const int64_t coins = int64_t(std::llround(std::atof(param(req, "total_money").c_str())));
        if (months <= 0 || months > 120 || coins <= 0) {
            sendJson(res, Json::map({{"code", 0}, {"message", "订单参数错误"}}));
            return;
        }
        if (a->coins < coins) {
            sendJson(res, Json::map({{"code", 0}, {"message", "蓝蛟币不足,请先充值"}}));
            return;
        }
        a->coins -= coins;
        keepRecord(a->coinLog, CoinRecord{"开通" + std::to_string(months) + "个月VIP", -coins, unixNow()});
        addVipMonths(*a, months);
        sendJson(res, Json::map({{"code", 1}, {"message", "开通成功"}, {"data", payServerAccount(*a)}}));
        loseSpendAnswer(res);
    }

    // Buys the coin chapters of one comic for an account; the message says how it went.
    bool buyChapters(Account& a, const Comic& c, const std::vector<int64_t>& ids, std::string& message) {
        int64_t cost = 0;
        std::vector<int64_t> toBuy;
        for (int64_t id : ids) {
            const Comic* owner = nullptr;
            const Chapter* ch = s.catalogue.chapter(id, &owner);
            if (!ch || owner != &c) {
                message = "章节不存在";
                return false;
            }
            if (chapterReadable(*ch, &a)) continue;
            if (kindNow(*ch) != ChapterKind::Coin) {
                message = "该章节为VIP章节,请购买VIP";
                return false;
            }
            cost += ch->price;
            toBuy.push_back(id);
        }
        if (ids.empty()) {
            message = "请选择章节";
            return false;
        }
        if (cost > a.coins) {
            message = "蓝蛟币余额不足,请充值";
            return false;
        }
        a.coins -= cost;
        a.bought.insert(toBuy.begin(), toBuy.end());
        if (cost > 0)
            keepRecord(a.coinLog, CoinRecord{"购买《" + c.name + "》" + std::to_string(toBuy.size()) + "个章节", -cost, unixNow()});
        message = toBuy.empty() ? "章节已购买" : "购买成功,消费" + std::to_string(cost) + "蓝蛟币";
        return true;
    }

    void buy(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        Account* a = s.accounts.byKey(param(req, "key"));
        if (!a) {
            sendJson(res, refused("请先登录"));
            return;
        }
        const Comic* c = s.catalogue.comic(intParam(req, "comicId", -1));
        if (!c) {
            sendJson(res, refused("漫画不存在"));
            return;
        }
        std::string message;
        const size_t owned = a->bought.size();
        bool ok = buyChapters(*a, *c, numbersIn(param(req, "chapter")), message);
        sendJson(res, envelope(ok ? 1 : 0, message, ok ? Json::map({{"coin", a->coins}}) : Json()));
        if (a->bought.size() > owned) loseSpendAnswer(res);  // a sale made, not one of chapters owned already
    }

    // The older purchase names no parameters of its own; the usual names are all accepted.
    void oldBuy(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        Account* a = s.accounts.byKey(param(req, "key"));
        if (!a) {
            sendJson(res, Json::map({{"code", -1}, {"message", "请先登录"}}));
            return;
        }
        int64_t comicId = -1;
        for (const char* name : {"comic_id", "comicId", "comicid"})
            if (req.has_param(name)) comicId = intParam(req, name, -1);
        std::vector<int64_t> ids;
        for (const char* name : {"chapter_ids", "chapter_id", "chapterIds", "chapterIdArray", "chapter"})
            if (req.has_param(name) && ids.empty()) ids = numbersIn(param(req, name));
        const Comic* c = s.catalogue.comic(comicId);
        if (!c && !ids.empty()) {
            const Comic* owner = nullptr;
            if (s.catalogue.chapter(ids.front(), &owner)) c = owner;
        }
        if (!c) {
            sendJson(res, Json::map({{"code", 0}, {"message", "漫画不存在"}}));
            return;
        }
        std::string message;
        const size_t owned = a->bought.size();
        bool ok = buyChapters(*a, *c, ids, message);
        sendJson(res, Json::map({{"code", ok ? 1 : 0}, {"message", message}}));
        if (a->bought.size() > owned) loseSpendAnswer(res);
    }

    // The monthly tickets of a comic and of the reader ("get"), or a vote of 1 to 3 of the reader's
    // tickets ("cast"; at most 3 a comic a month). Both answer the figures after the request.
    void ticket(const httplib::Request& req, httplib::Response& res, bool cast) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        Account* a = s.accounts.byKey(param(req, "key"));
        if (!a) {
            sendJson(res, refused("请先登录"));
            return;
        }
        const Comic* c = s.catalogue.comic(intParam(req, "comicid", -1));
        if (!c) {
            sendJson(res, refused("漫画不存在"));
            return;
        }
        int64_t& castHere = ticketsCast[{a->key, c->id}];
        if (cast) {
            const int64_t n = intParam(req, "pTicketNum");
            if (n < 1 || n > 3) {
                sendJson(res, refused("月票数量不正确"));
                return;
            }
            if (n > a->tickets) {
                sendJson(res, refused("剩余月票不足"));
                return;
            }
            if (castHere + n > 3) {
                sendJson(res, refused("本月为这部漫画投的月票已满"));
                return;
            }
            a->tickets -= n;
            castHere += n;
            keepRecord(a->ticketsCast, TicketRecord{c->id, c->name, n, unixNow()});
            s.monthTickets[c->id] += n;
        }
        auto totalOf = [this](const Comic& comic) { return s.ticketTotal(comic); };
        const int64_t total = totalOf(*c);
        int64_t rank = 1;
        for (const Comic& other : s.catalogue.comics()) rank += totalOf(other) > total;
        const int64_t vote = 3 - castHere;
        sendJson(res, envelope(1, cast ? "投票成功" : "",
                               Json::map({{"total_ticket", total},
                                          {"rank", rank},
                                          {"month_ticket", s.ticketTotal(*c) - c->ticketTotal},
                                          {"ticketNum", a->tickets},
                                          {"voteNum", vote},
                                          {"allowCast", a->tickets > 0 && vote > 0 ? 1 : 0}})));
        if (cast) loseSpendAnswer(res);  // only a vote taken: every refusal returned above
    }

    // An order for coins ("product" "coin", "product_num" coins) or VIP ("vip", months). The Alipay and
    // WeChat order carries the keys the client hands to the payment SDK; the online-bank order the
    // address of the bank's page. Nothing here signs anything.
    void payOrder(const httplib::Request& req, httplib::Response& res, bool bank) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        Account* a = s.signedInOrRefuse(req, res);
        if (!a) return;
        const std::string product = param(req, "product");
        const std::string way = param(req, "way");
        const int64_t count = intParam(req, "product_num");
        const int64_t rmb = intParam(req, "rmb");
        if ((product != "coin" && product != "vip") || count <= 0 || rmb <= 0) {
            sendJson(res, envelope(-1, "订单参数错误"));
            return;
        }
        if (way != "alipay" && (bank || way != "wechat")) {
            sendJson(res, envelope(-1, "不支持的支付方式"));
            return;
        }
        const std::string id = "KP" + std::to_string(s.started) + "-" + std::to_string(nextPayOrder++);
        payOrders[id] = {a->key, product, count, false, rmb, {}};
        const std::string subject = product == "coin" ? std::to_string(count) + "蓝蛟币" : std::to_string(count) + "个月VIP";
        Json order;
        if (bank)
            order = Json::map({{"url", s.url("bank/pay.html?order_id=" + id)}, {"order_id", id}});
        else if (way == "wechat")
            order = Json::map({{"orderid", id},
                               {"appid", "wxsample"},
                               {"package", "Sign=WXPay"},
                               {"partnerid", "1000000001"},
                               {"timestamp", unixNow()},
                               {"sign", "SAMPLESIGN"},
                               {"noncestr", "n" + std::to_string(nextPayOrder)},
                               {"prepayid", "prepay-" + id}});
        else
            order = Json::map({{"body", subject},
                               {"code", 1},
                               {"message", "out_trade_no=\"" + id + "\"&subject=\"" + subject + "\"&total_fee=\"" +
                                               std::to_string(rmb) + "\"&sign=\"SAMPLESIGN\""},
                               {"notify_url", s.url("pay/notify")},
                               {"out_trade_no", id},
                               {"partner", "2088000000000001"},
                               {"seller", "pay@sample.invalid"},
                               {"subject", subject},
                               {"total_fee", std::to_string(rmb)}});
        sendJson(res, envelope(1, "下单成功", order));
    }

    // An order is paid once its payment channel settled it (the pay SDKs' processor paths, the bank
    // page): 2 with the account; 0 while it waits. Unknown orders answer 1 (failed).
    void payState(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        auto it = payOrders.find(param(req, "order_id"));
        Account* a = it == payOrders.end() ? nullptr : s.accounts.byKey(it->second.key);
        if (!a) {
            sendJson(res, envelope(1, "订单不存在"));
            return;
        }
        if (!it->second.paid) {
            sendJson(res, envelope(0, "订单未支付"));
            return;
        }
        sendJson(res, envelope(2, "支付成功", Json::map({{"key", a->key}, {"user", s.userJson(*a)}})));
    }

    // A finished share of a logged-in reader: for seven days the account reads the chapters under the
    // seven-day lock (its "share" is 1 meanwhile) and gets a few coins; a share while that is in force
    // adds nothing. Without a login there is no account to reward.
    void share(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        Account* a = s.accounts.byKey(param(req, "key"));
        const std::string userId = a ? a->userId : std::string();
        const std::string expected = md5Hex("k4Tz7m" + param(req, "snum") + param(req, "stime") + userId);
        if (param(req, "sharekey") != expected) {
            sendJson(res, refused("分享校验失败"));
            return;
        }
        if (!a) {
            sendJson(res, refused("请先登录"));
            return;
        }
        if (shareRewardInForce(*a)) {
            sendJson(res, envelope(2, "已经分享过了", Json::map({{"coin", a->coins}})));
            return;
        }
        a->shareRewardUntil = unixNow() + kSevenDays;
        a->coins += 5;
        sendJson(res, envelope(1, "分享成功,获得5蓝蛟币", Json::map({{"coin", a->coins}})));
    }
};

}  // namespace

void registerPaymentRoutes(Router& router, ServiceState& state) {
    router.keep<PaymentArea>(state).routes(router);
}

}  // namespace sample
