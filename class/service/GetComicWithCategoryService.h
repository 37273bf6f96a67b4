#pragma once
// One page of a comic list of the book city: GET "v3/app/ios/phone/list/index" with a list filter
// (its name and value), a page number and a page size. The list pages own one object each and reuse it
// for every page, so the filter and the page counter stay in the object between sends.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "class/service/BaseWebService.h"

class SearchComicDTO;

class GetComicWithCategoryService : public BaseWebService {
public:
    using Text = std::optional<std::string>;

    // Page 0, size 30, no total and no rows; the owners set their own page and size before each send.
    static std::shared_ptr<GetComicWithCategoryService> init() { return std::make_shared<GetComicWithCategoryService>(); }

    int kuvHttpMethod() override { return kHttpGet; }
    std::string path() override { return "v3/app/ios/phone/list/index"; }
    // "argName", "argValue" (each left out when none), "page" and "size" as decimal text.
    platform::Value parameter() override;
    // Empties the rows first, so a reply that cannot be read leaves none of an earlier page behind; then
    // "total" and one row per object of "data"."returnData" (anything else there gives no rows).
    void parseResponseString(const std::string& text) override;

    int64_t page() const { return page_; }
    void setPage(int64_t v) { page_ = v; }
    int64_t size() const { return size_; }
    void setSize(int64_t v) { size_ = v; }
    // The reply's "total" (0 when absent).
    int64_t totolCount() const { return totolCount_; }
    // Whether the latest reply carried its list of rows (an empty list counts); false for a reply that
    // could not be read, so an owner can keep what it shows and caches.
    bool replyHadList() const { return replyHadList_; }
    // The rows of the latest reply, in reply order.
    const std::vector<std::shared_ptr<SearchComicDTO>>& comicList() const { return comicList_; }
    const Text& argName() const { return argName_; }
    void setArgName(Text v) { argName_ = std::move(v); }
    const Text& argValue() const { return argValue_; }
    void setArgValue(Text v) { argValue_ = std::move(v); }

    // Declared filter codes that nothing sets and the parameters leave out.
    int32_t comicCategory = 0, comicTheme = 0, comicType = 0, comicSerial = 0, comicSort = 0, comicPopular = 0;

private:
    int64_t page_ = 0;
    int64_t size_ = 30;
    int64_t totolCount_ = 0;
    bool replyHadList_ = false;
    std::vector<std::shared_ptr<SearchComicDTO>> comicList_;
    Text argName_;
    Text argValue_;
};
