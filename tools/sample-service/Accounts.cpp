/*
 * Holds the service's accounts in one deque, finds them by plain scans, and turns them into one
 * text and back. The constructor fills in ready-made accounts, create adds more, and byKey, byName
 * and login hand out pointers into the deque. For storage, save and restore run the same field
 * list, once with a Writer that appends and once with a Reader that parses, so both directions
 * keep one order. Nothing here takes the mutex; the caller must hold it. A successful restore
 * replaces the deque, so pointers handed out earlier must not be used after it.
 */
#include "Accounts.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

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
        // The key depends on the seed and the user name alone, so a start with the same seed gives
        // the same keys. create builds its keys by the same formula; change both together.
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
    // byName answers nullptr for an empty name too, which would read as "not taken" here, so
    // emptiness needs its own test.
    if (username.empty() || byName(username)) return nullptr;
    if (accounts_.size() >= 10000) return nullptr;  // bounded: a client in a loop cannot fill memory
    Account a;
    a.username = username;
    a.password = password;
    // A number is used up only once the checks above have passed. Counting from 890001 keeps new
    // ids clear of the ready-made 880001 to 880006.
    a.userId = std::to_string(nextUserId_++);
    a.nickname = nickname;
    a.tickets = 0;
    a.level = 1;
    a.key = md5Hex("sample-key:" + std::to_string(seed_) + ":" + username).substr(0, 24);
    accounts_.push_back(std::move(a));
    return &accounts_.back();
}

namespace {

// One list of fields serves both directions: a writer appends each value, a reader takes it back.
// Texts are length-prefixed, so any bytes survive.
struct Writer {
    std::string out;
    void operator()(const std::string& v) { out += std::to_string(v.size()) + ":" + v; }
    void operator()(int64_t v) { out += std::to_string(v) + ";"; }
    void operator()(bool v) { (*this)(int64_t(v)); }
    // Seventeen significant digits bring a double back exactly. The digits are passed on as a
    // std::string because a bare char array would convert to bool first and be written as "1;".
    void operator()(double v) {
        char b[40];
        std::snprintf(b, sizeof b, "%.17g", v);
        (*this)(std::string(b));
    }
    size_t count(size_t n) { (*this)(int64_t(n)); return n; }
};

struct Reader {
    const std::string& in;
    size_t at = 0;
    bool ok = true;
    // Reads the digits up to the end mark and steps past it: "300;" gives 300 and moves on by
    // four. Twenty characters are enough for the longest int64_t, minus sign included. Once ok is
    // false each further call returns 0 without moving, so callers may read on and test ok at the
    // end.
    int64_t number(char end) {
        const size_t stop = in.find(end, at);
        if (!ok || stop == std::string::npos || stop == at || stop - at > 20) return ok = false, 0;
        const std::string digits = in.substr(at, stop - at);
        at = stop + 1;
        char* tail = nullptr;
        const long long v = std::strtoll(digits.c_str(), &tail, 10);
        if (*tail != '\0') ok = false;
        return v;
    }
    void operator()(std::string& v) {
        const int64_t n = number(':');
        // After a good number, at is no greater than the text's size, so the subtraction cannot
        // wrap round. For "5:hello" n is 5 and exactly five bytes must still follow.
        if (!ok || n < 0 || uint64_t(n) > in.size() - at) return void(ok = false);
        v = in.substr(at, size_t(n));
        at += size_t(n);
    }
    void operator()(int64_t& v) { v = number(';'); }
    void operator()(bool& v) { v = number(';') != 0; }
    void operator()(double& v) {
        std::string t;
        (*this)(t);
        if (ok) v = std::strtod(t.c_str(), nullptr);
    }
    // A count read back is bounded by what is left to read: a damaged count sizes nothing.
    size_t count(size_t) {
        const int64_t n = number(';');
        if (n < 0 || uint64_t(n) > in.size()) return ok = false, 0;
        return size_t(n);
    }
};

// Writer's count stores the size and returns it; Reader's ignores the size passed in and returns
// the stored one. A reader then needs n blank items in place, so that each has something to fill.
template <class Ar, class T, class Each>
void list(Ar& ar, std::vector<T>& items, Each each) {
    const size_t n = ar.count(items.size());
    if constexpr (std::is_same_v<Ar, Reader>) items.assign(n, T{});
    for (auto& item : items) each(item);
}

// Map keys are not written, since each value carries its comicId and reading rebuilds the key from
// it. If two values share a comicId, the later one stays.
template <class Ar, class K, class V, class Each>
void keyed(Ar& ar, std::map<K, V>& items, Each each) {
    std::vector<V> values;
    for (auto& [k, v] : items) values.push_back(v);
    list(ar, values, each);
    if constexpr (std::is_same_v<Ar, Reader>) {
        items.clear();
        for (auto& v : values) items[v.comicId] = v;
    }
}

// The order of these calls is the file format. A field put in the middle would shift all that
// follow in texts already saved, so a new one belongs at the end behind a higher version, as
// removed is.
template <class Ar>
void fields(Ar& ar, Account& a, int version) {
    for (std::string* t : {&a.username, &a.password, &a.userId, &a.nickname, &a.site, &a.key, &a.email,
                           &a.favHistory, &a.facePath})
        ar(*t);
    for (int64_t* n : {&a.coins, &a.tickets, &a.level, &a.vipLevel, &a.vipType, &a.vipEnd, &a.shareRewardUntil})
        ar(*n);
    ar(a.vip);
    std::vector<int64_t> bought(a.bought.begin(), a.bought.end());
    list(ar, bought, [&](int64_t& id) { ar(id); });
    // This runs when writing as well, and replaces the set with an equal one. Iterators into
    // bought, and likewise into removed, therefore do not survive a save.
    a.bought = std::set<int64_t>(bought.begin(), bought.end());
    keyed(ar, a.shelf, [&](ShelfEntry& e) { ar(e.comicId), ar(e.addTime), ar(e.createTime); });
    keyed(ar, a.history, [&](HistoryEntry& e) { ar(e.comicId), ar(e.chapterId), ar(e.pageId), ar(e.readTime); });
    list(ar, a.recharges, [&](RechargeRecord& r) { ar(r.logId), ar(r.rmb), ar(r.time); });
    list(ar, a.coinLog, [&](CoinRecord& r) { ar(r.message), ar(r.change), ar(r.time); });
    for (auto* records : {&a.ticketsCast, &a.ticketsReceived})
        list(ar, *records, [&](TicketRecord& r) { ar(r.comicId), ar(r.text), ar(r.count), ar(r.time); });
    if (version < 2) return;  // kept before removals were: none known
    std::vector<std::pair<int64_t, double>> removed(a.removed.begin(), a.removed.end());
    list(ar, removed, [&](std::pair<int64_t, double>& r) { ar(r.first), ar(r.second); });
    a.removed = std::map<int64_t, double>(removed.begin(), removed.end());
}

constexpr const char* kFormat = "kuv-sample-accounts 2\n";
constexpr const char* kFormatBeforeRemovals = "kuv-sample-accounts 1\n";

}  // namespace

std::string Accounts::save() const {
    Writer w;
    w.out = kFormat;
    w(nextUserId_);
    w.count(accounts_.size());
    // fields takes a changeable Account because the Reader needs one, hence the cast. The seed is
    // not written: restored accounts bring their keys along, while later ones get theirs from the
    // seed given to the constructor.
    for (const Account& a : accounts_) fields(w, const_cast<Account&>(a), 2);
    return w.out;
}

bool Accounts::restore(const std::string& text) {
    const int version = text.rfind(kFormat, 0) == 0 ? 2 : text.rfind(kFormatBeforeRemovals, 0) == 0 ? 1 : 0;
    if (version == 0) return false;
    Reader r{text, std::string(version == 2 ? kFormat : kFormatBeforeRemovals).size()};
    int64_t nextId = 0;
    r(nextId);
    const size_t n = r.count(0);
    std::deque<Account> read;
    for (size_t i = 0; i < n && r.ok; ++i) {
        Account a;
        fields(r, a, version);
        read.push_back(std::move(a));
    }
    // Bytes left over count as damage just as missing ones do. Everything was read into locals up
    // to here, so a text that announces three accounts but holds two fails without touching
    // accounts_ or nextUserId_.
    if (!r.ok || r.at != text.size()) return false;
    accounts_ = std::move(read);
    nextUserId_ = nextId;
    return true;
}

Account* Accounts::login(const std::string& username, const std::string& password) {
    // An account created with an empty password can be found by key or name, but not through here.
    for (auto& a : accounts_)
        if (!password.empty() && a.username == username && a.password == password) return &a;
    return nullptr;
}

}  // namespace sample
