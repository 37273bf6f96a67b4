// The detail reply as the page reads it: the comic's fields by their rules, the chapters taken (all of
// them, or only the free readable ones under store review) and the replies that give no comic.
#include "tests/class/detail/DetailTestSupport.h"

#include "class/model/Comic1.h"

using namespace detailtest;
using platform::Value;

namespace {

class DetailParseTest : public DetailTest {
protected:
    std::shared_ptr<Comic1> parse(const Value& reply) {
        if (!page) page = ComicHomePageController2::initWithComicInfoDTO(dtoFor(comicId));
        return page->parseData(reply);
    }
    static Value comic_() { return Value::map({{"name", "漫画"}}); }
};

TEST_F(DetailParseTest, TheComicFieldsFollowTheirRules) {
    Value c = Value::map({{"name", 123},  // a number where a text belongs: its decimal text
                          {"author_name", "作者甲"},
                          {"avatar", Value()},
                          {"cover", "http://x/c.jpg"},
                          {"ori", "http://x/o.jpg"},
                          {"theme_ids", "1,2"},
                          {"series_status", "2"},
                          {"read_order", 1},
                          {"comment_total", "42"},
                          {"first_letter", "C"},
                          {"description", "简介"},
                          {"click_total", 9876},  // kept as received: its decimal text
                          {"total_tucao", "17"},
                          {"favorite_total", "300"},
                          {"cate_id", "绘本"},
                          {"total_ticket", 5},
                          {"is_vip", 3},
                          {"type", "1"},
                          {"last_update_chapter_id", 1002},
                          {"last_update_chapter_name", "第3话"},
                          {"last_update_time", 1700000000},
                          {"thread", Value::map({{"name", "讨论区"}, {"thread_id", 55}})}});
    auto comic = parse(replyWith(c, Value::list()));
    ASSERT_TRUE(comic);
    EXPECT_EQ(comic->comicId(), comicId);
    EXPECT_EQ(comic->name(), "123");
    EXPECT_EQ(comic->authorName(), "作者甲");
    EXPECT_EQ(comic->avatar(), "");
    EXPECT_EQ(comic->coverUrl(), "http://x/c.jpg");
    EXPECT_EQ(comic->oriCoverUrl(), "http://x/o.jpg");
    EXPECT_EQ(comic->theme(), "1,2");
    EXPECT_EQ(comic->serialStatus(), 2);
    EXPECT_EQ(comic->readOrder(), 1);
    EXPECT_EQ(comic->comment_total(), "42");
    EXPECT_EQ(comic->nameFirstLetter(), "C");
    EXPECT_EQ(comic->comicDescription(), "简介");
    EXPECT_EQ(comic->clickTotal(), "9876");
    EXPECT_EQ(comic->tucaoTotal(), 17);
    EXPECT_EQ(comic->str_totalCollection(), "300");
    EXPECT_EQ(comic->cate_id(), "绘本");
    EXPECT_EQ(comic->ticketTotal(), 5);
    EXPECT_EQ(comic->is_vip(), 3);
    EXPECT_EQ(comic->type(), "1");
    EXPECT_EQ(comic->lastUpdateChapterId(), "1002");  // an id sent as a number still names its chapter
    EXPECT_EQ(comic->lastUpdateChapterName(), "第3话");
    EXPECT_EQ(comic->lastUpdateTime(), std::optional<double>(1700000000));
    EXPECT_EQ(comic->threadName(), "讨论区");
    EXPECT_EQ(comic->thread_id(), "55");
    EXPECT_TRUE(comic->chapterList().empty());
}

TEST_F(DetailParseTest, AThreadThatIsNotAMapAndMissingCountersGiveEmptyValues) {
    Value c = Value::map({{"name", "漫画"}, {"thread", "讨论区"}});
    auto comic = parse(replyWith(c, Value::list()));
    ASSERT_TRUE(comic);
    EXPECT_EQ(comic->threadName(), "");
    EXPECT_EQ(comic->thread_id(), std::nullopt);
    EXPECT_EQ(comic->comment_total(), "0");
    EXPECT_EQ(comic->clickTotal(), std::nullopt);
    // Absent: the first second of 1970.
    EXPECT_EQ(comic->lastUpdateTime(), std::optional<double>(0));
    EXPECT_TRUE(comic->chapterList().empty());
}

TEST_F(DetailParseTest, ChaptersTakeTheirFieldsAndTheLaterOfTheirTwoTimes) {
    Value list = Value::list();
    list.push(Value::map({{"chapter_id", "1000"},
                          {"name", "第1话"},
                          {"image_total", 12},
                          {"size", "2048"},
                          {"buyed", -1},
                          {"type", 2},
                          {"price", 5},
                          {"is_view", 0},
                          {"read_state", 1},
                          {"is_free", 1},
                          {"pass_time", 100},
                          {"release_time", 200}}));
    list.push("a damaged entry");  // counted and left out, without a gap in the numbering
    list.push(Value::map({{"chapter_id", 1001}, {"name", "第2话"}, {"pass_time", 300}, {"release_time", Value()}}));
    auto comic = parse(replyWith(comic_(), list));
    ASSERT_TRUE(comic);
    ASSERT_EQ(comic->chapterList().size(), 2u);
    EXPECT_EQ(comic->damagedChapterCount(), 1);
    const auto& a = *comic->chapterList()[0];
    EXPECT_EQ(a.chapterId(), "1000");
    EXPECT_EQ(a.comicId(), comicId);
    EXPECT_EQ(a.name(), "第1话");
    EXPECT_EQ(a.imageCount(), 12);
    EXPECT_EQ(a.imageSize(), 2048);
    EXPECT_EQ(a.buyed(), -1);
    EXPECT_EQ(a.type(), 2);
    EXPECT_EQ(a.price(), 5);
    EXPECT_EQ(a.is_view(), 0);
    EXPECT_EQ(a.read_state(), 1);
    EXPECT_EQ(a.is_free(), "1");
    EXPECT_EQ(a.pass_time(), std::optional<double>(200));
    EXPECT_EQ(a.index(), 0);
    const auto& b = *comic->chapterList()[1];
    EXPECT_EQ(b.chapterId(), "1001");
    EXPECT_EQ(b.is_free(), std::nullopt);
    EXPECT_EQ(b.pass_time(), std::optional<double>(300));
    EXPECT_EQ(b.index(), 1);
}

TEST_F(DetailParseTest, UnderStoreReviewOnlyFreeReadableChaptersAreTakenAndNumberedWithoutGaps) {
    struct Row {
        int64_t price, isView;
        bool taken;
    };
    const std::vector<Row> rows{{0, 1, true}, {1, 1, false}, {0, 0, false}, {-1, 1, false}, {3, 0, false}, {0, 2, true}};
    Value list = Value::list();
    for (size_t i = 0; i < rows.size(); ++i)
        list.push(Value::map({{"chapter_id", std::to_string(i)}, {"price", rows[i].price}, {"is_view", rows[i].isView}}));

    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(1);
    auto review = parse(replyWith(comic_(), list));
    ASSERT_TRUE(review);
    std::vector<std::string> ids;
    for (const auto& ch : review->chapterList()) {
        EXPECT_EQ(ch->index(), int64_t(ids.size()));
        ids.push_back(*ch->chapterId());
    }
    // A negative price is no price: such a chapter is not free, so review leaves it out.
    EXPECT_EQ(ids, (std::vector<std::string>{"0", "5"}));

    AppGlobalData::shareAppGlobalData()->appStatus()->setFromAppStore(0);
    auto normal = parse(replyWith(comic_(), list));
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->chapterList().size(), rows.size());
}

TEST_F(DetailParseTest, RepliesWithoutAComicGiveNoneAndOnlyAStateCodeOtherThanOneAlerts) {
    EXPECT_FALSE(parse(Value()));
    EXPECT_FALSE(parse(Value::list()));
    EXPECT_FALSE(parse(Value::map({{"code", 1}})));
    EXPECT_FALSE(parse(Value::map({{"data", "text"}})));
    EXPECT_TRUE(alerts().empty());
    // A comic that is not a map: none, without an alert.
    EXPECT_FALSE(parse(replyWith(Value("comic"), Value::list())));
    EXPECT_TRUE(alerts().empty());
    // A chapter list that is not a list: none, without an alert (an empty list is a comic without chapters).
    for (const Value& list : {Value(), Value("not a list"), Value::map({{"0", "1000"}}), Value(3)})
        EXPECT_FALSE(parse(replyWith(comic_(), list)));
    EXPECT_TRUE(alerts().empty());

    stateCode = 0;
    EXPECT_FALSE(parse(detailJson()));
    auto shown = alerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->tag(), ComicHomePageController2::kExpiredAlertTag);
    EXPECT_EQ(shown[0]->alertContentLabel()->text(), ComicHomePageController2::kExpiredText);
    EXPECT_EQ(shown[0]->alertTitleLabel()->text(), "提示");
}

// A reply with damaged entries over a kept comic: every kept chapter stays, in its order, and each readable
// chapter the kept comic lacks goes before the reply's next chapter it has, else last; all are numbered afresh, the kept
// comic is not touched, and the result never counts as whole enough to replace the kept copy.
TEST_F(DetailParseTest, AReplyWithDamagedEntriesAddsItsNewChaptersToTheKeptComic) {
    const auto listOf = [](std::initializer_list<const char*> ids) {
        Value list = Value::list();
        for (const char* id : ids) {
            if (std::string(id) == "?") list.push("a damaged entry");
            else list.push(Value::map({{"chapter_id", id}, {"name", std::string("第") + id + "话"}}));
        }
        return list;
    };
    struct Case {
        const char* what;
        std::initializer_list<const char*> kept, reply;
        std::vector<std::string> shown;
    } cases[] = {
        {"a new last chapter", {"1", "2", "3"}, {"?", "2", "3", "4"}, {"1", "2", "3", "4"}},
        {"new chapters in the middle and first", {"2", "4"}, {"0", "2", "3", "?", "4", "5"}, {"0", "2", "3", "4", "5"}},
        {"a new last one after the damaged entry", {"1", "2"}, {"1", "?", "3"}, {"1", "2", "3"}},
        {"new ones around a damaged entry", {"1", "3"}, {"1", "2", "?", "4", "3"}, {"1", "2", "4", "3"}},
        {"nothing new", {"1", "2", "3"}, {"1", "?", "3"}, {"1", "2", "3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto kept = parse(replyWith(comic_(), listOf(c.kept)));
        auto reply = parse(replyWith(Value::map({{"name", "新名字"}}), listOf(c.reply)));
        ASSERT_TRUE(kept && reply);
        const size_t keptCount = kept->chapterList().size();
        auto shown = Comic1::keptWithNewChaptersOf(*kept, *reply);
        std::vector<std::string> ids;
        for (size_t i = 0; i < shown->chapterList().size(); ++i) {
            ids.push_back(shown->chapterList()[i]->chapterId().value_or(""));
            EXPECT_EQ(shown->chapterList()[i]->index(), int64_t(i));
        }
        EXPECT_EQ(ids, c.shown);
        EXPECT_EQ(shown->name(), "漫画") << "the kept comic's own fields";
        EXPECT_FALSE(shown->mayReplace(kept.get()));
        EXPECT_EQ(kept->chapterList().size(), keptCount);
        for (size_t i = 0; i < keptCount; ++i) EXPECT_EQ(kept->chapterList()[i]->index(), int64_t(i));
    }
}

}  // namespace
