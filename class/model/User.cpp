/*
 * Keeps the account's fields behind one mutex and offers locked access, copying, archiving, logout
 * and refreshes from replies. Reply values pass through countOf or a text check first, and only an
 * accepted value reaches a setter, so a bad reply leaves the held value alone. The mutex is not
 * recursive: the methods that touch fields lock it themselves, so none of them may be called while
 * it is held. Each accessor locks for itself alone, so two getters in a row may see two different
 * states; copy the whole User for a consistent view.
 */
#include "class/model/User.h"

#include <cmath>

#include "class/model/RecordText.h"
#include "platform/foundation/UserDefaults.h"

std::shared_ptr<User> User::init() { return std::make_shared<User>(); }

// A mutex cannot be copied, so copying is written by hand: the new object gets its own mutex and
// the assignment below copies the fields. A new field must be added to that assignment, or copies
// will silently miss it.
User::User(const User& other) : platform::Codable() { *this = other; }

User& User::operator=(const User& other) {
    // Needed for more than speed: on self-assignment the lock below would take the same mutex
    // twice.
    if (this == &other) return *this;
    // scoped_lock takes both mutexes with deadlock avoidance, so a = b on one thread and b = a on
    // another cannot block each other.
    std::scoped_lock lock(mutex_, other.mutex_);
    name_ = other.name_;
    key_ = other.key_;
    userType_ = other.userType_;
    userId_ = other.userId_;
    faceImage_ = other.faceImage_;
    vipUser_ = other.vipUser_;
    level_ = other.level_;
    vipLevel_ = other.vipLevel_;
    userName_ = other.userName_;
    ticket_ = other.ticket_;
    userCoin_ = other.userCoin_;
    siteName_ = other.siteName_;
    vip_end_time_ = other.vip_end_time_;
    vip_type_ = other.vip_type_;
    str_passWord_ = other.str_passWord_;
    openID_ = other.openID_;
    token_ = other.token_;
    site_mark_ = other.site_mark_;
    bound_email_ = other.bound_email_;
    email_ = other.email_;
    nickname_edit_ = other.nickname_edit_;
    shareState_ = other.shareState_;
    return *this;
}

bool User::isLogin() const {
    std::lock_guard lock(mutex_);
    return key_.has_value();
}

// Works in two locked parts with the user-defaults change between them. The key goes in the first
// part, so isLogin() is already false while that change runs.
void User::logout() {
    bool wasQQ;
    {
        std::lock_guard lock(mutex_);
        key_.reset();
        name_.reset();
        userId_.reset();
        faceImage_.reset();
        vipUser_.reset();
        userName_.reset();
        vip_end_time_.reset();
        str_passWord_.reset();
        token_.reset();
        site_mark_.reset();
        openID_.reset();
        // Read here because siteName_ is reset further down; the first test guards against
        // dereferencing none.
        wasQQ = siteName_ && *siteName_ == "qq";
    }
    // Outside the lock: the user defaults write their file.
    if (wasQQ) platform::UserDefaults::standard().removeObjectForKey(kQQNameKey);
    std::lock_guard lock(mutex_);
    siteName_.reset();
    userCoin_ = 0;
    // A logged-out account gets userType 1, unlike a fresh record, which has 0.
    userType_ = 1;
    email_.reset();
    bound_email_ = 0;
    nickname_edit_ = 0;
    shareState_ = 0;
}

// Defines a getter and a setter that each hold the lock for one access. The getter returns a copy,
// since a reference would be read after the lock is released.
#define USER_ACCESSORS(Type, field, Setter)             \
    Type User::field() const {                          \
        std::lock_guard lock(mutex_);                   \
        return field##_;                                \
    }                                                   \
    void User::Setter(Type v) {                         \
        std::lock_guard lock(mutex_);                   \
        field##_ = std::move(v);                        \
    }

USER_ACCESSORS(User::Text, name, setName)
User::Text User::key() const {
    std::lock_guard lock(mutex_);
    return key_;
}
// Written out instead of using the macro because the setter takes a LoginKey, not the field's own
// type.
void User::setKey(LoginKey v) {
    std::lock_guard lock(mutex_);
    key_ = v.text();
}
USER_ACCESSORS(int32_t, userType, setUserType)
USER_ACCESSORS(User::Text, userId, setUserId)
USER_ACCESSORS(User::Text, faceImage, setFaceImage)
USER_ACCESSORS(User::Text, vipUser, setVipUser)
USER_ACCESSORS(int64_t, level, setLevel)
USER_ACCESSORS(int64_t, vipLevel, setVipLevel)
USER_ACCESSORS(User::Text, userName, setUserName)
USER_ACCESSORS(int64_t, ticket, setTicket)
USER_ACCESSORS(int64_t, userCoin, setUserCoin)
USER_ACCESSORS(User::Text, siteName, setSiteName)
USER_ACCESSORS(std::optional<double>, vip_end_time, setVip_end_time)
USER_ACCESSORS(int64_t, vip_type, setVip_type)
USER_ACCESSORS(User::Text, str_passWord, setStr_passWord)
USER_ACCESSORS(User::Text, openID, setOpenID)
USER_ACCESSORS(User::Text, token, setToken)
USER_ACCESSORS(User::Text, site_mark, setSite_mark)
USER_ACCESSORS(int64_t, bound_email, setBound_email)
USER_ACCESSORS(User::Text, email, setEmail)
USER_ACCESSORS(int64_t, nickname_edit, setNickname_edit)
USER_ACCESSORS(int64_t, shareState, setShareState)

#undef USER_ACCESSORS

void User::encodeWithCoder(platform::Coder& coder) const {
    // Held for the whole write, so the archive shows one state and not a mix of two. Use the
    // fields directly here: a getter would lock again.
    std::lock_guard lock(mutex_);
    coder.encodeText(name_, "name");
    coder.encodeText(key_, "key");
    coder.encodeInt64(userType_, "userType");
    coder.encodeText(userId_, "userId");
    coder.encodeText(faceImage_, "faceImage");
    coder.encodeText(vipUser_, "vipUser");
    coder.encodeInt64(level_, "level");
    coder.encodeInt64(vipLevel_, "vipLevel");
    coder.encodeText(userName_, "userName");
    coder.encodeInt64(ticket_, "ticket");
    coder.encodeInt64(userCoin_, "userCoin");
    coder.encodeText(siteName_, "siteName");
    coder.encodeDate(vip_end_time_, "vip_end_time");
    coder.encodeInt64(vip_type_, "vip_type");
    // The typed password stays in memory for the login screen; the file never holds it.
    coder.encodeText(std::string(), "password");
    coder.encodeText(openID_, "openID");
    coder.encodeText(token_, "token");
    coder.encodeText(site_mark_, "site_mark");
    coder.encodeInt64(bound_email_, "bound_email");
    coder.encodeText(email_, "email");
    coder.encodeInt64(nickname_edit_, "nickname_edit");
    coder.encodeInt64(shareState_, "shareState");
}

void User::initWithCoder(const platform::Coder& coder) {
    // Shortens the calls below and gives all text fields the same rule: a number becomes its
    // decimal text, other kinds become none.
    auto text = [&](std::string_view key) { return RecordText::decodeText(coder, key); };
    std::lock_guard lock(mutex_);
    name_ = text("name");
    key_ = text("key");
    userType_ = coder.decodeInt32("userType");
    userId_ = text("userId");
    faceImage_ = text("faceImage");
    vipUser_ = text("vipUser");
    level_ = coder.decodeInt64("level");
    vipLevel_ = coder.decodeInt64("vipLevel");
    userName_ = text("userName");
    ticket_ = coder.decodeInt64("ticket");
    userCoin_ = coder.decodeInt64("userCoin");
    siteName_ = text("siteName");
    vip_end_time_ = coder.decodeDate("vip_end_time");
    vip_type_ = coder.decodeInt64("vip_type");
    str_passWord_ = text("password");
    openID_ = text("openID");
    token_ = text("token");
    site_mark_ = text("site_mark");
    bound_email_ = coder.decodeInt64("bound_email");
    email_ = text("email");
    nickname_edit_ = coder.decodeInt64("nickname_edit");
    shareState_ = coder.decodeInt64("shareState");
}

std::optional<int64_t> User::countOf(const platform::Value& v) {
    if (v.isReal()) {
        const double d = v.doubleValue();
        // Whole and well inside what an int64 holds exactly.
        if (!(d >= 0 && d < 9.0e15) || d != std::floor(d)) return std::nullopt;
        return static_cast<int64_t>(d);
    }
    const auto n = RecordText::wholeNumberOf(v);
    // wholeNumberOf accepts "-1", so the sign is tested here; 0 is a valid count.
    return n && *n >= 0 ? n : std::nullopt;
}

// The value is judged before any lock is taken, and setUserCoin locks only for the store.
bool User::refreshUserCoin(const platform::Value& v) {
    const auto n = countOf(v);
    if (n) setUserCoin(*n);
    return n.has_value();
}

bool User::refreshTicket(const platform::Value& v) {
    const auto n = countOf(v);
    if (n) setTicket(*n);
    return n.has_value();
}

// The kind is tested here and emptiness in renewUserId, so an id sent as the number 42 is ignored,
// while "42" is stored.
void User::refreshUserId(const platform::Value& userId) {
    if (userId.isText()) renewUserId(userId.text());
}

void User::renewUserId(const std::optional<std::string>& userId) {
    if (userId && !userId->empty()) setUserId(*userId);
}
