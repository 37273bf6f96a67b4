// The plain records handed between features and the list filter values.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "class/model/BookMarkDTO.h"
#include "class/model/BookshelfDTO.h"
#include "class/model/DownloadComicDTO.h"
#include "class/model/KuvWebServiceUtility.h"
#include "class/model/RecommendItem.h"
#include "class/model/SearchComicDTO.h"
#include "platform/foundation/KeyedArchive.h"

using platform::KeyedArchive;
using platform::Value;

namespace {

// The comparator asks whether positiveUpdate is less than zero, so the record with the later time
// must answer less for the newest to come first. The hours are pushed as 10, 12, 11 and become
// 1700036000, 1700043200 and 1700039600 seconds, so the input order is neither of the sorted ones.
TEST(PlainRecords, BookmarksSortNewestFirst) {
    std::vector<std::shared_ptr<BookMarkDTO>> marks;
    for (double hour : {10.0, 12.0, 11.0}) {
        auto m = BookMarkDTO::init();
        // The cast to int gives "12"; std::to_string on the double itself would give "12.000000"
        // and the checks below would not match.
        m->setPageId(std::to_string(static_cast<int>(hour)));
        m->setAddBookmarkTime(1700000000.0 + hour * 3600);
        marks.push_back(m);
    }
    marks.push_back(BookMarkDTO::init());  // no time: the oldest
    std::stable_sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a->positiveUpdate(*b) < 0; });
    EXPECT_EQ(marks[0]->pageId(), "12");
    EXPECT_EQ(marks[1]->pageId(), "11");
    EXPECT_EQ(marks[2]->pageId(), "10");
    EXPECT_EQ(marks[3]->pageId(), std::nullopt);
    // A record must be equivalent to itself: std::stable_sort needs a strict ordering, and a
    // comparator that says less for equal elements breaks it.
    EXPECT_EQ(marks[0]->positiveUpdate(*marks[0]), std::weak_ordering::equivalent);
}

// The two orderings run in opposite directions. The later time, 200 against 100, compares less, so
// recent rows come first, while "B" against "A" compares greater, so letters ascend.
TEST(PlainRecords, ShelfRowOrderings) {
    auto a = BookshelfDTO::init();
    auto b = BookshelfDTO::init();
    a->setUpdateTime(200.0);
    b->setUpdateTime(100.0);
    a->setNameFirstLetter("B");
    b->setNameFirstLetter("A");
    EXPECT_EQ(a->updateTimeCompare(*b), std::weak_ordering::less);
    EXPECT_EQ(a->nameFirstLetterCompare(*b), std::weak_ordering::greater);
    // A row with no letter set sorts ahead of one that has "A".
    EXPECT_EQ(BookshelfDTO().nameFirstLetterCompare(*b), std::weak_ordering::less);
}

TEST(PlainRecords, RecommendItemFromReplyElement) {
    auto item = RecommendItem::init();
    // The reply mixes types: comic_id is a number but is read as the text "42", accredit is a text
    // but is read as the number 2, and a null name becomes an empty text. The "description" key is
    // read back through description1.
    item->updateRecommendItem(Value::parseJSON(
        R"({"comic_id":42,"name":null,"cover":7,"accredit":"2","last_update_time":4102444800,
            "last_update_chapter_name":"第9话","description":"简介","user_id":"u1","nickname":"画师","is_dujia":1})"));
    EXPECT_EQ(item->comicId(), "42");
    EXPECT_EQ(item->name(), "");
    EXPECT_EQ(item->cover(), "7");  // a number keeps its decimal text
    EXPECT_EQ(item->accredit(), 2);
    EXPECT_EQ(item->lastUpdateTime(), 4102444800LL);  // past 2038: read as 64 bits
    EXPECT_EQ(item->lastUpdateChapterName(), "第9话");
    EXPECT_EQ(item->description1(), "简介");
    EXPECT_EQ(item->userId(), "u1");
    EXPECT_EQ(item->nickName(), "画师");
    EXPECT_EQ(item->isDujia(), 1);

    // The same item is filled a second time from a reply with one key. Fields the new reply lacks
    // are reset, so nickName goes from its earlier value to empty instead of surviving.
    item->updateRecommendItem(Value::parseJSON(R"({"comic_id":"x9"})"));
    EXPECT_EQ(item->comicId(), "x9");
    EXPECT_EQ(item->nickName(), "");
    EXPECT_EQ(item->lastUpdateTime(), 0);
    item->updateRecommendItem(Value::parseJSON("[1]"));  // not a map: everything empty
    EXPECT_EQ(item->comicId(), "");
}

// Each text field gets a different value, so two fields swapped while writing or reading would
// fail the checks. The time is a double here and is_dujia a text, unlike the integers
// RecommendItem gives for both.
TEST(PlainRecords, SearchRowKeepsAllFifteenFieldsThroughAnArchive) {
    auto row = SearchComicDTO::init();
    row->setComicId("45");
    row->setName("龙之谷");
    row->setAccredit(3);
    row->setDescription1("简介");
    row->setLastUpdateTime(4102444800.0);
    row->setCoverUrl("http://a/c.jpg");
    row->setNickName("画师");
    row->setLastUpdateChapterName("第2话");
    row->setTags({"热血", "冒险"});
    row->setExtraValue("12万");
    row->setTypeExplainUrl("http://a/t");
    row->setUserId("u1");
    row->setIs_dujia("1");
    row->setClick_total("1200");
    row->setSeries_status("0");
    // The root key "Update" has to be the same for writing and reading, as the rows are looked up
    // under it.
    const std::string data = KeyedArchive::archivedDataWithRootObjects(std::vector{row}, "Update");
    auto back = KeyedArchive::unarchiveObjectsWithData<SearchComicDTO>(data, "Update");
    // These two stop the test before the optional is dereferenced and its first row is taken.
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->size(), 1u);
    const auto& r = *(*back)[0];
    EXPECT_EQ(r.comicId(), "45");
    EXPECT_EQ(r.name(), "龙之谷");
    EXPECT_EQ(r.accredit(), 3);
    EXPECT_EQ(r.description1(), "简介");
    EXPECT_EQ(r.lastUpdateTime(), 4102444800.0);
    EXPECT_EQ(r.coverUrl(), "http://a/c.jpg");
    EXPECT_EQ(r.nickName(), "画师");
    EXPECT_EQ(r.lastUpdateChapterName(), "第2话");
    EXPECT_EQ(r.tags(), (std::vector<std::string>{"热血", "冒险"}));
    EXPECT_EQ(r.extraValue(), "12万");
    EXPECT_EQ(r.typeExplainUrl(), "http://a/t");
    EXPECT_EQ(r.userId(), "u1");
    EXPECT_EQ(r.is_dujia(), "1");
    EXPECT_EQ(r.click_total(), "1200");
    EXPECT_EQ(r.series_status(), "0");
}

// Pictures and comments weigh the same, so a page counts twice in the total: (10 + 5) * 100 / (2 *
// 10) is 75, and (1 + 0) * 100 / (2 * 3) is 16.67, cut to 16. With no pages the result is 0, not a
// division by zero.
TEST(PlainRecords, DownloadPercentCountsPicturesAndComments) {
    auto d = DownloadComicDTO::init();
    EXPECT_EQ(d->downloadPercent(), 0);  // no pages
    d->setDownloadPageCount(10);
    d->setDownloadCompletePageCount(10);
    d->setDownloadCompleteTucaoCount(5);
    EXPECT_EQ(d->downloadPercent(), 75);
    d->setDownloadPageCount(3);
    d->setDownloadCompletePageCount(1);
    d->setDownloadCompleteTucaoCount(0);
    EXPECT_EQ(d->downloadPercent(), 16);  // rounded toward zero
}

TEST(ListFilterValues, TextToNumber) {
    struct Case {
        std::optional<std::string> text;
        int32_t accredit, popular, readOrder, serial;
    };
    // Only an exact text matches: " 1" is not trimmed and ends in the default, like "4", the empty
    // text and no text. The default is 0 except for popular, where it is 1. Popular "3" gives 4,
    // since those codes double at each step; CodeToParameter turns 4 back into "3".
    const std::vector<Case> cases = {
        {"0", 0, 1, 0, 0},       {"1", 1, 1, 0, 1},     {"2", 2, 2, 1, 0},     {"3", 3, 4, 0, 0},
        {"4", 0, 1, 0, 0},       {"", 0, 1, 0, 0},      {std::nullopt, 0, 1, 0, 0}, {" 1", 0, 1, 0, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.text.value_or("<none>"));
        EXPECT_EQ(KuvWebServiceUtility::comicAccreditWithString(tc.text), tc.accredit);
        EXPECT_EQ(KuvWebServiceUtility::comicPopularWithString(tc.text), tc.popular);
        EXPECT_EQ(KuvWebServiceUtility::comicReadOrderWithString(tc.text), tc.readOrder);
        EXPECT_EQ(KuvWebServiceUtility::comicSerialWithString(tc.text), tc.serial);
    }
    EXPECT_EQ(KuvWebServiceUtility::comicAccreditWithValue(Value(2)), 2);
    EXPECT_EQ(KuvWebServiceUtility::comicAccreditWithValue(Value("3")), 3);
    EXPECT_EQ(KuvWebServiceUtility::comicAccreditWithValue(Value::null()), 0);
}

TEST(ListFilterValues, CodeToParameter) {
    using F = std::string (*)(int32_t);
    struct Case {
        const char* name;
        F f;
        std::vector<std::pair<int32_t, std::string>> pairs;
    };
    // Theme, type and popular codes are powers of two, yet they don't combine: 3 gives an empty
    // text. The one sum accepted is theme 513, which is 512 + 1 and gives "8". Theme texts also
    // leave the bit order after 64, as 128 gives "9". Serial and sort count up from 0, so 0 is a
    // real code there but gives nothing for theme and popular.
    const std::vector<Case> cases = {
        {"theme", KuvWebServiceUtility::parameterWithComicTheme,
         {{1, "1"}, {2, "2"}, {4, "3"}, {8, "4"}, {16, "5"}, {32, "6"}, {64, "7"}, {128, "9"}, {256, "11"},
          {512, "12"}, {513, "8"}, {3, ""}, {1024, ""}, {0, ""}}},
        {"type", KuvWebServiceUtility::parameterWithComicType, {{1, "1"}, {2, "2"}, {4, "3"}, {8, "4"}, {3, ""}, {16, ""}}},
        {"serial", KuvWebServiceUtility::parameterWithComicSerial, {{0, "0"}, {1, "1"}, {2, ""}, {-1, ""}}},
        {"sort", KuvWebServiceUtility::parameterWithComicSort,
         {{0, "0"}, {1, "1"}, {2, "20"}, {3, "4"}, {4, "5"}, {5, "7"}, {6, "9"}, {7, "23"}, {8, ""}, {-1, ""}}},
        {"popular", KuvWebServiceUtility::parameterWithComicPopular, {{1, "1"}, {2, "2"}, {4, "3"}, {3, ""}, {0, ""}}},
    };
    for (const auto& tc : cases)
        for (const auto& [code, text] : tc.pairs) EXPECT_EQ(tc.f(code), text) << tc.name << " " << code;
}

}  // namespace
