// Search: hot keywords, type-ahead, result pages and the editor's push list, and the older search
// page's keywords and results. Matching is by name, author or category. Also the recommendation SDK's
// server, whose slots (search and the end of a comic) show comics a reader may like.
#include "Routes.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ServiceState.h"

namespace sample {

namespace {

class SearchArea {
public:
    explicit SearchArea(ServiceState& state) : s(state) {}

    void routes(Router& router) {
        const std::string v3 = Router::kApi;
        const std::string old = Router::kOldApi;
        router.api(v3 + "search/hotkeywords", [this](const auto& req, auto& res) { searchHotKeywords(req, res); });
        router.api(v3 + "search/relative", [this](const auto& req, auto& res) { searchRelative(req, res); });
        router.api(v3 + "search/rslist", [this](const auto& req, auto& res) { searchResults(req, res); });
        router.api(v3 + "search/recommend", [this](const auto& req, auto& res) { searchEditorPush(req, res); });
        router.api(old + "hot_keywords.php", [this](const auto& req, auto& res) { oldHotKeywords(req, res); });
        router.api(old + "search.php", [this](const auto& req, auto& res) { oldSearch(req, res); });
        // The recommendation SDK's server, which the SDK stand-in asks for a slot's comics.
        router.get("/sdk/recommend", [this](const auto& req, auto& res) { sdkRecommend(req, res); });
    }

private:
    ServiceState& s;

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
        for (const auto& c : s.catalogue.comics())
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
        for (const auto& c : s.catalogue.comics()) byClicks.push_back(&c);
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
            for (const auto& c : s.catalogue.comics())
                if (folded(c.name).rfind(typed, 0) == 0 && list.size() < 20)
                    list.push(Json::map({{"comic_id", c.id}, {"name", c.name},
                                         {"cover", s.url(Pictures::coverPath(c.id, false))}, {"nickname", c.author}}));
        sendJson(res, envelope(1, "成功", list));
    }

    void searchResults(const httplib::Request& req, httplib::Response& res) {
        const auto comics = matching(param(req, "q"));
        const int64_t page = std::max<int64_t>(1, intParam(req, "page", 1));
        constexpr int64_t kSize = 30;
        Json rows = Json::list();
        for (int64_t i = (page - 1) * kSize; i < int64_t(comics.size()) && i < page * kSize; ++i)
            rows.push(s.listRow(*comics[size_t(i)], comics[size_t(i)]->category.name));
        sendJson(res, envelope(1, "成功", Json::map({{"comicNum", int64_t(comics.size())}, {"comicList", rows}})));
    }

    // The editor's push list: the most read comics, for the slots under the results.
    void searchEditorPush(const httplib::Request&, httplib::Response& res) {
        std::vector<const Comic*> byClicks;
        for (const auto& c : s.catalogue.comics()) byClicks.push_back(&c);
        std::stable_sort(byClicks.begin(), byClicks.end(), [](const Comic* a, const Comic* b) { return a->clickTotal > b->clickTotal; });
        Json list = Json::list();
        for (size_t i = 0; i < byClicks.size() && i < 4; ++i)
            list.push(Json::map({{"comicId", byClicks[i]->id}, {"name", byClicks[i]->name},
                                 {"cover", s.url(Pictures::coverPath(byClicks[i]->id, false))}}));
        sendJson(res, envelope(1, "成功", list));
    }

    // Comics a reader may like, for any slot: the most collected ones, a reader's own choice starting at
    // a place of their own (their id picks it), so that two readers see different comics. A plain list
    // of entries with "comicId", "cover" and "name".
    void sdkRecommend(const httplib::Request& req, httplib::Response& res) {
        std::vector<const Comic*> byFavourites;
        for (const auto& c : s.catalogue.comics()) byFavourites.push_back(&c);
        std::stable_sort(byFavourites.begin(), byFavourites.end(),
                         [](const Comic* a, const Comic* b) { return a->favoriteTotal > b->favoriteTotal; });
        constexpr size_t kCount = 6;
        const std::string uid = param(req, "uid");
        const size_t start = uid.empty() || byFavourites.empty() ? 0 : std::hash<std::string>{}(uid) % byFavourites.size();
        Json list = Json::list();
        for (size_t i = 0; i < byFavourites.size() && i < kCount; ++i) {
            const Comic* c = byFavourites[(start + i) % byFavourites.size()];
            list.push(Json::map({{"comicId", c->id}, {"name", c->name}, {"cover", s.url(Pictures::coverPath(c->id, false))}}));
        }
        sendJson(res, list);
    }

    // The older page: its keywords under "data" directly, and results under "data" with "total".
    void oldHotKeywords(const httplib::Request& req, httplib::Response& res) {
        sendJson(res, Json::map({{"data", hotKeywordList(intParam(req, "num", 15))}}));
    }

    void oldSearch(const httplib::Request& req, httplib::Response& res) {
        const auto comics = matching(param(req, "q"));
        // Pages count from 1, as the client asks for them.
        const int64_t page = std::max<int64_t>(1, intParam(req, "page", 1));
        constexpr int64_t kSize = 20;
        Json rows = Json::list();
        for (int64_t i = (page - 1) * kSize; i < int64_t(comics.size()) && i < page * kSize; ++i)
            rows.push(s.listRow(*comics[size_t(i)], {}));
        sendJson(res, Json::map({{"total", int64_t(comics.size())}, {"data", rows}}));
    }
};

}  // namespace

void registerSearchRoutes(Router& router, ServiceState& state) {
    router.keep<SearchArea>(state).routes(router);
}

}  // namespace sample
