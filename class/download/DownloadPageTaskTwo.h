#pragma once
// One page picture of a chapter download: fetched whole (up to three tries), then written on the file
// queue to a temporary file renamed into place, so the page's file is either whole or absent, then
// counted. The chain fetches the next picture meanwhile.
#include <cstddef>
#include <memory>
#include <string>

#include "class/download/DownloadTaskTwo.h"

class Page1;

class DownloadPageTaskTwo : public DownloadTaskTwo {
public:
    static constexpr int kFetchTries = 3;
    // The largest picture memory kept for the next picture, and how many are kept: one being fetched
    // while the one before is written.
    static constexpr size_t kKeptRoom = size_t(4) << 20;
    static constexpr size_t kKeptRooms = 2;
    static std::shared_ptr<DownloadPageTaskTwo> initWithDownloadChapter_page(const std::shared_ptr<DownloadChapter1>& chapter,
                                                                             const std::shared_ptr<Page1>& page);
    const std::shared_ptr<Page1>& page() const { return page_; }
    void main() override;

private:
    using DownloadTaskTwo::DownloadTaskTwo;
    bool run();
    // The pictures come one after another into the same memory (a page is a few hundred kilobytes,
    // which fresh memory would have to be mapped and faulted in for every time): a reply starts in a
    // kept room and gives it back once written; a room past kKeptRoom is not kept.
    static std::string takeRoom();
    static void giveRoom(std::string done);
    std::shared_ptr<Page1> page_;
};
