#pragma once
// Where the reading of a comic stopped ("ReadHistory"), and when it was read there (whole seconds; none
// on a position stored before that was kept).
#include <memory>

#include "class/store/StoredRecord.h"

class ReadHistory : public platform::ManagedObject {
public:
    KUV_STORED_TEXT(comicId, setComicId)
    KUV_STORED_TEXT(chapterId, setChapterId)
    KUV_STORED_TEXT(pageId, setPageId)
    KUV_STORED_DATE(readTime, setReadTime)
};
