/*
 * Builds the shared state of a running service and the small helpers its route handlers call. A
 * handler reads a request through param or intParam, finds its account in the state, builds JSON
 * with listRow, userJson or envelope, and hands it to sendJson. Account data sits behind the
 * accounts' mutex, which signedInOrRefuse expects its caller to hold already. Lock expiry and
 * share rewards are worked out from unixNow at each call, so nothing has to run in the background
 * to end them.
 */
#include "ServiceState.h"

#include <chrono>

#include "Codec.h"

namespace sample {

int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Members initialise in the header's declaration order, not in the order written here: options
// first, then started, which the catalogue and accounts read. The argument o has been moved from
// by then, so later initialisers must read options.
ServiceState::ServiceState(ServiceOptions o)
    : options(std::move(o)),
      catalogue(options.seed, started, options.comics, options.longComicChapters, options.damagedUpdateComic),
      accounts(options.seed, started),
      pictures(catalogue, options.dataDir),
      tucao(catalogue) {}

// On null the refusal is already written to res, so a caller just returns. Its outer "code" stays
// 1 and only "stateCode" is -1, unlike refused, which puts -1 at both levels.
Account* ServiceState::signedInOrRefuse(const httplib::Request& req, httplib::Response& res) {
    Account* a = accounts.byKey(param(req, "key"));
    if (!a) sendJson(res, envelope(-1, "用户没有登录"));
    return a;
}

Json ServiceState::userJson(const Account& a) const {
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

Json ServiceState::listRow(const Comic& c, const std::string& extra) const {
    Json j = Json::map();
    // Field types vary on purpose with the comic's number. Number 4 sends comic_id as a number and
    // user_id as text, while number 7 sends comic_id and last_update_time as text and user_id as a
    // number.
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
    // Numbers 4, 13, 22 and so on send a null instead of a tag list, which is different from an
    // empty list.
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

std::string param(const httplib::Request& req, const char* name) {
    return req.has_param(name) ? req.get_param_value(name) : std::string();
}

int64_t intParam(const httplib::Request& req, const char* name, int64_t fallback) {
    return leadingInt(param(req, name), fallback);
}

// Anything but a digit separates numbers, signs and points included: "-5" gives 5 and "1.5" gives
// 1 and 5. Order and duplicates are kept.
std::vector<int64_t> numbersIn(std::string_view text) {
    std::vector<int64_t> out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] >= '0' && text[i] <= '9') {
            size_t j = i;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
            // Eighteen digits always fit in an int64_t, whose largest value has nineteen. A longer
            // run is dropped whole, not cut short.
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

Json envelope(int stateCode, std::string message, Json returnData) {
    Json data = Json::map({{"stateCode", stateCode}, {"message", std::move(message)}});
    // A Null returnData leaves the key out altogether. To send the key with an empty value, pass
    // Json(""), as the shelf sync does.
    if (returnData.kind() != Json::Kind::Null) data.set("returnData", std::move(returnData));
    return Json::map({{"code", 1}, {"data", std::move(data)}});
}

Json refused(const std::string& msg) {
    return Json::map({{"code", -1}, {"msg", msg}, {"data", Json::map({{"stateCode", -1}, {"message", msg}})}});
}

void webPage(httplib::Response& res, const std::string& title, const std::string& body) {
    res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><h1>" +
                        title + "</h1>" + body + "</body></html>\n",
                    "text/html; charset=utf-8");
}

bool shareRewardInForce(const Account& a) {
    // The end is exclusive: in the second equal to shareRewardUntil the reward is already over.
    return unixNow() < a.shareRewardUntil;
}

ChapterKind kindNow(const Chapter& ch) {
    // The stored kind is left alone; only the answer changes. With a releaseTime of 1000000 the
    // chapter turns Free at 1604800, which is 604800 seconds later. Coin chapters do not expire.
    if (ch.kind == ChapterKind::VipLock && unixNow() - ch.releaseTime >= kSevenDays) return ChapterKind::Free;
    return ch.kind;
}

// The account may be null for a reader who is not signed in; that reader gets free chapters and
// coin chapters priced 0.
bool chapterReadable(const Chapter& ch, const Account* a) {
    switch (kindNow(ch)) {
    case ChapterKind::Free: return true;
    case ChapterKind::Coin: return ch.price == 0 || (a && a->bought.count(ch.id));
    // VIP members, and readers whose share reward is in force, read the locked chapters.
    case ChapterKind::VipLock: return a && (a->vip || a->bought.count(ch.id) || shareRewardInForce(*a));
    }
    // Reached only by a kind outside the three cases, which then stays locked.
    return false;
}

int64_t threadIdOf(const Comic& c) {
    // Numbers 2, 7, 12 and so on have no thread. For the others the id is shifted, so comic id
    // 10003 gives thread 310003.
    return c.number % 5 == 2 ? 0 : 300000 + c.id;
}

}  // namespace sample
