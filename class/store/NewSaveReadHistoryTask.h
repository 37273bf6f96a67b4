#pragma once
// The second step of a closing reader's history: the comic's recent-read record rewritten from a
// dictionary in the form of a server history record (comic, chapter, page, flat page index, user).
// Queued after SaveReadHistoryTask on the store's background task queue.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Value.h"

class Chapter1;
class Comic1;
class DatabaseManager2;

class NewSaveReadHistoryTask : public platform::Operation {
public:
    using Text = std::optional<std::string>;

    static std::shared_ptr<NewSaveReadHistoryTask> init();
    static std::shared_ptr<NewSaveReadHistoryTask> initWithComic_andChapterId_andPageId_andPageIndex_andUserId(
        const std::shared_ptr<Comic1>& comic, const Text& chapterId, const Text& pageId, int64_t pageIndex,
        const Text& userId);
    void main() override;

    // The dictionary stored for the comic's chapter `chapter` (Missing values left out), at `now`.
    platform::Value recentReadDictionary(const Chapter1& chapter, double now) const;

    const std::shared_ptr<Comic1>& comic() const { return comic_; }
    void setComic(std::shared_ptr<Comic1> v) { comic_ = std::move(v); }
    const Text& chapterId() const { return chapterId_; }
    void setChapterId(Text v) { chapterId_ = std::move(v); }
    const Text& pageId() const { return pageId_; }
    void setPageId(Text v) { pageId_ = std::move(v); }
    int64_t pageIndex() const { return pageIndex_; }
    void setPageIndex(int64_t v) { pageIndex_ = v; }
    const Text& userId() const { return userId_; }
    void setUserId(Text v) { userId_ = std::move(v); }

private:
    std::shared_ptr<Comic1> comic_;
    Text chapterId_, pageId_;
    int64_t pageIndex_ = 0;
    Text userId_;
    std::shared_ptr<DatabaseManager2> dm_;
};
