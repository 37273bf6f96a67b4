#pragma once
// One page picture of a chapter download: fetched whole (up to three tries), written to a temporary
// file and renamed into place, so the page's file is either whole or absent, then counted.
#include <cstddef>
#include <memory>

#include "class/download/DownloadTaskTwo.h"

class Page1;

class DownloadPageTaskTwo : public DownloadTaskTwo {
public:
    static constexpr int kFetchTries = 3;
    // The largest picture memory a worker keeps for its next picture.
    static constexpr size_t kKeptRoom = size_t(4) << 20;
    static std::shared_ptr<DownloadPageTaskTwo> initWithDownloadChapter_page(const std::shared_ptr<DownloadChapter1>& chapter,
                                                                             const std::shared_ptr<Page1>& page);
    const std::shared_ptr<Page1>& page() const { return page_; }
    void main() override;

private:
    using DownloadTaskTwo::DownloadTaskTwo;
    bool run();
    std::shared_ptr<Page1> page_;
};
