#include "class/service/SpendLedger.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "class/model/User.h"
#include "class/service/HttpBaseService.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"

namespace {

struct Open {
    std::weak_ptr<void> hold;
    LoginGeneration login;
};

struct Ledger {
    // Read by requests as they are made, on whichever thread makes them; moved on the main thread.
    std::atomic<uint64_t> clock{1};
    std::vector<Open> open;  // spends open, each while its hold lives
    SpendLedger::Hold unsettled;
    std::function<void(SpendLedger::Hold)> askAgain;
    LoginGeneration unsettledLogin;
};

Ledger& ledger() {
    static Ledger l;
    return l;
}

void forgetSettled() {
    std::erase_if(ledger().open, [](const Open& o) { return o.hold.expired(); });
}

}  // namespace

uint64_t SpendLedger::now() { return ledger().clock; }

bool SpendLedger::spendOpen() {
    forgetSettled();
    // A spend left unknown by a login that has ended is that login's: kept for nobody here.
    if (auto& l = ledger(); l.unsettled && !l.unsettledLogin.isCurrent()) {
        l.unsettled.reset();
        l.askAgain = nullptr;
        forgetSettled();
    }
    for (const auto& o : ledger().open)
        if (o.login.isCurrent()) return true;
    return false;
}

bool SpendLedger::balanceIsNewest(uint64_t askedAt) {
    // The clock moved with every spend since, of whichever login; a spend of the login in use still
    // open may not be in the balance this reply carries.
    return askedAt == ledger().clock && !spendOpen();
}

SpendLedger::Hold SpendLedger::open(LoginGeneration login) {
    auto& l = ledger();
    ++l.clock;
    // Settling moves the clock again: a reply asked while the spend was open is older than its outcome.
    Hold hold(new char(0), [](char* p) {
        delete p;
        ++ledger().clock;
    });
    l.open.push_back({hold, login});
    return hold;
}

void SpendLedger::keepUnsettled(Hold hold, std::function<void(Hold)> askAgain) {
    auto& l = ledger();
    l.unsettled = std::move(hold);
    l.askAgain = std::move(askAgain);
    l.unsettledLogin = LoginGeneration::current();
}

bool SpendLedger::askAgainAboutOpenSpend() {
    auto& l = ledger();
    spendOpen();  // drops another login's unknown spend
    if (l.unsettled) {
        // Handed to the ask: it holds the spend open from now on, and settles it or keeps it again.
        auto ask = std::exchange(l.askAgain, nullptr);
        auto hold = std::exchange(l.unsettled, nullptr);
        if (ask) ask(std::move(hold));
    }
    return spendOpen();
}

void SpendLedger::resetForTests() {
    auto& l = ledger();
    l.open.clear();
    l.unsettled.reset();
    l.askAgain = nullptr;
}

bool SpendLedger::refreshBalance(User& user, const platform::Value& record, const HttpBaseService& reply) {
    if (!record.isMap() || !reply.sentForAccountInUse()) return false;
    if (!reply.balanceIsNewest()) {
        platform::log(platform::LogLevel::Info, "a balance asked before the last spend was settled is left out");
        return false;
    }
    // Counts only: a record that lacks one or garbles it never shows the account's coins gone.
    user.refreshUserCoin(record["coin"]);
    user.refreshTicket(record["ticket"]);
    const platform::Value& group = record["group_user"];
    if (group.isText() || group.isNumber()) {
        user.setVipUser(group.isText() ? group.text() : group.stringValue());
        if (user.vipUser() == "1") {
            if (const auto level = User::countOf(record["vip_level"])) user.setVipLevel(*level);
            if (const auto type = User::countOf(record["vip_type"])) user.setVip_type(*type);
            // The end changes only to one the record gives: a membership is not ended by a gap.
            if (const auto end = User::countOf(record["vip_end_time"])) user.setVip_end_time(double(*end));
        }
    }
    return true;
}
