#pragma once
// A comic with downloaded or waiting chapters ("DownloadComic"), with its running counters.
#include <memory>

#include "class/store/StoredRecord.h"

class DownloadComic : public platform::ManagedObject {
public:
    KUV_STORED_TEXT(comicId, setComicId)
    KUV_STORED_TEXT(comicName, setComicName)
    KUV_STORED_TEXT(coverUrl, setCoverUrl)
    // When the comic's first download was registered.
    KUV_STORED_DATE(createComicDate, setCreateComicDate)
    KUV_STORED_TEXT(downloadingChapterName, setDownloadingChapterName)
    // Finished chapters, their pages and size in kilobytes.
    KUV_STORED_INTEGER(downloadChapterCount, setDownloadChapterCount)
    KUV_STORED_INTEGER(downloadPageCount, setDownloadPageCount)
    KUV_STORED_INTEGER(downloadPageSize, setDownloadPageSize)
    // Unfinished chapters (running or waiting), their pages and size.
    KUV_STORED_INTEGER(downloadingChapterCount, setDownloadingChapterCount)
    KUV_STORED_INTEGER(downloadingPageCount, setDownloadingPageCount)
    KUV_STORED_INTEGER(downloadingPageSize, setDownloadingPageSize)
    // Files already saved of the unfinished chapters.
    KUV_STORED_INTEGER(downloadingCompletePageCount, setDownloadingCompletePageCount)
    KUV_STORED_INTEGER(downloadingCompleteTucaoCount, setDownloadingCompleteTucaoCount)
};
