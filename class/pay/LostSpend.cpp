#include "class/pay/LostSpend.h"

#include <utility>

#include "class/common/AppGlobalData.h"
#include "class/model/User.h"
#include "class/service/AutoLoginService.h"
#include "class/service/HttpBaseService.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "class/service/SpendLedger.h"
#include "class/service/SystemConfig.h"
#include "platform/foundation/Log.h"

using platform::HttpError;
using platform::Value;

namespace {

// One ask; it lives until its reply (held by itself), as the spend it settles is heard to its end.
class AccountAsk : public HttpBaseServiceDelegate, public std::enable_shared_from_this<AccountAsk> {
public:
    using Told = std::function<void(const std::optional<lostspend::Held>&)>;
    AccountAsk(Login login, Told told) : login_(std::move(login)), told_(std::move(told)) {}

    void send(SpendLedger::Hold hold) {
        request_ = AutoLoginService::init();
        // Asked for the spend's own login, and only while it is in use.
        request_->setMadeInLogin(login_.generation());
        request_->setLogin(login_);
        request_->holdSpend(std::move(hold));
        request_->setBuildVersion(SystemConfig::buildVersion());
        self_ = shared_from_this();
        request_->asynchronousRequestWithDelegate(self_);
    }

    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>&,
                                              const std::optional<HttpError>& error) override {
        auto keep = std::move(self_);
        auto told = std::exchange(told_, nullptr);
        if (HttpBaseService::isLoginChanged(error) || !request_->sentForAccountInUse()) {
            // The login that spent has ended: what its account holds is not this one's to show.
            if (told) told(std::nullopt);
            return;
        }
        const Value& reply = request_->data();
        const Value& record = reply["data"]["returnData"]["user"];
        auto global = AppGlobalData::shareAppGlobalData();
        auto user = global->user();
        if (error || !request_->acknowledged(reply) || !record.isMap() || !user ||
            !SpendLedger::refreshBalance(*user, record, *request_)) {
            platform::log(platform::LogLevel::Warning, "a spend whose answer was lost is still unknown");
            // Still unknown: the spend stays open, and the next attempt to spend asks again.
            lostspend::leaveUnknown(*request_);
            if (told) told(std::nullopt);
            return;
        }
        global->saveUser();
        lostspend::Held held{User::countOf(record["coin"]), User::countOf(record["ticket"]),
                             user->vipUser() == std::optional<std::string>("1"), user->vip_end_time()};
        if (told) told(held);
    }

private:
    Login login_;
    Told told_;
    std::shared_ptr<AutoLoginService> request_;
    std::shared_ptr<AccountAsk> self_;
};

}  // namespace

namespace lostspend {

void askAccount(const HttpBaseService& spend, std::function<void(const std::optional<Held>&)> told) {
    std::make_shared<AccountAsk>(spend.repliedLogin(), std::move(told))->send(spend.spendHold());
}

void leaveUnknown(const HttpBaseService& settling) {
    const Login login = settling.repliedLogin();
    SpendLedger::keepUnsettled(settling.spendHold(), [login](SpendLedger::Hold hold) {
        std::make_shared<AccountAsk>(login, nullptr)->send(std::move(hold));
    });
}

bool neverReached(const std::optional<HttpError>& error) {
    // A malformed address is left out: it is also what a redirect to another scheme gives, after the send.
    return error && (error->code == platform::kHttpErrorCannotConnectToHost ||
                     error->code == platform::kHttpErrorCannotFindHost ||
                     error->code == platform::kHttpErrorNotConnectedToInternet);
}

std::string balanceText(int64_t coins) { return "当前蓝蛟币余额为" + std::to_string(coins); }

Before Before::now() {
    auto user = AppGlobalData::shareAppGlobalData()->user();
    if (!user) return {};
    return {user->userCoin(), user->vipUser() == std::optional<std::string>("1"), user->vip_end_time()};
}

bool vipBought(const Before& before, const Held& held, int64_t cost) {
    const bool endMoved = held.vipEnd && (!before.vipEnd || *held.vipEnd > *before.vipEnd);
    return endMoved || (held.vip && !before.vip) || (held.coins && *held.coins <= before.coins - cost);
}

std::string vipNotBoughtText(const Before& before, const Held& held) {
    return "开通未成功,未扣除蓝蛟币," + balanceText(held.coins.value_or(before.coins));
}

}  // namespace lostspend
