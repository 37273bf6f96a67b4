#pragma once
// Where the reading of a comic stopped ("ReadHistory").
#include <memory>

#include "class/store/StoredRecord.h"

class ReadHistory : public platform::ManagedObject {
public:
    KUV_STORED_TEXT(comicId, setComicId)
    KUV_STORED_TEXT(chapterId, setChapterId)
    KUV_STORED_TEXT(pageId, setPageId)
};
