#include "Accounts.h"

#include "Codec.h"

namespace sample {

Accounts::Accounts(uint64_t seed, int64_t now) {
    struct Seed {
        const char* username;
        const char* password;
        const char* userId;
        const char* nickname;
        int64_t coins;
        bool vip;
        const char* site;
    };
    // A reader with coins, a VIP member, a reader without enough coins for any chapter, and one account
    // of each outside way in (QQ, Weibo, WeChat), whose SDK stand-ins authorise as them.
    const Seed seeds[] = {
        {"test", "test123", "880001", "测试读者", 300, false, "kuv"},
        {"vip", "vip123", "880002", "会员读者", 1000, true, "kuv"},
        {"poor", "poor123", "880003", "穷读者", 5, false, "kuv"},
        {"qquser", "qq123", "880004", "企鹅读者", 50, false, "qq"},
        {"wbuser", "wb123", "880005", "微博读者", 50, false, "sina"},
        {"wxuser", "wx123", "880006", "微信读者", 50, false, "weixin"},
    };
    seed_ = seed;
    for (const auto& s : seeds) {
        Account a;
        a.username = s.username;
        a.password = s.password;
        a.userId = s.userId;
        a.nickname = s.nickname;
        a.coins = s.coins;
        a.vip = s.vip;
        a.site = s.site;
        a.email = std::string(s.username) + "@example.com";
        a.tickets = 2;
        a.level = s.vip ? 5 : 2;
        if (a.vip) {
            a.vipLevel = 3;
            a.vipType = 1;
            a.vipEnd = now + 90 * 86400;
        }
        a.key = md5Hex("sample-key:" + std::to_string(seed) + ":" + s.username).substr(0, 24);
        accounts_.push_back(std::move(a));
    }
}

Account* Accounts::byKey(const std::string& key) {
    if (key.empty()) return nullptr;
    for (auto& a : accounts_)
        if (a.key == key) return &a;
    return nullptr;
}

Account* Accounts::byName(const std::string& username) {
    if (username.empty()) return nullptr;
    for (auto& a : accounts_)
        if (a.username == username) return &a;
    return nullptr;
}

Account* Accounts::create(const std::string& username, const std::string& password, const std::string& nickname) {
    if (username.empty() || byName(username)) return nullptr;
    if (accounts_.size() >= 10000) return nullptr;  // bounded: a client in a loop cannot fill memory
    Account a;
    a.username = username;
    a.password = password;
    a.userId = std::to_string(nextUserId_++);
    a.nickname = nickname;
    a.tickets = 0;
    a.level = 1;
    a.key = md5Hex("sample-key:" + std::to_string(seed_) + ":" + username).substr(0, 24);
    accounts_.push_back(std::move(a));
    return &accounts_.back();
}

Account* Accounts::login(const std::string& username, const std::string& password) {
    for (auto& a : accounts_)
        if (!password.empty() && a.username == username && a.password == password) return &a;
    return nullptr;
}

}  // namespace sample
