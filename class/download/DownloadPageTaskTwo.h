#pragma once
// One page picture of a chapter download (up to three tries): written as it arrives into a temporary
// file of the chapter's folder, renamed into place once whole, so the page's file is either whole or
// absent, then counted. The picture is never held whole in memory.
#include <cstddef>
#include <memory>
#include <string>

#include "class/download/DownloadTaskTwo.h"

class Page1;

class DownloadPageTaskTwo : public DownloadTaskTwo {
public:
    static constexpr int kFetchTries = 3;
    static std::shared_ptr<DownloadPageTaskTwo> initWithDownloadChapter_page(const std::shared_ptr<DownloadChapter1>& chapter,
                                                                             const std::shared_ptr<Page1>& page);
    const std::shared_ptr<Page1>& page() const { return page_; }
    void main() override;

private:
    using DownloadTaskTwo::DownloadTaskTwo;
    bool run();
    std::shared_ptr<Page1> page_;
};
