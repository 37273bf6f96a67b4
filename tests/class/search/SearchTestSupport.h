#pragma once
// The search pages against the fake service: the hot keywords, the type-ahead and the result pages
// answered from a small catalogue the test can change, the book-city stack to push on, and readers of
// what the pages show.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "class/search/SearchSupport.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/uikit/TabBarController.h"
#include "tests/class/detail/DetailTestSupport.h"
#include "tests/support/LayoutCheck.h"

namespace searchtest {

constexpr const char* kHotPath = "/v3/app/ios/phone/search/hotkeywords";
constexpr const char* kRelativePath = "/v3/app/ios/phone/search/relative";
constexpr const char* kResultPath = "/v3/app/ios/phone/search/rslist";

inline platform::Value keyword(const std::string& tag, const std::string& colour) {
    return platform::Value::map({{"tag", tag}, {"bgColor", colour}, {"search_num", 3}});
}

inline platform::Value resultRow(int id, const std::string& name) {
    return platform::Value::map({{"comic_id", id}, {"name", name}, {"cover", ""}, {"nickname", "作者"},
                                 {"description", "简介"}, {"tags", platform::Value::list({"热血"})},
                                 {"series_status", 1}, {"accredit", 2}, {"is_dujia", 0}, {"extraValue", "热血"}});
}

class SearchTest : public detailtest::DetailTest {
protected:
    void SetUp() override {
        DetailTest::SetUp();
        tabs = platform::TabBarController::create();
        app->setTaviTabBarController(tabs);
        app->setV11(nav);
        service.on("GET", kHotPath, [this](const kuvtest::RecordedRequest&) { return hotReply.get()(); });
        service.on("GET", kResultPath, [this](const kuvtest::RecordedRequest& r) { return resultReply.get()(r); });
    }
    void TearDown() override {
        tabs.reset();
        platform::HttpClient::waitUntilIdle(5.0);
        DetailTest::TearDown();
    }

    size_t requestsTo(const std::string& path) const {
        size_t n = 0;
        for (const auto& r : service.requests()) n += r.path == path;
        return n;
    }
    std::vector<kuvtest::RecordedRequest> requestsOf(const std::string& path) const {
        std::vector<kuvtest::RecordedRequest> out;
        for (const auto& r : service.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    static void setHistory(const std::vector<std::string>& entries) {
        platform::Value list = platform::Value::list();
        for (const auto& e : entries) list.push(e);
        platform::UserDefaults::standard().setObject(list, searchsupport::kHistoryKey);
    }

    // Replies a test may replace, read by the fake service's threads.
    kuvtest::Shared<std::function<kuvtest::Reply()>> hotReply{[] {
        return kuvtest::Reply::json(
            platform::Value::map({{"data", platform::Value::map({{"message", "成功"},
                                                                 {"returnData", platform::Value::list({keyword("热血", "0x0ff0000"), keyword("星河之旅", "0x000ff00"), keyword("恋爱", "0x0")})}})}})
                .toJSON());
    }};
    kuvtest::Shared<int> resultTotal{45};  // rows the "catalogue" holds for any text
    kuvtest::Shared<std::function<kuvtest::Reply(const kuvtest::RecordedRequest&)>> resultReply{[this](const kuvtest::RecordedRequest& r) {
        const int page = std::max(1, std::atoi(r.param("page").c_str()));
        platform::Value rows = platform::Value::list();
        const int total = resultTotal.get();
        for (int i = (page - 1) * 30; i < total && i < page * 30; ++i) rows.push(resultRow(20000 + i, "漫画" + std::to_string(i)));
        return kuvtest::Reply::json(platform::Value::map(
            {{"data", platform::Value::map({{"message", "成功"},
                                            {"returnData", platform::Value::map({{"comicNum", total}, {"comicList", rows}})}})}})
                                        .toJSON());
    }};

    std::shared_ptr<platform::TabBarController> tabs;
};

// A point of a page's view (in its coordinates) where a finger lands on no control: on the page's
// view itself or on a plain view of it, whose touches travel up to the page. Fails the test when the
// page has none.
inline platform::Point bareSpot(platform::View& page) {
    const platform::Rect b = page.bounds();
    for (double y = b.minY() + 2; y < b.maxY(); y += 8)
        for (double x = b.minX() + 2; x < b.maxX(); x += 8) {
            auto hit = page.hitTest({x, y});
            if (!hit) continue;
            const platform::View& shown = *hit;
            if (typeid(shown) == typeid(platform::View) && hit->isDescendantOfView(&page)) return {x, y};
        }
    ADD_FAILURE() << "no bare spot on the page";
    return b.center();
}

}  // namespace searchtest
