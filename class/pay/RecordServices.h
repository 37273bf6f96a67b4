#pragma once
// The signed-in user's records, one page at a time: top-ups ("member/rechargeLog"), coin spending
// ("coin/coinLog") and monthly tickets ("ticket/log", type 1 cast, 2 received); and the row records a
// reply's "data"."returnData" turns into. The server knows the user by the login key every request
// carries.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "class/service/BaseWebService.h"

// A list of the user's records by page ("page" from 1).
class PagedLogService : public BaseWebService {
public:
    int kuvHttpMethod() override { return kHttpGet; }
    platform::Value parameter() override { return platform::Value::map({{"page", std::to_string(logPage_)}}); }
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }
    int64_t logPage() const { return logPage_; }
    void setLogPage(int64_t p) { logPage_ = p; }
    const platform::Value& data() const { return data_; }

private:
    int64_t logPage_ = 1;
    platform::Value data_;
};

class UserRechargeLogService : public PagedLogService {
public:
    static std::shared_ptr<UserRechargeLogService> init() { return std::make_shared<UserRechargeLogService>(); }
    std::string path() override { return "v3/app/ios/phone/member/rechargeLog"; }
};

class UserCoinLogService : public PagedLogService {
public:
    static std::shared_ptr<UserCoinLogService> init() { return std::make_shared<UserCoinLogService>(); }
    std::string path() override { return "v3/app/ios/phone/coin/coinLog"; }
};

class Ticket_logService : public BaseWebService {
public:
    static std::shared_ptr<Ticket_logService> init() { return std::make_shared<Ticket_logService>(); }
    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/ticket/log"; }
    platform::Value parameter() override {
        return platform::Value::map({{"page", std::to_string(ticketpage_)}, {"type", std::to_string(ticketType_)}});
    }
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }
    int64_t ticketType() const { return ticketType_; }
    void setTicketType(int64_t t) { ticketType_ = t; }
    int64_t ticketpage() const { return ticketpage_; }
    void setTicketpage(int64_t p) { ticketpage_ = p; }
    const platform::Value& data() const { return data_; }

private:
    platform::Value data_;
    int64_t ticketType_ = 1;
    int64_t ticketpage_ = 1;
};

// One top-up.
struct RechargeLogDTO {
    std::string log_id;      // the order number, shown as sent
    double rechargeRmb = 0;  // yuan
    double success_time = 0;  // seconds since 1970
};

// One coin spending (change_coin negative).
struct CoinLogDTO {
    std::string message;
    int64_t change_coin = 0;
    double create_time = 0;
};

// Tickets the user cast for a comic.
struct ThrowTicketDTO {
    std::string comic_id;
    std::string comicname;
    double create_time = 0;
    int64_t ori_value = 0;
};

// Tickets the user received, and how.
struct GetTicketDTO {
    double time = 0;
    int64_t ticketNum = 0;
    std::string comicName;
};

// The rows of "data"."returnData" when it is a list (objects only), in order.
std::vector<RechargeLogDTO> parseRechargeLogRows(const platform::Value& reply);
std::vector<CoinLogDTO> parseCoinLogRows(const platform::Value& reply);
std::vector<ThrowTicketDTO> parseThrowTicketRows(const platform::Value& reply);
std::vector<GetTicketDTO> parseGetTicketRows(const platform::Value& reply);
