#pragma once
// One page's on-page comments of a chapter download: all of them in one request (up to three tries),
// archived as the page's ".txt" file (possibly an empty list), then counted. A reply that is not a
// success or a file that could not be written is the task's failure, so the chapter never waits for a
// file that will not come.
#include <memory>

#include "class/download/DownloadTaskTwo.h"

class Page1;

class DownloadTucaoTaskTwo : public DownloadTaskTwo {
public:
    static constexpr int kRequestTries = 3;
    static std::shared_ptr<DownloadTucaoTaskTwo> initWithDownloadChapter_page(
        const std::shared_ptr<DownloadChapter1>& chapter, const std::shared_ptr<Page1>& page);
    const std::shared_ptr<Page1>& page() const { return page_; }
    void main() override;

private:
    using DownloadTaskTwo::DownloadTaskTwo;
    bool run();
    std::shared_ptr<Page1> page_;
};
