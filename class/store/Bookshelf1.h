#pragma once
// One bookshelf entry as the shelf, the store and the cloud shelf hand it around. Entries are shared by
// reference: callers change a listed entry and hand it back through BookshelfManager::updateBookshelf.
#include <optional>
#include <string>

namespace platform {
class Value;
}
class Bookshelf;
class BookTmpShelf;
class Comic1;

class Bookshelf1 {
public:
    std::optional<double> adddateTime;  // dates: seconds since 1970
    std::string authorId, authorName, comicId, comicName, cateId, coverUrl;
    std::optional<double> createTime;
    // "1" on the user's cloud shelf, "2" local only, "3" from the temporary shelf.
    std::string isCloud;
    bool isHasUpdate = false;
    bool isNotRead = false;
    std::optional<double> lastReadTime;
    std::string latestUpdateChapterId, latestUpdateChapterName, latestReadChapterId, latestReadChapterName;
    std::string nameFirstLetter, type;
    std::optional<double> updateTime;
    std::string userId;
    std::string lastReadImageId;  // never written by the store

    // Every field from a stored entry (a temporary entry has no cloud state: isCloud "3").
    void updateInfo(const Bookshelf& entry);
    void updateInfo(const BookTmpShelf& entry);
    void updateTmpInfo(const BookTmpShelf& entry) { updateInfo(entry); }
    // Every field of another entry, flags and cloud state as they are.
    void updateSelfInfo(const Bookshelf1& other) { *this = other; }
    // From a comic (the detail page's add to the temporary shelf): author id "1", isCloud "1", added
    // at the distant past, created now; the reading fields stay empty.
    void updateComicInfo(const Comic1& comic);
    // The value when it is a date, else the distant past.
    static double checkDate(const std::optional<double>& value);
    // From one map of the user's cloud shelf: texts (null, a number or nothing read ""), times as Unix
    // seconds, isCloud "1", and the two badges from "sort" (see the source).
    void updateDictInfo(const platform::Value& map);
};
