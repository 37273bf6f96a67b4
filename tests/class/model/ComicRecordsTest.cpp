// Comic, chapter and page records: the flat page index, the download-file archives and the parsing of
// the comic-detail and chapter replies.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "class/model/Comic1.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeyedArchive.h"

using platform::KeyedArchive;
using platform::Value;

namespace {

// As a Unix time this is above 2147483647, the signed 32-bit limit, so any narrowing on the way
// shows up. It is a whole number that a double holds exactly, which is why the tests can compare
// it with EXPECT_EQ instead of a tolerance.
constexpr double kPast2038 = 4102444800.0;  // 2100-01-01, beyond what 32 bits hold

// Builds a comic whose chapter ids are c0, c1 and so on, with each index equal to the position in
// the list. The counts pass through setImageCount, so a negative one ends up as 0 and an oversized
// one as Chapter1::kMaxImageCount; tests may hand in either on purpose. The flat index is left
// unbuilt.
std::shared_ptr<Comic1> comicWithPageCounts(const std::vector<int64_t>& counts) {
    auto comic = Comic1::init();
    Chapter1::List chapters;
    for (size_t i = 0; i < counts.size(); ++i) {
        auto ch = Chapter1::init();
        ch->setChapterId("c" + std::to_string(i));
        ch->setIndex(static_cast<int64_t>(i));
        ch->setImageCount(counts[i]);
        chapters.push_back(ch);
    }
    comic->setChapterList(chapters);
    return comic;
}

// Gives each test a new directory of its own, so file names such as comicInfo.txt can repeat
// between tests without one reading what another wrote.
class ArchiveFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the trailing X characters, so this has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/kuv-records-XXXXXX";
        // A fatal failure here leaves SetUp at once and gtest then skips the test body, so no test
        // runs with an empty dir_.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    // Removes the whole directory, so tests can leave their files behind, even when an assertion
    // ends them early.
    void TearDown() override { platform::files::removeAll(dir_); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string dir_;
};

// ---- the flat page index ----

TEST(FlatPageIndex, ChaptersOfFiveThreeAndFourPages) {
    auto comic = comicWithPageCounts({5, 3, 4});
    // Setting the chapters does not build the index. An absent optional means not built yet, which
    // is different from an index that was built and is empty.
    EXPECT_FALSE(comic->im().has_value());
    comic->initIndexMap();
    ASSERT_TRUE(comic->im().has_value());
    const auto& im = *comic->im();
    // 5 + 3 + 4 pages. This is an ASSERT because the loop below uses the same subscript for the
    // expected table, which has exactly 12 rows.
    ASSERT_EQ(im.size(), 12u);

    // Running number → chapter and page, and back again for every page.
    const std::vector<std::pair<int64_t, int32_t>> expected = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 0},
                                                               {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}, {2, 3}};
    // Checks both directions for each page. Number 7, for example, is page 2 of chapter 1, because
    // chapter 0 takes the numbers 0 to 4 and 5 + 2 = 7.
    for (size_t n = 0; n < im.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(im[n].totalIndex(), static_cast<int32_t>(n));
        EXPECT_EQ(im[n].chapterIndex(), expected[n].first);
        EXPECT_EQ(im[n].pageIndex(), expected[n].second);
        EXPECT_EQ(comic->getCurrentTotalIndexWithChapterIndex_pageIndex(static_cast<int32_t>(expected[n].first),
                                                                        expected[n].second),
                  static_cast<int32_t>(n));
    }
}

// With 5, 3 and 4 pages, page 3 of chapter 1 does not exist, since that chapter ends at page 2.
// The lookup must not run on into chapter 2. Note that 0 is also the right answer for the very
// first page, so a caller cannot tell a miss from page 0 of chapter 0.
TEST(FlatPageIndex, LookupsOutsideTheIndexAnswerZero) {
    auto comic = comicWithPageCounts({5, 3, 4});
    // Built on first lookup.
    EXPECT_EQ(comic->getCurrentTotalIndexWithChapterIndex_pageIndex(1, 3), 0);
    // Even a lookup that found nothing has built the index as a side effect.
    EXPECT_TRUE(comic->im().has_value());
    EXPECT_EQ(comic->getCurrentTotalIndexWithChapterIndex_pageIndex(3, 0), 0);
    EXPECT_EQ(comic->getCurrentTotalIndexWithChapterIndex_pageIndex(-1, 0), 0);
    EXPECT_EQ(comic->getCurrentTotalIndexWithChapterIndex_pageIndex(2, -1), 0);
    // The last page that does exist, right next to the misses above: 5 + 3 + 3 = 11.
    EXPECT_EQ(comic->getCurrentTotalIndexWithChapterIndex_pageIndex(2, 3), 11);
}

TEST(FlatPageIndex, EmptyChaptersContributeNothingAndTheIndexIsBuiltOnce) {
    // The count of -1 is kept as 0, so chapters 1 and 3 are both empty and only 3 + 2 = 5 pages
    // are indexed.
    auto comic = comicWithPageCounts({3, 0, 2, -1});
    comic->initIndexMap();
    const auto& im = *comic->im();
    ASSERT_EQ(im.size(), 5u);
    // The arguments are running number, chapter and page. The running number goes on from 2 to 3
    // without a gap, but the chapter is still 2: an empty chapter keeps its position, so
    // chapterIndex can be used to subscript the chapter list.
    EXPECT_EQ(im[3], IndexMap(3, 2, 0));
    EXPECT_EQ(im[4], IndexMap(4, 2, 1));

    // A later change of the chapters leaves the index alone until it is replaced.
    comic->chapterList()[1]->setImageCount(4);
    // initIndexMap does nothing while an index is present, so this call keeps the 5 entries
    // although the chapters now hold 9 pages.
    comic->initIndexMap();
    EXPECT_EQ(comic->im()->size(), 5u);
    // Clearing the index is what lets the next initIndexMap build it again. Code that changes page
    // counts has to do this, or lookups go on answering from the old counts.
    comic->setIm(std::nullopt);
    comic->initIndexMap();
    // Rebuilt from the counts 3, 4, 2 and 0.
    EXPECT_EQ(comic->im()->size(), 9u);
    // Chapter 1 now has 4 pages, so chapter 2 starts at 3 + 4 = 7 where it used to start at 3.
    EXPECT_EQ(comic->getCurrentTotalIndexWithChapterIndex_pageIndex(2, 0), 7);

    auto none = Comic1::init();
    none->initIndexMap();
    ASSERT_TRUE(none->im().has_value());
    // With no chapters the index is present but empty, so it counts as built.
    EXPECT_TRUE(none->im()->empty());
}

// ---- archives in the download-file format ----

TEST_F(ArchiveFiles, PageListRoundTripUsesTheQualityKeysAndLosesWebPFlag) {
    Page1::List pages;
    // The two pages differ in id, paths, height and index, so a list read back in the wrong order
    // or with one page repeated would fail the checks below.
    for (int i = 0; i < 2; ++i) {
        auto p = Page1::init();
        p->setPageId("90" + std::to_string(i));
        p->setUrl("/p/90" + std::to_string(i) + "_50.webp");
        p->setUrl2("/p/90" + std::to_string(i) + "_05.webp");
        p->setWidth(800);
        p->setHeight(1200 + i);
        p->setTucaoTotal(7);
        p->setIndex(i);
        p->setStr_url05("/p/a05");
        p->setStr_url50("/p/a50");
        p->setDomain("http://img.example/");
        // Set to true so that the false read back at the end can only mean the flag was not
        // stored.
        p->setBWebP(true);
        pages.push_back(p);
    }
    const std::string file = path("chapterInfo.txt");
    // The list is filed under the key "chapter", and both reads below must ask for the same key.
    ASSERT_TRUE(KeyedArchive::archiveRootObjects_toFile(pages, "chapter", file));

    // The stored node carries the old keys for the two quality paths.
    const Value stored = KeyedArchive::unarchiveValueWithFile(file, "chapter");
    ASSERT_EQ(stored.size(), 2u);
    // Each stored entry names its class here. The reader relies on it to tell entries apart, as
    // the damaged-file test shows with a stray entry of another class.
    EXPECT_EQ(stored[0]["$class"].text(), "Page1");
    EXPECT_EQ(stored[0]["img05"].text(), "/p/a05");
    EXPECT_EQ(stored[0]["img50"].text(), "/p/a50");
    // The field names themselves must not appear as keys: files use img05 and img50, and renaming
    // those would make existing downloads lose both paths.
    EXPECT_FALSE(stored[0].has("str_url05"));
    EXPECT_FALSE(stored[0].has("bWebP"));

    auto back = KeyedArchive::unarchiveObjectsWithFile<Page1>(file, "chapter");
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->size(), 2u);
    // The second page is the one examined, because its id, height and index all differ from those
    // of the first.
    const auto& p = *(*back)[1];
    EXPECT_EQ(p.pageId(), "901");
    EXPECT_EQ(p.url(), "/p/901_50.webp");
    EXPECT_EQ(p.url2(), "/p/901_05.webp");
    EXPECT_EQ(p.width(), 800);
    EXPECT_EQ(p.height(), 1201);
    EXPECT_EQ(p.tucaoTotal(), 7);
    EXPECT_EQ(p.index(), 1);
    EXPECT_EQ(p.str_url05(), "/p/a05");
    EXPECT_EQ(p.str_url50(), "/p/a50");
    EXPECT_EQ(p.domain(), "http://img.example/");
    EXPECT_FALSE(p.bWebP());
}

TEST_F(ArchiveFiles, ComicRoundTripKeepsChaptersButNotPageListsCollectionsOrIndex) {
    auto comic = comicWithPageCounts({2, 1});
    comic->setComicId("45");
    comic->setName("龙之谷");
    comic->setNameFirstLetter("L");
    comic->setAuthorName("作者");
    comic->setAvatar("http://a/avatar.jpg");
    comic->setComicDescription("简介");
    comic->setTheme("1,3");
    comic->setType("1");
    comic->setCoverUrl("http://a/c.jpg");
    comic->setOriCoverUrl("http://a/o.jpg");
    comic->setLastUpdateTime(kPast2038);
    comic->setLastUpdateChapterId("c1");
    comic->setLastUpdateChapterName("第2话");
    comic->setThreadName("讨论区");
    comic->setThread_id("300045");
    comic->setComment_total("12");
    comic->setCate_id("5");
    comic->setAccredit(1);
    comic->setReadOrder(1);
    comic->setSerialStatus(2);
    // More than 32 bits can hold, so a ticket total that is cut to 32 bits anywhere between
    // writing and reading fails the comparison.
    comic->setTicketTotal(5000000000LL);
    comic->setTucaoTotal(77);
    comic->setClickTotal("123456");
    comic->setIs_vip(3);
    // Given a value only to show that it is dropped: the comic read back has none.
    comic->setStr_totalCollection("88");
    auto ch = comic->chapterList()[0];
    ch->setComicId("45");
    ch->setName("第1话");
    ch->setPass_time(kPast2038);
    ch->setRead_state(1);
    ch->setImageSize(4096);
    ch->setBuyed(1);
    ch->setType(2);
    ch->setPrice(30);
    ch->setIs_view(1);
    ch->setIs_free("1");
    // A page list is attached so that its absence after reading proves the archive leaves it out.
    // Pages have their own file format, tested above.
    ch->setPageList(Page1::List{Page1::init()});
    // The index is built before archiving for the same reason: the copy read back must come
    // without one.
    comic->initIndexMap();

    const std::string file = path("comicInfo.txt");
    ASSERT_TRUE(KeyedArchive::archiveRootObject_toFile(*comic, "comic", file, 0644));
    auto back = KeyedArchive::unarchiveObjectWithFile<Comic1>(file, "comic");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->comicId(), "45");
    EXPECT_EQ(back->name(), "龙之谷");
    EXPECT_EQ(back->nameFirstLetter(), "L");
    EXPECT_EQ(back->authorName(), "作者");
    EXPECT_EQ(back->avatar(), "http://a/avatar.jpg");
    EXPECT_EQ(back->comicDescription(), "简介");
    EXPECT_EQ(back->theme(), "1,3");
    EXPECT_EQ(back->type(), "1");
    EXPECT_EQ(back->coverUrl(), "http://a/c.jpg");
    EXPECT_EQ(back->oriCoverUrl(), "http://a/o.jpg");
    EXPECT_EQ(back->lastUpdateTime(), kPast2038);
    EXPECT_EQ(back->lastUpdateChapterId(), "c1");
    EXPECT_EQ(back->lastUpdateChapterName(), "第2话");
    EXPECT_EQ(back->threadName(), "讨论区");
    EXPECT_EQ(back->thread_id(), "300045");
    EXPECT_EQ(back->comment_total(), "12");
    EXPECT_EQ(back->cate_id(), "5");
    EXPECT_EQ(back->accredit(), 1);
    EXPECT_EQ(back->readOrder(), 1);
    EXPECT_EQ(back->serialStatus(), 2);
    EXPECT_EQ(back->ticketTotal(), 5000000000LL);
    EXPECT_EQ(back->tucaoTotal(), 77);
    EXPECT_EQ(back->clickTotal(), "123456");
    EXPECT_EQ(back->is_vip(), 3);
    EXPECT_EQ(back->str_totalCollection(), std::nullopt);
    // The index is derived from the chapters, so it is not stored. The lookup at the end of this
    // test builds it again from the page counts that were.
    EXPECT_FALSE(back->im().has_value());

    ASSERT_EQ(back->chapterList().size(), 2u);
    const auto& c0 = *back->chapterList()[0];
    EXPECT_EQ(c0.comicId(), "45");
    // The id comes from the helper, which numbers its chapters c0 and c1.
    EXPECT_EQ(c0.chapterId(), "c0");
    EXPECT_EQ(c0.name(), "第1话");
    EXPECT_EQ(c0.pass_time(), kPast2038);
    EXPECT_EQ(c0.read_state(), 1);
    EXPECT_EQ(c0.imageCount(), 2);
    EXPECT_EQ(c0.imageSize(), 4096);
    EXPECT_EQ(c0.index(), 0);
    EXPECT_EQ(c0.buyed(), 1);
    EXPECT_EQ(c0.type(), 2);
    EXPECT_EQ(c0.price(), 30);
    EXPECT_EQ(c0.is_view(), 1);
    EXPECT_EQ(c0.is_free(), "1");
    EXPECT_FALSE(c0.pageList().has_value());
    EXPECT_EQ(back->chapterList()[1]->index(), 1);
    // The first lookup on the restored comic builds its index. Chapter 0 kept its 2 pages, so page
    // 0 of chapter 1 has the number 2.
    EXPECT_EQ(back->getCurrentTotalIndexWithChapterIndex_pageIndex(1, 0), 2);
}

TEST_F(ArchiveFiles, OlderOrDamagedFilesReadAsEmptyFields) {
    // An older comic file: most keys missing, a 32-bit field holding more than 32 bits, a text key
    // holding a number, a chapter list with a stray entry.
    const Value node = Value::map({
        {"$class", "Comic1"},
        {"comicId", 45},
        {"accredit", 5000000000LL},
        {"ticketTotal", 5000000000LL},
        {"chapterList", Value::list({Value::map({{"$class", "Chapter1"}, {"chapterId", "9"}}), "junk",
                                     Value::map({{"$class", "Page1"}})})},
    });
    // The archive is put together from a plain value instead of a Comic1, since a Comic1 would
    // write all its keys with the right kinds and could not produce such a file.
    platform::Coder top;
    top.encodeValue(node, "comic");
    const std::string file = path("old.txt");
    ASSERT_TRUE(platform::files::writeAtomic(file, KeyedArchive::finish(top)));

    auto comic = KeyedArchive::unarchiveObjectWithFile<Comic1>(file, "comic");
    ASSERT_TRUE(comic);
    // The file holds the number 45 and the text field reads it as its decimal text, so an id saved
    // as a number is not lost.
    EXPECT_EQ(comic->comicId(), "45");
    EXPECT_EQ(comic->accredit(), INT32_MAX);  // read back as 32 bits
    // The same number as in accredit, but this field is 64 bits wide and keeps it whole. In
    // accredit it stops at the largest 32-bit value; wrapping around would have given 705032704.
    EXPECT_EQ(comic->ticketTotal(), 5000000000LL);
    // A key missing from a file leaves the field without a value. That differs from a reply, where
    // a missing name becomes an empty text.
    EXPECT_EQ(comic->name(), std::nullopt);
    EXPECT_EQ(comic->lastUpdateTime(), std::nullopt);
    // Of the three entries, the text "junk" and the map whose class is Page1 are left out; only
    // the Chapter1 entry remains.
    ASSERT_EQ(comic->chapterList().size(), 1u);
    EXPECT_EQ(comic->chapterList()[0]->chapterId(), "9");
    // A file without the price keeps the chapter unpriced: nothing sells it until a reply prices it.
    EXPECT_FALSE(comic->chapterList()[0]->price().isPriced());

    // A missing file and, on the next line, a good file without the requested key both answer
    // nullptr, so callers have one failure to check for.
    EXPECT_EQ(KeyedArchive::unarchiveObjectWithFile<Comic1>(path("missing.txt"), "comic"), nullptr);
    EXPECT_EQ(KeyedArchive::unarchiveObjectWithFile<Comic1>(file, "chapter"), nullptr);
    ASSERT_TRUE(platform::files::writeAtomic(path("bad.txt"), "not an archive"));
    // Reading a list reports failure as an absent optional, so unreadable content is not mistaken
    // for a stored list of no pages.
    EXPECT_FALSE(KeyedArchive::unarchiveObjectsWithFile<Page1>(path("bad.txt"), "chapter").has_value());
}

// ---- reply parsing ----

// A comic-detail reply around one "comic" map and one chapter entry.
Value detailReply(const std::string& comicJson, const std::string& chapterJson) {
    // Both arguments are pasted in as raw JSON. Because chapterJson goes straight between the
    // brackets, a caller can pass several entries separated by commas, or entries that are not
    // maps at all.
    return Value::parseJSON(R"({"code":1,"data":{"stateCode":1,"message":"成功","returnData":{"comic":)" + comicJson +
                            R"(,"chapter_list":[)" + chapterJson + "]}}}");
}

TEST(ReplyParsing, DetailReplyFieldsTable) {
    // One row of the table: the raw JSON of the comic and of its single chapter, and the checks to
    // run on what was parsed from them.
    struct Case {
        const char* name;
        std::string comic;
        std::string chapter;
        std::function<void(const Comic1&, const Chapter1&)> check;
    };
    const std::vector<Case> cases = {
        {"all keys as the service sends them",
         R"({"comic_id":"45","name":"龙之谷","author_name":"作者","avatar":"http://a/av.jpg","cover":"http://a/c.jpg",
             "ori":"http://a/o.jpg","theme_ids":"1,3","series_status":1,"read_order":1,"first_letter":"L",
             "description":"简介","click_total":"1200","total_tucao":30,"cate_id":"热血","total_ticket":9,
             "is_vip":3,"type":"1","last_update_chapter_id":"102","last_update_chapter_name":"第2话",
             "last_update_time":1700000000,"thread":{"thread_id":"300045","name":"讨论区"},"thread_id":"300045",
             "comment_total":"12",
             "favorite_total":88})",
         R"({"chapter_id":"101","name":"第1话","image_total":12,"size":2048,"buyed":1,"type":2,"price":30,
             "is_view":1,"is_free":"0","pass_time":1000,"release_time":2000,"read_state":0})",
         [](const Comic1& c, const Chapter1& ch) {
             EXPECT_EQ(c.comicId(), "45");
             EXPECT_EQ(c.name(), "龙之谷");
             EXPECT_EQ(c.authorName(), "作者");
             EXPECT_EQ(c.avatar(), "http://a/av.jpg");
             EXPECT_EQ(c.coverUrl(), "http://a/c.jpg");
             EXPECT_EQ(c.oriCoverUrl(), "http://a/o.jpg");
             EXPECT_EQ(c.theme(), "1,3");
             EXPECT_EQ(c.serialStatus(), 1);
             EXPECT_EQ(c.readOrder(), 1);
             EXPECT_EQ(c.nameFirstLetter(), "L");
             EXPECT_EQ(c.comicDescription(), "简介");
             EXPECT_EQ(c.clickTotal(), "1200");
             EXPECT_EQ(c.tucaoTotal(), 30);
             EXPECT_EQ(c.cate_id(), "热血");
             EXPECT_EQ(c.ticketTotal(), 9);
             EXPECT_EQ(c.is_vip(), 3);
             EXPECT_EQ(c.type(), "1");
             EXPECT_EQ(c.lastUpdateChapterId(), "102");
             EXPECT_EQ(c.lastUpdateChapterName(), "第2话");
             EXPECT_EQ(c.lastUpdateTime(), 1700000000.0);
             // Taken from the name inside the nested "thread" map, not from a key of the comic
             // itself.
             EXPECT_EQ(c.threadName(), "讨论区");
             EXPECT_EQ(c.thread_id(), "300045");
             EXPECT_EQ(c.comment_total(), "12");
             // The reply calls this favorite_total and sends it as a number; the field keeps it as
             // text.
             EXPECT_EQ(c.str_totalCollection(), "88");
             EXPECT_EQ(c.accredit(), 0);  // no reply fills it
             // The chapter entry carries no comic id, so the parser has to pass on the comic's.
             EXPECT_EQ(ch.comicId(), "45");
             EXPECT_EQ(ch.chapterId(), "101");
             EXPECT_EQ(ch.name(), "第1话");
             EXPECT_EQ(ch.imageCount(), 12);
             EXPECT_EQ(ch.imageSize(), 2048);
             EXPECT_EQ(ch.buyed(), 1);
             EXPECT_EQ(ch.type(), 2);
             EXPECT_EQ(ch.price(), 30);
             EXPECT_EQ(ch.is_view(), 1);
             EXPECT_EQ(ch.is_free(), "0");
             EXPECT_EQ(ch.pass_time(), 2000.0);  // the later of the two times
             // The entry has no position of its own; the index comes from its place in the list.
             EXPECT_EQ(ch.index(), 0);
             EXPECT_FALSE(ch.pageList().has_value());
         }},
        {"missing keys", "{}", "{}",
         [](const Comic1& c, const Chapter1& ch) {
             EXPECT_EQ(c.name(), "");
             EXPECT_EQ(c.clickTotal(), std::nullopt);  // kept as received: nothing
             EXPECT_EQ(c.cate_id(), std::nullopt);
             // Defaults differ by field: this one becomes "0", while click_total, cate_id and
             // thread_id stay without a value and most other texts become empty.
             EXPECT_EQ(c.comment_total(), "0");
             EXPECT_EQ(c.thread_id(), std::nullopt);
             EXPECT_EQ(c.serialStatus(), 0);
             EXPECT_EQ(c.ticketTotal(), 0);
             // A missing time reads as 0, whereas a time sent as null leaves the field without a
             // value, as the next case shows.
             EXPECT_EQ(c.lastUpdateTime(), 0.0);
             EXPECT_EQ(ch.chapterId(), "");
             EXPECT_EQ(ch.imageCount(), 0);
             EXPECT_EQ(ch.pass_time(), 0.0);
         }},
        {"nulls",
         R"({"name":null,"avatar":null,"description":null,"thread":null,"click_total":null,"total_tucao":null,
             "last_update_time":null,"type":null})",
         R"({"chapter_id":null,"image_total":null,"pass_time":null,"release_time":1500,"is_free":null})",
         [](const Comic1& c, const Chapter1& ch) {
             EXPECT_EQ(c.name(), "");
             EXPECT_EQ(c.avatar(), "");
             EXPECT_EQ(c.comicDescription(), "");
             EXPECT_EQ(c.threadName(), "");
             EXPECT_EQ(c.clickTotal(), std::nullopt);
             EXPECT_EQ(c.type(), "");
             EXPECT_EQ(c.tucaoTotal(), 0);
             EXPECT_EQ(c.lastUpdateTime(), std::nullopt);  // a null time is no time
             EXPECT_EQ(ch.chapterId(), "");
             EXPECT_EQ(ch.imageCount(), 0);
             EXPECT_EQ(ch.is_free(), std::nullopt);
             // The null pass_time does not spoil the choice of the later time; release_time alone
             // decides.
             EXPECT_EQ(ch.pass_time(), 1500.0);
         }},
        {"numbers as texts",
         R"({"series_status":"2","read_order":"1","total_tucao":"30","total_ticket":"5000000000","is_vip":"3",
             "last_update_time":"4102444800"})",
         R"({"image_total":"12","size":"2048","buyed":"1","type":"3","price":"30","is_view":"1",
             "pass_time":"4102444800","release_time":"1000"})",
         [](const Comic1& c, const Chapter1& ch) {
             EXPECT_EQ(c.serialStatus(), 2);
             EXPECT_EQ(c.readOrder(), 1);
             EXPECT_EQ(c.tucaoTotal(), 30);
             // The text is converted at 64 bits. Going through a 32-bit conversion would lose this
             // value.
             EXPECT_EQ(c.ticketTotal(), 5000000000LL);
             EXPECT_EQ(c.is_vip(), 3);
             EXPECT_EQ(c.lastUpdateTime(), kPast2038);
             EXPECT_EQ(ch.imageCount(), 12);
             EXPECT_EQ(ch.imageSize(), 2048);
             EXPECT_EQ(ch.type(), 3);
             EXPECT_EQ(ch.price().coins(), 30);
             // Here pass_time is the later of the two, the opposite of the first case, so together
             // they show that neither key simply wins.
             EXPECT_EQ(ch.pass_time(), kPast2038);
         }},
        {"texts as numbers",
         R"({"name":5,"author_name":7,"click_total":1200,"cate_id":7,"type":0,"comment_total":12,
             "favorite_total":88,"last_update_chapter_id":102,"theme_ids":13})",
         R"({"chapter_id":101,"name":1,"is_free":1})",
         [](const Comic1& c, const Chapter1& ch) {
             // Every text field keeps a number's decimal text, never an empty text.
             EXPECT_EQ(c.name(), "5");
             EXPECT_EQ(c.authorName(), "7");
             EXPECT_EQ(c.lastUpdateChapterId(), "102");
             EXPECT_EQ(c.theme(), "13");
             EXPECT_EQ(c.clickTotal(), "1200");
             EXPECT_EQ(c.cate_id(), "7");
             // A number 0 is a real value and becomes "0"; it must not be treated like a missing
             // key.
             EXPECT_EQ(c.type(), "0");
             EXPECT_EQ(c.comment_total(), "12");
             EXPECT_EQ(c.str_totalCollection(), "88");
             EXPECT_EQ(ch.chapterId(), "101");
             EXPECT_EQ(ch.name(), "1");
             EXPECT_EQ(ch.is_free(), "1");
         }},
        {"a garbled buy state is no purchase",
         R"({"is_vip":1})",
         R"({"chapter_id":"101","type":2,"price":10,"buyed":"1abc","is_view":true})",
         [](const Comic1&, const Chapter1& ch) {
             // A lenient conversion would read "1abc" as 1 and turn damaged data into a purchase.
             // The boolean sent for is_view is refused in the same way, so only a proper whole
             // number counts for these two fields.
             EXPECT_EQ(ch.buyed(), 0);
             EXPECT_EQ(ch.is_view(), 0);
         }},
        {"a buy state of a fraction is no purchase either",
         R"({"is_vip":1})",
         R"({"chapter_id":"101","type":2,"price":10,"buyed":1.5,"is_view":"1.0"})",
         [](const Comic1&, const Chapter1& ch) {
             // Neither field rounds or cuts: 1.5 does not become 1, and even the text "1.0" is not
             // accepted as the number 1.
             EXPECT_EQ(ch.buyed(), 0);
             EXPECT_EQ(ch.is_view(), 0);
         }},
        {"wrong kinds: lists, maps, booleans, reals",
         R"({"name":["x"],"cover":{"a":1},"series_status":2.9,"total_ticket":true,"is_vip":[3]})",
         R"({"image_total":4.7,"price":{"p":1},"buyed":false})",
         [](const Comic1& c, const Chapter1& ch) {
             // Lists and maps have no text form, so the field becomes empty. Numbers, by contrast,
             // are kept as text, as an earlier case shows.
             EXPECT_EQ(c.name(), "");
             EXPECT_EQ(c.coverUrl(), "");
             // Ordinary counts are lenient where the buy state is strict: 2.9 is cut to 2 here,
             // true becomes a ticket total of 1 and 4.7 an image count of 4.
             EXPECT_EQ(c.serialStatus(), 2);
             EXPECT_EQ(c.ticketTotal(), 1);
             EXPECT_EQ(c.is_vip(), 0);
             EXPECT_EQ(ch.imageCount(), 4);
             EXPECT_FALSE(ch.price().isPriced());
             EXPECT_EQ(ch.buyed(), 0);
         }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const Value reply = detailReply(tc.comic, tc.chapter);
        // Makes sure the JSON in the row itself parsed, so a typing mistake in the table is not
        // reported as a fault in reading the comic.
        ASSERT_TRUE(reply.isMap());
        auto comic = Comic1::initWithDetailReply(reply, std::string("45"));
        ASSERT_TRUE(comic);
        ASSERT_EQ(comic->chapterList().size(), 1u);
        tc.check(*comic, *comic->chapterList()[0]);
    }
}

// A chapter's price is read once: a whole count of 0 or more is its price, anything else leaves the
// chapter unpriced, and a file keeps the difference.
TEST_F(ArchiveFiles, ChapterPricesAreWholeCountsOrUnpricedInRepliesAndFiles) {
    // An empty second value means unpriced. The price 0 is a price and must stay apart from it.
    // 30.0 passes because it is whole, while 1.5, "30abc" and the negative values do not, and none
    // of them is rounded or cut to something close.
    const std::vector<std::pair<const char*, std::optional<int64_t>>> cases = {
        {R"("price":30)", 30},         {R"("price":"30")", 30},     {R"("price":0)", 0},
        {R"("price":30.0)", 30},       {R"("price":-5)", {}},       {R"("price":"-5")", {}},
        {R"("price":"30abc")", {}},    {R"("price":1.5)", {}},      {R"("price":"")", {}},
        {R"("price":null)", {}},       {R"("price":true)", {}},     {R"("name":"no price")", {}},
    };
    for (const auto& [field, coins] : cases) {
        SCOPED_TRACE(field);
        auto comic = Comic1::initWithDetailReply(
            detailReply(R"({"comic_id":"45"})", std::string(R"({"chapter_id":"9",)") + field + "}"), std::string("45"));
        ASSERT_TRUE(comic);
        ASSERT_EQ(comic->chapterList().size(), 1u);
        const ChapterPrice price = comic->chapterList()[0]->price();
        EXPECT_EQ(price.coins(), coins);
        EXPECT_EQ(price.isPriced(), coins.has_value());

        // Each row overwrites the same file, so the comic read back below is the one just written.
        const std::string file = path("priced.txt");
        ASSERT_TRUE(KeyedArchive::archiveRootObject_toFile(*comic, "comic", file, 0644));
        auto back = KeyedArchive::unarchiveObjectWithFile<Comic1>(file, "comic");
        ASSERT_TRUE(back);
        // Compares the whole price and not only its coins, so an unpriced chapter must come back
        // unpriced and not as one that costs 0.
        EXPECT_EQ(back->chapterList()[0]->price(), price);
    }
    // A whole book is priced only when each of its chapters is.
    EXPECT_EQ((ChapterPrice(5) + ChapterPrice(7)).coins(), 12);
    // One unpriced part makes the sum unpriced. Counting it as 0 would offer the whole book for 5.
    EXPECT_FALSE((ChapterPrice(5) + ChapterPrice()).isPriced());
    // A balance equal to the price is enough; the next line shows that one coin less is not.
    EXPECT_TRUE(ChapterPrice(5).affordableWith(5));
    EXPECT_FALSE(ChapterPrice(5).affordableWith(4));
    // An unpriced chapter cannot be bought even with plenty of coins, since there is no amount to
    // charge.
    EXPECT_FALSE(ChapterPrice().affordableWith(1000));
}

TEST(ReplyParsing, DetailReplyShapes) {
    // The rows break the path data, returnData, comic, chapter_list at one step after another. A
    // missing or wrongly shaped chapter list is refused outright and not read as a comic without
    // chapters, which could otherwise take the place of a good one.
    const std::vector<std::pair<const char*, std::string>> refused = {
        {"not JSON", "<html>502</html>"},
        {"no data", R"({"code":1})"},
        {"data a list", R"({"data":[1]})"},
        {"no returnData", R"({"data":{"stateCode":0,"message":"漫画不存在"}})"},
        {"returnData a text", R"({"data":{"stateCode":1,"returnData":""}})"},
        {"comic null", R"({"data":{"stateCode":1,"returnData":{"comic":null,"chapter_list":[]}}})"},
        {"chapter list a text", R"({"data":{"returnData":{"comic":{"name":"a"},"chapter_list":"none"}}})"},
        {"chapter list a map", R"({"data":{"returnData":{"comic":{"name":"a"},"chapter_list":{"0":{"chapter_id":"1"}}}}})"},
        {"chapter list null", R"({"data":{"returnData":{"comic":{"name":"a"},"chapter_list":null}}})"},
        {"no chapter list", R"({"data":{"returnData":{"comic":{"name":"a"}}}})"},
    };
    for (const auto& [name, json] : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Comic1::initWithDetailReply(Value::parseJSON(json), std::string("1")), nullptr);
    }

    // A list of entries none of which is a chapter is as damaged as a list that is not one.
    for (const char* list : {R"("junk")", R"(1,2,3,"a",null,[4])", R"(null)"}) {
        SCOPED_TRACE(list);
        // The last of these lists holds a single null. It has an entry, so it is damaged, unlike
        // the list with no entries accepted below.
        EXPECT_EQ(Comic1::initWithDetailReply(detailReply("{}", list), std::string("1")), nullptr);
    }

    // An empty chapter list is a comic without chapters; damaged entries are counted, left out, and the
    // others keep consecutive positions.
    auto noChapters = Comic1::initWithDetailReply(
        Value::parseJSON(R"({"data":{"returnData":{"comic":{"name":"a"},"chapter_list":[]}}})"), std::nullopt);
    ASSERT_TRUE(noChapters);
    EXPECT_TRUE(noChapters->chapterList().empty());
    EXPECT_EQ(noChapters->damagedChapterCount(), 0);
    // The reply has no comic_id and the caller passed none, so the comic stays without an id.
    EXPECT_EQ(noChapters->comicId(), std::nullopt);
    auto gaps = Comic1::initWithDetailReply(
        detailReply("{}", R"({"chapter_id":"1"},"junk",null,{"chapter_id":"2"})"), std::string("45"));
    ASSERT_TRUE(gaps);
    ASSERT_EQ(gaps->chapterList().size(), 2u);
    EXPECT_EQ(gaps->chapterList()[1]->chapterId(), "2");
    // This chapter was the fourth entry sent, yet its index is 1. Positions are given after the
    // damaged entries are dropped, so they match the chapter list that the page index walks
    // through.
    EXPECT_EQ(gaps->chapterList()[1]->index(), 1);
    EXPECT_EQ(gaps->damagedChapterCount(), 2);

    // Wholeness: a comic replaces a kept one only when it misses no more chapters; the count travels
    // with the archive, and a file written before it existed reads as whole.
    auto whole = Comic1::initWithDetailReply(detailReply("{}", R"({"chapter_id":"1"},{"chapter_id":"2"})"), std::string("45"));
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->mayReplace(nullptr));
    // The whole comic misses 0 chapters and the other one 2, so the replacement works in this
    // direction only.
    EXPECT_TRUE(whole->mayReplace(gaps.get()));
    EXPECT_FALSE(gaps->mayReplace(whole.get()));
    // An equal number of missing chapters is allowed, so a comic that is damaged in the same way
    // on each load can still be refreshed.
    EXPECT_TRUE(gaps->mayReplace(gaps.get()));
    // The same archive format as in the file tests, kept in memory.
    auto read = KeyedArchive::unarchiveObjectWithData<Comic1>(KeyedArchive::archivedDataWithRootObject(*gaps, "comic"), "comic");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->damagedChapterCount(), 2);
    // If the count were not stored, the restored comic would look whole and could push out the
    // better one.
    EXPECT_FALSE(read->mayReplace(whole.get()));
    auto older = KeyedArchive::unarchiveObjectWithData<Comic1>(KeyedArchive::archivedDataWithRootObject(*whole, "comic"), "comic");
    ASSERT_TRUE(older);
    EXPECT_EQ(older->damagedChapterCount(), 0);
}

TEST(ReplyParsing, ChapterReplyTable) {
    struct Case {
        const char* name;
        std::string json;
        std::optional<size_t> count;  // none: no page list
        // Left null in the rows where only the number of pages matters.
        std::function<void(const Page1::List&)> check;
    };
    // Two outcomes have to stay apart. When data is a map but returnData is absent or not a list,
    // the result is an empty list. When data itself is missing or no map, or one element of the
    // list is not a map, there is no list at all. Pages are thus stricter than chapters, where a
    // damaged entry is only left out.
    const std::vector<Case> cases = {
        {"pages as the service sends them",
         R"({"code":1,"data":{"stateCode":1,"returnData":[
             {"image_id":"901","location":"/p/901.jpg","width":800,"height":1200,"total_tucao":3,
              "domain":"http://img/","img05":"/p/901_05.webp","img50":"/p/901_50.webp"},
             {"image_id":"902","location":"/p/902.jpg","width":"640","height":"960","total_tucao":null,
              "domain":"http://img/","img05":"","img50":""}]}})",
         2,
         [](const Page1::List& pages) {
             const auto& a = *pages[0];
             EXPECT_EQ(a.pageId(), "901");
             EXPECT_EQ(a.url(), "/p/901.jpg");
             EXPECT_EQ(a.width(), 800);
             EXPECT_EQ(a.height(), 1200);
             EXPECT_EQ(a.tucaoTotal(), 3);
             EXPECT_EQ(a.index(), 0);
             EXPECT_EQ(a.domain(), "http://img/");
             EXPECT_EQ(a.str_url05(), "/p/901_05.webp");
             EXPECT_EQ(a.str_url50(), "/p/901_50.webp");
             // The flag follows the two quality paths: true here with both, true below with img50
             // alone, and false when both are empty or missing.
             EXPECT_TRUE(a.bWebP());
             const auto& b = *pages[1];
             EXPECT_EQ(b.width(), 640);  // numbers as texts
             EXPECT_EQ(b.height(), 960);
             EXPECT_EQ(b.tucaoTotal(), 0);  // null
             EXPECT_EQ(b.index(), 1);
             EXPECT_FALSE(b.bWebP());
         }},
        {"missing keys, nulls and texts as numbers",
         R"({"data":{"returnData":[{"image_id":903,"location":null,"img50":"/p/x50.webp"},{}]}})", 2,
         [](const Page1::List& pages) {
             EXPECT_EQ(pages[0]->pageId(), "903");
             EXPECT_EQ(pages[0]->url(), "");
             EXPECT_EQ(pages[0]->domain(), "");
             EXPECT_EQ(pages[0]->str_url05(), "");
             EXPECT_TRUE(pages[0]->bWebP());
             EXPECT_EQ(pages[1]->width(), 0);
             EXPECT_FALSE(pages[1]->bWebP());
         }},
        {"empty list", R"({"data":{"stateCode":1,"returnData":[]}})", 0, nullptr},
        {"refused chapter: no list", R"({"data":{"stateCode":2,"message":"该章节需要购买后阅读"}})", 0, nullptr},
        {"returnData not a list", R"({"data":{"returnData":{"a":1}}})", 0, nullptr},
        {"third element a text spoils the list", R"({"data":{"returnData":[{"image_id":"1"},{"image_id":"2"},"3"]}})",
         std::nullopt, nullptr},
        {"data missing", R"({"code":1})", std::nullopt, nullptr},
        {"data a text", R"({"data":"x"})", std::nullopt, nullptr},
        {"not a map at all", R"([1,2])", std::nullopt, nullptr},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto pages = Page1::pageListWithChapterReply(Value::parseJSON(tc.json));
        ASSERT_EQ(pages.has_value(), tc.count.has_value());
        // The line above has shown that no list was expected, so there is nothing more to check in
        // this row.
        if (!pages) continue;
        ASSERT_EQ(pages->size(), *tc.count);
        if (tc.check) tc.check(*pages);
    }
}

}  // namespace

namespace {

// Page counts as a reply or a stored file may give them: the count kept for each chapter, and the flat
// index (and the paged reader's slots, which follow it) sized by what is kept, never by the number.
TEST(AbsurdPageCounts, RepliesAndFilesAreClampedBeforeAnythingIsSizedByThem) {
    constexpr int64_t kMax = Chapter1::kMaxImageCount;
    struct Case {
        const char* json;  // "image_total" as sent
        int64_t kept;
    };
    // The rows lie on both sides of the range 0 to kMax and include values beyond 64 bits.
    // 18446744073709551615 is the telling one: if it wrapped to -1 it would be kept as 0 instead
    // of kMax. The quoted rows send the same kind of number as a text.
    const std::vector<Case> cases = {
        {"12", 12},
        {"2e9", kMax},
        {"2000000000", kMax},
        {"\"2000000000\"", kMax},
        {"-5", 0},
        {"-2e9", 0},
        {"9223372036854775807", kMax},
        {"-9223372036854775808", 0},
        {"18446744073709551615", kMax},
        {"1e300", kMax},
        {"\"-9223372036854775808\"", 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.json);
        // The same entry is sent three times, so the totals below also show that the clamped
        // counts add up; a count of 12 gives 36 pages.
        const std::string entry = std::string(R"({"chapter_id":"c","image_total":)") + tc.json + "}";
        const Value reply = detailReply(R"({"name":"n"})", entry + "," + entry + "," + entry);
        auto comic = Comic1::initWithDetailReply(reply, std::string("45"));
        ASSERT_TRUE(comic);
        ASSERT_EQ(comic->chapterList().size(), 3u);
        for (const auto& chapter : comic->chapterList()) EXPECT_EQ(chapter->imageCount(), tc.kept);
        comic->initIndexMap();
        EXPECT_EQ(int64_t(comic->im()->size()), 3 * tc.kept);
        // Asks for the number of indexed pages in the first three chapters, which here is the
        // whole comic.
        EXPECT_EQ(comic->indexedPageCount(3), 3 * tc.kept);

        // The same number in a stored comic file.
        const Value stored = Value::parseJSON("[" + std::string(tc.json) + "]")[0];
        const Value node = Value::map({
            {"$class", "Comic1"},
            {"chapterList", Value::list({Value::map({{"$class", "Chapter1"}, {"imageCount", stored}})})},
        });
        platform::Coder top;
        top.encodeValue(node, "comic");
        auto read = KeyedArchive::unarchiveObjectWithData<Comic1>(KeyedArchive::finish(top), "comic");
        ASSERT_TRUE(read);
        ASSERT_EQ(read->chapterList().size(), 1u);
        // This is where files and replies part: the quoted "2000000000" is kept as kMax from a
        // reply but reads as 0 from a file.
        EXPECT_EQ(read->chapterList()[0]->imageCount(), stored.isNumber() ? tc.kept : 0);  // a file keeps numbers only

        // And set by hand, as the detail page and the chapter panel do from their own rows.
        auto chapter = Chapter1::init();
        // The setter clamps too, so the limit does not depend on the parsers. The conversion
        // before it has to stop at the 64-bit limits, because a wrapped value would reach the
        // setter with the wrong sign.
        chapter->setImageCount(stored.longLongValue());
        EXPECT_EQ(chapter->imageCount(), tc.kept);
    }
}

TEST(AbsurdPageCounts, TheFlatIndexStopsAtItsBoundOnAChapterBorder) {
    // 200 chapters each claiming the most a chapter may hold: the index keeps whole chapters up to its bound.
    auto comic = comicWithPageCounts(std::vector<int64_t>(200, int64_t(2e9)));
    comic->initIndexMap();
    const int64_t perChapter = Chapter1::kMaxImageCount;
    // Integer division drops the part of a chapter that would cross the bound. With a bound of 25
    // and 10 pages per chapter, for example, 25 / 10 * 10 keeps 20 pages, which is two whole
    // chapters.
    const int64_t whole = Comic1::kMaxIndexedPages / perChapter * perChapter;
    ASSERT_EQ(int64_t(comic->im()->size()), whole);
    // The last entry is the last page of the last chapter that fits, so no chapter is indexed only
    // in part.
    EXPECT_EQ(comic->im()->back(), IndexMap(int32_t(whole - 1), whole / perChapter - 1, int32_t(perChapter - 1)));
    // Asking for all 200 chapters counts only the indexed pages, not the pages the chapters claim.
    EXPECT_EQ(comic->indexedPageCount(200), whole);
    EXPECT_EQ(comic->indexedPageCount(3), 3 * perChapter);
    // A negative number of chapters counts as none.
    EXPECT_EQ(comic->indexedPageCount(-1), 0);
    // Past the bound a chapter has no running number.
    EXPECT_EQ(comic->getCurrentTotalIndexWithChapterIndex_pageIndex(199, 0), 0);
    // Chapters before the bound are numbered as usual: two full chapters come first, then page 1
    // of the third.
    EXPECT_EQ(comic->getCurrentTotalIndexWithChapterIndex_pageIndex(2, 1), int32_t(2 * perChapter + 1));
}

}  // namespace
