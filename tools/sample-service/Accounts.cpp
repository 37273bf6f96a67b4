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
    // A reader with coins, a VIP member, a reader without enough coins for any chapter, a QQ account.
    const Seed seeds[] = {
        {"test", "test123", "880001", "测试读者", 300, false, "kuv"},
        {"vip", "vip123", "880002", "会员读者", 1000, true, "kuv"},
        {"poor", "poor123", "880003", "穷读者", 5, false, "kuv"},
        {"qquser", "qq123", "880004", "企鹅读者", 50, false, "qq"},
    };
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

Account* Accounts::login(const std::string& username, const std::string& password) {
    for (auto& a : accounts_)
        if (a.username == username && a.password == password) return &a;
    return nullptr;
}

}  // namespace sample
