#pragma once
// The account's spends (chapters, whole books, VIP for coins or money, top-ups, tickets) and the
// balances replies carry. One rule for all of them, kept here so that a new spend cannot skip it:
// - at most one spend of the login in use is open: from the moment it goes out until its outcome is
//   known, which for a lost answer is when the service has been asked about it. The request layer opens
//   a spend for every send that spendsOnServer() and refuses a second one while one is open;
// - a balance (coins, tickets, the VIP state) carried by a reply asked before the last spend went out or
//   was settled, or while one is open, never replaces the one that spend's answer gave: it may be older.
//
// Main thread only (requests are sent and reported there), but for now(), which a request reads as it is
// made, on any thread.
#include <cstdint>
#include <functional>
#include <memory>

#include "class/service/LoginGeneration.h"

class HttpBaseService;
class User;
namespace platform {
class Value;
}

class SpendLedger {
public:
    // Told when a spend is asked for while another of the same login is still open: nothing is sent.
    static constexpr const char* kUnsettledText = "上一笔消费的结果正在确认,请稍后再试";

    // Keeps a spend open while any holder has it: the spend's request while it is out, then whatever
    // asks the service about a lost answer. The last holder's release settles it.
    using Hold = std::shared_ptr<void>;

    // The ledger's clock: moves when a spend opens and when it is settled. A request notes it as it
    // is built (HttpBaseService::balanceIsNewest).
    static uint64_t now();
    // Whether a spend of the login in use is open (out, or its lost answer being asked about).
    static bool spendOpen();
    // Whether a balance carried by a reply asked at `askedAt` is as new as any the service has given:
    // no spend opened or settled since, and none open now.
    static bool balanceIsNewest(uint64_t askedAt);
    // Opens a spend of `login`: the hold settles it when its last holder lets it go.
    static Hold open(LoginGeneration login);

    // A spend whose outcome stayed unknown even after asking (the ask was lost as well): it stays open,
    // and the next attempt to spend runs `askAgain` with the hold (for the new ask to keep) rather than
    // a second spend.
    static void keepUnsettled(Hold hold, std::function<void(Hold)> askAgain);
    // Asks again about a spend kept unsettled, if there is one and no ask is out; answers whether a spend
    // is open (so the caller tells kUnsettledText and spends nothing).
    static bool askAgainAboutOpenSpend();

    // The one way a balance is copied out of an account record a reply carries ("coin", "ticket",
    // "group_user" with "vip_level", "vip_type" and "vip_end_time"): only when `reply` went out for the
    // login in use and its balance is the newest (HttpBaseService::balanceIsNewest), and each figure only
    // to one the record gives. Answers whether it was copied.
    static bool refreshBalance(User& user, const platform::Value& record, const HttpBaseService& reply);

    // Tests: forgets every spend (a fresh process).
    static void resetForTests();
};
