/*
 * Holds one recent-read entry as a stored record, with the comic, its author, the chapter and the
 * page kept together. SaveReadHistoryTask finds an entry by comicId, and
 * StoreModel::recentReadOrder() sorts entries by readTime. The fields repeat, by name and kind,
 * the attributes StoreModel::create() lists for this entity, so both must change together.
 */
#pragma once
// An entry of the recent-read list ("RecentReadInfo").
#include <memory>

#include "class/store/StoredRecord.h"

class RecentReadInfo : public platform::ManagedObject {
public:
    // chapterIsView and comicIsVIP are integers to match Integer64 in the model, not Boolean as
    // isHasUpdate is on the shelf.
    KUV_STORED_TEXT(authorId, setAuthorId)
    KUV_STORED_TEXT(authorName, setAuthorName)
    KUV_STORED_TEXT(cateId, setCateId)
    KUV_STORED_INTEGER(chapterBuyed, setChapterBuyed)
    KUV_STORED_TEXT(chapterId, setChapterId)
    KUV_STORED_INTEGER(chapterIndex, setChapterIndex)
    KUV_STORED_INTEGER(chapterIsView, setChapterIsView)
    KUV_STORED_TEXT(chapterName, setChapterName)
    KUV_STORED_INTEGER(chapterPrice, setChapterPrice)
    KUV_STORED_INTEGER(chapterType, setChapterType)
    KUV_STORED_TEXT(comicId, setComicId)
    KUV_STORED_INTEGER(comicIsVIP, setComicIsVIP)
    KUV_STORED_TEXT(comicName, setComicName)
    KUV_STORED_TEXT(coverUrl, setCoverUrl)
    KUV_STORED_DATE(createTime, setCreateTime)
    KUV_STORED_TEXT(firstLetter, setFirstLetter)
    KUV_STORED_TEXT(lastUpdateChapterId, setLastUpdateChapterId)
    KUV_STORED_TEXT(lastUpdateChapterName, setLastUpdateChapterName)
    KUV_STORED_DATE(lastUpdateTime, setLastUpdateTime)
    KUV_STORED_TEXT(pageId, setPageId)
    KUV_STORED_INTEGER(pageIndex, setPageIndex)
    KUV_STORED_DATE(readTime, setReadTime)
    KUV_STORED_TEXT(sort, setSort)
    KUV_STORED_TEXT(userId, setUserId)
};
