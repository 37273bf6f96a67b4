#pragma once
// A spend whose answer was lost: the service may have taken it all the same. Before anything is said
// the service is asked what the account holds (its record, by the automatic login with the account's
// key), in the spend's login and holding the spend open, so nothing is offered again meanwhile; what it
// says is copied into the account (coins, tickets, the VIP state) and told to the screen that spent.
// When that ask is lost as well, the spend stays open and the next attempt to spend asks again.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/HttpResponse.h"

class HttpBaseService;

namespace lostspend {

// Said while the service is asked, and when even the ask got no answer: the person is never told that
// a spend failed when it may have gone through.
constexpr const char* kAskingText = "正在确认购买结果...";
constexpr const char* kUnknownText = "未能确认购买结果,请稍后查看余额,切勿重复购买";

// The account as the service holds it, after the ask.
struct Held {
    std::optional<int64_t> coins;    // none when the record gave no count
    std::optional<int64_t> tickets;
    bool vip = false;
    std::optional<double> vipEnd;
};

// The account as this client held it when a purchase of VIP months left.
struct Before {
    int64_t coins = 0;
    bool vip = false;
    std::optional<double> vipEnd;
    static Before now();
};
// Whether what the service holds shows the months bought: the membership's end moved on, the account
// became a member, or the coins went.
bool vipBought(const Before& before, const Held& held, int64_t cost);
// Told when the service holds the months not bought.
std::string vipNotBoughtText(const Before& before, const Held& held);

// Asks the service about `spend` (told its lost answer now) and tells `told` what it holds, or none when
// the ask was lost too or the spend's login has ended. `told` runs on the main thread, also when the
// screen that spent has gone (it holds what it needs weakly).
void askAccount(const HttpBaseService& spend, std::function<void(const std::optional<Held>&)> told);

// An ask about `settling`'s spend that was lost itself: the spend stays open, and the next attempt to
// spend asks the service for the account again.
void leaveUnknown(const HttpBaseService& settling);

// Whether a spend's error says it never reached the service (no connection could be made, no network):
// nothing was taken, so there is no answer to ask about. Any other error may have come after the
// service took it.
bool neverReached(const std::optional<platform::HttpError>& error);

// The text telling the balance the service holds.
std::string balanceText(int64_t coins);

}  // namespace lostspend
