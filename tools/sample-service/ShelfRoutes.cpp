// The cloud sync: the bookshelf, the shelf's update records, the reading history and the page-read
// log, and the older endpoints of the same that answer with plain success.
#include "Routes.h"

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "Codec.h"
#include "ServiceState.h"

namespace sample {

namespace {

// Handlers for the signed-in reader's synced data. Those that touch an account hold the accounts'
// mutex while they read or change its shelf, removed, history or favHistory, and the row builders
// rely on that lock being held by their caller.
class ShelfArea {
public:
    explicit ShelfArea(ServiceState& state) : s(state) {}

    // The handlers capture this, so the object must live as long as the router can call them;
    // registerShelfRoutes therefore creates it through router.keep instead of on the stack.
    void routes(Router& router) {
        const std::string v3 = Router::kApi;
        const std::string old = Router::kOldApi;
        router.api(v3 + "fav/index", [this](const auto& req, auto& res) { shelf(req, res); });
        router.api(v3 + "fav/getFavHistory", [this](const auto& req, auto& res) { favHistory(req, res, false); });
        router.api(v3 + "fav/setFavHistory", [this](const auto& req, auto& res) { favHistory(req, res, true); });
        router.api(v3 + "read/readhistory", [this](const auto& req, auto& res) { readHistory(req, res); });
        router.api(v3 + "read/memberReadLog", [this](const auto& req, auto& res) { readLog(req, res); });
        // The old endpoints read neither the request nor the state, so they need no lock and no
        // login.
        router.api(old + "image_log.php", [](const httplib::Request&, httplib::Response& res) {
            sendJson(res, Json::map({{"code", 1}, {"message", "成功"}}));
        });
        router.api(old + "check_update.php", [](const httplib::Request&, httplib::Response& res) {
            sendJson(res, Json::map({{"code", 1}, {"data", Json::list()}}));
        });
        router.api(old + "fav.php", [](const httplib::Request&, httplib::Response& res) {
            sendJson(res, Json::map({{"code", 1}, {"message", "成功"}}));
        });
    }

private:
    ServiceState& s;

    Json shelfJson(const Account& a, const ShelfEntry& e) const {
        const Comic* c = s.catalogue.comic(e.comicId);
        Json j = Json::map();
        j.set("comic_id", std::to_string(e.comicId));
        // A comic the catalogue does not know still gives a row, holding its id alone, so that an
        // entry does not vanish from the list.
        if (!c) return j;
        auto h = a.history.find(e.comicId);
        // Two things can be missing: the history entry, or the chapter it names. In the second
        // case the chapter fields fall back to "0" and null, while the page and read time still
        // come from the history.
        const Chapter* readChapter = h == a.history.end() ? nullptr : s.catalogue.chapter(h->second.chapterId);
        j.set("name", c->name);
        j.set("cover", s.url(Pictures::coverPath(c->id, false)));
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

    // Works like shelfJson, but from a history entry. If the chapter is unknown, its id is still
    // sent, its name is null, and the bought, price and type fields are 0.
    Json historyJson(const Account& a, const HistoryEntry& e) const {
        const Comic* c = s.catalogue.comic(e.comicId);
        Json j = Json::map();
        j.set("comic_id", std::to_string(e.comicId));
        if (!c) return j;
        const Chapter* ch = s.catalogue.chapter(e.chapterId);
        j.set("comic_name", c->name);
        j.set("comic_cover", s.url(Pictures::coverPath(c->id, false)));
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
        // Uses kindNow, not the stored kind, so a lock that has run out is reported as free here
        // just as chapterReadable treats it.
        j.set("chapterType", ch ? int(kindNow(*ch)) : 0);
        j.set("user_id", a.userId);
        j.set("sort", 0);
        return j;
    }

    // The cloud shelf: "data" is Base64 of records "id|add|time|1" or "id|delete|time|1", each
    // followed by "^" in a list; "query" "2" asks for no shelf in the reply.
    void shelf(const httplib::Request& req, httplib::Response& res) {
        // A unique_lock, because the lock has to be released by hand before the optional wait at
        // the end.
        std::unique_lock<std::mutex> lock(s.accounts.mutex());
        Account* a = s.signedInOrRefuse(req, res);
        if (!a) return;
        std::string records;
        // Without "data" the loop below has nothing to apply and the request only reads the shelf.
        // Undecodable data is refused before any record is applied.
        if (req.has_param("data")) {
            auto decoded = base64Decode(param(req, "data"));
            if (!decoded) {
                sendJson(res, envelope(-20, "系统错误"));
                return;
            }
            records = *decoded;
        }
        // A closing "^" is optional. In "12|add|100|1^" the separator is at 12 and start becomes
        // 13, the size, so the loop ends; without it end is the size and start goes one past it.
        size_t start = 0;
        while (start < records.size()) {
            size_t end = records.find('^', start);
            if (end == std::string::npos) end = records.size();
            std::string rec = records.substr(start, end - start);
            start = end + 1;
            size_t p1 = rec.find('|');
            size_t p2 = p1 == std::string::npos ? p1 : rec.find('|', p1 + 1);
            // Records with fewer than two "|" are skipped, including the empty one between two
            // "^". In "5|add|100|1", p1 is 1 and p2 is 5, giving id 5, action "add" and time 100;
            // atof stops at the last "|", so the final field is not looked at.
            if (p2 == std::string::npos) continue;
            int64_t id = leadingInt(rec.substr(0, p1), -1);
            std::string action = rec.substr(p1 + 1, p2 - p1 - 1);
            double when = std::atof(rec.substr(p2 + 1).c_str());
            // An unknown comic skips its own record and the rest of the list still applies.
            if (!s.catalogue.comic(id)) continue;
            // The newer record wins: every device sends its whole shelf as adds at their own add dates,
            // so an add from before the comic was taken off (on another device) is older news.
            if (action == "add") {
                if (auto gone = a->removed.find(id); gone != a->removed.end()) {
                    // A tie goes to the removal. With a removal at 200, adds at 150 and 200 are
                    // ignored, while one at 250 clears the removal and puts the comic back.
                    if (when <= gone->second) continue;
                    a->removed.erase(gone);
                }
                auto& e = a->shelf[id];
                // operator[] creates a missing entry with comicId 0, which marks it as new here.
                // The add time comes from the client and the creation time from the service's
                // clock. A repeated add can only move the add time forward.
                if (e.comicId == 0) e = {id, when, unixNow()};
                else e.addTime = std::max(e.addTime, when);
            } else if (action == "delete") {
                // The same rule from the other side: a delete loses only to a strictly later add.
                // An add at 300 survives a delete at 250, but not one at 300.
                if (auto kept = a->shelf.find(id); kept != a->shelf.end() && kept->second.addTime > when) continue;
                a->shelf.erase(id);
                // The removal time is kept even when the comic was not on the shelf, so that an
                // older add arriving afterwards is still refused. A missing time starts at 0, and
                // max stops an old delete from lowering a newer one.
                a->removed[id] = std::max(a->removed[id], when);
            }
        }
        // The records have been applied by now; "2" only shortens the reply.
        if (param(req, "query") == "2") {
            sendJson(res, envelope(1, "成功", Json("")));
            return;
        }
        Json list = Json::list();
        for (const auto& [id, e] : a->shelf) list.push(shelfJson(*a, e));
        sendJson(res, envelope(1, "成功", list));
        if (s.options.holdShelfMs > 0) {
            // Held after it is made, the account free meanwhile: the client can change the shelf while
            // the sync waits for this reply.
            lock.unlock();
            // Neither the account nor its shelf may be touched from here on, since the lock is
            // gone. The reply keeps the shelf as it was before the wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(s.options.holdShelfMs));
        }
    }

    // Reads or replaces one opaque text per account. The account is found by the "user_id"
    // parameter, not by the login key the other handlers use.
    void favHistory(const httplib::Request& req, httplib::Response& res, bool set) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        Account* a = nullptr;
        const std::string userId = param(req, "user_id");
        // The loop sees each account as const, so byKey is asked for a pointer that can be written
        // through.
        for (const auto& acc : s.accounts.all())
            if (acc.userId == userId) a = s.accounts.byKey(acc.key);
        if (!a) {
            sendJson(res, Json::map({{"code", 0}, {"msg", "用户不存在"}}));
            return;
        }
        if (set) {
            // The limit given to utf8Prefix is 1 << 20, or 1048576, which bounds what one account
            // can store.
            a->favHistory = std::string(utf8Prefix(param(req, "str"), 1 << 20));
            sendJson(res, envelope(1, "成功"));
            return;
        }
        // Built by hand because "history" sits directly in "data", where envelope would nest it
        // under "returnData".
        Json data = Json::map({{"stateCode", 1}, {"message", "成功"}, {"history", a->favHistory}});
        sendJson(res, Json::map({{"code", 1}, {"data", data}}));
    }

    void readHistory(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        Account* a = s.accounts.byKey(param(req, "key"));
        if (!a) {
            // This endpoint reports a missing login with an outer "code" of -1, so
            // signedInOrRefuse, which sends 1 there, cannot be used.
            sendJson(res, Json::map({{"code", -1}, {"msg", "用户没有登录"}, {"data", Json::map({{"message", "用户没有登录"}})}}));
            return;
        }
        // Pointers into the account's history are sorted, newest read first, so the map is not
        // reordered or copied. They hold only while the lock is held and the history is unchanged.
        std::vector<const HistoryEntry*> entries;
        for (const auto& [id, e] : a->history) entries.push_back(&e);
        std::sort(entries.begin(), entries.end(), [](auto* x, auto* y) { return x->readTime > y->readTime; });
        Json list = Json::list();
        for (const auto* e : entries) list.push(historyJson(*a, *e));
        sendJson(res, envelope(1, "成功", list));
    }

    // The page-read log: Base64 of a JSON map {"m<comic>": {"lr": "<chapter>_<page>", "lt": "<read time>",
    // "cps": {...}}}.
    void readLog(const httplib::Request& req, httplib::Response& res) {
        // Each field is judged alone: one that is malformed, unknown or out of date is skipped and
        // the others are still recorded. Only undecodable data or a root that is not an object
        // fails the whole request.
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        Account* a = s.signedInOrRefuse(req, res);
        if (!a) return;
        auto decoded = base64Decode(param(req, "image_ids"));
        if (!decoded) {
            sendJson(res, envelope(0, "数据格式错误"));
            return;
        }
        // The parser owns the parsed document, and root, the keys and the text views below point
        // into it, so it must outlive the loop.
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        // get returns an error code that is true on failure, so is_object is asked only of a root
        // that was really set.
        if (parser.parse(*decoded).get(root) || !root.is_object()) {
            sendJson(res, envelope(0, "数据格式错误"));
            return;
        }
        int recorded = 0;
        for (auto field : root.get_object()) {
            std::string_view key = field.key;
            if (key.size() < 2 || key[0] != 'm') continue;
            const Comic* c = s.catalogue.comic(leadingInt(key.substr(1), -1));
            std::string_view lr;
            if (!c || field.value["lr"].get(lr)) continue;
            size_t sep = lr.find('_');
            if (sep == std::string_view::npos) continue;
            // An "lr" of "501_7" gives chapter 501 and page 7. A part that is not a number becomes
            // -1.
            int64_t chapterId = leadingInt(lr.substr(0, sep), -1), pageId = leadingInt(lr.substr(sep + 1), -1);
            const Comic* owner = nullptr;
            // The chapter lookup also reports which comic owns it, so a log for one comic cannot
            // record a chapter of another.
            if (!s.catalogue.chapter(chapterId, &owner) || owner != c) continue;
            // "lt" is when the page was read (seconds since 1970, text or number); a client without
            // it is stamped with the arrival. A time ahead of the service's clock counts as now.
            const int64_t now = unixNow();
            int64_t readTime = now;
            std::string_view ltText;
            int64_t ltNumber = 0;
            // Text is tried first, then a number. If "lt" is missing or of another type, both fail
            // and readTime keeps the arrival time.
            if (!field.value["lt"].get(ltText)) readTime = leadingInt(ltText, now);
            else if (!field.value["lt"].get(ltNumber)) readTime = ltNumber;
            if (readTime <= 0 || readTime > now) readTime = now;
            // A log sent late (kept offline, or from another device) does not undo a later read.
            auto held = a->history.find(c->id);
            // Only a strictly later read is protected: with 200 held, a log at 150 is skipped,
            // while one at 200 or 250 replaces it.
            if (held != a->history.end() && held->second.readTime > readTime) continue;
            a->history[c->id] = {c->id, chapterId, pageId, readTime};
            ++recorded;
        }
        // A loop, since one log can add many comics at once. An entry recorded just above may
        // itself be the oldest and go again; "count" still includes it.
        while (a->history.size() > 100) {  // bounded: the oldest entries go
            auto oldest = std::min_element(a->history.begin(), a->history.end(),
                                           [](const auto& x, const auto& y) { return x.second.readTime < y.second.readTime; });
            a->history.erase(oldest);
        }
        sendJson(res, envelope(1, "成功", Json::map({{"count", recorded}})));
    }
};

}  // namespace

void registerShelfRoutes(Router& router, ServiceState& state) {
    // The handlers hold a reference to state, not a copy, so it has to outlive the router's use of
    // them.
    router.keep<ShelfArea>(state).routes(router);
}

}  // namespace sample
