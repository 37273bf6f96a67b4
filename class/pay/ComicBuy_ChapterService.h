#pragma once
// The older chapter purchase: POST "ios/phone/buy_chapter.php" for chapters of one comic. The reply
// is read as its sibling requests read theirs: the top-level map, or Missing; "code" 1 means bought,
// "message" says what happened.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/service/BaseWebService.h"
#include "class/service/BuyChapterService.h"

class ComicBuy_ChapterService : public BaseWebService {
public:
    using Text = std::optional<std::string>;
    // Made with the login its prompt was shown in, as every chapter purchase is (see BuyChapterService).
    explicit ComicBuy_ChapterService(LoginGeneration promptedIn) { setMadeInLogin(promptedIn); }
    static std::shared_ptr<ComicBuy_ChapterService> init(LoginGeneration promptedIn) {
        return std::make_shared<ComicBuy_ChapterService>(promptedIn);
    }

    int kuvHttpMethod() override { return kHttpPost; }
    std::string path() override { return "ios/phone/buy_chapter.php"; }
    bool spendsOnServer() override { return true; }
    // Form fields "comic_id" (the comic id) and "chapter_ids" (the chapter ids joined by ",").
    platform::Value parameter() override;
    void parseResponseString(const std::string& text) override { data_ = parseReplyMap(text); }

    const Text& comicId() const { return comicId_; }
    void setComicId(Text v) { comicId_ = std::move(v); }
    const std::vector<std::string>& chapterIdArray() const { return chapterIdArray_; }
    void setChapterIdArray(std::vector<std::string> v) { chapterIdArray_ = std::move(v); }
    const platform::Value& data() const { return data_; }
    // What the reply says of the purchase, read as every chapter purchase is read.
    BuyChapterService::Answer answer() const { return BuyChapterService::olderAnswerOf(data_); }

private:
    Text comicId_;
    std::vector<std::string> chapterIdArray_;
    platform::Value data_;
};
