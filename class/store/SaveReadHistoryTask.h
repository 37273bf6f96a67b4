#pragma once
// The reading position and the recent-read record of a closing reader, as an operation of the store's
// background task queue: the comic's ReadHistory moves to the chapter and page, and its recent-read
// record is updated in place or inserted at the head of a list kept at 30 entries.
#include <memory>

#include "platform/foundation/Dispatch.h"

class Chapter1;
class Comic1;
class DatabaseManager2;
class Page1;

class SaveReadHistoryTask : public platform::Operation {
public:
    // The recent-read list is trimmed to this many when a new comic is added.
    static constexpr size_t kRecentReadLimit = 30;

    static std::shared_ptr<SaveReadHistoryTask> init();
    static std::shared_ptr<SaveReadHistoryTask> initWithComic_andChapter_andPage(const std::shared_ptr<Comic1>& comic,
                                                                               const std::shared_ptr<Chapter1>& chapter,
                                                                               const std::shared_ptr<Page1>& page);
    void main() override;

    const std::shared_ptr<Comic1>& comic() const { return comic_; }
    void setComic(std::shared_ptr<Comic1> v) { comic_ = std::move(v); }
    const std::shared_ptr<Chapter1>& chapter() const { return chapter_; }
    void setChapter(std::shared_ptr<Chapter1> v) { chapter_ = std::move(v); }
    const std::shared_ptr<Page1>& page() const { return page_; }
    void setPage(std::shared_ptr<Page1> v) { page_ = std::move(v); }

private:
    std::shared_ptr<Comic1> comic_;
    std::shared_ptr<Chapter1> chapter_;
    std::shared_ptr<Page1> page_;
    std::shared_ptr<DatabaseManager2> dm_;  // taken when the task is made
};
