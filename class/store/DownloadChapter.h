#pragma once
// One chapter registered for download ("DownloadChapter").
#include <memory>

#include "class/store/StoredRecord.h"

class DownloadChapter : public platform::ManagedObject {
public:
    // Picture variant of the download; the store's operations never write it.
    KUV_STORED_TEXT(imageType, setImageType)
    KUV_STORED_TEXT(chapterId, setChapterId)
    KUV_STORED_TEXT(chapterName, setChapterName)
    KUV_STORED_TEXT(comicId, setComicId)
    KUV_STORED_INTEGER(chapterIndex, setChapterIndex)
    KUV_STORED_INTEGER(imageCount, setImageCount)
    // Size in kilobytes.
    KUV_STORED_INTEGER(imageSize, setImageSize)
    // Ids of the pages saved so far, joined by ","; "" when none.
    KUV_STORED_TEXT(pageCompleteIds, setPageCompleteIds)
    // Ids of the pages whose on-page comments are saved, joined by ","; "" when none.
    KUV_STORED_TEXT(tucaoCompleteIds, setTucaoCompleteIds)
    // Complete: the reader reads the chapter from its downloaded files.
    KUV_STORED_BOOL(isFinishDownload, setIsFinishDownload)

    // Progress in whole percent: saved pages and comment files against twice the page count, at most
    // 100; 0 for a chapter without pages.
    int64_t downloadPercent() const;
    // The same from a count of saved files and a page count as stored (kept to a chapter's bounds).
    static int64_t percentOf(int64_t saved, int64_t pages);
    // The number of ","-separated items of a list; 0 for "".
    static int64_t countOfIds(const std::string& ids);
};
