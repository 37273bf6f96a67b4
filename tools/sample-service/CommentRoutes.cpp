// Comments: a comic's thread, its comments' replies and what logged-in readers post to them; and the
// on-page comments, read by page and added, moved and deleted by their authors.
#include "Routes.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include "Codec.h"
#include "ServiceState.h"

namespace sample {

namespace {

// Handlers for both kinds of comment, working on the shared ServiceState. Where a handler needs
// both an account and comments, it copies what it needs under the accounts' lock, releases that,
// and only then takes the lock of the threads or of the on-page comments. The two are never held
// together, so no lock order has to be kept; keep it so when adding a handler.
class CommentArea {
public:
    explicit CommentArea(ServiceState& state) : s(state) {}

    // The lambdas capture this, so the object has to outlive the routes it registers.
    void routes(Router& router) {
        const std::string v3 = Router::kApi;
        router.api(v3 + "tucao/get", [this](const auto& req, auto& res) { tucaoGet(req, res); });
        router.api(v3 + "tucao/add", [this](const auto& req, auto& res) { tucaoAdd(req, res); });
        router.api(v3 + "tucao/edit", [this](const auto& req, auto& res) { tucaoEdit(req, res); });
        router.api(v3 + "tucao/delete", [this](const auto& req, auto& res) { tucaoDelete(req, res); });
        router.api(v3 + "comment/list", [this](const auto& req, auto& res) { commentList(req, res); });
        // Adding and replying share one handler, because the login, thread and text checks are the
        // same; the flag picks where the post goes and the shape of the answer.
        router.api(v3 + "comment/add", [this](const auto& req, auto& res) { commentPost(req, res, false); });
        router.api(v3 + "comment/reply", [this](const auto& req, auto& res) { commentPost(req, res, true); });
        router.api(v3 + "comment/replylist", [this](const auto& req, auto& res) { commentReplyList(req, res); });
    }

private:
    ServiceState& s;

    // The comic a comment request names: by "object_id", else by its "thread_id".
    const Comic* commentedComic(const httplib::Request& req) const {
        // The fallback -1 stands for a missing number. A thread id of 0 means the comic has no
        // thread, so the loop below skips such comics; otherwise "thread_id=0" would match the
        // first of them.
        if (const Comic* c = s.catalogue.comic(intParam(req, "object_id", -1))) return c;
        for (const Comic& c : s.catalogue.comics())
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
        // A comic without a thread has no comments to list (and takes none).
        if (threadIdOf(*c) == 0) {
            // Answering here keeps listReply() from running, which would seed and store a thread
            // for this comic.
            Json data = Json::map({{"objectId", std::to_string(c->id)},
                                   {"commentCount", 0},
                                   {"pageCount", 0},
                                   {"commentList", Json::list()}});
            sendJson(res, Json::map({{"code", 1},
                                     {"data", Json::map({{"stateCode", 1}, {"message", ""}, {"returnData", data}})}}));
            return;
        }
        // Held until the reply is built: listReply() may add a freshly seeded thread to the map
        // and reads the entries in place.
        std::lock_guard<std::mutex> lock(s.comments.mutex());
        sendJson(res, s.comments.listReply(c->id, intParam(req, "page", 1), s.base, unixNow()));
    }

    // A new comment on a comic's thread, or a reply to one of its comments, by the account of the key.
    // Both answer "code" and "msg"; a reply also carries its text in "data"."message".
    void commentPost(const httplib::Request& req, httplib::Response& res, bool reply) {
        auto answer = [&](int code, const std::string& msg) {
            Json body = Json::map({{"code", code}, {"msg", msg}});
            if (reply) body.set("data", Json::map({{"stateCode", code}, {"message", msg}}));
            sendJson(res, body);
        };
        // Filled with copies while the accounts' lock is held, because the account pointer must
        // not be used once the lock is gone.
        CommentAuthor author;
        {
            std::lock_guard<std::mutex> lock(s.accounts.mutex());
            Account* a = s.accounts.byKey(param(req, "key"));
            if (!a) {
                answer(-1, "请先登录");
                return;
            }
            // An account with vip set posts as group 1 with its vipLevel, any other as group 0
            // with its plain level. The username serves as the avatar file name.
            author = {a->userId, a->nickname, a->username, a->vip ? 1 : 0, a->vip ? a->vipLevel : a->level, false};
        }
        const Comic* c = s.catalogue.comic(intParam(req, "object_id", -1));
        // Posting is stricter than listing: "object_id" and "thread_id" must both be given and
        // belong together, while commentedComic() is content with either.
        if (!c || threadIdOf(*c) == 0 || threadIdOf(*c) != intParam(req, "thread_id", -1)) {
            answer(0, "评论区不存在");
            return;
        }
        const std::string content = param(req, "content");
        // The text is checked before the lock is taken, as refusal() is static and touches no
        // thread.
        if (const std::string why = CommentThreads::refusal(content); !why.empty()) {
            answer(0, why);
            return;
        }
        std::lock_guard<std::mutex> lock(s.comments.mutex());
        if (!reply) {
            CommentEntry entry;
            entry.id = s.comments.nextId();
            entry.author = author;
            entry.content = content;
            entry.time = unixNow();
            // thread() seeds the comic's comments on first use, so a post that arrives before any
            // listing still lands on top of them. Inserting at the front keeps the newest first,
            // which the paging and the floor numbers rely on.
            auto& thread = s.comments.thread(c->id);
            thread.insert(thread.begin(), std::move(entry));
            answer(1, "发表成功");
            return;
        }
        // The pointer leads into the thread's vector and is good only until a comment is inserted
        // there, so the lock stays held until the reply is stored.
        CommentEntry* target = s.comments.find(c->id, intParam(req, "comment_id", -1));
        if (!target) {
            answer(0, "评论不存在");
            return;
        }
        target->replies.insert(target->replies.begin(), {s.comments.nextId(), author, content, unixNow()});
        answer(1, "回复成功");
    }

    // One page of a comment's replies; a page past the end is an empty one.
    void commentReplyList(const httplib::Request& req, httplib::Response& res) {
        const Comic* c = commentedComic(req);
        std::lock_guard<std::mutex> lock(s.comments.mutex());
        const int64_t id = intParam(req, "comment_id", -1);
        // Without a comic the search covers only threads already seeded; with one, find() seeds
        // its thread first, so a reply list can be asked for before the comments were ever listed.
        const CommentEntry* target = c ? s.comments.find(c->id, id) : s.comments.findAnywhere(id);
        if (!target) {
            sendJson(res, Json::map({{"code", 0}, {"msg", "评论不存在"}}));
            return;
        }
        sendJson(res, s.comments.replyListReply(*target, intParam(req, "page", 1), s.base, unixNow()));
    }

    // Generated comments send their id as a number, the accounts' own as text. The creation time
    // goes out twice, as a number and as text.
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

    // Pages through a page's comments by id instead of page number. "prev_page" gives ids above
    // "first_id" in ascending order; any other type gives ids below "last_id" in descending order,
    // and "all" ignores both "last_id" and the page size.
    void tucaoGet(const httplib::Request& req, httplib::Response& res) {
        // ofPage() locks by itself and returns copies, so this handler must not hold that lock,
        // which is not recursive.
        auto all = s.tucao.ofPage(intParam(req, "image_id", -1));
        const std::string type = param(req, "type");
        // Kept within 1 to 500: a request for 0 gets 1, one for 9000 gets 500.
        int64_t pageSize = std::clamp<int64_t>(intParam(req, "page_size", 200), 1, 500);
        // These point into `all`, so it has to be sorted before the picking starts and left alone
        // afterwards.
        std::vector<const Tucao*> picked;
        if (type == "prev_page") {
            int64_t first = intParam(req, "first_id", 0);
            // Ascending order makes the size limit keep the ids nearest to "first_id": with ids 5,
            // 6 and 7, "first_id" 5 and a size of 1, the pick is 6, not 7.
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

    // The on-page edits answer with "message", where commentPost() answers with "msg".
    static Json editReply(int code, const std::string& message) {
        return Json::map({{"code", code}, {"message", message}});
    }

    void tucaoAdd(const httplib::Request& req, httplib::Response& res) {
        std::string userId, nickname;
        {
            std::lock_guard<std::mutex> lock(s.accounts.mutex());
            Account* a = s.accounts.byKey(param(req, "key"));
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
        // page() also fills in the comic, which is needed below for comicId. Checking first also
        // keeps unknown page ids from getting an entry in own().
        if (!s.catalogue.page(pageId, &c, &ch)) {
            sendJson(res, editReply(0, "图片不存在"));
            return;
        }
        std::string content = param(req, "content");
        if (content.empty()) {
            sendJson(res, editReply(0, "内容不能为空"));
            return;
        }
        // The limit counts bytes: 200 Chinese characters of three bytes each fit.
        content = std::string(utf8Prefix(content, 600));  // bounded, never mid-character
        Tucao t;
        t.pageId = pageId;
        t.comicId = c->id;
        t.content = content;
        t.userId = userId;
        t.nickname = nickname;
        // Negative positions become 0 and sizes below 1 become 1, so "w=-5" is stored as 1. A
        // missing size falls back to 100 by 40.
        t.x = std::max<int64_t>(0, intParam(req, "x"));
        t.y = std::max<int64_t>(0, intParam(req, "y"));
        t.w = std::max<int64_t>(1, intParam(req, "w", 100));
        t.h = std::max<int64_t>(1, intParam(req, "h", 40));
        t.color = intParam(req, "color");
        t.back = intParam(req, "back");
        t.createTime = intParam(req, "create_time", unixNow());
        std::lock_guard<std::mutex> lock(s.tucao.mutex());
        auto& list = s.tucao.own()[pageId];
        // New comments go to the back, so the front is the oldest. At 1000 one is dropped before
        // the next is added, and the list stays at 1000.
        if (list.size() >= 1000) list.erase(list.begin());  // bounded per page
        // Taken under the lock, as nextId() is a plain increment. numericId stays false, so later
        // listings send this id as text, just as the reply below does.
        t.id = s.tucao.nextId();
        list.push_back(t);
        Json reply = editReply(1, "发布成功");
        reply.set("tucao_id", std::to_string(t.id));
        sendJson(res, reply);
    }

    // The comment with that id written by the account of the request; nullptr otherwise (the on-page comments' lock held).
    Tucao* ownComment(int64_t id, const std::string& userId, bool& exists) {
        // Lets the caller tell an unknown id from a comment of somebody else, since both return
        // nullptr.
        exists = false;
        // The request names no page, so the lists of all pages are searched. Generated comments
        // are not in own(), so their ids count as unknown.
        for (auto& [page, list] : s.tucao.own()) {
            for (auto& t : list) {
                if (t.id != id) continue;
                exists = true;
                return t.userId == userId ? &t : nullptr;
            }
        }
        return nullptr;
    }

    // Empty when no account has the key, which callers take as not logged in. The lock is released
    // on return, before the caller takes the on-page comments' lock.
    std::string userIdOf(const httplib::Request& req) {
        std::lock_guard<std::mutex> lock(s.accounts.mutex());
        Account* a = s.accounts.byKey(param(req, "key"));
        return a ? a->userId : std::string();
    }

    // Changes only position and size; text and colours stay as posted.
    void tucaoEdit(const httplib::Request& req, httplib::Response& res) {
        const std::string userId = userIdOf(req);
        if (userId.empty()) {
            sendJson(res, editReply(-1, "请先登录"));
            return;
        }
        std::lock_guard<std::mutex> lock(s.tucao.mutex());
        bool exists = false;
        Tucao* t = ownComment(intParam(req, "tucao_id", -1), userId, exists);
        if (!t) {
            sendJson(res, editReply(0, exists ? "只能修改自己的吐槽" : "吐槽不存在"));
            return;
        }
        // Only parameters that were sent are applied. Without the has_param() tests, a request
        // that just moves the comment would overwrite its size with fallback values. The lower
        // bounds are those of tucaoAdd().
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
        std::lock_guard<std::mutex> lock(s.tucao.mutex());
        bool exists = false;
        // Only the yes or no matters here; the removal below searches by id again, because the
        // pointer does not tell which list holds the comment.
        if (!ownComment(id, userId, exists)) {
            sendJson(res, editReply(0, exists ? "只能删除自己的吐槽" : "吐槽不存在"));
            return;
        }
        // Ids come from one counter shared by all pages, so this removes just the one comment. A
        // list left empty stays in the map and adds nothing to a listing.
        for (auto& [page, list] : s.tucao.own())
            list.erase(std::remove_if(list.begin(), list.end(), [&](const Tucao& t) { return t.id == id; }), list.end());
        sendJson(res, editReply(1, "删除成功"));
    }
};

}  // namespace

void registerCommentRoutes(Router& router, ServiceState& state) {
    router.keep<CommentArea>(state).routes(router);
}

}  // namespace sample
