#pragma once
// The account that uses the client. One live instance, the current user held by AppGlobalData; it is
// archived whole into "User.txt" under the root key "User". The user is logged in exactly when `key`
// is set (any text, the empty one too). Thread-safe: the sync tasks and page loaders read it on
// worker threads while screens change it on the main thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "class/model/LoginKey.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Value.h"

class User : public platform::Codable {
public:
    using Text = std::optional<std::string>;  // none is nil

    // An empty record: all texts none, all numbers 0, userType 0.
    static std::shared_ptr<User> init();
    User() = default;
    User(const User& other);
    User& operator=(const User& other);

    // True exactly when `key` is set.
    bool isLogin() const;
    // Clears the account in place (level, vipLevel, ticket and vip_type stay); the caller saves.
    void logout();

    Text name() const;
    void setName(Text v);
    Text key() const;
    // Only the login's road makes a LoginKey (class/model/LoginKey.h).
    void setKey(LoginKey v);
    // An account refresh from a reply: the user id changes only to a non-empty text; absent, null,
    // numeric or empty values keep the one held. (Its key goes through Utility::renewKeyOfLoginInUse.)
    void refreshUserId(const platform::Value& userId);
    // A renewal of the login in use (the launch's automatic login, a profile edit's record) changes the
    // user id only to another id, never to none: the account's kept shelf, deletions, update records and
    // read log are filed under it, and a record that lacks it would leave them filed under nobody.
    void renewUserId(const std::optional<std::string>& userId);
    int32_t userType() const;
    void setUserType(int32_t v);
    Text userId() const;
    void setUserId(Text v);
    Text faceImage() const;
    void setFaceImage(Text v);
    Text vipUser() const;
    void setVipUser(Text v);
    int64_t level() const;
    void setLevel(int64_t v);
    int64_t vipLevel() const;
    void setVipLevel(int64_t v);
    Text userName() const;
    void setUserName(Text v);
    int64_t ticket() const;
    void setTicket(int64_t v);
    int64_t userCoin() const;
    void setUserCoin(int64_t v);
    // A count the service keeps for the account (its coins, its monthly tickets) as a reply gives it: a
    // whole number of 0 or more, as a number or as its decimal text; none for anything else (absent,
    // null, a boolean, a fraction, a negative, "12abc", a list).
    static std::optional<int64_t> countOf(const platform::Value& v);
    // The coins or the tickets refreshed from a reply's value: only a count (countOf) replaces the one
    // held, so a reply that lacks it or garbles it never shows the account's coins gone. False when the
    // value was no count and nothing changed.
    bool refreshUserCoin(const platform::Value& v);
    bool refreshTicket(const platform::Value& v);
    Text siteName() const;
    void setSiteName(Text v);
    std::optional<double> vip_end_time() const;  // seconds since 1970
    void setVip_end_time(std::optional<double> v);
    int64_t vip_type() const;
    void setVip_type(int64_t v);
    // Kept in memory for the login screen; never written to disk (archived as an empty text).
    Text str_passWord() const;
    void setStr_passWord(Text v);
    Text openID() const;
    void setOpenID(Text v);
    Text token() const;
    void setToken(Text v);
    Text site_mark() const;
    void setSite_mark(Text v);
    int64_t bound_email() const;
    void setBound_email(int64_t v);
    Text email() const;
    void setEmail(Text v);
    int64_t nickname_edit() const;
    void setNickname_edit(int64_t v);
    int64_t shareState() const;
    void setShareState(int64_t v);

    // Keyed archiving. Every field is written; a text key holding a number reads as its decimal text.
    void encodeWithCoder(platform::Coder& coder) const override;
    void initWithCoder(const platform::Coder& coder) override;
    std::string archiveClassName() const override { return "User"; }

    // The user-defaults entry of a QQ account's display name, removed when a QQ account logs out.
    static constexpr const char* kQQNameKey = "qqName";

private:
    mutable std::mutex mutex_;
    Text name_;
    Text key_;
    int32_t userType_ = 0;
    Text userId_;
    Text faceImage_;
    Text vipUser_;
    int64_t level_ = 0;
    int64_t vipLevel_ = 0;
    Text userName_;
    int64_t ticket_ = 0;
    int64_t userCoin_ = 0;
    Text siteName_;
    std::optional<double> vip_end_time_;
    int64_t vip_type_ = 0;
    Text str_passWord_;
    Text openID_;
    Text token_;
    Text site_mark_;
    int64_t bound_email_ = 0;
    Text email_;
    int64_t nickname_edit_ = 0;
    int64_t shareState_ = 0;
};
