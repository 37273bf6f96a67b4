// Turning a login reply into the stored current user. Every way in (own account, partner ticket, phone,
// QQ, Weibo, WeChat) and the profile edit end here, so the user's fields have one source of truth.
#include "class/common/AppGlobalData.h"
#include "class/common/Utility.h"
#include "class/model/RecordText.h"
#include "class/model/LoginKey.h"
#include "class/model/User.h"
#include "class/service/LoginGeneration.h"
#include "platform/foundation/Value.h"

using platform::Value;

namespace {

// A text field takes a text as sent; anything else (absent, null, a number, a list or a map) is the
// empty text, so no odd member ever reaches a text field of the user.
std::string textField(const Value& v) { return v.isText() ? v.text() : std::string(); }

}  // namespace

bool Utility::saveUserWithReturnData_withPsd_withUserType_withSiteMark(const Value& returnData,
                                                                       const std::optional<std::string>& password,
                                                                       int32_t userType,
                                                                       const std::optional<std::string>& siteMark,
                                                                       StoredReply stored) {
    // A reply without the account record would otherwise blank the stored account and save it so.
    if (!returnData.isMap() || !returnData["user"].isMap()) return false;
    const std::string psd = password.value_or(std::string());
    const std::string site = siteMark.value_or(std::string());
    const Value& j = returnData["user"];

    auto global = AppGlobalData::shareAppGlobalData();
    // A login over an account logged in, without a logout between (another account, or the same one
    // again): that account ends as every account ends, its unsent rows and records kept for it.
    if (stored == StoredReply::Login && global->user()->isLogin()) endAccountInUse();
    auto u = global->user();
    u->setSiteName(textField(j["site"]));
    u->setName(textField(j["nickname"]));
    u->setKey(LoginKey(textField(returnData["key"])));
    u->setUserType(userType);
    u->setFaceImage(textField(j["face"]));
    u->setUserName(textField(j["username"]));
    u->setVipUser(textField(j["group_user"]));
    // The coins and tickets are counts or nothing (User::countOf). A refresh of the login in use keeps
    // the ones held when its record lacks them; a new login starts from none, never from another's.
    const bool refresh = stored == StoredReply::RefreshOfLoginInUse;
    if (!refresh || User::countOf(j["coin"])) u->setUserCoin(User::countOf(j["coin"]).value_or(0));
    u->setOpenID(std::nullopt);
    u->setToken(std::nullopt);
    u->setSite_mark(site);
    u->setLevel(j["level"].integerValue());
    // A reply of a non-VIP clears the VIP details: an account whose membership ended, or another
    // account logging in, must not show the previous level, type or end date.
    const bool vip = u->vipUser() == "1";
    u->setVipLevel(vip ? j["vip_level"].integerValue() : 0);
    u->setVip_type(vip ? j["vip_type"].integerValue() : 0);
    // The end is a count of seconds or none: a garbled one ("1900000000abc", true) is no date.
    u->setVip_end_time(vip ? static_cast<double>(User::countOf(j["vip_end_time"]).value_or(0)) : 0.0);
    u->setStr_passWord(psd);
    if (!refresh || User::countOf(j["ticket"])) u->setTicket(User::countOf(j["ticket"]).value_or(0));
    if (refresh)
        u->renewUserId(textField(j["user_id"]));
    else
        u->setUserId(textField(j["user_id"]));
    // The e-mail is kept as sent, unchecked; none when the reply has none.
    u->setEmail(RecordText::textOf(j["email"]));
    u->setBound_email(j["bound_email"].integerValue());
    u->setNickname_edit(j["nickname_edit"].integerValue());
    u->setShareState(j["share"].integerValue());

    global->saveUser();
    if (stored == StoredReply::Login) {
        // A new login: what an earlier one asked for is not its. Advanced once the record is whole, so a
        // stamp of the new generation never reads the record before it.
        LoginGeneration::advance();
        // The copies kept while nobody was logged in (or another login was) say what that login could
        // read and had bought, not this one's.
        dropCopiesKeptForTheAccount();
    }
    return saveUserKey_withSite(u->userId(), site);
}

bool Utility::renewKeyOfLoginInUse(const Value& key) {
    auto user = AppGlobalData::shareAppGlobalData()->user();
    if (!user || !user->isLogin()) return false;
    // Read as every account text is (a number as its decimal text, anything else the empty text).
    user->setKey(LoginKey(RecordText::textOrEmpty(key)));
    return true;
}
