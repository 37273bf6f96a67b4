#pragma once
// A bookmark on a page ("Bookmark").
#include <memory>

#include "class/store/StoredRecord.h"

class Bookmark : public platform::ManagedObject {
public:
    KUV_STORED_TEXT(comicId, setComicId)
    KUV_STORED_TEXT(chapterId, setChapterId)
    KUV_STORED_TEXT(pageId, setPageId)
    KUV_STORED_TEXT(chapterName, setChapterName)
    KUV_STORED_TEXT(comicName, setComicName)
    KUV_STORED_DATE(addBookmarkTime, setAddBookmarkTime)
    // Position of the chapter in the comic and of the page in the chapter.
    KUV_STORED_INTEGER(chapterIndex, setChapterIndex)
    KUV_STORED_INTEGER(pageIndex, setPageIndex)

    ComparisonResult addBookmarkTimeCompare(const Bookmark& other) const {
        return compareValues(addBookmarkTime(), other.addBookmarkTime());
    }
};
