/*
 * Checks that records written by the keyed archiver come back equal, and that whatever cannot be
 * read comes back as nothing instead of an error thrown at the caller. The small record types
 * stand for an application's data: they nest, hold lists, and one is a subclass read through its
 * base. The fixture gives each test a new directory and registers the class names, which the
 * archives written out by hand depend on. Tests build a record, archive it under a root key to
 * bytes or a file, and read it with the same key, a different key or a different class.
 */
#include "platform/foundation/KeyedArchive.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "platform/foundation/Files.h"

using platform::Codable;
using platform::Coder;
using platform::KeyedArchive;
using platform::Value;
namespace files = platform::files;

namespace {

// The records name themselves (and are registered) so that hand-written archives can name them.
struct Author : Codable {
    // Optional, so that an absent name and an empty one stay two different values; decoding has to
    // use the optional form to keep them apart.
    std::optional<std::string> name;
    int32_t level = 0;
    std::string archiveClassName() const override { return "Author"; }
    void encodeWithCoder(Coder& c) const override {
        c.encodeText(name, "name");
        c.encodeInt32(level, "level");
    }
    void initWithCoder(const Coder& c) override {
        name = c.decodeOptionalText("name");
        level = c.decodeInt32("level");
    }
};

// Covers the scalar kinds of the coder. The two optionals may be absent, and cover is raw bytes
// held in a string, so it may contain NUL.
struct Chapter : Codable {
    int64_t chapterId = 0;
    std::string title;
    double price = 0;
    bool isFree = false;
    std::optional<double> published;
    std::optional<std::string> cover;
    std::string archiveClassName() const override { return "Chapter"; }
    void encodeWithCoder(Coder& c) const override {
        c.encodeInt64(chapterId, "chapter_id");
        c.encodeText(title, "title");
        c.encodeDouble(price, "price");
        c.encodeBool(isFree, "is_free");
        c.encodeDate(published, "published");
        c.encodeBytes(cover, "cover");
    }
    void initWithCoder(const Coder& c) override {
        chapterId = c.decodeInt64("chapter_id");
        title = c.decodeText("title");
        price = c.decodeDouble("price");
        isFree = c.decodeBool("is_free");
        published = c.decodeDate("published");
        cover = c.decodeBytes("cover");
    }
};

// Read back through a list of chapters: a subclass with a name of its own.
struct SpecialChapter : Chapter {
    std::string badge;
    std::string archiveClassName() const override { return "SpecialChapter"; }
    void encodeWithCoder(Coder& c) const override {
        // The base fields go into the same record as badge; without this call, and its counterpart
        // in decoding, a subclass would lose its id, title and the rest.
        Chapter::encodeWithCoder(c);
        c.encodeText(badge, "badge");
    }
    void initWithCoder(const Coder& c) override {
        Chapter::initWithCoder(c);
        badge = c.decodeText("badge");
    }
};

// Combines a nested record, a list of records and two free-form values. The list's static type is
// Chapter, so a subclass among its elements has to be recreated from the class name stored with
// it.
struct Comic : Codable {
    std::string name;
    std::shared_ptr<Author> author;
    std::vector<std::shared_ptr<Chapter>> chapters;
    Value tags;
    Value extra;
    std::string archiveClassName() const override { return "Comic"; }
    void encodeWithCoder(Coder& c) const override {
        c.encodeText(name, "name");
        c.encodeObject(author.get(), "author");
        c.encodeObjects(chapters, "chapters");
        c.encodeValue(tags, "tags");
        c.encodeValue(extra, "extra");
    }
    void initWithCoder(const Coder& c) override {
        name = c.decodeText("name");
        author = c.decodeObjectOfClass<Author>("author");
        chapters = c.decodeObjectsOfClass<Chapter>("chapters");
        tags = c.decodeValue("tags");
        extra = c.decodeValue("extra");
    }
};

// These two keep the default name: their C++ class name.
struct Exploding : Codable {
    // Encoding succeeds and only decoding throws, so a well-formed archive can be made whose
    // reading fails.
    void encodeWithCoder(Coder&) const override {}
    void initWithCoder(const Coder&) override { throw std::runtime_error("cannot decode"); }
};

struct Node : Codable {
    std::shared_ptr<Node> child;
    // The child is null at the end of a chain, and the encoder is handed that null pointer as it
    // is.
    void encodeWithCoder(Coder& c) const override { c.encodeObject(child.get(), "child"); }
    void initWithCoder(const Coder& c) override { child = c.decodeObjectOfClass<Node>("child"); }
};

// Sets only the id and title; the price stays 0, isFree false, and the date and cover absent.
std::shared_ptr<Chapter> chapter(int64_t id, std::string title) {
    auto c = std::make_shared<Chapter>();
    c->chapterId = id;
    c->title = std::move(title);
    return c;
}

// The values are picked to expose lossy storage. expectSameComic compares the result with what was
// read back.
Comic sampleComic() {
    Comic comic;
    comic.name = "海贼王";
    comic.author = std::make_shared<Author>();
    comic.author->name = "尾田";
    comic.author->level = 7;
    // This id is 2^53 + 1, the first positive integer a double cannot hold: passed through one it
    // would come back as 9007199254740992.
    auto first = chapter(9007199254740993LL, "第1话");
    first->price = 2.5;
    first->isFree = true;
    // The half second shows that the fraction of a date is kept; .5 is exact in binary, so the
    // comparison can be exact too.
    first->published = 1400000000.5;
    // The length is given because the bytes contain a NUL, at which a plain literal would end
    // after four; the last byte is not valid UTF-8.
    first->cover = std::string("\x89PNG\0\xff", 6);
    auto special = std::make_shared<SpecialChapter>();
    special->chapterId = 2;
    special->badge = "new";
    // The order matters: the round-trip test expects the subclass at index 2. The middle chapter
    // adds a negative id, an empty title, and no date or cover.
    comic.chapters = {first, chapter(-3, ""), special};
    comic.tags = Value::list({"热血", 3, true});
    comic.extra = Value::map({{"k", Value::map({{"n", 1.25}})}});
    return comic;
}

class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kuv-archive-XXXXXX";
        // mkdtemp replaces the X's in the array itself, which is why the template is a writable
        // local and not a literal.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Ties the name stored under $class to the type to create. Exploding and Node are left out
        // on purpose, as their tests rely on the default name.
        KeyedArchive::registerClass<Author>("Author");
        KeyedArchive::registerClass<Chapter>("Chapter");
        KeyedArchive::registerClass<Comic>("Comic");
        KeyedArchive::registerClass<SpecialChapter>("SpecialChapter");
    }
    void TearDown() override { files::removeAll(dir_); }
    std::string path(const std::string& name) const { return files::join(dir_, name); }
    std::string dir_;
};

// Compares chapters through the base type, so a SpecialChapter's badge is not covered and needs a
// cast by the caller. A failed ASSERT leaves only this helper; the calling test goes on.
void expectSameComic(const Comic& got, const Comic& want) {
    EXPECT_EQ(got.name, want.name);
    ASSERT_TRUE(got.author);
    EXPECT_EQ(got.author->name, want.author->name);
    EXPECT_EQ(got.author->level, want.author->level);
    ASSERT_EQ(got.chapters.size(), want.chapters.size());
    for (size_t i = 0; i < got.chapters.size(); ++i) {
        const Chapter& g = *got.chapters[i];
        const Chapter& w = *want.chapters[i];
        EXPECT_EQ(g.chapterId, w.chapterId) << i;
        EXPECT_EQ(g.title, w.title) << i;
        EXPECT_EQ(g.price, w.price) << i;
        EXPECT_EQ(g.isFree, w.isFree) << i;
        EXPECT_EQ(g.published, w.published) << i;
        EXPECT_EQ(g.cover, w.cover) << i;
    }
    EXPECT_EQ(got.tags, want.tags);
    EXPECT_EQ(got.extra, want.extra);
}

TEST_F(ArchiveTest, NestedRecordWithListRoundTripsThroughAFile) {
    Comic comic = sampleComic();
    ASSERT_TRUE(KeyedArchive::archiveRootObject_toFile(comic, "comic", path("comicInfo.txt")));

    auto back = KeyedArchive::unarchiveObjectWithFile<Comic>(path("comicInfo.txt"), "comic");
    ASSERT_TRUE(back);
    expectSameComic(*back, comic);
    auto special = std::dynamic_pointer_cast<SpecialChapter>(back->chapters[2]);
    ASSERT_TRUE(special) << "the subclass comes back as itself";
    EXPECT_EQ(special->badge, "new");

    // The same file read under another key, or as another class, is nothing.
    EXPECT_EQ(KeyedArchive::unarchiveObjectWithFile<Comic>(path("comicInfo.txt"), "chapter"), nullptr);
    // The root here is a Comic, so asking for an Author under the right key must still give null.
    EXPECT_EQ(KeyedArchive::unarchiveObjectWithFile<Author>(path("comicInfo.txt"), "comic"), nullptr);
}

TEST_F(ArchiveTest, BytesRoundTripAndSavingTwiceKeepsOnlyTheSecond) {
    Comic comic = sampleComic();
    std::string data = KeyedArchive::archivedDataWithRootObject(comic, "comic");
    auto back = KeyedArchive::unarchiveObjectWithData<Comic>(data, "comic");
    ASSERT_TRUE(back);
    expectSameComic(*back, comic);
    // Leaving out the key means a default key, not whichever root is there: reading "comic" data
    // without one fails, while writing and reading both without one match, as the next line shows.
    EXPECT_EQ(KeyedArchive::unarchiveObjectWithData<Comic>(data), nullptr);
    EXPECT_TRUE(KeyedArchive::unarchiveObjectWithData<Comic>(KeyedArchive::archivedDataWithRootObject(comic)));

    ASSERT_TRUE(KeyedArchive::archiveRootObject_toFile(comic, "comic", path("c.txt")));
    comic.name = "second";
    // Makes the second archive much shorter than the first, so remains of the old contents after
    // the new end would show up as damage.
    comic.chapters.clear();
    ASSERT_TRUE(KeyedArchive::archiveRootObject_toFile(comic, "comic", path("c.txt"), 0600));
    back = KeyedArchive::unarchiveObjectWithFile<Comic>(path("c.txt"), "comic");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "second");
    EXPECT_TRUE(back->chapters.empty());
}

TEST_F(ArchiveTest, MissingDamagedOrKeylessArchivesReadAsNothing) {
    std::string good = KeyedArchive::archivedDataWithRootObject(sampleComic(), "comic");
    // The cases run from bytes that are no archive at all, through wrong header fields, to a
    // correct header whose root is absent, not a record, or of an unregistered class.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"random bytes", std::string("\x13\x99\0\xfe garbage", 13)},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"plain JSON", R"({"comic":{"$class":"Comic","name":"x"}})"},
        {"another archiver", R"({"$archiver":"other","$version":1,"$top":{"comic":{"$class":"Comic"}}})"},
        {"newer version", R"({"$archiver":"kuv","$version":2,"$top":{"comic":{"$class":"Comic"}}})"},
        {"top not a map", R"({"$archiver":"kuv","$version":1,"$top":[1]})"},
        {"no root key", R"({"$archiver":"kuv","$version":1,"$top":{}})"},
        {"root not a record", R"({"$archiver":"kuv","$version":1,"$top":{"comic":"text"}})"},
        {"unknown class", R"({"$archiver":"kuv","$version":1,"$top":{"comic":{"$class":"Nope"}}})"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(files::writeAtomic(path("f.txt"), c.bytes));
        EXPECT_EQ(KeyedArchive::unarchiveObjectWithFile<Comic>(path("f.txt"), "comic"), nullptr) << c.what;
        // A failed list read gives no value, which callers can tell from a list that was saved
        // empty.
        EXPECT_FALSE(KeyedArchive::unarchiveObjectsWithFile<Chapter>(path("f.txt"), "comic").has_value()) << c.what;
    }
    EXPECT_EQ(KeyedArchive::unarchiveObjectWithFile<Comic>(path("absent.txt"), "comic"), nullptr);
    // A directory and an empty path are treated like an absent file.
    EXPECT_EQ(KeyedArchive::unarchiveObjectWithFile<Comic>(dir_, "comic"), nullptr);
    EXPECT_EQ(KeyedArchive::unarchiveObjectWithFile<Comic>("", "comic"), nullptr);
}

TEST_F(ArchiveTest, MissingKeysAndWrongTypesReadAsEmptyValues) {
    // Each field but extra is present with a type its decoder does not expect, or as null. Texts
    // such as "7", "12" and "YES" are not converted to numbers or booleans, and "AAAA" stored as
    // text does not count as bytes.
    std::string data = R"({"$archiver":"kuv","$version":1,"$top":{"comic":{"$class":"Comic",
        "name":42,"author":{"$class":"Author","name":null,"level":"7"},
        "chapters":[{"$class":"Chapter","chapter_id":"12","title":["x"],"price":"2.5","is_free":"YES",
                     "published":"soon","cover":"AAAA"},
                    null, 5, {"$class":"Author"}, {"$class":"Chapter","chapter_id":3.9,"is_free":1}],
        "tags":"not a list"}}})";
    auto back = KeyedArchive::unarchiveObjectWithData<Comic>(data, "comic");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "");
    ASSERT_TRUE(back->author);
    EXPECT_EQ(back->author->name, std::nullopt);
    EXPECT_EQ(back->author->level, 0);
    // Entries that are not chapters are skipped.
    ASSERT_EQ(back->chapters.size(), 2u);
    // Of the five entries the null, the 5 and the Author drop out, so index 0 is the first entry
    // and index 1 the fifth.
    const Chapter& wrong = *back->chapters[0];
    EXPECT_EQ(wrong.chapterId, 0);
    EXPECT_EQ(wrong.title, "");
    EXPECT_EQ(wrong.price, 0);
    EXPECT_FALSE(wrong.isFree);
    EXPECT_EQ(wrong.published, std::nullopt);
    EXPECT_EQ(wrong.cover, std::nullopt);
    // Numbers do convert among themselves: 3.9 loses its fraction and gives 3, and in the next
    // check 1 reads as true.
    EXPECT_EQ(back->chapters[1]->chapterId, 3);
    EXPECT_TRUE(back->chapters[1]->isFree);
    // A free-form value has no expected type, so the text is returned as stored, and the absent
    // extra reads as missing.
    EXPECT_EQ(back->tags, Value("not a list"));
    EXPECT_TRUE(back->extra.isMissing());
}

TEST_F(ArchiveTest, NoneAndEmptyTextStayDistinctAndOddValuesSurvive) {
    Chapter c;
    // The count of 12 takes in the literal's closing NUL, so the title holds both invalid UTF-8
    // and a NUL byte, and both must survive.
    c.title = std::string("bad \xff\xfe utf8", 12);
    // JSON has no number for infinity although the archive is JSON text, so a plain number would
    // not carry it.
    c.price = std::numeric_limits<double>::infinity();
    c.published = std::nullopt;
    // Present but empty: it must not come back as nullopt, which is what the absent date beside it
    // gives.
    c.cover = std::string();
    auto back = KeyedArchive::unarchiveObjectWithData<Chapter>(KeyedArchive::archivedDataWithRootObject(c, "c"), "c");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, c.title);
    EXPECT_TRUE(std::isinf(back->price));
    EXPECT_EQ(back->published, std::nullopt);
    EXPECT_EQ(back->cover, std::string());

    Author none, empty;
    empty.name = "";
    auto n = KeyedArchive::unarchiveObjectWithData<Author>(KeyedArchive::archivedDataWithRootObject(none, "a"), "a");
    auto e = KeyedArchive::unarchiveObjectWithData<Author>(KeyedArchive::archivedDataWithRootObject(empty, "a"), "a");
    ASSERT_TRUE(n && e);
    EXPECT_EQ(n->name, std::nullopt);
    EXPECT_EQ(e->name, std::string());
}

TEST_F(ArchiveTest, RootListsAndRootValues) {
    std::vector<std::shared_ptr<Chapter>> pages = {chapter(1, "a"), chapter(2, "b")};
    ASSERT_TRUE(KeyedArchive::archiveRootObjects_toFile(pages, "chapter", path("chapterInfo.txt")));
    auto back = KeyedArchive::unarchiveObjectsWithFile<Chapter>(path("chapterInfo.txt"), "chapter");
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[1]->title, "b");
    EXPECT_FALSE(KeyedArchive::unarchiveObjectsWithFile<Chapter>(path("chapterInfo.txt"), "comic").has_value());

    std::vector<std::shared_ptr<Chapter>> none;
    // Saving an empty list must still write the key, so that reading gives an empty list and not
    // the no-value result of a wrong key.
    ASSERT_TRUE(KeyedArchive::archiveRootObjects_toFile(none, "Tucao", path("t.txt")));
    auto empty = KeyedArchive::unarchiveObjectsWithFile<Chapter>(path("t.txt"), "Tucao");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());

    Value keywords = Value::list({"海贼", "火影"});
    ASSERT_TRUE(KeyedArchive::archiveRootValue_toFile(keywords, "CloudTagData", path("tags")));
    EXPECT_EQ(KeyedArchive::unarchiveValueWithFile(path("tags"), "CloudTagData"), keywords);
    // For root values a wrong key and an absent file both read as a missing value, there being no
    // null pointer to return.
    EXPECT_TRUE(KeyedArchive::unarchiveValueWithFile(path("tags"), "other").isMissing());
    EXPECT_TRUE(KeyedArchive::unarchiveValueWithFile(path("none"), "CloudTagData").isMissing());
}

TEST_F(ArchiveTest, AFailedWriteLeavesTheOldArchiveReadable) {
    Comic comic = sampleComic();
    ASSERT_TRUE(KeyedArchive::archiveRootObject_toFile(comic, "comic", path("comicInfo.txt")));

    // The parent of the target is a file.
    EXPECT_FALSE(KeyedArchive::archiveRootObject_toFile(comic, "comic", path("comicInfo.txt/x")));

    // The write stops part-way: the file size limit cuts it after the first kilobyte.
    Comic big = comic;
    // The titles alone come to 2000 times 27 bytes, about 54,000, far above the limit set below.
    // Only big's list grows; comic keeps its three chapters for the final comparison.
    for (int i = 0; i < 2000; ++i) big.chapters.push_back(chapter(i, "a chapter title long enough"));
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write past the limit fail with an
    // error that the archiver can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, since an unprivileged process could not raise the hard limit
    // again afterwards.
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the handler are restored, so that
    // the test's own output is not cut by the limit.
    bool wrote = KeyedArchive::archiveRootObject_toFile(big, "comic", path("comicInfo.txt"));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(wrote);

    auto back = KeyedArchive::unarchiveObjectWithFile<Comic>(path("comicInfo.txt"), "comic");
    ASSERT_TRUE(back);
    expectSameComic(*back, comic);
    EXPECT_EQ(files::list(dir_).size(), 1u);  // no temporary left beside it
}

TEST_F(ArchiveTest, UnregisteredRecordsUseTheirClassName) {
    auto root = std::make_shared<Node>();
    root->child = std::make_shared<Node>();
    std::string data = KeyedArchive::archivedDataWithRootObject(*root, "n");
    auto back = KeyedArchive::unarchiveObjectWithData<Node>(data, "n");
    ASSERT_TRUE(back && back->child);
    EXPECT_EQ(back->child->child, nullptr);
    // Looks into the raw archive as well, because a round trip alone would pass with whatever name
    // writer and reader agreed on.
    EXPECT_EQ(Value::parseJSON(data)["$top"]["n"]["$class"].text(), Coder::nameOfType(typeid(Node)));
}

TEST_F(ArchiveTest, ARecordThatFailsToDecodeReadsAsNothing) {
    Exploding e;
    std::string data = KeyedArchive::archivedDataWithRootObject(e, "x");
    // The exception thrown by initWithCoder must stop inside the archiver and turn into a null
    // result.
    EXPECT_EQ(KeyedArchive::unarchiveObjectWithData<Exploding>(data, "x"), nullptr);
}

TEST_F(ArchiveTest, DeepNestingIsCut) {
    // A hostile archive nests records far deeper than any real one.
    std::string data = R"({"$archiver":"kuv","$version":1,"$top":{"n":)";
    const int depth = 400;
    // Opens 400 records, each the child of the one before; the innermost child is null, then 400
    // braces close the records and two more close $top and the root.
    for (int i = 0; i < depth; ++i) data += R"({"$class":")" + Coder::nameOfType(typeid(Node)) + R"(","child":)";
    data += "null";
    for (int i = 0; i < depth; ++i) data += "}";
    data += "}}";
    auto top = KeyedArchive::unarchiveObjectWithData<Node>(data, "n");
    // Either the parser refuses it or the chain is cut; it never recurses without end.
    int levels = 0;
    // A refused archive gives a null top and counts 0 levels, a shortened chain counts some number
    // below 400; both pass.
    for (auto n = top; n; n = n->child) ++levels;
    EXPECT_LT(levels, depth);
}

}  // namespace
