#pragma once
// A page row; declared for the features, no code makes one.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PageDTO {
public:
    using Text = std::optional<std::string>;  // none is nil

    // Every field none, 0 or false.
    static std::shared_ptr<PageDTO> init() { return std::make_shared<PageDTO>(); }

    const Text& pageId() const { return pageId_; }
    void setPageId(Text v) { pageId_ = std::move(v); }
    const Text& url() const { return url_; }
    void setUrl(Text v) { url_ = std::move(v); }
    int64_t width() const { return width_; }
    void setWidth(int64_t v) { width_ = v; }
    int64_t height() const { return height_; }
    void setHeight(int64_t v) { height_ = v; }
    int64_t tucaoTotal() const { return tucaoTotal_; }
    void setTucaoTotal(int64_t v) { tucaoTotal_ = v; }

private:
    Text pageId_;
    Text url_;
    int64_t width_ = 0;
    int64_t height_ = 0;
    int64_t tucaoTotal_ = 0;
};
