/*
 * Works out the id each record is listed under and splices records and ids into the two parallel
 * lists at the same index.
 */
#include "class/download/PendingChapters.h"

#include "class/store/DownloadChapter1.h"

std::string PendingChapters::idOf(const std::shared_ptr<DownloadChapter1>& c) {
    return c ? c->chapterId().value_or(std::string()) : std::string();
}

// `at` must not exceed size(); a null record is still listed, and counted under "".
void PendingChapters::insert(size_t at, const ChapterList& records) {
    std::vector<std::string> ids;
    ids.reserve(records.size());
    for (const auto& r : records) ids.push_back(idOf(r));
    for (const auto& id : ids) ++counts_[id];
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), records.begin(), records.end());
    ids_.insert(ids_.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(ids.begin()),
                std::make_move_iterator(ids.end()));
}
