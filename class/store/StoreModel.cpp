/*
 * Builds the record model in code: seven entities with typed attributes, a maker for the record
 * class of each, and the named fetch templates. create() registers the record classes once per
 * process, then fills a new model, entities first and then the templates that name them. The order
 * functions stand apart from the model and are added by the operations that fetch. Entity,
 * attribute and template names are plain texts the compiler does not check, so a changed name must
 * be changed wherever it is used.
 */
#include "class/store/StoreModel.h"

#include <mutex>

#include "class/store/BookTmpShelf.h"
#include "class/store/Bookmark.h"
#include "class/store/Bookshelf.h"
#include "class/store/DownloadChapter.h"
#include "class/store/DownloadComic.h"
#include "class/store/ReadHistory.h"
#include "class/store/RecentReadInfo.h"
#include "platform/coredata/Predicate.h"

using platform::AttributeDescription;
using platform::AttributeType;
using platform::EntityDescription;
using platform::Predicate;
using platform::SortDescriptor;

namespace {

constexpr AttributeType kText = AttributeType::Text;
constexpr AttributeType kDate = AttributeType::Date;
constexpr AttributeType kInt = AttributeType::Integer64;
constexpr AttributeType kBool = AttributeType::Boolean;

// Gives Bookshelf and BookTmpShelf one common list of 21 attributes. With true, localChangeTime is
// added, which makes 22; with false, isCloud is taken out, which leaves 20. A new attribute in the
// common list therefore lands in both entities.
std::vector<AttributeDescription> shelfAttributes(bool withCloudState) {
    std::vector<AttributeDescription> a = {
        {"adddateTime", kDate},         {"authorId", kText},
        {"authorName", kText},          {"cateId", kText},
        {"comicId", kText},             {"comicName", kText},
        {"coverUrl", kText},            {"createTime", kDate},
        {"isCloud", kText},             {"isHasUpdate", kBool},
        {"isNotRead", kBool},           {"lastReadImageId", kText},
        {"lastReadTime", kDate},        {"latestReadChapterId", kText},
        {"latestReadChapterName", kText}, {"latestUpdateChapterId", kText},
        {"latestUpdateChapterName", kText}, {"nameFirstLetter", kText},
        {"type", kText},                {"updateTime", kDate},
        {"userId", kText},
    };
    if (withCloudState)
        a.push_back({"localChangeTime", kDate});  // added later: older files gain the column
    else
        std::erase_if(a, [](const AttributeDescription& d) { return d.name == "isCloud"; });
    return a;
}

// Makes the function an entity uses to build its records; each call of that function returns a new
// T, so T needs a default constructor.
template <class T>
platform::ManagedObjectFactory factory() {
    return [] { return std::make_shared<T>(); };
}

// The value is left open: the predicate names the variable ID, and a fetch has to supply one id
// text for it. With ID set to 7, the records whose key attribute is 7 match.
platform::PredicatePtr idEquals(const char* key) {
    return Predicate::compareVariable(key, Predicate::Op::Equal, "ID");
}
// Wants a list under ID_LIST even for a single id. A record matches when its key attribute is in
// the list, so a list of 3 and 8 fetches the records of both at once.
platform::PredicatePtr idIn(const char* key) {
    return Predicate::compareVariable(key, Predicate::Op::In, "ID_LIST");
}

}  // namespace

std::shared_ptr<platform::ManagedObjectModel> StoreModel::create() {
    // Fetches by entity name (outside the store's own operations) still come back as record classes.
    static std::once_flag registered;
    // Registration is shared by the whole process while create() makes a new model on each call,
    // so call_once keeps it to one run; a second thread arriving meanwhile waits until it is done.
    // Each name and class here must agree with the entity and factory given below.
    std::call_once(registered, [] {
        platform::registerManagedObjectClass<Bookshelf>("Bookshelf");
        platform::registerManagedObjectClass<BookTmpShelf>("BookTmpShelf");
        platform::registerManagedObjectClass<Bookmark>("Bookmark");
        platform::registerManagedObjectClass<ReadHistory>("ReadHistory");
        platform::registerManagedObjectClass<RecentReadInfo>("RecentReadInfo");
        platform::registerManagedObjectClass<DownloadComic>("DownloadComic");
        platform::registerManagedObjectClass<DownloadChapter>("DownloadChapter");
    });

    auto m = platform::ManagedObjectModel::create();
    // The shelf page's order (updates, then unread, then the newest added) and the badge's count of
    // updates: a shelf of thousands lists its first screen and counts itself from the index's few pages.
    m->addEntity(EntityDescription("Bookshelf", shelfAttributes(true), factory<Bookshelf>())
                     .withIndex({"isHasUpdate", "isNotRead", "createTime"}));
    m->addEntity(EntityDescription("BookTmpShelf", shelfAttributes(false), factory<BookTmpShelf>()));
    m->addEntity(EntityDescription("Bookmark",
                                   {{"comicId", kText},
                                    {"chapterId", kText},
                                    {"pageId", kText},
                                    {"chapterName", kText},
                                    {"comicName", kText},
                                    {"addBookmarkTime", kDate},
                                    {"chapterIndex", kInt},
                                    {"pageIndex", kInt}},
                                   factory<Bookmark>()));
    m->addEntity(EntityDescription("ReadHistory",
                                   {{"comicId", kText}, {"chapterId", kText}, {"pageId", kText}, {"readTime", kDate}},
                                   factory<ReadHistory>()));
    m->addEntity(EntityDescription("RecentReadInfo",
                                   {{"authorId", kText},
                                    {"authorName", kText},
                                    {"cateId", kText},
                                    {"chapterBuyed", kInt},
                                    {"chapterId", kText},
                                    {"chapterIndex", kInt},
                                    {"chapterIsView", kInt},
                                    {"chapterName", kText},
                                    {"chapterPrice", kInt},
                                    {"chapterType", kInt},
                                    {"comicId", kText},
                                    {"comicIsVIP", kInt},
                                    {"comicName", kText},
                                    {"coverUrl", kText},
                                    {"createTime", kDate},
                                    {"firstLetter", kText},
                                    {"lastUpdateChapterId", kText},
                                    {"lastUpdateChapterName", kText},
                                    {"lastUpdateTime", kDate},
                                    {"pageId", kText},
                                    {"pageIndex", kInt},
                                    {"readTime", kDate},
                                    {"sort", kText},
                                    {"userId", kText}},
                                   factory<RecentReadInfo>()));
    // A DownloadChapter belongs to a DownloadComic through an equal comicId text alone; nothing
    // declared here removes the chapters along with their comic.
    m->addEntity(EntityDescription("DownloadComic",
                                   {{"comicId", kText},
                                    {"comicName", kText},
                                    {"coverUrl", kText},
                                    {"createComicDate", kDate},
                                    {"downloadingChapterName", kText},
                                    {"downloadChapterCount", kInt},
                                    {"downloadPageCount", kInt},
                                    {"downloadPageSize", kInt},
                                    {"downloadingChapterCount", kInt},
                                    {"downloadingPageCount", kInt},
                                    {"downloadingPageSize", kInt},
                                    {"downloadingCompletePageCount", kInt},
                                    {"downloadingCompleteTucaoCount", kInt}},
                                   factory<DownloadComic>()));
    m->addEntity(EntityDescription("DownloadChapter",
                                   {{"imageType", kText},
                                    {"chapterId", kText},
                                    {"chapterName", kText},
                                    {"comicId", kText},
                                    {"chapterIndex", kInt},
                                    {"imageCount", kInt},
                                    {"imageSize", kInt},
                                    {"pageCompleteIds", kText},
                                    {"tucaoCompleteIds", kText},
                                    {"isFinishDownload", kBool}},
                                   factory<DownloadChapter>()));

    // A null predicate sets no condition, so the template stands for every record of the entity.
    m->addFetchRequestTemplate("GetAllDownloadComic", "DownloadComic", nullptr);
    m->addFetchRequestTemplate("GetDownloadComicByComicId", "DownloadComic", idEquals("comicId"));
    m->addFetchRequestTemplate("GetAllDownloadComicByList", "DownloadComic", idIn("comicId"));
    m->addFetchRequestTemplate("GetAllDownloadChapter", "DownloadChapter", nullptr);
    // Carries the same condition as GetDownloadChapterByComicId below. The spelling Comid is part
    // of the name a caller looks up, so it can change only together with its callers.
    m->addFetchRequestTemplate("GetAllDownloadChapterByComidId", "DownloadChapter", idEquals("comicId"));
    m->addFetchRequestTemplate("GetDownloadChapterByComicId", "DownloadChapter", idEquals("comicId"));
    // Takes ID_LIST, not ID, although the name speaks of one chapter; the two shelf templates
    // ending in ByComicId do the same.
    m->addFetchRequestTemplate("GetDownloadChapterByChapterId", "DownloadChapter", idIn("chapterId"));
    m->addFetchRequestTemplate("GetBookmark", "Bookmark", nullptr);
    m->addFetchRequestTemplate("GetBookmarkByComicId", "Bookmark", idEquals("comicId"));
    m->addFetchRequestTemplate("GetReadHistoryByComicId", "ReadHistory", idEquals("comicId"));
    m->addFetchRequestTemplate("GetRecentReadInfo", "RecentReadInfo", nullptr);
    m->addFetchRequestTemplate("getRecentReadInfoByComicId", "RecentReadInfo", idEquals("comicId"));
    m->addFetchRequestTemplate("GetAllBookshelf", "Bookshelf", nullptr);
    m->addFetchRequestTemplate("GetBookshelfByComicId", "Bookshelf", idIn("comicId"));
    m->addFetchRequestTemplate("GetAllTmpBookshelf", "BookTmpShelf", nullptr);
    m->addFetchRequestTemplate("GetBookTmpShelfByComicId", "BookTmpShelf", idIn("comicId"));
    return m;
}

// The second value of a descriptor is true for ascending and false for descending.
std::vector<SortDescriptor> StoreModel::downloadComicOrder() { return {{"createComicDate", true}}; }
// chapterIndex is Integer64, so 9 comes before 10, where text would put 10 first. Chapters of
// several comics fetched together would be mixed, since comicId is no sort key.
std::vector<SortDescriptor> StoreModel::downloadChapterOrder() { return {{"chapterIndex", true}}; }
std::vector<SortDescriptor> StoreModel::bookmarkOrder() { return {{"addBookmarkTime", false}}; }
// SaveReadHistoryTask deletes the last record of its list as the one read longest ago, which holds
// as long as that list comes in this order.
std::vector<SortDescriptor> StoreModel::recentReadOrder() { return {{"readTime", false}}; }
// Descending puts true before false, so an updated comic already read comes before an unread one
// without an update, whatever their dates; updateTime decides between comics with equal flags. The
// Bookshelf index has createTime as its third key, so it matches this order for the two flags
// alone.
std::vector<SortDescriptor> StoreModel::bookshelfOrder() {
    return {{"isHasUpdate", false}, {"isNotRead", false}, {"updateTime", false}};
}
// BookTmpShelf has the same two flags, but they play no part in its order.
std::vector<SortDescriptor> StoreModel::tmpShelfOrder() { return {{"updateTime", false}}; }
