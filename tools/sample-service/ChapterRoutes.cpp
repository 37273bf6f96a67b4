// A comic's detail page (the comic and its chapter list, as the reader's account may read them) and
// its grade, a chapter's page list, and every picture: covers, pages, avatars, banners and icons.
#include "Routes.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "Codec.h"
#include "ServiceState.h"

namespace sample {

namespace {

// Works with two locks: the accounts' mutex, for whatever depends on the reader, and its own
// gradeMutex for the grades. grade() needs both but takes them one after the other, never nested,
// so there is no lock order to keep between them.
class ChapterArea {
public:
    explicit ChapterArea(ServiceState& state) : s(state) {}

    void routes(Router& router) {
        const std::string v3 = Router::kApi;
        const std::string old = Router::kOldApi;
        // The group takes everything after "/img/", slashes included, so one route serves pictures
        // in any subfolder.
        router.get(R"(/img/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            auto pic = s.pictures.get(req.matches[1].str());
            if (!pic) {
                res.status = 404;
                return;
            }
            // Lets the client reuse a picture for a day, 86400 seconds, without asking again.
            res.set_header("Cache-Control", "max-age=86400");
            res.set_content(std::move(pic->bytes), pic->contentType.c_str());
        });
        router.api(v3 + "comic/detail", [this](const auto& req, auto& res) { detail(req, res); });
        router.api(v3 + "comic/chapter", [this](const auto& req, auto& res) { chapter(req, res); });
        // Detail-page actions: the grade page.
        router.api(old + "grade.php", [this](const auto& req, auto& res) { grade(req, res); });
    }

private:
    ServiceState& s;

    // Grades of the comics given while the service runs (readers, sum of grades), under gradeMutex.
    std::mutex gradeMutex;
    std::map<int64_t, std::pair<int64_t, int64_t>> grades;

    // The caller must hold the accounts' lock, because the ticket total is read under it. Where a
    // field varies between number, text and null, the comic's position decides, so one comic keeps
    // the same form in each reply.
    Json comicJson(const Comic& c) const {
        Json j = Json::map();
        j.set("comic_id", std::to_string(c.id));
        j.set("name", c.name);
        j.set("author_name", c.author);
        // Some authors have no picture: the real service sends null then.
        j.set("avatar", c.number % 4 == 3 ? Json() : Json(s.url("img/avatar/author" + std::to_string(c.authorId) + ".jpg")));
        j.set("cover", s.url(Pictures::coverPath(c.id, false)));
        j.set("ori", s.url(Pictures::coverPath(c.id, true)));
        j.set("theme_ids", c.themeIds);
        j.set("series_status", c.seriesStatus);
        j.set("read_order", c.strip ? 1 : 0);
        j.set("first_letter", c.firstLetter);
        j.set("description", c.description.empty() ? Json() : Json(c.description));
        // Counts come as numbers or as texts, depending on the comic.
        j.set("click_total", c.number % 2 ? Json(std::to_string(c.clickTotal)) : Json(c.clickTotal));
        j.set("total_tucao", c.commentTotal / 3);
        // Usually the category's name in spite of the key; the positions 5, 12, 19 and so on send
        // the id. The list filter accepts both.
        j.set("cate_id", c.number % 7 == 5 ? Json(c.category.id) : Json(c.category.name));
        j.set("total_ticket", s.ticketTotal(c));  // the accounts' lock is held
        j.set("is_vip", c.isVip);
        j.set("type", c.strip ? Json("1") : c.number % 3 == 0 ? Json(0) : Json("0"));
        j.set("last_update_chapter_id", std::to_string(c.latest().id));
        j.set("last_update_chapter_name", c.latest().name);
        j.set("last_update_time", c.lastUpdateTime);
        // The comment thread: a map with its id (number or text) and name; null for some comics.
        const int64_t threadId = threadIdOf(c);
        // An id of 0 means the comic has no thread: "thread" is then null, while "thread_id" below
        // still goes out as "0".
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

    // The account is null for a reader who is not signed in. Otherwise it belongs to the accounts'
    // store, so the caller must hold that lock while its purchases are read here.
    Json chapterJson(const Chapter& ch, const Account* a) const {
        const bool readable = chapterReadable(ch, a);
        const ChapterKind kind = kindNow(ch);
        const bool bought = a && a->bought.count(ch.id);
        Json j = Json::map();
        j.set("chapter_id", std::to_string(ch.id));
        j.set("name", ch.name);
        j.set("image_total", ch.index % 5 == 4 ? Json(std::to_string(ch.announcedPages)) : Json(ch.announcedPages));
        // Whole kibibytes, rounded down: 1500000 bytes give 1464.
        j.set("size", ch.sizeBytes / 1024);
        // 1 bought, 0 signed in but not bought, -1 no account to tell by.
        j.set("buyed", bought ? 1 : (a ? 0 : -1));
        // Takes the kind from kindNow(), as "is_free" does below, and not the stored ch.kind, so
        // the two fields cannot disagree.
        j.set("type", int(kind));
        j.set("price", ch.price);
        j.set("is_view", readable ? 1 : 0);
        j.set("is_free", kind == ChapterKind::Free ? "1" : "0");
        j.set("pass_time", ch.passTime);
        j.set("release_time", ch.index % 3 == 1 ? Json(std::to_string(ch.releaseTime)) : Json(ch.releaseTime));
        j.set("read_state", 0);
        return j;
    }

    void detail(const httplib::Request& req, httplib::Response& res) {
        const Comic* c = s.catalogue.comic(intParam(req, "comicid", -1));
        if (!c) {
            sendJson(res, envelope(0, "漫画不存在"));
            return;
        }
        // Held until the reply is built: the account pointer, its purchases and the ticket total
        // are all used after this line.
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        const Account* a = s.accounts.byKey(param(req, "key"));
        Json chapters = Json::list();
        for (const auto& ch : c->chapters) {
            // The damaged update: its first chapter's entry is no map at all.
            const bool damaged = c->id == s.options.damagedUpdateComic && &ch == &c->chapters.front();
            chapters.push(damaged ? Json("chapter " + std::to_string(ch.id)) : chapterJson(ch, a));
        }
        sendJson(res, envelope(1, "成功", Json::map({{"comic", comicJson(*c)}, {"chapter_list", chapters}})));
    }

    // Answers code 0 for an unknown chapter, 2 with an empty list for one this reader may not
    // open, and 1 with the pages otherwise.
    void chapter(const httplib::Request& req, httplib::Response& res) {
        const Comic* c = nullptr;
        const Chapter* ch = s.catalogue.chapter(intParam(req, "chapter_id", -1), &c);
        if (!ch) {
            sendJson(res, envelope(0, "章节不存在"));
            return;
        }
        {
            // The lock covers only the permission check. The account is not used after this block,
            // so the page list is built without holding up other requests for accounts.
            std::lock_guard<std::mutex> lock(s.accounts.mutex());
            if (!chapterReadable(*ch, s.accounts.byKey(param(req, "key")))) {
                sendJson(res, envelope(2, kindNow(*ch) == ChapterKind::Coin ? "该章节需要购买后阅读" : "该章节为VIP章节",
                                       Json::list()));
                return;
            }
        }
        Json pages = Json::list();
        for (const auto& p : ch->pages) {
            size_t comments = s.tucao.ofPage(p.id).size();
            Json j = Json::map();
            j.set("image_id", std::to_string(p.id));
            j.set("location", Pictures::pagePath(c->id, ch->id, p.id, 0));
            j.set("width", p.index % 4 == 3 ? Json(std::to_string(p.width)) : Json(p.width));
            j.set("height", p.height);
            // A page without comments sends null at odd positions and 0 at even ones; a page with
            // comments sends their number.
            j.set("total_tucao", comments == 0 && p.index % 2 ? Json() : Json(comments));
            j.set("domain", s.base);
            j.set("img05", Pictures::pagePath(c->id, ch->id, p.id, 5));
            j.set("img50", Pictures::pagePath(c->id, ch->id, p.id, 50));
            pages.push(std::move(j));
        }
        sendJson(res, envelope(1, "成功", pages));
    }

    // A comic's grade: "act" "get" answers the readers and the average; "add" (signed in, 1 to 10)
    // counts one more grade. The reply is the older endpoints' flat object.
    void grade(const httplib::Request& req, httplib::Response& res) {
        const Comic* c = s.catalogue.comic(leadingInt(param(req, "comic_id"), -1));
        if (!c) {
            sendJson(res, Json::map({{"code", 0}, {"message", "漫画不存在"}}));
            return;
        }
        const std::string act = param(req, "act");
        // A missing grade becomes 0, which the range check below turns away.
        const int64_t given = leadingInt(param(req, "grade"), 0);
        if (act == "add") {
            // Only the answer is kept, not the account pointer, so the accounts' lock can be
            // released before the grades are locked.
            bool signedIn = false;
            {
                std::lock_guard<std::mutex> lock(s.accounts.mutex());
                signedIn = s.accounts.byKey(param(req, "key")) != nullptr;
            }
            // Checked before the range, so a reader who is not signed in gets -1 even with a bad
            // grade, and the client can ask for a sign-in first.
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
        // Taken before the lookup because even a "get" may insert the comic's starting entry.
        std::lock_guard<std::mutex> lock(gradeMutex);
        // Every comic starts with a few grades of its own, so that a new reader sees a score.
        auto [it, fresh] = grades.try_emplace(c->id, 3 + c->id % 20, (3 + c->id % 20) * (5 + c->id % 5));
        // try_emplace inserts only when the comic has no entry, so earlier grades survive. Comic
        // 10002 starts with 3 + 2 = 5 readers and a sum of 5 * 7 = 35, a score of 7; adding a 10
        // makes 6 readers and 45, a score of 7.5.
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
};

}  // namespace

// The router keeps the area, and with it the grades, which therefore last as long as that object
// and are not stored elsewhere.
void registerChapterRoutes(Router& router, ServiceState& state) {
    router.keep<ChapterArea>(state).routes(router);
}

}  // namespace sample
