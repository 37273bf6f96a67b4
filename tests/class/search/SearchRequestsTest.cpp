// The search requests, records and history: the addresses sent, what a reply fills, the hot-keyword
// fallback to the package file, and the history kept under "searchComic".
#include <gtest/gtest.h>

#include "class/common/Utility.h"
#include "class/search/SearchRecords.h"
#include "class/search/SearchServices.h"
#include "platform/sdk/RecommendSdk.h"
#include "platform/uikit/ProgressHUD.h"
#include "tests/class/search/SearchTestSupport.h"

using platform::Value;
using searchtest::SearchTest;

namespace {

// Fixture for the request and history tests. It adds to SearchTest one way to run an asynchronous
// service to its end, so each test can then read the recorded request and the filled service in
// plain sequence.
class SearchRequestsTest : public SearchTest {
protected:
    // Starts the request with a local delegate and pumps runUntil until the callback sets done. An
    // empty result means the service reported no error. A request that never finishes fails the
    // EXPECT but still returns an empty optional, so the return value alone does not prove
    // completion.
    template <class Service>
    std::optional<platform::HttpError> send(const std::shared_ptr<Service>& request) {
        struct Waiter : HttpBaseServiceDelegate {
            bool done = false;
            std::optional<platform::HttpError> error;
            void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>&,
                                                      const std::optional<platform::HttpError>& e) override {
                done = true;
                error = e;
            }
        };
        // Held in this frame until the wait is over, so the delegate outlives the callback whether
        // or not the service keeps a reference to it.
        auto waiter = std::make_shared<Waiter>();
        request->asynchronousRequestWithDelegate(waiter);
        EXPECT_TRUE(runUntil([&] { return waiter->done; }));
        return waiter->error;
    }
};

TEST_F(SearchRequestsTest, TypeAheadAddressKeepsThePathsOwnQueryAndEndsWithTypeAndText) {
    service.on("GET", searchtest::kRelativePath, [](const kuvtest::RecordedRequest&) {
        return kuvtest::Reply::json(R"({"data":{"message":"成功","returnData":[{"comic_id":"12","name":"星河"}]}})");
    });
    auto request = RecommendInfoService::init();
    request->type = 0;
    request->inputText = "ab";
    EXPECT_FALSE(send(request));
    const auto sent = requestsOf(searchtest::kRelativePath).back().target;
    // The path brings its own query, so the address holds two question marks: the parameters are
    // appended after "?inputText=1?". Position 0 pins the whole prefix, not just its presence.
    EXPECT_EQ(sent.find("/v3/app/ios/phone/search/relative?inputText=1?"), 0u) << sent;
    EXPECT_NE(sent.find("&type=0&inputText=ab&"), std::string::npos) << sent;
    // The expected tail is exactly 20 characters, 7 for "type=0&" and 13 for "inputText=ab&", so
    // the trailing ampersand is part of the check.
    EXPECT_EQ(sent.substr(sent.size() - 20), "type=0&inputText=ab&");

    PushItemInfo item;
    item.updateInfo(request->data()["data"]["returnData"].items().front());
    EXPECT_EQ(item.comic_id, 12);  // a decimal text
    EXPECT_EQ(item.name, "星河");
}

TEST_F(SearchRequestsTest, ChineseTextIsEscapedOnceAndResultRequestCarriesPage) {
    auto request = ResultSearchService::init();
    request->page = 2;
    request->q = "星河";
    send(request);
    const auto r = requestsOf(searchtest::kResultPath).back();
    EXPECT_EQ(r.param("q"), "星河");
    EXPECT_EQ(r.param("page"), "2");
    // These are the six UTF-8 bytes of the two characters. Escaping twice would turn each percent
    // sign into %25 and break this match.
    EXPECT_NE(r.target.find("q=%E6%98%9F%E6%B2%B3&"), std::string::npos) << r.target;
}

TEST_F(SearchRequestsTest, RecordsTakeTextsOnlyAsTextsAndNumbersFromTexts) {
    // A number or a null where a text is expected leaves the field empty instead of being
    // converted, and so does an absent key.
    struct Case {
        Value dict;
        std::string tag, bgColor;
    } cases[] = {
        {Value::map({{"tag", 5}, {"bgColor", Value::null()}}), "", ""},
        {Value::map({{"tag", "热血"}, {"bgColor", "0x0ff0000"}, {"search_num", "7"}}), "热血", "0x0ff0000"},
        {Value::map({}), "", ""},
    };
    for (const auto& c : cases) {
        SearchColorItemInfo info;
        info.updateInfo(c.dict);
        EXPECT_EQ(info.tag, c.tag);
        EXPECT_EQ(info.bgColor, c.bgColor);
    }
    EndResultInfo row;
    // The opposite direction is allowed: the text "42" becomes the number 42, while the number 3
    // does not become a name.
    row.updateInfo(Value::map({{"name", 3}, {"tags", "热血"}, {"comic_id", "42"}, {"description", "简介"}}));
    EXPECT_EQ(row.name, "");
    EXPECT_FALSE(row.biaoqian.isList());
    EXPECT_EQ(row.comic_id, 42);
    EXPECT_EQ(row.description1, "简介");
}

TEST_F(SearchRequestsTest, HotKeywordsFallBackToThePackageFileOnlyWithoutSuccess) {
    auto request = HotSearchService::init();
    request->num = 16;
    send(request);
    EXPECT_EQ(requestsOf(searchtest::kHotPath).back().param("num"), "16");
    auto words = searchsupport::hotKeywords(*request, std::nullopt);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[1].tag, "星河之旅");

    // A failure, or a reply without the message: the package's keywords.
    EXPECT_FALSE(searchsupport::hotKeywords(*request, platform::HttpError{}).empty());
    // The error returned by send is dropped and nullopt is passed below, so the fallback must be
    // chosen from the reply's content alone.
    hotReply = [] { return kuvtest::Reply::text("<html>busy</html>", 502); };
    auto failed = HotSearchService::init();
    send(failed);
    const auto fallback = searchsupport::hotKeywords(*failed, std::nullopt);
    ASSERT_FALSE(fallback.empty());
    EXPECT_EQ(fallback.front().tag, "热血");

    // Success whose list is not a list: nothing, no fallback.
    hotReply = [] { return kuvtest::Reply::json(R"({"data":{"message":"成功","returnData":"none"}})"); };
    // The success message decides, not the usability of the list: with "成功" present, a text in
    // returnData gives no keywords.
    auto odd = HotSearchService::init();
    send(odd);
    EXPECT_TRUE(searchsupport::hotKeywords(*odd, std::nullopt).empty());
}

TEST_F(SearchRequestsTest, HistoryIsOrderedWithoutDuplicatesAndEverySearchIsReported) {
    Utility::saveSeachComic("A");
    Utility::saveSeachComic("B");
    Utility::saveSeachComic("A");
    Utility::saveSeachComic(" A");
    // Newest first: saving A, B, A moves A back to the front, giving A, B. The text " A" is not
    // trimmed, so it counts as a separate entry.
    EXPECT_EQ(searchsupport::history(), (std::vector<std::string>{" A", "A", "B"}));
    Utility::saveSeachComic("");
    EXPECT_EQ(searchsupport::history().size(), 3u);
    const auto searches = platform::RecommendSdk::calls().named("search");
    // Five saves, five reports: the repeated A and the empty text are reported too, although the
    // empty one is not stored.
    ASSERT_EQ(searches.size(), 5u);
    EXPECT_EQ(searches.back().args["query"].stringValue(), "");
    EXPECT_TRUE(searches.back().args["options"].isMissing());  // nobody logged in

    searchsupport::clearHistory();
    // Clearing removes the key itself rather than storing an empty list, and history() must cope
    // with the missing value.
    EXPECT_TRUE(platform::UserDefaults::standard().objectForKey(searchsupport::kHistoryKey).isMissing());
    EXPECT_TRUE(searchsupport::history().empty());
}

TEST_F(SearchRequestsTest, AFullHistoryOf200RefusesEveryTextWithTheNotice) {
    std::vector<std::string> entries;
    // One short of the limit, so the next save is the last one accepted and brings the list to 200
    // without a notice.
    for (int i = 0; i < 199; ++i) entries.push_back("词" + std::to_string(i));
    setHistory(entries);
    Utility::saveSeachComic("新的");
    ASSERT_EQ(searchsupport::history().size(), 200u);
    EXPECT_EQ(searchsupport::history().front(), "新的");
    EXPECT_TRUE(hudTexts().empty());

    Utility::saveSeachComic("再来");
    Utility::saveSeachComic("词5");  // already there: refused too
    const auto kept = searchsupport::history();
    EXPECT_EQ(kept.size(), 200u);
    EXPECT_EQ(kept.front(), "新的");
    // "词5" began at index 5 and was pushed to 6 by "新的". Had the refused save still reordered the
    // list, it would now be at the front.
    EXPECT_EQ(kept[6], "词5");
    ASSERT_FALSE(hudTexts().empty());
    EXPECT_EQ(hudTexts().back(), searchsupport::kHistoryFullNotice);
}

}  // namespace
