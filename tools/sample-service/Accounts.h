#pragma once
// The accounts of the sample service and everything kept per login key: coins, VIP state, bought
// chapters, the cloud shelf, the reading history and the saved shelf update records. Kept in memory and
// written to the data folder after every change, so a restart with the same folder finds them as left.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace sample {

struct ShelfEntry {
    int64_t comicId = 0;
    double addTime = 0;     // seconds, as the client sent them
    int64_t createTime = 0;
};

struct HistoryEntry {
    int64_t comicId = 0;
    int64_t chapterId = 0;
    int64_t pageId = 0;
    int64_t readTime = 0;
};

// The records the account's record pages list, newest first when sent.
struct RechargeRecord {
    std::string logId;  // the order id
    double rmb = 0;
    int64_t time = 0;
};
struct CoinRecord {
    std::string message;  // what the coins went to
    int64_t change = 0;   // negative: spent
    int64_t time = 0;
};
struct TicketRecord {
    int64_t comicId = 0;    // tickets cast: the comic
    std::string text;       // the comic's name, or how the tickets were received
    int64_t count = 0;
    int64_t time = 0;
};

struct Account {
    std::string username;
    std::string password;
    std::string userId;     // sent as text
    std::string nickname;
    std::string site = "kuv";
    std::string key;        // the login key; fixed per account and seed
    std::string email;
    int64_t coins = 0;
    int64_t tickets = 0;
    int64_t level = 1;
    bool vip = false;
    int64_t vipLevel = 0;
    int64_t vipType = 0;
    int64_t vipEnd = 0;
    int64_t shareRewardUntil = 0;  // Unix seconds; until then a share opens the seven-day-locked chapters

    std::set<int64_t> bought;                  // chapter ids
    std::map<int64_t, ShelfEntry> shelf;       // by comic id
    // When each comic was last taken off the shelf (seconds, as the client sent them), by comic id: an
    // "add" made before it is older news and does not bring the comic back.
    std::map<int64_t, double> removed;
    std::map<int64_t, HistoryEntry> history;   // by comic id
    std::string favHistory;                    // the client's shelf update records, kept as sent

    // Bounded: the oldest records go first.
    std::vector<RechargeRecord> recharges;
    std::vector<CoinRecord> coinLog;
    std::vector<TicketRecord> ticketsCast;
    std::vector<TicketRecord> ticketsReceived;
    std::string facePath;                      // below "img/": an uploaded avatar; empty: the drawn one
};

class Accounts {
public:
    Accounts(uint64_t seed, int64_t now);

    // Every operation on an account happens under this lock (the service is multi-threaded).
    std::mutex& mutex() { return mutex_; }

    // The account of a login key, or nullptr (caller holds the lock).
    Account* byKey(const std::string& key);
    // The account of a user name and password, or nullptr (caller holds the lock).
    Account* login(const std::string& username, const std::string& password);

    // An account of this user name, or nullptr (caller holds the lock).
    Account* byName(const std::string& username);
    // A new own account (caller holds the lock); nullptr when the name is taken. Accounts never move
    // in memory, so pointers stay good while the lock is held.
    Account* create(const std::string& username, const std::string& password, const std::string& nickname);

    const std::deque<Account>& all() const { return accounts_; }

    // Every account as one text, and the accounts back from such a text (caller holds the lock); a text
    // that does not read whole changes nothing and answers false.
    std::string save() const;
    bool restore(const std::string& text);

private:
    std::mutex mutex_;
    std::deque<Account> accounts_;
    uint64_t seed_ = 0;
    int64_t nextUserId_ = 890001;
};

}  // namespace sample
