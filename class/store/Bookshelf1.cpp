/*
 * Fills a Bookshelf1 from one of four sources: a shelf row, a temporary-shelf row, a map from the
 * server's shelf, or a comic. The two row overloads share one template and differ in the cloud
 * state they set. The server path merges instead of overwriting: the reading fields yield to a
 * newer local read, and the badges are worked out afterwards, so the order of its steps matters.
 */
#include "class/store/Bookshelf1.h"

#include "class/service/UtilityBase.h"
#include "class/model/Comic1.h"
#include "class/store/BookTmpShelf.h"
#include "class/store/Bookshelf.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Value.h"

using platform::Value;

namespace {

// Works by matching accessor names, so a field added here must exist on both row types. isCloud is
// left to the callers because a temporary row has none.
template <class T>
void copyCommon(Bookshelf1& r, const T& e) {
    // Asks for presence first, so an unset date becomes nullopt instead of a number;
    // updateDictInfo relies on this to tell a comic with no recorded read.
    auto date = [&](const char* key) -> std::optional<double> {
        if (!e.hasValue(key)) return std::nullopt;
        return e.dateValue(key);
    };
    r.adddateTime = date("adddateTime");
    r.createTime = date("createTime");
    r.lastReadTime = date("lastReadTime");
    r.updateTime = date("updateTime");
    r.authorId = e.authorId();
    r.authorName = e.authorName();
    r.comicId = e.comicId();
    r.comicName = e.comicName();
    r.cateId = e.cateId();
    r.coverUrl = e.coverUrl();
    r.isHasUpdate = e.isHasUpdate();
    r.isNotRead = e.isNotRead();
    r.latestUpdateChapterId = e.latestUpdateChapterId();
    r.latestUpdateChapterName = e.latestUpdateChapterName();
    r.latestReadChapterId = e.latestReadChapterId();
    r.latestReadChapterName = e.latestReadChapterName();
    r.nameFirstLetter = e.nameFirstLetter();
    r.type = e.type();
    r.userId = e.userId();
    r.lastReadImageId = e.lastReadImageId();
}

// A server text: only a text counts; null, a number or nothing reads "".
std::string text(const Value& map, const char* key) {
    const Value& v = map[key];
    return v.isText() ? v.text() : std::string();
}

// Seconds since 1970 as a 32-bit whole number; absent or null reads 0 (1970-01-01).
std::optional<double> unixTime(const Value& map, const char* key) { return double(map[key].intValue()); }

std::string safe(const std::optional<std::string>& v) { return v.value_or(std::string()); }

}  // namespace

void Bookshelf1::updateInfo(const Bookshelf& entry) {
    copyCommon(*this, entry);
    isCloud = entry.isCloud();
}

void Bookshelf1::updateInfo(const BookTmpShelf& entry) {
    copyCommon(*this, entry);
    isCloud = "3";
}

void Bookshelf1::updateDictInfo(const Value& map) {
    comicId = text(map, "comic_id");
    comicName = text(map, "name");
    coverUrl = text(map, "cover");
    authorId = text(map, "author_id");
    authorName = text(map, "author_name");
    cateId = text(map, "cate_id");
    createTime = unixTime(map, "create_time");
    adddateTime = unixTime(map, "adddateTime");
    updateTime = unixTime(map, "last_update_time");
    latestUpdateChapterId = text(map, "last_update_chapter_id");
    latestUpdateChapterName = text(map, "last_update_chapter_name");
    // The server's last read lags the device (the read log goes up in batches, never offline): it
    // replaces the record's only when it is the newer read.
    const auto serverReadTime = unixTime(map, "last_read_time");
    // With a local read at 1000, a server time of 900, 1000 or none (read as 0) keeps all four
    // fields, while 1001 replaces them together, so chapter, image and time come from the same
    // read.
    if (!lastReadTime || *serverReadTime > *lastReadTime) {
        latestReadChapterId = text(map, "last_read_chapter_id");
        latestReadChapterName = text(map, "last_read_chapter_name");
        lastReadImageId = text(map, "last_read_image_id");
        lastReadTime = serverReadTime;
    }
    nameFirstLetter = text(map, "first_letter");
    type = text(map, "type");
    userId = text(map, "user_id");
    isCloud = "1";
    // Runs after the merge because case 1 compares the chapter just settled. A missing "sort" also
    // reads 0, hence the check inside case 0; values other than 0, 1 and 2 leave both badges as
    // they were.
    switch (map["sort"].intValue()) {
        case 0:
            if (map["sort"].isNullOrMissing()) break;  // no "sort" at all leaves the badges
            isHasUpdate = false;
            isNotRead = false;
            break;
        case 1:
            isHasUpdate = false;
            // Ids are compared as numbers, not text: read "9" against latest "10" gives 9 < 10, so
            // the comic is unread, whereas a text comparison would put "10" first.
            isNotRead = Value(latestReadChapterId).integerValue() < Value(latestUpdateChapterId).integerValue();
            break;
        case 2:
            isNotRead = false;
            isHasUpdate = UtilityBase::checkComicUpdateTimeInSandbox(comicId)
                              ? UtilityBase::checkComicUpdateTimeChpaterInfoWithComicID_withChpaterID(comicId,
                                                                                                      latestUpdateChapterId)
                              : true;
            break;
        default:
            break;
    }
}

// Leaves the last-read fields and userId untouched, so a reused record would keep its old ones.
void Bookshelf1::updateComicInfo(const Comic1& comic) {
    adddateTime = platform::DateFormat::distantPast();
    authorId = "1";
    authorName = safe(comic.authorName());
    cateId = safe(comic.cate_id());
    comicId = safe(comic.comicId());
    comicName = safe(comic.name());
    coverUrl = safe(comic.coverUrl());
    createTime = platform::DateFormat::now();
    isCloud = "1";
    isNotRead = false;
    isHasUpdate = false;
    latestUpdateChapterId = safe(comic.lastUpdateChapterId());
    latestUpdateChapterName = safe(comic.lastUpdateChapterName());
    nameFirstLetter = safe(comic.nameFirstLetter());
    type = safe(comic.type());
    updateTime = checkDate(comic.lastUpdateTime());
}

double Bookshelf1::checkDate(const std::optional<double>& value) {
    return value ? *value : platform::DateFormat::distantPast();
}
