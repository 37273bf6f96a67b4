#include "SampleService.h"

#include <httplib.h>
#include <sys/socket.h>
#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <vector>

#include "Accounts.h"
#include "Catalogue.h"
#include "Codec.h"
#include "Comments.h"
#include "Faults.h"
#include "Json.h"
#include "LenientServer.h"
#include "Pictures.h"

namespace sample {

namespace {

constexpr const char* kApi = "/v3/app/ios/phone/";
constexpr const char* kOldApi = "/ios/phone/";
constexpr int64_t kDay = 86400;
constexpr int64_t kSevenDays = 7 * kDay;  // the lock on new chapters, and how long a share reward lasts
constexpr int64_t kFirstOwnTucaoId = 20000000;  // below the client's starting "last_id" of 100000000
constexpr size_t kMaxFormBytes = 4 << 20;  // a request body; beyond it the reply is 413
constexpr int kListenBacklog = 128;

int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string param(const httplib::Request& req, const char* name) {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
}

int64_t intParam(const httplib::Request& req, const char* name, int64_t fallback = 0) {
    return leadingInt(param(req, name), fallback);
}

// Every decimal number in a text: "[123,124]", "123|124" and "123,124" all give 123 and 124.
std::vector<int64_t> numbersIn(std::string_view text) {
    std::vector<int64_t> out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] >= '0' && text[i] <= '9') {
            size_t j = i;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
            if (j - i <= 18) out.push_back(leadingInt(text.substr(i, j - i)));
            i = j;
        } else {
            ++i;
        }
    }
    return out;
}

// Plain "application/json" (without a charset) is what the server library compresses for clients
// that accept gzip, as the real service does.
void sendJson(httplib::Response& res, const Json& body) {
    res.set_content(body.dump(), "application/json");
}

// The usual envelope: "code" 1 (handled) and "data" with "stateCode", "message" and "returnData".
Json envelope(int stateCode, std::string message, Json returnData = Json()) {
    Json data = Json::map({{"stateCode", stateCode}, {"message", std::move(message)}});
    if (returnData.kind() != Json::Kind::Null) data.set("returnData", std::move(returnData));
    return Json::map({{"code", 1}, {"data", std::move(data)}});
}

Json refused(const std::string& msg) {
    return Json::map({{"code", -1}, {"msg", msg}, {"data", Json::map({{"stateCode", -1}, {"message", msg}})}});
}

std::string localStamp(int64_t t) {
    std::time_t tt = std::time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M", &tm);
    return buf;
}

const char* const kTucaoTexts[] = {"哈哈哈哈", "前方高能", "画风好评", "这里有伏笔", "泪目了", "主角好帅",
                                   "作者加油", "笑死我了", "这个表情绝了", "等更新"};
const char* const kTucaoNames[] = {"路人甲", "追更党", "夜猫子", "画师粉", "吃瓜群众"};

struct Tucao {
    int64_t id = 0;
    int64_t pageId = 0;
    int64_t comicId = 0;
    std::string content;
    std::string userId;
    std::string nickname;  // empty: sent as null
    int64_t x = 0, y = 0, w = 0, h = 0;
    int64_t color = 0, back = 0;
    int64_t createTime = 0;
    bool numericId = false;  // generated comments carry numeric ids, the users' ones texts
};

// A coin or VIP order of the pay paths.
struct PayOrder {
    std::string key;      // the login key of the account that placed it
    std::string product;  // "coin" or "vip"
    int64_t count = 0;    // coins, or VIP months
    bool paid = false;
    int64_t rmb = 0;      // yuan
    std::string storeProduct;  // in-app orders: the store product bought
};

constexpr int64_t kVipTickets = 13;  // monthly tickets a VIP purchase brings
constexpr size_t kMaxRecords = 500;  // per account and kind

template <typename T>
void keepRecord(std::vector<T>& list, T record) {
    list.push_back(std::move(record));
    if (list.size() > kMaxRecords) list.erase(list.begin());
}

}  // namespace

struct SampleService::Impl {
    ServiceOptions options;
    int64_t started = unixNow();
    Catalogue catalogue;
    Accounts accounts;
    Pictures pictures;
    Faults faults;
    LenientServer server;  // also takes the type-ahead address with its second "?"
    int listenSocket = -1;
    int port = -1;
    std::string base;
    std::atomic<uint64_t> served{0};

    std::mutex tucaoMutex;
    std::map<int64_t, std::vector<Tucao>> ownTucao;  // by page id
    int64_t nextTucaoId = kFirstOwnTucaoId;

    std::map<std::string, PayOrder> payOrders;  // by order id, under the accounts' lock
    int64_t nextPayOrder = 1;

    CommentThreads comments{options.seed, started};

    // Grades of the comics given while the service runs (readers, sum of grades), under gradeMutex.
    std::mutex gradeMutex;
    std::map<int64_t, std::pair<int64_t, int64_t>> grades;

    // Monthly tickets cast while the service runs, under the accounts' lock.
    std::map<int64_t, int64_t> monthTickets;                         // by comic id
    std::map<std::pair<std::string, int64_t>, int64_t> ticketsCast;  // by login key and comic id

    explicit Impl(ServiceOptions o)
        : options(std::move(o)),
          catalogue(options.seed, started, options.comics),
          accounts(options.seed, started),
          pictures(catalogue, options.dataDir),
          faults(options.seed, options.faultRate, options.slowMs) {
        seedAccounts();
        loadAccounts();
        routes();
    }

    // The accounts live in the data folder across restarts: read at start, written after any request
    // that changed them (a whole new file, then renamed over the old one).
    std::string accountsFile() const { return options.dataDir + "/accounts.txt"; }
    std::string savedAccounts;
    void loadAccounts() {
        std::ifstream in(accountsFile(), std::ios::binary);
        if (!in) return;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::lock_guard<std::mutex> lock(accounts.mutex());
        if (accounts.restore(text))
            savedAccounts = std::move(text);
        else
            std::fprintf(stderr, "kuv-sample-service: %s does not read; the accounts start afresh\n", accountsFile().c_str());
    }
    void saveAccountsIfChanged() {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        std::string text = accounts.save();
        if (text == savedAccounts) return;
        const std::string tmp = accountsFile() + ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out << text;
            if (!out.flush()) return;
        }
        if (std::rename(tmp.c_str(), accountsFile().c_str()) == 0) savedAccounts = std::move(text);
    }

    // The account of the request's login key (accounts' lock held by the caller); without one the
    // "not logged in" reply is sent and none is returned.
    Account* signedInOrRefuse(const httplib::Request& req, httplib::Response& res) {
        Account* a = accounts.byKey(param(req, "key"));
        if (!a) sendJson(res, envelope(-1, "用户没有登录"));
        return a;
    }

    std::string url(const std::string& path) const { return base + path; }
    std::string icon(const std::string& name) const { return url("img/icon/" + name + ".jpg"); }

    void seedAccounts() {
        // The test reader starts with a shelf and some history, so that the first sync has work to do.
        std::lock_guard<std::mutex> lock(accounts.mutex());
        if (Account* a = accounts.login("test", "test123")) {
            for (int n : {0, 2, 4}) {
                const Comic& c = catalogue.comics()[size_t(n)];
                a->shelf[c.id] = {c.id, double(started - (n + 1) * kDay), started - 30 * kDay};
            }
            const Comic& c = catalogue.comics()[0];
            a->history[c.id] = {c.id, c.chapters[0].id, c.chapters[0].pages[2].id, started - 2 * kDay};
        }
        if (Account* a = accounts.login("vip", "vip123")) {
            for (int n : {1, 2}) {
                const Comic& c = catalogue.comics()[size_t(n)];
                a->shelf[c.id] = {c.id, double(started - kDay), started - 10 * kDay};
            }
        }
    }

    // ---- records ----

    Json userJson(const Account& a) const {
        Json u = Json::map();
        u.set("user_id", a.userId);
        u.set("username", a.username);
        u.set("nickname", a.nickname);
        u.set("face", a.facePath.empty() ? url("img/avatar/" + a.username + ".jpg") : url(a.facePath));
        u.set("site", a.site);
        u.set("group_user", a.vip ? "1" : "0");
        u.set("coin", a.coins);
        u.set("level", a.level);
        u.set("vip_level", a.vipLevel);
        u.set("vip_type", a.vipType);
        u.set("vip_end_time", a.vipEnd);
        u.set("ticket", a.tickets);
        u.set("email", a.email);
        u.set("bound_email", 1);
        u.set("nickname_edit", 1);
        u.set("share", shareRewardInForce(a) ? 1 : 0);
        return u;
    }

    static bool shareRewardInForce(const Account& a) { return unixNow() < a.shareRewardUntil; }

    // The chapter's kind now: a seven-day lock ends by itself while the service runs.
    static ChapterKind kindNow(const Chapter& ch) {
        if (ch.kind == ChapterKind::VipLock && unixNow() - ch.releaseTime >= kSevenDays) return ChapterKind::Free;
        return ch.kind;
    }

    static bool chapterReadable(const Chapter& ch, const Account* a) {
        switch (kindNow(ch)) {
        case ChapterKind::Free: return true;
        case ChapterKind::Coin: return ch.price == 0 || (a && a->bought.count(ch.id));
        // VIP members, and readers whose share reward is in force, read the locked chapters.
        case ChapterKind::VipLock: return a && (a->vip || a->bought.count(ch.id) || shareRewardInForce(*a));
        }
        return false;
    }

    // The comic's comment thread; 0 for the comics that have none.
    static int64_t threadIdOf(const Comic& c) { return c.number % 5 == 2 ? 0 : 300000 + c.id; }

    Json comicJson(const Comic& c) const {
        Json j = Json::map();
        j.set("comic_id", std::to_string(c.id));
        j.set("name", c.name);
        j.set("author_name", c.author);
        // Some authors have no picture: the real service sends null then.
        j.set("avatar", c.number % 4 == 3 ? Json() : Json(url("img/avatar/author" + std::to_string(c.authorId) + ".jpg")));
        j.set("cover", url(Pictures::coverPath(c.id, false)));
        j.set("ori", url(Pictures::coverPath(c.id, true)));
        j.set("theme_ids", c.themeIds);
        j.set("series_status", c.seriesStatus);
        j.set("read_order", c.strip ? 1 : 0);
        j.set("first_letter", c.firstLetter);
        j.set("description", c.description.empty() ? Json() : Json(c.description));
        // Counts come as numbers or as texts, depending on the comic.
        j.set("click_total", c.number % 2 ? Json(std::to_string(c.clickTotal)) : Json(c.clickTotal));
        j.set("total_tucao", c.commentTotal / 3);
        j.set("cate_id", c.number % 7 == 5 ? Json(c.category.id) : Json(c.category.name));
        j.set("total_ticket", c.ticketTotal);
        j.set("is_vip", c.isVip);
        j.set("type", c.strip ? Json("1") : c.number % 3 == 0 ? Json(0) : Json("0"));
        j.set("last_update_chapter_id", std::to_string(c.latest().id));
        j.set("last_update_chapter_name", c.latest().name);
        j.set("last_update_time", c.lastUpdateTime);
        // The comment thread: a map with its id (number or text) and name; null for some comics.
        const int64_t threadId = threadIdOf(c);
        if (threadId == 0) {
            j.set("thread", Json());
        } else {
            j.set("thread", Json::map({{"thread_id", c.number % 2 ? Json(std::to_string(threadId)) : Json(threadId)},
                                       {"name", c.name + "讨论区"}}));
        }
        j.set("thread_id", std::to_string(threadId));
        j.set("comment_total", std::to_string(c.commentTotal));
        j.set("favorite_total", c.favoriteTotal);
        return j;
    }

    Json chapterJson(const Chapter& ch, const Account* a) const {
        const bool readable = chapterReadable(ch, a);
        const ChapterKind kind = kindNow(ch);
        const bool bought = a && a->bought.count(ch.id);
        Json j = Json::map();
        j.set("chapter_id", std::to_string(ch.id));
        j.set("name", ch.name);
        j.set("image_total", ch.index % 5 == 4 ? Json(std::to_string(ch.announcedPages)) : Json(ch.announcedPages));
        j.set("size", ch.sizeBytes / 1024);
        j.set("buyed", bought ? 1 : (a ? 0 : -1));
        j.set("type", int(kind));
        j.set("price", ch.price);
        j.set("is_view", readable ? 1 : 0);
        j.set("is_free", kind == ChapterKind::Free ? "1" : "0");
        j.set("pass_time", ch.passTime);
        j.set("release_time", ch.index % 3 == 1 ? Json(std::to_string(ch.releaseTime)) : Json(ch.releaseTime));
        j.set("read_state", 0);
        return j;
    }

    Json listRow(const Comic& c, const std::string& extra) const {
        Json j = Json::map();
        j.set("comic_id", c.number % 2 == 0 ? Json(c.id) : Json(std::to_string(c.id)));
        j.set("name", c.name);
        j.set("accredit", std::to_string(c.accredit));
        j.set("cover", url(Pictures::coverPath(c.id, false)));
        j.set("description", c.description.empty() ? Json() : Json(c.description));
        j.set("nickname", c.author);
        j.set("last_update_time", c.number % 3 == 1 ? Json(std::to_string(c.lastUpdateTime)) : Json(c.lastUpdateTime));
        j.set("last_update_chapter_name", c.latest().name);
        j.set("extraValue", extra);
        j.set("user_id", c.number % 2 ? Json(c.authorId) : Json(std::to_string(c.authorId)));
        if (c.number % 9 == 4) {
            j.set("tags", Json());
        } else {
            Json tags = Json::list();
            for (const auto& t : c.tags) tags.push(t);
            j.set("tags", tags);
        }
        j.set("series_status", std::to_string(c.seriesStatus));
        j.set("is_dujia", c.accredit == 1 ? 1 : 0);
        j.set("click_total", std::to_string(c.clickTotal));
        return j;
    }

    Json recommendItem(const Comic& c) const {
        return Json::map({{"comic_id", c.id},
                          {"name", c.name},
                          {"cover", url(Pictures::coverPath(c.id, false))},
                          {"accredit", c.accredit},
                          {"last_update_time", c.lastUpdateTime},
                          {"last_update_chapter_name", c.latest().name},
                          {"description", c.description.empty() ? Json() : Json(c.description)},
                          {"user_id", std::to_string(c.authorId)},
                          {"nickname", c.author},
                          {"is_dujia", c.accredit == 1 ? 1 : 0}});
    }

    Json shelfJson(const Account& a, const ShelfEntry& e) const {
        const Comic* c = catalogue.comic(e.comicId);
        Json j = Json::map();
        j.set("comic_id", std::to_string(e.comicId));
        if (!c) return j;
        auto h = a.history.find(e.comicId);
        const Chapter* readChapter = h == a.history.end() ? nullptr : catalogue.chapter(h->second.chapterId);
        j.set("name", c->name);
        j.set("cover", url(Pictures::coverPath(c->id, false)));
        j.set("author_id", std::to_string(c->authorId));
        j.set("author_name", c->author);
        j.set("cate_id", std::to_string(c->category.id));
        j.set("create_time", e.createTime);
        j.set("adddateTime", int64_t(e.addTime));
        j.set("last_update_time", c->lastUpdateTime);
        j.set("last_update_chapter_id", std::to_string(c->latest().id));
        j.set("last_update_chapter_name", c->latest().name);
        j.set("last_read_chapter_id", readChapter ? std::to_string(readChapter->id) : "0");
        j.set("last_read_chapter_name", readChapter ? Json(readChapter->name) : Json());
        j.set("last_read_image_id", h == a.history.end() ? "0" : std::to_string(h->second.pageId));
        j.set("last_read_time", h == a.history.end() ? Json(0) : Json(h->second.readTime));
        j.set("first_letter", c->firstLetter);
        j.set("type", c->strip ? "1" : "0");
        j.set("user_id", a.userId);
        // 1: unread chapters after the one last read; 0: nothing to tell.
        j.set("sort", readChapter && readChapter->id < c->latest().id ? 1 : 0);
        return j;
    }

    Json historyJson(const Account& a, const HistoryEntry& e) const {
        const Comic* c = catalogue.comic(e.comicId);
        Json j = Json::map();
        j.set("comic_id", std::to_string(e.comicId));
        if (!c) return j;
        const Chapter* ch = catalogue.chapter(e.chapterId);
        j.set("comic_name", c->name);
        j.set("comic_cover", url(Pictures::coverPath(c->id, false)));
        j.set("author_id", std::to_string(c->authorId));
        j.set("author_name", c->author);
        j.set("cate_id", std::to_string(c->category.id));
        j.set("first_letter", c->firstLetter);
        j.set("is_vip", c->isVip);
        j.set("last_read_chapter_id", std::to_string(e.chapterId));
        j.set("last_read_chapter_name", ch ? Json(ch->name) : Json());
        j.set("last_read_page", std::to_string(e.pageId));
        j.set("last_read_time", e.readTime);
        j.set("last_update_chapter_id", std::to_string(c->latest().id));
        j.set("last_update_chapter_name", c->latest().name);
        j.set("last_update_time", c->lastUpdateTime);
        j.set("create_time", e.readTime);
        j.set("chapterBuyed", ch && a.bought.count(ch->id) ? 1 : 0);
        j.set("chapterPrice", ch ? ch->price : 0);
        j.set("chapterType", ch ? int(kindNow(*ch)) : 0);
        j.set("user_id", a.userId);
        j.set("sort", 0);
        return j;
    }

    // Comments of other readers, the same for every run with the same seed; about a third of the pages
    // have some, the first page of every chapter always.
    std::vector<Tucao> generatedTucao(const Comic& c, const Chapter& ch, const Page& p) const {
        std::vector<Tucao> out;
        Rng rng(mix64(uint64_t(p.id) ^ catalogue.seed() ^ 0x7ac0ull));
        int count = p.index == 0 ? int(rng.range(2, 5)) : rng.chance(0.33) ? int(rng.range(1, 4)) : 0;
        for (int k = 0; k < count; ++k) {
            Tucao t;
            t.id = 10000000 + int64_t(p.ordinal) * 8 + k;
            t.pageId = p.id;
            t.comicId = c.id;
            t.content = kTucaoTexts[rng.range(0, std::size(kTucaoTexts) - 1)];
            t.userId = std::to_string(890000 + rng.range(1, 500));
            t.nickname = rng.chance(0.2) ? std::string() : kTucaoNames[rng.range(0, std::size(kTucaoNames) - 1)];
            t.w = int64_t(t.content.size() / 3) * 30 + 20;
            t.h = 40;
            t.x = rng.range(0, std::max<int64_t>(0, p.width - t.w));
            t.y = rng.range(0, std::max<int64_t>(0, p.height - t.h));
            t.color = rng.range(0, 5);
            t.createTime = ch.releaseTime + rng.range(60, 2 * kDay);
            t.numericId = true;
            out.push_back(std::move(t));
        }
        return out;
    }

    std::vector<Tucao> tucaoOfPage(int64_t pageId) {
        const Comic* c = nullptr;
        const Chapter* ch = nullptr;
        const Page* p = catalogue.page(pageId, &c, &ch);
        if (!p) return {};
        auto all = generatedTucao(*c, *ch, *p);
        std::lock_guard<std::mutex> lock(tucaoMutex);
        auto it = ownTucao.find(pageId);
        if (it != ownTucao.end()) all.insert(all.end(), it->second.begin(), it->second.end());
        return all;
    }

    Json tucaoJson(const Tucao& t) const {
        return Json::map({{"tucao_id", t.numericId ? Json(t.id) : Json(std::to_string(t.id))},
                          {"content", t.content},
                          {"user_id", t.userId},
                          {"nickname", t.nickname.empty() ? Json() : Json(t.nickname)},
                          {"height", t.h},
                          {"width", t.w},
                          {"x", t.x},
                          {"y", t.y},
                          {"color", t.color},
                          {"back", t.back},
                          {"ceate_time", t.createTime},
                          {"time", std::to_string(t.createTime)}});
    }

    // ---- handlers ----

    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // API paths answer GET and POST alike, as the real service does. A POST's body is read here rather
    // than by the server library, whose own form reader refuses bodies over 8 KB: a whole shelf of
    // 600 comics, or an avatar, is one form field well beyond that.
    void api(const std::string& path, Handler h) {
        server.Get(path, h);
        server.Post(path, [h](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
            httplib::Request form = req;
            bool tooLarge = false;
            const bool read = reader([&](const char* data, size_t n) {
                if (form.body.size() + n > kMaxFormBytes) {
                    tooLarge = true;
                    return false;
                }
                form.body.append(data, n);
                return true;
            });
            if (!read) {
                // The server library has set 413 itself for a body announced beyond its limit.
                if (tooLarge) res.status = 413;
                else if (res.status < 400) res.status = 400;
                return;
            }
            if (form.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
                httplib::detail::parse_query_text(form.body, form.params);
            h(form, res);
        });
    }

    void routes() {
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            return preRoute(req, res);
        });
        server.set_post_routing_handler([this](const httplib::Request&, httplib::Response& res) {
            saveAccountsIfChanged();
            if (res.get_header_value("X-Sample-Fault") != "hostile") return;
            res.body = hostileBody(res.body, res.get_header_value("Content-Type"), faults.count(FaultKind::Hostile));
            if (res.has_header("Content-Length")) {
                res.headers.erase("Content-Length");
                res.set_header("Content-Length", std::to_string(res.body.size()));
            }
        });
        if (options.verbose) {
            server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
                std::fprintf(stderr, "%s %s -> %d (%zu bytes)\n", req.method.c_str(), req.target.c_str(), res.status,
                             res.body.size());
            });
        }
        server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return;
            char body[256];
            std::snprintf(body, sizeof body,
                          "<html><head><title>%d</title></head><body><center><h1>%d</h1></center><hr>"
                          "<center>nginx</center></body></html>\n",
                          res.status, res.status);
            res.set_content(body, "text/html");
        });

        const std::string v3 = kApi;
        const std::string old = kOldApi;
        server.Get("/", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content("kuv sample service, seed " + std::to_string(options.seed) + "\n", "text/plain; charset=utf-8");
        });
        // The pages that banners and topics link to.
        server.Get(R"(/web/([A-Za-z0-9_-]+)\.html)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + req.matches[1].str() +
                                "</title></head><body><h1>" + req.matches[1].str() + "</h1><p>示例页面</p></body></html>\n",
                            "text/html; charset=utf-8");
        });
        // A topic's comic list on the web site. Its links have the mobile comic page's form (the id,
        // two encoded vertical bars, "type"), which the client opens as detail pages.
        server.Get("/z/zt/appspecial/special_comic_list.html", [this](const httplib::Request&, httplib::Response& res) {
            std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>专题</title></head><body>";
            const auto& comics = catalogue.comics();
            for (size_t i = 0; i < comics.size() && i < 4; ++i) {
                const std::string id = std::to_string(comics[i].id);
                html += "<p><a href=\"/c/" + id + ".html?id=" + id + "%7C%7Ctype=1\">" + comics[i].name + "</a></p>";
            }
            res.set_content(html + "</body></html>\n", "text/html; charset=utf-8");
        });
        server.Get(R"(/img/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            auto pic = pictures.get(req.matches[1].str());
            if (!pic) {
                res.status = 404;
                return;
            }
            res.set_header("Cache-Control", "max-age=86400");
            res.set_content(std::move(pic->bytes), pic->contentType.c_str());
        });

        api(v3 + "version/newVersion", [this](const httplib::Request&, httplib::Response& res) {
            const bool update = !options.offerUpdate.empty();
            sendJson(res, envelope(1, "成功",
                                   Json::map({{"from", options.review ? 1 : 0},
                                              {"auto_update", update ? 1 : 0},
                                              {"is_month", 1},
                                              {"sign", "1"},
                                              {"name", update ? options.offerUpdate : std::string("1.0.0")},
                                              {"update_content", "修复了一些问题，阅读更流畅。"}})));
        });
        api(v3 + "ad/launcher", [this](const httplib::Request&, httplib::Response& res) {
            if (!options.launchAd) {
                sendJson(res, envelope(-1, "暂无广告"));
                return;
            }
            sendJson(res, envelope(1, "成功",
                                   Json::map({{"receive_time", localStamp(unixNow())},
                                              {"show_time", 3000},
                                              {"image_url", url("img/ad/launcher.jpg")}})));
        });
        api(v3 + "member/login", [this](const auto& req, auto& res) { login(req, res); });
        api(v3 + "member/autologin", [this](const auto& req, auto& res) { autoLogin(req, res); });
        api(v3 + "member/openLogin", [this](const auto& req, auto& res) { openLogin(req, res); });
        api(v3 + "member/ytologin", [this](const auto& req, auto& res) { partnerLogin(req, res); });
        api(old + "login.php", [this](const auto& req, auto& res) { oldLogin(req, res); });
        api(v3 + "comic/detail", [this](const auto& req, auto& res) { detail(req, res); });
        api(v3 + "comic/chapter", [this](const auto& req, auto& res) { chapter(req, res); });
        api(v3 + "comic/size", [this](const auto& req, auto& res) { size(req, res); });
        api(v3 + "buyChapter/buy", [this](const auto& req, auto& res) { buy(req, res); });
        api(old + "buy_chapter.php", [this](const auto& req, auto& res) { oldBuy(req, res); });
        // The payment paths are asked for with a leading slash ("//v3/..."); both spellings are answered.
        for (const std::string& prefix : {v3, "/" + v3}) {
            api(prefix + "pay/bankAlipay", [this](const auto& req, auto& res) { payOrder(req, res, false); });
            api(prefix + "pay/alipay", [this](const auto& req, auto& res) { payOrder(req, res, true); });
            api(prefix + "pay/alipayStatus", [this](const auto& req, auto& res) { payState(req, res); });
        }
        api(v3 + "ticket/get", [this](const auto& req, auto& res) { ticket(req, res, false); });
        api(v3 + "ticket/cast", [this](const auto& req, auto& res) { ticket(req, res, true); });
        api(v3 + "share/call", [this](const auto& req, auto& res) { share(req, res); });
        api(v3 + "tucao/get", [this](const auto& req, auto& res) { tucaoGet(req, res); });
        api(v3 + "tucao/add", [this](const auto& req, auto& res) { tucaoAdd(req, res); });
        api(v3 + "tucao/edit", [this](const auto& req, auto& res) { tucaoEdit(req, res); });
        api(v3 + "tucao/delete", [this](const auto& req, auto& res) { tucaoDelete(req, res); });
        api(v3 + "recommend/itemlist", [this](const auto& req, auto& res) { boutique(req, res); });
        api(v3 + "list/index", [this](const auto& req, auto& res) { comicList(req, res); });
        api(v3 + "rank/list", [this](const auto& req, auto& res) { rankList(req, res); });
        api(v3 + "sort/list", [this](const auto& req, auto& res) { sortList(req, res); });
        // The special-topic list is asked for with a path that begins with a slash, so it arrives
        // after the base address's own one: "//v3/...". Both spellings are answered.
        for (const std::string& path : {v3 + "Special/item", "/" + v3 + "Special/item"})
            api(path, [this](const auto& req, auto& res) { specialItems(req, res); });
        api(v3 + "fav/index", [this](const auto& req, auto& res) { shelf(req, res); });
        api(v3 + "fav/getFavHistory", [this](const auto& req, auto& res) { favHistory(req, res, false); });
        api(v3 + "fav/setFavHistory", [this](const auto& req, auto& res) { favHistory(req, res, true); });
        api(v3 + "read/readhistory", [this](const auto& req, auto& res) { readHistory(req, res); });
        api(v3 + "read/memberReadLog", [this](const auto& req, auto& res) { readLog(req, res); });
        api(old + "image_log.php", [](const httplib::Request&, httplib::Response& res) {
            sendJson(res, Json::map({{"code", 1}, {"message", "成功"}}));
        });
        api(old + "check_update.php", [](const httplib::Request&, httplib::Response& res) {
            sendJson(res, Json::map({{"code", 1}, {"data", Json::list()}}));
        });
        api(old + "token.php", [](const httplib::Request&, httplib::Response& res) {
            sendJson(res, Json::map({{"code", 1}, {"message", "成功"}}));
        });
        api(old + "public_var.php", [](const httplib::Request&, httplib::Response& res) {
            sendJson(res, Json::map({{"code", 1}, {"data", Json::map({{"qq_app_id", 100000001}})}}));
        });
        api(old + "fav.php", [](const httplib::Request&, httplib::Response& res) {
            sendJson(res, Json::map({{"code", 1}, {"message", "成功"}}));
        });

        // Coins, VIP and payments: the payment channels' settlement, VIP prices and VIP for coins,
        // phone monthly billing, the record lists and the pay server's in-app purchase paths.
        server.Get("/sdk/wechat/pay", [this](const auto& req, auto& res) { settleWechat(req, res); });
        server.Get("/sdk/alipay/pay", [this](const auto& req, auto& res) { settleAlipay(req, res); });
        server.Get("/bank/pay.html", [this](const auto& req, auto& res) { bankPage(req, res); });
        server.Get("/bank/confirm", [this](const auto& req, auto& res) { bankConfirm(req, res); });
        api(v3 + "vip/vipDiscount", [](const auto&, auto& res) { sendJson(res, envelope(1, "成功", Json::map({{"rule", discountRules()}}))); });
        for (const std::string& prefix : {v3, "/" + v3})
            api(prefix + "vip/buyVipToCoin", [this](const auto& req, auto& res) { vipForCoins(req, res); });
        for (const std::string& prefix : {v3, "/" + v3}) {
            api(prefix + "monthPay/check", [this](const auto& req, auto& res) { monthPay(req, res, 0); });
            api(prefix + "monthPay/terms", [this](const auto& req, auto& res) { monthPay(req, res, 1); });
            api(prefix + "monthPay/pay", [this](const auto& req, auto& res) { monthPay(req, res, 2); });
        }
        api(v3 + "member/rechargeLog", [this](const auto& req, auto& res) { records(req, res, 0); });
        api(v3 + "coin/coinLog", [this](const auto& req, auto& res) { records(req, res, 1); });
        api(v3 + "ticket/log", [this](const auto& req, auto& res) { records(req, res, 2); });
        api("/pay/ajax.php", [this](const auto& req, auto& res) { payServer(req, res); });
        api("/yuntupay/vip_member_coin_req.php", [this](const auto& req, auto& res) { payServerVipForCoins(req, res); });

        // Comments: a comic's thread, its comments' replies, and what accounts post to them.
        api(v3 + "comment/list", [this](const auto& req, auto& res) { commentList(req, res); });
        api(v3 + "comment/add", [this](const auto& req, auto& res) { commentPost(req, res, false); });
        api(v3 + "comment/reply", [this](const auto& req, auto& res) { commentPost(req, res, true); });
        api(v3 + "comment/replylist", [this](const auto& req, auto& res) { commentReplyList(req, res); });

        // Accounts: registration, SMS codes, the phone login, the profile and avatar, the captcha and the
        // web pages of password recovery, daily sign-in and the partner's login.
        accountRoutes(v3, old);

        // Bookshelf and detail-page actions: the grade page.
        api(old + "grade.php", [this](const auto& req, auto& res) { grade(req, res); });
        // Search: hot keywords, type-ahead, result pages and the editor's push list; the older page's two.
        api(v3 + "search/hotkeywords", [this](const auto& req, auto& res) { searchHotKeywords(req, res); });
        api(v3 + "search/relative", [this](const auto& req, auto& res) { searchRelative(req, res); });
        api(v3 + "search/rslist", [this](const auto& req, auto& res) { searchResults(req, res); });
        api(v3 + "search/recommend", [this](const auto& req, auto& res) { searchEditorPush(req, res); });
        api(old + "hot_keywords.php", [this](const auto& req, auto& res) { oldHotKeywords(req, res); });
        api(old + "search.php", [this](const auto& req, auto& res) { oldSearch(req, res); });
        // Web pages in the window: the user agreement and the partner's password recovery, so that every
        // page the client opens shows something.
        server.Get("/z/help/license.html", [](const auto&, auto& res) {
            webPage(res, "用户协议",
                    "<p>本协议是读者与本应用之间关于使用本应用服务的约定。</p><p>示例服务中的漫画、账号与支付均为测试数据。</p>");
        });
        server.Get("/yto/get_password", [](const auto&, auto& res) {
            webPage(res, "找回通行证密码", "<p>示例服务没有邮件，测试账号的密码见说明。</p>");
        });
    }

    // ---- search ----

    // ASCII letters folded to lower case; Chinese text compares as it is.
    static std::string folded(std::string text) {
        for (auto& ch : text)
            if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
        return text;
    }

    // The last value of a repeated parameter: the type-ahead address carries "inputText" twice, first
    // the path's own "?inputText=1", then the typed text (the server reads the second "?" as "&").
    static std::string lastParam(const httplib::Request& req, const char* name) {
        const size_t n = req.get_param_value_count(name);
        return n ? req.get_param_value(name, n - 1) : std::string();
    }

    // Comics whose name, author or category holds the keyword, most read first.
    std::vector<const Comic*> matching(const std::string& keyword) const {
        std::vector<const Comic*> out;
        const std::string k = folded(keyword);
        if (k.empty()) return out;
        for (const auto& c : catalogue.comics())
            if (folded(c.name).find(k) != std::string::npos || folded(c.author).find(k) != std::string::npos ||
                folded(c.category.name).find(k) != std::string::npos)
                out.push_back(&c);
        std::stable_sort(out.begin(), out.end(), [](const Comic* a, const Comic* b) { return a->clickTotal > b->clickTotal; });
        return out;
    }

    // The catalogue's categories and its most read names, each with a colour.
    Json hotKeywordList(int64_t num) const {
        static const char* const colours[] = {"0x0ff7043", "0x0ec407a", "0x0ffa726", "0x026a69a",
                                              "0x05c6bc0", "0x042a5f5", "0x08d6e63", "0x0ab47bc"};
        std::vector<std::pair<std::string, int64_t>> words;
        std::vector<const Comic*> byClicks;
        for (const auto& c : catalogue.comics()) byClicks.push_back(&c);
        std::stable_sort(byClicks.begin(), byClicks.end(), [](const Comic* a, const Comic* b) { return a->clickTotal > b->clickTotal; });
        std::set<std::string> seen;
        for (const Comic* c : byClicks)
            if (seen.insert(c->category.name).second) words.push_back({c->category.name, c->clickTotal / 1000});
        for (const Comic* c : byClicks)
            if (seen.insert(c->name).second) words.push_back({c->name, c->clickTotal / 1000});
        Json list = Json::list();
        for (size_t i = 0; i < words.size() && int64_t(i) < std::clamp<int64_t>(num, 0, 50); ++i)
            list.push(Json::map({{"tag", words[i].first}, {"bgColor", colours[i % std::size(colours)]},
                                 {"search_num", words[i].second}}));
        return list;
    }

    void searchHotKeywords(const httplib::Request& req, httplib::Response& res) {
        sendJson(res, envelope(1, "成功", hotKeywordList(intParam(req, "num", 16))));
    }

    // Type-ahead: comics whose name begins with the typed text.
    void searchRelative(const httplib::Request& req, httplib::Response& res) {
        const std::string typed = folded(lastParam(req, "inputText"));
        Json list = Json::list();
        if (!typed.empty())
            for (const auto& c : catalogue.comics())
                if (folded(c.name).rfind(typed, 0) == 0 && list.size() < 20)
                    list.push(Json::map({{"comic_id", c.id}, {"name", c.name},
                                         {"cover", url(Pictures::coverPath(c.id, false))}, {"nickname", c.author}}));
        sendJson(res, envelope(1, "成功", list));
    }

    void searchResults(const httplib::Request& req, httplib::Response& res) {
        const auto comics = matching(param(req, "q"));
        const int64_t page = std::max<int64_t>(1, intParam(req, "page", 1));
        constexpr int64_t kSize = 30;
        Json rows = Json::list();
        for (int64_t i = (page - 1) * kSize; i < int64_t(comics.size()) && i < page * kSize; ++i)
            rows.push(listRow(*comics[size_t(i)], comics[size_t(i)]->category.name));
        sendJson(res, envelope(1, "成功", Json::map({{"comicNum", int64_t(comics.size())}, {"comicList", rows}})));
    }

    // The editor's push list: the most read comics, for the slots under the results.
    void searchEditorPush(const httplib::Request&, httplib::Response& res) {
        std::vector<const Comic*> byClicks;
        for (const auto& c : catalogue.comics()) byClicks.push_back(&c);
        std::stable_sort(byClicks.begin(), byClicks.end(), [](const Comic* a, const Comic* b) { return a->clickTotal > b->clickTotal; });
        Json list = Json::list();
        for (size_t i = 0; i < byClicks.size() && i < 4; ++i)
            list.push(Json::map({{"comicId", byClicks[i]->id}, {"name", byClicks[i]->name},
                                 {"cover", url(Pictures::coverPath(byClicks[i]->id, false))}}));
        sendJson(res, envelope(1, "成功", list));
    }

    // The older page: its keywords under "data" directly, and results under "data" with "total".
    void oldHotKeywords(const httplib::Request& req, httplib::Response& res) {
        sendJson(res, Json::map({{"data", hotKeywordList(intParam(req, "num", 15))}}));
    }

    void oldSearch(const httplib::Request& req, httplib::Response& res) {
        const auto comics = matching(param(req, "q"));
        const int64_t page = std::max<int64_t>(0, intParam(req, "page", 0));
        constexpr int64_t kSize = 20;
        Json rows = Json::list();
        for (int64_t i = page * kSize; i < int64_t(comics.size()) && i < (page + 1) * kSize; ++i)
            rows.push(listRow(*comics[size_t(i)], {}));
        sendJson(res, Json::map({{"total", int64_t(comics.size())}, {"data", rows}}));
    }

    static void webPage(httplib::Response& res, const std::string& title, const std::string& body) {
        res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><h1>" +
                            title + "</h1>" + body + "</body></html>\n",
                        "text/html; charset=utf-8");
    }

    // ---- coins, VIP and payments ----

    // The VIP month discounts: a rule applies to N months when min <= N < max.
    static Json discountRules() {
        return Json::list({Json::map({{"discount", 0.9}, {"max", 6}, {"min", 3}}),
                           Json::map({{"discount", 0.85}, {"max", 12}, {"min", 6}}),
                           Json::map({{"discount", 0.8}, {"max", 1000}, {"min", 12}})});
    }

    // The price of N VIP months in yuan after the discounts (10 a month).
    static int64_t vipPrice(int64_t months) {
        double d = 1;
        if (months >= 12) d = 0.8;
        else if (months >= 6) d = 0.85;
        else if (months >= 3) d = 0.9;
        return int64_t(std::llround(double(months) * double(float(d)) * 10));
    }

    // VIP months added to the account (lock held): the end moves on, the monthly tickets come.
    void addVipMonths(Account& a, int64_t months) {
        a.vip = true;
        a.vipLevel = std::max<int64_t>(a.vipLevel, 1);
        a.vipType = 1;
        a.vipEnd = std::max(a.vipEnd, unixNow()) + months * 30 * kDay;
        a.tickets += kVipTickets;
        keepRecord(a.ticketsReceived, TicketRecord{0, "开通VIP赠送", kVipTickets, unixNow()});
    }

    // The payment of an order arrived (lock held): the account gets what it bought, once.
    bool settleOrder(const std::string& id) {
        auto it = payOrders.find(id);
        if (it == payOrders.end()) return false;
        PayOrder& o = it->second;
        Account* a = accounts.byKey(o.key);
        if (!a) return false;
        if (o.paid) return true;
        o.paid = true;
        if (o.product == "coin") {
            a->coins += o.count;
            keepRecord(a->recharges, RechargeRecord{id, double(o.rmb), unixNow()});
        } else {
            addVipMonths(*a, o.count);
        }
        return true;
    }

    void settled(httplib::Response& res, bool ok) {
        res.status = ok ? 200 : 404;
        res.set_content(ok ? "paid\n" : "no such order\n", "text/plain; charset=utf-8");
    }

    // WeChat's server: the prepay id names the order ("prepay-<order id>").
    void settleWechat(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        const std::string prepay = param(req, "prepayid");
        settled(res, prepay.rfind("prepay-", 0) == 0 && settleOrder(prepay.substr(7)));
    }

    // Alipay's server: the order text names the order (out_trade_no="<order id>").
    void settleAlipay(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        static const std::regex tradeNo("out_trade_no=\"([^\"]+)\"");
        std::smatch m;
        const std::string order = param(req, "order");
        settled(res, std::regex_search(order, m, tradeNo) && settleOrder(m[1].str()));
    }

    // The bank's page of an order: one button pays it and leads back to the service's home page.
    void bankPage(const httplib::Request& req, httplib::Response& res) {
        const std::string id = param(req, "order_id");
        res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>网上银行</title></head><body>"
                        "<h1>网上银行支付</h1><p>订单号: " + id + "</p><form action=\"/bank/confirm\" method=\"get\">"
                        "<input type=\"hidden\" name=\"order_id\" value=\"" + id + "\"><button>确认支付</button>"
                        "</form></body></html>\n",
                        "text/html; charset=utf-8");
    }

    void bankConfirm(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        if (!settleOrder(param(req, "order_id"))) {
            settled(res, false);
            return;
        }
        res.set_redirect("/");
    }

    // VIP months for coins: the coins asked must be the price's (100 a yuan).
    void vipForCoins(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        Account* a = signedInOrRefuse(req, res);
        if (!a) return;
        const int64_t months = intParam(req, "product_num");
        const int64_t coins = intParam(req, "coin_num");
        if (months <= 0 || months > 120 || coins != vipPrice(months) * 100) {
            sendJson(res, envelope(0, "订单参数错误"));
            return;
        }
        if (a->coins < coins) {
            sendJson(res, envelope(-1, "蓝蛟币不足"));
            return;
        }
        a->coins -= coins;
        keepRecord(a->coinLog, CoinRecord{"开通" + std::to_string(months) + "个月VIP", -coins, unixNow()});
        addVipMonths(*a, months);
        sendJson(res, envelope(1, "开通成功", Json::map({{"ticket", a->tickets}, {"end_time", a->vipEnd}})));
    }

    // Phone monthly billing: 0 the number check, 1 the terms, 2 the order (its envelope under "date").
    void monthPay(const httplib::Request& req, httplib::Response& res, int step) {
        const std::string mobile = param(req, "mobile");
        const bool valid = mobile.size() == 11 && std::all_of(mobile.begin(), mobile.end(), [](char ch) {
            return ch >= '0' && ch <= '9';
        });
        if (step == 0) {
            sendJson(res, valid ? envelope(-1, "可以办理") : envelope(0, "该号码暂不支持手机包月"));
        } else if (step == 1) {
            sendJson(res, envelope(1, "成功", Json::map({{"terms", Json::list({
                "KV", "10658000", "1. 手机包月每月15元,由运营商从话费中扣除。",
                "2. 发送短信后约15分钟开通,开通后请重新登录账号。",
                "3. 每月1日可通过短信领取月票。", "4. 退订请发送TD到上述号码。"})}})));
        } else {
            Json date = valid ? Json::map({{"stateCode", 1}, {"message", "订单已登记"}})
                              : Json::map({{"stateCode", 0}, {"message", "手机号码不正确"}});
            sendJson(res, Json::map({{"code", 1}, {"date", date}}));
        }
    }

    // The record lists, 30 a page, newest first: 0 top-ups, 1 coin spending, 2 tickets (type 1 cast,
    // 2 received; the ticket envelope is "data"."stateCode").
    void records(const httplib::Request& req, httplib::Response& res, int kind) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        Account* a = accounts.byKey(param(req, "key"));
        if (!a) {
            if (kind == 2) sendJson(res, envelope(-1, "用户没有登录"));
            else sendJson(res, Json::map({{"code", -1}, {"message", "请先登录"}}));
            return;
        }
        const int64_t page = std::max<int64_t>(1, intParam(req, "page", 1));
        const int64_t type = intParam(req, "type", 1);
        Json rows = Json::list();
        auto pageOf = [&](size_t total, const std::function<Json(size_t)>& row) {
            const size_t first = size_t(page - 1) * 30;
            for (size_t k = first; k < total && k < first + 30; ++k) rows.push(row(total - 1 - k));
        };
        if (kind == 0) {
            pageOf(a->recharges.size(), [&](size_t i) {
                const auto& r = a->recharges[i];
                return Json::map({{"log_id", r.logId}, {"rmb", std::to_string(int64_t(r.rmb)) + ".00"},
                                  {"success_time", std::to_string(r.time)}});
            });
        } else if (kind == 1) {
            pageOf(a->coinLog.size(), [&](size_t i) {
                const auto& r = a->coinLog[i];
                return Json::map({{"message", r.message}, {"change_coin", r.change}, {"create_time", r.time}});
            });
        } else {
            const auto& list = type == 2 ? a->ticketsReceived : a->ticketsCast;
            pageOf(list.size(), [&](size_t i) {
                const auto& r = list[i];
                if (type == 2)
                    return Json::map({{"type_name", r.text}, {"create_time", r.time}, {"change_ticket", r.count}});
                return Json::map({{"comic_id", std::to_string(r.comicId)}, {"name", r.text},
                                  {"create_time", r.time}, {"ori_value", r.count}});
            });
        }
        if (kind == 2) sendJson(res, envelope(1, "成功", rows));
        else sendJson(res, Json::map({{"code", 1}, {"message", "成功"}, {"data", Json::map({{"returnData", rows}})}}));
    }

    // The account's state after an in-app purchase, as the pay server sends it.
    static Json payServerAccount(const Account& a) {
        return Json::map({{"coin", a.coins}, {"ticket", a.tickets}, {"group_user", a.vip ? "1" : "0"},
                          {"vip_level", a.vipLevel}, {"vip_type", a.vipType}, {"end_time", a.vipEnd}});
    }

    // What a store product brings: VIP months, or coins.
    static bool storeProduct(const std::string& id, int64_t& months, int64_t& coins) {
        static const std::pair<const char*, std::pair<int64_t, int64_t>> kProducts[] = {
            {".productIdVIP1", {1, 0}},      {".productIdVIP3", {3, 0}},       {".productIdVIP6", {6, 0}},
            {".productIdVIP12", {12, 0}},    {".productIdTopup12", {0, 840}},  {".productIdTopup50", {0, 3500}},
            {".productIdTopup98", {0, 6860}}, {".productIdTopup518", {0, 36260}}};
        for (const auto& [suffix, what] : kProducts) {
            const std::string sfx = suffix;
            if (id.size() > sfx.size() && id.compare(id.size() - sfx.size(), sfx.size(), sfx) == 0) {
                months = what.first;
                coins = what.second;
                return true;
            }
        }
        return false;
    }

    // The pay server's in-app purchase paths, by "act": the order id before a store purchase, the
    // receipt after it (checked against the order's product, credited once), the top-up discounts.
    void payServer(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        const std::string act = param(req, "act");
        if (act == "get_recharge_discount") {
            sendJson(res, Json::map({{"code", 1}, {"amount", 10}, {"rule", Json::list({Json::map({{"discount", 0.8}, {"max", 6}, {"min", 3}})})}}));
            return;
        }
        Account* a = accounts.byKey(param(req, "key"));
        if (!a) {
            sendJson(res, Json::map({{"code", -1}, {"message", "请先登录"}}));
            return;
        }
        if (act == "ios_create_order") {
            int64_t months = 0, coins = 0;
            const std::string product = param(req, "product_id");
            if (!storeProduct(product, months, coins)) {
                sendJson(res, Json::map({{"code", 0}, {"message", "商品不存在"}}));
                return;
            }
            const std::string id = "IAP" + std::to_string(started) + "-" + std::to_string(nextPayOrder++);
            payOrders[id] = {a->key, months ? "vip" : "coin", months ? months : coins, false, 0, product};
            sendJson(res, Json::map({{"code", 1}, {"message", "成功"}, {"order_id", id}}));
        } else if (act == "ios_pay") {
            auto it = payOrders.find(param(req, "order_id"));
            const std::string receipt = param(req, "transactionReceipt");
            if (it == payOrders.end() || it->second.key != a->key || it->second.storeProduct.empty() ||
                receipt.find("\"" + it->second.storeProduct + "\"") == std::string::npos) {
                sendJson(res, Json::map({{"code", 0}, {"message", "票据校验失败"}}));
                return;
            }
            PayOrder& o = it->second;
            if (!o.paid) {
                o.paid = true;
                if (o.product == "coin") {
                    a->coins += o.count;
                    keepRecord(a->recharges, RechargeRecord{it->first, 0, unixNow()});
                } else {
                    addVipMonths(*a, o.count);
                }
            }
            sendJson(res, Json::map({{"code", 1}, {"message", "购买成功"}, {"data", payServerAccount(*a)}}));
        } else {
            sendJson(res, Json::map({{"code", 0}, {"message", "未知操作"}}));
        }
    }

    // The pay server's VIP for coins: "total_money" coins for "product_num" months.
    void payServerVipForCoins(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        Account* a = accounts.byKey(param(req, "key"));
        if (!a) {
            sendJson(res, Json::map({{"code", -1}, {"message", "请先登录"}}));
            return;
        }
        const int64_t months = intParam(req, "product_num");
        const int64_t coins = int64_t(std::llround(std::atof(param(req, "total_money").c_str())));
        if (months <= 0 || months > 120 || coins <= 0) {
            sendJson(res, Json::map({{"code", 0}, {"message", "订单参数错误"}}));
            return;
        }
        if (a->coins < coins) {
            sendJson(res, Json::map({{"code", 0}, {"message", "蓝蛟币不足,请先充值"}}));
            return;
        }
        a->coins -= coins;
        keepRecord(a->coinLog, CoinRecord{"开通" + std::to_string(months) + "个月VIP", -coins, unixNow()});
        addVipMonths(*a, months);
        sendJson(res, Json::map({{"code", 1}, {"message", "开通成功"}, {"data", payServerAccount(*a)}}));
    }

    // ---- comments ----

    // The comic a comment request names: by "object_id", else by its "thread_id".
    const Comic* commentedComic(const httplib::Request& req) const {
        if (const Comic* c = catalogue.comic(intParam(req, "object_id", -1))) return c;
        for (const Comic& c : catalogue.comics())
            if (threadIdOf(c) != 0 && threadIdOf(c) == intParam(req, "thread_id", -1)) return &c;
        return nullptr;
    }

    // One page of a comic's comments; a page past the end is an empty one.
    void commentList(const httplib::Request& req, httplib::Response& res) {
        const Comic* c = commentedComic(req);
        if (!c) {
            sendJson(res, envelope(-1, "漫画不存在"));
            return;
        }
        std::lock_guard<std::mutex> lock(comments.mutex());
        sendJson(res, comments.listReply(c->id, intParam(req, "page", 1), base, unixNow()));
    }

    // A new comment on a comic's thread, or a reply to one of its comments, by the account of the key.
    // Both answer "code" and "msg"; a reply also carries its text in "data"."message".
    void commentPost(const httplib::Request& req, httplib::Response& res, bool reply) {
        auto answer = [&](int code, const std::string& msg) {
            Json body = Json::map({{"code", code}, {"msg", msg}});
            if (reply) body.set("data", Json::map({{"stateCode", code}, {"message", msg}}));
            sendJson(res, body);
        };
        CommentAuthor author;
        {
            std::lock_guard<std::mutex> lock(accounts.mutex());
            Account* a = accounts.byKey(param(req, "key"));
            if (!a) {
                answer(-1, "请先登录");
                return;
            }
            author = {a->userId, a->nickname, a->username, a->vip ? 1 : 0, a->vip ? a->vipLevel : a->level, false};
        }
        const Comic* c = catalogue.comic(intParam(req, "object_id", -1));
        if (!c || threadIdOf(*c) == 0 || threadIdOf(*c) != intParam(req, "thread_id", -1)) {
            answer(0, "评论区不存在");
            return;
        }
        const std::string content = param(req, "content");
        if (const std::string why = CommentThreads::refusal(content); !why.empty()) {
            answer(0, why);
            return;
        }
        std::lock_guard<std::mutex> lock(comments.mutex());
        if (!reply) {
            CommentEntry entry;
            entry.id = comments.nextId();
            entry.author = author;
            entry.content = content;
            entry.time = unixNow();
            auto& thread = comments.thread(c->id);
            thread.insert(thread.begin(), std::move(entry));
            answer(1, "发表成功");
            return;
        }
        CommentEntry* target = comments.find(c->id, intParam(req, "comment_id", -1));
        if (!target) {
            answer(0, "评论不存在");
            return;
        }
        target->replies.insert(target->replies.begin(), {comments.nextId(), author, content, unixNow()});
        answer(1, "回复成功");
    }

    // One page of a comment's replies; a page past the end is an empty one.
    void commentReplyList(const httplib::Request& req, httplib::Response& res) {
        const Comic* c = commentedComic(req);
        std::lock_guard<std::mutex> lock(comments.mutex());
        const int64_t id = intParam(req, "comment_id", -1);
        const CommentEntry* target = c ? comments.find(c->id, id) : comments.findAnywhere(id);
        if (!target) {
            sendJson(res, Json::map({{"code", 0}, {"msg", "评论不存在"}}));
            return;
        }
        sendJson(res, comments.replyListReply(*target, intParam(req, "page", 1), base, unixNow()));
    }

    // A comic's grade: "act" "get" answers the readers and the average; "add" (signed in, 1 to 10)
    // counts one more grade. The reply is the older endpoints' flat object.
    void grade(const httplib::Request& req, httplib::Response& res) {
        const Comic* c = catalogue.comic(leadingInt(param(req, "comic_id"), -1));
        if (!c) {
            sendJson(res, Json::map({{"code", 0}, {"message", "漫画不存在"}}));
            return;
        }
        const std::string act = param(req, "act");
        const int64_t given = leadingInt(param(req, "grade"), 0);
        if (act == "add") {
            bool signedIn = false;
            {
                std::lock_guard<std::mutex> lock(accounts.mutex());
                signedIn = accounts.byKey(param(req, "key")) != nullptr;
            }
            if (!signedIn) {
                sendJson(res, Json::map({{"code", -1}, {"message", "请先登录"}}));
                return;
            }
            if (given < 1 || given > 10) {
                sendJson(res, Json::map({{"code", 0}, {"message", "请先选择评分"}}));
                return;
            }
        } else if (act != "get") {
            sendJson(res, Json::map({{"code", 0}, {"message", "参数错误"}}));
            return;
        }
        std::lock_guard<std::mutex> lock(gradeMutex);
        // Every comic starts with a few grades of its own, so that a new reader sees a score.
        auto [it, fresh] = grades.try_emplace(c->id, 3 + c->id % 20, (3 + c->id % 20) * (5 + c->id % 5));
        if (act == "add") {
            it->second.first += 1;
            it->second.second += given;
        }
        const double score = it->second.first ? double(it->second.second) / double(it->second.first) : 0;
        sendJson(res, Json::map({{"code", 1},
                                 {"message", act == "add" ? "评分成功" : "成功"},
                                 {"count", it->second.first},
                                 {"score", score}}));
    }

    httplib::Server::HandlerResponse preRoute(const httplib::Request& req, httplib::Response& res) {
        served.fetch_add(1);
        // The avatar upload ends its lines with a bare line feed and carries the device id after the
        // closing boundary, which the server library's multipart parser refuses: its body is handed to
        // the profile handler raw. The body has not been read yet at this point.
        if (req.method == "POST" && req.path.find("member/modify") != std::string::npos &&
            req.get_header_value("Content-Type").rfind("multipart/form-data", 0) == 0) {
            auto& writable = const_cast<httplib::Request&>(req);
            writable.headers.erase("Content-Type");
            writable.headers.emplace("Content-Type", "application/octet-stream");
            writable.headers.emplace("X-Sample-Upload", "1");
        }
        if (!faults.enabled() || req.path == "/") return httplib::Server::HandlerResponse::Unhandled;
        FaultKind kind = faults.next();
        switch (kind) {
        case FaultKind::None: return httplib::Server::HandlerResponse::Unhandled;
        case FaultKind::Slow:
            res.set_header("X-Sample-Fault", "slow");
            faults.waitSlow();
            return httplib::Server::HandlerResponse::Unhandled;
        case FaultKind::Drop: {
            // Headers and the start of a body, then the connection goes away.
            res.set_header("X-Sample-Fault", "drop");
            res.set_content_provider(
                4096, "application/json; charset=utf-8",
                [](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset == 0) {
                        static const char head[] = "{\"code\":1,\"data\":{\"stateCode\":1,\"message\":\"";
                        sink.write(head, sizeof head - 1);
                    }
                    return false;
                });
            return httplib::Server::HandlerResponse::Handled;
        }
        case FaultKind::HtmlError:
            res.status = 502;
            res.set_header("X-Sample-Fault", "html");
            res.set_content("<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
                            "<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n"
                            "</body>\r\n</html>\r\n",
                            "text/html");
            return httplib::Server::HandlerResponse::Handled;
        case FaultKind::Hostile:
            // The route answers as usual, uncompressed; the answer is made hostile after it.
            const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
            res.set_header("X-Sample-Fault", "hostile");
            return httplib::Server::HandlerResponse::Unhandled;
        case FaultKind::BadJson: {
            static const char* const bodies[] = {
                "{\"code\":1,\"data\":{\"stateCode\":1,\"message\":\"成功\",\"returnData\":[{\"comic_id\":10001,",
                "<br />\n<b>Warning</b>:  mysql_connect(): Too many connections in <b>/www/api/db.php</b> on line "
                "<b>12</b><br />\n{\"code\":1,\"data\":{\"stateCode\":1}}",
                "{\"code\":1,\"data\":{\"stateCode\":1,\"message\":\"成功\",\"returnData\":{}}}}garbage",
            };
            res.set_header("X-Sample-Fault", "json");
            res.set_content(bodies[faults.count(FaultKind::BadJson) % 3], "application/json; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }

    // ---- accounts ----

    // SMS codes "sent" and captchas drawn, under the accounts' lock; both bounded.
    std::map<std::string, std::string> smsCodes;   // by mobile number
    std::map<std::string, std::string> captchas;   // by device id
    std::map<std::string, std::string> faces;      // uploaded avatars by file name, served at "/face/"
    uint64_t codeCounter = 0;

    static bool isMobile(const std::string& m) {
        if (m.size() != 11 || m[0] != '1') return false;
        for (char c : m)
            if (c < '0' || c > '9') return false;
        return true;
    }

    // A new six-digit code for the number. There is no SMS here: the code is written to standard error
    // and to "sms.log" in the data folder, where a tester (or a test) reads it.
    std::string sendSmsCode(const std::string& mobile) {
        const std::string code = std::to_string(100000 + hashText(mobile + ":" + std::to_string(++codeCounter), options.seed) % 900000);
        if (smsCodes.size() >= 1000) smsCodes.erase(smsCodes.begin());
        smsCodes[mobile] = code;
        std::fprintf(stderr, "SMS to %s: code %s\n", mobile.c_str(), code.c_str());
        if (!options.dataDir.empty()) {
            if (std::FILE* f = std::fopen((options.dataDir + "/sms.log").c_str(), "a")) {
                std::fprintf(f, "%s %s\n", mobile.c_str(), code.c_str());
                std::fclose(f);
            }
        }
        return code;
    }

    // A code is good once: it is used up by the request that presents it.
    bool takeSmsCode(const std::string& mobile, const std::string& code) {
        auto it = smsCodes.find(mobile);
        if (it == smsCodes.end() || code.empty() || it->second != code) return false;
        smsCodes.erase(it);
        return true;
    }

    Json loginData(const Account& a) const { return Json::map({{"key", a.key}, {"user", userJson(a)}}); }

    void accountRoutes(const std::string& v3, const std::string& old) {
        api(v3 + "member/getmessage", [this](const auto& req, auto& res) {
            std::lock_guard<std::mutex> lock(accounts.mutex());
            const std::string mobile = param(req, "mobile");
            if (!isMobile(mobile)) return sendJson(res, envelope(-1, "手机号码格式不正确"));
            if (accounts.byName(mobile)) return sendJson(res, envelope(-2, "该手机号已注册，请直接登录"));
            sendSmsCode(mobile);
            sendJson(res, envelope(1, "验证码已发送，请注意查收"));
        });
        api(v3 + "member/mobilereg", [this](const auto& req, auto& res) {
            std::lock_guard<std::mutex> lock(accounts.mutex());
            const std::string mobile = param(req, "mobile"), password = param(req, "password");
            if (!takeSmsCode(mobile, param(req, "code"))) return sendJson(res, envelope(-1, "验证码错误或已过期"));
            if (password.size() < 8 || password.size() > 16) return sendJson(res, envelope(-3, "密码长度为8-16位"));
            Account* a = accounts.create(mobile, password, "手机用户" + mobile.substr(7));
            if (!a) return sendJson(res, envelope(-2, "该手机号已注册，请直接登录"));
            sendJson(res, envelope(1, "注册成功", loginData(*a)));
        });
        api(v3 + "member/checkIsYtoMobile", [this](const auto& req, auto& res) {
            std::lock_guard<std::mutex> lock(accounts.mutex());
            const std::string mobile = param(req, "mobile");
            if (!isMobile(mobile)) return sendJson(res, envelope(-1, "手机号码格式不正确"));
            sendSmsCode(mobile);
            // 1: a new number, whose account takes the number as its name; 2: the number has an account.
            sendJson(res, envelope(1, "验证码已发送", Json::map({{"action", accounts.byName(mobile) ? 2 : 1}})));
        });
        api(v3 + "member/loginByMobile", [this](const auto& req, auto& res) {
            std::lock_guard<std::mutex> lock(accounts.mutex());
            const std::string mobile = param(req, "mobile");
            if (!takeSmsCode(mobile, param(req, "code"))) return sendJson(res, envelope(-1, "验证码错误或已过期"));
            Account* a = accounts.byName(mobile);
            if (!a) a = accounts.create(mobile, "", "手机用户" + mobile.substr(7));
            if (!a) return sendJson(res, envelope(-2, "登录失败"));
            sendJson(res, envelope(1, "登录成功", loginData(*a)));
        });
        api(v3 + "member/resetYtoToKuvPassWord", [this](const auto& req, auto& res) {
            std::lock_guard<std::mutex> lock(accounts.mutex());
            Account* a = signedInOrRefuse(req, res);
            if (!a) return;
            const std::string password = param(req, "password"), name = param(req, "username");
            if (password != param(req, "repassword")) return sendJson(res, envelope(-1, "两次密码不一致"));
            if (password.size() < 8) return sendJson(res, envelope(-2, "密码长度不能小于8位"));
            if (!name.empty() && name != a->username) {
                if (accounts.byName(name)) return sendJson(res, envelope(-3, "该用户名已被使用"));
                a->username = name;
            }
            a->password = password;
            sendJson(res, envelope(1, "修改成功", loginData(*a)));
        });
        api(v3 + "member/reg", [this](const auto& req, auto& res) {
            std::lock_guard<std::mutex> lock(accounts.mutex());
            const std::string name = param(req, "username"), password = param(req, "password");
            const std::string device = param(req, "device_id"), captcha = param(req, "captcha");
            // Every registration by name asks for the captcha last drawn for the device.
            auto it = captchas.find(device);
            if (captcha.empty() || it == captchas.end() || it->second != captcha) {
                if (it != captchas.end() && !captcha.empty()) captchas.erase(it);
                return sendJson(res, envelope(-1301, captcha.empty() ? "请输入验证码" : "验证码错误"));
            }
            captchas.erase(it);
            if (name.size() < 6 || password.size() < 5) return sendJson(res, envelope(-1, "用户名或密码不符合要求"));
            Account* a = accounts.create(name, password, name);
            if (!a) return sendJson(res, envelope(-2, "该用户名已被注册"));
            sendJson(res, envelope(1, "注册成功", loginData(*a)));
        });
        // The captcha picture: not an API reply, the bytes of a JPEG.
        server.Get(v3 + "member/getregcaptcha", [this](const httplib::Request& req, httplib::Response& res) {
            std::string code;
            {
                std::lock_guard<std::mutex> lock(accounts.mutex());
                static const char letters[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
                uint64_t h = hashText(param(req, "device_id") + ":" + std::to_string(++codeCounter), options.seed);
                for (int i = 0; i < 4; ++i, h /= 32) code += letters[h % 32];
                if (captchas.size() >= 1000) captchas.erase(captchas.begin());
                captchas[param(req, "device_id")] = code;
            }
            std::fprintf(stderr, "captcha for %s: %s\n", param(req, "device_id").c_str(), code.c_str());
            res.set_content(Pictures::captcha(code), "image/jpeg");
        });
        api(old + "reg.php", [this](const auto& req, auto& res) {
            std::lock_guard<std::mutex> lock(accounts.mutex());
            Account* a = accounts.create(param(req, "username"), param(req, "password"), param(req, "nickname"));
            if (!a) {
                sendJson(res, Json::map({{"code", -1}, {"message", "该账号已被注册"}, {"key", Json()}, {"user", Json()}}));
                return;
            }
            sendJson(res, Json::map({{"code", 1}, {"message", "注册成功"}, {"key", a->key}, {"user", userJson(*a)}}));
        });
        // The profile: nickname and e-mail from a form, or the avatar as a multipart upload (read raw,
        // see preRoute).
        api(v3 + "member/modify", [this](const auto& req, auto& res) { modify(req, res); });
        server.Get(R"(/face/([0-9A-Za-z_.-]+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(accounts.mutex());
            auto it = faces.find(req.matches[1].str());
            if (it == faces.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "image/png");
        });
        auto page = [](const std::string& title, const std::string& body) {
            return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><h1>" +
                   title + "</h1>" + body + "</body></html>\n";
        };
        server.Get("/member/get_password.php", [page](const httplib::Request&, httplib::Response& res) {
            res.set_content(page("找回密码", "<p>示例服务没有邮件，测试账号的密码见说明。</p>"), "text/html; charset=utf-8");
        });
        server.Get(R"(/sign/rank/([^/]+))", [page](const httplib::Request& req, httplib::Response& res) {
            res.set_content(page("签到排名", "<p>用户 " + req.matches[1].str() + "</p><ol><li>会员读者</li><li>测试读者</li></ol>"),
                            "text/html; charset=utf-8");
        });
        server.Get(R"(/sign/([^/]+)/([^/]+))", [page](const httplib::Request& req, httplib::Response& res) {
            const std::string uid = req.matches[1].str();
            // Signing reloads the page; the client asks a logged-out reader to log in first.
            const std::string body = uid == "-2" ? "<p>登录后才可以签到</p><button onclick=\"location.reload()\">签到</button>"
                                                 : "<p>用户 " + uid + " 今日已签到</p>";
            res.set_content(page("每日签到", body), "text/html; charset=utf-8");
        });
        // The partner's login page: one link per test account to the return address with its ticket.
        server.Get("/yto/wap/", [page](const httplib::Request& req, httplib::Response& res) {
            const std::string back = req.get_param_value("returnURL");
            std::string links;
            for (const char* name : {"test", "vip", "poor"})
                links += "<p><a href=\"" + back + "?ticket=yto-" + name + "\">" + name + "</a></p>";
            res.set_content(page("云途通行证", links), "text/html; charset=utf-8");
        });
        server.Get("/yto/cas/logout", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok\n", "text/plain");
        });
    }

    void modify(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        const std::string rawBody = req.has_header("X-Sample-Upload") ? req.body : std::string();
        Account* a = signedInOrRefuse(req, res);
        if (!a) return;
        static const std::string kFileHead = "Content-Type: image/png\n\n";
        static const std::string kAfterFile = "--kuvform\nContent-Disposition: form-data; name=\"submit\"";
        const size_t head = rawBody.find(kFileHead);
        const size_t tail = rawBody.rfind(kAfterFile);
        if (head != std::string::npos && tail != std::string::npos && tail > head + kFileHead.size()) {
            std::string picture = rawBody.substr(head + kFileHead.size(), tail - head - kFileHead.size());
            if (picture.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 && picture.compare(0, 3, "\xff\xd8\xff") != 0) {
                sendJson(res, envelope(-1, "头像格式不正确"));
                return;
            }
            // One picture per account, under a new name each time so that image caches see the change.
            const std::string name = a->userId + "-" + std::to_string(++codeCounter) + ".png";
            if (!a->facePath.empty()) faces.erase(a->facePath.substr(5));
            faces[name] = std::move(picture);
            a->facePath = "face/" + name;
            sendJson(res, envelope(1, "修改成功", loginData(*a)));
            return;
        }
        if (std::string n = param(req, "nickname"); !n.empty()) a->nickname = n;
        if (std::string e = param(req, "email"); !e.empty()) a->email = e;
        sendJson(res, envelope(1, "修改成功", loginData(*a)));
    }

    void login(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        Account* a = accounts.login(param(req, "username"), param(req, "password"));
        if (!a) {
            sendJson(res, envelope(0, "用户名或密码错误"));
            return;
        }
        sendJson(res, envelope(1, "登录成功", Json::map({{"key", a->key}, {"user", userJson(*a)}})));
    }

    // The outside-account login. There is no outside platform here: the open id is the account's user
    // name, the access token its password, and the site mark must be the account's own site ("qq" for
    // the QQ account).
    void openLogin(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        Account* a = accounts.login(param(req, "open_id"), param(req, "access_token"));
        if (!a || a->site != param(req, "site_mark")) {
            sendJson(res, envelope(0, "第三方登录失败"));
            return;
        }
        sendJson(res, envelope(1, "登录成功", Json::map({{"key", a->key}, {"user", userJson(*a)}})));
    }

    // The partner web ticket login. There is no partner web page here: the ticket of a test account is
    // "yto-" and its user name.
    void partnerLogin(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        const std::string ticket = param(req, "session_id");
        Account* a = nullptr;
        if (ticket.rfind("yto-", 0) == 0) {
            for (const auto& candidate : accounts.all())
                if (candidate.username == ticket.substr(4)) a = accounts.byKey(candidate.key);
        }
        if (!a) {
            sendJson(res, envelope(0, "云途登录失败"));
            return;
        }
        sendJson(res, envelope(1, "登录成功", Json::map({{"key", a->key}, {"user", userJson(*a)}})));
    }

    void oldLogin(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        Account* a = accounts.login(param(req, "username"), param(req, "password"));
        if (!a) {
            sendJson(res, Json::map({{"code", 0}, {"message", "用户名或密码错误"}, {"key", Json()}, {"user", Json()}}));
            return;
        }
        sendJson(res, Json::map({{"code", 1}, {"message", "登录成功"}, {"key", a->key}, {"user", userJson(*a)}}));
    }

    void autoLogin(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        Account* a = accounts.byKey(param(req, "key"));
        if (!a) {
            sendJson(res, Json::map({{"code", 0},
                                     {"msg", "登录已过期，请重新登录"},
                                     {"data", Json::map({{"stateCode", -1}, {"message", "登录已过期"}})}}));
            return;
        }
        Json reply = envelope(1, "自动登录成功", Json::map({{"key", a->key}, {"user", userJson(*a)}}));
        reply.set("public_var", Json::map({{"qq_app_id", 100000001}}));
        sendJson(res, reply);
    }

    void detail(const httplib::Request& req, httplib::Response& res) {
        const Comic* c = catalogue.comic(intParam(req, "comicid", -1));
        if (!c) {
            sendJson(res, envelope(0, "漫画不存在"));
            return;
        }
        std::lock_guard<std::mutex> lock(accounts.mutex());
        const Account* a = accounts.byKey(param(req, "key"));
        Json chapters = Json::list();
        for (const auto& ch : c->chapters) chapters.push(chapterJson(ch, a));
        sendJson(res, envelope(1, "成功", Json::map({{"comic", comicJson(*c)}, {"chapter_list", chapters}})));
    }

    void chapter(const httplib::Request& req, httplib::Response& res) {
        const Comic* c = nullptr;
        const Chapter* ch = catalogue.chapter(intParam(req, "chapter_id", -1), &c);
        if (!ch) {
            sendJson(res, envelope(0, "章节不存在"));
            return;
        }
        {
            std::lock_guard<std::mutex> lock(accounts.mutex());
            if (!chapterReadable(*ch, accounts.byKey(param(req, "key")))) {
                sendJson(res, envelope(2, kindNow(*ch) == ChapterKind::Coin ? "该章节需要购买后阅读" : "该章节为VIP章节",
                                       Json::list()));
                return;
            }
        }
        Json pages = Json::list();
        for (const auto& p : ch->pages) {
            size_t comments = tucaoOfPage(p.id).size();
            Json j = Json::map();
            j.set("image_id", std::to_string(p.id));
            j.set("location", Pictures::pagePath(c->id, ch->id, p.id, 0));
            j.set("width", p.index % 4 == 3 ? Json(std::to_string(p.width)) : Json(p.width));
            j.set("height", p.height);
            j.set("total_tucao", comments == 0 && p.index % 2 ? Json() : Json(comments));
            j.set("domain", base);
            j.set("img05", Pictures::pagePath(c->id, ch->id, p.id, 5));
            j.set("img50", Pictures::pagePath(c->id, ch->id, p.id, 50));
            pages.push(std::move(j));
        }
        sendJson(res, envelope(1, "成功", pages));
    }

    void size(const httplib::Request& req, httplib::Response& res) {
        int64_t total = 0;
        for (int64_t id : numbersIn(param(req, "chapterIds")))
            if (const Chapter* ch = catalogue.chapter(id)) total += ch->sizeBytes;
        // The total comes as numeric text, as the real service sends it.
        sendJson(res, envelope(1, "成功", Json::map({{"webp_50", std::to_string(total)}})));
    }

    // Buys the coin chapters of one comic for an account; the message says how it went.
    bool buyChapters(Account& a, const Comic& c, const std::vector<int64_t>& ids, std::string& message) {
        int64_t cost = 0;
        std::vector<int64_t> toBuy;
        for (int64_t id : ids) {
            const Comic* owner = nullptr;
            const Chapter* ch = catalogue.chapter(id, &owner);
            if (!ch || owner != &c) {
                message = "章节不存在";
                return false;
            }
            if (chapterReadable(*ch, &a)) continue;
            if (kindNow(*ch) != ChapterKind::Coin) {
                message = "该章节为VIP章节,请购买VIP";
                return false;
            }
            cost += ch->price;
            toBuy.push_back(id);
        }
        if (ids.empty()) {
            message = "请选择章节";
            return false;
        }
        if (cost > a.coins) {
            message = "蓝蛟币余额不足,请充值";
            return false;
        }
        a.coins -= cost;
        a.bought.insert(toBuy.begin(), toBuy.end());
        if (cost > 0)
            keepRecord(a.coinLog, CoinRecord{"购买《" + c.name + "》" + std::to_string(toBuy.size()) + "个章节", -cost, unixNow()});
        message = toBuy.empty() ? "章节已购买" : "购买成功,消费" + std::to_string(cost) + "蓝蛟币";
        return true;
    }

    void buy(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        Account* a = accounts.byKey(param(req, "key"));
        if (!a) {
            sendJson(res, refused("请先登录"));
            return;
        }
        const Comic* c = catalogue.comic(intParam(req, "comicId", -1));
        if (!c) {
            sendJson(res, refused("漫画不存在"));
            return;
        }
        std::string message;
        bool ok = buyChapters(*a, *c, numbersIn(param(req, "chapter")), message);
        sendJson(res, envelope(ok ? 1 : 0, message, ok ? Json::map({{"coin", a->coins}}) : Json()));
    }

    // The monthly tickets of a comic and of the reader ("get"), or a vote of 1 to 3 of the reader's
    // tickets ("cast"; at most 3 a comic a month). Both answer the figures after the request.
    void ticket(const httplib::Request& req, httplib::Response& res, bool cast) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        Account* a = accounts.byKey(param(req, "key"));
        if (!a) {
            sendJson(res, refused("请先登录"));
            return;
        }
        const Comic* c = catalogue.comic(intParam(req, "comicid", -1));
        if (!c) {
            sendJson(res, refused("漫画不存在"));
            return;
        }
        int64_t& castHere = ticketsCast[{a->key, c->id}];
        if (cast) {
            const int64_t n = intParam(req, "pTicketNum");
            if (n < 1 || n > 3) {
                sendJson(res, refused("月票数量不正确"));
                return;
            }
            if (n > a->tickets) {
                sendJson(res, refused("剩余月票不足"));
                return;
            }
            if (castHere + n > 3) {
                sendJson(res, refused("本月为这部漫画投的月票已满"));
                return;
            }
            a->tickets -= n;
            castHere += n;
            keepRecord(a->ticketsCast, TicketRecord{c->id, c->name, n, unixNow()});
            monthTickets[c->id] += n;
        }
        auto totalOf = [this](const Comic& comic) { return comic.ticketTotal + monthTickets[comic.id]; };
        const int64_t total = totalOf(*c);
        int64_t rank = 1;
        for (const Comic& other : catalogue.comics()) rank += totalOf(other) > total;
        const int64_t vote = 3 - castHere;
        sendJson(res, envelope(1, cast ? "投票成功" : "",
                               Json::map({{"total_ticket", total},
                                          {"rank", rank},
                                          {"month_ticket", monthTickets[c->id]},
                                          {"ticketNum", a->tickets},
                                          {"voteNum", vote},
                                          {"allowCast", a->tickets > 0 && vote > 0 ? 1 : 0}})));
    }

    // An order for coins ("product" "coin", "product_num" coins) or VIP ("vip", months). The Alipay and
    // WeChat order carries the keys the client hands to the payment SDK; the online-bank order the
    // address of the bank's page. Nothing here signs anything.
    void payOrder(const httplib::Request& req, httplib::Response& res, bool bank) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        Account* a = signedInOrRefuse(req, res);
        if (!a) return;
        const std::string product = param(req, "product");
        const std::string way = param(req, "way");
        const int64_t count = intParam(req, "product_num");
        const int64_t rmb = intParam(req, "rmb");
        if ((product != "coin" && product != "vip") || count <= 0 || rmb <= 0) {
            sendJson(res, envelope(-1, "订单参数错误"));
            return;
        }
        if (way != "alipay" && (bank || way != "wechat")) {
            sendJson(res, envelope(-1, "不支持的支付方式"));
            return;
        }
        const std::string id = "KP" + std::to_string(started) + "-" + std::to_string(nextPayOrder++);
        payOrders[id] = {a->key, product, count, false, rmb, {}};
        const std::string subject = product == "coin" ? std::to_string(count) + "蓝蛟币" : std::to_string(count) + "个月VIP";
        Json order;
        if (bank)
            order = Json::map({{"url", url("bank/pay.html?order_id=" + id)}, {"order_id", id}});
        else if (way == "wechat")
            order = Json::map({{"orderid", id},
                               {"appid", "wxsample"},
                               {"package", "Sign=WXPay"},
                               {"partnerid", "1000000001"},
                               {"timestamp", unixNow()},
                               {"sign", "SAMPLESIGN"},
                               {"noncestr", "n" + std::to_string(nextPayOrder)},
                               {"prepayid", "prepay-" + id}});
        else
            order = Json::map({{"body", subject},
                               {"code", 1},
                               {"message", "out_trade_no=\"" + id + "\"&subject=\"" + subject + "\"&total_fee=\"" +
                                               std::to_string(rmb) + "\"&sign=\"SAMPLESIGN\""},
                               {"notify_url", url("pay/notify")},
                               {"out_trade_no", id},
                               {"partner", "2088000000000001"},
                               {"seller", "pay@sample.invalid"},
                               {"subject", subject},
                               {"total_fee", std::to_string(rmb)}});
        sendJson(res, envelope(1, "下单成功", order));
    }

    // An order is paid once its payment channel settled it (the pay SDKs' processor paths, the bank
    // page): 2 with the account; 0 while it waits. Unknown orders answer 1 (failed).
    void payState(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        auto it = payOrders.find(param(req, "order_id"));
        Account* a = it == payOrders.end() ? nullptr : accounts.byKey(it->second.key);
        if (!a) {
            sendJson(res, envelope(1, "订单不存在"));
            return;
        }
        if (!it->second.paid) {
            sendJson(res, envelope(0, "订单未支付"));
            return;
        }
        sendJson(res, envelope(2, "支付成功", Json::map({{"key", a->key}, {"user", userJson(*a)}})));
    }

    // The older purchase names no parameters of its own; the usual names are all accepted.
    void oldBuy(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        Account* a = accounts.byKey(param(req, "key"));
        if (!a) {
            sendJson(res, Json::map({{"code", -1}, {"message", "请先登录"}}));
            return;
        }
        int64_t comicId = -1;
        for (const char* name : {"comic_id", "comicId", "comicid"})
            if (req.has_param(name)) comicId = intParam(req, name, -1);
        std::vector<int64_t> ids;
        for (const char* name : {"chapter_ids", "chapter_id", "chapterIds", "chapterIdArray", "chapter"})
            if (req.has_param(name) && ids.empty()) ids = numbersIn(param(req, name));
        const Comic* c = catalogue.comic(comicId);
        if (!c && !ids.empty()) {
            const Comic* owner = nullptr;
            if (catalogue.chapter(ids.front(), &owner)) c = owner;
        }
        if (!c) {
            sendJson(res, Json::map({{"code", 0}, {"message", "漫画不存在"}}));
            return;
        }
        std::string message;
        bool ok = buyChapters(*a, *c, ids, message);
        sendJson(res, Json::map({{"code", ok ? 1 : 0}, {"message", message}}));
    }

    // A finished share of a logged-in reader: for seven days the account reads the chapters under the
    // seven-day lock (its "share" is 1 meanwhile) and gets a few coins; a share while that is in force
    // adds nothing. Without a login there is no account to reward.
    void share(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        Account* a = accounts.byKey(param(req, "key"));
        const std::string userId = a ? a->userId : std::string();
        const std::string expected = md5Hex("k4Tz7m" + param(req, "snum") + param(req, "stime") + userId);
        if (param(req, "sharekey") != expected) {
            sendJson(res, refused("分享校验失败"));
            return;
        }
        if (!a) {
            sendJson(res, refused("请先登录"));
            return;
        }
        if (shareRewardInForce(*a)) {
            sendJson(res, envelope(2, "已经分享过了", Json::map({{"coin", a->coins}})));
            return;
        }
        a->shareRewardUntil = unixNow() + kSevenDays;
        a->coins += 5;
        sendJson(res, envelope(1, "分享成功,获得5蓝蛟币", Json::map({{"coin", a->coins}})));
    }

    void tucaoGet(const httplib::Request& req, httplib::Response& res) {
        auto all = tucaoOfPage(intParam(req, "image_id", -1));
        const std::string type = param(req, "type");
        int64_t pageSize = std::clamp<int64_t>(intParam(req, "page_size", 200), 1, 500);
        std::vector<const Tucao*> picked;
        if (type == "prev_page") {
            int64_t first = intParam(req, "first_id", 0);
            std::sort(all.begin(), all.end(), [](const Tucao& x, const Tucao& y) { return x.id < y.id; });
            for (const auto& t : all)
                if (t.id > first && int64_t(picked.size()) < pageSize) picked.push_back(&t);
        } else {
            std::sort(all.begin(), all.end(), [](const Tucao& x, const Tucao& y) { return x.id > y.id; });
            int64_t last = type == "all" ? INT64_MAX : intParam(req, "last_id", INT64_MAX);
            for (const auto& t : all)
                if (t.id < last && (type == "all" || int64_t(picked.size()) < pageSize)) picked.push_back(&t);
        }
        Json list = Json::list();
        for (const Tucao* t : picked) list.push(tucaoJson(*t));
        sendJson(res, envelope(1, "成功", list));
    }

    static Json editReply(int code, const std::string& message) {
        return Json::map({{"code", code}, {"message", message}});
    }

    void tucaoAdd(const httplib::Request& req, httplib::Response& res) {
        std::string userId, nickname;
        {
            std::lock_guard<std::mutex> lock(accounts.mutex());
            Account* a = accounts.byKey(param(req, "key"));
            if (!a) {
                sendJson(res, editReply(-1, "请先登录"));
                return;
            }
            userId = a->userId;
            nickname = a->nickname;
        }
        const int64_t pageId = intParam(req, "image_id", -1);
        const Comic* c = nullptr;
        const Chapter* ch = nullptr;
        if (!catalogue.page(pageId, &c, &ch)) {
            sendJson(res, editReply(0, "图片不存在"));
            return;
        }
        std::string content = param(req, "content");
        if (content.empty()) {
            sendJson(res, editReply(0, "内容不能为空"));
            return;
        }
        content = std::string(utf8Prefix(content, 600));  // bounded, never mid-character
        Tucao t;
        t.pageId = pageId;
        t.comicId = c->id;
        t.content = content;
        t.userId = userId;
        t.nickname = nickname;
        t.x = std::max<int64_t>(0, intParam(req, "x"));
        t.y = std::max<int64_t>(0, intParam(req, "y"));
        t.w = std::max<int64_t>(1, intParam(req, "w", 100));
        t.h = std::max<int64_t>(1, intParam(req, "h", 40));
        t.color = intParam(req, "color");
        t.back = intParam(req, "back");
        t.createTime = intParam(req, "create_time", unixNow());
        std::lock_guard<std::mutex> lock(tucaoMutex);
        auto& list = ownTucao[pageId];
        if (list.size() >= 1000) list.erase(list.begin());  // bounded per page
        t.id = nextTucaoId++;
        list.push_back(t);
        Json reply = editReply(1, "发布成功");
        reply.set("tucao_id", std::to_string(t.id));
        sendJson(res, reply);
    }

    // The comment with that id written by the account of the request; nullptr otherwise (tucaoMutex held).
    Tucao* ownComment(int64_t id, const std::string& userId, bool& exists) {
        exists = false;
        for (auto& [page, list] : ownTucao) {
            for (auto& t : list) {
                if (t.id != id) continue;
                exists = true;
                return t.userId == userId ? &t : nullptr;
            }
        }
        return nullptr;
    }

    std::string userIdOf(const httplib::Request& req) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        Account* a = accounts.byKey(param(req, "key"));
        return a ? a->userId : std::string();
    }

    void tucaoEdit(const httplib::Request& req, httplib::Response& res) {
        const std::string userId = userIdOf(req);
        if (userId.empty()) {
            sendJson(res, editReply(-1, "请先登录"));
            return;
        }
        std::lock_guard<std::mutex> lock(tucaoMutex);
        bool exists = false;
        Tucao* t = ownComment(intParam(req, "tucao_id", -1), userId, exists);
        if (!t) {
            sendJson(res, editReply(0, exists ? "只能修改自己的吐槽" : "吐槽不存在"));
            return;
        }
        if (req.has_param("x")) t->x = std::max<int64_t>(0, intParam(req, "x"));
        if (req.has_param("y")) t->y = std::max<int64_t>(0, intParam(req, "y"));
        if (req.has_param("w")) t->w = std::max<int64_t>(1, intParam(req, "w"));
        if (req.has_param("h")) t->h = std::max<int64_t>(1, intParam(req, "h"));
        sendJson(res, editReply(1, "修改成功"));
    }

    void tucaoDelete(const httplib::Request& req, httplib::Response& res) {
        const std::string userId = userIdOf(req);
        if (userId.empty()) {
            sendJson(res, editReply(-1, "请先登录"));
            return;
        }
        const int64_t id = intParam(req, "tucao_id", -1);
        std::lock_guard<std::mutex> lock(tucaoMutex);
        bool exists = false;
        if (!ownComment(id, userId, exists)) {
            sendJson(res, editReply(0, exists ? "只能删除自己的吐槽" : "吐槽不存在"));
            return;
        }
        for (auto& [page, list] : ownTucao)
            list.erase(std::remove_if(list.begin(), list.end(), [&](const Tucao& t) { return t.id == id; }), list.end());
        sendJson(res, editReply(1, "删除成功"));
    }

    // Comics of a list filter, in the list's order.
    std::vector<const Comic*> filtered(const std::string& argName, const std::string& argValue) const {
        std::vector<const Comic*> out;
        for (const auto& c : catalogue.comics()) out.push_back(&c);
        auto by = [&](auto key) {
            std::stable_sort(out.begin(), out.end(), [&](const Comic* a, const Comic* b) { return key(a) > key(b); });
        };
        auto keep = [&](auto pred) { out.erase(std::remove_if(out.begin(), out.end(), [&](const Comic* c) { return !pred(c); }), out.end()); };
        const int64_t v = leadingInt(argValue, -1);
        if (argName == "sort") {
            if (v == 1) by([](const Comic* c) { return c->clickTotal; });
            else by([](const Comic* c) { return c->lastUpdateTime; });
        } else if (argName == "cate" || argName == "sortId" || argName == "cate_id") {
            keep([&](const Comic* c) { return c->category.id == v || c->category.name == argValue; });
        } else if (argName == "rank" || argName == "topic") {
            switch (v) {
            case 1: by([](const Comic* c) { return c->clickTotal; }); break;
            case 2:
                if (argName == "rank") by([](const Comic* c) { return c->ticketTotal; });
                else by([](const Comic* c) { return c->chapters.front().releaseTime; });
                break;
            case 3:
                if (argName == "rank") by([](const Comic* c) { return c->chapters.front().releaseTime; });
                else keep([](const Comic* c) { return c->seriesStatus == 1; });
                break;
            case 4:
                if (argName == "rank") keep([](const Comic* c) { return c->seriesStatus == 1; });
                else keep([](const Comic* c) { return c->isVip != 0; });
                break;
            default: out.clear();  // a list the service has nothing for
            }
        } else if (argName == "author") {
            keep([&](const Comic* c) { return c->author == argValue; });
        } else if (argName == "vip") {
            keep([](const Comic* c) { return c->isVip != 0; });
        } else if (argName == "free") {
            keep([](const Comic* c) { return c->isVip == 0; });
        }
        return out;
    }

    static std::string extraFor(const std::string& argName, const std::string& argValue, const Comic& c) {
        if (argName != "rank") return {};
        switch (leadingInt(argValue)) {
        case 1: return "人气 " + std::to_string(c.clickTotal / 10000) + "万";
        case 2: return "月票 " + std::to_string(c.ticketTotal);
        default: return {};
        }
    }

    void comicList(const httplib::Request& req, httplib::Response& res) {
        const std::string argName = param(req, "argName"), argValue = param(req, "argValue");
        auto comics = filtered(argName, argValue);
        int64_t page = std::max<int64_t>(1, intParam(req, "page", 1));
        int64_t size = std::clamp<int64_t>(intParam(req, "size", 30), 1, 100);
        Json rows = Json::list();
        for (int64_t i = (page - 1) * size; i < int64_t(comics.size()) && i < page * size; ++i)
            rows.push(listRow(*comics[size_t(i)], extraFor(argName, argValue, *comics[size_t(i)])));
        Json reply = envelope(1, "成功", rows);
        reply.set("total", int64_t(comics.size()));
        sendJson(res, reply);
    }

    void rankList(const httplib::Request&, httplib::Response& res) {
        struct R {
            const char* name;
            const char* d1;
            const char* d2;
            int id;
        };
        const R ranks[] = {{"人气榜", "最受欢迎的漫画", "每日更新", 1},
                           {"月票榜", "读者投票", "每月清零", 2},
                           {"新作榜", "新鲜出炉", "最新上架", 3},
                           {"完结榜", "一口气看完", "已完结", 4},
                           {"新人榜", "新人作者", "敬请期待", 5}};
        Json list = Json::list();
        for (const auto& r : ranks)
            list.push(Json::map({{"rankingName", r.name},
                                 {"rankingDescription1", r.d1},
                                 {"rankingDescription2", r.d2},
                                 {"cover", icon("rank" + std::to_string(r.id))},
                                 {"argCon", "2"},
                                 {"argName", "rank"},
                                 {"argValue", r.id},
                                 {"explainUrl", ""}}));
        sendJson(res, envelope(1, "成功", Json::map({{"version", 3}, {"rankinglist", list}})));
    }

    void sortList(const httplib::Request&, httplib::Response& res) {
        Json list = Json::list();
        for (const auto& cat : catalogue.categories())
            list.push(Json::map({{"sortId", cat.id},
                                 {"sortName", cat.name},
                                 {"cover", icon("sort" + std::to_string(cat.id))},
                                 {"argName", "cate"},
                                 {"argValue", cat.id},
                                 {"argCon", 0}}));
        sendJson(res, envelope(1, "成功", Json::map({{"version", 2}, {"rankinglist", list}})));
    }

    // Special topics: a picture, a title and the topic page. "id" comes as a number or a text;
    // "is_comment" 1 asks the client to open the page with the user's key.
    void specialItems(const httplib::Request&, httplib::Response& res) {
        struct Topic {
            const char* picture;
            const char* title;
            int isComment;
        };
        Json list = Json::list();
        int n = 0;
        for (Topic t : {Topic{"special1", "夏日特辑", 1}, Topic{"special2", "热血少年", 0}, Topic{"special3", "四格日常", 0},
                        Topic{"special4", "完结经典", 1}}) {
            ++n;
            list.push(Json::map({{"id", n % 2 ? Json(n) : Json(std::to_string(n))},
                                 {"title", t.title},
                                 {"link_url", url("web/" + std::string(t.picture) + ".html")},
                                 {"Image_url_default", url("img/banner/" + std::string(t.picture) + ".jpg")},
                                 {"is_comment", t.isComment}}));
        }
        sendJson(res, envelope(1, "成功", Json::map({{"dataList", list}})));
    }

    Json banner(int linkType, const std::string& picture, Json comicId, const std::string& wapUrl,
                const std::string& argName, Json argValue, const std::string& title) const {
        return Json::map({{"linkType", linkType},
                          {"bannerType", 1},
                          {"bigImageUrl", url("img/banner/" + picture + ".jpg")},
                          {"defaultImageUrl", url("img/banner/" + picture + ".jpg")},
                          {"smallImageUrl", url("img/banner/" + picture + ".jpg")},
                          {"comicId", std::move(comicId)},
                          {"wapUrl", wapUrl},
                          {"argName", argName},
                          {"argValue", std::move(argValue)},
                          {"specialTopicId", ""},
                          {"specialTitle", title}});
    }

    void boutique(const httplib::Request&, httplib::Response& res) {
        const auto& comics = catalogue.comics();
        Json items = Json::list();
        Json gallery = Json::list();
        gallery.push(banner(1, "gallery1", std::to_string(comics[0].id), "", "", "", comics[0].name));
        gallery.push(banner(0, "gallery2", Json(), "", "topic", 2, "新作上架"));
        gallery.push(banner(2, "gallery3", Json(), url("web/special.html"), "", "", "夏日特辑"));
        gallery.push(banner(-1, "gallery4", Json(), "", "", "", "每日签到"));
        items.push(Json::map({{"itemViewType", 2}, {"galleryItems", gallery}, {"textItems", Json::list()}}));

        struct Block {
            const char* title;
            int topic;
        };
        for (Block b : {Block{"热门推荐", 1}, Block{"新作上架", 2}, Block{"完结佳作", 3}, Block{"VIP专区", 4},
                        Block{"编辑推荐", 5}}) {
            Json list = Json::list();
            auto picked = filtered("topic", std::to_string(b.topic));
            for (size_t i = 0; i < picked.size() && i < 6; ++i) list.push(recommendItem(*picked[i]));
            items.push(Json::map({{"itemViewType", 0},
                                  {"argName", "topic"},
                                  {"argValue", b.topic},
                                  {"title", b.title},
                                  {"titleIconUrl", icon("topic" + std::to_string(b.topic))},
                                  {"titleWithIcon", b.title},
                                  {"comicListItems", list}}));
            if (b.topic == 2) {
                const Comic& free = comics[3];
                items.push(Json::map(
                    {{"itemViewType", 3},
                     {"title", "限时免费"},
                     {"comicListItems",
                      Json::list().push(Json::map({{"comic_id", free.id},
                                                   {"name", free.name},
                                                   {"cover", url(Pictures::coverPath(free.id, false))},
                                                   {"description", free.description.empty() ? Json() : Json(free.description)}}))}}));
            }
        }
        Json slots = Json::list();
        for (int i = 1; i <= 4; ++i)
            slots.push(banner(i == 1 ? 1 : 0, "slot" + std::to_string(i), i == 1 ? Json(comics[1].id) : Json(), "",
                              i == 1 ? "" : "rank", i == 1 ? Json("") : Json(i), "活动" + std::to_string(i)));
        items.push(Json::map({{"itemViewType", 1}, {"bannerItems", slots}}));
        sendJson(res, envelope(1, "成功", Json::map({{"dataList", items}})));
    }

    // The cloud shelf: "data" is Base64 of records "id|add|time|1" or "id|delete|time|1", each
    // followed by "^" in a list; "query" "2" asks for no shelf in the reply.
    void shelf(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        Account* a = signedInOrRefuse(req, res);
        if (!a) return;
        std::string records;
        if (req.has_param("data")) {
            auto decoded = base64Decode(param(req, "data"));
            if (!decoded) {
                sendJson(res, envelope(-20, "系统错误"));
                return;
            }
            records = *decoded;
        }
        size_t start = 0;
        while (start < records.size()) {
            size_t end = records.find('^', start);
            if (end == std::string::npos) end = records.size();
            std::string rec = records.substr(start, end - start);
            start = end + 1;
            size_t p1 = rec.find('|');
            size_t p2 = p1 == std::string::npos ? p1 : rec.find('|', p1 + 1);
            if (p2 == std::string::npos) continue;
            int64_t id = leadingInt(rec.substr(0, p1), -1);
            std::string action = rec.substr(p1 + 1, p2 - p1 - 1);
            double when = std::atof(rec.substr(p2 + 1).c_str());
            if (!catalogue.comic(id)) continue;
            if (action == "add") {
                auto& e = a->shelf[id];
                if (e.comicId == 0) e = {id, when, unixNow()};
                else e.addTime = when;
            } else if (action == "delete") {
                a->shelf.erase(id);
            }
        }
        if (param(req, "query") == "2") {
            sendJson(res, envelope(1, "成功", Json("")));
            return;
        }
        Json list = Json::list();
        for (const auto& [id, e] : a->shelf) list.push(shelfJson(*a, e));
        sendJson(res, envelope(1, "成功", list));
    }

    void favHistory(const httplib::Request& req, httplib::Response& res, bool set) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        Account* a = nullptr;
        const std::string userId = param(req, "user_id");
        for (const auto& acc : accounts.all())
            if (acc.userId == userId) a = accounts.byKey(acc.key);
        if (!a) {
            sendJson(res, Json::map({{"code", 0}, {"msg", "用户不存在"}}));
            return;
        }
        if (set) {
            a->favHistory = std::string(utf8Prefix(param(req, "str"), 1 << 20));
            sendJson(res, envelope(1, "成功"));
            return;
        }
        Json data = Json::map({{"stateCode", 1}, {"message", "成功"}, {"history", a->favHistory}});
        sendJson(res, Json::map({{"code", 1}, {"data", data}}));
    }

    void readHistory(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        Account* a = accounts.byKey(param(req, "key"));
        if (!a) {
            sendJson(res, Json::map({{"code", -1}, {"msg", "用户没有登录"}, {"data", Json::map({{"message", "用户没有登录"}})}}));
            return;
        }
        std::vector<const HistoryEntry*> entries;
        for (const auto& [id, e] : a->history) entries.push_back(&e);
        std::sort(entries.begin(), entries.end(), [](auto* x, auto* y) { return x->readTime > y->readTime; });
        Json list = Json::list();
        for (const auto* e : entries) list.push(historyJson(*a, *e));
        sendJson(res, envelope(1, "成功", list));
    }

    // The page-read log: Base64 of a JSON map {"m<comic>": {"lr": "<chapter>_<page>", "cps": {...}}}.
    void readLog(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(accounts.mutex());
        Account* a = signedInOrRefuse(req, res);
        if (!a) return;
        auto decoded = base64Decode(param(req, "image_ids"));
        if (!decoded) {
            sendJson(res, envelope(0, "数据格式错误"));
            return;
        }
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        if (parser.parse(*decoded).get(root) || !root.is_object()) {
            sendJson(res, envelope(0, "数据格式错误"));
            return;
        }
        int recorded = 0;
        for (auto field : root.get_object()) {
            std::string_view key = field.key;
            if (key.size() < 2 || key[0] != 'm') continue;
            const Comic* c = catalogue.comic(leadingInt(key.substr(1), -1));
            std::string_view lr;
            if (!c || field.value["lr"].get(lr)) continue;
            size_t sep = lr.find('_');
            if (sep == std::string_view::npos) continue;
            int64_t chapterId = leadingInt(lr.substr(0, sep), -1), pageId = leadingInt(lr.substr(sep + 1), -1);
            const Comic* owner = nullptr;
            if (!catalogue.chapter(chapterId, &owner) || owner != c) continue;
            a->history[c->id] = {c->id, chapterId, pageId, unixNow()};
            ++recorded;
        }
        while (a->history.size() > 100) {  // bounded: the oldest entries go
            auto oldest = std::min_element(a->history.begin(), a->history.end(),
                                           [](const auto& x, const auto& y) { return x.second.readTime < y.second.readTime; });
            a->history.erase(oldest);
        }
        sendJson(res, envelope(1, "成功", Json::map({{"count", recorded}})));
    }
};

SampleService::SampleService(ServiceOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    impl_->server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    impl_->server.set_payload_max_length(kMaxFormBytes);
    // The library's own options, plus a note of the socket, whose listen queue bind() lengthens.
    impl_->server.set_socket_options([impl = impl_.get()](int sock) {
        httplib::default_socket_options(sock);
        impl->listenSocket = sock;
    });
    impl_->server.set_keep_alive_max_count(100);
    // A stop waits for idle kept-alive connections; keep that wait short.
    impl_->server.set_keep_alive_timeout(1);
}

SampleService::~SampleService() {
    stop();
}

int SampleService::bind(int port) {
    if (port == 0) impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    else impl_->port = impl_->server.bind_to_port("127.0.0.1", port) ? port : -1;
    if (impl_->port > 0) impl_->base = "http://127.0.0.1:" + std::to_string(impl_->port) + "/";
    // The library listens with a queue of 5: a client opening many connections at once (a launch, a
    // robustness run) would see some refused. Listening again on the bound socket lengthens the queue.
    if (impl_->port > 0 && impl_->listenSocket >= 0) ::listen(impl_->listenSocket, kListenBacklog);
    return impl_->port;
}

std::string SampleService::baseUrl() const {
    return impl_->base;
}

bool SampleService::listen() {
    if (impl_->port <= 0) return false;
    return impl_->server.listen_after_bind();
}

void SampleService::stop() {
    impl_->faults.stop();
    impl_->server.stop();
}

std::string SampleService::summary() const {
    const Faults& f = impl_->faults;
    std::string s = std::to_string(impl_->served.load()) + " requests";
    if (f.enabled()) {
        s += "; faults:";
        for (FaultKind k : {FaultKind::Slow, FaultKind::Drop, FaultKind::HtmlError, FaultKind::BadJson, FaultKind::Hostile})
            s += std::string(" ") + faultName(k) + " " + std::to_string(f.count(k));
    }
    return s;
}

}  // namespace sample
