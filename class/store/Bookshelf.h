#pragma once
// A comic on the shelf of the logged-in user ("Bookshelf" in the record store).
#include <memory>

#include "class/store/StoredRecord.h"

class Bookshelf : public platform::ManagedObject {
public:
    KUV_STORED_DATE(adddateTime, setAdddateTime)
    KUV_STORED_TEXT(authorId, setAuthorId)
    KUV_STORED_TEXT(authorName, setAuthorName)
    KUV_STORED_TEXT(cateId, setCateId)
    KUV_STORED_TEXT(comicId, setComicId)
    KUV_STORED_TEXT(comicName, setComicName)
    KUV_STORED_TEXT(coverUrl, setCoverUrl)
    KUV_STORED_DATE(createTime, setCreateTime)
    // "1" on the user's cloud shelf, "2" local only, "3" moved from the temporary shelf.
    KUV_STORED_TEXT(isCloud, setIsCloud)
    KUV_STORED_BOOL(isHasUpdate, setIsHasUpdate)
    KUV_STORED_BOOL(isNotRead, setIsNotRead)
    KUV_STORED_TEXT(lastReadImageId, setLastReadImageId)
    KUV_STORED_DATE(lastReadTime, setLastReadTime)
    // When the person last added or changed the row on this device (never: 0); a sync's reply that
    // left before keeps off the row.
    KUV_STORED_DATE(localChangeTime, setLocalChangeTime)
    KUV_STORED_TEXT(latestReadChapterId, setLatestReadChapterId)
    KUV_STORED_TEXT(latestReadChapterName, setLatestReadChapterName)
    KUV_STORED_TEXT(latestUpdateChapterId, setLatestUpdateChapterId)
    KUV_STORED_TEXT(latestUpdateChapterName, setLatestUpdateChapterName)
    KUV_STORED_TEXT(nameFirstLetter, setNameFirstLetter)
    KUV_STORED_TEXT(type, setType)
    KUV_STORED_DATE(updateTime, setUpdateTime)
    KUV_STORED_TEXT(userId, setUserId)

    ComparisonResult updateTimeCompare(const Bookshelf& other) const {
        return compareValues(updateTime(), other.updateTime());
    }
    ComparisonResult nameFirstLetterCompare(const Bookshelf& other) const {
        return compareValues(nameFirstLetter(), other.nameFirstLetter());
    }
};
