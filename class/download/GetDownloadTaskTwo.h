#pragma once
// The page-list task of a chapter download: gets the chapter's page list (the saved "chapterInfo.txt",
// else the chapter request, whose list it then saves), corrects the records when the server lists
// another number of pages, and works out which pictures and comment files are still missing.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/download/DownloadTaskTwo.h"
#include "platform/foundation/Value.h"

class Page1;

class GetDownloadTaskTwo : public DownloadTaskTwo {
public:
    using PageList = std::vector<std::shared_ptr<Page1>>;
    static std::shared_ptr<GetDownloadTaskTwo> initWithDownloadChapter(const std::shared_ptr<DownloadChapter1>& chapter);

    const std::string& chapterId() const { return chapterId_; }
    void setChapterId(std::string v) { chapterId_ = std::move(v); }
    const std::string& type() const { return imageType(); }
    void setType(std::string t) { setImageType(std::move(t)); }
    // The pages still needing a picture and a comment file (filled by the run; read on the main
    // thread after the report).
    const PageList& pageTaskList() const { return pageTaskList_; }
    const PageList& tucaoTaskList() const { return tucaoTaskList_; }

    void main() override;

    // The page list of a chapter reply whose "data"."stateCode" is 1 (img50 first address, img05
    // second); none for any other reply or a malformed entry.
    static std::optional<PageList> pageListWithReply(const platform::Value& reply);

private:
    using DownloadTaskTwo::DownloadTaskTwo;
    std::optional<PageList> loadPageList(Paths& paths);
    bool run();

    std::string chapterId_;
    PageList pageTaskList_;
    PageList tucaoTaskList_;
};
