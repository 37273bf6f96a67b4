/*
 * Declares the stored row that holds a comic for a logged-out reader; its accessor names match
 * those of Bookshelf, so one template in Bookshelf1.cpp can copy either row into a Bookshelf1.
 */
#pragma once
// A comic on the temporary shelf kept while nobody is logged in ("BookTmpShelf"): the attributes of
// Bookshelf without the cloud state.
#include <memory>

#include "class/store/StoredRecord.h"

class BookTmpShelf : public platform::ManagedObject {
public:
    // The dates are also looked up by text key, such as "adddateTime", when a row is copied, so
    // renaming a date attribute means changing that key too.
    KUV_STORED_DATE(adddateTime, setAdddateTime)
    KUV_STORED_TEXT(authorId, setAuthorId)
    KUV_STORED_TEXT(authorName, setAuthorName)
    KUV_STORED_TEXT(cateId, setCateId)
    KUV_STORED_TEXT(comicId, setComicId)
    KUV_STORED_TEXT(comicName, setComicName)
    KUV_STORED_TEXT(coverUrl, setCoverUrl)
    KUV_STORED_DATE(createTime, setCreateTime)
    KUV_STORED_BOOL(isHasUpdate, setIsHasUpdate)
    KUV_STORED_BOOL(isNotRead, setIsNotRead)
    KUV_STORED_TEXT(lastReadImageId, setLastReadImageId)
    KUV_STORED_DATE(lastReadTime, setLastReadTime)
    KUV_STORED_TEXT(latestReadChapterId, setLatestReadChapterId)
    KUV_STORED_TEXT(latestReadChapterName, setLatestReadChapterName)
    KUV_STORED_TEXT(latestUpdateChapterId, setLatestUpdateChapterId)
    KUV_STORED_TEXT(latestUpdateChapterName, setLatestUpdateChapterName)
    KUV_STORED_TEXT(nameFirstLetter, setNameFirstLetter)
    KUV_STORED_TEXT(type, setType)
    KUV_STORED_DATE(updateTime, setUpdateTime)
    KUV_STORED_TEXT(userId, setUserId)
};
