// The application delegate's launch requests: the auto-login that renews the stored account, the
// version check that brings the server's switches and the update offer, and the launch advertisement.
#include "class/common/Notices.h"
#include "class/common/AppGlobalData.h"
#include "class/model/AppStatus.h"
#include "class/service/SystemConfig.h"
#include "class/common/TqAlertView.h"
#include "class/common/Utility.h"
#include "class/common/SynchronousBookShelfTask.h"
#include "class/common/SynchronousReadHistoryTask.h"
#include "class/model/RecordText.h"
#include "class/model/User.h"
#include "class/service/AutoLoginService.h"
#include "class/service/CheckVersionService.h"
#include "class/service/SpendLedger.h"
#include "class/shell/AdViewController.h"
#include "class/shell/AppDelegate.h"
#include "class/store/DatabaseManager2.h"
#include "class/store/PersistenceManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/sdk/AnalyticsSdk.h"
#include "platform/uikit/Window.h"

using namespace platform;

namespace {

// The account's text fields: a text as sent, a number as its decimal text (ids such as "user_id" arrive
// as numbers); null, missing or anything else is the empty text.
std::optional<std::string> accountText(const Value& v) { return RecordText::textOrEmpty(v); }

// A text kept as sent: a text, or a number's decimal text; none when absent.
std::optional<std::string> textAsSent(const Value& v) {
    if (v.isText()) return v.text();
    if (v.isNumber()) return v.stringValue();
    return std::nullopt;
}

}  // namespace

void AppDelegate::autoLogin() {
    std::weak_ptr<HttpBaseServiceDelegate> me = weak_from_this();
    // Made by the launch; asked for before it (a delegate set up without one) they are made here.
    if (!autoLoginService_) autoLoginService_ = AutoLoginService::init();
    if (!checkVersionService_) checkVersionService_ = CheckVersionService::init();
    if (const Login login = loginInUse(); login.loggedIn()) {
        autoLoginService_->setLogin(login);
        autoLoginService_->setBuildVersion(SystemConfig::buildVersion());
        autoLoginService_->asynchronousRequestWithDelegate(me);
    }
    checkVersionService_->setLogin(loginInUse());
    checkVersionService_->setVersion(SystemConfig::buildVersion());
    checkVersionService_->asynchronousRequestWithDelegate(me);
}

void AppDelegate::requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>& service,
                                                       const std::optional<HttpError>& error) {
    // Without a network both replies are dropped: the stored account and switches stay.
    if (error) {
        log(LogLevel::Info, "launch request failed: " + error->message);
        return;
    }
    auto global = AppGlobalData::shareAppGlobalData();

    if (auto check = std::dynamic_pointer_cast<CheckVersionService>(service)) {
        const Value& d = check->data()["data"];
        if (d["stateCode"].intValue() != 1) return;
        const Value& r = d["returnData"];
        auto status = global->appStatus();
        status->setFromAppStore(r["from"].integerValue());
        status->setAuto_update(r["auto_update"].integerValue());
        status->setIs_month(r["is_month"].integerValue());
        status->setSign(textAsSent(r["sign"]));
        if (status->auto_update() == 1) {
            const auto name = textAsSent(r["name"]);
            // Compared as plain text, as the service has always been answered ("1.10" is not above "1.9").
            if (name && *name > SystemConfig::appVersion()) {
                Utility::requestAlertMessage_withTtle_withTag_cancelButton_sureButton_withDelegate(
                    textAsSent(r["update_content"]), std::string("更新提示"), kUpdateAlertTag, std::string("稍后更新"),
                    std::string("立即更新"), weak_from_this());
            }
        }
        if (status->fromAppStore() == 1)
            kIsExamine.post();
        else if (status->fromAppStore() == 0)
            kAppNotInReview.post();
        global->saveAppStatus();
        return;
    }

    auto login = std::dynamic_pointer_cast<AutoLoginService>(service);
    if (!login) return;
    auto u = global->user();
    const Value& reply = login->data();
    // A reply that is not a JSON object (an error page of a proxy or a failing server) says nothing
    // about the account: the stored key stays, as on a transport failure.
    if (!login->sentForAccountInUse()) {
        // The person logged out, or into another account, while the renewal was out: its answer is
        // about the account that left, and neither logs it back in nor ends or replaces the one in use.
        platform::log(platform::LogLevel::Info, "automatic login: answered for an account that has left");
    } else if (reply.isMap() && reply["code"].intValue() != 1) {
        // The service refused the stored key: the account ends as a logout does, its unsent shelf and
        // records kept for it.
        if (u && u->isLogin()) Utility::logoutCurrentUser();
    } else if (const Value& d = reply["data"]; d.isMap() && d["stateCode"].intValue() == 1 &&
                                                d["returnData"]["user"].isMap()) {
        // Only a renewal that carries the account record renews it: one without it would blank the
        // stored account (its id, its name, its coins) and save it so.
        if (!isPaying_) Utility::noticeWithStatusBarWithString(kAutoLoginNotice);
        const Value& r = d["returnData"];
        const Value& j = r["user"];
        Utility::renewKeyOfLoginInUse(r["key"]);
        u->setSiteName(accountText(j["site"]));
        u->renewUserId(accountText(j["user_id"]));
        const auto userName = accountText(j["username"]);
        if (u->siteName() == "qq") {
            // QQ's nickname is the one the login screen kept on the device.
            u->setUserName(std::string());
            u->setName(UserDefaults::standard().stringForKey(User::kQQNameKey));
        } else {
            u->setUserName(userName);
            u->setName(accountText(j["nickname"]));
        }
        u->setFaceImage(accountText(j["face"]));
        u->setLevel(j["level"].integerValue());
        // The coins, tickets and VIP state only when no spend was made or settled since this was asked:
        // a renewal asked at launch and answered after a purchase would put the spent coins back.
        SpendLedger::refreshBalance(*u, j, *login);
        u->setEmail(textAsSent(j["email"]));
        u->setBound_email(j["bound_email"].integerValue());
        u->setNickname_edit(j["nickname_edit"].integerValue());
        u->setShareState(j["share"].integerValue());

        SecondAnalyticsSdk::identify(u->userId().value_or(""), Value::map({{"name", u->userName().value_or("")}}));
        // The renewed account's shelf and reading history are synchronised silently, one after the other.
        if (auto dm = PersistenceManager::sharePersistenceManagerObj()->databaseManager2()) {
            if (const auto& queue = dm->backgroundTaskQueue()) {
                queue->addOperation(SynchronousBookShelfTask::initWithIsShowAlert_andShowLoading(false, false));
                queue->addOperation(SynchronousReadHistoryTask::initWithIsShowAlert_andIsWait(false, false));
            }
        }
    }

    global->saveUser();
    isPaying_ = false;
    const Value& p = reply["public_var"].isMap() ? reply["public_var"] : Value::missing();
    auto& defaults = UserDefaults::standard();
    defaults.setInteger(p["qq_app_id"].integerValue(), kQQAppIdKey);
    defaults.synchronize();
}

void AppDelegate::alertView_clickedButtonAtIndex(TqAlertView& alert, long buttonIndex) {
    if (alert.tag() == kUpdateAlertTag && buttonIndex == 1)
        Application::sharedApplication().openURL(appStorePageURL());
}

// ---- Launch advertisement ---------------------------------------------------------------------------

void AppDelegate::loadAdView() {
    launchAdRequested_ = true;
    auto ad = AdViewController::init();
    ad->setDelegate(std::static_pointer_cast<AdViewProtocol>(shared_from_this()));
    adViewController_ = ad;
    // Loading the view asks the service and decides what to show before this returns.
    auto view = ad->view();
    if (window_) window_->addSubview(view);
    launchAdReply_ = ad->reply();
}

void AppDelegate::removeAdview(AdViewController& ad) {
    if (!ad.isViewLoaded()) return;
    auto view = ad.view();
    View::animateWithDuration(0.3, [view] { view->setAlpha(1.0); }, [view](bool) { view->removeFromSuperview(); });
}
