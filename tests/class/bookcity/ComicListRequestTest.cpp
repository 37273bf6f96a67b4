// The comic list request against the fake service: what it sends, how it reads a page of rows, and
// what a bad reply or a failed send leaves behind.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/model/SearchComicDTO.h"
#include "class/service/GetComicWithCategoryService.h"
#include "class/service/HttpBaseServiceDelegate.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "tests/class/service/ServiceTestSupport.h"

using platform::Value;

namespace {

// Written with a leading slash because the fake service matches and records paths that way, while
// path() on the request gives the same text without it. A change to the endpoint has to be made
// both here and in the literal in the first test.
constexpr const char* kComicListListPath = "/v3/app/ios/phone/list/index";

// Stores one entry for each finish callback, in order. An empty optional stands for success, so
// the length of the list tells how many sends have ended and back() tells how the latest one went.
class ComicListRecorder : public HttpBaseServiceDelegate {
  public:
    std::vector<std::optional<platform::HttpError>> errors;
    void requestDidFinishWithService_andError(const std::shared_ptr<HttpBaseService>&,
                                              const std::optional<platform::HttpError>& error) override {
        errors.push_back(error);
    }
};

// A complete row whose value types are mixed on purpose: accredit is text, while user_id and
// is_dujia are numbers, so reading it back also exercises the conversions. The id is worked into
// the cover, description and nickname, which lets a test tell rows apart.
Value comicListRow(const std::string& id, const std::string& name) {
    return Value::map({{"comic_id", id},
                       {"name", name},
                       {"accredit", "1"},
                       {"cover", "http://127.0.0.1:9/" + id + ".jpg"},
                       {"description", "简介" + id},
                       {"nickname", "作者" + id},
                       {"last_update_time", 1400000000},
                       {"last_update_chapter_name", "第1话"},
                       {"extraValue", "月票 3"},
                       {"user_id", 42},
                       {"tags", Value::list({"热血", "冒险"})},
                       {"series_status", "1"},
                       {"is_dujia", 1},
                       {"click_total", "9876"}});
}

// The total sits beside "data", not inside it, and passing nullopt leaves the key out altogether.
// Since rows may be any Value, a test can also put an object or a text where the list belongs.
Value comicListReply(const Value& rows, std::optional<int64_t> total = 100) {
    Value r = Value::map({{"code", 1}, {"data", Value::map({{"stateCode", 1}, {"returnData", rows}})}});
    if (total) r.set("total", *total);
    return r;
}

class ComicListRequestTest : public ServiceTest {
protected:
    // GoogleTest builds a new fixture for each test, so this request starts fresh every time.
    // Within one test it is shared by all sends and parses, and what one leaves behind is visible
    // to the next.
    std::shared_ptr<GetComicWithCategoryService> request = GetComicWithCategoryService::init();
    std::shared_ptr<ComicListRecorder> recorder = std::make_shared<ComicListRecorder>();

    void serve(const Value& body) {
        service.on("GET", kComicListListPath, kuvtest::Reply::json(body.toJSON()));
    }
    void serveText(const std::string& body) {
        service.on("GET", kComicListListPath, kuvtest::Reply::text(body));
    }
    void sendAndWait() {
        // Taken before the send so that a second call in the same test waits for its own callback:
        // with one entry already stored, the loop runs until there are two.
        const size_t before = recorder->errors.size();
        request->asynchronousRequestWithDelegate(recorder);
        // The callback arrives through the main run loop, so the loop has to be pumped here. After
        // five seconds without one the test is marked as failed.
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return recorder->errors.size() > before; }, 5.0));
    }
    // Parses one row given as a reply object.
    std::shared_ptr<SearchComicDTO> parseOne(const Value& r) {
        request->parseResponseString(comicListReply(Value::list({r})).toJSON());
        // EXPECT is used because ASSERT needs a function returning void. An empty list therefore
        // comes back as nullptr, and callers check the pointer before using it.
        EXPECT_EQ(request->comicList().size(), 1u);
        return request->comicList().empty() ? nullptr : request->comicList()[0];
    }
};

TEST_F(ComicListRequestTest, StartsAtPageZeroOfThirtyWithNoRows) {
    EXPECT_EQ(request->page(), 0);
    EXPECT_EQ(request->size(), 30);
    EXPECT_EQ(request->totolCount(), 0);
    EXPECT_TRUE(request->comicList().empty());
    EXPECT_EQ(request->kuvHttpMethod(), BaseWebService::kHttpGet);
    EXPECT_EQ(request->path(), "v3/app/ios/phone/list/index");
}

TEST_F(ComicListRequestTest, SendsTheFilterAndPageAfterTheCommonPieces) {
    // The total of 57 differs from the two rows sent, which shows that totolCount comes from the
    // reply and not from the length of the list.
    serve(comicListReply(Value::list({comicListRow("1", "甲"), comicListRow("2", "乙")}), 57));
    request->setArgName("author");
    // The ampersand matters: sent unescaped, it would end the value at "作者 A" and start another
    // parameter named B.
    request->setArgValue("作者 A&B");
    request->setPage(3);
    request->setSize(20);
    sendAndWait();
    ASSERT_FALSE(recorder->errors.back());

    const auto sent = service.lastRequest();
    EXPECT_EQ(sent.path, kComicListListPath);
    EXPECT_EQ(sent.param("argName"), "author");
    // Free text arrives as given: the query value is escaped on the way.
    EXPECT_EQ(sent.param("argValue"), "作者 A&B");
    EXPECT_EQ(sent.param("page"), "3");
    EXPECT_EQ(sent.param("size"), "20");
    const auto q = sent.query;
    // These compare positions in the raw query, since looking up parameters by name says nothing
    // about order. If "time=" were absent, find would give npos, the largest value, and this check
    // would fail.
    EXPECT_LT(q.find("time="), q.find("argName="));
    EXPECT_LT(q.find("argName="), q.find("argValue="));
    EXPECT_LT(q.find("argValue="), q.find("page="));
    EXPECT_LT(q.find("page="), q.find("size="));

    EXPECT_EQ(request->totolCount(), 57);
    ASSERT_EQ(request->comicList().size(), 2u);
    EXPECT_EQ(request->comicList()[0]->name(), "甲");
    EXPECT_EQ(request->comicList()[1]->comicId(), "2");
}

// Only the name is left unset, and the value is still sent without it. The size was not set
// either, so the default of 30 goes out.
TEST_F(ComicListRequestTest, AbsentFilterLeavesItsKeyOut) {
    serve(comicListReply(Value::list()));
    request->setArgValue("3");
    request->setPage(1);
    sendAndWait();
    const auto sent = service.lastRequest();
    EXPECT_FALSE(sent.hasParam("argName"));
    EXPECT_EQ(sent.param("argValue"), "3");
    EXPECT_EQ(sent.param("size"), "30");
}

TEST_F(ComicListRequestTest, ReadsEveryFieldOfARow) {
    auto dto = parseOne(comicListRow("7", "名字"));
    ASSERT_TRUE(dto);
    EXPECT_EQ(dto->comicId(), "7");
    EXPECT_EQ(dto->name(), "名字");
    EXPECT_EQ(dto->accredit(), 1);
    EXPECT_EQ(dto->coverUrl(), "http://127.0.0.1:9/7.jpg");
    EXPECT_EQ(dto->description1(), "简介7");
    EXPECT_EQ(dto->nickName(), "作者7");
    // 2014-05-13 16:53:20 UTC.
    EXPECT_EQ(dto->lastUpdateTime(), 1400000000.0);
    EXPECT_EQ(dto->lastUpdateChapterName(), "第1话");
    EXPECT_EQ(dto->extraValue(), "月票 3");
    EXPECT_EQ(dto->userId(), "42");
    EXPECT_EQ(dto->tags(), (std::vector<std::string>{"热血", "冒险"}));
    EXPECT_EQ(dto->series_status(), "1");
    EXPECT_EQ(dto->is_dujia(), "1");
    EXPECT_EQ(dto->click_total(), "9876");
    // Nothing in comicListRow supplies this field, so it stays unset instead of turning into an
    // empty text.
    EXPECT_FALSE(dto->typeExplainUrl());
}

TEST_F(ComicListRequestTest, FieldRulesForOddValues) {
    // One changed key per case. Value() means the key is taken out of the row, while Value::null()
    // keeps the key with a JSON null.
    struct Case {
        const char* key;
        Value value;
        std::function<bool(const SearchComicDTO&)> check;
    };
    // Conversion differs by field: the number 123 is accepted as a comic_id and becomes "123", but
    // as a name it gives an empty text. For accredit, 2 and "3" are read as numbers, while "5" and
    // an empty text fall back to 0.
    const std::vector<Case> cases = {
        {"name", 123, [](const SearchComicDTO& d) { return d.name() == ""; }},
        {"name", Value::null(), [](const SearchComicDTO& d) { return d.name() == ""; }},
        {"comic_id", 123, [](const SearchComicDTO& d) { return d.comicId() == "123"; }},
        {"comic_id", Value::null(), [](const SearchComicDTO& d) { return d.comicId() == ""; }},
        {"accredit", "3", [](const SearchComicDTO& d) { return d.accredit() == 3; }},
        {"accredit", 2, [](const SearchComicDTO& d) { return d.accredit() == 2; }},
        {"accredit", "5", [](const SearchComicDTO& d) { return d.accredit() == 0; }},
        {"accredit", "", [](const SearchComicDTO& d) { return d.accredit() == 0; }},
        {"last_update_time", "1400000000", [](const SearchComicDTO& d) { return d.lastUpdateTime() == 1400000000.0; }},
        {"last_update_time", Value(), [](const SearchComicDTO& d) { return d.lastUpdateTime() == 0.0; }},
        {"tags", "热血", [](const SearchComicDTO& d) { return d.tags().empty(); }},
        {"tags", Value::null(), [](const SearchComicDTO& d) { return d.tags().empty(); }},
        {"tags", Value::list(), [](const SearchComicDTO& d) { return d.tags().empty(); }},
        {"click_total", 9876, [](const SearchComicDTO& d) { return d.click_total() == ""; }},
        {"cover", Value(), [](const SearchComicDTO& d) { return d.coverUrl() == ""; }},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so a key changed or removed by one case cannot affect the
        // next.
        Value r = comicListRow("1", "n");
        if (c.value.isMissing())
            r.remove(c.key);
        else
            r.set(c.key, c.value);
        auto dto = parseOne(r);
        ASSERT_TRUE(dto);
        // The check yields only true or false, so the key and value are printed to show which case
        // failed.
        EXPECT_TRUE(c.check(*dto)) << c.key << " = " << c.value.toJSON();
    }
}

TEST_F(ComicListRequestTest, RepliesWithoutRowsOrTotal) {
    // Rows still count when "total" is absent.
    request->parseResponseString(
        comicListReply(Value::list({comicListRow("1", "a"), comicListRow("2", "b")}), std::nullopt).toJSON());
    EXPECT_EQ(request->totolCount(), 0);
    EXPECT_EQ(request->comicList().size(), 2u);

    const std::vector<std::string> noRows = {
        comicListReply(Value::map({{"comic_id", "1"}})).toJSON(),  // returnData an object
        comicListReply("text").toJSON(),                           // returnData a text
        R"({"total": 9})",                                         // no data at all
        "[1, 2]",                                                  // not an object
        "<html>error</html>",                                      // not JSON
        "",
    };
    for (const auto& text : noRows) {
        // One row is loaded before each bad reply. Without it the list would already be empty from
        // the previous round, and the check would pass even if parsing left the old rows in place.
        request->parseResponseString(comicListReply(Value::list({comicListRow("1", "a")})).toJSON());
        ASSERT_EQ(request->comicList().size(), 1u);
        request->parseResponseString(text);
        EXPECT_TRUE(request->comicList().empty()) << text;
    }
    // The total is read on its own, so it is set to 9 even though the reply carries no rows.
    request->parseResponseString(R"({"total": 9})");
    EXPECT_EQ(request->totolCount(), 9);

    // Elements that are not objects cannot be read and are skipped.
    request->parseResponseString(
        comicListReply(Value::list({comicListRow("1", "a"), "x", 5, Value::null(), comicListRow("2", "b")}))
            .toJSON());
    // Three of the five elements are dropped and the order of the rest is kept, so the row with id
    // "2" moves from index 4 to index 1.
    ASSERT_EQ(request->comicList().size(), 2u);
    EXPECT_EQ(request->comicList()[1]->comicId(), "2");
}

TEST_F(ComicListRequestTest, EachSendKeepsOnlyItsOwnRows) {
    // The reply is worked out from the page asked for, so one handler serves both sends: page 2
    // gets the ids "21" and "22".
    service.on("GET", kComicListListPath, [](const kuvtest::RecordedRequest& r) {
        const std::string p = r.param("page");
        return kuvtest::Reply::json(
            comicListReply(Value::list({comicListRow(p + "1", "p" + p), comicListRow(p + "2", "p" + p)}))
                .toJSON());
    });
    request->setPage(1);
    sendAndWait();
    request->setPage(2);
    sendAndWait();
    // Had the rows of page 1 been kept, there would be four here and the first id would be "11".
    ASSERT_EQ(request->comicList().size(), 2u);
    EXPECT_EQ(request->comicList()[0]->comicId(), "21");
    EXPECT_EQ(request->comicList()[1]->comicId(), "22");
}

TEST_F(ComicListRequestTest, TransportFailureKeepsThePreviousRows) {
    serve(comicListReply(Value::list({comicListRow("1", "a")})));
    sendAndWait();
    ASSERT_EQ(request->comicList().size(), 1u);
    // Takes over from the earlier reply for the same path. A dropped connection is still reported
    // to the delegate, so sendAndWait ends as usual; unlike an unreadable body, it leaves the list
    // alone.
    service.on("GET", kComicListListPath, kuvtest::Reply::dropConnection());
    sendAndWait();
    EXPECT_TRUE(recorder->errors.back().has_value());
    EXPECT_EQ(request->comicList().size(), 1u);
}

TEST_F(ComicListRequestTest, CancelledSendIsNotReported) {
    kuvtest::Reply slow =
        kuvtest::Reply::json(comicListReply(Value::list({comicListRow("1", "a")})).toJSON());
    // The delay keeps the reply outstanding while cancelRequest is called, so the cancel meets a
    // send that is still under way.
    slow.withDelay(0.3);
    service.on("GET", kComicListListPath, slow);
    request->asynchronousRequestWithDelegate(recorder);
    request->cancelRequest();
    // No callback is expected, so sendAndWait would only time out. The end of the transfer is
    // watched instead.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([] { return platform::HttpClient::activeTransferCount() == 0; }, 5.0));
    // Runs whatever is still queued on the main loop, so that a late report would be recorded
    // before the checks below.
    platform::RunLoop::main().runPending();
    EXPECT_TRUE(recorder->errors.empty());
    EXPECT_TRUE(request->comicList().empty());
}

}  // namespace
