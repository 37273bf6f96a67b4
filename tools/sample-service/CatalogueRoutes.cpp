// Book city: the recommendation page, the comic lists by rank, category, topic and update, the rank and
// category lists, the special topics and the web pages their banners and topics link to.
#include "Routes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Codec.h"
#include "ServiceState.h"

namespace sample {

namespace {

// Each handler reads the shared ServiceState and writes one reply; apart from that reference the
// class keeps nothing between requests. The comic lists go through filtered(), which boutique()
// uses for its blocks and comicList() for the full, paged lists, so a block and the list it opens
// agree. The route lambdas capture this, so the object must live as long as the router can call
// them.
class CatalogueArea {
public:
    explicit CatalogueArea(ServiceState& state) : s(state) {}

    void routes(Router& router) {
        const std::string v3 = Router::kApi;
        // The pages that banners and topics link to.
        router.get(R"(/web/([A-Za-z0-9_-]+)\.html)", [](const httplib::Request& req, httplib::Response& res) {
            // matches[1] is the page name without ".html". The pattern admits letters, digits,
            // underscores and hyphens, so a name with a slash or a dot does not reach this
            // handler.
            webPage(res, req.matches[1].str(), "<p>示例页面</p>");
        });
        // A topic's comic list on the web site. Its links have the mobile comic page's form (the id,
        // two encoded vertical bars, "type"), which the client opens as detail pages.
        router.get("/z/zt/appspecial/special_comic_list.html", [this](const httplib::Request&, httplib::Response& res) {
            std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>专题</title></head><body>";
            const auto& comics = s.catalogue.comics();
            // The size check comes first, so a catalogue with fewer than four comics gives a
            // shorter page rather than a read past the end.
            for (size_t i = 0; i < comics.size() && i < 4; ++i) {
                const std::string id = std::to_string(comics[i].id);
                html += "<p><a href=\"/c/" + id + ".html?id=" + id + "%7C%7Ctype=1\">" + comics[i].name + "</a></p>";
            }
            res.set_content(html + "</body></html>\n", "text/html; charset=utf-8");
        });
        router.api(v3 + "recommend/itemlist", [this](const auto& req, auto& res) { boutique(req, res); });
        router.api(v3 + "list/index", [this](const auto& req, auto& res) { comicList(req, res); });
        router.api(v3 + "rank/list", [this](const auto& req, auto& res) { rankList(req, res); });
        router.api(v3 + "sort/list", [this](const auto& req, auto& res) { sortList(req, res); });
        // The special-topic list is asked for with a path that begins with a slash, so it arrives
        // after the base address's own one: "//v3/...". Both spellings are answered.
        for (const std::string& path : {v3 + "Special/item", "/" + v3 + "Special/item"})
            router.api(path, [this](const auto& req, auto& res) { specialItems(req, res); });
    }

private:
    ServiceState& s;

    // Comics of a list filter, in the list's order.
    std::vector<const Comic*> filtered(const std::string& argName, const std::string& argValue) const {
        // Starts with the whole catalogue in its own order, then either sorts it or drops comics
        // from it. An argName that no branch knows leaves the list whole. The pointers refer to
        // the catalogue's own comics, so they are valid only as long as its vector is unchanged.
        std::vector<const Comic*> out;
        for (const auto& c : s.catalogue.comics()) out.push_back(&c);
        // Sorts by the key with the largest first. The sort is stable, so comics with equal keys
        // stay in catalogue order and the pages of a list do not shift between requests.
        auto by = [&](auto key) {
            std::stable_sort(out.begin(), out.end(), [&](const Comic* a, const Comic* b) { return key(a) > key(b); });
        };
        // Keeps the comics the predicate accepts, in their present order; the predicate is negated
        // because remove_if names what goes.
        auto keep = [&](auto pred) { out.erase(std::remove_if(out.begin(), out.end(), [&](const Comic* c) { return !pred(c); }), out.end()); };
        // A value that does not begin with a number becomes -1. A category name then matches by
        // its text alone, and a rank or topic falls to the default case, which empties the list.
        const int64_t v = leadingInt(argValue, -1);
        if (argName == "sort") {
            // 1 sorts by clicks; any other value, a missing one included, puts the latest update
            // first.
            if (v == 1) by([](const Comic* c) { return c->clickTotal; });
            else by([](const Comic* c) { return c->lastUpdateTime; });
        } else if (argName == "cate" || argName == "sortId" || argName == "cate_id") {
            // Either the id or the name will do, because comic details send "cate_id" as the name
            // for some comics and as the id for others.
            keep([&](const Comic* c) { return c->category.id == v || c->category.name == argValue; });
        } else if (argName == "rank" || argName == "topic") {
            // Ranks and topics share these numbers but agree only on 1, clicks. 2 is tickets for a
            // rank and newest first chapter for a topic; 3 is newest first chapter for a rank and
            // finished comics for a topic; 4 is finished comics for a rank and comics with isVip
            // set for a topic. 5, which both the rank list and the recommendation page offer, has
            // no case and gives an empty list.
            switch (v) {
            case 1: by([](const Comic* c) { return c->clickTotal; }); break;
            case 2:
                // Sorts by the catalogue's own ticket figure, the same one extraFor() prints, so
                // the numbers shown beside the rows fall in step with their order. The topic
                // branch reads the first chapter, so a comic must have at least one.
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

    // The text beside a row, given for the click and ticket ranks and empty for other lists.
    // Clicks are shown in units of ten thousand with the remainder dropped: 123456 becomes 12.
    static std::string extraFor(const std::string& argName, const std::string& argValue, const Comic& c) {
        if (argName != "rank") return {};
        switch (leadingInt(argValue)) {
        case 1: return "人气 " + std::to_string(c.clickTotal / 10000) + "万";
        case 2: return "月票 " + std::to_string(c.ticketTotal);
        default: return {};
        }
    }

    // The short form of a comic for the recommendation blocks. An empty description goes out as
    // null, and "is_dujia" is 1 only for accredit 1, so the signed values 2 and 3 count as 0.
    Json recommendItem(const Comic& c) const {
        return Json::map({{"comic_id", c.id},
                          {"name", c.name},
                          {"cover", s.url(Pictures::coverPath(c.id, false))},
                          {"accredit", c.accredit},
                          {"last_update_time", c.lastUpdateTime},
                          {"last_update_chapter_name", c.latest().name},
                          {"description", c.description.empty() ? Json() : Json(c.description)},
                          {"user_id", std::to_string(c.authorId)},
                          {"nickname", c.author},
                          {"is_dujia", c.accredit == 1 ? 1 : 0}});
    }

    // The linkType tells which target the caller fills in: 1 a comic id, 2 a web address, 0 a list
    // given by argName and argValue, -1 none of them. comicId and argValue are Json because
    // callers pass numbers, texts or null. One picture serves all three sizes.
    Json banner(int linkType, const std::string& picture, Json comicId, const std::string& wapUrl,
                const std::string& argName, Json argValue, const std::string& title) const {
        return Json::map({{"linkType", linkType},
                          {"bannerType", 1},
                          {"bigImageUrl", s.url("img/banner/" + picture + ".jpg")},
                          {"defaultImageUrl", s.url("img/banner/" + picture + ".jpg")},
                          {"smallImageUrl", s.url("img/banner/" + picture + ".jpg")},
                          {"comicId", std::move(comicId)},
                          {"wapUrl", wapUrl},
                          {"argName", argName},
                          {"argValue", std::move(argValue)},
                          {"specialTopicId", ""},
                          {"specialTitle", title}});
    }

    // Builds the page in display order: the gallery, the five topic blocks with the free comic's
    // block set in after the second, then the four banner slots. It indexes comics 0, 1 and 3
    // without a check, so the catalogue must hold at least kMinComics, four.
    void boutique(const httplib::Request&, httplib::Response& res) {
        const auto& comics = s.catalogue.comics();
        Json items = Json::list();
        Json gallery = Json::list();
        gallery.push(banner(1, "gallery1", std::to_string(comics[0].id), "", "", "", comics[0].name));
        // Opens the same list as the second topic block below, since both name "topic" with value
        // 2.
        gallery.push(banner(0, "gallery2", Json(), "", "topic", 2, "新作上架"));
        gallery.push(banner(2, "gallery3", Json(), s.url("web/special.html"), "", "", "夏日特辑"));
        gallery.push(banner(-1, "gallery4", Json(), "", "", "", "每日签到"));
        items.push(Json::map({{"itemViewType", 2}, {"galleryItems", gallery}, {"textItems", Json::list()}}));

        struct Block {
            const char* title;
            int topic;
        };
        // The topic number picks the comics here and goes back as "argValue", so a client that
        // asks for the list with it gets the full list these rows were taken from. Topic 5 yields
        // no comics, yet its block is still sent with an empty list.
        for (Block b : {Block{"热门推荐", 1}, Block{"新作上架", 2}, Block{"完结佳作", 3}, Block{"VIP专区", 4},
                        Block{"编辑推荐", 5}}) {
            Json list = Json::list();
            auto picked = filtered("topic", std::to_string(b.topic));
            // A block shows at most the first six comics of its list; a shorter list gives a
            // shorter block.
            for (size_t i = 0; i < picked.size() && i < 6; ++i) list.push(recommendItem(*picked[i]));
            items.push(Json::map({{"itemViewType", 0},
                                  {"argName", "topic"},
                                  {"argValue", b.topic},
                                  {"title", b.title},
                                  {"titleIconUrl", s.emblem("topic" + std::to_string(b.topic))},
                                  {"titleWithIcon", b.title},
                                  {"comicListItems", list}}));
            // Placed inside the loop so that this block follows the new comics directly. Its
            // single entry is the comic at position 3.
            if (b.topic == 2) {
                const Comic& free = comics[3];
                items.push(Json::map(
                    {{"itemViewType", 3},
                     {"title", "限时免费"},
                     {"comicListItems",
                      Json::list().push(Json::map({{"comic_id", free.id},
                                                   {"name", free.name},
                                                   {"cover", s.url(Pictures::coverPath(free.id, false))},
                                                   {"description", free.description.empty() ? Json() : Json(free.description)}}))}}));
            }
        }
        Json slots = Json::list();
        // Slot 1 opens the comic at position 1 and has an empty text as its argValue. Slots 2 to 4
        // open the rank lists of the same number, so slot 3 leads to rank 3, the newest comics.
        for (int i = 1; i <= 4; ++i)
            slots.push(banner(i == 1 ? 1 : 0, "slot" + std::to_string(i), i == 1 ? Json(comics[1].id) : Json(), "",
                              i == 1 ? "" : "rank", i == 1 ? Json("") : Json(i), "活动" + std::to_string(i)));
        items.push(Json::map({{"itemViewType", 1}, {"bannerItems", slots}}));
        sendJson(res, envelope(1, "成功", Json::map({{"dataList", items}})));
    }

    void comicList(const httplib::Request& req, httplib::Response& res) {
        const std::string argName = param(req, "argName"), argValue = param(req, "argValue");
        // The filter runs over the whole catalogue before paging, so page boundaries refer to the
        // filtered and sorted list.
        auto comics = filtered(argName, argValue);
        // Pages count from 1, and zero or negative numbers are raised to 1. The size is held
        // between 1 and 100, which also keeps a size of 0 from giving pages that never advance.
        int64_t page = std::max<int64_t>(1, intParam(req, "page", 1));
        int64_t size = std::clamp<int64_t>(intParam(req, "size", 30), 1, 100);
        Json rows = Json::list();
        // Page 2 at size 30 covers the rows 30 to 59. A page past the end runs no step and answers
        // an empty list with code 1, not an error.
        for (int64_t i = (page - 1) * size; i < int64_t(comics.size()) && i < page * size; ++i)
            rows.push(s.listRow(*comics[size_t(i)], extraFor(argName, argValue, *comics[size_t(i)])));
        Json reply = envelope(1, "成功", rows);
        // Counts all the matches, not the rows of this page, and sits beside the envelope's data,
        // so a client can tell how many pages there are.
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
        // The id goes out as "argValue" and comes back through comicList() to the rank cases of
        // filtered(), so a change to one needs the same change in the other. It also names the
        // cover picture.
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
                                 {"cover", s.icon("rank" + std::to_string(r.id))},
                                 {"argCon", "2"},
                                 {"argName", "rank"},
                                 {"argValue", r.id},
                                 {"explainUrl", ""}}));
        sendJson(res, envelope(1, "成功", Json::map({{"version", 3}, {"rankinglist", list}})));
    }

    void sortList(const httplib::Request&, httplib::Response& res) {
        Json list = Json::list();
        // The rows carry "cate" and the category's id, which filtered() compares with the id of
        // each comic's category.
        for (const auto& cat : s.catalogue.categories())
            list.push(Json::map({{"sortId", cat.id},
                                 {"sortName", cat.name},
                                 {"cover", s.icon("sort" + std::to_string(cat.id))},
                                 {"argName", "cate"},
                                 {"argValue", cat.id},
                                 {"argCon", 0}}));
        sendJson(res, envelope(1, "成功", Json::map({{"version", 2}, {"rankinglist", list}})));
    }

    // Special topics: a picture, a title and the topic page. "id" comes as a number or a text;
    // "is_comment" 1 asks the client to open the page with the user's key.
    void specialItems(const httplib::Request&, httplib::Response& res) {
        // The picture name serves twice: as the banner image and as the name of the web page the
        // topic links to, so it must keep to the characters the "/web/" route accepts.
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
            // n counts from 1, so the ids go out as 1, "2", 3, "4": odd ones as numbers, even ones
            // as texts.
            list.push(Json::map({{"id", n % 2 ? Json(n) : Json(std::to_string(n))},
                                 {"title", t.title},
                                 {"link_url", s.url("web/" + std::string(t.picture) + ".html")},
                                 {"Image_url_default", s.url("img/banner/" + std::string(t.picture) + ".jpg")},
                                 {"is_comment", t.isComment}}));
        }
        sendJson(res, envelope(1, "成功", Json::map({{"dataList", list}})));
    }
};

}  // namespace

// Builds the area inside the router and then adds its routes. The lambdas hold a pointer to that
// object, so a local one here would leave them dangling after the return.
void registerCatalogueRoutes(Router& router, ServiceState& state) {
    router.keep<CatalogueArea>(state).routes(router);
}

}  // namespace sample
