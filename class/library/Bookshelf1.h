#pragma once
// One bookshelf entry as the shelf, the store and the cloud shelf hand it around. The fill operations
// from a stored entry and from a server map come with the shelf's own screens and store.
#include <optional>
#include <string>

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
};
