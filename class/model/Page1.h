#pragma once
// One page picture of a chapter. A downloaded chapter keeps its page list in "chapterInfo.txt", a list
// of Page1 under the root key "chapter". Every field is archived under its own name except
// `str_url05` and `str_url50` ("img05", "img50"); `bWebP` and the decoded pictures are not archived.
//
// A plain record: one thread at a time; the receiver of a record keeps its own reference.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Value.h"

namespace platform {
class Image;
}

class Page1 : public platform::Codable {
public:
    using Text = std::optional<std::string>;  // none is nil
    using List = std::vector<std::shared_ptr<Page1>>;

    // All texts none, numbers 0, bWebP false.
    static std::shared_ptr<Page1> init() { return std::make_shared<Page1>(); }

    // The page list of a chapter reply ({"data": {"stateCode": .., "returnData": [page, ...]}}), element
    // i giving the page of index i. Texts ("image_id", "location", "domain", "img05", "img50") take a
    // text as it is, a number as its decimal text, and read a missing key, null or container as "";
    // numbers ("width", "height",
    // "total_tucao") take the integer value (a text's leading integer, 0 for anything else); bWebP is
    // set when "img05" or "img50" is not empty.
    // None when "data" is not a map or when any element is not a map (never a shortened list); an
    // empty list when "returnData" is missing, empty or not a list. The state code is not looked at.
    static std::optional<List> pageListWithChapterReply(const platform::Value& reply);

    // The page id: also the name of its downloaded picture and of its on-page comment file.
    const Text& pageId() const { return pageId_; }
    void setPageId(Text v) { pageId_ = std::move(v); }
    // Compatibility-quality picture path below `domain`; a download stores the "img50" address here.
    const Text& url() const { return url_; }
    void setUrl(Text v) { url_ = std::move(v); }
    // The "img05" address, as a download stores it.
    const Text& url2() const { return url2_; }
    void setUrl2(Text v) { url2_ = std::move(v); }
    // Picture size in pixels.
    int64_t width() const { return width_; }
    void setWidth(int64_t v) { width_ = v; }
    int64_t height() const { return height_; }
    void setHeight(int64_t v) { height_ = v; }
    int64_t tucaoTotal() const { return tucaoTotal_; }
    void setTucaoTotal(int64_t v) { tucaoTotal_ = v; }
    // Position in the chapter's page list, from 0.
    int64_t index() const { return index_; }
    void setIndex(int64_t v) { index_ = v; }
    // Standard-quality picture path below `domain` (archived under "img05").
    const Text& str_url05() const { return str_url05_; }
    void setStr_url05(Text v) { str_url05_ = std::move(v); }
    // High-quality picture path below `domain` (archived under "img50").
    const Text& str_url50() const { return str_url50_; }
    void setStr_url50(Text v) { str_url50_ = std::move(v); }
    const Text& domain() const { return domain_; }
    void setDomain(Text v) { domain_ = std::move(v); }
    // The page has WebP pictures (either of str_url05, str_url50 set); not archived.
    bool bWebP() const { return bWebP_; }
    void setBWebP(bool v) { bWebP_ = v; }
    // Room for decoded pictures; not archived.
    const std::shared_ptr<platform::Image>& img_webP05() const { return img_webP05_; }
    void setImg_webP05(std::shared_ptr<platform::Image> v) { img_webP05_ = std::move(v); }
    const std::shared_ptr<platform::Image>& img_webP50() const { return img_webP50_; }
    void setImg_webP50(std::shared_ptr<platform::Image> v) { img_webP50_ = std::move(v); }

    void encodeWithCoder(platform::Coder& coder) const override;
    void initWithCoder(const platform::Coder& coder) override;
    std::string archiveClassName() const override { return "Page1"; }

private:
    Text pageId_;
    Text url_;
    Text url2_;
    int64_t width_ = 0;
    int64_t height_ = 0;
    int64_t tucaoTotal_ = 0;
    int64_t index_ = 0;
    Text str_url05_;
    Text str_url50_;
    Text domain_;
    bool bWebP_ = false;
    std::shared_ptr<platform::Image> img_webP05_;
    std::shared_ptr<platform::Image> img_webP50_;
};
