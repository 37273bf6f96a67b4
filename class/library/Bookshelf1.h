#pragma once
// One bookshelf entry as the shelf, the store and the cloud shelf hand it around. The fill operations
// from a stored entry and from a server map come with the shelf's own screens and store.
#include <optional>
#include <string>

namespace platform {
class Value;
}
class Bookshelf;
class BookTmpShelf;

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
    // From one map of the user's cloud shelf: texts (null, a number or nothing read ""), times as Unix
    // seconds, isCloud "1", and the two badges from "sort" (see the source).
    void updateDictInfo(const platform::Value& map);
};
