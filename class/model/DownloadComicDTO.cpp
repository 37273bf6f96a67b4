/*
 * Turns a comic row's page and comment-file counters into one progress percentage.
 */
#include "class/model/DownloadComicDTO.h"

int64_t DownloadComicDTO::downloadPercent() const {
    if (downloadPageCount_ <= 0) return 0;
    // 10 pages with 7 pictures and 4 comment files done give 1100 / 20 = 55.
    return (downloadCompletePageCount_ + downloadCompleteTucaoCount_) * 100 / (2 * downloadPageCount_);
}
